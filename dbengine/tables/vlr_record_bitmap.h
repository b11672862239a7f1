// The visible-record set of a filtered or ranged cursor (TVLRRecordBitmap):
// the ids of the rows that pass the filter or range, through which the
// cursor moves instead of through the table, and from which its record
// numbers and counts come.
//
// The ids are appended as they are collected. While every id appended is
// greater than the last one (in the record-id order of the table's kind) the
// set stays sorted and finds ids by a binary search; an id below the greatest
// makes it unsorted (the table sorts it after collecting), and the greatest
// id appended again is refused (11328). In distinct mode every record asked
// about is visible and is collected.
//
// Not thread-safe: a bitmap belongs to one cursor.
#pragma once

#include <cstdint>

#include "dbengine/foundation/vlr_navigation_info.h"
#include "dbengine/foundation/vlr_record_id_array.h"

namespace vlr {

// What a bitmap asks of its table: the kind of its record ids, and its row
// count, which sizes the set's growth.
class IVLRBitmapTable {
 public:
  virtual bool InMemory() const = 0;
  virtual bool Temporary() const = 0;
  virtual int64_t BitmapRecordCount() = 0;

 protected:
  ~IVLRBitmapTable() = default;
};

class TVLRRecordBitmap {
 public:
  // 10425 without a table. Starts empty, inactive, not distinct.
  explicit TVLRRecordBitmap(IVLRBitmapTable* table_data);
  TVLRRecordBitmap(const TVLRRecordBitmap&) = delete;
  TVLRRecordBitmap& operator=(const TVLRRecordBitmap&) = delete;

  bool Active() const { return FActive; }
  // Ends distinct mode; turning the set off also empties it.
  void SetActive(bool value);
  bool Indexed() const { return FIndexed; }
  void SetIndexed(bool value) { FIndexed = value; }
  bool Distinct() const { return FDistinct; }
  void SetDistinct(bool value) { FDistinct = value; }
  // The table's state when the set was made.
  uint32_t TableState() const { return FTableState; }
  void SetTableState(uint32_t value) { FTableState = value; }

  int64_t GetRecordCount() const { return FVisibleRecords.ItemCount(); }
  // The 1-based place of the record in the set, -1 when absent.
  int64_t GetRecNoByRecordID(const TVLRRecordID& record_id) const;
  // 11326 for a rec_no outside 1 .. count.
  TVLRRecordID GetRecordIDByRecNo(int64_t rec_no) const;
  // In distinct mode the record is collected and visible; else whether the
  // set holds it.
  bool IsRecordVisible(const TVLRRecordID& record_id);
  // Appends a record as the class comment says (11328).
  void ShowRecord(const TVLRRecordID& record_id);
  // Puts a newly inserted record at the end (b_last), else at the front
  // (b_first), else right after prior_record_id (11332 when that is not in
  // the set). The set counts as unsorted afterwards.
  void InsertVisibleRecord(const TVLRRecordID& record_id, const TVLRRecordID& prior_record_id, bool b_first,
                           bool b_last);
  // 11327 when the record is not in the set.
  void HideRecord(const TVLRRecordID& record_id);
  void ClearVisibleRecords();
  // One step within the set: sets info.RecordID and info.GetRecordResult.
  void GetRecord(TVLRNavigationInfo& info) const;
  // Sizes the set's growth for the table's row count before collecting.
  void PrepareBitmapForActivation();

  TVLRRecordIDArray& VisibleRecords() { return FVisibleRecords; }
  const TVLRRecordIDArray& VisibleRecords() const { return FVisibleRecords; }

 private:
  int32_t RequireRecord(const TVLRRecordID& record_id, int32_t code) const;

  TVLRRecordIDArray FVisibleRecords{0, 10, 100};
  IVLRBitmapTable* FTableData;
  bool FActive = false;
  bool FIndexed = false;
  bool FDistinct = false;
  uint32_t FTableState = 0;
};

}  // namespace vlr
