/*
 * Finds rows that meet key conditions and filter expressions, through an index range when that is
 * estimated to cost fewer pages than a scan. FindRecord collects the conditions in FConditions,
 * merges them, sets FFirst and FSecond to the numbers of those that bound the scan, and starts one
 * of four scans. These numbers are places in FConditions, so its order must hold while a scan
 * runs. Lists, scan states and the last choice stay with the cursor and are borrowed by swap or
 * move. A search object serves one FindRecord call, since its conditions pile up until the
 * destructor.
 */
#include "dbengine/tables/vlr_table_search.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "dbengine/foundation/vlr_container_messages.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_field_types.h"
#include "dbengine/foundation/vlr_installed_hook.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_expression_interface.h"
#include "dbengine/tables/vlr_record_bitmap.h"
#include "dbengine/tables/vlr_table_data.h"
#include "dbengine/tables/vlr_tables_messages.h"

namespace vlr {

// ---- merging ------------------------------------------------------------------------

namespace {

// What two conditions on one index come to. None leaves both standing, Empty means no key can meet
// both, C1 and C2 name the one that implies the other, Shorter and Longer pick by the number of
// key fields, and Equal turns two bounds that meet in one key into an equality.
enum class TMerge { None, Empty, C1, C2, Shorter, Longer, Equal };

int32_t Sign(int32_t value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// Picks by the sign of cmp.
TMerge BySign(int32_t cmp, TMerge below, TMerge same, TMerge above) {
  return cmp < 0 ? below : (cmp == 0 ? same : above);
}

// For outcomes that hold only with certain field counts. Otherwise the answer is None, which loses
// a merge but no condition.
TMerge If(bool holds, TMerge outcome) { return holds ? outcome : TMerge::None; }

// The table of the header comment. c1_has_m: C1's count is M (the larger);
// c1_has_small: C1's count is m; likewise for C2.
TMerge MergeOutcome(TVLRSearchCondition c1, TVLRSearchCondition c2, int32_t cmp, bool c1_has_large,
                    bool c1_has_small, bool c2_has_large, bool c2_has_small, bool counts_equal) {
  using enum TMerge;
  // cmp compares C1's key with C2's on their common leading fields. With a = 5 and a < 9 it is -1,
  // so the equality alone remains; with a = 5 and a < 3 it is 1 and nothing can match. At 0 the
  // field counts decide, because a shorter key stands for all longer keys that begin with it.
  switch (c1) {
    case scEqual:
      switch (c2) {
        case scEqual: return BySign(cmp, Empty, Longer, Empty);
        // On a tie, (a, b) = (5, 3) contradicts a < 5, but a = 5 and (a, b) < (5, 3) still share
        // rows such as (5, 1). So Empty needs the equality to have the larger count.
        case scLower: return BySign(cmp, C1, If(c1_has_large, Empty), Empty);
        case scGreater: return BySign(cmp, Empty, If(c1_has_large, Empty), C1);
        case scLowerEqual: return BySign(cmp, C1, If(c1_has_large, C1), Empty);
        case scGreaterEqual: return BySign(cmp, Empty, If(c1_has_large, C1), C1);
        default: return None;
      }
    case scLower:
      switch (c2) {
        case scEqual: return BySign(cmp, Empty, If(c2_has_large, Empty), C2);
        // On a tie the shorter of two exclusive bounds is stricter: a < 5 shuts out (5, 1), which
        // (a, b) < (5, 3) admits.
        case scLower: return BySign(cmp, C1, Shorter, C2);
        case scGreater: return BySign(cmp, Empty, Empty, None);
        case scLowerEqual: return BySign(cmp, C1, C1, C2);
        // On a tie, a < 5 and (a, b) >= (5, 3) have nothing in common, while (a, b) < (5, 3) and a
        // >= 5 meet in (5, 1). Hence the test that C1 has the smaller count.
        case scGreaterEqual: return BySign(cmp, Empty, If(c1_has_small, Empty), None);
        default: return None;
      }
    case scGreater:
      switch (c2) {
        case scEqual: return BySign(cmp, C2, If(c2_has_large, Empty), Empty);
        case scLower: return BySign(cmp, None, Empty, Empty);
        case scGreater: return BySign(cmp, C2, Shorter, C1);
        case scLowerEqual: return BySign(cmp, None, If(c1_has_small, Empty), Empty);
        case scGreaterEqual: return BySign(cmp, C2, C1, C1);
        default: return None;
      }
    case scLowerEqual:
      switch (c2) {
        case scEqual: return BySign(cmp, Empty, If(c2_has_large, C2), C2);
        case scLower: return BySign(cmp, C1, None, C2);
        case scGreater: return BySign(cmp, Empty, If(c2_has_small, Empty), None);
        // For inclusive bounds the longer key is the stricter one: a <= 5 admits (5, 9), (a, b) <=
        // (5, 3) does not.
        case scLowerEqual: return BySign(cmp, C1, Longer, C2);
        // a <= 5 and a >= 5 leave a = 5. With different counts, as in a <= 5 and (a, b) >= (5, 3),
        // a range remains and both bounds are kept.
        case scGreaterEqual: return BySign(cmp, Empty, If(counts_equal, Equal), None);
        default: return None;
      }
    case scGreaterEqual:
      switch (c2) {
        case scEqual: return BySign(cmp, C2, If(c2_has_large, C2), Empty);
        case scLower: return BySign(cmp, None, If(c2_has_small, Empty), Empty);
        case scGreater: return BySign(cmp, C2, C2, C1);
        case scLowerEqual: return BySign(cmp, None, If(counts_equal, Equal), Empty);
        case scGreaterEqual: return BySign(cmp, C2, Longer, C1);
        default: return None;
      }
    default:
      return None;
  }
}

// Takes over the key alone. The target keeps its IndexID and Expression, which suits a merge,
// since both sides are on one index.
void TakeKey(TVLRScanSearchCondition& target, const TVLRScanSearchCondition& source) {
  target.Condition = source.Condition;
  target.KeyRecordBuffer = source.KeyRecordBuffer;
  target.KeyFieldCount = source.KeyFieldCount;
}

// The keys are compared last, once index, condition and field count agree, so the comparison
// covers both in full. A condition with scNone or without a key buffer is no duplicate of another.
bool SameKeyCondition(IVLRIndexManager& index_manager, const TVLRScanSearchCondition& a,
                      const TVLRScanSearchCondition& b) {
  return a.IndexID == b.IndexID && a.Condition == b.Condition && a.Condition != scNone &&
         a.KeyFieldCount == b.KeyFieldCount && a.KeyRecordBuffer != nullptr && b.KeyRecordBuffer != nullptr &&
         index_manager.CompareRecordBuffersByIndex(a.IndexID, a.KeyRecordBuffer, b.KeyRecordBuffer,
                                                   a.KeyFieldCount) == 0;
}

}  // namespace

// Tries to fold c2 into c1. Afterwards either empty is set, or merged is set and c1 stands for
// both, or neither is set and c1 is unchanged. Both must be on the same index, since the keys are
// compared by c1's IndexID.
void MergeScanConditions(IVLRIndexManager& index_manager, TVLRScanSearchCondition& c1,
                         const TVLRScanSearchCondition& c2, bool& merged, bool& empty) {
  merged = false;
  empty = false;
  if (c1.KeyRecordBuffer == nullptr || c2.KeyRecordBuffer == nullptr) return;
  if (c1.Condition == scNone || c2.Condition == scNone) return;
  const int32_t small = std::min(c1.KeyFieldCount, c2.KeyFieldCount);
  const int32_t large = std::max(c1.KeyFieldCount, c2.KeyFieldCount);
  // Only the fields both keys have are compared: (5, 3) against 5 gives 0, and MergeOutcome then
  // settles the tie by the field counts.
  const int32_t cmp =
      Sign(index_manager.CompareRecordBuffersByIndex(c1.IndexID, c1.KeyRecordBuffer, c2.KeyRecordBuffer, small));
  const TMerge outcome =
      MergeOutcome(c1.Condition, c2.Condition, cmp, c1.KeyFieldCount == large, c1.KeyFieldCount == small,
                   c2.KeyFieldCount == large, c2.KeyFieldCount == small, small == large);
  // Fewer key fields: C1 on a tie; more key fields: C1 on a tie.
  const TVLRScanSearchCondition& shorter = c2.KeyFieldCount < c1.KeyFieldCount ? c2 : c1;
  const TVLRScanSearchCondition& longer = c2.KeyFieldCount > c1.KeyFieldCount ? c2 : c1;
  // A copy, because shorter and longer may refer to c1 itself, and the Equal case changes the
  // condition before TakeKey writes c1.
  TVLRScanSearchCondition chosen;
  switch (outcome) {
    case TMerge::None:
      return;
    case TMerge::Empty:
      empty = true;
      return;
    case TMerge::C1:
      chosen = c1;
      break;
    case TMerge::C2:
      chosen = c2;
      break;
    case TMerge::Shorter:
      chosen = shorter;
      chosen.KeyFieldCount = small;
      break;
    case TMerge::Longer:
      chosen = longer;
      chosen.KeyFieldCount = large;
      break;
    case TMerge::Equal:
      chosen = longer;
      chosen.KeyFieldCount = large;
      chosen.Condition = scEqual;
      break;
  }
  TakeKey(c1, chosen);
  merged = true;
}

// Drops a key condition when another in the list says the same, so of several copies the last one
// stays. Expression conditions are left alone.
void RemoveDuplicateScanConditions(IVLRIndexManager& index_manager, TVLRSearchConditions& conditions) {
  size_t p = 0;
  while (p < conditions.size() && conditions.size() > 1) {
    bool duplicate = false;
    if (conditions[p].IsKeyCondition()) {
      for (size_t q = 0; q < conditions.size() && !duplicate; ++q) {
        duplicate = q != p && conditions[q].IsKeyCondition() &&
                    SameKeyCondition(index_manager, conditions[p].Key, conditions[q].Key);
      }
    }
    if (duplicate) {
      // p stays where it is after an erase, because the next condition has moved into its place.
      conditions.erase(conditions.begin() + static_cast<std::ptrdiff_t>(p));
    } else {
      ++p;
    }
  }
}

// Returns true when the conditions cannot be met, and then leaves the list as it was. Otherwise
// key conditions come first, grouped by index, then the expressions in their old order.
// ChooseCheapestIndexRange needs the grouping to find a range's two bounds side by side, and
// TakeKeptChoice compares the expressions place by place.
bool OptimizeScanConditions(IVLRIndexManager& index_manager, TVLRSearchConditions& conditions) {
  // A lone key condition (FindKey) has nothing to merge with.
  if (conditions.size() == 1 && conditions.front().IsKeyCondition()) return false;
  bool empty = false;
  size_t key_conditions = 0;
  for (const TVLRSearchConditionItem& item : conditions) {
    if (!item.IsKeyCondition()) {
      empty = item.Expression->IsIncompatible();
    } else {
      ++key_conditions;
    }
  }
  if (empty) return true;
  if (key_conditions <= 1) {
    // Nothing to merge: the key condition goes first, as a merge puts it.
    const auto key = std::find_if(conditions.begin(), conditions.end(),
                                  [](const TVLRSearchConditionItem& item) { return item.IsKeyCondition(); });
    // Moves the key to the front and the conditions before it one place on: [E1, E2, K] becomes
    // [K, E1, E2]. A kept choice depends on this, as it has set FFirst to 0 beforehand.
    if (key != conditions.end()) std::rotate(conditions.begin(), key, key + 1);
    return false;
  }
  // The indexes in order of their first key condition.
  std::vector<int32_t> index_ids;
  for (const TVLRSearchConditionItem& item : conditions) {
    if (item.IsKeyCondition() && std::find(index_ids.begin(), index_ids.end(), item.Key.IndexID) == index_ids.end()) {
      index_ids.push_back(item.Key.IndexID);
    }
  }
  TVLRSearchConditions merged_conditions;
  merged_conditions.reserve(conditions.size());
  for (int32_t index_id : index_ids) {
    // Entries from here on belong to this index. Earlier ones are on other indexes and must not be
    // merged with its keys.
    const size_t group_start = merged_conditions.size();
    for (const TVLRSearchConditionItem& item : conditions) {
      if (!item.IsKeyCondition() || item.Key.IndexID != index_id) continue;
      bool absorbed = false;
      for (size_t d = group_start; d < merged_conditions.size() && !absorbed; ++d) {
        bool merged = false;
        // Take a >= 2, a <= 9 and a <= 5 on one index. The first two give None and stand side by
        // side; the third gives None with a >= 2 and C2 with a <= 9, which becomes a <= 5. What is
        // left is the range from 2 to 5.
        MergeScanConditions(index_manager, merged_conditions[d].Key, item.Key, merged, empty);
        if (empty) return true;
        absorbed = merged;
      }
      if (!absorbed) merged_conditions.push_back(item);
    }
  }
  // A merge changes an entry without comparing it again with the others of its group, so two of
  // them may have become the same.
  RemoveDuplicateScanConditions(index_manager, merged_conditions);
  for (const TVLRSearchConditionItem& item : conditions) {
    if (!item.IsKeyCondition()) merged_conditions.push_back(item);
  }
  conditions = std::move(merged_conditions);
  return false;
}

// ---- choosing the scan ----------------------------------------------------------------

TVLRTableSearch::TVLRTableSearch(TVLRTableData& table, TVLRCursor& cursor)
    : FTable(table),
      FCursor(cursor),
      FIndexManager(table.IndexManager()),
      FSessionID(cursor.Session() != nullptr ? cursor.Session()->SessionID() : 0) {
  // The room belongs to the cursor, is made by its first search and serves the later ones. The
  // cursor must therefore outlive this object.
  std::unique_ptr<TVLRKeptSearchRoom>& room = cursor.KeptSearchRoom();
  if (room == nullptr) room = std::make_unique<TVLRKeptSearchRoom>();
  FRoom = room.get();
  // A search run inside this one's checks finds the list taken: it makes
  // its own, and this one's goes back last.
  FConditions.swap(FRoom->Conditions);
}

TVLRTableSearch::~TVLRTableSearch() {
  // Cleared before it goes back, so the room gets a list with its capacity but without pointers to
  // this search's expressions and keys.
  FConditions.clear();
  FRoom->Conditions.swap(FConditions);
}

namespace {

// Also null when there is no index manager, which leaves callers a single pointer to test.
const TVLRIndexDef* IndexDefOf(IVLRIndexManager* index_manager, int32_t index_id) {
  if (index_manager == nullptr) return nullptr;
  return static_cast<const TVLRIndexDef*>(index_manager->IndexDefs().GetDefByObjectId(index_id));
}

// The costs of a search in pages read. A memory table's rows count as if
// they lay on pages of a disk table's size.
constexpr double kCostPageBytes = 4096;

// The pages rows of bytes_per_row fill.
double PagesOf(double rows, double bytes_per_row) {
  // A row larger than a page still counts as one page, so the divisor does not fall below 1. Rows
  // of 100 bytes go 40 to a page, and 1000 of them fill 25 pages.
  const double per_page = std::max(1.0, std::floor(kCostPageBytes / std::max(1.0, bytes_per_row)));
  return std::ceil(rows / per_page);
}

// The distinct pages among pages that reads of rows scattered over them
// touch (each row on a page drawn at random): an index range reads each
// page once, however many of its rows it holds.
double TouchedPages(double rows, double pages) {
  // Keeps an empty table's 0 pages out of the division. For 25 pages and 10 rows the formula below
  // gives 25 * (1 - 0.96^10), about 8.4 pages, since some rows share a page.
  if (pages <= 1) return std::min(rows, pages);
  return pages * (1 - std::pow(1 - 1 / pages, rows));
}

// A key's bytes in an index: its columns and the row's address.
double KeyBytes(const TVLRTableData& table, const TVLRIndexDef& index) {
  // Starts with the address, so the result is above zero and can be divided by, even if no
  // column's field is found.
  double bytes = sizeof(TVLRRecordID);
  if (table.FieldManager() == nullptr) return bytes;
  const TVLRFieldDefs& fields = table.FieldManager()->FieldDefs();
  for (int32_t i = 0; i < index.ColumnCount(); ++i) {
    if (const TVLRFieldDef* field = fields.GetFieldDefByName(index.GetIndexColumn(i).FieldName())) {
      bytes += field->DiskDataSize();
    }
  }
  return bytes;
}

// ChooseUniqueEqualityCondition takes an equality on such an index at once, as for a unique one,
// without asking for an estimate.
bool FirstColumnIsAutoInc(const TVLRTableData& table, const TVLRIndexDef& index) {
  if (index.ColumnCount() == 0 || table.FieldManager() == nullptr) return false;
  const TVLRIndexColumn& column = index.GetIndexColumn(0);
  const TVLRFieldDefs& fields = table.FieldManager()->FieldDefs();
  // The column keeps its name's CRC: no case mapping on every search.
  const int32_t field_no = fields.GetDefNumberByName(column.FieldName(), column.NameCRC());
  const TVLRFieldDef* field = field_no < 0 ? nullptr : fields.GetDef(field_no);
  return field != nullptr && IsAutoIncAdvancedFieldType(field->AdvancedFieldType());
}

}  // namespace

// Looks for a condition that makes cost estimates needless: the first equality on a unique or
// auto-increment index, else the sole equality, else the sole key condition if it is on the
// cursor's index. Returns its number, or -1 when the costs must decide.
int32_t TVLRTableSearch::ChooseUniqueEqualityCondition(const TVLRSearchConditions& conditions,
                                                       int32_t cursor_index_id) {
  int32_t equalities = 0;
  int32_t only_equality = -1;
  int32_t key_conditions = 0;
  int32_t only_key_condition = -1;
  for (size_t i = 0; i < conditions.size(); ++i) {
    const TVLRSearchConditionItem& item = conditions[i];
    if (!item.IsKeyCondition() || item.Key.IndexID == -1) continue;
    ++key_conditions;
    only_key_condition = static_cast<int32_t>(i);
    if (item.Key.Condition != scEqual) continue;
    const TVLRIndexDef* index = IndexDefOf(FIndexManager, item.Key.IndexID);
    if (index != nullptr && (index->Unique() || FirstColumnIsAutoInc(FTable, *index))) {
      return static_cast<int32_t>(i);
    }
    ++equalities;
    only_equality = static_cast<int32_t>(i);
  }
  if (equalities == 1) return only_equality;
  // A range on the cursor's own index delivers rows in the cursor's order, so ScanCursorIndex can
  // stop at the first match. The test fails for a cursor without an index, because conditions with
  // IndexID -1 were passed over above.
  if (key_conditions == 1 && conditions[static_cast<size_t>(only_key_condition)].Key.IndexID == cursor_index_id) {
    return only_key_condition;
  }
  return -1;
}

// Estimates each key condition, or pair of neighbours on one index, and weighs the narrowest
// against reading the table. False means no estimate was below the row count, and the caller falls
// back to the first key condition. True with first and second at -1 is an answer of its own: the
// table scan is cheaper, and no fallback may follow.
bool TVLRTableSearch::ChooseCheapestIndexRange(int32_t session_id, const TVLRSearchConditions& conditions,
                                               int32_t cursor_index_id, const TVLRRecordID& current_record_id,
                                               bool go_forward, int32_t& first, int32_t& second) {
  const int64_t total = FTable.InternalGetRecordCount();
  int64_t best = total;
  bool chosen = false;
  const auto count = static_cast<int32_t>(conditions.size());
  for (int32_t i = 0; i < count; ++i) {
    const TVLRSearchConditionItem& low = conditions[static_cast<size_t>(i)];
    if (!low.IsKeyCondition() || low.Key.IndexID == -1) continue;
    // Without a partner, the one condition is passed as both ends of the range.
    int32_t high = i;
    if (i + 1 < count && conditions[static_cast<size_t>(i + 1)].IsKeyCondition() &&
        conditions[static_cast<size_t>(i + 1)].Key.IndexID == low.Key.IndexID) {
      high = i + 1;
    }
    if (IndexDefOf(FIndexManager, low.Key.IndexID) == nullptr) RaiseVLR(20058, SPointerIsNil);
    const int64_t estimate = FIndexManager->GetApproxRangeRecordCount(
        low.Key.IndexID, session_id, total, low.Key, conditions[static_cast<size_t>(high)].Key);
    // Strictly less, so the earlier range stays on a tie and one as large as the table is not
    // chosen.
    if (estimate < best) {
      first = i;
      second = high == i ? -1 : high;
      best = estimate;
      chosen = true;
    }
    // Steps over the partner, which this range has already used.
    i = high;
  }
  if (!chosen) return false;
  // A search that goes on in storage order passes the rows from the
  // current one on; a new one, or one in the cursor's order, every row.
  int64_t scanned = total;
  if (cursor_index_id == -1 && !FRestart) {
    const int64_t rec_no = FTable.RecordManager()->GetApproximateRecNo(current_record_id, session_id);
    // With 1000 rows and the cursor near row 900, a forward scan has 100 rows to go and a backward
    // one 900. The position is approximate, hence the clamp.
    scanned = std::clamp<int64_t>(go_forward ? total - rec_no : rec_no, 0, total);
  }
  const double row_bytes = FCursor.FieldDefs().Count() > 0 ? FCursor.GetDiskRecordSize() : 1;
  const TVLRIndexDef& index = *IndexDefOf(FIndexManager, conditions[static_cast<size_t>(first)].Key.IndexID);
  const auto rows = static_cast<double>(best);
  // The range reads its part of the index's leaves and the pages its rows
  // lie on; a scan reads the pages of the rows it passes.
  const double range_pages = rows / std::max(1.0, std::floor(kCostPageBytes / KeyBytes(FTable, index))) +
                             TouchedPages(rows, PagesOf(static_cast<double>(total), row_bytes));
  // Say 10000 rows of 100 bytes fill 250 pages and 16-byte keys go 256 to a page. Then 100 matches
  // cost about 0.4 + 82.5 pages and the index wins, while 5000 matches cost 19.5 plus nearly 250
  // and the scan wins. The scan also wins a tie.
  if (range_pages >= PagesOf(static_cast<double>(scanned), row_bytes)) first = second = -1;
  return true;
}

// The fallback when no estimate came out below the row count. List order decides here, not cost.
int32_t TVLRTableSearch::ChooseFirstKeyCondition(const TVLRSearchConditions& conditions) {
  for (size_t i = 0; i < conditions.size(); ++i) {
    if (conditions[i].IsKeyCondition() && conditions[i].Key.IndexID != -1) return static_cast<int32_t>(i);
  }
  return -1;
}

// Sets first to the condition where the scan begins and second to the one where it ends, or to -1
// if there is none. Both at -1 mean that the table itself is read.
void TVLRTableSearch::ChooseScanConditions(int32_t session_id, const TVLRSearchConditions& conditions,
                                           int32_t cursor_index_id, const TVLRRecordID& current_record_id,
                                           bool go_forward, int32_t& first, int32_t& second) {
  first = second = -1;
  first = ChooseUniqueEqualityCondition(conditions, cursor_index_id);
  if (first == -1 &&
      !ChooseCheapestIndexRange(session_id, conditions, cursor_index_id, current_record_id, go_forward, first,
                                second)) {
    first = ChooseFirstKeyCondition(conditions);
  }
  if (first == -1 || second == -1) return;
  const TVLRScanSearchCondition& a = conditions[static_cast<size_t>(first)].Key;
  const TVLRScanSearchCondition& b = conditions[static_cast<size_t>(second)].Key;
  if (IndexDefOf(FIndexManager, a.IndexID) == nullptr) RaiseVLR(20059, SPointerIsNil);
  // For a >= 2 and a <= 5, a forward scan begins at 2 and ends at 5. A backward one has the two
  // swapped, so it begins at 5 and ends at 2.
  const bool first_is_lower = FIndexManager->CompareConditions(a.IndexID, a, b) < 0;
  // Forward scans start at the lower bound, backward ones at the upper.
  if (first_is_lower != go_forward) std::swap(first, second);
}

// ---- the search -------------------------------------------------------------------------

namespace table_search_counts {

// Counts the searches that asked their expressions for key conditions in full, not those that a
// kept choice served.
std::atomic<int64_t>& Extractions() {
  static std::atomic<int64_t> count{0};
  return count;
}

std::atomic<int64_t>& StoredValueQuestions() {
  static std::atomic<int64_t> count{0};
  return count;
}

}  // namespace table_search_counts

namespace {

// The expressions' index-served parts as key conditions for one search;
// they go back to their expressions when it ends, also after a failure.
// The lists take the room the cursor's last search left; a search run
// inside this one's checks finds it taken and makes its own.
class TExtractedConditions {
 public:
  explicit TExtractedConditions(TVLRKeptSearchRoom& room) : FRoom(room) {
    FInfo.swap(FRoom.LentRecords);
    FKeys.Swap(FRoom.Lent);
  }
  ~TExtractedConditions() {
    try {
      // Has to come before FInfo is cleared, since FInfo is the record of what was lent. The catch
      // is there because an exception must not leave a destructor.
      TVLRScanSearchConditionArray::ReturnConditionsToExpressions(FInfo);
    } catch (const std::exception&) {
      // The search's own failure, if any, is the one to report.
    }
    FInfo.clear();
    FRoom.LentRecords.swap(FInfo);
    FKeys.Clear();
    FRoom.Lent.Swap(FKeys);
  }
  // A copy would return the same conditions to their expressions twice.
  TExtractedConditions(const TExtractedConditions&) = delete;
  TExtractedConditions& operator=(const TExtractedConditions&) = delete;

  TVLRExtractedConditionsInfo& Info() { return FInfo; }
  // The key conditions lent, empty until the expressions lend them.
  TVLRScanSearchConditionArray& Keys() { return FKeys; }

  // Appends to conditions the key conditions the index definitions can
  // serve of its expression conditions.
  void Extract(const TVLRIndexDefs& index_defs, TVLRSearchConditions& conditions) {
    TVLRScanSearchConditionArray& array = FKeys;
    array.Clear();
    for (const TVLRSearchConditionItem& item : conditions) {
      if (item.IsKeyCondition()) continue;
      if (auto* scan = dynamic_cast<IVLRScanExpression*>(item.Expression)) array.AddExpression(scan);
    }
    // The first count entries are the expressions just added. What the extraction appends after
    // them are the key conditions lent.
    const int32_t count = array.Count();
    if (count == 0) return;
    array.ExtractConditionsFromExpressions(index_defs, FInfo);
    for (int32_t i = count; i < array.Count(); ++i) {
      TVLRSearchConditionItem item;
      item.Key = array.Items(i);
      // The copy in the list drops its link to the expression. FInfo keeps what the return needs.
      item.Key.Expression = nullptr;
      if (item.Key.IndexID != -1) conditions.push_back(item);
    }
  }

 private:
  TVLRKeptSearchRoom& FRoom;
  TVLRExtractedConditionsInfo FInfo;
  TVLRScanSearchConditionArray FKeys;
};

// Runs its action when the scope ends.
template <class TAction>
class TSearchScopeEnd {
 public:
  explicit TSearchScopeEnd(TAction action) : FAction(std::move(action)) {}
  // Runs on a normal return and on an exception alike. Since this is a destructor, the action
  // itself must not throw.
  ~TSearchScopeEnd() { FAction(); }
  TSearchScopeEnd(const TSearchScopeEnd&) = delete;
  TSearchScopeEnd& operator=(const TSearchScopeEnd&) = delete;

 private:
  TAction FAction;
};

// A scratch record buffer lent by the table's pool for one search.
class TScratchBuffer {
 public:
  explicit TScratchBuffer(TVLRTableData& table) : FPool(table.RecordBufferCache()) {
    // A pooled buffer has to go back to the pool, while a table without a pool gets one that FOwn
    // frees. FPool also tells the destructor which case it has.
    if (FPool != nullptr) {
      FBuffer = FPool->GetBuffer();
    } else {
      FOwn.resize(static_cast<size_t>(table.GetRecordBufferSize()));
      FBuffer = FOwn.data();
    }
  }
  ~TScratchBuffer() {
    if (FPool != nullptr) FPool->FreeBuffer(FBuffer);
  }
  // A copy would give the same buffer back to the pool twice.
  TScratchBuffer(const TScratchBuffer&) = delete;
  TScratchBuffer& operator=(const TScratchBuffer&) = delete;
  void* Get() const { return FBuffer; }

 private:
  TVLRRecordBufferCache* FPool;
  std::vector<uint8_t> FOwn;
  void* FBuffer = nullptr;
};

void AddKeyCondition(TVLRSearchConditions& conditions, const TVLRScanSearchCondition& condition) {
  if (condition.IndexID == -1) return;
  TVLRSearchConditionItem item;
  item.Key = condition;
  item.Key.Expression = nullptr;
  conditions.push_back(item);
}

// A null expression adds nothing, so FindRecord can pass on the cursor's filters without testing
// them.
void AddExpressionCondition(TVLRSearchConditions& conditions, IVLRExpression* expression) {
  if (expression == nullptr) return;
  TVLRSearchConditionItem item;
  item.Expression = expression;
  conditions.push_back(item);
}

}  // namespace

// Returns true with the row's id in result_record_id when a row is found. With a record_bitmap and
// no stop at the first row, the matches go into the bitmap and the result is false, so false does
// not mean that nothing matched.
bool TVLRTableSearch::FindRecord(IVLRExpression* search_expression, const TVLRScanSearchCondition* key_condition,
                                 bool restart, bool go_forward, TVLRRecordID* result_record_id,
                                 TVLRRecordBitmap* record_bitmap, bool stop_at_first_found_record) {
  if (FTable.InternalGetRecordCount() == 0) return false;
  FRestart = restart;
  FGoForward = go_forward;
  FResultRecordID = result_record_id;
  FRecordBitmap = record_bitmap;
  FStopAtFirstFoundRecord = stop_at_first_found_record;

  // BuildScanConditions. Room for the usual few at once.
  FConditions.reserve(8);
  if (key_condition != nullptr) AddKeyCondition(FConditions, *key_condition);
  AddExpressionCondition(FConditions, search_expression);
  AddExpressionCondition(FConditions, FCursor.FilterExpression());
  AddExpressionCondition(FConditions, FCursor.SQLFilterExpression());
  AddExpressionCondition(FConditions, FCursor.KeptSQLFilterBeneath());
  // The cursor's range becomes ordinary key conditions on its index and takes part in the merge: a
  // range end of <= 9 and a key condition of <= 5 on that index come down to <= 5.
  if (FCursor.RangeStartBuffer() != nullptr) {
    AddKeyCondition(FConditions, {FCursor.RangeStartExclusive() ? scGreater : scGreaterEqual,
                                  FCursor.RangeStartBuffer(), FCursor.RangeStartKeyFieldCount(), FCursor.IndexID(),
                                  nullptr});
  }
  if (FCursor.RangeEndBuffer() != nullptr) {
    AddKeyCondition(FConditions, {FCursor.RangeEndExclusive() ? scLower : scLowerEqual, FCursor.RangeEndBuffer(),
                                  FCursor.RangeEndKeyFieldCount(), FCursor.IndexID(), nullptr});
  }

  // Has to live until the scan at the end is over, because key conditions in FConditions come from
  // what the expressions lent.
  TExtractedConditions extracted(*FRoom);
  // A search for the first row from the start is what a sub-query asks
  // again for every outer row, and the list of all rows seen what a held
  // query builds again at each run: their choice is kept from one to the
  // next.
  const bool keeps_choice = FIndexManager != nullptr && key_condition == nullptr && restart &&
                            (record_bitmap == nullptr ? stop_at_first_found_record : !stop_at_first_found_record);
  if (FIndexManager == nullptr) {
    for (const TVLRSearchConditionItem& item : FConditions) {
      if (!item.IsKeyCondition() && item.Expression->IsIncompatible()) return false;
    }
  } else if (keeps_choice && TakeKeptChoice(extracted.Keys(), extracted.Info())) {
    // Needed after a kept choice too: it moves the new key condition to place 0, where FFirst
    // already points, and the expressions are asked again whether they can be met.
    if (OptimizeScanConditions(*FIndexManager, FConditions)) return false;
  } else {
    ++table_search_counts::Extractions();
    extracted.Extract(FIndexManager->IndexDefs(), FConditions);
    if (OptimizeScanConditions(*FIndexManager, FConditions)) return false;
  }
  // Already set when a kept choice was taken, and then no estimates are made.
  if (FFirst == -1) {
    ChooseScanConditions(FSessionID, FConditions, FCursor.IndexID(), FCursor.CurrentRecordID, go_forward, FFirst,
                         FSecond);
    if (keeps_choice) KeepChoice(extracted.Info());
  }
  TellSearchObserver();
  return ScanForRecord();
}

int64_t TVLRTableSearch::ConditionExtractionCount() { return table_search_counts::Extractions(); }

int64_t TVLRTableSearch::StoredValueQuestionCount() {
  return table_search_counts::StoredValueQuestions().load(std::memory_order_relaxed);
}

void TVLRTableSearch::ExpressionConditions(std::vector<IVLRExpression*>& expressions) const {
  expressions.clear();
  for (const TVLRSearchConditionItem& item : FConditions) {
    if (!item.IsKeyCondition()) expressions.push_back(item.Expression);
  }
}

// Reuses an earlier choice if this search has the same expression objects in the same order and
// the table the same indexes. On success the key condition is appended and FFirst, FSecond and
// FKept are set. On false FConditions is unchanged and FindRecord goes on to the full extraction.
bool TVLRTableSearch::TakeKeptChoice(TVLRScanSearchConditionArray& array, TVLRExtractedConditionsInfo& extracted) {
  TVLRKeptScanChoice* kept = FCursor.KeptScanChoice().get();
  // Only expression conditions: a key condition of the caller or of the
  // cursor's range takes part in the choice.
  if (kept == nullptr || FConditions.size() != kept->Expressions.size()) return false;
  for (size_t i = 0; i < FConditions.size(); ++i) {
    if (FConditions[i].IsKeyCondition() || FConditions[i].Expression != kept->Expressions[i]) return false;
  }
  // An index made or dropped since may serve another part, or none.
  const TVLRIndexDefs& index_defs = FIndexManager->IndexDefs();
  if (index_defs.Count() != static_cast<int32_t>(kept->IndexIDs.size())) return false;
  for (int32_t i = 0; i < index_defs.Count(); ++i) {
    // Equal counts are not enough: one index may have been dropped and another made. So the ids
    // are compared in order.
    if (index_defs.GetIndexDef(i)->ObjectID() != kept->IndexIDs[static_cast<size_t>(i)]) return false;
  }
  IVLRScanExpression* source = kept->Source;
  array.Clear();
  if (!source->ExtractKeptIndexScanCondition(index_defs, kept->Part, kept->IndexID, array, extracted)) return false;
  // One equality, as the choice kept: the same merge and choice follow.
  TVLRSearchConditionItem item;
  item.Key = array.Items(0);
  item.Key.Expression = nullptr;
  FConditions.push_back(item);
  // The condition stands last at this point. 0 is its place once OptimizeScanConditions has moved
  // it to the front.
  FFirst = 0;
  FSecond = -1;
  FKept = kept;
  return true;
}

// If the choice does not qualify, this returns before it writes to kept, so an earlier choice
// stays. That does no harm, as TakeKeptChoice compares it with the conditions of each search.
void TVLRTableSearch::KeepChoice(const TVLRExtractedConditionsInfo& extracted) {
  std::unique_ptr<TVLRKeptScanChoice>& kept = FCursor.KeptScanChoice();
  // Only a choice that no value of the parts could change: one equality,
  // lent by one comparison, that drives the scan, and no other part on an
  // indexed column left to be lent with another value.
  const auto keys = std::count_if(FConditions.begin(), FConditions.end(),
                                  [](const TVLRSearchConditionItem& item) { return item.IsKeyCondition(); });
  const bool fits = keys == 1 && extracted.size() == 1 && FFirst == 0 && FSecond == -1 &&
                    FConditions[0].IsKeyCondition() && FConditions[0].Key.Condition == scEqual &&
                    FConditions[0].Key.IndexID != -1;
  if (!fits) return;
  std::vector<IVLRExpression*> expressions;
  ExpressionConditions(expressions);
  IVLRScanExpression* source = nullptr;
  const TVLRIndexDefs& index_defs = FIndexManager->IndexDefs();
  for (size_t i = 0; i < expressions.size(); ++i) {
    auto* scan = dynamic_cast<IVLRScanExpression*>(expressions[i]);
    if (scan == nullptr) continue;
    if (scan == extracted[0].Expression) source = scan;
    // One expression that could still lend a part on an indexed column is enough to give up, since
    // that part could change the choice at the next run.
    if (!scan->LeavesNoIndexedPart(index_defs)) return;
  }
  if (source == nullptr) return;
  if (kept == nullptr) kept = std::make_unique<TVLRKeptScanChoice>();
  // The kept scan state is tied to its index. The test has to come before IndexID is overwritten
  // below.
  if (kept->IndexID != FConditions[0].Key.IndexID) kept->Search.reset();
  kept->Expressions = std::move(expressions);
  kept->IndexIDs.clear();
  for (int32_t i = 0; i < index_defs.Count(); ++i) kept->IndexIDs.push_back(index_defs.GetIndexDef(i)->ObjectID());
  kept->Source = source;
  kept->Part = extracted[0].Node;
  kept->IndexID = FConditions[0].Key.IndexID;
  FKept = kept.get();
}

namespace table_search_observer {

// A function-local static is built on first use, so it is ready even for a caller that runs during
// static initialisation.
TVLRInstalledHook<TVLRSearchObserver>& Observer() {
  static TVLRInstalledHook<TVLRSearchObserver> observer;
  return observer;
}

}  // namespace table_search_observer

// Hands back the observer installed before, so that the caller can restore it.
TVLRSearchObserver SetSearchObserver(TVLRSearchObserver observer) {
  return table_search_observer::Observer().Exchange(std::move(observer));
}

void TVLRTableSearch::TellSearchObserver() const {
  TVLRInstalledHook<TVLRSearchObserver>& slot = table_search_observer::Observer();
  // Searches without an observer take no lock.
  if (!slot.Installed()) return;
  // A copy, so the call below does not depend on the slot. The slot may have been emptied since
  // Installed was asked, hence the second test.
  const TVLRSearchObserver observer = slot.Get();
  if (!observer) return;
  TVLRSearchDrive drive;
  drive.TableName = FTable.TableName();
  // Start condition first, then the end condition. A number of -1 is skipped, so a table scan is
  // reported without keys.
  for (int32_t number : {FFirst, FSecond}) {
    if (number < 0 || number >= static_cast<int32_t>(FConditions.size())) continue;
    const TVLRScanSearchCondition& key = FConditions[static_cast<size_t>(number)].Key;
    TVLRSearchDriveKey drive_key;
    drive_key.IndexID = key.IndexID;
    drive_key.Condition = key.Condition;
    drive_key.KeyFieldCount = key.KeyFieldCount;
    if (FIndexManager != nullptr) {
      const TVLRIndexDefs& defs = FIndexManager->IndexDefs();
      for (int32_t i = 0; i < defs.Count(); ++i) {
        if (defs.GetIndexDef(i)->ObjectID() == key.IndexID) drive_key.IndexName = defs.GetIndexDef(i)->Name();
      }
    }
    drive.Keys.push_back(std::move(drive_key));
  }
  observer(drive);
}

// Picks the scan by the order the cursor needs: the table read in that order, the cursor's own
// index, or another index whose matches must then be put in order.
bool TVLRTableSearch::ScanForRecord() {
  const auto count = static_cast<int32_t>(FConditions.size());
  if (FFirst >= count) RaiseVLR(10382, SInvalidConditionNumber, {FFirst, count});
  // Lent for this call only, so FBuffer and the address given to the expressions are good just
  // while the scan runs.
  TScratchBuffer scratch(FTable);
  FBuffer = scratch.Get();
  for (const TVLRSearchConditionItem& item : FConditions) {
    if (!item.IsKeyCondition()) item.Expression->AssignCursorBuffer(FBuffer);
  }
  if (FFirst == -1) return ScanTable();
  // Must be set before a scan asks CheckedByScan. The table scan returns earlier and leaves it
  // unset, so its key conditions are compared row by row.
  FKeyCheckIndexID = FConditions[static_cast<size_t>(FFirst)].Key.IndexID;
  if (FCursor.IndexID() == -1) return ScanIndexForPhysicalOrder();
  if (FConditions[static_cast<size_t>(FFirst)].Key.IndexID == FCursor.IndexID()) return ScanCursorIndex();
  return ScanOtherIndex();
}

const TVLRScanSearchCondition* TVLRTableSearch::StartCondition() const {
  return &FConditions[static_cast<size_t>(FFirst)].Key;
}

const TVLRScanSearchCondition* TVLRTableSearch::EndCondition() const {
  return FSecond == -1 ? nullptr : &FConditions[static_cast<size_t>(FSecond)].Key;
}

bool TVLRTableSearch::Found(const TVLRRecordID& record_id) {
  if (FResultRecordID != nullptr) *FResultRecordID = record_id;
  return true;
}

// Loads the row into FBuffer, where the checks expect it. On false the buffer must not be used, so
// callers skip the row or give up.
bool TVLRTableSearch::ReadRow(const TVLRRecordID& record_id, bool row_values_only) {
  TVLRNavigationInfo info;
  info.GetRecordMode = grmCurrent;
  info.RecordID = record_id;
  info.RecordBuffer = FBuffer;
  info.RowValuesOnly = row_values_only;
  FTable.ReadRecordByNavigationInfo(FSessionID, info);
  return info.GetRecordResult == grrOK;
}

// True for what the index scan settles itself: its two bounds and other key conditions on the same
// index. CreateScanSearchInfo uses this same test to pass the latter on. The two must agree, or a
// condition would go unchecked.
bool TVLRTableSearch::CheckedByScan(size_t number) const {
  const auto n = static_cast<int32_t>(number);
  if (n == FFirst || n == FSecond) return true;
  const TVLRSearchConditionItem& item = FConditions[number];
  return item.IsKeyCondition() && FKeyCheckIndexID != -1 && item.Key.IndexID == FKeyCheckIndexID;
}

std::unique_ptr<TVLRIndexSearchInfo> TVLRTableSearch::CreateScanSearchInfo(int32_t index_id) {
  // The scan state the kept choice, or else the cursor's room, holds.
  std::unique_ptr<TVLRIndexSearchInfo>& kept = FKept != nullptr ? FKept->Search : FRoom->Search;
  const int32_t kept_index_id = FKept != nullptr ? FKept->IndexID : FRoom->IndexID;
  std::unique_ptr<TVLRIndexSearchInfo> search;
  // Moved out while in use, so a nested search finds no state here and creates its own. A state
  // for another index, or one that cannot restart, is not used.
  if (kept != nullptr && kept_index_id == index_id && kept->Restart()) {
    search = std::move(kept);
  } else {
    search = FIndexManager->CreateSearchInfo(index_id);
  }
  for (size_t i = 0; i < FConditions.size(); ++i) {
    const auto n = static_cast<int32_t>(i);
    if (n != FFirst && n != FSecond && CheckedByScan(i)) search->KeyChecks.push_back(FConditions[i].Key);
  }
  return search;
}

// Puts the state back where CreateScanSearchInfo looked for it. If the kept choice now names
// another index, the state is not stored and ends with the scan that owns it.
void TVLRTableSearch::GiveBackSearchInfo(std::unique_ptr<TVLRIndexSearchInfo>& search) {
  if (search == nullptr) return;
  if (FKept == nullptr) {
    FRoom->Search = std::move(search);
    FRoom->IndexID = FKeyCheckIndexID;
  } else if (FKept->IndexID == FKeyCheckIndexID) {
    FKept->Search = std::move(search);
  }
}

// False lets ScanCursorIndex and ScanIndexForPhysicalOrder take ids from the index without reading
// the rows. A FilterRecord callback, or a non-empty condition the scan does not settle, forces the
// read.
bool TVLRTableSearch::NeedsRecordCheck() const {
  if (FCursor.FilterRecord) return true;
  for (size_t i = 0; i < FConditions.size(); ++i) {
    if (CheckedByScan(i)) continue;
    if (FConditions[i].IsKeyCondition() || !FConditions[i].Expression->IsEmpty()) return true;
  }
  return false;
}

// Answers true when the field manager, the index or a field cannot be found. A needless true costs
// a fuller read, a wrong false would leave a value out.
bool TVLRTableSearch::IndexReadsValuesStoredOutsideRow(int32_t index_id) const {
  if (FTable.FieldManager() == nullptr) return true;
  const TVLRFieldDefs& fields = FTable.FieldManager()->FieldDefs();
  const TVLRIndexDef* index = IndexDefOf(FIndexManager, index_id);
  if (index == nullptr) return true;
  for (int32_t c = 0; c < index->ColumnCount(); ++c) {
    const TVLRIndexColumn& column = index->GetIndexColumn(c);
    const int32_t field_no = fields.GetDefNumberByName(column.FieldName(), column.NameCRC());
    if (field_no < 0 || fields.GetDef(field_no)->IsStoredOutsideRow()) return true;
  }
  return false;
}

// The index's columns are asked about too, since the index manager is handed the same FBuffer the
// rows are read into.
bool TVLRTableSearch::ChecksOnlyReadRowValues(int32_t index_id) const {
  table_search_counts::StoredValueQuestions().fetch_add(1, std::memory_order_relaxed);
  return !ChecksReadValuesStoredOutsideRow() && !IndexReadsValuesStoredOutsideRow(index_id);
}

bool TVLRTableSearch::ChecksReadValuesStoredOutsideRow() const {
  // What a FilterRecord callback reads cannot be told from here, so it counts as reading outside
  // values.
  if (FCursor.FilterRecord || FTable.FieldManager() == nullptr) return true;
  for (size_t i = 0; i < FConditions.size(); ++i) {
    if (CheckedByScan(i)) continue;
    const TVLRSearchConditionItem& item = FConditions[i];
    if (!item.IsKeyCondition()) {
      if (!item.Expression->IsEmpty() && item.Expression->MayReadValuesStoredOutsideRow(FBuffer)) return true;
      continue;
    }
    if (IndexReadsValuesStoredOutsideRow(item.Key.IndexID)) return true;
  }
  return false;
}

// cmp places the row relative to the key on the key's leading fields: a row with a = 7 against a
// >= 5 gives a positive value.
bool TVLRTableSearch::RecordMatchesKeyCondition(const void* record_buffer, const TVLRScanSearchCondition& condition) {
  const int32_t cmp = FIndexManager->CompareRecordBuffersByIndex(condition.IndexID, record_buffer,
                                                                 condition.KeyRecordBuffer, condition.KeyFieldCount);
  return KeyComparisonMeets(condition.Condition, cmp);
}

// FBuffer must already hold the row named by record_id. Conditions the scan has settled are
// skipped, the rest stop at the first failure, and the FilterRecord callback comes last, for rows
// that passed the others.
bool TVLRTableSearch::RecordMatchesOtherConditions(const TVLRRecordID& record_id) {
  void* const record_buffer = FBuffer;
  // A value stored outside the row is read through the cursor, for the row
  // its current buffer holds: for the checks that is the row read just now
  // into the search's buffer, under the search's lock.
  struct TCheckedRow {
    // The destructor restores the cursor's row, so it is back in place also when an expression or
    // the callback raises.
    TVLRCursor& Cursor;
    const TVLRRecordID SavedRecordID;
    const TVLRCursor::THeldRow SavedHeldRow;
    ~TCheckedRow() {
      Cursor.CurrentRecordID = SavedRecordID;
      Cursor.HeldRow = SavedHeldRow;
    }
  } checked{FCursor, FCursor.CurrentRecordID, FCursor.HeldRow};
  FCursor.CurrentRecordID = record_id;
  FCursor.HeldRow = {static_cast<const uint8_t*>(record_buffer), record_id, FTable.TableState().TableState};
  for (size_t i = 0; i < FConditions.size(); ++i) {
    if (CheckedByScan(i)) continue;
    const TVLRSearchConditionItem& item = FConditions[i];
    if (item.IsKeyCondition()) {
      if (!RecordMatchesKeyCondition(record_buffer, item.Key)) return false;
    } else if (!item.Expression->IsEmpty() && !item.Expression->GetResult()) {
      return false;
    }
  }
  if (!FCursor.FilterRecord) return true;
  if (FCursor.Dataset == nullptr) RaiseVLR(11635, SNilPointerOccured);
  return FCursor.FilterRecord(record_buffer, FCursor.Dataset);
}

// ---- the four scans ---------------------------------------------------------------------

bool TVLRTableSearch::ScanTable() {
  if (FRecordBitmap != nullptr && FConditions.empty() && !FCursor.FilterRecord) {
    // Every row is visible: a disk table's bitmap answers without a list.
    if (!FTable.InMemory() && !FTable.Temporary()) FRecordBitmap->SetDistinct(true);
    return false;
  }
  TVLRNavigationInfo info;
  // info is request and position in one: a read leaves its row's id there and the next one goes on
  // from it. With the cursor's IndexID the rows come in the cursor's order, so the first match is
  // the nearest.
  info.IndexID = FCursor.IndexID();
  info.GetRecordMode = FGoForward ? grmNext : grmPrior;
  info.RecordID = FCursor.CurrentRecordID;
  info.RecordBuffer = FBuffer;
  info.FirstPosition = FRestart && FGoForward;
  info.LastPosition = FRestart && !FGoForward;
  // The rows read here serve only the checks.
  info.RowValuesOnly = !ChecksReadValuesStoredOutsideRow();
  // Consecutive rows: the record manager may keep the page it stands on.
  const TVLRRecordScan scan(FTable.RecordManager());
  for (;;) {
    FTable.ReadRecordByNavigationInfo(FSessionID, info);
    if (info.GetRecordResult != grrOK) return false;
    if (!RecordMatchesOtherConditions(info.RecordID)) continue;
    if (FRecordBitmap == nullptr) return Found(info.RecordID);
    FRecordBitmap->ShowRecord(info.RecordID);
  }
}

bool TVLRTableSearch::ScanCursorIndex() {
  const int32_t index_id = StartCondition()->IndexID;
  std::unique_ptr<TVLRIndexSearchInfo> search = CreateScanSearchInfo(index_id);
  // Declared after search, so at the end of the scope it runs while search still exists, on a
  // return from the loop and on an exception alike.
  const TSearchScopeEnd give_back([&] { GiveBackSearchInfo(search); });
  TVLRRecordID record_id = FCursor.CurrentRecordID;
  // Continuing from the current row needs its values in FBuffer for the index search. If the row
  // cannot be read, the search finds nothing.
  if (!FRestart && !ReadRow(record_id)) return false;
  const bool needs_check = NeedsRecordCheck();
  // Asked only of a scan that reads rows: the question looks fields up by
  // name.
  const bool values_only = needs_check && ChecksOnlyReadRowValues(index_id);
  bool restart = FRestart;
  while (FIndexManager->FindRecord(index_id, FSessionID, restart, FGoForward, StartCondition(), EndCondition(),
                                   FBuffer, record_id, search.get())) {
    restart = false;
    if (needs_check && !(ReadRow(record_id, values_only) && RecordMatchesOtherConditions(record_id))) continue;
    if (FRecordBitmap == nullptr) return Found(record_id);
    FRecordBitmap->ShowRecord(record_id);
  }
  return false;
}

// The cursor has no index, so its order is that of the record ids, while this index delivers by
// key. The range is therefore read to its end and the nearest id kept: going forward from 10,
// matches 40, 7, 12 and 25 pass over 7 and end with 12.
bool TVLRTableSearch::ScanIndexForPhysicalOrder() {
  const int32_t index_id = StartCondition()->IndexID;
  std::unique_ptr<TVLRIndexSearchInfo> search = CreateScanSearchInfo(index_id);
  const TSearchScopeEnd give_back([&] { GiveBackSearchInfo(search); });
  const TVLRRecordID current = FCursor.CurrentRecordID;
  const bool needs_check = NeedsRecordCheck();
  // Asked only of a scan that reads rows: the question looks fields up by
  // name.
  const bool values_only = needs_check && ChecksOnlyReadRowValues(index_id);
  bool have_best = false;
  TVLRRecordID best;
  TVLRRecordID record_id = current;
  // The range is read from its start even when the caller continues a search. FRestart then
  // decides only whether matches are tested against current.
  bool restart = true;
  while (FIndexManager->FindRecord(index_id, FSessionID, restart, FGoForward, StartCondition(), EndCondition(),
                                   FBuffer, record_id, search.get())) {
    restart = false;
    if (needs_check && !(ReadRow(record_id, values_only) && RecordMatchesOtherConditions(record_id))) continue;
    // The caller takes whichever match comes first, so the order of ids does not matter.
    if (FStopAtFirstFoundRecord) return Found(record_id);
    if (FRecordBitmap != nullptr) {
      FRecordBitmap->ShowRecord(record_id);
      continue;
    }
    if (!FRestart) {
      const int32_t from_current = FTable.CompareRecordID(record_id, current);
      // Zero is left out as well, or the search would return the row it stands on.
      if (FGoForward ? from_current <= 0 : from_current >= 0) continue;
    }
    const bool nearer = !have_best || (FGoForward ? FTable.CompareRecordID(record_id, best) < 0
                                                  : FTable.CompareRecordID(record_id, best) > 0);
    if (nearer) {
      best = record_id;
      have_best = true;
    }
  }
  if (FRecordBitmap != nullptr) {
    // The ids were shown in key order and are sorted here, unless the cursor wants them in random
    // order.
    if (!FCursor.RandomOrder()) FRecordBitmap->VisibleRecords().Sort();
    return false;
  }
  return have_best && Found(best);
}

// Works like ScanIndexForPhysicalOrder, but by the order of the cursor's index, so matches are
// compared by their positions there. Unless the first match will do, a match without a position in
// that index raises an error.
bool TVLRTableSearch::ScanOtherIndex() {
  const int32_t index_id = StartCondition()->IndexID;
  const int32_t cursor_index_id = FCursor.IndexID();
  std::unique_ptr<TVLRIndexPosition> current_position = FIndexManager->CreateIndexPosition(cursor_index_id);
  const TVLRRecordID current = FCursor.CurrentRecordID;
  auto position_error = [&](int32_t code, const TVLRRecordID& record_id) {
    RaiseVLR(code, SCannotFindRecordPositionInIndex, {cursor_index_id, record_id.PageNo, record_id.PageItemNo});
  };
  // The current row's position is the mark that matches must lie beyond. A new search has no mark,
  // and current_position is then not looked at.
  if (!FRestart) {
    TVLRNavigationInfo info;
    info.GetRecordMode = grmCurrent;
    info.RecordID = current;
    info.RecordBuffer = FBuffer;
    FTable.ReadRecordByNavigationInfo(FSessionID, info);
    if (info.GetRecordResult != grrOK) position_error(10387, current);
    if (!(info.RecordID == current)) position_error(10415, current);
    if (!FIndexManager->GetIndexPosition(cursor_index_id, FSessionID, current, FBuffer, *current_position)) {
      position_error(10386, current);
    }
  }
  std::unique_ptr<TVLRIndexSearchInfo> search = CreateScanSearchInfo(index_id);
  const TSearchScopeEnd give_back([&] { GiveBackSearchInfo(search); });
  const bool needs_check = NeedsRecordCheck();
  // Runs parallel to the ids shown in the bitmap: entry k is the position of the k-th id, which
  // the sort at the end relies on.
  std::vector<std::unique_ptr<TVLRIndexPosition>> shown_positions;
  std::unique_ptr<TVLRIndexPosition> best_position;
  TVLRRecordID best;
  TVLRRecordID record_id = current;
  bool restart = true;
  while (FIndexManager->FindRecord(index_id, FSessionID, restart, FGoForward, StartCondition(), EndCondition(),
                                   FBuffer, record_id, search.get())) {
    restart = false;
    // Read even when nothing is left to check, because GetIndexPosition is given the row in
    // FBuffer. A row that cannot be read is skipped.
    if (!ReadRow(record_id)) continue;
    if (needs_check && !RecordMatchesOtherConditions(record_id)) continue;
    if (FStopAtFirstFoundRecord) return Found(record_id);
    // A new object for each match, because shown_positions or best_position may take it over.
    std::unique_ptr<TVLRIndexPosition> position = FIndexManager->CreateIndexPosition(cursor_index_id);
    if (!FIndexManager->GetIndexPosition(cursor_index_id, FSessionID, record_id, FBuffer, *position)) {
      position_error(FRecordBitmap != nullptr ? 11331 : 10432, record_id);
    }
    if (FRecordBitmap != nullptr) {
      FRecordBitmap->ShowRecord(record_id);
      shown_positions.push_back(std::move(position));
      continue;
    }
    auto order = [&](const TVLRIndexPosition& a, const TVLRIndexPosition& b) {
      return FIndexManager->CompareRecordPositionsInIndex(cursor_index_id, &a, &b);
    };
    if (!FRestart) {
      const int32_t from_current = order(*position, *current_position);
      if (FGoForward ? from_current <= 0 : from_current >= 0) continue;
    }
    const bool nearer =
        !best_position || (FGoForward ? order(*position, *best_position) < 0 : order(*position, *best_position) > 0);
    if (nearer) {
      best_position = std::move(position);
      best = record_id;
    }
  }
  if (FRecordBitmap != nullptr) {
    if (!FCursor.RandomOrder()) {
      SortRecordIDsByIndexPosition(*FIndexManager, cursor_index_id, FRecordBitmap->VisibleRecords(),
                                   shown_positions);
      // The list is now in the order of the cursor's index and not of the ids, so it must not pass
      // for sorted.
      FRecordBitmap->VisibleRecords().SetSorted(false);
    }
    return false;
  }
  return best_position != nullptr && Found(best);
}

// ---- sorting ids by their positions in an index -----------------------------------------

namespace {

// Quicksort over lo to hi, both included, that moves ids and positions in step. Positions [3, 1,
// 2] take 1 as pivot and become [1, 3, 2]; the part from place 1 on then gives [1, 2, 3].
void SortRange(IVLRIndexManager& index_manager, int32_t index_id, TVLRRecordIDArray& ids,
               std::vector<std::unique_ptr<TVLRIndexPosition>>& positions, int32_t lo, int32_t hi) {
  auto at = [&](int32_t k) { return positions[static_cast<size_t>(k)].get(); };
  // The swaps exchange pointers, not the objects behind them, so the pivot stays the same object
  // while its place changes.
  const TVLRIndexPosition* pivot = at(lo + (hi - lo) / 2);
  int32_t i = lo;
  int32_t j = hi;
  do {
    while (index_manager.CompareRecordPositionsInIndex(index_id, at(i), pivot) < 0 && i < hi) ++i;
    while (index_manager.CompareRecordPositionsInIndex(index_id, at(j), pivot) > 0 && j > 0) --j;
    // Equal entries are swapped too, even one with itself, so that i and j move on and the loop
    // comes to an end.
    if (j >= i) {
      std::swap(ids.Items(i), ids.Items(j));
      std::swap(positions[static_cast<size_t>(i)], positions[static_cast<size_t>(j)]);
      ++i;
      --j;
    }
  } while (j >= i);
  if (lo < j) {
    // The part must be smaller than the range it came from. With j still at hi the call below
    // would repeat the same range without end, so an error is raised instead.
    if (j == hi) RaiseVLR(11330, SSortingErrorRecordIDArray, {hi, lo, j, i, ids.ItemCount()});
    SortRange(index_manager, index_id, ids, positions, lo, j);
  }
  if (i < hi) SortRange(index_manager, index_id, ids, positions, i, hi);
}

}  // namespace

// ids and positions must match place for place on entry, and they still do afterwards.
void SortRecordIDsByIndexPosition(IVLRIndexManager& index_manager, int32_t index_id, TVLRRecordIDArray& ids,
                                  std::vector<std::unique_ptr<TVLRIndexPosition>>& positions) {
  // Also keeps an empty list from reaching SortRange with hi at -1.
  if (ids.ItemCount() < 2) return;
  SortRange(index_manager, index_id, ids, positions, 0, ids.ItemCount() - 1);
}

}  // namespace vlr
