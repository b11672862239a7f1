// The table the record, search and BLOB tests of the table object work on:
// "T" (id Integer, a Integer, b Integer, data BLOB) with the indexes ById
// (unique, id), ByAB (a, b) and ByB (b), made by the test engine, and one
// open cursor of session 1 with a record bitmap. Rows are written through
// the engine's InsertRecord; keys are record buffers of their own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "dbengine/foundation/vlr_scan_search_condition.h"
#include "dbengine/storage/vlr_memory_page_manager.h"
#include "dbengine/tables/vlr_field_data.h"
#include "dbengine/tables/vlr_record_bitmap.h"
#include "tests/dbengine/tables/support/vlr_test_cursor.h"
#include "tests/dbengine/tables/support/vlr_test_database_data.h"
#include "tests/dbengine/tables/support/vlr_test_session.h"
#include "tests/dbengine/tables/support/vlr_test_table_data.h"
#include "tests/dbengine/tables/vlr_tables_test_util.h"

namespace vlr::tables_test {

using MaybeInt = std::optional<int32_t>;

class TRecordsDatabase : public test_support::TTestDatabaseData {
 public:
  TRecordsDatabase() : TTestDatabaseData("db", u"db", true, false) {
    FPageManager = std::make_unique<TVLRMemoryPageManager>();
  }
  ~TRecordsDatabase() override { FreeAllTableData(); }
};

class RecordsTest : public TablesTest {
 protected:
  static constexpr int32_t kId = 0;
  static constexpr int32_t kA = 1;
  static constexpr int32_t kB = 2;
  static constexpr int32_t kData = 3;

  RecordsTest() {
    session_.SetSessionID(1);
    auto table = std::make_unique<test_support::TTestEngineTableData>(&database_, u"T");
    table_ = table.get();
    database_.AddTableData(std::move(table));
    TVLRFieldDefs fields;
    for (const char16_t* name : {u"id", u"a", u"b"}) {
      TVLRFieldDef* def = fields.AddCreated();
      def->SetName(name);
      def->SetFieldDefDataType(aftInteger, 0);
    }
    TVLRFieldDef* data = fields.AddCreated();
    data->SetName(u"data");
    data->SetFieldDefDataType(aftBlob, 0);
    data->SetBLOBBlockSize(16);
    data->SetBLOBCompressionAlgorithm(acaZLIB);
    TVLRIndexDefs indexes;
    AddIndex(indexes, u"ById", {u"id"}, true);
    AddIndex(indexes, u"ByAB", {u"a", u"b"}, false);
    AddIndex(indexes, u"ByB", {u"b"}, false);
    TVLRConstraintDefs none;
    creator_.SetSession(&session_);
    table_->CreateTable(creator_, fields, indexes, none);
    cursor_.SetSession(&session_);
    cursor_.OpenTableByFieldDefs(&fields, &indexes, nullptr);
    table_->OpenTable(cursor_);
    bitmap_ = std::make_unique<TVLRRecordBitmap>(table_);
    cursor_.SetRecordBitmap(bitmap_.get());
  }
  ~RecordsTest() override {
    table_->ClearBLOBFieldsInRecordBuffer(cursor_.CurrentRecordBuffer());
    table_->CloseTable(cursor_);
    cursor_.SetRecordBitmap(nullptr);
    cursor_.CloseTable();
  }

  static void AddIndex(TVLRIndexDefs& defs, const char16_t* name, std::initializer_list<const char16_t*> columns,
                       bool unique) {
    auto def = std::make_unique<TVLRIndexDef>();
    def->SetName(name);
    def->SetUnique(unique);
    def->SetColumnCount(static_cast<int32_t>(columns.size()));
    int32_t c = 0;
    for (const char16_t* column : columns) def->GetIndexColumn(c++).SetFieldName(column);
    defs.Add(std::move(def));
  }

  int32_t IndexID(const char16_t* name) {
    return table_->IndexManager()->IndexDefs().GetDefByName(name)->ObjectID();
  }

  static void SetInt(TVLRCursor& cursor, void* buffer, int32_t field_no, MaybeInt value) {
    if (value) {
      cursor.SetFieldData(field_no, &*value, buffer);
    } else {
      cursor.SetFieldData(field_no, nullptr, buffer);
    }
  }
  MaybeInt GetInt(const void* buffer, int32_t field_no) const {
    int32_t value = 0;
    if (!cursor_.GetFieldData(field_no, &value, buffer)) return std::nullopt;
    return value;
  }

  // A new row (id, a, b) with a NULL BLOB; its record id.
  TVLRRecordID Insert(int32_t id, MaybeInt a, MaybeInt b) {
    uint8_t* row = cursor_.CurrentRecordBuffer();
    std::fill_n(row, cursor_.RecordBufferSize(), uint8_t{0});
    cursor_.InternalInitRecord(row, false);
    SetInt(cursor_, row, kId, id);
    SetInt(cursor_, row, kA, a);
    SetInt(cursor_, row, kB, b);
    table_->InsertRecord(cursor_);
    return cursor_.CurrentRecordID;
  }

  // A key record buffer with a and b (NULL when absent), kept by the test.
  void* Key(MaybeInt a, MaybeInt b = std::nullopt, MaybeInt id = std::nullopt) {
    keys_.push_back(std::vector<uint8_t>(static_cast<size_t>(cursor_.RecordBufferSize()), 0));
    void* key = keys_.back().data();
    cursor_.InternalInitRecord(key, false);
    SetInt(cursor_, key, kId, id);
    SetInt(cursor_, key, kA, a);
    SetInt(cursor_, key, kB, b);
    return key;
  }

  // The id field of the row record_id.
  int32_t IdOf(const TVLRRecordID& record_id) const { return *GetInt(table_->Rows().Row(record_id), kId); }
  std::vector<int32_t> LiveIds() const {
    std::vector<int32_t> ids;
    for (const TVLRRecordID& record_id : table_->Rows().LiveRecordIDs()) ids.push_back(IdOf(record_id));
    return ids;
  }

  TRecordsDatabase database_;
  test_support::TTestEngineTableData* table_ = nullptr;
  test_support::TTestSession session_;
  test_support::TTestCursor creator_;
  test_support::TTestCursor cursor_;
  std::unique_ptr<TVLRRecordBitmap> bitmap_;
  std::vector<std::vector<uint8_t>> keys_;
};

}  // namespace vlr::tables_test
