// The fixture of the transactional table object's tests: tables "(id, val)"
// of a test engine whose rows lie one to a page of the table's cache, over a
// page store that keeps a page only once its change set is applied, with
// two local sessions and a log of the steps of each table's state bracket.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/tables/vlr_advanced_table_data.h"
#include "tests/dbengine/storage/page_store.h"
#include "tests/dbengine/tables/support/vlr_test_cursor.h"
#include "tests/dbengine/tables/support/vlr_test_database_data.h"
#include "tests/dbengine/tables/support/vlr_test_local_session.h"
#include "tests/dbengine/tables/support/vlr_test_session.h"
#include "tests/dbengine/tables/support/vlr_test_table_data.h"
#include "tests/dbengine/tables/vlr_tables_test_util.h"

namespace vlr::tables_test {

using storage_test::TPageStore;
using test_support::TTestConstraintManager;
using test_support::TTestCursor;
using test_support::TTestDatabaseData;
using test_support::TTestIndexManager;
using test_support::TTestLocalSession;
using test_support::TTestSequenceManager;
using test_support::TTestSession;
using test_util::FailureCode;

inline constexpr int32_t kPageSize = 256;
// Where a row page keeps the record image, and the directory its list.
inline constexpr int32_t kDataAt = 32;

class TTxTable;

// Rows kept one to a page of the table's cache, listed in order in one
// directory page: every change goes through the change set, so what the
// cache keeps, drops or writes is what the table holds. The row count is
// the table's most-updated data: Reload reads it as the session sees it.
class TPagedRecordManager : public TVLRBaseRecordManager {
 public:
  TPagedRecordManager(TTxTable& table, int32_t directory_page_no) : FTable(table), FDirectory(directory_page_no) {}

  void Empty(int32_t session_id) override;
  bool AddRecord(const void* record_buffer, TVLRRecordID& record_id, int32_t session_id) override;
  bool UpdateRecord(const void* record_buffer, const TVLRRecordID& record_id, int32_t session_id) override;
  bool DeleteRecord(TVLRRecordID& record_id, int32_t session_id) override;
  bool IsRecordExists(TVLRRecordID& record_id, int32_t session_id) override;
  void GetRecordBuffer(TVLRNavigationInfo& info) override;
  int64_t GetApproximateRecNo(const TVLRRecordID& record_id, int32_t session_id) override;

  // The row pages in order, as the session sees them.
  std::vector<int32_t> Rows(int32_t session_id);
  void Reload(int32_t session_id) { FRecordCount = static_cast<int64_t>(Rows(session_id).size()); }

  // Moves to the next or prior row answer grrError.
  bool FailMoves = false;
  // AddRecord stores the row, then runs this (a cascade or a failure).
  std::function<void()> AfterAdd;

 private:
  void WriteRows(int32_t session_id, const std::vector<int32_t>& rows);

  TTxTable& FTable;
  int32_t FDirectory;
};

// A transactional table of a test engine over a page store with own
// buffers. It records the steps of its state bracket ("inc 1", "save 1" for
// a save with bit 0 set, "apply", "save 0", "load mud 2" for session 2) in a
// log that several tables may share, keeps its stored state in a member,
// and can be made to fail its constraint checks.
class TTxTable : public TVLRAdvancedTableData {
 public:
  TTxTable(TVLRDatabaseData* database_data, WideStringView name, std::vector<std::string>& log)
      : TVLRAdvancedTableData(database_data), Log(log) {
    SetTableName(name);
    SetIsTableOpened(true);
    FCache->SetTableID(static_cast<int32_t>(TableNameCRC() & 0x7FFFFFFF));
    SetLockManager(std::make_unique<TVLRTableLockManager>(this, false));
  }

  TVLRPageManager* PageManager() override { return FDatabaseData->PageManager(); }
  void CreateRecordManager() override {
    FRecordManager = std::make_unique<TPagedRecordManager>(*this, PageManager()->DirectAddPage());
  }
  void CreateTable(TVLRCursor& cursor, TVLRFieldDefs& field_defs, TVLRIndexDefs& index_defs,
                   TVLRConstraintDefs& constraint_defs) override {
    BuildDefinitions(cursor, field_defs, index_defs, constraint_defs);
    FTableState.TableState = 100;
    StoredState = FTableState;
  }
  void EmptyRecords(int32_t session_id) override { FRecordManager->Empty(session_id); }

  TVLRTableState LoadTableState() override {
    if (FailLoadState) throw std::runtime_error("state unreadable");
    Log.push_back("load state");
    return StoredState;
  }
  void SaveTableState() override {
    Log.push_back(Tag("save " + std::to_string(FTableState.TableFailureFlags & 1)));
    StoredState = FTableState;
  }
  void IncTableState(TVLRLastTableOperation operation) override {
    Log.push_back(Tag("inc " + std::to_string(static_cast<int>(operation))));
    TVLRAdvancedTableData::IncTableState(operation);
  }
  void ApplyChanges(uint32_t state1, TVLRDBStateType state_type2, uint32_t state2) override {
    Log.push_back(Tag("apply"));
    TVLRAdvancedTableData::ApplyChanges(state1, state_type2, state2);
  }
  void LoadMostUpdatedData(int32_t session_id) override {
    Log.push_back(Tag("load mud " + std::to_string(session_id)));
    TVLRAdvancedTableData::LoadMostUpdatedData(session_id);
    Records().Reload(session_id);
  }
  void CheckConstraints(TVLRCursor&, int32_t, const void*, const void*, bool, const TVLRRecordID&, bool) override {
    if (FailConstraints) RaiseVLR(11460, u"constraint violated");
  }
  // Rows numbered in storage order.
  int64_t GetBitmapRecNoByRecordID(const TVLRRecordID& record_id) override {
    return FRecordManager->GetApproximateRecNo(record_id, kReaderID);
  }
  TVLRRecordID GetRecordIDByBitmapRecNo(int64_t record_no) override {
    return {Records().Rows(kReaderID).at(static_cast<size_t>(record_no - 1)), 0};
  }
  int32_t CompareRecordID(const TVLRRecordID& record_id1, const TVLRRecordID& record_id2) override {
    return record_id1.PageNo < record_id2.PageNo ? -1 : (record_id1.PageNo > record_id2.PageNo ? 1 : 0);
  }
  void InternalSetRecNo(TVLRCursor& cursor, int64_t rec_no) override {
    cursor.CurrentRecordID = GetRecordIDByBitmapRecNo(rec_no);
  }
  int64_t InternalGetRecNo(TVLRCursor& cursor) override { return GetBitmapRecNoByRecordID(cursor.CurrentRecordID); }

  TPagedRecordManager& Records() { return static_cast<TPagedRecordManager&>(*FRecordManager); }
  TTestIndexManager& Indexes() { return static_cast<TTestIndexManager&>(*FIndexManager); }
  // The committed rows: what a session that changes nothing sees.
  std::vector<int32_t> CommittedRows() { return Records().Rows(kReaderID); }
  std::vector<std::string> TakeLog() { return std::exchange(Log, {}); }

  static constexpr int32_t kReaderID = 77;
  std::vector<std::string>& Log;
  TVLRTableState StoredState;
  bool FailLoadState = false;
  bool FailConstraints = false;
  bool TagLog = false;

 protected:
  std::unique_ptr<IVLRSequenceManager> NewSequenceManager() override {
    return std::make_unique<TTestSequenceManager>();
  }
  std::unique_ptr<IVLRIndexManager> NewIndexManager() override { return std::make_unique<TTestIndexManager>(); }
  std::unique_ptr<IVLRConstraintManager> NewConstraintManager() override {
    return std::make_unique<TTestConstraintManager>();
  }

 private:
  std::string Tag(const std::string& line) const { return TagLog ? U8(TableName()) + " " + line : line; }
};

inline TVLRPage* GetRowPage(TTxTable& table, int32_t session_id, int32_t page_no, bool update) {
  return table.Cache()->GetPage(session_id, page_no, dbstData, table.TableState().TableState, true, update, false);
}

inline std::vector<int32_t> TPagedRecordManager::Rows(int32_t session_id) {
  TVLRPage* page = GetRowPage(FTable, session_id, FDirectory, false);
  int32_t count = 0;
  std::memcpy(&count, page->PageBuffer() + kDataAt, 4);
  std::vector<int32_t> rows(static_cast<size_t>(count));
  if (count > 0) std::memcpy(rows.data(), page->PageBuffer() + kDataAt + 4, rows.size() * 4);
  FTable.Cache()->PutPage(page);
  return rows;
}

inline void TPagedRecordManager::WriteRows(int32_t session_id, const std::vector<int32_t>& rows) {
  TVLRPage* page = GetRowPage(FTable, session_id, FDirectory, true);
  const auto count = static_cast<int32_t>(rows.size());
  std::memcpy(page->PageBuffer() + kDataAt, &count, 4);
  if (count > 0) std::memcpy(page->PageBuffer() + kDataAt + 4, rows.data(), rows.size() * 4);
  FTable.Cache()->PutPage(page);
  FRecordCount = count;
}

inline void TPagedRecordManager::Empty(int32_t session_id) {
  for (int32_t row : Rows(session_id)) {
    FTable.Cache()->RemovePage(session_id, row, dbstData, FTable.TableState().TableState);
  }
  WriteRows(session_id, {});
}

inline bool TPagedRecordManager::AddRecord(const void* record_buffer, TVLRRecordID& record_id, int32_t session_id) {
  TVLRPage* page = FTable.Cache()->AddPage(session_id, dbstData, FTable.TableState().TableState, false);
  std::memcpy(page->PageBuffer() + kDataAt, record_buffer, static_cast<size_t>(FRecordBufferSize));
  record_id = {page->PageNo(), 0};
  FTable.Cache()->PutPage(page);
  std::vector<int32_t> rows = Rows(session_id);
  rows.push_back(record_id.PageNo);
  WriteRows(session_id, rows);
  if (AfterAdd) AfterAdd();
  return true;
}

inline bool TPagedRecordManager::UpdateRecord(const void* record_buffer, const TVLRRecordID& record_id,
                                              int32_t session_id) {
  TVLRRecordID id = record_id;
  if (!IsRecordExists(id, session_id)) return false;
  TVLRPage* page = GetRowPage(FTable, session_id, record_id.PageNo, true);
  std::memcpy(page->PageBuffer() + kDataAt, record_buffer, static_cast<size_t>(FRecordBufferSize));
  FTable.Cache()->PutPage(page);
  return true;
}

inline bool TPagedRecordManager::DeleteRecord(TVLRRecordID& record_id, int32_t session_id) {
  std::vector<int32_t> rows = Rows(session_id);
  const auto found = std::find(rows.begin(), rows.end(), record_id.PageNo);
  if (found == rows.end()) return false;
  rows.erase(found);
  WriteRows(session_id, rows);
  FTable.Cache()->RemovePage(session_id, record_id.PageNo, dbstData, FTable.TableState().TableState);
  return true;
}

inline bool TPagedRecordManager::IsRecordExists(TVLRRecordID& record_id, int32_t session_id) {
  const std::vector<int32_t> rows = Rows(session_id);
  return std::find(rows.begin(), rows.end(), record_id.PageNo) != rows.end();
}

inline void TPagedRecordManager::GetRecordBuffer(TVLRNavigationInfo& info) {
  const std::vector<int32_t> rows = Rows(info.SessionID);
  auto at = std::find(rows.begin(), rows.end(), info.RecordID.PageNo);
  info.GetRecordResult = grrOK;
  if (info.GetRecordMode != grmCurrent && FailMoves) {
    info.GetRecordResult = grrError;
    return;
  }
  if (info.GetRecordMode == grmNext) {
    at = info.FirstPosition ? rows.begin() : (at == rows.end() ? at : at + 1);
    if (at == rows.end()) {
      info.LastPosition = true;
      info.GetRecordResult = grrEOF;
      return;
    }
  } else if (info.GetRecordMode == grmPrior) {
    if (info.LastPosition) {
      at = rows.empty() ? rows.end() : rows.end() - 1;
    } else {
      at = at == rows.begin() || at == rows.end() ? rows.end() : at - 1;
    }
    if (at == rows.end()) {
      info.FirstPosition = true;
      info.GetRecordResult = grrBOF;
      return;
    }
  } else if (at == rows.end()) {
    info.GetRecordResult = grrError;
    return;
  }
  info.FirstPosition = false;
  info.LastPosition = false;
  info.RecordID = {*at, 0};
  TVLRPage* page = GetRowPage(FTable, info.SessionID, *at, false);
  std::memcpy(info.RecordBuffer, page->PageBuffer() + kDataAt, static_cast<size_t>(FRecordBufferSize));
  FTable.Cache()->PutPage(page);
}

inline int64_t TPagedRecordManager::GetApproximateRecNo(const TVLRRecordID& record_id, int32_t session_id) {
  const std::vector<int32_t> rows = Rows(session_id);
  return std::find(rows.begin(), rows.end(), record_id.PageNo) - rows.begin() + 1;
}

// A database over a page store with own buffers, so that a page reaches the
// store only when its change set is applied.
class TStoreDatabase : public TTestDatabaseData {
 public:
  TStoreDatabase() : TTestDatabaseData("db", u"db", false, false) {
    FPageManager = std::make_unique<TPageStore>(kPageSize);
    // Lock waits of 40 ms keep refused requests quick.
    SetLockParams({40, 1});
  }
  ~TStoreDatabase() override { FreeAllTableData(); }
  TPageStore& Store() { return static_cast<TPageStore&>(*FPageManager); }
};

class AdvancedTableTest : public TablesTest {
 protected:
  AdvancedTableTest() : session1_(database_, 1), session2_(database_, 2) {}
  ~AdvancedTableTest() override {
    for (auto& [table, cursor] : cursors_) {
      table->CloseTable(*cursor);
      table->TryToUnlockTableIS(cursor->Session()->SessionID());
    }
  }

  // The table "name" (id, val) with the index "ByVal" when indexed.
  TTxTable& Make(WideStringView name = u"Orders", bool indexed = false) {
    auto table = std::make_unique<TTxTable>(&database_, name, log_);
    TTxTable& made = *table;
    database_.AddTableData(std::move(table));
    TVLRFieldDefs fields;
    for (const char16_t* field : {u"id", u"val"}) {
      TVLRFieldDef* def = fields.AddCreated();
      def->SetName(field);
      def->SetFieldDefDataType(aftInteger, 0);
    }
    TVLRIndexDefs indexes;
    if (indexed) {
      auto def = std::make_unique<TVLRIndexDef>();
      def->SetName(u"ByVal");
      def->SetColumnCount(1);
      def->GetIndexColumn(0).SetFieldName(u"val");
      indexes.Add(std::move(def));
    }
    TVLRConstraintDefs constraints;
    TTestCursor creator;
    creator.SetSession(&session1_);
    made.CreateTable(creator, fields, indexes, constraints);
    made.Records().SetRecordBufferSize(made.GetRecordBufferSize());
    made.TakeLog();
    return made;
  }
  // A cursor of the session on the table, before the first row, holding
  // IS as the engines' cursors do.
  TTestCursor& Open(TTxTable& table, TVLRBaseSession& session) {
    EXPECT_TRUE(table.TryToLockTableIS(session.SessionID()));
    auto cursor = std::make_unique<TTestCursor>();
    cursor->SetSession(&session);
    cursor->SetTableName(table.TableName());
    cursor->OpenTableByFieldDefs(&table.FieldManager()->FieldDefs(), nullptr, nullptr);
    table.OpenTable(*cursor);
    cursors_.emplace_back(&table, std::move(cursor));
    return *cursors_.back().second;
  }
  // The cursor stands on the row of that page.
  static void PlaceOn(TTestCursor& cursor, int32_t row) {
    cursor.CurrentRecordID = {row, 0};
    cursor.FirstPosition = false;
    cursor.LastPosition = false;
  }
  static void SetRow(TTestCursor& cursor, int32_t id, int32_t val) {
    uint8_t* buffer = cursor.CurrentRecordBuffer();
    std::memset(buffer, 0, static_cast<size_t>(cursor.RecordBufferSize()));
    std::memcpy(buffer + cursor.FieldDefs().GetDef(0)->MemoryOffset(), &id, 4);
    std::memcpy(buffer + cursor.FieldDefs().GetDef(1)->MemoryOffset(), &val, 4);
  }
  // Inserts the row (id, val); its page number.
  static int32_t Insert(TTxTable& table, TTestCursor& cursor, int32_t id, int32_t val = 0) {
    SetRow(cursor, id, val);
    EXPECT_TRUE(table.InsertRecord(cursor));
    return cursor.CurrentRecordID.PageNo;
  }
  // The ids of the rows the session sees, in order.
  std::vector<int32_t> Ids(TTxTable& table, int32_t session_id) {
    std::vector<int32_t> ids;
    for (int32_t row : table.Records().Rows(session_id)) ids.push_back(StoredId(table, session_id, row));
    return ids;
  }
  static int32_t StoredId(TTxTable& table, int32_t session_id, int32_t row, int32_t field_no = 0) {
    TVLRPage* page = GetRowPage(table, session_id, row, false);
    int32_t id = 0;
    std::memcpy(&id, page->PageBuffer() + kDataAt + table.FieldManager()->FieldDefs().GetDef(field_no)->MemoryOffset(),
                4);
    table.Cache()->PutPage(page);
    return id;
  }
  // id -> (val, row page) of the rows the session sees.
  std::map<int32_t, std::pair<int32_t, int32_t>> Contents(TTxTable& table, int32_t session_id) {
    std::map<int32_t, std::pair<int32_t, int32_t>> contents;
    for (int32_t row : table.Records().Rows(session_id)) {
      contents[StoredId(table, session_id, row)] = {StoredId(table, session_id, row, 1), row};
    }
    return contents;
  }
  TVLRTableLockInfo Locks(TTxTable& table) { return table.LockManager().TableLockInfo(); }

  std::vector<std::string> log_;
  TStoreDatabase database_;
  TTestLocalSession session1_;
  TTestLocalSession session2_;
  std::vector<std::unique_ptr<TTestLocalSession>> more_sessions_;
  std::vector<std::pair<TTxTable*, std::unique_ptr<TTestCursor>>> cursors_;
};

}  // namespace vlr::tables_test
