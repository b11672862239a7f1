// The index statements:
//   CREATE [UNIQUE] INDEX [IF NOT EXISTS] name ON [MEMORY] table
//          ( column [ASC | DESC | CASE | NOCASE ...] { , ... } )
//   DROP INDEX [IF EXISTS] [MEMORY] table . index
// Both must end where their grammar ends (30246); inside CREATE INDEX's
// list other words after a column are passed over. Executed, they open the
// table exclusively and add or drop the index through the table component,
// whose failures pass through.
//
// Not thread-safe: a statement belongs to one processor or routine.
#pragma once

#include <memory>
#include <vector>

#include "dbengine/sql/vlr_sql_command.h"
#include "dbengine/sql/vlr_sql_field_def.h"

namespace vlr {

class TVLRDDLCreateIndex final : public TVLRSQLCommand {
 public:
  // Made with the lexer on UNIQUE or INDEX.
  TVLRDDLCreateIndex(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                     TVLRStoredFunction* stored_function);

  void Parse() override;
  void ExecSQL(bool is_root, bool request_live, bool& read_only) override;
  std::unique_ptr<TVLRSQLCommand> CreateCopy() const override;
  void Assign(const TVLRSQLCommand* source) override;
  const char* ClassName() const override { return "TVLRDDLCreateIndex"; }

  bool Unique() const { return FUnique; }
  bool IfNotExists() const { return FIfNotExists; }
  const WideString& IndexName() const { return FIndexName; }
  const std::vector<TVLRIndexField>& VLRIndexFields() const { return FVLRIndexFields; }

 private:
  void ParseColumns();

  bool FUnique = false;
  bool FIfNotExists = false;
  WideString FIndexName;
  std::vector<TVLRIndexField> FVLRIndexFields;
};

class TVLRDDLDropIndex final : public TVLRSQLCommand {
 public:
  // Made with the lexer on INDEX.
  TVLRDDLDropIndex(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                   TVLRStoredFunction* stored_function);

  void Parse() override;
  void ExecSQL(bool is_root, bool request_live, bool& read_only) override;
  std::unique_ptr<TVLRSQLCommand> CreateCopy() const override;
  void Assign(const TVLRSQLCommand* source) override;
  const char* ClassName() const override { return "TVLRDDLDropIndex"; }

  bool IfExists() const { return FIfExists; }
  const WideString& IndexName() const { return FIndexName; }

 private:
  bool FIfExists = false;
  WideString FIndexName;
};

}  // namespace vlr
