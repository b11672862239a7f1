// TVLRLocalSQLProcessor: runs a whole SQL script. OpenQuery parses each
// command, executes it, sums the rows the commands affected and answers the
// result cursor of the last command (null when the last makes none). The
// last command stays until the next run, so that its result stays readable;
// every run parses the script again. A failure forgets the command that
// failed; the next run starts from the text.
//
// Not thread-safe: a processor serves one query component or session.
#pragma once

#include <memory>

#include "dbengine/sql/vlr_base_sql_processor.h"

namespace vlr {

class TVLRSQLCommand;

class TVLRLocalSQLProcessor : public TVLRBaseSQLProcessor {
 public:
  // A processor without query component: the session's context comes
  // through DefaultDatabaseParams; case_insensitive sets the case rule.
  explicit TVLRLocalSQLProcessor(bool case_insensitive = false);
  ~TVLRLocalSQLProcessor() override;

  TVLRCursor* OpenQuery(TVLRWideStringList* table_names) override;

  // The command being run, or the last command of the last run.
  TVLRSQLCommand* Query() const { return FQuery.get(); }

 private:
  std::unique_ptr<TVLRSQLCommand> FQuery;
};

}  // namespace vlr
