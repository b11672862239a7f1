/*
 * Copies and casts values in place with regard to the text limit a value carries.
 */
#include "dbengine/expressions/vlr_expr_value_helpers.h"

#include <cstddef>

namespace vlr {

void CopyValue(TVLRVariant& value, const TVLRVariant& source) {
  // Must precede Assign, or the old limit could cut the incoming text.
  value.SetMaxStrLen(0);
  value.Assign(&source, true);
}

void CastWithTextLimit(TVLRVariant& value, TVLRBaseFieldType type) {
  value.Cast(type);
  const int32_t limit = value.MaxStrLen();
  // With a limit of 3, 'abcdef' becomes 'abc'; a limit of 0 cuts nothing.
  if (limit <= 0 || value.IsNull() || !IsStringBaseFieldType(value.DataType()) || value.StrLen() <= limit) return;
  const auto count = static_cast<size_t>(limit);
  if (value.IsWideStringDataType()) {
    value.SetAsWideString(value.GetAsWideString().substr(0, count));
  } else {
    value.SetAsString(value.GetAsString().substr(0, count));
  }
}

}  // namespace vlr
