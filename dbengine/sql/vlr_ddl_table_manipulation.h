// TVLRDDLTableManipulation: the base of the statements that describe a
// table's columns (CREATE TABLE, ALTER TABLE and RENAME, and the views'
// statements, which keep their name and comment here). It parses the
// parenthesised list of column definitions with their types and options,
// the table's PRIMARY KEY and FOREIGN KEY elements and COMMENT, and turns
// them into the definitions of a table component: columns, the primary
// index, unique indexes and foreign keys.
//
// Grammar of the column list (vlr_ddl_column_list.cpp):
//   "(" element { "," element } ")"
//   element  := [CONSTRAINT name] PRIMARY [KEY] [name] "(" key-column ... ")"
//             | [CONSTRAINT name] FOREIGN KEY [name] "(" names ")" REFERENCES
//               table [MATCH FULL|PARTIAL] [ON UPDATE|DELETE action ...]
//             | name type [option ...]
// A column's options end at "," or ")"; a word that is no option is passed
// over when a name, a keyword, "," or ")" follows it.
//
// Not thread-safe: a statement belongs to one processor or routine.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/components/vlr_foreign_key_def.h"
#include "dbengine/sql/vlr_sql_command.h"
#include "dbengine/sql/vlr_sql_field_def.h"

class TIndexDefs;

namespace vlr {

class TVLRAdvFieldDef;
class TVLRTable;
class TVLRWideStringList;

class TVLRDDLTableManipulation : public TVLRSQLCommand {
 public:
  TVLRDDLTableManipulation(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                           TVLRStoredFunction* stored_function);
  ~TVLRDDLTableManipulation() override;

  // The base's table component, its column definitions replaced by one per
  // parsed column (ApplySQLFieldDef).
  std::unique_ptr<TVLRTable> CreateTableComponent() override;
  // The end check: 30246 when the command holds a token past the statement.
  void Parse() override;
  // The foreign keys, columns, primary key, unique columns, parenthesis
  // flag and comment besides the base's.
  void Assign(const TVLRSQLCommand* source) override;
  const char* ClassName() const override { return "TVLRDDLTableManipulation"; }

  // The name always, then each attribute the column definition gave.
  static void ApplySQLFieldDef(TVLRAdvFieldDef& field_def, const TSQLFieldDef& sql_field_def);

  const TSQLFieldDefs& SQLFieldDefs() const { return FSQLFieldDefs; }
  // Null until a foreign key is parsed.
  const TVLRForeignKeyDefs* ForeignKeyDefs() const { return FForeignKeyDefs.get(); }
  const WideString& PrimaryIndexName() const { return FPrimaryIndexName; }
  const std::vector<TVLRIndexField>& PrimaryKeyFields() const { return FPrimaryKeyFields; }
  const TVLRWideStringList& UniqueFields() const { return *FUniqueFields; }
  const WideString& Comment() const { return FComment; }

 protected:
  // ---- parsing (vlr_ddl_column_list.cpp) ----
  // The column list at the current token (at its first element when the
  // "(" was read before, bLeftParethesis); the token after ")" is read.
  void ParseColumnList();
  // COMMENT text at the current token; the token after the text is read.
  void ParseTableComment();
  // [CONSTRAINT name] PRIMARY [KEY] [name] (columns) at the current token;
  // false (the lexer back where it was) when the element is none.
  bool ParseTablePrimaryKey();
  // [CONSTRAINT name] FOREIGN KEY ...; false (the lexer back where it was)
  // when the element is none.
  bool ParseTableForeignKey();
  // ---- conversions ----
  // The primary index (when the statement named key columns) in
  // index_defs, named by the statement or "C_PK$" and its columns with a
  // unique suffix. CREATE TABLE gives the new table's index definitions,
  // ALTER its restructure index definitions only: the old table opens for
  // the copy by its own, which must not name a column it lacks.
  void AddPrimaryKeyIndex(TIndexDefs& index_defs);
  // One unique index per UNIQUE column in index_defs, "C_Unique$" and the
  // column with a unique suffix.
  void AddUniqueIndexes(TIndexDefs& index_defs);

  std::unique_ptr<TVLRForeignKeyDefs> FForeignKeyDefs;
  TSQLFieldDefs FSQLFieldDefs;
  WideString FPrimaryIndexName;
  std::vector<TVLRIndexField> FPrimaryKeyFields;
  std::unique_ptr<TVLRWideStringList> FUniqueFields;
  bool bLeftParethesis = false;
  WideString FComment;
  // The command's first word (CREATE, ALTER, ...), for messages.
  TToken FFirstToken;

 private:
  void ParseColumnDefinition();
  void ParseColumnType(TSQLFieldDef& def);
  void ParseNumericType(TSQLFieldDef& def);
  void ParseTypeLength(TSQLFieldDef& def);
  void ParseAutoincOptions(TSQLFieldDef& def);
  void ParseColumnOptions(TSQLFieldDef& def);
  // A whole number at the next token, a sign before it included (the lexer
  // reads "-" as a token of its own): value, and text as written from the
  // token where it begins, whose place line and column give. False when the
  // next token begins no number that fits 64 bits; end_code without one.
  bool ReadSignedInteger(int64_t& value, WideString& text, int32_t& line, int32_t& column, int32_t end_code = 30161);
  // The next token's number in minimum..maximum into value, else code with
  // message, the text as written and its place.
  int64_t ReadIntegerOption(int64_t minimum, int64_t maximum, int32_t code, const char16_t* message);
  void ParseColumnDefault(TSQLFieldDef& def);
  // A key column's ASC, DESC, CASE and NOCASE words; the token after them
  // stays current.
  void ParseKeyColumnModifiers(TVLRIndexField& field);
  void ParseForeignKeyActions(TVLRForeignKeyDef& def);
  TVLRForeignKeyDefs& ForeignKeys();
};

}  // namespace vlr
