// TVLRAOJoin: the join of two operators: CROSS (every pair), INNER and LEFT,
// RIGHT or FULL OUTER over pairs of equal columns given by ON, USING or
// NATURAL. It never sorts: it scans one child's result table and, for each
// scan row, puts an equality filter on the other child's result table, whose
// cursor finds the partners through an index led by a join column (an
// existing one, or a temporary one planned on a child's result table).
//
// When the searched table is read unfiltered through an index led by a
// join column, a scan row's partners are found by a key search on that
// index with the row's value, and the rows from there on are read while
// that column stays equal, each tested by the whole equality filter: no
// filter is set and no list of visible rows is built per scan row. A value
// the key cannot hold exactly (another type, a cut text, a failing cast)
// takes the filter for that row.
//
// An inner join whose inputs have no index led by a join column searches
// neither through a table: the searched input's rows are read once per run
// into memory and found by a hash of their join key, in the order the input
// gave them; the other input is scanned (streamed when it is a join).
//
// Join columns are compared as the expression's equality does: a row whose
// join key holds a NULL has no partner. An outer join's ON parts that are
// no equalities test each partner: a searched row pairs only when it
// passes, and a preserved row without a passing partner comes once with the
// other side null.
//
// Not thread-safe: a plan belongs to one statement.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <vector>

#include "dbengine/sql/vlr_ao.h"
#include "platform/db/data_set.h"
#include "platform/rtl/types.h"

namespace vlr {

class TVLRExprNode;
class TVLRExprNodeConst;
class TVLRTable;

class TVLRAOJoin final : public TVLRAO {
 public:
  // field_list1 and field_list2 name the join columns pairwise (ignored for
  // CROSS and NATURAL). 10330 for lists of different lengths; 10331 and
  // 10332 for a column neither child has; 10333 without any join column;
  // 10334 for a pair from one child.
  TVLRAOJoin(TVLRBaseSession* session, TVLRSQLParams* params, std::unique_ptr<TVLRAO> left_ao,
             std::unique_ptr<TVLRAO> right_ao, TVLRJoinType join_type, bool is_natural, bool is_using,
             const TVLRSelectListItems& field_list1, const TVLRSelectListItems& field_list2, bool case_insensitive);
  ~TVLRAOJoin() override;

  bool IsJoin() override { return true; }
  TVLRJoinType JoinType() override { return FJoinType; }
  bool OuterJoin() const { return FOuterJoin; }
  // The ON parts an outer join tests each partner with (bound to the join).
  void SetPartnerCondition(std::unique_ptr<TVLRExpression> condition);
  // The FROM list's items (this join's leaves) in the order written: the
  // columns found by a name or by "*" come in that order, whatever order
  // the items were joined in.
  void KeepColumnOrderOf(const std::vector<TVLRAO*>& items);
  // A common column of a NATURAL or USING join named alone is the left
  // child's.
  int32_t FieldExists(WideStringView field_name, WideStringView table_name, bool unhide,
                      TVLRIntegerArray* field_numbers, bool unhide_children_only) override;
  void EnumerateExpressions(const TVLRExpressionVisitor& visit) override;
  // A column of the input searched through the hash reads the partner row
  // kept in memory.
  void GetFieldValue(TVLRVariant& value, int32_t field_no, bool copy, bool access_to_hidden) override;
  // Whether the join searches its partners through a hash of rows kept in
  // memory (planned for an inner join without a usable index).
  bool HashSearch() const { return FHashedSide != TScanSide::None; }
  // The child the join scans is streamed when it is a join whose rows
  // nothing else needs (no filter, order, DISTINCT, TOP or index of its
  // own): its rows reach this join as it makes them, uncopied.
  void Execute(bool is_root) override;

 protected:
  void InternalFirst() override;
  void InternalNext() override;
  bool InternalEof() override;
  int64_t InternalGetRecordCount() override;
  void ReleaseMaterializationBuffers() override;

 private:
  void AddChildLinks(TVLRAO* child);
  void ResolveNaturalColumns();
  void ResolveJoinColumns(const TVLRSelectListItems& field_list1, const TVLRSelectListItems& field_list2);
  void PlanIndexes();
  // Whether a table source child's own table has an index led by one of
  // its join columns under the join's case rule.
  bool SourceHasUsableIndex(TVLRAO* child, bool left) const;
  // Whether dataset has an index whose first column is one of the join
  // columns of the given side (names in dataset) under the join's case rule.
  bool HasUsableIndex(TVLRTable* dataset, bool left, const std::vector<WideString>& names) const;
  void RequestTemporaryIndex(TVLRAO* child, bool left);
  // Whether this join's rows may go to its parent uncopied.
  bool CanBeStreamed() const;
  // Whether child's rows can be kept in memory for the hash search: plain
  // columns only, no BLOB.
  static bool CanBeHashed(TVLRAO& child);

  // ---- hash search (vlr_ao_join_execution.cpp) ----
  // The searched child's rows with a key but no NULL in it, into memory.
  void BuildRowHash();
  // The current scan row's first partner from the hash.
  bool FindFirstHashPartner();
  // From the kept row the search stands on (or the next candidate) to the
  // first whose key equals the scan row's.
  bool SeekHashPartner(bool advance);
  uint32_t NextHashCandidate(uint32_t row) const;
  bool HashedRowMatches(uint32_t row) const;
  void ClearRowHash();

  // ---- execution (vlr_ao_join_execution.cpp) ----
  void PrepareJoin();
  void ChooseScanSide();
  void BuildJoinFilter();
  // The scan row's key into the filter's constants; false when a key value
  // is NULL (such a row has no partner).
  bool SetJoinFilterValues();
  // Filters the filter table for the scan row; whether it has records.
  bool ApplyJoinFilter();
  void ResetJoinFilter();
  // From the filter table's current (or next) record to the first that
  // passes the partner test; whether one was found.
  bool SeekPartner(bool advance);
  // The current scan row's first partner (its key set already).
  bool FindFirstPartner();
  // The index of the filter table a key search may use (PrepareJoin).
  void PrepareKeySearch();
  // The filter table's index before PrepareKeySearch changed it.
  void RestoreFilterTableIndex();
  enum class TKeySearch : uint8_t { Found, None, Unfit };
  // The key search for the current scan row: Unfit when its value does
  // not fit the key exactly.
  TKeySearch SearchPartnerByKey();
  // From the row the key search stands on (or the next one) to the first
  // partner, while the key column stays equal.
  bool SeekKeyPartner(bool advance);
  // Whether the filter table's current row passes the equality filter
  // (only the key column's part with key_only).
  bool FilterRowMatches(bool key_only);
  // The current scan row's first partner, else (outer) the row null-
  // extended, else the next scan rows'.
  void StartScanRow();
  void StartScanningRestRecords();
  void SkipScannedRecords();
  void MarkFilterRecordScanned();
  void SetNullSide(bool filter_side_null, bool scan_side_null);
  int64_t WeightedRecordCount(TVLRTable* table) const;

  bool FDekart = false;
  bool FOuterJoin = false;
  bool FInnerJoin = false;
  bool FIsNatural = false;
  bool FUsing = false;
  TVLRJoinType FJoinType;
  TVLRIntegerArray FFields1;
  TVLRIntegerArray FFields2;
  // The join columns' names in the children's result tables.
  std::vector<WideString> FFieldNames1;
  std::vector<WideString> FFieldNames2;
  std::unique_ptr<TVLRExpression> FPartnerCondition;
  // The side the plan scans (the other one is searched), none when the
  // choice waits for the children's row counts or the join has no columns.
  enum class TScanSide : uint8_t { None, Left, Right };
  TScanSide FPlannedScanSide = TScanSide::None;
  // Per link: the written position of the FROM item it comes from (empty
  // when the items were joined as written).
  std::vector<int32_t> FLinkRanks;
  // The side searched through the hash (None: through a table).
  TScanSide FHashedSide = TScanSide::None;

  // ---- execution state ----
  std::unique_ptr<TVLRExpression> FTempFilterExpr;
  std::vector<TVLRExprNodeConst*> FConstList;
  // The filter's equality per join column, in FConstList's order.
  std::vector<TVLRExprNode*> FEqualityList;
  // The key search (PrepareKeySearch): the join column (k of the lists)
  // leading the index, its field in the filter table, the key buffer, the
  // index's uniqueness, and the index the filter table had before.
  bool FKeySearch = false;
  int32_t FKeyColumn = -1;
  int32_t FKeyFieldNo = -1;
  TVLRBaseFieldType FKeyFieldType = bftUnknown;
  std::vector<uint8_t> FKeyBuffer;
  bool FKeyUnique = false;
  bool FIndexChanged = false;
  WideString FSavedIndexName;
  WideString FSavedIndexFieldNames;
  // The current scan row's partners come from the key search.
  bool FKeyRunActive = false;
  // The scan row's values a key search and the filter's constants read,
  // and the key value it writes: kept, so that their blocks serve the next
  // scan row instead of new ones.
  TVLRVariant FProbeValue;
  TVLRVariant FProbeKeyValue;
  TVLRVariant FJoinValue;
  // The child scanned, read through its operator (streamed or not).
  TVLRAO* FScanAO = nullptr;
  TVLRTable* FFilterTable = nullptr;
  bool FScanLeft = true;
  bool FScanningRestRecords = false;
  bool FFilterApplied = false;
  bool FFilterTableEmpty = false;
  bool FAtEnd = false;
  // FULL OUTER: the filter records that had a partner, by bookmark.
  std::set<TBookmark> FScannedRecords;

  // ---- hash search state ----
  static constexpr uint32_t kNoRow = ~uint32_t{0};
  TVLRAO* FHashedAO = nullptr;
  // Every column of the hashed child, row after row.
  std::deque<TVLRVariant> FHashedValues;
  size_t FHashedWidth = 0;
  uint32_t FHashedRows = 0;
  // Which columns of the hashed child are kept (those the statement shows
  // and the key's).
  std::vector<bool> FHashedStored;
  // The hashed child's column of each join column.
  std::vector<int32_t> FHashedKeyColumns;
  // Per row its key's hash; chains of rows by bucket in row order.
  std::vector<uint32_t> FRowHashes;
  std::vector<uint32_t> FBucketFirst;
  std::vector<uint32_t> FRowNext;
  // A key column whose rows differ in type: equal values may hash apart,
  // so every search reads all rows.
  bool FHashMixedTypes = false;
  std::vector<TVLRBaseFieldType> FHashedKeyTypes;
  // The scan row's key and its hash; whether candidates follow the chain
  // (else every row in order).
  std::deque<TVLRVariant> FProbeValues;
  uint32_t FProbeHash = 0;
  bool FProbeByChain = false;
  // The kept row the join stands on (kNoRow: none).
  uint32_t FHashRow = kNoRow;
};

namespace ao_join {

// The first column of an index's ";"-separated list.
WideString FirstIndexField(const WideString& fields);
// Whether an index's ";"-separated list holds name, in any case.
bool ListHoldsName(const WideString& list, WideStringView name);

}  // namespace ao_join

}  // namespace vlr
