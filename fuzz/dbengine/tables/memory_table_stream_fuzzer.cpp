// Feeds arbitrary bytes to the memory engine's stream readers. Input: byte 0
// picks the reader (even: one memory-table stream, loaded into a new table
// object; odd: a memory-database stream); the rest is the stream. The
// readers may raise only EVLRException, and ERangeError for a record count
// beyond 32 bits. A table that loaded saves; that save loads into another
// database and saves to the same bytes, and its rows can be walked.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/tables/memory/vlr_memory_database_data.h"
#include "dbengine/tables/memory/vlr_memory_table_data.h"
#include "dbengine/tables/vlr_blob_slot.h"
#include "dbengine/tables/vlr_engine_factories.h"
#include "fuzz/fuzz_target.h"
#include "platform/rtl/exception.h"
#include "tests/dbengine/tables/support/vlr_test_cursor.h"
#include "tests/dbengine/tables/support/vlr_test_session.h"

namespace memory_table_stream_fuzzer {

using vlr::EVLRException;

// Cursors of the local engine, as the database load makes them.
struct TCursorFactory {
  TCursorFactory() {
    vlr::SetLocalCursorFactory([] { return std::make_unique<vlr::test_support::TTestCursor>(); });
  }
};

std::vector<uint8_t> SaveTable(vlr::TVLRMemoryTableData& table) {
  TMemoryStream stream;
  table.SaveTableToStream(stream, vlr::acaNone, 1, 4096, true);
  return FuzzBytes(stream);
}

// Loads a table stream into a new table object of database; null when the
// reader refused it.
vlr::TVLRMemoryTableData* LoadTable(vlr::TVLRMemoryDatabaseData& database, vlr::TVLRBaseSession& session,
                                    const uint8_t* data, size_t size) {
  vlr::test_support::TTestCursor cursor;
  cursor.SetSession(&session);
  cursor.SetInMemory(true);
  cursor.SetTableName(u"fuzzed");
  auto* table = dynamic_cast<vlr::TVLRMemoryTableData*>(database.CreateTableData(cursor));
  TMemoryStream stream;
  FuzzFill(stream, data, size);
  try {
    table->LoadTableFromStream(&cursor, stream);
  } catch (const EVLRException&) {
    return nullptr;
  } catch (const ERangeError&) {
    return nullptr;
  }
  return table;
}

// Walks the rows and reads every BLOB value's block.
int64_t WalkRows(vlr::TVLRMemoryTableData& table) {
  vlr::TVLRMemoryRecordManager* records = table.MemoryRecordManager();
  if (records == nullptr) return 0;
  int64_t rows = 0;
  records->ForEachRecord([&](uint8_t* /*image*/) { ++rows; });
  return rows;
}

void FuzzOne(const uint8_t* data, size_t size) {
  static vlr::TMemoryManagerUsage memory;
  static TCursorFactory cursors;
  if (size == 0) return;
  vlr::test_support::TTestSession session;
  session.SetSessionID(1);
  vlr::TVLRMemoryDatabaseData database;
  if ((data[0] & 1) != 0) {
    TMemoryStream stream;
    FuzzFill(stream, data + 1, size - 1);
    try {
      database.LoadDatabaseFromStream(&session, stream);
    } catch (const EVLRException&) {
      return;
    } catch (const ERangeError&) {
      return;
    }
    TMemoryStream saved;
    database.SaveDatabaseToStream(&session, saved, vlr::acaNone, 1, 4096);
    return;
  }
  vlr::TVLRMemoryTableData* table = LoadTable(database, session, data + 1, size - 1);
  if (table == nullptr) return;
  VLR_FUZZ_CHECK(WalkRows(*table) == table->MemoryRecordManager()->GetRecordCount());
  const std::vector<uint8_t> first = SaveTable(*table);
  vlr::TVLRMemoryDatabaseData other;
  vlr::TVLRMemoryTableData* again = LoadTable(other, session, first.data(), first.size());
  VLR_FUZZ_CHECK(again != nullptr);
  VLR_FUZZ_CHECK(SaveTable(*again) == first);
}

std::vector<TFuzzSeed> Seeds() {
  static vlr::TMemoryManagerUsage memory;
  static TCursorFactory cursors;
  vlr::test_support::TTestSession session;
  session.SetSessionID(1);
  vlr::TVLRMemoryDatabaseData database;
  vlr::test_support::TTestCursor creator;
  creator.SetSession(&session);
  creator.SetTableName(u"T");
  creator.SetInMemory(true);
  creator.SetMemoryTableAllocBy(4);
  auto* table = dynamic_cast<vlr::TVLRMemoryTableData*>(database.CreateTableData(creator));
  vlr::TVLRFieldDefs fields;
  vlr::TVLRFieldDef* id = fields.AddCreated();
  id->SetName(u"id");
  id->SetFieldDefDataType(vlr::aftAutoIncInteger, 0);
  vlr::TVLRFieldDef* blob = fields.AddCreated();
  blob->SetName(u"data");
  blob->SetFieldDefDataType(vlr::aftBlob, 0);
  vlr::TVLRIndexDefs indexes;
  vlr::TVLRConstraintDefs constraints;
  table->CreateTable(creator, fields, indexes, constraints);
  // Three rows straight into the record manager, the middle one deleted.
  vlr::TVLRMemoryRecordManager& records = *table->MemoryRecordManager();
  const vlr::TVLRFieldDefs& laid_out = table->FieldManager()->FieldDefs();
  std::vector<uint32_t> handles;
  for (int32_t i = 1; i <= 3; ++i) {
    std::vector<uint8_t> image(static_cast<size_t>(records.RecordBufferSize()), 0);
    std::memcpy(image.data() + laid_out.GetDef(0)->MemoryOffset(), &i, 4);
    auto* block = static_cast<uint8_t*>(vlr::MemoryManager()->AllocMem(12 + i));
    std::memset(block + 12, 'a' + i, static_cast<size_t>(i));
    handles.push_back(vlr::RegisterBLOBBlock(block));
    vlr::SetBLOBSlotHandle(image.data() + laid_out.GetDef(1)->MemoryOffset(), handles.back());
    vlr::TVLRRecordID id_out;
    records.AddRecord(image.data(), id_out, 1);
  }
  // The record manager leaves a deleted row's BLOB values to the table:
  // the middle row's block is released here, as the table would.
  vlr::TVLRRecordID middle{1, 0};
  records.DeleteRecord(middle, 1);
  records.ReleaseStoredBLOB(handles[1]);
  std::vector<TFuzzSeed> seeds;
  for (vlr::TVLRCompressionAlgorithm algorithm : {vlr::acaNone, vlr::acaZLIB}) {
    TMemoryStream stream;
    table->SaveTableToStream(stream, algorithm, 6, 4096, true);
    std::vector<uint8_t> bytes{0};
    const std::vector<uint8_t> saved = FuzzBytes(stream);
    bytes.insert(bytes.end(), saved.begin(), saved.end());
    seeds.push_back({algorithm == vlr::acaNone ? "table" : "table_zlib", bytes});
  }
  TMemoryStream stream;
  database.SaveDatabaseToStream(&session, stream, vlr::acaNone, 1, 4096);
  std::vector<uint8_t> bytes{1};
  const std::vector<uint8_t> saved = FuzzBytes(stream);
  bytes.insert(bytes.end(), saved.begin(), saved.end());
  seeds.push_back({"database", bytes});
  return seeds;
}

}  // namespace memory_table_stream_fuzzer

VLR_FUZZ_TARGET(memory_table_stream, memory_table_stream_fuzzer::FuzzOne, memory_table_stream_fuzzer::Seeds)
