// What a table's index manager and index objects ask of their table: the
// field definitions keys are built from, the table's index pages, its record
// manager, new object ids and its state counter. The table objects of the
// three engines implement IVLRIndexTable; tests use stand-ins.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dbengine/foundation/vlr_navigation_info.h"
#include "dbengine/foundation/vlr_record_id_array.h"
#include "dbengine/storage/vlr_page.h"

namespace vlr {

class TVLRFieldDefs;
class TVLRPage;
class TVLRPageManager;

// Which rows a filtered cursor shows (its record bitmap); record numbers in
// index order count only those while it is active.
class IVLRVisibleRecords {
 public:
  virtual bool Active() const = 0;
  virtual bool IsRecordVisible(const TVLRRecordID& record_id) const = 0;

 protected:
  ~IVLRVisibleRecords() = default;
};

// IVLRIndexTable::IndexPagesGeneration of a table that cannot tell.
inline constexpr uint64_t kNoIndexPagesGeneration = UINT64_MAX;

class IVLRIndexTable {
 public:
  // The table's field definitions with their offsets laid out; null while
  // the table has none.
  virtual const TVLRFieldDefs* IndexFieldDefs() const = 0;
  // Bytes of one page of the table's kind (memory and temporary tables:
  // 4096; disk tables: the database's page size).
  virtual int32_t IndexPageSize() const = 0;
  // A new object id of the table's database.
  virtual int32_t GetNewObjectId() = 0;
  // The table's data-change counter: a commit by any session or process
  // moves it, so a position remembered under another value is stale.
  virtual uint32_t IndexStateStamp() = 0;

  // Pages of the state type dbstIndex stamped with the table's state
  // counter. A new page joins the change set, held once, its content
  // undefined.
  virtual TVLRPage* AddIndexPage(int32_t session_id) = 0;
  // count new pages in one call, not held; their numbers.
  virtual std::vector<int32_t> AddIndexPages(int32_t session_id, int32_t count) = 0;
  // A stored page for reading, held once.
  virtual TVLRPage* GetIndexPage(int32_t session_id, int32_t page_no) = 0;
  virtual void PutIndexPage(TVLRPage* page) = 0;
  virtual void RemoveIndexPage(int32_t session_id, int32_t page_no) = 0;
  // The page's buffer is about to change: it joins the session's change set
  // first, so that a savepoint notes the bytes as they were.
  virtual void UpdateIndexPage(int32_t session_id, TVLRPage* page) = 0;
  // UpdateIndexPage for a change of the bytes of ranges only, which a
  // savepoint may note alone (see TVLRCache::UpdatePageRanges). True when
  // the whole page was reported instead (as by default): its later changes
  // need no report.
  virtual bool UpdateIndexPageRanges(int32_t session_id, TVLRPage* page, std::span<const TVLRPageRange> /*ranges*/) {
    UpdateIndexPage(session_id, page);
    return true;
  }
  // How many pages a walk along one level may visit at most (the table's
  // page count): damaged links that loop end there.
  virtual int32_t IndexPageLimit() = 0;
  // The reshape generation of the cache holding the table's pages
  // (TVLRCache::ReshapeGeneration): read again unchanged, no page of the
  // table was listed, taken out, put back or reported whole since, so only
  // ranged reports changed them, and an index that counts its own knows its
  // tree is as it left it. kNoIndexPagesGeneration where the table cannot
  // tell (an undo that writes pages back past the cache): nothing is kept.
  virtual uint64_t IndexPagesGeneration() { return kNoIndexPagesGeneration; }
  // The page manager whose stream form follows the index definitions in
  // the index manager's stream (it carries the pages of tables in memory).
  virtual TVLRPageManager& IndexPageManager() = 0;

  // The record manager: reads the row info.RecordID (grmCurrent) or steps
  // to the next or prior row in storage order, into info.RecordBuffer.
  virtual void GetRecordBuffer(TVLRNavigationInfo& info) = 0;

 protected:
  ~IVLRIndexTable() = default;
};

}  // namespace vlr
