// Stored routines from outside bytes. Byte 0 chooses what the rest is (one
// character per byte, Latin-1, for texts):
//   0  a routine text, parsed by the routine parser alone;
//   1  a script run through the SQL processor (CREATE, ALTER, EXECUTE, ...)
//      on a fresh in-memory database of two tables and two routines, after
//      which every routine listed is found, exported and called (a script
//      with the word DATABASE does not run: the fuzzer writes no files);
//   2  the manager's stored layout, loaded, then every entry listed, found,
//      exported and parsed at its first use.
// Checks: only the engine's and the platform's exceptions leave; a loaded
// layout lists as many names as its header counts; after a script every
// routine listed is found by its name.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_local_session.h"
#include "dbengine/foundation/vlr_engine_startup.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "dbengine/sql/vlr_stored_function.h"
#include "dbengine/sql/vlr_stored_function_manager.h"
#include "dbengine/sql/vlr_stored_function_parser.h"
#include "fuzz/fuzz_target.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"

namespace routine_fuzzer {

using namespace vlr;

constexpr size_t kMaxInput = 4096;

const char16_t* const kRoutineA = u"CREATE FUNCTION A(X: INTEGER, Y: INTEGER = 2): INTEGER; VAR Z: INTEGER;\r\n"
                                  u"BEGIN Z := X * Y; IF Z > 10 THEN RESULT := Z ELSE RESULT := B(Z); END";
const char16_t* const kRoutineB = u"CREATE FUNCTION B(N: INTEGER): INTEGER; BEGIN RESULT := N + 1; END";

TVLRLocalSession& Local(TVLRDatabase& database) { return dynamic_cast<TVLRLocalSession&>(*database.Handle()); }

void RunScript(TVLRDatabase& database, const WideString& script) {
  TVLRLocalSQLProcessor processor;
  Local(database).SetDatabaseParams(processor.DefaultDatabaseParams());
  processor.PrepareStatement(script);
  processor.ExecuteQuery();
}

// Every listed routine is found, exported and run (arguments of its own
// defaults; a failure of the run is the routine's own). Only routines the
// manager made itself must be found by their listed name: a stored layout
// from outside may give an entry a name checksum that is not its name's,
// and names are looked up by that checksum.
void UseEveryRoutine(TVLRBaseSession& session, IVLRStoredFunctionManager& manager, bool made_by_manager) {
  TVLRWideStringList names(0, 16, 16);
  TVLRWideStringList texts(0, 16, 16);
  manager.GetStoredFunctions(names, texts, true);
  WideString exported;
  manager.ExportStoredFunctionsToSQL(exported);
  for (int32_t i = 0; i < names.Count(); ++i) {
    const bool found = !manager.FindStoredFunction(names.GetStrings(i)).empty();
    VLR_FUZZ_CHECK(found || !made_by_manager);
    try {
      TVLRStoredFunctionRef routine = manager.GetStoredFunctionByName(names.GetStrings(i), &session);
      if (routine == nullptr) continue;
      std::unique_ptr<TVLRSQLParams> params = routine->GetParams();
      TVLRVariant result;
      routine->Execute(&session, params.get(), &result);
    } catch (const Exception&) {
    }
  }
}

void FuzzOne(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInput) return;
  std::optional<sql_test::TSQLEngineScope> engine;
  if (!EngineStarted()) engine.emplace();
  WideString text;
  for (size_t i = 1; i < size; ++i) text += static_cast<char16_t>(data[i]);
  const uint8_t mode = data[0] % 3;
  if (mode == 0) {
    WideString error;
    std::shared_ptr<TVLRStoredFunction> routine =
        TVLRStoredFunctionParser::ParseStoredFunctionText(nullptr, text, error);
    VLR_FUZZ_CHECK((routine == nullptr) != error.empty());
    return;
  }
  // The fuzzer writes no files: no script naming a database runs (a
  // routine's body is part of the script's text).
  if (mode == 1 && UpperCaseWide(text).find(u"DATABASE") != WideString::npos) return;
  TVLRDatabase database;
  database.SetInMemory(true);
  database.SetDatabaseName("FuzzRoutines");
  database.Open();
  TVLRStoredFunctionManager* manager = nullptr;
  try {
    components_test::CreateContainerTables(Local(database));
    manager = dynamic_cast<TVLRStoredFunctionManager*>(Local(database).DatabaseData()->StoredFunctionsManager());
    VLR_FUZZ_CHECK(manager != nullptr);
    if (mode == 1) {
      manager->CreateStoredFunction(&Local(database), kRoutineB);
      manager->CreateStoredFunction(&Local(database), kRoutineA);
      try {
        RunScript(database, text);
      } catch (const Exception&) {
      }
    } else {
      TMemoryStream layout;
      for (size_t i = 1; i < size; ++i) layout.WriteBuffer(&data[i], 1);
      layout.SetPosition(0);
      try {
        manager->Load(layout, false);
        VLR_FUZZ_CHECK(manager->Count() == static_cast<int32_t>(manager->Headers().size()));
      } catch (const Exception&) {
        VLR_FUZZ_CHECK(manager->Count() == 0);
      }
    }
    UseEveryRoutine(Local(database), *manager, mode == 1);
  } catch (const Exception&) {
  }
  if (manager != nullptr) {
    TVLRWideStringList names(0, 16, 16);
    TVLRWideStringList texts(0, 16, 16);
    manager->GetStoredFunctions(names, texts, false);
    // An entry a loaded layout gave a foreign name checksum is not found by
    // its name: it goes with the database.
    for (int32_t i = 0; i < names.Count(); ++i) {
      try {
        manager->DropStoredFunction(&Local(database), names.GetStrings(i));
      } catch (const Exception&) {
        VLR_FUZZ_CHECK(mode == 2);
      }
    }
  }
  database.Close();
  database.DeleteDatabase();
}

std::vector<uint8_t> LayoutSeed() {
  std::optional<sql_test::TSQLEngineScope> engine;
  if (!EngineStarted()) engine.emplace();
  TVLRStoredFunctionManager manager(nullptr);
  manager.CreateStoredFunction(nullptr, kRoutineB);
  manager.CreateStoredFunction(nullptr, u"CREATE PROCEDURE P(S: VARCHAR(5) = 'x'); BEGIN @V := S; END");
  TMemoryStream layout;
  manager.Save(layout);
  std::vector<uint8_t> bytes = FuzzBytes(layout);
  bytes.insert(bytes.begin(), 2);
  return bytes;
}

std::vector<TFuzzSeed> Seeds() {
  return {
      {"text", FuzzFlagged(0, WideToUtf8(kRoutineA))},
      {"text_var", FuzzFlagged(0,
                               "CREATE PROCEDURE p(a, b: INTEGER = 7 c:VARCHAR(12) = 'x'); VAR v: DOUBLE = 1.5;\n"
                               "BEGIN BEGIN @x := a; END; IF a > b THEN @y := c ELSE @y := v; END")},
      {"text_guid", FuzzFlagged(0, "CREATE FUNCTION [g g]: GUID; BEGIN END")},
      {"script", FuzzFlagged(1,
                             "CREATE FUNCTION C(N: INTEGER): INTEGER; BEGIN RESULT := A(N) + B(N); END;\n"
                             "ALTER FUNCTION B MODIFY 'CREATE FUNCTION B(N: INTEGER): INTEGER; BEGIN RESULT := "
                             "C(N - 1); END';\nSELECT C(3) FROM tblData;\nALTER FUNCTION A RENAME TO [A 2];\n"
                             "EXECUTE PROCEDURE B(1); DROP FUNCTION C")},
      {"script_execute", FuzzFlagged(1,
                                     "CREATE PROCEDURE P(N: INTEGER, M: INTEGER = 3); VAR T: INTEGER;\n"
                                     "BEGIN T := A(N, M); @r := T; END;\nEXECUTE PROCEDURE P(5);\n"
                                     "SELECT @r FROM tblData;\nDROP PROCEDURE P")},
      {"script_blocks", FuzzFlagged(1,
                                    "BEGIN @a := 1; IF @a = 1 THEN BEGIN @b := A(@a); END ELSE @b := 0; END;\n"
                                    "SELECT @b FROM tblData")},
      {"layout", LayoutSeed()},
  };
}

}  // namespace routine_fuzzer

VLR_FUZZ_TARGET(routine, routine_fuzzer::FuzzOne, routine_fuzzer::Seeds)
