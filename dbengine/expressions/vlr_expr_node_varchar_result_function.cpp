/*
 * Folds the types and sizes of the children that can be a result into one declared type and size,
 * and caches them in the node for the derived functions. Assign carries the cache over, so a copy
 * of a typed node does not ask its children again.
 */
#include "dbengine/expressions/vlr_expr_node_varchar_result_function.h"

#include <algorithm>

#include "dbengine/foundation/vlr_variant_conversions.h"

namespace vlr {

namespace {

// The size of a text result whose parts have no size.
constexpr int32_t kUnsizedVarcharResult = 1024;

}  // namespace

bool TVLRExprNodeVarcharResultFunction::IsResultTypeSkipped(int32_t /*index*/) { return false; }

void TVLRExprNodeVarcharResultFunction::DetectResultType() {
  // aftUnknown doubles as "not detected", so a detection that found no type is repeated at the
  // next call.
  if (FType != aftUnknown) return;
  bool first = true;
  for (int32_t i = 0; i < GetChildrenCount(); ++i) {
    if (IsResultTypeSkipped(i)) continue;
    TVLRExprNode& child = *GetChild(i);
    const TVLRAdvancedFieldType type = child.GetDataType();
    const int32_t size = child.GetDataSize();
    if (first) {
      FType = type;
      FSize = size;
      first = false;
      continue;
    }
    // The size comes before the type because the test needs the type joined so far. Texts of 10
    // and 30 give 30.
    FSize = IsStringBaseFieldType(FType) && IsStringBaseFieldType(type) ? std::max(FSize, size) : 0;
    FType = GetCommonAdvancedFieldType(FType, type);
  }
  FBaseType = AdvancedFieldTypeToBaseFieldType(FType);
  if (IsStringBaseFieldType(FType) && FSize == 0) FSize = kUnsizedVarcharResult;
}

void TVLRExprNodeVarcharResultFunction::Assign(const TVLRExprNode* source) {
  TVLRExprNode::Assign(source);
  const auto& other = static_cast<const TVLRExprNodeVarcharResultFunction&>(*source);
  FBaseType = other.FBaseType;
  FType = other.FType;
  FSize = other.FSize;
}

}  // namespace vlr
