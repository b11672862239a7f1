/*
 * Evaluates the SQL string functions in one node class that switches on FOperator. The steps that
 * rewrite a text first bring it into FValue with TakeStringOperand, then replace it there in its
 * own kind, wide or ANSI; LENGTH, POS and ASCII leave an integer in FValue instead. GetDataType
 * and GetDataSize answer from the operator and the operands' declarations without evaluating. For
 * CONCAT both go through DetectConcatResultType, which remembers its answer and may put cast nodes
 * among the children.
 */
#include "dbengine/expressions/vlr_expr_node_string_function.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <string>
#include <utility>

#include "dbengine/expressions/vlr_expr_node_cast.h"
#include "dbengine/expressions/vlr_expr_value_helpers.h"
#include "dbengine/expressions/vlr_expressions_messages.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_variant_conversions.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/text.h"

namespace vlr {

namespace string_function {

// The size of a CONCAT result with an operand that joins only by a cast.
constexpr int32_t kUnsizedTextResult = 1024;

// One limit in bytes for all nodes of the process, 2147483647 at first. It is atomic because it
// can be set while expressions are evaluated on other threads.
std::atomic<int64_t> g_max_result_size{std::numeric_limits<int32_t>::max()};

template <class Char>
bool IsBlank(Char c) {
  // Where char is signed, the byte 0xE9 is -23 and would count as a blank if compared directly; as
  // unsigned it is 233 and stays.
  return static_cast<std::make_unsigned_t<Char>>(c) <= 32;
}

// s without the leading and/or trailing characters `strip` accepts.
template <class Str, class Strip>
Str Trimmed(const Str& s, bool leading, bool trailing, Strip strip) {
  // The kept range is [from, to). For "  ab " with both ends stripped, from stops at 2 and to at
  // 4, which leaves "ab". If every character is stripped, the two meet and the result is empty;
  // neither loop can pass the other's bound.
  size_t from = 0;
  size_t to = s.size();
  if (leading) {
    while (from < to && strip(s[from])) ++from;
  }
  if (trailing) {
    while (to > from && strip(s[to - 1])) --to;
  }
  return s.substr(from, to - from);
}

template <class Str>
Str Blanks(const Str& s, bool leading, bool trailing) {
  return Trimmed(s, leading, trailing, [](typename Str::value_type c) { return IsBlank(c); });
}

// The value's text becomes text; an empty text is a null of the type the
// value had.
void SetText(TVLRVariant& value, WideStringView text) {
  // Must be read before the text is set, because the type is needed afterwards to restore a typed
  // null.
  const TVLRBaseFieldType type = value.DataType();
  value.SetAsWideString(text);
  if (value.IsNull()) value.Clear(type);
}
void SetText(TVLRVariant& value, AnsiStringView text) {
  const TVLRBaseFieldType type = value.DataType();
  value.SetAsString(text);
  if (value.IsNull()) value.Clear(type);
}

// The value's text replaced by f(text), worked in the value's kind.
template <class F>
void MapText(TVLRVariant& value, F&& f) {
  // f is called with either a WideString or an AnsiString, so it has to accept both; the type it
  // returns picks the SetText overload.
  if (value.IsWideStringDataType()) {
    SetText(value, f(value.GetAsWideString()));
  } else {
    SetText(value, f(value.GetAsString()));
  }
}

// The 1-based place of needle in text, 0 when absent.
template <class Str>
int32_t Position(const Str& needle, const Str& text) {
  // find counts from 0, so "b" in "abcb" is found at 1 and reported as 2, the first occurrence.
  const size_t at = text.find(needle);
  return at == Str::npos ? 0 : static_cast<int32_t>(at + 1);
}

// How often x occurs in s, left to right, not overlapping.
template <class Str>
int64_t Occurrences(const Str& s, const Str& x) {
  // x must not be empty: an empty x is found at every place and the search would never advance.
  // "aa" in "aaaaa" is found at 0 and 2, which counts 2.
  int64_t count = 0;
  for (size_t at = s.find(x); at != Str::npos; at = s.find(x, at + x.size())) ++count;
  return count;
}

// The search resumes behind the match in s, never in the inserted text, so replacing "a" by "aa"
// ends: "aa" becomes "aaaa". It meets the same matches as Occurrences, which is why the length
// worked out from that count is exact. Here too x must not be empty.
template <class Str>
Str ReplacedAll(const Str& s, const Str& x, const Str& y) {
  Str result;
  size_t from = 0;
  for (size_t at = s.find(x); at != Str::npos; at = s.find(x, from)) {
    result.append(s, from, at - from);
    result += y;
    from = at + x.size();
  }
  result.append(s, from, Str::npos);
  return result;
}

template <class Str>
Str Repeated(const Str& s, int32_t n) {
  Str result;
  // n must not be negative, since the cast to size_t would turn it into a huge reservation;
  // EvaluateRepeat returns early for such counts.
  result.reserve(s.size() * static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) result += s;
  return result;
}

bool IsNarrowText(TVLRBaseFieldType type) { return type == bftChar || type == bftVarchar; }

}  // namespace string_function

using string_function::MapText;
using string_function::SetText;

int64_t MaxStringFunctionResultSize() { return string_function::g_max_result_size.load(); }

void SetMaxStringFunctionResultSize(int64_t size) { string_function::g_max_result_size.store(size); }

TVLRExprNodeStringFunction::TVLRExprNodeStringFunction(TVLRExpression* parent_expr, TVLRDataOperator op,
                                                       TVLRExprNodePtr node1, TVLRExprNodePtr node2,
                                                       TVLRTrimType trim_type, bool case_insensitive,
                                                       bool partial_key)
    : TVLRExprNode(parent_expr, op, std::move(node1), std::move(node2), case_insensitive, partial_key),
      FTrimType(trim_type) {}

// Operands that are not text are cast to bftVarchar, so the steps that follow need to tell apart
// only wide and other text. A null operand stays for the caller to test.
void TVLRExprNodeStringFunction::TakeStringOperand(int32_t i) {
  CopyValue(FValue, ValueOf(*GetChild(i)));
  FValue.SetMaxStrLen(0);
  if (!FValue.IsStringDataType()) FValue.Cast(bftVarchar);
}

// One character more than the text is counted, and wide characters take two bytes: 10 characters
// need 11 bytes as ANSI and 22 as wide text. Callers check before building the result, so an
// oversized one raises 20422 without being allocated.
void TVLRExprNodeStringFunction::CheckResultSize(int64_t characters, bool wide) const {
  const int64_t bytes = (characters + 1) * (wide ? 2 : 1);
  if (bytes > MaxStringFunctionResultSize()) RaiseVLR(20422, SFunctionResultTooLarge, {GetOperatorName(FOperator)});
}

TVLRVariant* TVLRExprNodeStringFunction::GetDataValue() {
  using string_function::Blanks;
  switch (FOperator) {
    case doCONCAT:
      EvaluateConcat();
      break;
    case doUPPER:
    case doLOWER: {
      TakeStringOperand(0);
      if (FValue.IsNull()) break;
      const bool upper = FOperator == doUPPER;
      if (FValue.IsWideStringDataType()) {
        const WideString text = FValue.GetAsWideString();
        SetText(FValue, upper ? LocaleUpperCaseWide(text) : LocaleLowerCaseWide(text));
      } else {
        const AnsiString text = FValue.GetAsString();
        SetText(FValue, upper ? LocaleUpperCaseAnsi(text) : LocaleLowerCaseAnsi(text));
      }
      break;
    }
    case doTRIM:
      if (GetChildrenCount() > 1) {
        EvaluateTrimWith();
        break;
      }
      // TRIM with one operand shares the blank-stripping code. It is neither doRTRIM nor doLTRIM,
      // so both flags below become true and both ends are stripped.
      [[fallthrough]];
    case doLTRIM:
    case doRTRIM: {
      TakeStringOperand(0);
      if (FValue.IsNull()) break;
      const bool leading = FOperator != doRTRIM;
      const bool trailing = FOperator != doLTRIM;
      MapText(FValue, [&](const auto& text) { return Blanks(text, leading, trailing); });
      break;
    }
    case doLENGTH: EvaluateLength(); break;
    case doPOS: EvaluatePos(); break;
    case doSUBString: EvaluateSubstring(); break;
    case doASCII: EvaluateAscii(); break;
    case doCHR: EvaluateChr(); break;
    case doREPEAT: EvaluateRepeat(); break;
    case doREPLACE: EvaluateReplace(); break;
    default:
      RaiseVLR(30131, SUnknownOperator, {GetOperatorName(FOperator)});
  }
  return &FValue;
}

void TVLRExprNodeStringFunction::EvaluateConcat() {
  TakeStringOperand(0);
  for (int32_t i = 1; i < GetChildrenCount(); ++i) {
    const TVLRVariant& part = ValueOf(*GetChild(i));
    // Concatenation writes into the left side's kind: wide text joining
    // ANSI text makes the whole result wide first.
    if (part.IsWideStringDataType() && !FValue.IsWideStringDataType()) {
      // The text is taken out before Clear discards it, then written back as wide text. This
      // happens at the first wide operand; from then on the left side is wide.
      const WideString text = FValue.GetAsWideString();
      FValue.Clear(bftWideVarchar);
      FValue.SetAsWideString(text);
    }
    FValue.SetMaxStrLen(0);
    FValue.Add(part);
  }
}

// With two children the order is [characters, text], so the text is child 1. Only the first of the
// characters is stripped: with "xy" as the characters, "xxayx" becomes "ay". A null on either side
// gives a null.
void TVLRExprNodeStringFunction::EvaluateTrimWith() {
  TakeStringOperand(1);
  if (FValue.IsNull()) return;
  TVLRVariant chars;
  CopyValue(chars, ValueOf(*GetChild(0)));
  if (chars.IsNull()) {
    FValue.Clear(FValue.DataType());
    return;
  }
  if (!chars.IsStringDataType()) chars.Cast(bftVarchar);
  // Written as exclusions, so that any trim type other than the two one-sided ones strips both
  // ends.
  const bool leading = FTrimType != attTrailing;
  const bool trailing = FTrimType != attLeading;
  // A text that reads as empty (a zero character first) is NULL, as '' is.
  if (FValue.IsWideStringDataType()) {
    const WideString c = chars.GetAsWideString();
    if (c.empty()) return FValue.Clear(FValue.DataType());
    SetText(FValue, string_function::Trimmed(FValue.GetAsWideString(), leading, trailing,
                                             [&c](char16_t x) { return x == c[0]; }));
  } else {
    const AnsiString c = chars.GetAsString();
    if (c.empty()) return FValue.Clear(FValue.DataType());
    SetText(FValue,
            string_function::Trimmed(FValue.GetAsString(), leading, trailing, [&c](char x) { return x == c[0]; }));
  }
}

// The result is set to 0 first and replaced only for a text that is not null, so LENGTH of a null
// is 0. The operand goes into a local because FValue already holds the number.
void TVLRExprNodeStringFunction::EvaluateLength() {
  FValue.Clear(bftSignedInt32);
  FValue.SetAsInteger(0);
  TVLRVariant text;
  CopyValue(text, ValueOf(*GetChild(0)));
  // A BLOB's length is its size in bytes.
  if (!text.IsStringDataType() && !text.IsBlob()) text.Cast(bftVarchar);
  if (!text.IsNull()) FValue.SetAsInteger(text.StrLen());
}

// As in EvaluateLength, the 0 set first is the answer when an operand is null; it is also the
// answer when the needle is not found.
void TVLRExprNodeStringFunction::EvaluatePos() {
  FValue.Clear(bftSignedInt32);
  FValue.SetAsInteger(0);
  TVLRVariant needle;
  TVLRVariant text;
  CopyValue(needle, ValueOf(*GetChild(0)));
  CopyValue(text, ValueOf(*GetChild(1)));
  if (needle.IsNull() || text.IsNull()) return;
  if (!needle.IsStringDataType()) needle.Cast(bftWideVarchar);
  if (!text.IsStringDataType()) text.Cast(bftWideVarchar);
  // CLOB operands compare as text too, in UTF-16.
  if (string_function::IsNarrowText(needle.DataType()) && string_function::IsNarrowText(text.DataType())) {
    FValue.SetAsInteger(string_function::Position(needle.GetAsString(), text.GetAsString()));
  } else {
    FValue.SetAsInteger(string_function::Position(needle.GetAsWideString(), text.GetAsWideString()));
  }
}

void TVLRExprNodeStringFunction::EvaluateSubstring() {
  const int32_t position = ValueOf(*GetChild(1)).GetAsInteger();
  const bool counted = GetChildrenCount() > 2;
  const int32_t count = counted ? ValueOf(*GetChild(2)).GetAsInteger() : 0;
  TakeStringOperand(0);
  if (FValue.IsNull()) return;
  MapText(FValue, [&](const auto& text) {
    const auto length = static_cast<int64_t>(text.size());
    // The characters [position, position + count) of those numbered 1 to
    // length; 64 bits, so that no sum wraps.
    const int64_t from = std::max<int64_t>(position, 1);
    // For "abcdef", position 2 and count 3 give from = 2 and to = min(5, 7) = 5, hence "bcd".
    // Position -1 and count 4 give from = 1 and to = 3, hence "ab": the places before the text use
    // up part of the count.
    const int64_t to = std::min<int64_t>(int64_t{position} + (counted ? count : length), length + 1);
    using Str = std::decay_t<decltype(text)>;
    // Covers a zero or negative count and a position behind the end. Past this test from is at
    // most length, so substr cannot throw for its start. The empty text becomes a null in SetText.
    if (to <= from) return Str();
    return text.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from));
  });
}

// The text is converted to ANSI and back, so the number is the UTF-16 code of the first character
// as it survives that conversion: "A" gives 65. An empty text leaves the cleared integer, a null.
void TVLRExprNodeStringFunction::EvaluateAscii() {
  TakeStringOperand(0);
  const AnsiString ansi = FValue.IsWideStringDataType() ? WideToAnsi(FValue.GetAsWideString()) : FValue.GetAsString();
  const WideString text = AnsiToWide(ansi);
  FValue.Clear(bftSignedInt32);
  if (!text.empty()) FValue.SetAsInteger(text[0]);
}

void TVLRExprNodeStringFunction::EvaluateChr() {
  const int32_t code = ValueOf(*GetChild(0)).GetAsInteger();
  // Only the low 8 bits of the code count: 321 is 256 + 65 and gives "A", as 65 does.
  const WideString unit(1, static_cast<char16_t>(code & 0xFF));
  FValue.Clear(bftVarchar);
  FValue.SetAsString(WideToAnsi(unit));
}

void TVLRExprNodeStringFunction::EvaluateRepeat() {
  const int32_t times = ValueOf(*GetChild(1)).GetAsInteger();
  // A count of zero or less gives an untyped null, and the text operand is not evaluated.
  if (times <= 0) {
    FValue.Clear(bftUnknown);
    return;
  }
  TakeStringOperand(0);
  MapText(FValue, [&](const auto& text) {
    // The product is taken in 64 bits, so it cannot wrap before it is compared: "ab" repeated 3
    // times is checked as 6 characters.
    CheckResultSize(static_cast<int64_t>(text.size()) * times, FValue.IsWideStringDataType());
    return string_function::Repeated(text, times);
  });
}

void TVLRExprNodeStringFunction::EvaluateReplace() {
  TakeStringOperand(0);
  const TVLRVariant& from = ValueOf(*GetChild(1));
  const TVLRVariant& to = ValueOf(*GetChild(2));
  const bool wide = FValue.IsWideStringDataType();
  MapText(FValue, [&](const auto& text) {
    using Str = std::decay_t<decltype(text)>;
    Str x;
    Str y;
    if constexpr (std::is_same_v<Str, WideString>) {
      x = from.GetAsWideString();
      y = to.GetAsWideString();
    } else {
      x = from.GetAsString();
      y = to.GetAsString();
    }
    // An empty search text leaves the text as it is. The return is also needed to keep Occurrences
    // and ReplacedAll from looping without end.
    if (x.empty()) return text;
    const int64_t count = string_function::Occurrences(text, x);
    // The sizes are made signed before subtracting, as y may be shorter than x. Replacing "a" by
    // "xyz" in "banana" gives 6 + 3 * (3 - 1) = 12.
    const int64_t length = static_cast<int64_t>(text.size()) +
                           count * (static_cast<int64_t>(y.size()) - static_cast<int64_t>(x.size()));
    CheckResultSize(length, wide);
    return string_function::ReplacedAll(text, x, y);
  });
}

// Folds the operands' types from left to right into a common type and adds up the sizes of those
// that join as text: sizes 10 and 20 give 30. Operands whose common type is not a string are
// collected for a cast, and then the size is the fixed 1024. A known type ends the call at once
// unless detection is forced.
void TVLRExprNodeStringFunction::DetectConcatResultType(bool force_detect) {
  if (!force_detect && (FConcatDataType != aftUnknown || FChildren.empty())) return;
  FConcatDataSize = 0;
  std::vector<int32_t> casts;
  for (int32_t i = 0; i < GetChildrenCount(); ++i) {
    TVLRExprNode& child = *GetChild(i);
    TVLRAdvancedFieldType type = child.GetDataType();
    if (i > 0) type = GetCommonAdvancedFieldType(FConcatDataType, type);
    if (IsStringBaseFieldType(type)) {
      FConcatDataType = type;
      FConcatDataSize += child.GetDataSize();
    } else {
      casts.push_back(i);
    }
  }
  if (casts.empty()) return;
  FConcatDataSize = string_function::kUnsizedTextResult;
  // No operand supplied a text type to cast to. The children stay as they are, and since the type
  // is still unknown the next call detects again.
  if (FConcatDataType == aftUnknown) return;
  for (int32_t i : casts) {
    // The operand is first taken out of its slot, so that the cast node can own it, and the cast
    // then fills the same slot. The collected indices therefore stay valid.
    TVLRExprNodePtr operand = ReplaceChild(i, nullptr);
    ReplaceChild(i, std::make_unique<TVLRExprNodeCast>(LParentExpr, std::move(operand), FConcatDataType));
  }
}

TVLRAdvancedFieldType TVLRExprNodeStringFunction::GetDataType() {
  switch (FOperator) {
    case doLENGTH:
    case doPOS:
    case doASCII:
      return aftInteger;
    case doCONCAT:
      DetectConcatResultType(false);
      return FConcatDataType;
    case doCHR:
      return aftWideChar;
    case doTRIM:
      // The text is child 1 here, as in EvaluateTrimWith; child 0 holds the characters to strip.
      if (GetChildrenCount() > 1) return GetChild(1)->GetDataType();
      return GetChild(0)->GetDataType();
    case doREPEAT:
    case doREPLACE:
    case doUPPER:
    case doLOWER:
    case doLTRIM:
    case doRTRIM:
    case doSUBString:
      return FChildren.empty() ? aftUnknown : GetChild(0)->GetDataType();
    default:
      return TVLRExprNode::GetDataType();
  }
}

int32_t TVLRExprNodeStringFunction::GetDataSize() {
  // REPEAT and REPLACE make texts of any length: the unsized text's size.
  constexpr int32_t kGrownTextSize = 1024;
  switch (FOperator) {
    case doLENGTH:
    case doPOS:
    case doASCII:
      return 0;
    case doCONCAT:
      DetectConcatResultType(false);
      return FConcatDataSize;
    case doCHR:
      return 1;
    case doTRIM:
      if (GetChildrenCount() > 1) return GetChild(1)->GetDataSize();
      return GetChild(0)->GetDataSize();
    case doREPEAT:
    case doREPLACE:
      return kGrownTextSize;
    case doUPPER:
    case doLOWER:
    case doLTRIM:
    case doRTRIM:
    case doSUBString:
      return FChildren.empty() ? 0 : GetChild(0)->GetDataSize();
    default:
      return TVLRExprNode::GetDataSize();
  }
}

TVLRExprNodePtr TVLRExprNodeStringFunction::MakeEmptyCopy(TVLRExpression* parent_expr) const {
  return std::make_unique<TVLRExprNodeStringFunction>(parent_expr, FOperator, nullptr, nullptr, FTrimType, true,
                                                      false);
}

void TVLRExprNodeStringFunction::Assign(const TVLRExprNode* source) {
  TVLRExprNode::Assign(source);
  const auto& other = static_cast<const TVLRExprNodeStringFunction&>(*source);
  FTrimType = other.FTrimType;
  // With the detected size and type carried over, a copy of an already detected CONCAT does not
  // run the detection again.
  FConcatDataSize = other.FConcatDataSize;
  FConcatDataType = other.FConcatDataType;
}

}  // namespace vlr
