/*
 * Parses and carries out CREATE, DROP and EMPTY TABLE. A constructor given a lexer parses at once,
 * filling the table name, the definitions and the flags; one given none stays blank until Assign
 * copies a parsed statement into it. ExecSQL later makes a table component from what was parsed,
 * asks it whether the table exists and lets it do the work. Whether a missing or existing table is
 * an error is decided here, while failures of the component's own work are raised again under the
 * statement's code.
 */
#include "dbengine/sql/vlr_ddl_table_statements.h"

#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/sql/vlr_sql_messages.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/rtl/exception.h"

namespace vlr {

namespace ddl_table_statements {

// Runs body; any failure is raised again as code with its message.
template <class Body>
void WrapFailures(int32_t code, const char16_t* format, Body&& body) {
  // Only the old exception's message survives in the new one. A test of its native code must
  // therefore sit inside body, as CREATE TABLE's does for kTableAlreadyExistsCode.
  try {
    body();
  } catch (const std::exception& e) {
    RaiseVLR(code, format, {ExceptionMessage(e)});
  }
}

}  // namespace ddl_table_statements

// ---- CREATE TABLE ----

TVLRDDLCreateTable::TVLRDDLCreateTable(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                                       TVLRStoredFunction* stored_function)
    : TVLRDDLTableManipulation(lexer, database_params, stored_function) {
  // Called here and not left to a base constructor: a virtual call made while the base is being
  // built would not reach this class's Parse.
  if (LLex != nullptr) Parse();
}

void TVLRDDLCreateTable::Parse() {
  ReadCurrentToken();
  if (!ReadNextToken()) RaiseVLR(30249, SSqlBlankSQLCommand);
  if (IsWord(rwIF)) {
    // The short circuit gives a command that ends here the same error as one with a wrong word.
    if (!ReadNextToken() || !IsWord(rwNOT)) RaiseTokenExpected(12464, u"NOT EXISTS");
    if (!ReadNextToken() || !IsWord(rwEXISTS)) RaiseTokenExpected(12465, u"EXISTS");
    FIfNotExists = true;
    ReadNextToken();
  }
  ParseTableName();
  ParseColumnList();
  // ParseColumnList has already read the token after the closing parenthesis, so COMMENT is tested
  // without another read.
  if (IsWord(rwCOMMENT)) ParseTableComment();
  TVLRDDLTableManipulation::Parse();
}

// The table is asked for as a new table only: a table another session or
// process made meanwhile keeps its rows (30247, nothing with IF NOT EXISTS).
void TVLRDDLCreateTable::ExecSQL(bool /*is_root*/, bool /*request_live*/, bool& /*read_only*/) {
  std::unique_ptr<TVLRTable> table = CreateTableComponent();
  // A table that exists already skips the whole block, so no definitions are added and nothing is
  // wrapped.
  bool exists = table->Exists();
  if (!exists) {
    ddl_table_statements::WrapFailures(30248, SSqlErrorCreatingTable, [&] {
      AddPrimaryKeyIndex(table->IndexDefs());
      AddUniqueIndexes(table->IndexDefs());
      if (FForeignKeyDefs != nullptr) table->ForeignKeyDefs().Assign(*FForeignKeyDefs);
      table->SetComment(FComment);
      // This inner handler must stay inside the wrapper. Without it, a table made between Exists
      // and CreateTable would surface as 30248, and IF NOT EXISTS would fail; other codes are
      // rethrown and wrapped.
      try {
        table->CreateTable(true);
      } catch (const EVLRException& e) {
        if (e.NativeError() != kTableAlreadyExistsCode) throw;
        exists = true;
      }
    });
  }
  // Raised outside WrapFailures so that 30247 reaches the caller as it is.
  if (exists && !FIfNotExists) RaiseVLR(30247, STableAlreadyExists, {FTableName});
}

// The null lexer keeps the constructor from parsing. The copy has the context only, and needs
// Assign for the parsed parts.
std::unique_ptr<TVLRSQLCommand> TVLRDDLCreateTable::CreateCopy() const {
  return std::make_unique<TVLRDDLCreateTable>(nullptr, FDatabaseParams, LStoredFunction);
}

void TVLRDDLCreateTable::Assign(const TVLRSQLCommand* source) {
  TVLRDDLTableManipulation::Assign(source);
  // The cast is unchecked: source must be a TVLRDDLCreateTable.
  FIfNotExists = static_cast<const TVLRDDLCreateTable&>(*source).FIfNotExists;
}

// ---- DROP TABLE ----

TVLRDDLDropTable::TVLRDDLDropTable(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                                   TVLRStoredFunction* stored_function)
    : TVLRDDLTableManipulation(lexer, database_params, stored_function) {
  if (LLex != nullptr) Parse();
}

void TVLRDDLDropTable::Parse() {
  ReadCurrentToken();
  if (!ReadNextToken()) RaiseVLR(30251, SSqlBlankSQLCommand);
  // A missing table is no error with or without IF EXISTS.
  if (IsWord(rwIF)) {
    if (!ReadNextToken() || !IsWord(rwEXISTS)) RaiseTokenExpected(12463, u"EXISTS");
    ReadNextToken();
  }
  ParseTableName();
  if (IsWord(rwCASCADE) || IsWord(rwRESTRICT)) {
    // RESTRICT gives false, the same as naming neither word.
    FCascade = IsWord(rwCASCADE);
    ReadNextToken();
  }
  TVLRDDLTableManipulation::Parse();
}

void TVLRDDLDropTable::ExecSQL(bool /*is_root*/, bool /*request_live*/, bool& /*read_only*/) {
  std::unique_ptr<TVLRTable> table = CreateTableComponent();
  ddl_table_statements::WrapFailures(30250, SSqlErrorDroppingTable, [&] {
    // Exclusive use is set before the component first looks at the table.
    table->SetExclusive(true);
    if (table->Exists()) table->DeleteTable(FCascade);
  });
}

std::unique_ptr<TVLRSQLCommand> TVLRDDLDropTable::CreateCopy() const {
  return std::make_unique<TVLRDDLDropTable>(nullptr, FDatabaseParams, LStoredFunction);
}

void TVLRDDLDropTable::Assign(const TVLRSQLCommand* source) {
  TVLRDDLTableManipulation::Assign(source);
  FCascade = static_cast<const TVLRDDLDropTable&>(*source).FCascade;
}

// ---- EMPTY TABLE ----

TVLRDDLEmptyTable::TVLRDDLEmptyTable(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                                     TVLRStoredFunction* stored_function)
    : TVLRDDLTableManipulation(lexer, database_params, stored_function) {
  if (LLex != nullptr) Parse();
}

void TVLRDDLEmptyTable::Parse() {
  ReadCurrentToken();
  if (!ReadNextToken()) RaiseVLR(12461, SSqlBlankSQLCommand);
  if (IsWord(rwIF)) {
    if (!ReadNextToken() || !IsWord(rwEXISTS)) RaiseTokenExpected(12462, u"EXISTS");
    // Remembered, unlike in DROP TABLE, because a missing table is an error here without it.
    FIfExists = true;
    ReadNextToken();
  }
  ParseTableName();
  TVLRDDLTableManipulation::Parse();
}

void TVLRDDLEmptyTable::ExecSQL(bool /*is_root*/, bool /*request_live*/, bool& /*read_only*/) {
  std::unique_ptr<TVLRTable> table = CreateTableComponent();
  // Exists runs outside the wrapper, as does the raise below, so neither failure is turned into
  // 12458. With IF EXISTS and no table, the body goes on but empties nothing.
  const bool exists = table->Exists();
  if (!exists && !FIfExists) RaiseVLR(12457, SSqlTableDoesNotExist, {FTableName});
  ddl_table_statements::WrapFailures(12458, SSqlErrorEmptyingTable, [&] {
    table->SetExclusive(true);
    if (exists) table->EmptyTable();
  });
}

std::unique_ptr<TVLRSQLCommand> TVLRDDLEmptyTable::CreateCopy() const {
  return std::make_unique<TVLRDDLEmptyTable>(nullptr, FDatabaseParams, LStoredFunction);
}

void TVLRDDLEmptyTable::Assign(const TVLRSQLCommand* source) {
  TVLRDDLTableManipulation::Assign(source);
  FIfExists = static_cast<const TVLRDDLEmptyTable&>(*source).FIfExists;
}

}  // namespace vlr
