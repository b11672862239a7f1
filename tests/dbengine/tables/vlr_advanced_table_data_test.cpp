#include "dbengine/tables/vlr_advanced_table_data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "tests/dbengine/storage/page_store.h"
#include "tests/dbengine/tables/support/vlr_test_cursor.h"
#include "tests/dbengine/tables/support/vlr_test_database_data.h"
#include "tests/dbengine/tables/support/vlr_test_local_session.h"
#include "tests/dbengine/tables/support/vlr_test_session.h"
#include "tests/dbengine/tables/support/vlr_test_table_data.h"
#include "tests/dbengine/tables/vlr_tables_test_util.h"

namespace vlr::tables_test {
namespace {

using storage_test::TPageStore;
using test_support::TTestConstraintManager;
using test_support::TTestCursor;
using test_support::TTestDatabaseData;
using test_support::TTestIndexManager;
using test_support::TTestLocalSession;
using test_support::TTestSequenceManager;
using test_support::TTestSession;
using test_util::FailureCode;

constexpr int32_t kPageSize = 256;
// Where a row page keeps the record image, and the directory its list.
constexpr int32_t kDataAt = 32;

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

TVLRPage* GetRowPage(TTxTable& table, int32_t session_id, int32_t page_no, bool update) {
  return table.Cache()->GetPage(session_id, page_no, dbstData, table.TableState().TableState, true, update, false);
}

std::vector<int32_t> TPagedRecordManager::Rows(int32_t session_id) {
  TVLRPage* page = GetRowPage(FTable, session_id, FDirectory, false);
  int32_t count = 0;
  std::memcpy(&count, page->PageBuffer() + kDataAt, 4);
  std::vector<int32_t> rows(static_cast<size_t>(count));
  if (count > 0) std::memcpy(rows.data(), page->PageBuffer() + kDataAt + 4, rows.size() * 4);
  FTable.Cache()->PutPage(page);
  return rows;
}

void TPagedRecordManager::WriteRows(int32_t session_id, const std::vector<int32_t>& rows) {
  TVLRPage* page = GetRowPage(FTable, session_id, FDirectory, true);
  const auto count = static_cast<int32_t>(rows.size());
  std::memcpy(page->PageBuffer() + kDataAt, &count, 4);
  if (count > 0) std::memcpy(page->PageBuffer() + kDataAt + 4, rows.data(), rows.size() * 4);
  FTable.Cache()->PutPage(page);
  FRecordCount = count;
}

void TPagedRecordManager::Empty(int32_t session_id) {
  for (int32_t row : Rows(session_id)) {
    FTable.Cache()->RemovePage(session_id, row, dbstData, FTable.TableState().TableState);
  }
  WriteRows(session_id, {});
}

bool TPagedRecordManager::AddRecord(const void* record_buffer, TVLRRecordID& record_id, int32_t session_id) {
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

bool TPagedRecordManager::UpdateRecord(const void* record_buffer, const TVLRRecordID& record_id, int32_t session_id) {
  TVLRRecordID id = record_id;
  if (!IsRecordExists(id, session_id)) return false;
  TVLRPage* page = GetRowPage(FTable, session_id, record_id.PageNo, true);
  std::memcpy(page->PageBuffer() + kDataAt, record_buffer, static_cast<size_t>(FRecordBufferSize));
  FTable.Cache()->PutPage(page);
  return true;
}

bool TPagedRecordManager::DeleteRecord(TVLRRecordID& record_id, int32_t session_id) {
  std::vector<int32_t> rows = Rows(session_id);
  const auto found = std::find(rows.begin(), rows.end(), record_id.PageNo);
  if (found == rows.end()) return false;
  rows.erase(found);
  WriteRows(session_id, rows);
  FTable.Cache()->RemovePage(session_id, record_id.PageNo, dbstData, FTable.TableState().TableState);
  return true;
}

bool TPagedRecordManager::IsRecordExists(TVLRRecordID& record_id, int32_t session_id) {
  const std::vector<int32_t> rows = Rows(session_id);
  return std::find(rows.begin(), rows.end(), record_id.PageNo) != rows.end();
}

void TPagedRecordManager::GetRecordBuffer(TVLRNavigationInfo& info) {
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

int64_t TPagedRecordManager::GetApproximateRecNo(const TVLRRecordID& record_id, int32_t session_id) {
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

// ---- LockTable and UnlockTable -------------------------------------------------------

TEST_F(AdvancedTableTest, OutsideATransactionReadsTakeSAndWritesRWForOneOperation) {
  TTxTable& table = Make();
  for (bool write : {false, true}) {
    SCOPED_TRACE(write);
    table.LockTable(write, &session1_, 11894, false);
    EXPECT_EQ(table.LockCount(), 1u);
    const TVLRTableLockInfo held = Locks(table);
    EXPECT_EQ(held.NumLockS, write ? 0u : 1u);
    EXPECT_EQ(held.LockRWSessionID, write ? 1 : -1);
    table.UnlockTable(write, &session1_, false);
    EXPECT_EQ(table.LockCount(), 0u);
    const TVLRTableLockInfo after = Locks(table);
    EXPECT_EQ(after.NumLockS, 0u);
    EXPECT_EQ(after.LockRWSessionID, -1);
  }
}

TEST_F(AdvancedTableTest, TheFirstHolderReloadsTheMUDOnlyWhenTheStoredStateMoved) {
  TTxTable& table = Make();
  table.LockTable(false, &session1_, 11894, false);
  table.UnlockTable(false, &session1_, false);
  EXPECT_EQ(table.TakeLog(), (std::vector<std::string>{"load state", "load mud 1"}));
  EXPECT_TRUE(table.MUDLoaded());
  EXPECT_EQ(table.MUDState(), 100u);

  table.LockTable(false, &session1_, 11894, false);
  // A second holder reads no state.
  table.LockTable(false, &session2_, 11894, false);
  table.UnlockTable(false, &session2_, false);
  table.UnlockTable(false, &session1_, false);
  EXPECT_EQ(table.TakeLog(), (std::vector<std::string>{"load state"}));

  // Another process committed.
  table.StoredState.TableState = 105;
  table.LockTable(false, &session2_, 11894, false);
  table.UnlockTable(false, &session2_, false);
  EXPECT_EQ(table.TakeLog(), (std::vector<std::string>{"load state", "load mud 2"}));
  EXPECT_EQ(table.MUDState(), 105u);
}

TEST_F(AdvancedTableTest, AnExclusiveTableTakesNoLockAndReadsNoState) {
  TTxTable& table = Make();
  table.SetExclusive(true);
  session1_.StartTransaction();
  table.LockTable(true, &session1_, 11897, false);
  table.UnlockTable(true, &session1_, false);
  table.LockTable(false, &session1_, 11894, false);
  table.UnlockTable(false, &session1_, false);
  EXPECT_TRUE(table.TakeLog().empty());
  EXPECT_EQ(Locks(table).LockIRWSessionID, -1);
  EXPECT_EQ(table.TransactionSessionID(), 1);
  EXPECT_EQ(table.TransactionCount(), 1u);
  EXPECT_EQ(session1_.Transaction()->Tables().size(), 1u);
  session1_.Commit(false);
  EXPECT_EQ(table.TransactionSessionID(), -1);
  EXPECT_EQ(table.TransactionCount(), 0u);
}

TEST_F(AdvancedTableTest, AFailedLockTableReleasesWhatTheCallTookAndKeepsTheTransactions) {
  TTxTable& table = Make();
  table.FailLoadState = true;
  for (bool write : {false, true}) {
    SCOPED_TRACE(write);
    EXPECT_THROW(table.LockTable(write, &session1_, 11894, false), std::runtime_error);
    EXPECT_EQ(table.LockCount(), 0u);
    EXPECT_EQ(Locks(table).NumLockS, 0u);
    EXPECT_EQ(Locks(table).LockRWSessionID, -1);
  }
  // The guard was given up: another thread takes the table at once.
  table.FailLoadState = false;
  std::thread([&] {
    table.LockTable(true, &session2_, 11897, false);
    table.UnlockTable(true, &session2_, false);
  }).join();

  // In a transaction the join stays: IRW and one count until the rollback.
  table.StoredState.TableState = 200;
  table.FailLoadState = true;
  session1_.StartTransaction();
  EXPECT_THROW(table.LockTable(true, &session1_, 11897, false), std::runtime_error);
  EXPECT_EQ(table.LockCount(), 1u);
  EXPECT_EQ(table.TransactionCount(), 1u);
  EXPECT_EQ(Locks(table).LockIRWSessionID, 1);
  EXPECT_EQ(session1_.Transaction()->Tables().size(), 1u);
  table.FailLoadState = false;
  session1_.Rollback();
  EXPECT_EQ(table.LockCount(), 0u);
  EXPECT_EQ(table.TransactionCount(), 0u);
  EXPECT_EQ(Locks(table).LockIRWSessionID, -1);
}

TEST_F(AdvancedTableTest, ARefusedIRWLeavesTheTableOutOfTheTransaction) {
  TTxTable& table = Make();
  session1_.StartTransaction();
  session2_.StartTransaction();
  table.LockTable(true, &session1_, 11897, false);
  table.UnlockTable(true, &session1_, false);
  const auto [code, message] = test_util::Failure([&] { table.LockTable(true, &session2_, 11897, false); });
  EXPECT_EQ(code, 11897);
  EXPECT_NE(message.find("cannot lock table in 'IRW' mode, table name = 'Orders', FInMemory = False, SessionID = 2"),
            std::string::npos)
      << message;
  EXPECT_TRUE(session2_.Transaction()->Tables().empty());
  EXPECT_EQ(table.TransactionCount(), 1u);
  EXPECT_EQ(table.LockCount(), 1u);
  session2_.Rollback();
  EXPECT_EQ(table.TransactionCount(), 1u);
  EXPECT_EQ(table.LockCount(), 1u);
  session1_.Commit(false);
  EXPECT_EQ(table.TransactionCount(), 0u);
  EXPECT_EQ(table.LockCount(), 0u);
}

TEST_F(AdvancedTableTest, OnlyLocalSessionsTakePartInTransactions) {
  TTxTable& table = Make();
  TTestSession plain;
  plain.SetConnected(true);
  plain.SetSessionID(5);
  plain.StartTransaction();
  const auto [code, message] = test_util::Failure([&] { table.LockTable(false, &plain, 11894, false); });
  EXPECT_EQ(code, 11909);
  EXPECT_NE(message.find("not a local session object, classname = TVLRBaseSession"), std::string::npos) << message;
  EXPECT_EQ(table.LockCount(), 0u);
  EXPECT_EQ(Locks(table).LockIRWSessionID, -1);
}

// ---- the write-through bracket and failed writes --------------------------------------------

TEST_F(AdvancedTableTest, AChangeOutsideATransactionIsWrittenInsideTheFailureBracket) {
  TTxTable& table = Make();
  TTestCursor& cursor = Open(table, session1_);
  Insert(table, cursor, 7);
  std::vector<std::string> log = table.TakeLog();
  log.erase(log.begin(), log.begin() + 2);  // the state and MUD of the first lock
  EXPECT_EQ(log, (std::vector<std::string>{"inc 1", "save 1", "apply", "save 0"}));
  EXPECT_EQ(table.StoredState.TableState, 101u);
  EXPECT_EQ(table.StoredState.LastTableOperation, ltoInsert);
  EXPECT_EQ(Ids(table, TTxTable::kReaderID), std::vector<int32_t>{7});
  EXPECT_EQ(table.MUDState(), 101u);
}

TEST_F(AdvancedTableTest, InATransactionChangesWaitForTheCommitWhichWritesThemInTheBracket) {
  TTxTable& table = Make();
  TTestCursor& cursor = Open(table, session1_);
  session1_.StartTransaction();
  Insert(table, cursor, 1);
  Insert(table, cursor, 2);
  EXPECT_TRUE(table.CommittedRows().empty());
  EXPECT_EQ(Ids(table, 1), (std::vector<int32_t>{1, 2}));
  table.TakeLog();
  session1_.Commit(false);
  // The stored state is read first: a failed commit puts it back.
  EXPECT_EQ(table.TakeLog(), (std::vector<std::string>{"load state", "inc 4", "save 1", "apply", "save 0"}));
  EXPECT_EQ(Ids(table, TTxTable::kReaderID), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(table.StoredState.TableState, 101u);
  EXPECT_EQ(table.StoredState.TableFailureFlags & 1, 0);
  EXPECT_EQ(table.LockCount(), 0u);
  EXPECT_EQ(table.TransactionSessionID(), -1);
}

TEST_F(AdvancedTableTest, AWriteThatFailsOutsideATransactionLeavesNothingStored) {
  TTxTable& table = Make();
  TTestCursor& cursor = Open(table, session1_);
  Insert(table, cursor, 1);
  const int32_t pages = database_.Store().GetPageCount();
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<void()> undo;
  };
  const Case cases[] = {
      {"the row fails after it was added",
       [&] { table.Records().AfterAdd = [] { throw std::runtime_error("after add"); }; },
       [&] { table.Records().AfterAdd = nullptr; }},
      // The bracket's page write fails: the flag stays set in the stored state.
      {"the write fails",
       [&] {
         for (int32_t page = 0; page < pages + 4; ++page) database_.Store().FailWrites(page, true);
       },
       [&] {
         for (int32_t page = 0; page < pages + 4; ++page) database_.Store().FailWrites(page, false);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    SetRow(cursor, 2, 0);
    EXPECT_ANY_THROW(table.InsertRecord(cursor));
    c.undo();
    EXPECT_EQ(Ids(table, 1), std::vector<int32_t>{1});
    EXPECT_EQ(Ids(table, TTxTable::kReaderID), std::vector<int32_t>{1});
    EXPECT_EQ(database_.Store().GetPageCount(), pages);
    EXPECT_EQ(table.Cache()->ActiveSessionID(), TVLRCache::kNoSession);
    EXPECT_EQ(table.Records().GetRecordCount(), 1);
    EXPECT_EQ(table.LockCount(), 0u);
    EXPECT_EQ(Locks(table).LockRWSessionID, -1);
  }
  EXPECT_EQ(table.StoredState.TableFailureFlags & 1, 1);
}

TEST_F(AdvancedTableTest, AFailedWriteInATransactionUndoesOnlyItself) {
  TTxTable& table = Make();
  TTestCursor& cursor = Open(table, session1_);
  Insert(table, cursor, 1);
  session1_.StartTransaction();
  Insert(table, cursor, 2);
  const int32_t pages = database_.Store().GetPageCount();
  table.Records().AfterAdd = [] { throw std::runtime_error("after add"); };
  SetRow(cursor, 3, 0);
  EXPECT_THROW(table.InsertRecord(cursor), std::runtime_error);
  table.Records().AfterAdd = nullptr;
  EXPECT_EQ(Ids(table, 1), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(table.Records().GetRecordCount(), 2);
  EXPECT_EQ(database_.Store().GetPageCount(), pages);
  // A failed constraint changes nothing and keeps the transaction going.
  table.FailConstraints = true;
  SetRow(cursor, 4, 0);
  EXPECT_EQ(FailureCode([&] { table.InsertRecord(cursor); }), 11460);
  EXPECT_EQ(cursor.ErrorCode(), -8);
  table.FailConstraints = false;
  EXPECT_TRUE(session1_.InTransaction());
  Insert(table, cursor, 5);
  session1_.Commit(false);
  EXPECT_EQ(Ids(table, TTxTable::kReaderID), (std::vector<int32_t>{1, 2, 5}));
}

TEST_F(AdvancedTableTest, RollbackDropsTheWritersChanges) {
  TTxTable& table = Make();
  TTestCursor& writer = Open(table, session1_);
  TTestCursor& reader = Open(table, session2_);
  session1_.StartTransaction();
  Insert(table, writer, 1);
  session2_.StartTransaction();
  // The reader's IRW is refused while the writer holds it; its rollback
  // leaves the writer's change.
  EXPECT_EQ(FailureCode([&] { table.GetRecordCount(reader, false); }), 11902);
  session2_.Rollback();
  EXPECT_EQ(Ids(table, 1), std::vector<int32_t>{1});
  session1_.Rollback();
  EXPECT_TRUE(Ids(table, 1).empty());
  EXPECT_TRUE(table.CommittedRows().empty());
  EXPECT_EQ(table.Records().GetRecordCount(), 0);
  EXPECT_EQ(table.LockCount(), 0u);
  EXPECT_EQ(table.TransactionCount(), 0u);
}

// ---- record operations ---------------------------------------------------------------------------

TEST_F(AdvancedTableTest, DeleteMovesTheCursorToANeighbourOrBeforeTheFirstRow) {
  struct Case {
    const char* name;
    int32_t rows;
    int32_t deleted;  // position of the deleted row
    bool fail_moves;
    int32_t expected;  // position of the row the cursor is on; -1 before the first
  };
  const Case cases[] = {
      {"middle goes to the next", 3, 1, false, 2},
      {"last goes to the prior", 3, 2, false, 1},
      {"only goes before the first", 1, 0, false, -1},
      {"neither neighbour readable goes before the first", 3, 1, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTxTable& table = Make(WideString(u"T") + WideString(1, static_cast<char16_t>(u'a' + (&c - cases))));
    TTestCursor& cursor = Open(table, session1_);
    std::vector<int32_t> pages;
    for (int32_t i = 0; i < c.rows; ++i) pages.push_back(Insert(table, cursor, 10 + i));
    PlaceOn(cursor, pages[static_cast<size_t>(c.deleted)]);
    table.Records().FailMoves = c.fail_moves;
    EXPECT_TRUE(table.DeleteRecord(cursor));
    table.Records().FailMoves = false;
    if (c.expected < 0) {
      EXPECT_TRUE(cursor.FirstPosition);
      EXPECT_FALSE(cursor.LastPosition);
    } else {
      EXPECT_FALSE(cursor.FirstPosition);
      EXPECT_EQ(cursor.CurrentRecordID.PageNo, pages[static_cast<size_t>(c.expected)]);
    }
    EXPECT_EQ(static_cast<int32_t>(table.CommittedRows().size()), c.rows - 1);
    EXPECT_EQ(Locks(table).NumLockU, 0u);
  }
}

TEST_F(AdvancedTableTest, RowOperationsRefuseACursorOffTheRows) {
  TTxTable& table = Make();
  TTestCursor& cursor = Open(table, session1_);
  struct Case {
    const char* name;
    std::function<void()> call;
    int32_t bof;
    int32_t eof;
  };
  const Case cases[] = {
      {"delete", [&] { table.DeleteRecord(cursor); }, 11921, 11922},
      {"update", [&] { table.UpdateRecord(cursor); }, 11917, 11918},
      {"edit", [&] { table.EditRecord(cursor); }, 11919, 11920},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cursor.FirstPosition = true;
    cursor.LastPosition = false;
    EXPECT_EQ(FailureCode(c.call), c.bof);
    cursor.FirstPosition = false;
    cursor.LastPosition = true;
    EXPECT_EQ(FailureCode(c.call), c.eof);
  }
  cursor.LastPosition = false;
  cursor.CurrentRecordID = {999, 0};
  EXPECT_EQ(FailureCode([&] { table.UpdateRecord(cursor); }), 11916);
  EXPECT_EQ(FailureCode([&] { table.DeleteRecord(cursor); }), 11923);
  EXPECT_EQ(Locks(table).NumLockU, 0u);
  EXPECT_EQ(table.LockCount(), 0u);
}

TEST_F(AdvancedTableTest, TheUpdateLockLastsFromEditToUpdateCancelOrDelete) {
  TTxTable& table = Make();
  TTestCursor& cursor = Open(table, session1_);
  TTestCursor& other = Open(table, session2_);
  const int32_t row = Insert(table, cursor, 1, 5);
  PlaceOn(other, row);

  table.EditRecord(cursor);
  EXPECT_EQ(Locks(table).NumLockU, 1u);
  EXPECT_EQ(FailureCode([&] { table.EditRecord(other); }), 10583);
  table.CancelRecord(cursor, true);  // an insert's cancel keeps it
  EXPECT_EQ(Locks(table).NumLockU, 1u);
  table.CancelRecord(cursor, false);
  EXPECT_EQ(Locks(table).NumLockU, 0u);

  table.EditRecord(cursor);
  std::memcpy(cursor.EditRecordBuffer(), cursor.CurrentRecordBuffer(), static_cast<size_t>(cursor.RecordBufferSize()));
  SetRow(cursor, 1, 6);
  EXPECT_TRUE(table.UpdateRecord(cursor));
  EXPECT_EQ(Locks(table).NumLockU, 0u);

  // A delete whose table lock is refused gives its update lock back.
  table.LockTable(true, &session2_, 11897, false);
  EXPECT_EQ(FailureCode([&] { table.DeleteRecord(cursor); }), 11898);
  EXPECT_EQ(Locks(table).NumLockU, 0u);
  // The table cannot be written now: the edit is refused.
  EXPECT_EQ(FailureCode([&] { table.EditRecord(cursor); }), 10552);
  table.UnlockTable(true, &session2_, false);
  EXPECT_TRUE(table.DeleteRecord(cursor));
  EXPECT_TRUE(table.CommittedRows().empty());
}

TEST_F(AdvancedTableTest, ANestedChangeOnAnotherTableIsWrittenAfterTheOuterOne) {
  log_.clear();
  TTxTable& parent = Make(u"Parent");
  TTxTable& child = Make(u"Child");
  parent.TagLog = true;
  child.TagLog = true;
  TTestCursor& parent_cursor = Open(parent, session1_);
  TTestCursor& child_cursor = Open(child, session1_);
  bool fail_after_child = false;
  parent.Records().AfterAdd = [&] {
    Insert(child, child_cursor, 50);
    if (fail_after_child) throw std::runtime_error("parent fails");
  };
  Insert(parent, parent_cursor, 5);
  std::vector<std::string> writes;
  for (const std::string& line : log_) {
    if (line.ends_with("apply")) writes.push_back(line);
  }
  EXPECT_EQ(writes, (std::vector<std::string>{"Parent apply", "Child apply"}));
  EXPECT_EQ(Ids(child, TTxTable::kReaderID), std::vector<int32_t>{50});

  // The outer operation fails after the nested one succeeded: neither is
  // written, and the nested one's lock is given back.
  fail_after_child = true;
  SetRow(parent_cursor, 6, 0);
  EXPECT_THROW(parent.InsertRecord(parent_cursor), std::runtime_error);
  EXPECT_EQ(Ids(parent, TTxTable::kReaderID), std::vector<int32_t>{5});
  EXPECT_EQ(Ids(child, TTxTable::kReaderID), std::vector<int32_t>{50});
  EXPECT_EQ(Ids(child, 1), std::vector<int32_t>{50});
  EXPECT_EQ(child.LockCount(), 0u);
  EXPECT_EQ(Locks(child).LockRWSessionID, -1);
  EXPECT_EQ(child.Cache()->ActiveSessionID(), TVLRCache::kNoSession);
}

TEST_F(AdvancedTableTest, TheMUDFollowsTheWritersAndTheCommittedView) {
  TTxTable& table = Make();
  TTestCursor& writer = Open(table, session1_);
  Insert(table, writer, 1);
  session1_.StartTransaction();
  Insert(table, writer, 2);
  EXPECT_TRUE(table.TransactionMUD());
  EXPECT_EQ(table.Records().GetRecordCount(), 2);
  // A reader outside the transaction gets the committed MUD ...
  table.LockTable(false, &session2_, 11894, false);
  EXPECT_FALSE(table.TransactionMUD());
  EXPECT_EQ(table.Records().GetRecordCount(), 1);
  table.UnlockTable(false, &session2_, false);
  // ... and the writer its own again.
  table.LockTable(false, &session1_, 11894, false);
  EXPECT_TRUE(table.TransactionMUD());
  EXPECT_EQ(table.Records().GetRecordCount(), 2);
  table.UnlockTable(false, &session1_, false);
  session1_.Commit(false);
  EXPECT_FALSE(table.TransactionMUD());
  EXPECT_EQ(table.MUDState(), table.TableState().TableState);
}

TEST_F(AdvancedTableTest, SetLastAutoincValueMovesTheSequenceAndTheStateAlsoInATransaction) {
  TTxTable& table = Make();
  TTestCursor& cursor = Open(table, session1_);
  for (bool in_transaction : {false, true}) {
    SCOPED_TRACE(in_transaction);
    if (in_transaction) session1_.StartTransaction();
    table.TakeLog();
    const uint32_t state = table.TableState().TableState;
    table.SetLastAutoincValue(40, 0, &cursor);
    std::vector<std::string> log = table.TakeLog();
    EXPECT_EQ(table.TableState().TableState, state + 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "apply"), in_transaction ? 0 : 1);
    if (in_transaction) session1_.Commit(false);
  }
}

TEST_F(AdvancedTableTest, DeletingEveryVisibleRowEmptiesTheTableInOneWrite) {
  TTxTable& table = Make(u"Orders", true);
  TTestCursor& cursor = Open(table, session1_);
  table.DeleteVisibleRecords(cursor);  // nothing to delete: nothing written
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "apply"), 0);
  for (int32_t id = 1; id <= 3; ++id) Insert(table, cursor, id);
  table.TakeLog();
  table.Indexes().Calls.clear();
  table.DeleteVisibleRecords(cursor);
  EXPECT_TRUE(table.CommittedRows().empty());
  EXPECT_EQ(table.Indexes().Calls, std::vector<std::string>{"EmptyAllIndexes 1"});
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "apply"), 1);
  EXPECT_TRUE(cursor.FirstPosition);
  EXPECT_EQ(table.StoredState.LastTableOperation, ltoDelete);
}

// Random inserts, updates and deletes in and out of transactions, some made
// to fail after their first change or at their constraint check, checked
// after every step against a model of the committed rows and of the rows
// the writing session sees.
TEST_F(AdvancedTableTest, RandomWritesInAndOutOfTransactionsMatchAModel) {
  TTxTable& table = Make();
  TTestCursor& cursor = Open(table, session1_);
  std::mt19937 random(2611);
  std::map<int32_t, int32_t> committed;
  std::map<int32_t, int32_t> seen;
  int32_t next_id = 1;
  auto pick = [&](int32_t& id) {
    if (seen.empty()) return false;
    auto it = seen.begin();
    std::advance(it, static_cast<int32_t>(random() % seen.size()));
    id = it->first;
    return true;
  };
  for (int32_t step = 0; step < 300; ++step) {
    SCOPED_TRACE(step);
    const uint32_t action = random() % 10;
    const uint32_t failure = random() % 6;  // 0: after the first change, 1: constraint
    table.Records().AfterAdd = failure == 0 ? std::function<void()>([] { throw std::runtime_error("x"); }) : nullptr;
    table.FailConstraints = failure == 1;
    const bool fails = failure == 1 || (failure == 0 && action < 4);
    int32_t id = 0;
    if (action < 4) {
      const int32_t val = static_cast<int32_t>(random() % 100);
      SetRow(cursor, next_id, val);
      if (fails) {
        EXPECT_ANY_THROW(table.InsertRecord(cursor));
      } else {
        EXPECT_TRUE(table.InsertRecord(cursor));
        seen[next_id] = val;
      }
      ++next_id;
    } else if (action < 6 && pick(id)) {
      PlaceOn(cursor, Contents(table, 1).at(id).second);
      const int32_t val = static_cast<int32_t>(random() % 100);
      std::memcpy(cursor.EditRecordBuffer(), cursor.CurrentRecordBuffer(),
                  static_cast<size_t>(cursor.RecordBufferSize()));
      SetRow(cursor, id, val);
      if (failure == 1) {
        EXPECT_EQ(FailureCode([&] { table.UpdateRecord(cursor); }), 11460);
      } else {
        EXPECT_TRUE(table.UpdateRecord(cursor));
        seen[id] = val;
      }
    } else if (action < 8 && pick(id)) {
      PlaceOn(cursor, Contents(table, 1).at(id).second);
      EXPECT_TRUE(table.DeleteRecord(cursor));
      seen.erase(id);
    } else if (action == 8 && !session1_.InTransaction()) {
      session1_.StartTransaction();
    } else if (session1_.InTransaction()) {
      if (random() % 2 == 0) {
        session1_.Commit(false);
        committed = seen;
      } else {
        session1_.Rollback();
        seen = committed;
      }
    }
    if (!session1_.InTransaction()) committed = seen;
    std::map<int32_t, int32_t> writer_view;
    for (const auto& [row_id, value] : Contents(table, 1)) writer_view[row_id] = value.first;
    std::map<int32_t, int32_t> committed_view;
    for (const auto& [row_id, value] : Contents(table, TTxTable::kReaderID)) committed_view[row_id] = value.first;
    ASSERT_EQ(writer_view, seen);
    ASSERT_EQ(committed_view, committed);
    ASSERT_EQ(table.Records().GetRecordCount(), static_cast<int64_t>(seen.size()));
    if (!session1_.InTransaction()) {
      // The directory and one page per row: nothing allocated is left over.
      ASSERT_EQ(database_.Store().GetPageCount(), static_cast<int32_t>(committed.size()) + 1);
      ASSERT_EQ(table.LockCount(), 0u);
    }
  }
  table.Records().AfterAdd = nullptr;
  table.FailConstraints = false;
}

// ---- two sessions on two threads ---------------------------------------------------------------------

TEST_F(AdvancedTableTest, ASecondTransactionsWriteFailsWithTheCallersCodeUntilTheFirstCommits) {
  TTxTable& table = Make();
  TTestCursor& first = Open(table, session1_);
  TTestCursor& second = Open(table, session2_);
  session1_.StartTransaction();
  Insert(table, first, 1);
  std::atomic<int32_t> refused{0};
  std::thread([&] {
    session2_.StartTransaction();
    SetRow(second, 2, 0);
    refused = FailureCode([&] { table.InsertRecord(second); });
  }).join();
  EXPECT_EQ(refused.load(), 11897);
  session1_.Commit(false);
  std::thread([&] {
    SetRow(second, 2, 0);
    EXPECT_TRUE(table.InsertRecord(second));
    session2_.Commit(false);
  }).join();
  EXPECT_EQ(Ids(table, TTxTable::kReaderID), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(table.LockCount(), 0u);
  EXPECT_EQ(table.TransactionCount(), 0u);
}

TEST_F(AdvancedTableTest, ThreadsWritingOutsideTransactionsRunOneAfterTheOther) {
  TTxTable& table = Make();
  constexpr int32_t kThreads = 4;
  constexpr int32_t kRowsEach = 6;
  std::vector<TTestCursor*> cursors;
  for (int32_t t = 0; t < kThreads; ++t) {
    more_sessions_.push_back(std::make_unique<TTestLocalSession>(database_, 10 + t));
    cursors.push_back(&Open(table, *more_sessions_.back()));
  }
  // Lock waits long enough for the others' single operations.
  database_.SetLockParams({5000, 1});
  table.SetLockManager(std::make_unique<TVLRTableLockManager>(&table, false));
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int32_t i = 0; i < kRowsEach; ++i) {
        SetRow(*cursors[static_cast<size_t>(t)], t * 100 + i, 0);
        EXPECT_TRUE(table.InsertRecord(*cursors[static_cast<size_t>(t)]));
        EXPECT_EQ(table.GetRecordCount(*cursors[static_cast<size_t>(t)], false) > i, true);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<int32_t> ids = Ids(table, TTxTable::kReaderID);
  EXPECT_EQ(ids.size(), static_cast<size_t>(kThreads * kRowsEach));
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  EXPECT_EQ(table.StoredState.TableState, 100u + kThreads * kRowsEach);
  EXPECT_EQ(table.LockCount(), 0u);
}

}  // namespace
}  // namespace vlr::tables_test
