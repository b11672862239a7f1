/*
 * Folds the rows of a group into one result, one row at a time. Accumulate reads the first child's
 * value through ReadArgument, drops nulls and DISTINCT repeats, and updates either a running value
 * or the collections kept for later. GetDataValue then turns that state into the result. FValue
 * plays two parts: for SUM, MIN and MAX it is the running value itself, for the other operators
 * only the place the result is written to. Init has to run before each group, because a null
 * FValue or FAvgSum is how Accumulate recognises that nothing has been taken in yet.
 */
#include "dbengine/expressions/vlr_expr_node_aggregated.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "dbengine/expressions/vlr_expr_value_helpers.h"
#include "dbengine/expressions/vlr_expressions_messages.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_field_compare.h"
#include "dbengine/foundation/vlr_field_types.h"
#include "platform/rtl/text.h"

namespace vlr {

// Both values are read by the type of a, so they must have the same type. ReadArgument ensures
// this by casting every kept value to ArgumentBaseType before it is looked up or inserted.
bool TVLRExprNodeAggregated::TValueLess::Less(const TVLRVariant& a, const TVLRVariant& b) {
  return CompareFieldData(a.DataType(), static_cast<const uint8_t*>(a.PData()), a.DataSize(),
                          static_cast<const uint8_t*>(b.PData()), b.DataSize(), false) < 0;
}

TVLRExprNodeAggregated::TVLRExprNodeAggregated(TVLRExpression* parent_expr, TVLRDataOperator op)
    : TVLRExprNode(parent_expr, op, true, false) {}

TVLRExprNodeAggregated::TVLRExprNodeAggregated(TVLRExpression* parent_expr, TVLRDataOperator op, bool distinct,
                                               TVLRExprNodePtr node, TVLRExprNodePtr separator, bool desc)
    : TVLRExprNode(parent_expr, op, std::move(node), std::move(separator), true, false),
      FDistinct(distinct),
      FDesc(desc) {}

TVLRExprNodeAggregated::~TVLRExprNodeAggregated() = default;

// The type that kept values are cast to. STDDEV uses double whatever its argument is; bftUnknown
// tells ReadArgument to leave the value as it came.
TVLRBaseFieldType TVLRExprNodeAggregated::ArgumentBaseType() {
  if (FOperator == doSTDDEV) return bftDouble;
  if (FChildren.empty()) return bftUnknown;
  const TVLRAdvancedFieldType type = GetChild(0)->GetDataType();
  return type == aftUnknown ? bftUnknown : AdvancedFieldTypeToBaseFieldType(type);
}

void TVLRExprNodeAggregated::Init() {
  FCount = 0;
  // Clearing keeps the type but makes the value null, which SUM, MIN and MAX take as the sign of a
  // group's first value.
  FValue.Clear(FValue.DataType());
  if (FOperator == doAVG) FAvgSum.Clear(bftUnknown);
  // The separator is evaluated at the first Init only and then serves all later groups, so it
  // cannot vary from group to group. Without a second child it is a comma.
  if (FOperator == doGROUP_CONCAT && !FSeparatorSet) {
    FSeparatorSet = true;
    FGroupConcatSeparatorWide.assign(1, u',');  // not from a literal: a false -Wrestrict in optimised builds
    if (GetChildrenCount() > 1) {
      const TVLRVariant& separator = ValueOf(*GetChild(1));
      FGroupConcatSeparatorWide = separator.GetAsWideString();
    }
    // Both forms are prepared here so that ReadGroupConcat can append whichever fits its result
    // type without converting for each value.
    FGroupConcatSeparatorAnsi = WideToAnsi(FGroupConcatSeparatorWide);
  }
  // A missing argument has to be reported here, since Accumulate just returns when there are no
  // children.
  if (FDistinct || FOperator == doGROUP_CONCAT || FOperator == doSTDDEV) {
    if (FChildren.empty()) RaiseVLR(11338, SNoChildrenInExpressionNode);
  }
  FSeen.clear();
  FConcatValues.clear();
  FStdDevValues.clear();
  FSumForStdDev = 0;
}

void TVLRExprNodeAggregated::ReadArgument(TVLRVariant& value, TVLRBaseFieldType kept_type) {
  TVLRExprNode& child = *GetChild(0);
  const TVLRVariant& source = ValueOf(child);
  // Either sign is enough: a child that computed a value in spite of null operands still counts as
  // a null row.
  if (source.IsNull() || child.HasNullValues()) {
    const TVLRAdvancedFieldType type = child.GetDataType();
    // Nothing of a reused value's last row stays.
    value.SetMaxStrLen(0);
    // The null is given a type because SUM asks even a null argument whether it is an integer, to
    // choose the type of its starting zero.
    value.Clear(type == aftUnknown ? source.DataType() : AdvancedFieldTypeToBaseFieldType(type));
    return;
  }
  CopyValue(value, source);
  if (kept_type != bftUnknown && value.DataType() != kept_type) value.Cast(kept_type);
}

// Not a plain test: under DISTINCT a first call records the value, so a second call for the same
// row would answer false. Callers therefore check for null first and call it once per row.
bool TVLRExprNodeAggregated::IsFirstOccurrence(const TVLRVariant& value) {
  if (!FDistinct) return true;
  // The comparator is transparent, so the set can be searched with a plain pointer and no owned
  // copy is made for a repeated value.
  if (FSeen.find(&value) != FSeen.end()) return false;
  // The set needs its own copy, because the value passed in is either FArgument, which the next
  // row overwrites, or one that GROUP_CONCAT is about to move away.
  auto kept = std::make_unique<TVLRVariant>();
  CopyValue(*kept, value);
  FSeen.insert(std::move(kept));
  return true;
}

void TVLRExprNodeAggregated::Accumulate(int32_t increment) {
  // COUNT(*) has no argument to read, so it must be handled before the check for children.
  if (FOperator == doCOUNTALL) {
    FCount += increment;
    return;
  }
  if (FChildren.empty()) return;
  // DISTINCT compares values in the argument's type; kept values too.
  const bool kept = FDistinct || FOperator == doGROUP_CONCAT || FOperator == doSTDDEV;
  // Only GROUP_CONCAT keeps the row's value itself; the others read it in
  // one value reused for every row.
  std::unique_ptr<TVLRVariant> concat_value;
  TVLRVariant* value = &FArgument;
  if (FOperator == doGROUP_CONCAT) {
    concat_value = std::make_unique<TVLRVariant>();
    value = concat_value.get();
  }
  // Without DISTINCT, the operators SUM, AVG, MIN, MAX and COUNT pass bftUnknown and work on the
  // value in the type it arrives in.
  ReadArgument(*value, kept ? ArgumentBaseType() : bftUnknown);
  const bool is_null = value->IsNull();
  switch (FOperator) {
    case doSUM:
      if (!is_null && !value->IsNumericDataType()) RaiseVLR(30132, SNotNumericArgumentInOperator, {u"SUM"});
      // A null row starts the total at zero but never changes a total already begun. So NULL, NULL
      // sums to 0 and NULL, 5 to 0 + 5 = 5, while a group without rows keeps the null from Init.
      if (is_null) {
        if (FValue.IsNull()) {
          FValue.Clear(value->IsIntegerDataType() ? bftSignedInt64 : bftExtended);
          if (value->IsIntegerDataType()) {
            FValue.SetAsInt64(0);
          } else {
            FValue.SetAsExtended(0);
          }
        }
      } else if (IsFirstOccurrence(*value)) {
        if (FValue.IsNull()) {
          // The sum is kept in its result type, so that integers do not
          // overflow their column's width.
          CopyValue(FValue, *value);
          // Two 32-bit values of 2000000000 add up to 4000000000, which is beyond 2147483647 but
          // fits in 64 bits.
          if (FValue.IsIntegerDataType() && FValue.DataType() != bftSignedInt64) FValue.Cast(bftSignedInt64);
        } else {
          FValue.Add(*value);
        }
      }
      return;
    case doAVG:
      if (!is_null && !value->IsNumericDataType()) RaiseVLR(30133, SNotNumericArgumentInOperator, {u"AVG"});
      if (!is_null && IsFirstOccurrence(*value)) {
        // The total is held in FAvgSum and not in FValue, because GetDataValue overwrites FValue
        // with the quotient. An average can thus be read in mid-group and the accumulation
        // continued.
        if (FAvgSum.IsNull()) {
          CopyValue(FAvgSum, *value);
          if (FAvgSum.IsIntegerDataType() && FAvgSum.DataType() != bftSignedInt64) FAvgSum.Cast(bftSignedInt64);
        } else {
          FAvgSum.Add(*value);
        }
        FCount += increment;
      }
      return;
    case doMIN:
    case doMAX:
      // The first row is copied even when it is null; FValue then stays null and the next row
      // replaces it. DISTINCT is not consulted, as repeats cannot change a minimum or maximum.
      if (FValue.IsNull()) {
        CopyValue(FValue, *value);
      } else if (!is_null) {
        const TVLRCompareResult result = value->Compare(FValue, false, FCaseInsensitive, false);
        // Only a strictly lower or greater value replaces the current one, so among values that
        // compare equal the first one seen remains.
        if ((FOperator == doMIN && result == cmprLower) || (FOperator == doMAX && result == cmprGreater)) {
          CopyValue(FValue, *value);
        }
      }
      return;
    case doCOUNT:
      if (!is_null && IsFirstOccurrence(*value)) FCount += increment;
      return;
    case doGROUP_CONCAT:
      // Ownership of the row's value moves into the set here, after the DISTINCT check has stored
      // its own copy. The multiset keeps repeats when DISTINCT is off.
      if (!is_null && IsFirstOccurrence(*value)) FConcatValues.insert(std::move(concat_value));
      return;
    case doSTDDEV:
      if (!is_null && IsFirstOccurrence(*value)) {
        // The value was already cast to double, so DISTINCT also compares doubles here: an integer
        // 1 and a float 1.0 count once.
        const double number = value->GetAsDouble();
        FStdDevValues.push_back(number);
        FSumForStdDev += number;
        ++FCount;
      }
      return;
    default:
      RaiseVLR(30134, SUnknownOperator, {GetOperatorName(FOperator)});
  }
}

// Builds the text anew at each read from the kept values, which stay in place. A group with no
// values gives a null of the declared type, not an empty text.
void TVLRExprNodeAggregated::ReadGroupConcat() {
  const TVLRBaseFieldType type = AdvancedFieldTypeToBaseFieldType(GetDataType());
  FValue.Clear(type);
  if (FConcatValues.empty()) return;
  const bool wide = IsWideBaseFieldType(type);
  WideString wide_text;
  AnsiString ansi_text;
  bool first = true;
  // The separator goes in front of every value but the first, so none trails. The values b, a, c
  // with a comma give "a,b,c", and with DESC "c,b,a".
  const auto append = [&](const TVLRVariant& value) {
    if (wide) {
      if (!first) wide_text += FGroupConcatSeparatorWide;
      wide_text += value.GetAsWideString();
    } else {
      if (!first) ansi_text += FGroupConcatSeparatorAnsi;
      ansi_text += value.GetAsString();
    }
    first = false;
  };
  if (FDesc) {
    for (auto it = FConcatValues.rbegin(); it != FConcatValues.rend(); ++it) append(**it);
  } else {
    for (const auto& value : FConcatValues) append(*value);
  }
  if (wide) {
    FValue.SetAsWideString(wide_text);
  } else {
    FValue.SetAsString(ansi_text);
  }
}

// The sample deviation, dividing by the count less one. For 2, 4 and 6 the mean is 4, the squares
// add up to 4 + 0 + 4 = 8, and the root of 8 / 2 is 2. No value gives null; a single value gives 0
// directly, as the formula would divide by zero.
void TVLRExprNodeAggregated::ReadStdDev() {
  FValue.Clear(bftDouble);
  if (FCount == 0) return;
  if (FCount == 1) {
    FValue.SetAsDouble(0.0);
    return;
  }
  // Two passes: the mean first, then the squares, in value order.
  std::vector<double> values = FStdDevValues;
  std::sort(values.begin(), values.end());
  const double mean = FSumForStdDev / FCount;
  double squares = 0;
  for (double value : values) squares += (value - mean) * (value - mean);
  FValue.SetAsDouble(std::sqrt(squares / (FCount - 1)));
}

// The pointer returned is to the node's own FValue, so its content changes with later rows, reads
// and Init.
TVLRVariant* TVLRExprNodeAggregated::GetDataValue() {
  switch (FOperator) {
    case doAVG:
      FValue.Clear(bftDouble);
      // In double: the result is declared double, so 1 and 2 average 1.5.
      if (FCount != 0 && !FAvgSum.IsNull()) FValue.SetAsDouble(FAvgSum.GetAsDouble() / FCount);
      break;
    case doCOUNT:
    case doCOUNTALL:
      FValue.Clear(bftSignedInt32);
      // A count is set even when it is zero, so an empty group counts 0 and not null.
      FValue.SetAsInteger(FCount);
      break;
    case doSTDDEV:
      ReadStdDev();
      break;
    case doGROUP_CONCAT:
      ReadGroupConcat();
      break;
    default:
      break;
  }
  return &FValue;
}

TVLRAdvancedFieldType TVLRExprNodeAggregated::GetDataType() {
  switch (FOperator) {
    case doCOUNT:
    case doCOUNTALL:
      return aftInteger;
    case doAVG:
    case doSTDDEV:
      return FChildren.empty() ? aftUnknown : aftDouble;
    default:
      break;
  }
  if (FChildren.empty()) return aftUnknown;
  const TVLRAdvancedFieldType type = GetChild(0)->GetDataType();
  switch (FOperator) {
    case doSUM:
      // The integer result is 64 bits wide to match the cast Accumulate applies to the running
      // sum.
      return type == aftSingle || type == aftDouble || type == aftExtended || type == aftCurrency ? type : aftLargeint;
    case doGROUP_CONCAT:
      return IsStringBaseFieldType(type) ? type : aftWideChar;
    default:
      return type;
  }
}

TVLRExprNodePtr TVLRExprNodeAggregated::MakeEmptyCopy(TVLRExpression* parent_expr) const {
  return std::make_unique<TVLRExprNodeAggregated>(parent_expr, FOperator);
}

void TVLRExprNodeAggregated::Assign(const TVLRExprNode* source) {
  TVLRExprNode::Assign(source);
  // The cast is unchecked: source must be an aggregate node.
  const auto& aggregate = static_cast<const TVLRExprNodeAggregated&>(*source);
  FCount = aggregate.FCount;
  FDistinct = aggregate.FDistinct;
  FDesc = aggregate.FDesc;
  FAvgSum.Assign(&aggregate.FAvgSum, true);
  // The flag travels with both separator texts, so a copy whose source had its separator ready
  // does not evaluate it again.
  FSeparatorSet = aggregate.FSeparatorSet;
  FGroupConcatSeparatorAnsi = aggregate.FGroupConcatSeparatorAnsi;
  FGroupConcatSeparatorWide = aggregate.FGroupConcatSeparatorWide;
}

}  // namespace vlr
