// ALTER TABLE and RENAME [TABLE]:
//   ALTER TABLE table ADD [(] [COLUMN] ( columns ) | ADD [(] PRIMARY KEY ...
//                     | ADD [(] [CONSTRAINT name] FOREIGN KEY ...
//                     | DROP [(] [COLUMN] names [)] | DROP CONSTRAINT name [RESTRICT | CASCADE]
//                     | ALTER [COLUMN] ( columns ) | MODIFY ( columns ) | MODIFY COMMENT text
//                     | RENAME TO name | RENAME [COLUMN] name TO name
//   RENAME [TABLE] table TO name
// Both must end where their grammar ends (30246). ALTER's additions,
// drops, changes and primary key rebuild the table (a restructure); the
// renames and constraint changes work on it in place; MODIFY COMMENT only
// sets the table's comment.
//
// Not thread-safe: a statement belongs to one processor or routine.
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/sql/vlr_ddl_table_manipulation.h"

namespace vlr {

// One byte: DO NOT REORDER (the stored routines' statements share it).
enum TAlterType : uint8_t {
  atAdd,
  atDrop,
  atModify,
  atRenameColumn,
  atRenameTable,
  atDropConstraint,
  atAddConstraintPrimaryKey,
  atAddConstraintForeignKey,
  atModifyFunction,
  atRenameFunction,
};

class TVLRDDLAlterTable : public TVLRDDLTableManipulation {
 public:
  TVLRDDLAlterTable(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                    TVLRStoredFunction* stored_function);
  ~TVLRDDLAlterTable() override;

  void Parse() override;
  void ExecSQL(bool is_root, bool request_live, bool& read_only) override;
  std::unique_ptr<TVLRSQLCommand> CreateCopy() const override;
  void Assign(const TVLRSQLCommand* source) override;
  const char* ClassName() const override { return "TVLRDDLAlterTable"; }

  TAlterType AlterType() const { return FAlterType; }
  const TVLRWideStringList& DropColumnNamesList() const { return *FDropColumnNamesList; }
  const TVLRWideStringList& RenameColumnOldNamesList() const { return *FRenameColumnOldNamesList; }
  const TVLRWideStringList& RenameColumnNewNamesList() const { return *FRenameColumnNewNamesList; }
  const WideString& NewTableName() const { return FNewTableName; }
  const WideString& DropConstraintName() const { return FDropConstraintName; }
  bool DropConstraintCascade() const { return FDropConstraintCascade; }
  bool ModifyComment() const { return FModifyComment; }

 protected:
  // Parses only with parse (a subclass parses in its own constructor).
  TVLRDDLAlterTable(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                    TVLRStoredFunction* stored_function, bool parse);
  // The action's words and its arguments, from the current token.
  void ParseAction();
  void ParseActionArguments();
  // The "(" read before the action's list closes here when it is current.
  void CloseLeftParenthesis();
  // ADD: each column appended to the restructure columns (30351 for a name
  // the table has), with the unique indexes of its UNIQUE columns.
  void AddRestructureColumns(TVLRTable& table);
  // MODIFY: each column's given attributes applied to the restructure
  // column of its name (30259 naming table.column when there is none).
  void ModifyRestructureColumns(TVLRTable& table);

  TAlterType FAlterType = atAdd;
  std::unique_ptr<TVLRWideStringList> FDropColumnNamesList;
  std::unique_ptr<TVLRWideStringList> FRenameColumnOldNamesList;
  std::unique_ptr<TVLRWideStringList> FRenameColumnNewNamesList;
  WideString FNewTableName;
  WideString FDropConstraintName;
  bool FDropConstraintCascade = false;
  bool FModifyComment = false;
};

// RENAME [TABLE] table TO name: made with the lexer on the table's name;
// runs as ALTER TABLE ... RENAME TO.
class TVLRDDLRenameTable final : public TVLRDDLAlterTable {
 public:
  TVLRDDLRenameTable(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                     TVLRStoredFunction* stored_function);

  void Parse() override;
  std::unique_ptr<TVLRSQLCommand> CreateCopy() const override;
  const char* ClassName() const override { return "TVLRDDLRenameTable"; }
};

}  // namespace vlr
