// Runs any script on a fresh in-memory database holding the container's two
// tables with a few rows, once through the SQL processor and once more, on
// another such database, through a query component (ExecSQL), as
// applications run scripts. Input: byte 0 holds
// flags (bit 0: text case ignored); the rest is the script, one character
// per byte (Latin-1). A script that names a database file (CREATE or DROP
// DATABASE FILE) is only parsed: the fuzzer writes no files.
// Checks: only the engine's and the platform's exceptions leave; afterwards
// every table of the database opens and reads to its end.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_local_session.h"
#include "dbengine/components/vlr_query.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/expressions/vlr_lexer.h"
#include "dbengine/foundation/vlr_engine_startup.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/sql/vlr_database_management.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "fuzz/fuzz_target.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"

namespace script_fuzzer {

using namespace vlr;

// Bounds, so that one input stays fast.
constexpr size_t kMaxScript = 4096;
constexpr int32_t kMaxRowsRead = 1000;

TVLRLocalSession& Local(TVLRDatabase& database) { return dynamic_cast<TVLRLocalSession&>(*database.Handle()); }

std::unique_ptr<TVLRLocalSQLProcessor> NewProcessor(TVLRDatabase& database, bool case_insensitive) {
  auto processor = std::make_unique<TVLRLocalSQLProcessor>(case_insensitive);
  Local(database).SetDatabaseParams(processor->DefaultDatabaseParams());
  return processor;
}

// Whether some command of the script names a database file; a script that
// does not parse is not run either.
bool NamesADatabaseFile(const WideString& script) {
  try {
    TVLRLocalSQLProcessor processor;
    TVLRLexer lexer(script);
    while (lexer.GetNextCommand()) {
      TToken token;
      if (!lexer.GetCurrentToken(token)) continue;
      std::unique_ptr<TVLRSQLCommand> command = processor.ParseSQLCommand(lexer, token);
      if (const auto* database = dynamic_cast<const TVLRDatabaseManagement*>(command.get())) {
        if (!database->InMemory()) return true;
      }
    }
  } catch (const Exception&) {
    return true;
  }
  return false;
}

// Every table opens and reads to its end (or a bound).
void CheckTablesRead(TVLRDatabase& database) {
  TVLRWideStringList names(0, 16, 16);
  database.GetTablesList(&names);
  for (int32_t i = 0; i < names.Count(); ++i) {
    TVLRTable table;
    table.SetInMemory(true);
    table.SetDatabaseName(database.GetDatabaseName());
    table.SetTableName(names.GetStrings(i));
    table.Open();
    int32_t rows = 0;
    for (table.First(); !table.Eof() && rows < kMaxRowsRead; table.Next()) {
      for (int32_t f = 0; f < table.FieldCount(); ++f) (void)table.Fields()[f]->AsString();
      ++rows;
    }
    table.Close();
  }
}

// The script on a fresh database with the fixture's rows, through the
// processor or through a query component; then every table reads.
void RunOnFreshDatabase(const WideString& script, bool case_insensitive, bool through_query) {
  TVLRDatabase database;
  database.SetInMemory(true);
  database.SetDatabaseName("FuzzScript");
  database.Open();
  components_test::CreateContainerTables(Local(database));
  {
    std::unique_ptr<TVLRLocalSQLProcessor> fixture = NewProcessor(database, false);
    fixture->PrepareStatement(
        u"INSERT INTO tblData VALUES ('a', 'one', 1); INSERT INTO tblData VALUES ('B', NULL, 2); "
        u"INSERT INTO tblData (ID) VALUES ('c'); INSERT INTO tblSetting VALUES ('XML', '<a/>', 'x')");
    fixture->ExecuteQuery();
  }
  try {
    if (through_query) {
      TVLRQuery query;
      query.SetInMemory(true);
      query.SetDatabaseName(database.GetDatabaseName());
      query.SetCaseInsensitive(case_insensitive);
      query.SQL().SetText(script);
      query.ExecSQL();
    } else {
      std::unique_ptr<TVLRLocalSQLProcessor> processor = NewProcessor(database, case_insensitive);
      processor->PrepareStatement(script);
      processor->ExecuteQuery();
    }
  } catch (const Exception&) {
  }
  if (Local(database).GetInTransaction()) Local(database).Rollback();
  CheckTablesRead(database);
  database.Close();
  database.DeleteDatabase();
}

void FuzzOne(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxScript) return;
  std::optional<sql_test::TSQLEngineScope> engine;
  if (!EngineStarted()) engine.emplace();
  WideString script;
  for (size_t i = 1; i < size; ++i) script += static_cast<char16_t>(data[i]);
  if (NamesADatabaseFile(script)) return;
  const bool case_insensitive = (data[0] & 1) != 0;
  RunOnFreshDatabase(script, case_insensitive, false);
  RunOnFreshDatabase(script, case_insensitive, true);
}

std::vector<TFuzzSeed> Seeds() {
  return {
      {"insert", FuzzFlagged(0, "INSERT INTO tblData (Flags, ID) VALUES (7, 'k'); INSERT INTO tblData DEFAULT VALUES; "
                                "INSERT INTO tblSetting (SettingName) VALUES ('n')")},
      {"ddl", FuzzFlagged(0, "CREATE TABLE t (a INTEGER NOT NULL DEFAULT 1, b VARCHAR(10) UNIQUE, "
                             "c AUTOINC(INCREMENT 2), PRIMARY KEY (a DESC)) COMMENT 'x'; "
                             "CREATE INDEX ib ON t (b NOCASE); INSERT INTO t (a, b) VALUES (2, 'q'); "
                             "ALTER TABLE t RENAME COLUMN b TO bb; RENAME t TO u; EMPTY TABLE u; DROP INDEX u.ib; "
                             "DROP TABLE u")},
      {"transactions", FuzzFlagged(0, "START TRANSACTION; INSERT INTO tblData (ID) VALUES ('t'); ROLLBACK WORK; "
                                      "START TRANSACTION; COMMIT FLUSH")},
      {"views", FuzzFlagged(1, "CREATE VIEW IF NOT EXISTS v (i) AS SELECT ID FROM tblData WHERE Flags > 0 "
                               "WITH CHECK OPTION COMMENT 'c'; DROP VIEW IF EXISTS v")},
      {"databases", FuzzFlagged(0, "CREATE DATABASE MEMORY m; DROP DATABASE MEMORY m; CREATE DATABASE FILE 'x.vdb'")},
      {"changes", FuzzFlagged(0, "UPDATE tblData SET Flags = Flags + 1 WHERE ID = 'a'; DELETE FROM tblData WHERE "
                                 "Flags = 2; INSERT INTO tblData SELECT * FROM tblData")},
      {"update rows", FuzzFlagged(1, "CREATE INDEX byFlags ON tblData (Flags); UPDATE tblData SET Flags = Flags * 10, "
                                     "Val = ID WHERE Flags > 0 ORDER BY Flags; UPDATE tblData SET Val = NULL, ID = 'z' "
                                     "WHERE ID = 'c'; DELETE FROM tblData WHERE Flags > 5 ORDER BY Flags DESC")},
      {"insert select", FuzzFlagged(0, "INSERT INTO tblSetting (SettingName, Setting) SELECT ID, Val FROM tblData "
                                       "WHERE Val IS NOT NULL; INSERT INTO tblData (Flags) SELECT TOP 1 Flags FROM "
                                       "tblData ORDER BY Flags DESC; SELECT * FROM tblData")},
      {"errors", FuzzFlagged(0, "INSERT INTO tblData VALUES (1), (2); ALTER TABLE tblData DROP COLUMN a DROP COLUMN b; "
                                "CREATE TABLE x (a NUMERIC(9, 2 3))")},
  };
}

}  // namespace script_fuzzer

VLR_FUZZ_TARGET(script, script_fuzzer::FuzzOne, script_fuzzer::Seeds)
