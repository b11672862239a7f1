// The fixture of the disk tables' tests: a database file in a folder of its
// own, disk database objects over it (two objects on one file stand for two
// processes: their handles' byte locks conflict as another process's do),
// local sessions and cursors, and a table shaped like a content package's:
// ID Integer, NAME Varchar(40), DATA BLOB, index "idx" on NAME.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/tables/disk/vlr_disk_database_data.h"
#include "dbengine/tables/disk/vlr_disk_table_data.h"
#include "dbengine/tables/vlr_field_data.h"
#include "platform/rtl/clock.h"
#include "tests/dbengine/storage/page_store.h"
#include "tests/dbengine/storage/storage_test_util.h"
#include "tests/dbengine/tables/disk/disk_process.h"
#include "tests/dbengine/tables/support/vlr_test_expression.h"

namespace vlr::disk_test {

using Bytes = std::vector<uint8_t>;

inline constexpr int32_t kId = 0;
inline constexpr int32_t kName = 1;
inline constexpr int32_t kData = 2;
inline constexpr int32_t kNameSize = 40;
inline constexpr int32_t kBLOBBlockSize = 4096;

// Bytes that do not compress, so a value takes as many pages as bytes.
inline Bytes Noise(size_t size, uint32_t seed) {
  Bytes bytes(size);
  uint32_t x = seed * 2654435761u + 7;
  for (uint8_t& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

// The rounds a threaded test runs: the variable's value when it is set to a
// positive number, else fallback.
inline int32_t RoundsFromEnvironment(const char* variable, int32_t fallback) {
  const char* setting = std::getenv(variable);
  const int32_t rounds = setting != nullptr ? std::atoi(setting) : 0;
  return rounds > 0 ? rounds : fallback;
}

class DiskTableTest : public storage_test::StorageTest {
 protected:
  DiskTableTest() { NewFile("content.vdb"); }

  // A new database file in the folder, which the fixture's processes use
  // from now on.
  void NewFile(const std::string& name) {
    path = folder_.WidePath(name);
    TDiskProcess creator(path, options, crypto);
    auto session = std::make_unique<test_support::TTestSession>();
    session->SetDatabaseFileNameUnicode(path);
    session->Options() = options;
    session->CryptoParams() = crypto;
    creator.Db->CreateDatabase(session.get());
  }

  std::unique_ptr<TDiskProcess> NewProcess() { return std::make_unique<TDiskProcess>(path, options, crypto); }

  // The content table's definitions.
  static void ContentDefs(TVLRFieldDefs& fields, TVLRIndexDefs& indexes, TVLRCompressionAlgorithm compression = acaZLIB) {
    disk_test::ContentDefs(fields, indexes, compression, kNameSize, kBLOBBlockSize);
  }

  // Creates the content table in the file through a session of process.
  static void CreateContentTable(TDiskProcess& process, TVLRBaseSession& session, WideStringView name = u"CONTENT",
                                 TVLRCompressionAlgorithm compression = acaZLIB) {
    TVLRFieldDefs fields;
    TVLRIndexDefs indexes;
    TVLRConstraintDefs constraints;
    ContentDefs(fields, indexes, compression);
    TLocalCursor& cursor = process.NewCursor(session, name, true);
    process.Table(cursor).CreateTable(cursor, fields, indexes, constraints);
  }

  // A new process with the content table (created first when create) open
  // through a cursor of a new session.
  struct TOpenedTable {
    std::unique_ptr<TDiskProcess> Process;
    test_support::TTestLocalSession& Session;
    TLocalCursor& Cursor;
    TVLRDiskTableData& Table;
  };
  TOpenedTable OpenContentTable(bool create) {
    auto process = NewProcess();
    test_support::TTestLocalSession& session = process->Connect();
    if (create) CreateContentTable(*process, session);
    TLocalCursor& cursor = process->NewCursor(session, u"CONTENT");
    TVLRDiskTableData& table = process->Open(cursor);
    return {std::move(process), session, cursor, table};
  }

  // The content table made and filled by a process of its own: one row per
  // (name, value), with ids 0, 1, ...
  void WriteContentTable(const std::vector<std::pair<std::string, Bytes>>& rows,
                         TVLRCompressionAlgorithm compression = acaZLIB) {
    auto writer = NewProcess();
    auto& session = writer->Connect();
    CreateContentTable(*writer, session, u"CONTENT", compression);
    TLocalCursor& cursor = writer->NewCursor(session, u"CONTENT");
    TVLRDiskTableData& table = writer->Open(cursor);
    for (size_t i = 0; i < rows.size(); ++i) {
      ASSERT_TRUE(Insert(table, cursor, static_cast<int32_t>(i), rows[i].first, rows[i].second));
    }
  }

  static void SetText(TVLRCursor& cursor, uint8_t* record, int32_t field_no, const std::string& text) {
    const TVLRFieldDef& def = *cursor.FieldDefs().GetDef(field_no);
    uint8_t* field = record + def.MemoryOffset();
    std::memset(field, 0, static_cast<size_t>(def.MemoryDataSize()));
    std::memcpy(field, text.data(), std::min<size_t>(text.size(), static_cast<size_t>(def.MemoryDataSize()) - 1));
    SetFieldNull(record, field_no, false);
  }
  static std::string Text(TVLRCursor& cursor, const uint8_t* record, int32_t field_no) {
    return std::string(reinterpret_cast<const char*>(record + cursor.FieldDefs().GetDef(field_no)->MemoryOffset()));
  }
  static int32_t Id(TVLRCursor& cursor) {
    return GetLE<int32_t>(cursor.CurrentRecordBuffer() + cursor.FieldDefs().GetDef(kId)->MemoryOffset());
  }

  // A new row: its id, name and BLOB value (empty: NULL). False when the
  // table refused it.
  static bool Insert(TVLRDiskTableData& table, TVLRCursor& cursor, int32_t id, const std::string& name,
                     const Bytes& value) {
    uint8_t* row = cursor.CurrentRecordBuffer();
    std::memset(row, 0, static_cast<size_t>(cursor.RecordBufferSize()));
    cursor.InternalInitRecord(row, true);
    PutLE(row + cursor.FieldDefs().GetDef(kId)->MemoryOffset(), id);
    SetFieldNull(row, kId, false);
    SetText(cursor, row, kName, name);
    auto stream = table.InternalCreateBlobStream(cursor, true, kData, bomWrite);
    if (!value.empty()) stream->Write(value.data(), static_cast<int32_t>(value.size()));
    table.WriteBLOBFieldToRecordBuffer(cursor, kData, *stream);
    return table.InsertRecord(cursor);
  }

  // The row whose name is name becomes the cursor's current position
  // (FindKey on "idx"), not read yet; false when there is none.
  static bool FindKeyByName(TVLRDiskTableData& table, TVLRCursor& cursor, const std::string& name) {
    const auto* index = static_cast<const TVLRIndexDef*>(table.IndexManager()->IndexDefs().GetDefByName(u"idx"));
    cursor.SetIndexID(index->ObjectID());
    std::vector<uint8_t> key(static_cast<size_t>(cursor.RecordBufferSize()), 0);
    cursor.InternalInitRecord(key.data(), false);
    SetText(cursor, key.data(), kName, name);
    cursor.SetKeyBuffer(key.data());
    cursor.SetKeyFieldCount(1);
    const bool found = table.FindKey(cursor, scEqual);
    cursor.SetKeyBuffer(nullptr);
    return found;
  }

  // The row whose name is name becomes the cursor's current row, read;
  // false when there is none.
  static bool FindByName(TVLRDiskTableData& table, TVLRCursor& cursor, const std::string& name) {
    return FindKeyByName(table, cursor, name) && table.GetRecordBuffer(cursor, grmCurrent) == grrOK;
  }

  // The row whose name is name gets the id; false when it is not there.
  static bool SetId(TVLRDiskTableData& table, TVLRCursor& cursor, const std::string& name, int32_t id) {
    if (!FindByName(table, cursor, name)) return false;
    table.EditRecord(cursor);
    std::copy_n(cursor.CurrentRecordBuffer(), cursor.RecordBufferSize(), cursor.EditRecordBuffer());
    PutLE(cursor.CurrentRecordBuffer() + cursor.FieldDefs().GetDef(kId)->MemoryOffset(), id);
    return table.UpdateRecord(cursor);
  }

  static Bytes ReadBLOB(TVLRDiskTableData& table, TVLRCursor& cursor) {
    auto stream = table.InternalCreateBlobStream(cursor, false, kData, bomRead);
    Bytes bytes(static_cast<size_t>(stream->GetSize()));
    stream->Seek(0, TSeekOrigin::soBeginning);
    if (!bytes.empty()) {
      EXPECT_EQ(stream->Read(bytes.data(), static_cast<int32_t>(bytes.size())), static_cast<int32_t>(bytes.size()));
    }
    return bytes;
  }

  // Lock waits pass on this clock without waiting; a test of real waits
  // between processes takes it away (reset).
  std::optional<TFakeClock> clock_{std::in_place};
  test_support::TTestEngineFactories factories_;
  storage_test::TTestFolder folder_;
  WideString path;
  TVLROptions options{5, 4096, 8, 10};
  // The pages' cipher and password of the files NewFile makes (none: plain).
  TVLRCryptoInfo crypto;
};

}  // namespace vlr::disk_test
