// CREATE DATABASE and DROP DATABASE, through a database component made for
// the statement:
//   CREATE DATABASE FILE name [PAGESIZE n] [MAXSESSIONSCOUNT n] ... | MEMORY name
//   DROP DATABASE FILE name | MEMORY name
// CREATE passes over other keywords after the file name and replaces a
// closed file of the name (what the text asks for). DROP deletes a file
// only when it is a database of this engine (11289 otherwise, the file
// untouched), since the path comes from SQL text. Both end where their
// grammar ends (30246).
//
// Not thread-safe: a statement belongs to one processor or routine.
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/sql/vlr_sql_command.h"

namespace vlr {

class TVLRDatabase;

class TVLRDatabaseManagement : public TVLRSQLCommand {
 public:
  TVLRDatabaseManagement(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                         TVLRStoredFunction* stored_function);
  ~TVLRDatabaseManagement() override;

  void Assign(const TVLRSQLCommand* source) override;
  const char* ClassName() const override { return "TVLRDatabaseManagement"; }

  bool InMemory() const { return FInMemory; }
  const AnsiString& DatabaseFileName() const { return FDatabaseFileName; }
  int32_t MaxSessionsCount() const { return FMaxSessionsCount; }
  int32_t PageSize() const { return FPageSize; }

 protected:
  // The codes of one statement's parse errors.
  struct TParseCodes {
    int32_t Blank;
    int32_t NameOrKeyword;
    int32_t AfterFile;
    int32_t AfterMemory;
    int32_t NeitherFileNorMemory;
  };
  // FILE name [options] | MEMORY name, from the word after DATABASE; the
  // options only with_options.
  void ParseDatabase(const TParseCodes& codes, bool with_options);
  // A component without owner for the database the statement names.
  std::unique_ptr<TVLRDatabase> CreateDatabaseComponent() const;

  bool FInMemory = false;
  AnsiString FDatabaseFileName;
  WideString FDatabaseFileNameUnicode;
  int32_t FMaxSessionsCount = 0;
  int32_t FPageSize = 0;
  AnsiString FPassword;
};

class TVLRCreateDatabase final : public TVLRDatabaseManagement {
 public:
  // Made with the lexer on DATABASE.
  TVLRCreateDatabase(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                     TVLRStoredFunction* stored_function);

  void Parse() override;
  void ExecSQL(bool is_root, bool request_live, bool& read_only) override;
  std::unique_ptr<TVLRSQLCommand> CreateCopy() const override;
  const char* ClassName() const override { return "TVLRCreateDatabase"; }
};

class TVLRDropDatabase final : public TVLRDatabaseManagement {
 public:
  // Made with the lexer on DATABASE.
  TVLRDropDatabase(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                   TVLRStoredFunction* stored_function);

  void Parse() override;
  void ExecSQL(bool is_root, bool request_live, bool& read_only) override;
  std::unique_ptr<TVLRSQLCommand> CreateCopy() const override;
  const char* ClassName() const override { return "TVLRDropDatabase"; }
};

}  // namespace vlr
