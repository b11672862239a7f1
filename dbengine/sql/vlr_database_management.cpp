/*
 * Parses CREATE DATABASE and DROP DATABASE and runs them through a temporary database component.
 * Both statements share ParseDatabase, which stores the name, the kind of database and the options
 * in fields; they differ in their error codes and in whether options are allowed. ExecSQL later
 * builds a component from those fields, so parsing touches no database. A statement made without a
 * lexer stays unparsed and gets its fields from Assign.
 */
#include "dbengine/sql/vlr_database_management.h"

#include "dbengine/components/vlr_database.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/sql/vlr_sql_messages.h"
#include "dbengine/storage/vlr_storage_messages.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"

namespace vlr {

TVLRDatabaseManagement::TVLRDatabaseManagement(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                                               TVLRStoredFunction* stored_function)
    : TVLRSQLCommand(lexer, database_params, stored_function) {}

TVLRDatabaseManagement::~TVLRDatabaseManagement() = default;

// For "CREATE DATABASE FILE sales PAGESIZE 4096" the current token is DATABASE and the next one
// FILE. The name sales is stored, the loop takes PAGESIZE with 4096, and the end check finds
// nothing more.
void TVLRDatabaseManagement::ParseDatabase(const TParseCodes& codes, bool with_options) {
  ReadCurrentToken();
  if (!ReadNextToken()) RaiseVLR(codes.Blank, SSqlBlankSQLCommand);
  if (!IsTokenOfKinds(Token, kNameOrKeywordKinds)) RaiseAtToken(codes.NameOrKeyword, SSqlDatabaseNameExpected);
  if (IsWord(rwFILE)) {
    FInMemory = false;
    ExpectNextToken(kNameOrKeywordKinds, codes.AfterFile, SSqlDatabaseNameExpected);
    FDatabaseFileName = WideToAnsi(Token.Text);
    FDatabaseName = FDatabaseFileName;
    ReadNextToken();
    // Options stand among keywords the statement passes over.
    while (with_options && Token.TokenType == tktReservedWord) {
      if (IsWord(rwPAGESIZE) || IsWord(rwMAXSESSIONSCOUNT)) {
        // The reference is bound before the next read, because that read replaces Token and the
        // option's word would be lost. A missing or non-numeric value gives 0, which ExecSQL
        // treats as not set.
        int32_t& option = IsWord(rwPAGESIZE) ? FPageSize : FMaxSessionsCount;
        option = ReadNextToken() ? StrToIntDef(Token.Text, 0) : 0;
      }
      ReadNextToken();
    }
  } else if (IsWord(rwMEMORY)) {
    FInMemory = true;
    ExpectNextToken(kNameOrKeywordKinds, codes.AfterMemory, SSqlDatabaseNameExpected);
    FDatabaseName = WideToAnsi(Token.Text);
    ReadNextToken();
  } else {
    RaiseTokenExpected(codes.NeitherFileNorMemory, GetReservedWordText(rwMEMORY));
  }
  // Without options the word after the name is still current here, so "DROP DATABASE FILE x
  // PAGESIZE 4096" fails instead of being passed over.
  CheckStatementEnd();
}

// The name check is switched off before the name is set. A MEMORY database has no file name from
// parsing, so the file setters are skipped for it. The caller owns the component, which is
// destroyed when ExecSQL ends.
std::unique_ptr<TVLRDatabase> TVLRDatabaseManagement::CreateDatabaseComponent() const {
  auto database = std::make_unique<TVLRDatabase>();
  database->SetSkipDatabaseNameCheck(true);
  database->SetInMemory(FInMemory);
  database->SetDatabaseName(FDatabaseName);
  if (!FDatabaseFileName.empty()) database->SetDatabaseFileNameAnsi(FDatabaseFileName);
  if (!FDatabaseFileNameUnicode.empty()) database->SetDatabaseFileNameUnicode(FDatabaseFileNameUnicode);
  return database;
}

void TVLRDatabaseManagement::Assign(const TVLRSQLCommand* source) {
  TVLRSQLCommand::Assign(source);
  // The cast is unchecked: source must be a database management statement.
  const auto& management = static_cast<const TVLRDatabaseManagement&>(*source);
  FInMemory = management.FInMemory;
  FDatabaseFileName = management.FDatabaseFileName;
  FDatabaseFileNameUnicode = management.FDatabaseFileNameUnicode;
  FMaxSessionsCount = management.FMaxSessionsCount;
  FPageSize = management.FPageSize;
  FPassword = management.FPassword;
}

// ---- CREATE DATABASE ----

TVLRCreateDatabase::TVLRCreateDatabase(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                                       TVLRStoredFunction* stored_function)
    : TVLRDatabaseManagement(lexer, database_params, stored_function) {
  if (LLex != nullptr) Parse();
}

// The codes follow the field order of TParseCodes: 11755 is for a missing name after FILE, 11750
// for one after MEMORY.
void TVLRCreateDatabase::Parse() { ParseDatabase({11748, 11749, 11755, 11750, 11756}, true); }

void TVLRCreateDatabase::ExecSQL(bool /*is_root*/, bool /*request_live*/, bool& /*read_only*/) {
  std::unique_ptr<TVLRDatabase> database = CreateDatabaseComponent();
  // Options go in before CreateDatabase runs. The test for a positive value leaves the component's
  // own default in place for 0 and keeps a negative number from becoming a huge unsigned one.
  if (FMaxSessionsCount > 0) database->Options().SetMaxSessionCount(static_cast<uint32_t>(FMaxSessionsCount));
  if (FPageSize > 0) database->Options().SetPageSize(static_cast<uint32_t>(FPageSize));
  database->CreateDatabase();
}

// Carries over only the parameters and the routine; the null lexer keeps the constructor from
// parsing, and the parsed fields are left to Assign.
std::unique_ptr<TVLRSQLCommand> TVLRCreateDatabase::CreateCopy() const {
  return std::make_unique<TVLRCreateDatabase>(nullptr, FDatabaseParams, LStoredFunction);
}

// ---- DROP DATABASE ----

TVLRDropDatabase::TVLRDropDatabase(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                                   TVLRStoredFunction* stored_function)
    : TVLRDatabaseManagement(lexer, database_params, stored_function) {
  if (LLex != nullptr) Parse();
}

void TVLRDropDatabase::Parse() { ParseDatabase({11752, 11753, 11758, 11754, 11757}, false); }

void TVLRDropDatabase::ExecSQL(bool /*is_root*/, bool /*request_live*/, bool& /*read_only*/) {
  std::unique_ptr<TVLRDatabase> database = CreateDatabaseComponent();
  // The path comes from SQL text: only a database of this engine is
  // deleted, never any other file the process may write.
  if (!FInMemory && database->Exists() && !database->IsVelmorantDatabaseFile()) {
    // The name the component was given: the wide one when set.
    RaiseVLR(11289, SSignatureNotFound,
             {FDatabaseFileNameUnicode.empty() ? AnsiToWide(FDatabaseFileName) : FDatabaseFileNameUnicode});
  }
  database->DeleteDatabase();
}

std::unique_ptr<TVLRSQLCommand> TVLRDropDatabase::CreateCopy() const {
  return std::make_unique<TVLRDropDatabase>(nullptr, FDatabaseParams, LStoredFunction);
}

}  // namespace vlr
