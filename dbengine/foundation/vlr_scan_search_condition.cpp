/*
 * Holds the conditions of one search by value and moves work between expressions evaluated row by
 * row and key conditions for an index. Expressions enter through AddExpression;
 * ExtractConditionsFromExpressions then lets each of them append key conditions to this same array
 * and record what it lent in a separate list. ReturnConditionsToExpressions later walks that list,
 * so the expressions named in it must still exist then.
 */
#include "vlr_scan_search_condition.h"

#include "platform/rtl/exception.h"
#include "vlr_container_memory_internal.h"
#include "vlr_container_messages.h"
#include "vlr_exception.h"
#include "vlr_messages.h"

namespace vlr {

const TVLRScanSearchCondition& TVLRScanSearchConditionArray::Items(int32_t index) const {
  if (index < 0 || index >= Count()) throw ERangeError(SRangeError);
  return FItems[static_cast<size_t>(index)];
}

void TVLRScanSearchConditionArray::AddExpression(IVLRScanExpression* expression) {
  TVLRScanSearchCondition condition;
  condition.Expression = expression;
  // A search's few expressions and the key conditions they give.
  if (FItems.capacity() == 0) FItems.reserve(4);
  FItems.push_back(condition);
}

void TVLRScanSearchConditionArray::AddCondition(const TVLRScanSearchCondition& condition) {
  // Either part is enough: an expression without an index passes, and so does an index without an
  // expression. A default-constructed condition has neither and is refused.
  if (condition.Expression == nullptr && condition.IndexID == -1) {
    RaiseVLR(10388, SInvalidScanCondition, {condition.IndexID, Count()});
  }
  if (FItems.capacity() == 0) FItems.reserve(4);
  FItems.push_back(condition);
}

void TVLRScanSearchConditionArray::Delete(int32_t item_no) {
  if (item_no < 0 || item_no >= Count()) RaiseVLR(10413, SInvalidScanConditionItemNo, {item_no, Count()});
  FItems.erase(FItems.begin() + item_no);
}

void TVLRScanSearchConditionArray::ExtractConditionsFromExpressions(
    const TVLRIndexDefs& index_defs, TVLRExtractedConditionsInfo& extracted_conditions_info) {
  // The expressions append key conditions (without expression) as they go.
  const int32_t count = Count();
  for (int32_t i = 0; i < count; ++i) {
    // The pointer is copied out because the call below may append to FItems and reallocate it,
    // which would leave a reference into the vector dangling.
    IVLRScanExpression* expression = FItems[static_cast<size_t>(i)].Expression;
    if (expression != nullptr) {
      expression->ExtractIndexScanConditions(index_defs, *this, extracted_conditions_info);
    }
  }
}

void TVLRScanSearchConditionArray::ReturnConditionsToExpressions(
    TVLRExtractedConditionsInfo& extracted_conditions_info) {
  // Counts the records fully handled, outside the try so that the handler can use it. If record 2
  // of 5 fails, done is 2: records 0 and 1 are erased and 2 to 4 stay.
  size_t done = 0;
  try {
    for (; done < extracted_conditions_info.size(); ++done) {
      TVLRExtractedConditionInfo& info = extracted_conditions_info[done];
      if (info.Expression == nullptr) RaiseVLR(20060, SPointerIsNil);
      if (info.Node == nullptr) RaiseVLR(20061, SPointerIsNil);
      if (info.KeyRecordBuffer == nullptr) RaiseVLR(20062, SPointerIsNil);
      info.Expression->AddNode(info.Node);
      info.Node = nullptr;
      if (info.KeyBufferKept) {
        info.KeyRecordBuffer = nullptr;
      } else {
        ContainerMemory().FreeAndNilMem(info.KeyRecordBuffer);
      }
    }
  } catch (...) {
    extracted_conditions_info.erase(extracted_conditions_info.begin(),
                                    extracted_conditions_info.begin() + static_cast<std::ptrdiff_t>(done));
    throw;
  }
  extracted_conditions_info.clear();
}

}  // namespace vlr
