#include "dbengine/sql/vlr_ddl_table_statements.h"

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/sql/vlr_sql_messages.h"

namespace vlr {

// ---- CREATE TABLE ----

TVLRDDLCreateTable::TVLRDDLCreateTable(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                                       TVLRStoredFunction* stored_function)
    : TVLRDDLTableManipulation(lexer, database_params, stored_function) {
  if (LLex != nullptr) Parse();
}

void TVLRDDLCreateTable::Parse() {
  ReadCurrentToken();
  if (!ReadNextToken()) RaiseVLR(30249, SSqlBlankSQLCommand);
  if (IsWord(rwIF)) {
    if (!ReadNextToken() || !IsWord(rwNOT)) RaiseTokenExpected(12464, u"NOT EXISTS");
    if (!ReadNextToken() || !IsWord(rwEXISTS)) RaiseTokenExpected(12465, u"EXISTS");
    FIfNotExists = true;
    ReadNextToken();
  }
  ParseTableName();
  ParseColumnList();
  if (IsWord(rwCOMMENT)) ParseTableComment();
  TVLRDDLTableManipulation::Parse();
}

void TVLRDDLCreateTable::ExecSQL(bool /*is_root*/, bool /*request_live*/, bool& /*read_only*/) {
  RaiseExecutionNotAvailable(u"CREATE TABLE");
}

std::unique_ptr<TVLRSQLCommand> TVLRDDLCreateTable::CreateCopy() const {
  return std::make_unique<TVLRDDLCreateTable>(nullptr, FDatabaseParams, LStoredFunction);
}

void TVLRDDLCreateTable::Assign(const TVLRSQLCommand* source) {
  TVLRDDLTableManipulation::Assign(source);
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
    FCascade = IsWord(rwCASCADE);
    ReadNextToken();
  }
  TVLRDDLTableManipulation::Parse();
}

void TVLRDDLDropTable::ExecSQL(bool /*is_root*/, bool /*request_live*/, bool& /*read_only*/) {
  RaiseExecutionNotAvailable(u"DROP TABLE");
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
    FIfExists = true;
    ReadNextToken();
  }
  ParseTableName();
  TVLRDDLTableManipulation::Parse();
}

void TVLRDDLEmptyTable::ExecSQL(bool /*is_root*/, bool /*request_live*/, bool& /*read_only*/) {
  RaiseExecutionNotAvailable(u"EMPTY TABLE");
}

std::unique_ptr<TVLRSQLCommand> TVLRDDLEmptyTable::CreateCopy() const {
  return std::make_unique<TVLRDDLEmptyTable>(nullptr, FDatabaseParams, LStoredFunction);
}

void TVLRDDLEmptyTable::Assign(const TVLRSQLCommand* source) {
  TVLRDDLTableManipulation::Assign(source);
  FIfExists = static_cast<const TVLRDDLEmptyTable&>(*source).FIfExists;
}

}  // namespace vlr
