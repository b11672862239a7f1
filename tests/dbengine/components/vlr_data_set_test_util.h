// What the dataset components' tests share: an enciphered container file
// opened through a database component under the player's alias, tables on
// it or in the memory database, and BLOB bytes through the dataset's BLOB
// streams.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_local_cursor.h"
#include "dbengine/components/vlr_query.h"
#include "dbengine/components/vlr_table.h"
#include "platform/db/blob_fields.h"
#include "platform/db/field.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/components/support/vlr_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"

namespace vlr::data_set_test {

using Bytes = std::vector<uint8_t>;

inline constexpr char kPassword[] = "package secret";
inline constexpr char kAlias[] = "brisquetdb";

// The database settings of the container file as the player gives them.
inline void SetContainer(TVLRDatabase& database, const WideString& path, const char* password = kPassword) {
  database.SetDatabaseFileName(path);
  database.Close();
  database.SetDatabaseName(kAlias);
  database.CryptoParams().SetPassword(password);
  database.CryptoParams().SetCryptoAlgorithm(craRijndael_128);
  database.CryptoParams().SetCryptoMode(acmCBC);
}

// A table component on the alias, opened.
inline std::unique_ptr<TVLRTable> OpenTable(WideStringView table_name, WideStringView index_name = u"") {
  auto table = std::make_unique<TVLRTable>();
  table->SetDatabaseName(kAlias);
  table->SetTableName(table_name);
  if (!index_name.empty()) table->SetIndexName(index_name);
  table->Open();
  return table;
}

inline Bytes ReadStream(TStream& stream) {
  Bytes bytes(static_cast<size_t>(stream.GetSize()));
  stream.SetPosition(0);
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

// The BLOB of the current record through a read stream.
inline Bytes ReadBlob(TDataSet& data_set, WideStringView field_name) {
  std::unique_ptr<TStream> stream = data_set.CreateBlobStream(&data_set.FieldByName(field_name), bmRead);
  return ReadStream(*stream);
}

// The BLOB of the record being edited through a write stream.
inline void WriteBlob(TDataSet& data_set, WideStringView field_name, const Bytes& bytes) {
  std::unique_ptr<TStream> stream = data_set.CreateBlobStream(&data_set.FieldByName(field_name), bmWrite);
  if (!bytes.empty()) stream->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

inline Bytes Pattern(size_t size, uint32_t seed) {
  Bytes bytes(size);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

// Where a table component's table lives: the container file under the
// alias, or the memory database.
enum class TPlace { Disk, Memory };

inline std::string PlaceName(const ::testing::TestParamInfo<TPlace>& info) {
  return info.param == TPlace::Disk ? "Disk" : "Memory";
}

// A closed table component of the place.
inline std::unique_ptr<TVLRTable> NewTable(TPlace place, WideStringView name) {
  auto table = std::make_unique<TVLRTable>();
  if (place == TPlace::Memory) {
    table->SetInMemory(true);
  } else {
    table->SetDatabaseName(kAlias);
  }
  table->SetTableName(name);
  return table;
}

// Runs a statement through a query component on the place's database.
inline void RunAt(TPlace place, const std::string& statement) {
  TVLRQuery query;
  if (place == TPlace::Memory) {
    query.SetInMemory(true);
  } else {
    query.SetDatabaseName(kAlias);
  }
  query.SQL().Add(Utf8ToWide(statement));
  query.ExecSQL();
}

// The rows of the place's table, fields joined by "|" ("NULL" for a null
// field), sorted.
inline std::vector<std::string> SortedRows(TPlace place, WideStringView name) {
  std::unique_ptr<TVLRTable> table = NewTable(place, name);
  table->Open();
  std::vector<std::string> rows;
  for (table->First(); !table->Eof(); table->Next()) {
    std::string row;
    for (int32_t i = 0; i < table->FieldCount(); ++i) {
      TField& field = *table->Fields()[i];
      row += (i == 0 ? "" : "|") + (field.IsNull() ? std::string("NULL") : WideToUtf8(field.AsString()));
    }
    rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The names of the tables of the place's database, sorted.
inline std::vector<std::string> PlaceTableNames(TPlace place) {
  std::unique_ptr<TVLRTable> table = NewTable(place, u"");
  TStringList names;
  table->GetTableNames(names);
  std::vector<std::string> result;
  for (int32_t i = 0; i < names.Count(); ++i) result.push_back(WideToUtf8(names[i]));
  std::sort(result.begin(), result.end());
  return result;
}

// A local cursor that counts its reads and can refuse edits and deletes
// with a result code, as a cursor may without raising.
class TTestCursor : public TVLRLocalCursor {
 public:
  TVLRGetRecordResult GetRecordBuffer(TVLRGetRecordMode mode) override {
    ++Reads;
    return TVLRLocalCursor::GetRecordBuffer(mode);
  }
  void InternalEdit() override {
    if (EditCode == 0) {
      TVLRLocalCursor::InternalEdit();
      return;
    }
    SetErrorCode(EditCode);
    SetErrorMessage(RefusalMessage);
  }
  void InternalDelete() override {
    if (DeleteCode == 0) {
      TVLRLocalCursor::InternalDelete();
      return;
    }
    SetErrorCode(DeleteCode);
    SetErrorMessage(RefusalMessage);
  }

  int32_t Reads = 0;
  int32_t EditCode = 0;
  int32_t DeleteCode = 0;
  WideString RefusalMessage;
};

// A counting cursor of the database's session on the table, opened; a
// table component takes it as its outside cursor.
inline std::unique_ptr<TTestCursor> OpenTestCursor(TVLRDatabase& database, WideStringView table_name) {
  auto cursor = std::make_unique<TTestCursor>();
  cursor->SetTableName(table_name);
  cursor->SetSession(database.Handle());
  cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  return cursor;
}

// The engine, a folder and an enciphered container file whose database
// component is open under the alias.
class TContainerFixture {
 public:
  explicit TContainerFixture(const components_test::TContainerShape& shape = {}) {
    components_test::CreateContainerFile(FPath, kPassword, shape);
    FDatabase = std::make_unique<TVLRDatabase>();
    SetContainer(*FDatabase, FPath);
    FDatabase->Open();
  }
  ~TContainerFixture() { FDatabase.reset(); }
  TContainerFixture(const TContainerFixture&) = delete;
  TContainerFixture& operator=(const TContainerFixture&) = delete;

  TVLRDatabase& Database() { return *FDatabase; }
  const WideString& Path() const { return FPath; }
  const storage_test::TTestFolder& Folder() const { return FFolder; }

  // Rows of tblData written through a table component.
  void AddContent(const std::vector<std::pair<std::string, Bytes>>& rows) {
    std::unique_ptr<TVLRTable> table = OpenTable(components_test::kDataTable);
    for (const auto& [id, bytes] : rows) {
      table->Insert();
      table->FieldByName(u"ID").SetAsString(Utf8ToWide(id));
      table->FieldByName(u"Flags").SetAsInteger(0);
      WriteBlob(*table, u"Val", bytes);
      table->Post();
    }
  }

 private:
  components_test::TEngineScope FEngine;
  storage_test::TTestFolder FFolder;
  WideString FPath = FFolder.WidePath("container.vdb");
  std::unique_ptr<TVLRDatabase> FDatabase;
};

}  // namespace vlr::data_set_test
