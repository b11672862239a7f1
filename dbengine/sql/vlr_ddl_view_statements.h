// CREATE VIEW and DROP VIEW, through the statement's session:
//   CREATE VIEW [IF NOT EXISTS] view [(columns)] AS SELECT ...
//               [WITH CHECK OPTION] [COMMENT text]
//   DROP VIEW [IF EXISTS] [MEMORY] view [CASCADE | RESTRICT]
// CREATE VIEW keeps the query as a text rebuilt from its tokens: each token
// in its written form after one blank, strings in single quotes, brackets
// and back quotes as written (their closing character doubled inside),
// parameters as :'name'; comments and WITH CHECK OPTION are not part of it.
// The session runs the query when it stores the view (and checks that it
// ends where it should). DROP VIEW MEMORY drops a view of the in-memory
// database whatever database the statement's context is on, as DROP TABLE
// MEMORY does a table. Both statements end where their grammar ends
// (30246).
//
// Not thread-safe: a statement belongs to one processor or routine.
#pragma once

#include <memory>

#include "dbengine/sql/vlr_ddl_table_manipulation.h"

namespace vlr {

class TVLRDDLCreateView final : public TVLRDDLTableManipulation {
 public:
  // Made with the lexer on VIEW.
  TVLRDDLCreateView(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                    TVLRStoredFunction* stored_function);
  ~TVLRDDLCreateView() override;

  void Parse() override;
  void ExecSQL(bool is_root, bool request_live, bool& read_only) override;
  std::unique_ptr<TVLRSQLCommand> CreateCopy() const override;
  void Assign(const TVLRSQLCommand* source) override;
  const char* ClassName() const override { return "TVLRDDLCreateView"; }

  bool IfNotExists() const { return FIfNotExists; }
  bool WithCheckOption() const { return FWithCheckOption; }
  // Null when the statement named no columns.
  const TVLRWideStringList* ColumnNames() const { return FColumnNames.get(); }
  const WideString& SelectStatement() const { return FSelectStatement; }

 private:
  void ParseColumnNames();
  void ParseSelectStatement();

  bool FIfNotExists = false;
  bool FWithCheckOption = false;
  std::unique_ptr<TVLRWideStringList> FColumnNames;
  WideString FSelectStatement;
};

class TVLRDDLDropView final : public TVLRDDLTableManipulation {
 public:
  // Made with the lexer on VIEW.
  TVLRDDLDropView(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                  TVLRStoredFunction* stored_function);

  void Parse() override;
  void ExecSQL(bool is_root, bool request_live, bool& read_only) override;
  std::unique_ptr<TVLRSQLCommand> CreateCopy() const override;
  void Assign(const TVLRSQLCommand* source) override;
  const char* ClassName() const override { return "TVLRDDLDropView"; }

  bool Cascade() const { return FCascade; }
  bool IfExists() const { return FIfExists; }

 private:
  void DropFrom(TVLRBaseSession& session) const;

  bool FCascade = false;
  // A missing view is no error with IF EXISTS.
  bool FIfExists = false;
};

}  // namespace vlr
