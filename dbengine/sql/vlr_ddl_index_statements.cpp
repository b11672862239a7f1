/*
 * Parses the two index statements into a few fields and later carries them out on a table opened
 * for exclusive use. Constructing either command with a lexer parses at once, while a null lexer
 * gives an empty object to be filled by Assign, which is how CreateCopy builds its result. ExecSQL
 * works from the stored fields and does not touch the lexer, so a parsed or assigned command can
 * run without its text. Both commands refresh the table's index definitions after opening it, then
 * use them to decide whether the IF clause makes the change unnecessary.
 */
#include "dbengine/sql/vlr_ddl_index_statements.h"

#include "dbengine/components/vlr_table.h"
#include "dbengine/expressions/vlr_expressions_messages.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/sql/vlr_sql_messages.h"

namespace vlr {

namespace ddl_index_statements {

// Builds the semicolon-separated field lists handed to AddIndex; the first item gets no separator.
void AppendToList(WideString& list, const WideString& item) {
  if (!list.empty()) list += u";";
  list += item;
}

}  // namespace ddl_index_statements

// ---- CREATE INDEX ----

TVLRDDLCreateIndex::TVLRDDLCreateIndex(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                                       TVLRStoredFunction* stored_function)
    : TVLRSQLCommand(lexer, database_params, stored_function) {
  if (LLex != nullptr) Parse();
}

// With or without UNIQUE, Token is on INDEX before the shared read that follows, so that read
// reaches IF or the index name.
void TVLRDDLCreateIndex::Parse() {
  ReadCurrentToken();
  if (IsWord(rwUNIQUE)) {
    FUnique = true;
    ExpectNextToken(TokenKind(tktReservedWord), 30267, SSqlIndexKeywordExpected);
    if (!IsWord(rwINDEX)) RaiseAtToken(30268, SSqlIndexKeywordExpected);
  }
  if (!ReadNextToken()) RaiseVLR(30266, SSqlBlankSQLCommand);
  // An index name that reads as the word IF is taken as the start of IF NOT EXISTS, and the
  // remaining two words are then required.
  if (IsWord(rwIF)) {
    if (!ReadNextToken()) RaiseAtToken(11236, SSqlNotKeywordExpected);
    if (!IsWord(rwNOT)) RaiseAtToken(11237, SSqlNotKeywordExpected);
    if (!ReadNextToken()) RaiseAtToken(11238, SSqlExistsKeywordExpected);
    if (!IsWord(rwEXISTS)) RaiseAtToken(11239, SSqlExistsKeywordExpected);
    FIfNotExists = true;
    ReadNextToken();
  }
  if (!IsTokenOfKinds(Token, kNameOrKeywordKinds)) RaiseAtToken(30269, SSqlIndexNameExpected);
  FIndexName = Token.Text;
  if (!ReadNextToken()) RaiseAtToken(30270, SSqlOnKeywordExpected);
  if (!IsWord(rwON)) RaiseAtToken(30271, SSqlOnKeywordExpected);
  ExpectNextToken(kNameOrKeywordKinds, 30272, SSqlTableNameExpected);
  // MEMORY directly after ON is read as the option, so a table name must still follow it.
  if (IsWord(rwMEMORY)) {
    FIntoMemory = true;
    ExpectNextToken(kNameOrKeywordKinds, 11301, SSqlTableNameExpected);
  }
  FTableName = Token.Text;
  if (!ReadNextToken() || Token.TokenType != tktLeftParenthesis) RaiseAtToken(30273, SLeftParenExpected);
  ParseColumns();
  CheckStatementEnd();
}

// Each column ascending and case-sensitive unless DESC or NOCASE follow it
// (ASC and CASE set them back); other words after a column are passed over.
void TVLRDDLCreateIndex::ParseColumns() {
  // At least one column is required, and adding it first guarantees that back() in the loop has an
  // element.
  ExpectNextToken(kNameOrKeywordKinds, 30274, SSqlFieldNameExpected);
  FVLRIndexFields.push_back(TVLRIndexField{Token.Text, false, false});
  for (;;) {
    if (!ReadNextToken()) RaiseEndOfCommand();
    // Fetched anew on each pass because push_back may reallocate the vector; it must not be used
    // after the push below.
    TVLRIndexField& field = FVLRIndexFields.back();
    if (Token.TokenType == tktRightParenthesis) break;
    if (Token.TokenType == tktComma) {
      ExpectNextToken(kNameOrKeywordKinds, 30274, SSqlFieldNameExpected);
      FVLRIndexFields.push_back(TVLRIndexField{Token.Text, false, false});
    } else if (IsWord(rwASC) || IsWord(rwDESC)) {
      field.desc = IsWord(rwDESC);
    } else if (IsWord(rwCASE) || IsWord(rwNOCASE)) {
      field.nocase = IsWord(rwNOCASE);
    }
  }
  ReadNextToken();
}

// Splits the fields into three lists: (A, B DESC NOCASE) gives "A;B" for all fields and "B" for
// both the descending and the case-insensitive ones.
void TVLRDDLCreateIndex::ExecSQL(bool /*is_root*/, bool /*request_live*/, bool& /*read_only*/) {
  WideString fields;
  WideString desc_fields;
  WideString case_ins_fields;
  for (const TVLRIndexField& field : FVLRIndexFields) {
    ddl_index_statements::AppendToList(fields, field.FieldName);
    if (field.desc) ddl_index_statements::AppendToList(desc_fields, field.FieldName);
    if (field.nocase) ddl_index_statements::AppendToList(case_ins_fields, field.FieldName);
  }
  // Kept tables are closed before the exclusive open, and the index definitions are updated after
  // it, so the name lookup sees the indexes of the opened table.
  CloseKeptTables();
  std::unique_ptr<TVLRTable> table = CreateTableComponent();
  table->SetExclusive(true);
  table->Open();
  table->IndexDefs().Update();
  // Only the name is compared: with IF NOT EXISTS, an index of that name with other columns still
  // counts as present. Without the clause AddIndex is called regardless and a duplicate is left
  // for it to handle.
  if (!FIfNotExists || table->IndexDefs().IndexOf(FIndexName) < 0) {
    TIndexOptions options;
    if (FUnique) options.Include(ixUnique);
    table->AddIndex(FIndexName, fields, options, desc_fields, case_ins_fields);
  }
  table->Close();
}

// The null lexer keeps the constructor from parsing, so the result has none of the parsed fields
// until Assign is called on it.
std::unique_ptr<TVLRSQLCommand> TVLRDDLCreateIndex::CreateCopy() const {
  return std::make_unique<TVLRDDLCreateIndex>(nullptr, FDatabaseParams, LStoredFunction);
}

// The cast is unchecked: source must be a TVLRDDLCreateIndex. A new parsed field has to be added
// here too, or copies will run without it.
void TVLRDDLCreateIndex::Assign(const TVLRSQLCommand* source) {
  TVLRSQLCommand::Assign(source);
  const auto& index = static_cast<const TVLRDDLCreateIndex&>(*source);
  FUnique = index.FUnique;
  FIfNotExists = index.FIfNotExists;
  FIndexName = index.FIndexName;
  FVLRIndexFields = index.FVLRIndexFields;
}

// ---- DROP INDEX ----

TVLRDDLDropIndex::TVLRDDLDropIndex(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                                   TVLRStoredFunction* stored_function)
    : TVLRSQLCommand(lexer, database_params, stored_function) {
  if (LLex != nullptr) Parse();
}

// The index is named as table.index, and both parts and the dot are required. IF EXISTS comes
// before MEMORY, not after it.
void TVLRDDLDropIndex::Parse() {
  ReadCurrentToken();
  if (!ReadNextToken()) RaiseEndOfCommand(30278);
  if (IsWord(rwIF)) {
    if (!ReadNextToken()) RaiseAtToken(11241, SSqlExistsKeywordExpected);
    if (!IsWord(rwEXISTS)) RaiseAtToken(11242, SSqlExistsKeywordExpected);
    if (!ReadNextToken()) RaiseEndOfCommand(11243);
    FIfExists = true;
  }
  if (IsWord(rwMEMORY)) {
    FIntoMemory = true;
    ExpectNextToken(kNameOrKeywordKinds, 11302, SSqlTableNameExpected);
  }
  FTableName = Token.Text;
  if (!ReadNextToken()) RaiseEndOfCommand(30279);
  if (Token.TokenType != tktDot) RaiseTokenExpected(30280, u".");
  if (!ReadNextToken()) RaiseEndOfCommand(30281);
  FIndexName = Token.Text;
  ReadNextToken();
  CheckStatementEnd();
}

void TVLRDDLDropIndex::ExecSQL(bool /*is_root*/, bool /*request_live*/, bool& /*read_only*/) {
  CloseKeptTables();
  std::unique_ptr<TVLRTable> table = CreateTableComponent();
  table->SetExclusive(true);
  table->Open();
  table->IndexDefs().Update();
  // Without IF EXISTS the deletion is attempted even when the name is not found, so the table
  // component decides how a missing index is reported.
  if (!FIfExists || table->IndexDefs().IndexOf(FIndexName) >= 0) table->DeleteIndex(FIndexName);
  table->Close();
}

std::unique_ptr<TVLRSQLCommand> TVLRDDLDropIndex::CreateCopy() const {
  return std::make_unique<TVLRDDLDropIndex>(nullptr, FDatabaseParams, LStoredFunction);
}

// As with CREATE INDEX, source must be of this very class, because the cast does not check it.
void TVLRDDLDropIndex::Assign(const TVLRSQLCommand* source) {
  TVLRSQLCommand::Assign(source);
  const auto& index = static_cast<const TVLRDDLDropIndex&>(*source);
  FIfExists = index.FIfExists;
  FIndexName = index.FIndexName;
}

}  // namespace vlr
