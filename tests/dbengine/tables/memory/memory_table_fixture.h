// A memory database for the memory engine's tests: tables made through
// their engine's creation, cursors of test sessions opened on them, rows
// inserted, changed and deleted through the transactional table object, and
// BLOB values as the table object keeps them (blocks of 12 header bytes and
// the value's bytes).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/tables/memory/vlr_memory_database_data.h"
#include "dbengine/tables/memory/vlr_memory_table_data.h"
#include "dbengine/tables/vlr_blob_slot.h"
#include "dbengine/tables/vlr_engine_factories.h"
#include "tests/dbengine/tables/support/vlr_test_cursor.h"
#include "tests/dbengine/tables/support/vlr_test_local_session.h"
#include "tests/dbengine/tables/vlr_tables_test_util.h"

namespace vlr::tables_test {

// One row of the test tables "T" (id autoinc, name string 10, a BLOB, b
// BLOB): a NULL BLOB is nullopt.
struct TMemoryRow {
  int32_t Id = 0;
  std::string Name;
  std::optional<std::string> A;
  std::optional<std::string> B;
  friend bool operator==(const TMemoryRow&, const TMemoryRow&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const TMemoryRow& row) {
  return out << "{" << row.Id << ", " << row.Name << ", " << row.A.value_or("NULL") << ", "
             << row.B.value_or("NULL") << "}";
}

// A memory table that can be made to fail a write after its row and index
// entries were changed (where a foreign-key action on another table would
// fail it): when FailAfterChange is set, the write raises 11455 there.
class TFaultyMemoryTable : public TVLRMemoryTableData {
 public:
  using TVLRMemoryTableData::TVLRMemoryTableData;
  bool FailAfterChange = false;
  void SaveMostUpdatedData(int32_t session_id) override {
    if (FailAfterChange) RaiseVLR(11455, u"Injected failure after the change of table '%s'", {TableName()});
    TVLRMemoryTableData::SaveMostUpdatedData(session_id);
  }
};

class TMemoryDatabaseFixture : public TablesTest {
 protected:
  TMemoryDatabaseFixture()
      : FCursors(SetLocalCursorFactory([] { return std::make_unique<test_support::TTestCursor>(); })) {
    FDatabase = std::make_unique<TVLRMemoryDatabaseData>();
    FDatabase->SetDatabaseName("MEMORY");
    FDatabase->SetDatabaseNameUnicode(u"MEMORY");
    // A refused lock answers after a few milliseconds.
    FDatabase->SetLockParams({20, 1});
    Session1 = std::make_unique<test_support::TTestLocalSession>(*FDatabase, 1);
    Session2 = std::make_unique<test_support::TTestLocalSession>(*FDatabase, 2);
  }
  ~TMemoryDatabaseFixture() override {
    for (auto& [table, cursor] : FOpen) table->CloseTable(*cursor);
    FOpen.clear();
    Session1.reset();
    Session2.reset();
    FDatabase.reset();
    SetLocalCursorFactory(std::move(FCursors));
  }

  TVLRMemoryDatabaseData& Database() { return *FDatabase; }

  // The table "name" (id autoinc, name string 10, a BLOB, b BLOB) with a
  // unique index and constraint on name, a table of the memory engine.
  TFaultyMemoryTable& MakeTable(WideStringView name = u"T", int32_t alloc_by = 4) {
    test_support::TTestCursor creator;
    creator.SetSession(Session1.get());
    creator.SetTableName(name);
    creator.SetInMemory(true);
    creator.SetMemoryTableAllocBy(alloc_by);
    creator.SetComment(u"test rows");
    auto made = std::make_unique<TFaultyMemoryTable>(FDatabase.get(), alloc_by);
    made->SetTableName(name);
    auto* table = dynamic_cast<TFaultyMemoryTable*>(FDatabase->AddTableData(std::move(made)));
    TVLRFieldDefs fields;
    const std::pair<const char16_t*, std::pair<TVLRAdvancedFieldType, int32_t>> defs[] = {
        {u"id", {aftAutoIncInteger, 0}}, {u"name", {aftString, 10}}, {u"a", {aftBlob, 0}}, {u"b", {aftBlob, 0}}};
    for (const auto& [field, type] : defs) {
      TVLRFieldDef* def = fields.AddCreated();
      def->SetName(field);
      def->SetFieldDefDataType(type.first, type.second);
    }
    TVLRIndexDefs indexes;
    auto index = std::make_unique<TVLRIndexDef>();
    index->SetName(u"ByName");
    index->SetUnique(true);
    index->SetColumnCount(1);
    index->GetIndexColumn(0).SetFieldName(u"name");
    indexes.Add(std::move(index));
    TVLRConstraintDefs constraints;
    TVLRConstraintDefUnique* unique = constraints.AddUnique();
    unique->SetName(u"NameUnique");
    unique->SetIndexName(u"ByName");
    unique->Columns.push_back({u"name", 0});
    table->CreateTable(creator, fields, indexes, constraints);
    return *table;
  }

  // A cursor of the session on the table, before the first row.
  test_support::TTestCursor& Open(TVLRMemoryTableData& table, TVLRBaseSession& session) {
    auto cursor = std::make_unique<test_support::TTestCursor>();
    cursor->SetSession(&session);
    cursor->SetTableName(table.TableName());
    cursor->SetInMemory(true);
    cursor->OpenTableByFieldDefs(&table.FieldManager()->FieldDefs(), nullptr, nullptr);
    table.OpenTable(*cursor);
    FOpen.emplace_back(&table, std::move(cursor));
    return *FOpen.back().second;
  }

  // A new in-memory BLOB block holding value, as the table object makes it.
  static uint32_t NewBlock(const std::string& value) {
    auto* block = static_cast<uint8_t*>(MemoryManager()->AllocMem(12 + static_cast<int64_t>(value.size())));
    const int32_t num_blocks = 1;
    const auto size = static_cast<int64_t>(value.size());
    std::memcpy(block, &num_blocks, 4);
    std::memcpy(block + 4, &size, 8);
    std::memcpy(block + 12, value.data(), value.size());
    return RegisterBLOBBlock(block);
  }
  static std::string BlockValue(uint32_t handle) {
    const auto* block = static_cast<const uint8_t*>(BLOBBlockOfHandle(handle));
    if (block == nullptr) return "<freed>";
    const int64_t size = MemoryManager()->GetMemoryBufferSize(block) - 12;
    return std::string(reinterpret_cast<const char*>(block) + 12, static_cast<size_t>(size));
  }

  // Puts the row into the cursor's current buffer; new BLOB values are
  // marked changed (Id 0: left NULL for the sequence).
  static void SetRow(test_support::TTestCursor& cursor, const TMemoryRow& row) {
    uint8_t* buffer = cursor.CurrentRecordBuffer();
    const TVLRFieldDefs& fields = cursor.FieldDefs();
    std::memset(buffer, 0, static_cast<size_t>(cursor.RecordBufferSize()));
    buffer[0] = 0x0F;  // all four NULL
    if (row.Id != 0) {
      std::memcpy(buffer + fields.GetDef(0)->MemoryOffset(), &row.Id, 4);
      buffer[0] &= static_cast<uint8_t>(~1);
    }
    std::memcpy(buffer + fields.GetDef(1)->MemoryOffset(), row.Name.data(), std::min<size_t>(row.Name.size(), 10));
    buffer[0] &= static_cast<uint8_t>(~2);
    const std::optional<std::string>* values[] = {&row.A, &row.B};
    for (int k = 0; k < 2; ++k) {
      if (!values[k]->has_value()) continue;
      uint8_t* slot = buffer + fields.GetDef(2 + k)->MemoryOffset();
      SetBLOBSlotHandle(slot, NewBlock(**values[k]));
      SetBLOBSlotMarker(slot, kBLOBSlotModified);
      buffer[0] &= static_cast<uint8_t>(~(4 << k));
    }
  }
  // Inserts the row; its slot.
  static int32_t Insert(TVLRMemoryTableData& table, test_support::TTestCursor& cursor, const TMemoryRow& row) {
    SetRow(cursor, row);
    EXPECT_TRUE(table.InsertRecord(cursor));
    return cursor.CurrentRecordID.PageNo;
  }

  // The rows the record manager holds, in slot order.
  static std::vector<TMemoryRow> Rows(TVLRMemoryTableData& table) {
    std::vector<TMemoryRow> rows;
    TVLRMemoryRecordManager* records = table.MemoryRecordManager();
    if (records == nullptr || records->GetRecordCount() == 0) return rows;
    const TVLRFieldDefs& fields = table.FieldManager()->FieldDefs();
    records->ForEachRecord([&](uint8_t* image) {
      TMemoryRow row;
      std::memcpy(&row.Id, image + fields.GetDef(0)->MemoryOffset(), 4);
      const auto* name = reinterpret_cast<const char*>(image + fields.GetDef(1)->MemoryOffset());
      row.Name.assign(name, strnlen(name, 10));
      std::optional<std::string>* values[] = {&row.A, &row.B};
      for (int k = 0; k < 2; ++k) {
        if ((image[0] >> (2 + k) & 1) != 0) continue;
        *values[k] = BlockValue(GetBLOBSlotHandle(image + fields.GetDef(2 + k)->MemoryOffset()));
      }
      rows.push_back(row);
    });
    return rows;
  }

  std::unique_ptr<test_support::TTestLocalSession> Session1;
  std::unique_ptr<test_support::TTestLocalSession> Session2;

 private:
  TVLRLocalCursorFactory FCursors;
  std::unique_ptr<TVLRMemoryDatabaseData> FDatabase;
  std::vector<std::pair<TVLRMemoryTableData*, std::unique_ptr<test_support::TTestCursor>>> FOpen;
};

}  // namespace vlr::tables_test
