// IVLRDiskTable: what the page maps and the disk record storage need of a
// disk table object: its page manager, id and state, the database option
// RandomSearchRetryCount, and the page operations of its table cache. The
// table object of a disk database implements it; until it exists, the
// tables' tests implement it over a disk page manager on a temporary file.
//
// Every page a caller gets (GetPage, AddPage without do_not_use) is given
// back with PutPage when its step ends, also after a failure: hold it in a
// TVLRDiskTablePageHold.
#pragma once

#include <cstdint>
#include <span>

#include "dbengine/storage/vlr_page.h"

namespace vlr {

class TVLRPageArray;
class TVLRPageManager;
class TVLRTableData;

class IVLRDiskTable {
 public:
  virtual ~IVLRDiskTable() = default;

  // The table object itself: its name, definitions, field manager and
  // repair flag.
  virtual TVLRTableData& TableData() = 0;
  virtual TVLRPageManager* PageManager() = 0;
  virtual int32_t TableID() const = 0;
  // The stamp the table's pages are read and changed under: the table's
  // TableState counter now.
  virtual uint32_t PageState() const = 0;
  // Map pages examined when looking for a page with room (1 to 100).
  virtual int32_t RandomSearchRetryCount() const = 0;

  // The page operations of the table cache (see TVLRCache for each).
  virtual TVLRPage* AddPage(int32_t session_id, TVLRDBStateType state_type, uint32_t state, bool do_not_use) = 0;
  virtual void AddPages(TVLRPageArray& pages, uint32_t num_pages_to_add, bool consecutive_order, int32_t session_id,
                        TVLRDBStateType state_type, uint32_t state, bool do_not_use) = 0;
  virtual void RemovePage(int32_t session_id, int32_t page_no, TVLRDBStateType state_type, uint32_t state) = 0;
  virtual void RemovePages(const TVLRPageArray& pages, int32_t session_id, TVLRDBStateType state_type,
                           uint32_t state, uint32_t num_pages_from_end) = 0;
  virtual TVLRPage* GetPage(int32_t session_id, int32_t page_no, TVLRDBStateType state_type, uint32_t state,
                            bool read_page, bool update_page, bool make_copy) = 0;
  virtual void PutPage(TVLRPage* page) = 0;
  virtual void UpdatePage(int32_t session_id, TVLRPage* page, TVLRDBStateType state_type, uint32_t state,
                          bool make_copy) = 0;
  // UpdatePage without make_copy for a change of the bytes of ranges only,
  // which a savepoint may note alone (see TVLRCache::UpdatePageRanges); by
  // default the whole page. The caller reports every byte it changes, each
  // before the change.
  virtual void UpdatePageRanges(int32_t session_id, TVLRPage* page, TVLRDBStateType state_type, uint32_t state,
                                std::span<const TVLRPageRange> /*ranges*/) {
    UpdatePage(session_id, page, state_type, state, false);
  }
  // UpdatePageRanges of each page in turn, reported together where the
  // table can (one round of the cache's lock).
  virtual void UpdatePagesRanges(int32_t session_id, uint32_t state, std::span<const TVLRPageRanges> pages) {
    for (const TVLRPageRanges& page : pages) UpdatePageRanges(session_id, page.Page, page.StateType, state, page.Ranges);
  }
  // UpdatePageRanges of the bytes [offset, offset + length).
  void UpdatePageRange(int32_t session_id, TVLRPage* page, TVLRDBStateType state_type, uint32_t state, int32_t offset,
                       int32_t length) {
    const TVLRPageRange range{offset, 0, length};
    UpdatePageRanges(session_id, page, state_type, state, {&range, 1});
  }
};

// One hold on a page of a disk table for the length of a scope.
class TVLRDiskTablePageHold {
 public:
  TVLRDiskTablePageHold(IVLRDiskTable& table, TVLRPage* page) : FTable(table), FPage(page) {}
  ~TVLRDiskTablePageHold() {
    if (FPage != nullptr) FTable.PutPage(FPage);
  }
  TVLRDiskTablePageHold(const TVLRDiskTablePageHold&) = delete;
  TVLRDiskTablePageHold& operator=(const TVLRDiskTablePageHold&) = delete;

  TVLRPage* Page() const { return FPage; }
  TVLRPage* operator->() const { return FPage; }
  // Puts back the page held, if any, and holds page instead.
  void Reset(TVLRPage* page) {
    if (FPage != nullptr) FTable.PutPage(FPage);
    FPage = page;
  }
  // Hands the hold on to the caller.
  TVLRPage* Release() {
    TVLRPage* page = FPage;
    FPage = nullptr;
    return page;
  }

 private:
  IVLRDiskTable& FTable;
  TVLRPage* FPage;
};

}  // namespace vlr
