// The search engine of the table object: how FindRecord finds rows.
//
// A search's conditions (the caller's key condition, the search expression,
// the cursor's filter, SQL filter and range) become one list; the parts of
// the expressions an index can serve become key conditions; conditions on
// one index are merged (MergeScanConditions) and duplicates dropped; one
// condition, or a range of two on one index, is chosen to drive an index
// scan (ChooseScanConditions), else the table is scanned in the cursor's
// order. The key conditions on the scanned index are tested by the scan on
// each entry's key as the index holds it; every other condition is checked
// on each row the scan delivers, so that a row is read only when such a
// check needs it.
//
// Merge outcomes by C1's condition (rows), C2's (columns) and the sign of
// cmp, the comparison of C1's and C2's keys over m columns (m / M: the
// smaller / larger KeyFieldCount). E: no row meets both; C1 / C2: that
// condition stands for both; shorter / longer: the one with fewer / more
// key fields (C1 on a tie); equal: longer as scEqual; none: both stay.
// "C1 has M": C1's KeyFieldCount is M.
//        | =                 | <                 | >                 | <=                | >=
//   =    | <E =longer >E     | <C1 =E if C1 has M| <E =E if C1 has M | <C1 =C1 if C1 has| <E =C1 if C1 has
//        |                   |   else none >E    |   else none >C1   |   M else none >E  |   M else none >C1
//   <    | <E =E if C2 has M | <C1 =shorter >C2  | <=E >none         | <=C1 >C2          | <E =E if C1 has m
//        |   else none >C2   |                   |                   |                   |   else none >none
//   >    | <C2 =E if C2 has M| <none >=E         | <C2 =shorter >C1  | <none =E if C1 has| <C2 >=C1
//        |   else none >E    |                   |                   |   m else none >E  |
//   <=   | <E =C2 if C2 has M| <C1 =none >C2     | <E =E if C2 has m | <C1 =longer >C2   | <E =equal if m = M
//        |   else none >C2   |                   |   else none >none |                   |   else none >none
//   >=   | <C2 =C2 if C2 has | <none =E if C2 has| <=C2 >C1          | <none =equal if   | <C2 =longer >C1
//        |   M else none >E  |   m else none >E  |                   |   m = M else none |
//        |                   |                   |                   |   >E              |
// An equality against a strict bound on the same leading values is empty
// only when the equality fixes at least as many columns as the bound: (a) =
// 1 and (a, b) < (1, 5) both hold for the row (1, 2).
//
// Not thread-safe: one search of one cursor; the table object's callers
// hold its lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dbengine/foundation/vlr_navigation_info.h"
#include "dbengine/foundation/vlr_scan_search_condition.h"
#include "dbengine/tables/vlr_table_manager_interfaces.h"

namespace vlr {

class IVLRExpression;
class TVLRCursor;
class TVLRRecordBitmap;
class TVLRTableData;

// One condition of a search: a key condition (Expression null), or an
// expression evaluated on each row.
struct TVLRSearchConditionItem {
  TVLRScanSearchCondition Key;
  IVLRExpression* Expression = nullptr;

  bool IsKeyCondition() const { return Expression == nullptr; }
};
using TVLRSearchConditions = std::vector<TVLRSearchConditionItem>;

// Merges c2 into c1 by the table above: merged when c1 now stands for both,
// empty when no row can meet both. Nothing happens unless both have a key
// and a condition other than scNone.
void MergeScanConditions(IVLRIndexManager& index_manager, TVLRScanSearchCondition& c1,
                         const TVLRScanSearchCondition& c2, bool& merged, bool& empty);
// Drops a key condition while another one is the same (index, condition,
// key field count, key values).
void RemoveDuplicateScanConditions(IVLRIndexManager& index_manager, TVLRSearchConditions& conditions);
// Key conditions grouped by index in order of first appearance and merged,
// duplicates dropped, then the expression conditions. True when the search
// is empty (a merge said so, or the last expression condition can never
// hold); the conditions are then left as they were.
bool OptimizeScanConditions(IVLRIndexManager& index_manager, TVLRSearchConditions& conditions);

// What drives one search: the key condition, or the two of a range, whose
// index is scanned; none when the table is scanned. Told to the search
// observer, which tests install to see how a query reaches its rows.
struct TVLRSearchDriveKey {
  int32_t IndexID = -1;
  WideString IndexName;
  TVLRSearchCondition Condition = scNone;
  int32_t KeyFieldCount = 0;
};
struct TVLRSearchDrive {
  WideString TableName;
  std::vector<TVLRSearchDriveKey> Keys;  // empty: the table is scanned
};
using TVLRSearchObserver = std::function<void(const TVLRSearchDrive& drive)>;
// Installs the observer told of every search of any thread (an empty one
// uninstalls; none by default) and returns the one it replaces. A search
// calls a copy, so the observer may be replaced while searches run.
TVLRSearchObserver SetSearchObserver(TVLRSearchObserver observer);

// What a search of a cursor keeps for the next search of the same
// conditions when one index equality drove it: the comparison that index
// served, lent again with its value of the moment, instead of every part
// of the conditions asked anew and the drive chosen again.
struct TVLRKeptScanChoice {
  std::vector<IVLRExpression*> Expressions;  // the search's expression conditions, in order
  std::vector<int32_t> IndexIDs;             // the table's indexes then
  IVLRScanExpression* Source = nullptr;      // the expression of Expressions that lent Part
  TVLRExprNode* Part = nullptr;              // only compared until found among its parts again
  int32_t IndexID = -1;
  // The scan state of the last search, taken again by the next one.
  std::unique_ptr<TVLRIndexSearchInfo> Search;
};

// What a cursor's search leaves for the next one, which takes it again
// instead of allocating it (a join looks a key up once per outer row): the
// room of the conditions list, of the key conditions its expressions lend
// and of their records, and the scan state of the index it searched
// outside a kept choice, reset before it serves again.
struct TVLRKeptSearchRoom {
  TVLRSearchConditions Conditions;  // empty between searches
  TVLRScanSearchConditionArray Lent;       // empty between searches
  TVLRExtractedConditionsInfo LentRecords;  // empty between searches
  std::unique_ptr<TVLRIndexSearchInfo> Search;
  int32_t IndexID = -1;  // Search's index
};

// One search of a cursor on its table.
class TVLRTableSearch {
 public:
  TVLRTableSearch(TVLRTableData& table, TVLRCursor& cursor);
  ~TVLRTableSearch();
  TVLRTableSearch(const TVLRTableSearch&) = delete;
  TVLRTableSearch& operator=(const TVLRTableSearch&) = delete;

  // The searches, of any thread, that asked every part of their conditions
  // whether an index serves it; a search that lent its kept comparison
  // again is not counted.
  static int64_t ConditionExtractionCount();
  // The index scans, of any thread, that asked whether their rows' checks
  // read only values stored in the row.
  static int64_t StoredValueQuestionCount();

  // TVLRTableData::FindRecord.
  bool FindRecord(IVLRExpression* search_expression, const TVLRScanSearchCondition* key_condition, bool restart,
                  bool go_forward, TVLRRecordID* result_record_id, TVLRRecordBitmap* record_bitmap,
                  bool stop_at_first_found_record);

  // The condition (first) or range (first, second) that drives the scan,
  // -1 for none: a unique equality, else the index range of the fewest
  // estimated rows when it reads fewer pages than a scan (the range's part
  // of the index's leaves and the distinct pages its rows lie on, against
  // the pages of the rows the scan passes; else none), else, when no range
  // was estimated below the whole table, the first key condition. A range
  // comes in scan order.
  void ChooseScanConditions(int32_t session_id, const TVLRSearchConditions& conditions, int32_t cursor_index_id,
                            const TVLRRecordID& current_record_id, bool go_forward, int32_t& first,
                            int32_t& second);

 private:
  int32_t ChooseUniqueEqualityCondition(const TVLRSearchConditions& conditions, int32_t cursor_index_id);
  // Whether a range was estimated below the whole table: then it is taken
  // (first, second) when it reads fewer pages than a scan, else nothing is
  // (first = -1).
  bool ChooseCheapestIndexRange(int32_t session_id, const TVLRSearchConditions& conditions, int32_t cursor_index_id,
                                const TVLRRecordID& current_record_id, bool go_forward, int32_t& first,
                                int32_t& second);
  int32_t ChooseFirstKeyCondition(const TVLRSearchConditions& conditions);

  // The expression conditions of FConditions, in order.
  void ExpressionConditions(std::vector<IVLRExpression*>& expressions) const;
  // Whether the cursor's kept choice fits this search and its comparison
  // was lent again (into keys, recorded in extracted), with FConditions,
  // FFirst and FSecond set as a full choice would.
  bool TakeKeptChoice(TVLRScanSearchConditionArray& keys, TVLRExtractedConditionsInfo& extracted);
  // Keeps the choice just made when one index equality lent by one
  // comparison drives the search and no other part could be lent.
  void KeepChoice(const TVLRExtractedConditionsInfo& extracted);

  // Tells the search observer, when one is installed, what drives the scan.
  void TellSearchObserver() const;
  bool ScanForRecord();
  bool ScanTable();
  bool ScanCursorIndex();
  bool ScanIndexForPhysicalOrder();
  bool ScanOtherIndex();

  // Whether condition number is tested by the index scan itself: its
  // bounds, and the key conditions on the scanned index, which the scan
  // tests on each entry's key before any row is read.
  bool CheckedByScan(size_t number) const;
  // A search state of index_id with the key checks CheckedByScan names: the
  // kept choice's one when it has one, else the cursor's kept room's one
  // when that served index_id (handed back by GiveBackSearchInfo).
  std::unique_ptr<TVLRIndexSearchInfo> CreateScanSearchInfo(int32_t index_id);
  // Hands a search state back to the kept choice when the search took it,
  // else to the cursor's kept room.
  void GiveBackSearchInfo(std::unique_ptr<TVLRIndexSearchInfo>& search);
  // Whether a row must be read to test what the scan does not.
  bool NeedsRecordCheck() const;
  // Whether the checks of RecordMatchesOtherConditions may read a varchar or
  // BLOB field of the row: else a scan reads rows without their varchar
  // items.
  bool ChecksReadValuesStoredOutsideRow() const;
  bool RecordMatchesKeyCondition(const void* record_buffer, const TVLRScanSearchCondition& condition);
  // The checks on the row record_id, read into the scratch buffer; the
  // cursor stands on that row while they run.
  bool RecordMatchesOtherConditions(const TVLRRecordID& record_id);
  // Reads the row record_id into the scratch buffer; with row_values_only
  // without its varchar values.
  bool ReadRow(const TVLRRecordID& record_id, bool row_values_only = false);
  // Whether a key of index_id has a column stored outside the row.
  bool IndexReadsValuesStoredOutsideRow(int32_t index_id) const;
  // Whether the rows an index scan of index_id reads for its checks may go
  // without their varchar values: neither the checks nor the scan's key
  // read one.
  bool ChecksOnlyReadRowValues(int32_t index_id) const;
  const TVLRScanSearchCondition* StartCondition() const;
  const TVLRScanSearchCondition* EndCondition() const;
  bool Found(const TVLRRecordID& record_id);

  TVLRTableData& FTable;
  TVLRCursor& FCursor;
  IVLRIndexManager* FIndexManager;
  int32_t FSessionID;
  TVLRSearchConditions FConditions;
  int32_t FFirst = -1;
  int32_t FSecond = -1;
  int32_t FKeyCheckIndexID = -1;  // the scanned index, whose key conditions the scan tests
  bool FRestart = false;
  bool FGoForward = true;
  TVLRRecordID* FResultRecordID = nullptr;
  TVLRRecordBitmap* FRecordBitmap = nullptr;
  bool FStopAtFirstFoundRecord = false;
  void* FBuffer = nullptr;  // the scratch buffer, lent by the table's pool
  TVLRKeptSearchRoom* FRoom = nullptr;  // the cursor's
  TVLRKeptScanChoice* FKept = nullptr;  // the cursor's kept choice, when this search took it
};

// Sorts ids together with their positions into index order (quicksort on
// positions; 11330 when a partition makes no progress).
void SortRecordIDsByIndexPosition(IVLRIndexManager& index_manager, int32_t index_id, TVLRRecordIDArray& ids,
                                  std::vector<std::unique_ptr<TVLRIndexPosition>>& positions);

}  // namespace vlr
