/*
 * Evaluates the logical operators and predicates in two ways. GetDataValue gives a logical value
 * that can be null for NOT, AND and OR, while GetBooleanValue gives a plain bool and asks its
 * children for theirs. IN, BETWEEN, LIKE and the null tests take the same path in both, through
 * EvaluatePredicate, and answer true or false, never null.
 */
#include "dbengine/expressions/vlr_expr_node_boolean.h"

#include "dbengine/expressions/vlr_expressions_messages.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_like.h"
#include "dbengine/foundation/vlr_variant_conversions.h"
#include "platform/rtl/text.h"

namespace vlr {

namespace {

// The escape character's position rules: every escape character must have
// a character after it to escape.
template <class Char>
bool EscapesComplete(std::basic_string_view<Char> pattern, Char escape) {
  // Steps over each escaped character, so an escape that is itself escaped does not count as open.
  // With "!" as the escape, "a!!" is complete and "a!" is not.
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != escape) continue;
    if (i + 1 == pattern.size()) return false;
    ++i;
  }
  return true;
}

}  // namespace

TVLRExprNodePtr TVLRExprNodeBoolean::MakeEmptyCopy(TVLRExpression* parent_expr) const {
  return std::make_unique<TVLRExprNodeBoolean>(parent_expr, true, false);
}

// is_predicate separates a false answer from an operator this method does not know; both callers
// raise 30116 for the latter.
bool TVLRExprNodeBoolean::EvaluatePredicate(bool& is_predicate) {
  is_predicate = true;
  switch (FOperator) {
    case doIN:
      return EvaluateIn();
    case doNOTIN:
      // The negated forms simply flip the result. As a NULL operand on the left makes IN false, it
      // makes NOT IN true.
      return !EvaluateIn();
    case doBETWEEN:
      return EvaluateBetween();
    case doNOTBETWEEN:
      return !EvaluateBetween();
    case doLIKE:
      return EvaluateLike();
    case doNOTLIKE:
      return !EvaluateLike();
    case doISNULL:
      return ValueOf(*GetChild(0)).IsNull();
    case doISNOTNULL:
      return !ValueOf(*GetChild(0)).IsNull();
    default:
      is_predicate = false;
      return false;
  }
}

TVLRVariant* TVLRExprNodeBoolean::GetDataValue() {
  // The result starts as null, and the branches below set it only when the answer is known.
  FValue.Clear(bftLogical);
  switch (FOperator) {
    case doNOT: {
      const TVLRVariant& value = ValueOf(*GetChild(0));
      if (!value.IsNull()) FValue.SetAsBoolean(!value.GetAsBoolean());
      return &FValue;
    }
    case doAND:
    case doOR: {
      // AND stops at a false child, OR at a true one; a null child makes the
      // result null unless one of those comes.
      const bool stopper = FOperator == doOR;
      bool seen_null = false;
      for (const TVLRExprNodePtr& child : FChildren) {
        const TVLRVariant& value = ValueOf(*child);
        if (value.IsNull()) {
          seen_null = true;
        } else if (value.GetAsBoolean() == stopper) {
          // Returns at once, so the children after the deciding one are not evaluated. A null seen
          // earlier no longer matters: NULL AND false is false.
          FValue.SetAsBoolean(stopper);
          return &FValue;
        }
      }
      // Reached when no child decided: true AND true is true, true AND NULL stays null.
      if (!seen_null) FValue.SetAsBoolean(!stopper);
      return &FValue;
    }
    default: {
      bool is_predicate = false;
      const bool result = EvaluatePredicate(is_predicate);
      if (!is_predicate) RaiseVLR(30116, SUnknownOperator, {GetOperatorName(FOperator)});
      FValue.SetAsBoolean(result);
      return &FValue;
    }
  }
}

bool TVLRExprNodeBoolean::GetBooleanValue() {
  switch (FOperator) {
    case doNOT:
      // Null is not told apart here: if the child answers false for a NULL operand, NOT makes it
      // true, where GetDataValue can answer null.
      return !GetChild(0)->GetBooleanValue();
    case doAND:
      for (const TVLRExprNodePtr& child : FChildren) {
        if (!child->GetBooleanValue()) return false;
      }
      return true;
    case doOR:
      for (const TVLRExprNodePtr& child : FChildren) {
        if (child->GetBooleanValue()) return true;
      }
      return false;
    default: {
      bool is_predicate = false;
      const bool result = EvaluatePredicate(is_predicate);
      if (!is_predicate) RaiseVLR(30116, SUnknownOperator, {GetOperatorName(FOperator)});
      return result;
    }
  }
}

// Child 0 is looked for among the children after it, and the search ends at the first equal one.
bool TVLRExprNodeBoolean::EvaluateIn() {
  const TVLRVariant& value = ValueOf(*GetChild(0));
  if (value.IsNull()) return false;
  for (size_t i = 1; i < FChildren.size(); ++i) {
    if (value.Compare(ValueOf(*FChildren[i]), false, false, false) == cmprEqual) return true;
  }
  return false;
}

// Both bounds belong to the range: 1 and 3 lie between 1 and 3. The bounds are not swapped, so a
// low bound above the high one matches nothing.
bool TVLRExprNodeBoolean::EvaluateBetween() {
  const TVLRVariant& value = ValueOf(*GetChild(0));
  const TVLRVariant& low = ValueOf(*GetChild(1));
  const TVLRVariant& high = ValueOf(*GetChild(2));
  if (value.IsNull() || low.IsNull() || high.IsNull()) return false;
  const TVLRCompareResult from_low = value.Compare(low, false, FCaseInsensitive, false);
  // The accepted results are named one by one, so any other comparison result counts as outside
  // the range.
  if (from_low != cmprEqual && from_low != cmprGreater) return false;
  const TVLRCompareResult to_high = value.Compare(high, false, FCaseInsensitive, false);
  return to_high == cmprEqual || to_high == cmprLower;
}

bool TVLRExprNodeBoolean::EvaluateLike() {
  const TVLRVariant& text = ValueOf(*GetChild(0));
  const TVLRVariant& pattern = ValueOf(*GetChild(1));
  if (text.IsNull() || pattern.IsNull()) return false;
  bool has_escape = false;
  char escape = 0;
  if (GetChildrenCount() > 2) {
    TVLRVariant escape_text;
    // The escape is cast to text on a copy, which leaves the child's value in its own type.
    escape_text.Assign(&ValueOf(*GetChild(2)), true);
    escape_text.Cast(bftChar);
    // A NULL escape means the same as none given. Otherwise it must be exactly one character; an
    // empty text or a longer one raises 20400.
    if (!escape_text.IsNull()) {
      const AnsiString chars = escape_text.GetAsString();
      if (chars.size() != 1) RaiseVLR(20400, SInvalidLikeEscape, {pattern.GetAsWideString()});
      has_escape = true;
      escape = chars[0];
    }
  }
  // Text and pattern may differ in type; their common type decides whether both are compared as
  // wide or as ANSI text.
  const TVLRBaseFieldType common = GetCommonBaseFieldType(text.DataType(), pattern.DataType());
  if (!IsStringOrClobBaseFieldType(common)) RaiseVLR(30120, SNotStringArgument, {GetOperatorName(doLIKE)});
  if (IsWideBaseFieldType(common)) {
    const WideString pattern_text = pattern.GetAsWideString();
    if (!has_escape) return LikeCompareWide(text.GetAsWideString(), pattern_text, FCaseInsensitive);
    // The cast to unsigned char keeps bytes above 127 from turning negative where char is signed:
    // 0xE9 stays 233 and does not become -23.
    const char16_t wide_escape = AnsiCharToWide(static_cast<unsigned char>(escape));
    // The pattern is checked before matching, so an incomplete escape raises even when the text
    // would have failed to match earlier in the pattern.
    if (!EscapesComplete<char16_t>(pattern_text, wide_escape)) RaiseVLR(20400, SInvalidLikeEscape, {pattern_text});
    return LikeCompareWide(text.GetAsWideString(), pattern_text, wide_escape, FCaseInsensitive);
  }
  const AnsiString pattern_text = pattern.GetAsString();
  if (!has_escape) return LikeCompareAnsi(text.GetAsString(), pattern_text, FCaseInsensitive);
  if (!EscapesComplete<char>(pattern_text, escape)) RaiseVLR(20400, SInvalidLikeEscape, {pattern_text});
  return LikeCompareAnsi(text.GetAsString(), pattern_text, escape, FCaseInsensitive);
}

}  // namespace vlr
