// A table for the index object and index manager tests (IVLRIndexTable):
// rows of three fields (ID Int32, NAME varchar(8), SCORE double) held in a
// map in record id order, which is the record manager's storage order; the
// index pages in a table cache over a page manager (small pages make trees
// deep with few rows); a state counter a test moves as another session's
// commit would. Cursors are the table layer's test cursors on this layout.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/index/vlr_btree_index.h"
#include "dbengine/storage/vlr_cache.h"
#include "dbengine/storage/vlr_page_array.h"
#include "dbengine/tables/vlr_field_data.h"
#include "dbengine/tables/vlr_field_def.h"
#include "dbengine/tables/vlr_index_table_interface.h"
#include "tests/dbengine/index/btree_test_util.h"
#include "tests/dbengine/storage/page_store.h"
#include "tests/dbengine/tables/support/vlr_test_cursor.h"
#include "tests/dbengine/tables/support/vlr_test_session.h"

namespace vlr::btree_test {

enum : int32_t { kFieldID = 0, kFieldName = 1, kFieldScore = 2 };
inline constexpr int32_t kNameSize = 8;

// A row's values; an absent value is NULL.
struct TRow {
  std::optional<int32_t> Id;
  std::optional<std::string> Name;
  std::optional<double> Score;
};

struct TRecordIDLess {
  bool operator()(const TVLRRecordID& a, const TVLRRecordID& b) const {
    return a.PageNo != b.PageNo ? a.PageNo < b.PageNo : a.PageItemNo < b.PageItemNo;
  }
};
using TRecordIDSet = std::set<TVLRRecordID, TRecordIDLess>;
template <class T>
using TRecordIDMap = std::map<TVLRRecordID, T, TRecordIDLess>;

class TTestTable : public IVLRIndexTable {
 public:
  explicit TTestTable(std::unique_ptr<TVLRPageManager> page_manager)
      : FPageManager(std::move(page_manager)), FCache(*FPageManager, nullptr) {
    FFieldDefs.AddCreated()->SetFieldDefDataType(bftSignedInt32, 0);
    FFieldDefs.AddCreated()->SetFieldDefDataType(bftVarchar, kNameSize);
    FFieldDefs.AddCreated()->SetFieldDefDataType(bftDouble, 0);
    FFieldDefs.GetDef(kFieldID)->SetName(u"ID");
    FFieldDefs.GetDef(kFieldName)->SetName(u"NAME");
    FFieldDefs.GetDef(kFieldScore)->SetName(u"SCORE");
    FFieldDefs.RecalcFieldOffsets();
  }
  // Small pages: a few rows split and merge them.
  explicit TTestTable(uint16_t page_size = 128)
      : TTestTable(std::make_unique<storage_test::TPageStore>(page_size)) {}
  ~TTestTable() { FCache.CancelChanges(); }

  // ---- rows ----
  std::vector<uint8_t> Record(const TRow& row) const {
    std::vector<uint8_t> record(static_cast<size_t>(FFieldDefs.GetMemoryRecordBufferSize()), 0);
    WriteRecord(row, record.data());
    return record;
  }
  void WriteRecord(const TRow& row, uint8_t* record) const {
    std::memset(record, 0, static_cast<size_t>(FFieldDefs.GetMemoryRecordBufferSize()));
    SetFieldNull(record, kFieldID, !row.Id);
    if (row.Id) std::memcpy(Field(record, kFieldID), &*row.Id, 4);
    SetFieldNull(record, kFieldName, !row.Name);
    if (row.Name) std::memcpy(Field(record, kFieldName), row.Name->data(), std::min<size_t>(row.Name->size(), kNameSize));
    SetFieldNull(record, kFieldScore, !row.Score);
    if (row.Score) std::memcpy(Field(record, kFieldScore), &*row.Score, 8);
  }
  // A new row in storage order; record ids use both of their parts.
  TVLRRecordID AddRow(const TRow& row) {
    ++FNextRow;
    const TVLRRecordID record_id{FNextRow, static_cast<uint16_t>(FNextRow % 5)};
    FRows[record_id] = Record(row);
    return record_id;
  }
  void SetRow(const TVLRRecordID& record_id, const TRow& row) { FRows[record_id] = Record(row); }
  void RemoveRow(const TVLRRecordID& record_id) { FRows.erase(record_id); }
  const TRecordIDMap<std::vector<uint8_t>>& Rows() const { return FRows; }

  TVLRFieldDefs& FieldDefs() { return FFieldDefs; }
  TVLRTableCache& Cache() { return FCache; }
  TVLRPageManager& PageManager() { return *FPageManager; }
  // Pages allocated and not freed in the change set.
  int32_t LivePageCount() {
    return static_cast<int32_t>(FCache.AddedPageNumbers().size() - FCache.DeletedPageNumbers().size());
  }

  uint32_t Stamp = 1;
  int32_t UpdatedPages = 0;
  int32_t FetchedPages = 0;  // index pages asked for, read or found in the cache
  int32_t NextObjectId = 100;
  bool NoFieldDefs = false;
  // Off: the table cannot tell its pages' generation, as a memory table.
  bool TellsGeneration = true;

  // ---- IVLRIndexTable ----
  const TVLRFieldDefs* IndexFieldDefs() const override { return NoFieldDefs ? nullptr : &FFieldDefs; }
  int32_t IndexPageSize() const override { return FPageManager->PageSize(); }
  int32_t GetNewObjectId() override { return NextObjectId++; }
  uint32_t IndexStateStamp() override { return Stamp; }
  TVLRPage* AddIndexPage(int32_t session_id) override { return FCache.AddPage(session_id, dbstIndex, Stamp, false); }
  std::vector<int32_t> AddIndexPages(int32_t session_id, int32_t count) override {
    TVLRPageArray pages(0, 1, 100);
    FCache.AddPages(pages, static_cast<uint32_t>(count), false, session_id, dbstIndex, Stamp, true);
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i < pages.Count(); ++i) numbers.push_back(pages.GetItem(i));
    return numbers;
  }
  TVLRPage* GetIndexPage(int32_t session_id, int32_t page_no) override {
    ++FetchedPages;
    return FCache.GetPage(session_id, page_no, dbstIndex, Stamp, true, false, false);
  }
  void PutIndexPage(TVLRPage* page) override { FCache.PutPage(page); }
  void RemoveIndexPage(int32_t session_id, int32_t page_no) override {
    FCache.RemovePage(session_id, page_no, dbstIndex, Stamp);
  }
  void UpdateIndexPage(int32_t session_id, TVLRPage* page) override {
    ++UpdatedPages;
    FCache.UpdatePage(session_id, page, dbstIndex, Stamp, false);
  }
  // As a disk table reports them: a page of the change set by its ranges.
  bool UpdateIndexPageRanges(int32_t session_id, TVLRPage* page, std::span<const TVLRPageRange> ranges) override {
    ++UpdatedPages;
    FCache.UpdatePageRanges(session_id, page, dbstIndex, Stamp, ranges);
    return false;
  }
  int32_t IndexPageLimit() override { return FPageManager->GetPageCount() + 1; }
  uint64_t IndexPagesGeneration() override {
    return TellsGeneration ? FCache.ReshapeGeneration() : kNoIndexPagesGeneration;
  }
  TVLRPageManager& IndexPageManager() override { return *FPageManager; }

  void GetRecordBuffer(TVLRNavigationInfo& info) override {
    auto found = FRows.end();
    if (info.GetRecordMode == grmCurrent) {
      found = FRows.find(info.RecordID);
    } else if (info.GetRecordMode == grmNext) {
      found = info.FirstPosition ? FRows.begin() : FRows.upper_bound(info.RecordID);
      if (info.LastPosition) found = FRows.end();
    } else {
      auto after = info.LastPosition ? FRows.end() : FRows.lower_bound(info.RecordID);
      found = info.FirstPosition || after == FRows.begin() ? FRows.end() : std::prev(after);
    }
    if (found == FRows.end()) {
      info.GetRecordResult = info.GetRecordMode == grmCurrent ? grrError
                             : info.GetRecordMode == grmNext ? grrEOF
                                                             : grrBOF;
      return;
    }
    info.RecordID = found->first;
    std::memcpy(info.RecordBuffer, found->second.data(), found->second.size());
    info.GetRecordResult = grrOK;
  }

 private:
  uint8_t* Field(uint8_t* record, int32_t field_no) const {
    return record + FFieldDefs.GetDef(field_no)->MemoryOffset();
  }

  std::unique_ptr<TVLRPageManager> FPageManager;
  TVLRTableCache FCache;
  TVLRFieldDefs FFieldDefs;
  TRecordIDMap<std::vector<uint8_t>> FRows;
  int32_t FNextRow = 0;
};

// An index definition over the test table's fields, by name; "-" before a
// name makes the column descending, "~" case-insensitive.
inline std::unique_ptr<TVLRIndexDef> IndexOn(std::initializer_list<std::u16string> columns, bool unique = false) {
  auto def = std::make_unique<TVLRIndexDef>();
  def->SetName(u"I");
  def->SetColumnCount(static_cast<int32_t>(columns.size()));
  int32_t i = 0;
  for (std::u16string name : columns) {
    TVLRIndexColumn& column = def->GetIndexColumn(i++);
    for (; !name.empty() && (name[0] == u'-' || name[0] == u'~'); name.erase(0, 1)) {
      if (name[0] == u'-') column.SetDescending(true);
      if (name[0] == u'~') column.SetCaseInsensitive(true);
    }
    column.SetFieldName(name);
  }
  def->SetUnique(unique);
  return def;
}

// A navigation request of the tests' session: one step from record_id, or
// from before the first / after the last row.
inline TVLRNavigationInfo NavigationRequest(TVLRGetRecordMode mode, int32_t index_id, const TVLRRecordID& record_id,
                                            void* record_buffer, bool first = false, bool last = false) {
  TVLRNavigationInfo info;
  info.SessionID = kSession;
  info.GetRecordMode = mode;
  info.IndexID = index_id;
  info.RecordID = record_id;
  info.RecordBuffer = record_buffer;
  info.FirstPosition = first;
  info.LastPosition = last;
  return info;
}

// A session and a test cursor on the table's layout, whose buffers a test
// fills to hand rows to an index.
class TTestUser {
 public:
  TTestUser(TTestTable& table, int32_t session_id) : FTable(table) {
    FSession.SetSessionID(session_id);
    FCursor.SetSession(&FSession);
    FCursor.OpenTableByFieldDefs(&table.FieldDefs(), nullptr, nullptr);
  }
  int32_t SessionID() const { return FSession.SessionID(); }
  TVLRCursor& Cursor() { return FCursor; }
  // The cursor on row record_id: its stored values in the current buffer
  // (and the edit buffer), or new values in the current buffer only.
  TVLRCursor& On(const TVLRRecordID& record_id) {
    FCursor.CurrentRecordID = record_id;
    const std::vector<uint8_t>& stored = FTable.Rows().at(record_id);
    std::memcpy(FCursor.CurrentRecordBuffer(), stored.data(), stored.size());
    std::memcpy(FCursor.EditRecordBuffer(), stored.data(), stored.size());
    return FCursor;
  }
  TVLRCursor& With(const TVLRRecordID& record_id, const TRow& row) {
    FCursor.CurrentRecordID = record_id;
    FTable.WriteRecord(row, FCursor.CurrentRecordBuffer());
    return FCursor;
  }

 private:
  TTestTable& FTable;
  test_support::TTestSession FSession;
  test_support::TTestCursor FCursor;
};

}  // namespace vlr::btree_test
