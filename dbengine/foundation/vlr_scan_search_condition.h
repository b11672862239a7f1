// Conditions a cursor can serve with an index scan, and the seam through
// which the expressions layer lends the parts of a WHERE expression that an
// index can serve and takes them back when the search ends.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace vlr {

// Defined by higher layers; this layer only passes them along.
class TVLRExprNode;
class TVLRIndexDefs;
class TVLRScanSearchConditionArray;
class IVLRScanExpression;

enum TVLRSearchCondition : uint8_t { scNone, scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual };

// Whether a row whose key compares to a condition's key as cmp (-1, 0, 1)
// meets the condition; scNone is never met.
inline bool KeyComparisonMeets(TVLRSearchCondition condition, int32_t cmp) {
  switch (condition) {
    case scEqual: return cmp == 0;
    case scLower: return cmp < 0;
    case scGreater: return cmp > 0;
    case scLowerEqual: return cmp <= 0;
    case scGreaterEqual: return cmp >= 0;
    default: return false;
  }
}

// One condition of an index scan: a key condition (an index, a key record
// and a comparison) or an expression still to be evaluated row by row.
// Copying copies all five fields; nothing is owned.
struct TVLRScanSearchCondition {
  TVLRSearchCondition Condition = scNone;
  void* KeyRecordBuffer = nullptr;  // key values in record-buffer form, or null
  int32_t KeyFieldCount = 0;
  int32_t IndexID = -1;                    // -1: none
  IVLRScanExpression* Expression = nullptr;  // the expression the condition came from, or null
};

// A comparison lent by an expression to an index scan: the key record buffer
// made for it (a memory-manager block, freed when the comparison is given
// back), the comparison's node (detached from its tree; the expression keeps
// it alive until AddNode) and the expression it came from.
struct TVLRExtractedConditionInfo {
  void* KeyRecordBuffer = nullptr;
  TVLRExprNode* Node = nullptr;
  IVLRScanExpression* Expression = nullptr;
  // The node owns the key buffer and keeps it for its next search: giving
  // the node back then frees nothing.
  bool KeyBufferKept = false;
};
using TVLRExtractedConditionsInfo = std::vector<TVLRExtractedConditionInfo>;

// What the scan conditions need of an expression; the expressions layer's
// TVLRExpression implements it.
class IVLRScanExpression {
 public:
  // For a root that is an AND of comparisons, or a single comparison: moves
  // each comparison an index of index_defs can serve into scan_conditions as
  // a key condition, appends one info record for it, and takes its node out
  // of the tree.
  virtual void ExtractIndexScanConditions(const TVLRIndexDefs& index_defs,
                                          TVLRScanSearchConditionArray& scan_conditions,
                                          TVLRExtractedConditionsInfo& extracted_conditions_info) = 0;
  // Gives a node back: it becomes the root of an empty expression, a further
  // child of a root AND node, or the root becomes a new AND over it and the
  // old root.
  virtual void AddNode(TVLRExprNode* node) = 0;
  // Lends node again as ExtractIndexScanConditions lent it last, to the
  // index of index_defs whose object id is index_id, when it still is a part
  // of the condition and that index serves it exactly with its current
  // value; else lends nothing and answers false.
  virtual bool ExtractKeptIndexScanCondition(const TVLRIndexDefs& /*index_defs*/, TVLRExprNode* /*node*/,
                                             int32_t /*index_id*/, TVLRScanSearchConditionArray& /*scan_conditions*/,
                                             TVLRExtractedConditionsInfo& /*extracted_conditions_info*/) {
    return false;
  }
  // Whether no part left in the condition after ExtractIndexScanConditions
  // compares the first column of an index of index_defs: then no other value
  // could make the extraction lend more.
  virtual bool LeavesNoIndexedPart(const TVLRIndexDefs& /*index_defs*/) const { return false; }

 protected:
  ~IVLRScanExpression() = default;
};

// The conditions of one search, owned.
//
// Not thread-safe: one owner serializes access.
class TVLRScanSearchConditionArray {
 public:
  TVLRScanSearchConditionArray() = default;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // ERangeError outside 0 .. Count - 1.
  const TVLRScanSearchCondition& Items(int32_t index) const;

  // Appends {scNone, no key, 0 key fields, no index, expression}.
  void AddExpression(IVLRScanExpression* expression);
  // Appends a copy; 10388 when it has neither an expression nor an index.
  void AddCondition(const TVLRScanSearchCondition& condition);
  // 10413 outside 0 .. Count - 1; later conditions move down.
  void Delete(int32_t item_no);
  // No conditions; the room for them stays.
  void Clear() { FItems.clear(); }
  void Swap(TVLRScanSearchConditionArray& other) noexcept { FItems.swap(other.FItems); }

  // Asks every expression condition (present before the call) to move what
  // an index can serve into this array, recording it in the info list.
  void ExtractConditionsFromExpressions(const TVLRIndexDefs& index_defs,
                                        TVLRExtractedConditionsInfo& extracted_conditions_info);
  // Gives every extracted node back to its expression and frees its key
  // buffer unless the node keeps it, in order; 20060 / 20061 / 20062 for a record without expression,
  // node or buffer. The records handled are removed from the list, so a
  // failure leaves only the unhandled ones behind.
  static void ReturnConditionsToExpressions(TVLRExtractedConditionsInfo& extracted_conditions_info);

 private:
  // By value: the expressions append while the array is walked by index,
  // and a search's conditions take no block each.
  std::vector<TVLRScanSearchCondition> FItems;
};

}  // namespace vlr
