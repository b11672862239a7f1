// Opens arbitrary bytes read-only as a database file through the disk
// database object, as a reader of a content package does, and reads all of
// it: the catalog's table list, then for each table its opening (the
// definitions and most-updated data), every row in storage order with every
// BLOB value of the row, and every index walked in key order.
// The input is:
//   0   bits 0-1: the crypto parameters (0 none; 1 Rijndael-128 CBC, 2
//       Blowfish CFB, 3 Twofish-256 ECB, each with the password "fuzz");
//       bit 2: opened exclusively (no byte locks); else shared
//   1   the file's bytes
// Only the engine's errors and the cipher library's may leave the readers.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/foundation/vlr_field_types.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/tables/disk/vlr_disk_database_data.h"
#include "dbengine/tables/disk/vlr_disk_table_data.h"
#include "dbengine/tables/vlr_field_data.h"
#include "fuzz/dbengine/database_file_fuzz.h"
#include "fuzz/fuzz_target.h"
#include "tests/dbengine/tables/disk/disk_process.h"
#include "tests/dbengine/tables/support/vlr_test_cursor.h"
#include "tests/dbengine/tables/support/vlr_test_expression.h"
#include "tests/dbengine/tables/support/vlr_test_local_session.h"

namespace disk_database_fuzzer {

using TBytes = std::vector<uint8_t>;
using namespace vlr;
using test_support::TTestCursor;
using test_support::TTestLocalSession;

// Bounds on the walk, so that one input stays fast.
constexpr int32_t kMaxTables = 8;
constexpr int32_t kMaxSteps = 200;
constexpr int64_t kMaxBLOBBytes = 1 << 20;

void ReadBLOBs(TVLRDiskTableData& table, TTestCursor& cursor) {
  const TVLRFieldDefs& defs = cursor.FieldDefs();
  for (int32_t field = 0; field < defs.Count(); ++field) {
    if (!IsBLOBAdvancedFieldType(defs.GetDef(field)->AdvancedFieldType())) continue;
    TryEngineOrCipher([&] {
      auto stream = table.InternalCreateBlobStream(cursor, false, field, bomRead);
      const int64_t size = stream->GetSize();
      VLR_FUZZ_CHECK(size >= 0);
      std::vector<uint8_t> bytes(static_cast<size_t>(std::min(size, kMaxBLOBBytes)));
      stream->Seek(0, TSeekOrigin::soBeginning);
      if (!bytes.empty()) stream->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
    });
  }
}

// Steps through the rows from the first in the cursor's order (storage
// order, or the index the cursor chose), reading each row's BLOBs.
void Walk(TVLRDiskTableData& table, TTestCursor& cursor, bool blobs) {
  cursor.FirstPosition = true;
  cursor.LastPosition = false;
  for (int32_t step = 0; step < kMaxSteps; ++step) {
    TVLRGetRecordResult result = grrError;
    if (!TryEngineOrCipher([&] { result = table.GetRecordBuffer(cursor, grmNext); }) || result != grrOK) return;
    if (blobs) ReadBLOBs(table, cursor);
  }
}

void ReadTable(TVLRDiskDatabaseData& db, TTestLocalSession& session, const WideString& name) {
  TTestCursor cursor;
  cursor.SetSession(&session);
  cursor.SetTableName(name);
  auto* table = dynamic_cast<TVLRDiskTableData*>(db.FindOrCreateTableData(cursor));
  VLR_FUZZ_CHECK(table != nullptr);
  if (!TryEngineOrCipher([&] { table->OpenTable(cursor); })) return;
  if (TryEngineOrCipher([&] {
        cursor.OpenTableByFieldDefs(&table->FieldManager()->FieldDefs(), &table->IndexManager()->IndexDefs(),
                                    nullptr);
        table->InitCursorRecordLayout(cursor);
      })) {
    TryEngineOrCipher([&] { static_cast<void>(table->GetRecordCount(cursor, true)); });
    Walk(*table, cursor, true);
    const TVLRIndexDefs& indexes = table->IndexManager()->IndexDefs();
    for (int32_t i = 0; i < indexes.Count(); ++i) {
      cursor.SetIndexID(indexes.GetDef(i)->ObjectID());
      Walk(*table, cursor, false);
    }
    cursor.SetIndexID(0);
  }
  TryEngineOrCipher([&] { table->CloseTable(cursor); });
  if (cursor.IsOpen()) cursor.CloseTable();
}

void FuzzOne(const uint8_t* data, size_t size) {
  static TMemoryManagerUsage memory;
  const test_support::TTestEngineFactories factories;
  if (size < 1) return;
  const uint8_t flags = data[0];
  const TScratchFile scratch(TBytes(data + 1, data + size));
  auto db = std::make_unique<TVLRDiskDatabaseData>();
  TTestLocalSession session(*db, 0);
  session.SetDatabaseFileNameUnicode(scratch.Path());
  session.SetExclusive((flags & 4) != 0);
  session.SetReadOnly(true);
  session.LockParams() = TVLRLockParams{2, 1};
  SetFuzzCrypto(session.CryptoParams(), flags);
  if (!TryEngineOrCipher([&] { db->ConnectSession(&session); })) return;
  VLR_FUZZ_CHECK(session.ReadOnly());
  TVLRWideStringList names(0, 4, 64);
  if (TryEngineOrCipher([&] { db->GetTablesList(&session, names); })) {
    for (int32_t i = 0; i < std::min(names.Count(), kMaxTables); ++i) ReadTable(*db, session, names.GetStrings(i));
  }
  TryEngineOrCipher([&] { db->DisconnectSession(&session); });
}

// ---- seeds: small databases made by the engine ----------------------------------------------------------

// A content-shaped table: ID Integer, NAME Varchar(40), DATA BLOB
// (compressed as given), index "idx" on NAME, with three rows whose BLOBs are
// empty, small, and a little over one page.
void WriteContent(TVLRDiskDatabaseData& db, TTestLocalSession& session, TVLRCompressionAlgorithm compression) {
  TVLRFieldDefs fields;
  TVLRIndexDefs indexes;
  TVLRConstraintDefs constraints;
  disk_test::ContentDefs(fields, indexes, compression, 40, 512);
  TTestCursor creator;
  creator.SetSession(&session);
  creator.SetTableName(u"CONTENT");
  creator.SetExclusive(true);
  auto& table = dynamic_cast<TVLRDiskTableData&>(*db.FindOrCreateTableData(creator));
  table.CreateTable(creator, fields, indexes, constraints);

  TTestCursor cursor;
  cursor.SetSession(&session);
  cursor.SetTableName(u"CONTENT");
  table.OpenTable(cursor);
  cursor.OpenTableByFieldDefs(&table.FieldManager()->FieldDefs(), &table.IndexManager()->IndexDefs(), nullptr);
  table.InitCursorRecordLayout(cursor);
  const size_t sizes[] = {0, 5, 700};
  for (int32_t row_no = 0; row_no < 3; ++row_no) {
    uint8_t* row = cursor.CurrentRecordBuffer();
    std::fill_n(row, cursor.RecordBufferSize(), uint8_t{0});
    cursor.InternalInitRecord(row, true);
    const TVLRFieldDefs& defs = cursor.FieldDefs();
    std::copy_n(reinterpret_cast<const uint8_t*>(&row_no), 4, row + defs.GetDef(0)->MemoryOffset());
    SetFieldNull(row, 0, false);
    row[defs.GetDef(1)->MemoryOffset()] = static_cast<uint8_t>('c' - row_no);
    SetFieldNull(row, 1, false);
    auto stream = table.InternalCreateBlobStream(cursor, true, 2, bomWrite);
    TBytes value(sizes[row_no]);
    for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<uint8_t>(i * 31 + row_no);
    if (!value.empty()) stream->Write(value.data(), static_cast<int32_t>(value.size()));
    table.WriteBLOBFieldToRecordBuffer(cursor, 2, *stream);
    VLR_FUZZ_CHECK(table.InsertRecord(cursor));
  }
  table.CloseTable(cursor);
  cursor.CloseTable();
}

TBytes MakeDatabase(uint8_t flags, TVLRCompressionAlgorithm compression) {
  static TMemoryManagerUsage memory;
  const test_support::TTestEngineFactories factories;
  const TScratchFile scratch;
  {
    auto db = std::make_unique<TVLRDiskDatabaseData>();
    TTestLocalSession session(*db, 0);
    session.SetDatabaseFileNameUnicode(scratch.Path());
    session.Options() = TVLROptions{3, 512, 8, 10};
    SetFuzzCrypto(session.CryptoParams(), flags);
    db->CreateDatabase(&session);
    db->ConnectSession(&session);
    WriteContent(*db, session, compression);
    db->DisconnectSession(&session);
  }
  return FlaggedFileInput(scratch, flags);
}

std::vector<TFuzzSeed> Seeds() {
  return {
      {"plain", MakeDatabase(0, acaZLIB)},
      {"plain-exclusive-uncompressed", MakeDatabase(4, acaNone)},
      {"rijndael", MakeDatabase(1, acaZLIB)},
      {"blowfish-exclusive", MakeDatabase(6, acaNone)},
  };
}

}  // namespace disk_database_fuzzer

VLR_FUZZ_TARGET(disk_database, disk_database_fuzzer::FuzzOne, disk_database_fuzzer::Seeds)
