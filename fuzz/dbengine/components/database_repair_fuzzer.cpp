// Opens arbitrary bytes as a database file (a writable copy, exclusively)
// through the local session, repairs every table of its catalog through the
// local cursor, and reads every row of the result with its BLOB values.
// The input is:
//   0   bits 0-1: the crypto parameters (0 none; 1 Rijndael-128 CBC, 2
//       Blowfish CFB, 3 Twofish-256 ECB, each with the password "fuzz")
//   1   the file's bytes
// Only the engine's errors and the cipher library's may leave the readers.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_engine_startup.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "fuzz/dbengine/components/fuzz_container_seed.h"
#include "fuzz/dbengine/database_file_fuzz.h"
#include "fuzz/fuzz_target.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/components/support/vlr_test_engine.h"

namespace database_repair_fuzzer {

using TBytes = std::vector<uint8_t>;
using namespace vlr;
using components_test::TTableCursor;

// Bounds, so that one input stays fast.
constexpr int32_t kMaxTables = 4;
constexpr int32_t kMaxRows = 200;
constexpr int64_t kMaxBLOBBytes = 1 << 20;

std::unique_ptr<TVLRLocalSession> Session(const WideString& path, uint8_t flags) {
  auto session = std::make_unique<TVLRLocalSession>();
  session->SetDatabaseFileNameUnicode(path);
  session->SetExclusive(true);
  session->Options() = TVLROptions{3, 1024, 8, 10};
  session->LockParams() = TVLRLockParams{2, 1};
  SetFuzzCrypto(session->CryptoParams(), flags);
  return session;
}

void ReadRows(TVLRLocalSession& session, const WideString& table_name) {
  std::unique_ptr<TTableCursor> table;
  if (!TryEngineOrCipher([&] { table = std::make_unique<TTableCursor>(session, table_name, true); })) return;
  const TVLRFieldDefs& defs = table->Cursor().FieldDefs();
  for (int32_t row = 0; row < kMaxRows; ++row) {
    bool more = false;
    if (!TryEngineOrCipher([&] { more = table->Next(); }) || !more) break;
    for (int32_t field = 0; field < defs.Count(); ++field) {
      if (!IsBLOBAdvancedFieldType(defs.GetDef(field)->AdvancedFieldType())) continue;
      TryEngineOrCipher([&] {
        TVLRStream* stream = table->Cursor().InternalCreateBlobStream(false, field, bomRead);
        const int64_t size = stream->GetSize();
        VLR_FUZZ_CHECK(size >= 0);
        TBytes bytes(static_cast<size_t>(std::min(size, kMaxBLOBBytes)));
        stream->SetPosition(0);
        if (!bytes.empty()) stream->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
      });
      TryEngineOrCipher([&] { table->Cursor().InternalCloseBLOB(field); });
    }
  }
  TryEngineOrCipher([&] { table.reset(); });
}

void FuzzOne(const uint8_t* data, size_t size) {
  std::optional<components_test::TEngineScope> engine;
  if (!EngineStarted()) engine.emplace();
  if (size < 1) return;
  const TScratchFile scratch(TBytes(data + 1, data + size));
  std::unique_ptr<TVLRLocalSession> session = Session(scratch.Path(), data[0]);
  if (!TryEngineOrCipher([&] { session->SetConnected(true); })) return;
  TVLRWideStringList names(0, 4, 64);
  if (TryEngineOrCipher([&] { session->GetTablesList(names); })) {
    for (int32_t i = 0; i < std::min(names.Count(), kMaxTables); ++i) {
      const WideString name = names.GetStrings(i);
      TryEngineOrCipher([&] {
        std::unique_ptr<TVLRCursor> cursor = session->CreateCursor(name, false);
        cursor->SetExclusive(true);
        AnsiString log;
        cursor->RepairTable(log, nullptr, nullptr);
      });
      ReadRows(*session, name);
    }
  }
  TryEngineOrCipher([&] { session->SetConnected(false); });
  session.reset();
}

// ---- seeds: container files made through the session and cursor ------------------------------------------

TBytes MakeContainer(uint8_t flags, bool old_shape) {
  components_test::TEngineScope engine;
  const TScratchFile scratch;
  {
    std::unique_ptr<TVLRLocalSession> session = Session(scratch.Path(), flags);
    session->CreateDatabase();
    session->SetConnected(true);
    components_test::TContainerShape shape;
    shape.BLOBBlockSize = 1024;
    shape.Old = old_shape;
    fuzz_support::FillContainerSeed(*session, shape, {0, 5, 700}, false);
  }
  return FlaggedFileInput(scratch, flags);
}

std::vector<TFuzzSeed> Seeds() {
  return {
      {"plain", MakeContainer(0, false)},
      {"plain-old", MakeContainer(0, true)},
      {"rijndael", MakeContainer(1, false)},
  };
}

}  // namespace database_repair_fuzzer

VLR_FUZZ_TARGET(database_repair, database_repair_fuzzer::FuzzOne, database_repair_fuzzer::Seeds)
