// The statements that create, drop and empty a table:
//   CREATE TABLE [IF NOT EXISTS] table ( elements ) [COMMENT text]
//   DROP TABLE [IF EXISTS] table [CASCADE | RESTRICT]
//   EMPTY TABLE [IF EXISTS] table
// Each is made with the lexer on TABLE, parses the rest and must end where
// its grammar ends (30246). Executed, each works through a table component
// of the statement's table and wraps the component's failures in a code of
// its own (30248, 30250, 12458).
//
// Not thread-safe: a statement belongs to one processor or routine.
#pragma once

#include <memory>

#include "dbengine/sql/vlr_ddl_table_manipulation.h"

namespace vlr {

class TVLRDDLCreateTable final : public TVLRDDLTableManipulation {
 public:
  TVLRDDLCreateTable(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                     TVLRStoredFunction* stored_function);

  void Parse() override;
  void ExecSQL(bool is_root, bool request_live, bool& read_only) override;
  std::unique_ptr<TVLRSQLCommand> CreateCopy() const override;
  void Assign(const TVLRSQLCommand* source) override;
  const char* ClassName() const override { return "TVLRDDLCreateTable"; }

  bool IfNotExists() const { return FIfNotExists; }

 private:
  bool FIfNotExists = false;
};

class TVLRDDLDropTable final : public TVLRDDLTableManipulation {
 public:
  TVLRDDLDropTable(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                   TVLRStoredFunction* stored_function);

  void Parse() override;
  void ExecSQL(bool is_root, bool request_live, bool& read_only) override;
  std::unique_ptr<TVLRSQLCommand> CreateCopy() const override;
  void Assign(const TVLRSQLCommand* source) override;
  const char* ClassName() const override { return "TVLRDDLDropTable"; }

  bool Cascade() const { return FCascade; }

 private:
  bool FCascade = false;
};

class TVLRDDLEmptyTable final : public TVLRDDLTableManipulation {
 public:
  TVLRDDLEmptyTable(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                    TVLRStoredFunction* stored_function);

  void Parse() override;
  void ExecSQL(bool is_root, bool request_live, bool& read_only) override;
  std::unique_ptr<TVLRSQLCommand> CreateCopy() const override;
  void Assign(const TVLRSQLCommand* source) override;
  const char* ClassName() const override { return "TVLRDDLEmptyTable"; }

  bool IfExists() const { return FIfExists; }

 private:
  bool FIfExists = false;
};

}  // namespace vlr
