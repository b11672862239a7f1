// TVLRLocalSQLProcessor: runs a whole SQL script. OpenQuery parses each
// command, executes it, sums the rows the commands affected and answers the
// result cursor of the last command (null when the last makes none).
//
// A script without parameters is parsed again on every run; its last
// command stays until the next run, so that its result stays readable. A
// script with parameters keeps its parsed commands: later runs execute the
// same command objects again (ReExecSQL), the parameters' new values given
// to them first when they changed. A failure forgets every parsed command;
// the next run starts from the text.
//
// Not thread-safe: a processor serves one query component or session.
#pragma once

#include <memory>
#include <vector>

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
  // Every held command takes the parameters' values.
  void UpdateParams() override;

  // The command being run, or the last command of the last run.
  TVLRSQLCommand* Query() const { return FQuery.get(); }
  // The parsed commands of a script with parameters, in script order.
  const std::vector<std::unique_ptr<TVLRSQLCommand>>& QueryList() const { return FQueryList; }

 private:
  // Parses and runs the script from its text.
  TVLRCursor* RunScript(TVLRWideStringList* table_names);
  // Runs the held commands again.
  TVLRCursor* RunHeldCommands(TVLRWideStringList* table_names);
  // Counts the command's rows; its result cursor, at its start, or null.
  TVLRCursor* CompleteCommand(TVLRSQLCommand& command, TVLRWideStringList* table_names);

  std::unique_ptr<TVLRSQLCommand> FQuery;
  std::vector<std::unique_ptr<TVLRSQLCommand>> FQueryList;
  // The script had parameters: its commands are held in FQueryList.
  bool FHoldCommands = false;
};

}  // namespace vlr
