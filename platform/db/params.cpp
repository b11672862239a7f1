/*
 * Holds statement parameters and finds them in SQL text. The typed setters of TParam go through
 * Set, so type, value and Bound change together, while the getters convert the stored variant on
 * demand and give zero or empty for null. TParams owns its parameters through pointers, so a
 * reference to one survives additions to the list but not its deletion or a refill. ParseSQL
 * copies the text piece by piece, using the params_parse helpers to pass over quotes and comments,
 * and touches the list after the whole text has been read.
 */
#include "platform/db/params.h"

#include "platform/db/database_error.h"
#include "platform/db/db_consts.h"
#include "platform/db/field_internal.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"

namespace params_parse {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Whatever isn't listed here runs on in a name, including digits, "_", "#", "$" and letters beyond
// ASCII.
bool EndsName(char16_t c) {
  if (IsBlank(c)) return true;
  switch (c) {
    case u'>': case u'<': case u'=': case u'(': case u')': case u',': case u'/': case u'*':
    case u':': case u'|': case u';': case u'.': case u'+': case u'-': case u'\'': case u'"':
    case u'`': case u'[': case u']':
      return true;
    default:
      return false;
  }
}

// Index just past a run that starts at i with open and ends with close (a
// doubled close stays inside); the end of the text when it never closes.
size_t SkipQuoted(WideStringView sql, size_t i, char16_t close) {
  // The first step passes the opening character, which for quotes equals the closing one and would
  // otherwise end the run at once.
  for (++i; i < sql.size(); ++i) {
    if (sql[i] != close) continue;
    // In 'it''s' the two middle quotes are passed as a pair and the last one ends the run.
    // Brackets have no such pair: the first "]" closes.
    if (close != u']' && i + 1 < sql.size() && sql[i + 1] == close) {
      ++i;
      continue;
    }
    return i + 1;
  }
  return sql.size();
}

// REQUIRES: sql[i] and sql[i + 1] are the two characters that open the comment.
size_t SkipComment(WideStringView sql, size_t i) {
  if (sql[i + 1] == u'*') {
    const size_t end = sql.find(u"*/", i + 2);
    return end == WideStringView::npos ? sql.size() : end + 2;
  }
  const size_t end = sql.find(u'\n', i + 2);
  return end == WideStringView::npos ? sql.size() : end + 1;
}

}  // namespace params_parse


// Sets Bound even when value is Null: a null given on purpose counts as given.
void TParam::Set(TFieldType data_type, Variant value) {
  DataType = data_type;
  FValue = std::move(value);
  Bound = true;
}

void TParam::AssignField(const TField& field) {
  // A name already there is kept, so a parameter can be filled from a field named differently.
  if (Name.empty()) Name = field.FieldName();
  Set(field.DataType(), field.AsVariant());
}

void TParam::AssignValue(const TParam& source) {
  DataType = source.DataType;
  FValue = source.FValue;
  // Bound is copied too, so an unbound source leaves this parameter unbound.
  Bound = source.Bound;
  Size = source.Size;
}

// Leaves DataType and Bound as they are: a bound parameter stays bound, now to null.
void TParam::Clear() { FValue = Variant::Null(); }

WideString TParam::AsString() const { return IsNull() ? WideString() : field_internal::VariantText(FValue); }
// The text is kept as ANSI, whereas SetAsWideString keeps it wide.
void TParam::SetAsString(WideStringView value) { Set(ftString, Variant(WideToAnsi(value))); }
void TParam::SetAsWideString(WideStringView value) { Set(ftWideString, Variant(WideString(value))); }
int32_t TParam::AsInteger() const {
  // The cast keeps the low 32 bits of a larger value; AsLargeInt returns it whole.
  return IsNull() ? 0 : static_cast<int32_t>(field_internal::VariantInteger(FValue));
}
void TParam::SetAsInteger(int32_t value) { Set(ftInteger, Variant(value)); }
int64_t TParam::AsLargeInt() const { return IsNull() ? 0 : field_internal::VariantInteger(FValue); }
void TParam::SetAsLargeInt(int64_t value) { Set(ftLargeint, Variant(value)); }
double TParam::AsFloat() const { return IsNull() ? 0 : field_internal::VariantFloat(FValue); }
void TParam::SetAsFloat(double value) { Set(ftFloat, Variant(value)); }
Currency TParam::AsCurrency() const { return FloatToCurr(AsFloat()); }
void TParam::SetAsCurrency(Currency value) { Set(ftCurrency, Variant(value)); }
bool TParam::AsBoolean() const { return !IsNull() && field_internal::VariantBoolean(FValue); }
void TParam::SetAsBoolean(bool value) { Set(ftBoolean, Variant(value)); }
TDateTime TParam::AsDateTime() const { return IsNull() ? 0 : field_internal::VariantDateTime(FValue); }
// Date, time and date-time values are stored as the same kind of variant; DataType alone tells
// them apart.
void TParam::SetAsDateTime(TDateTime value) { Set(ftDateTime, Variant::FromDate(value)); }
void TParam::SetAsDate(TDateTime value) { Set(ftDate, Variant::FromDate(value)); }
void TParam::SetAsTime(TDateTime value) { Set(ftTime, Variant::FromDate(value)); }
TBytes TParam::AsBytes() const { return IsNull() ? TBytes() : field_internal::VariantBytes(FValue); }
void TParam::SetAsBlob(const TBytes& value) { Set(ftBlob, field_internal::BytesVariant(value)); }
void TParam::SetAsMemo(WideStringView value) { Set(ftMemo, Variant(WideToAnsi(value))); }

void TParam::SetValue(const Variant& value) {
  // The type is derived once: after a first value of VT_I2 it is ftInteger, and a string set later
  // is stored as a string while the type stays ftInteger.
  if (DataType == ftUnknown) {
    switch (value.VarType()) {
      case VT_I1:
      case VT_UI1:
      case VT_I2:
      case VT_UI2:
      case VT_I4: DataType = ftInteger; break;
      // An unsigned 32-bit value may exceed int32_t, so it takes the 64-bit type.
      case VT_UI4:
      case VT_I8: DataType = ftLargeint; break;
      case VT_R4:
      case VT_R8: DataType = ftFloat; break;
      case VT_CY: DataType = ftCurrency; break;
      case VT_DATE: DataType = ftDateTime; break;
      case VT_BOOL: DataType = ftBoolean; break;
      case varString: DataType = ftString; break;
      case VT_BSTR:
      case varUString: DataType = ftWideString; break;
      default:
        // Null and empty variants leave the type unknown, so a later value can still decide it.
        if (value.IsArray()) DataType = ftBlob;
        break;
    }
  }
  FValue = value;
  // An empty variant unbinds the parameter; Null leaves it bound.
  Bound = value.VarType() != VT_EMPTY;
}

TParam& TParams::Items(int32_t index) const {
  CheckListIndex(index, Count());
  return *FItems[static_cast<size_t>(index)];
}

// The reference stays good when the list grows, because the vector moves pointers and not the
// parameters.
TParam& TParams::CreateParam(TFieldType data_type, WideStringView name, TParamType param_type) {
  FItems.push_back(std::make_unique<TParam>(name, data_type, param_type));
  return *FItems.back();
}

void TParams::Delete(int32_t index) {
  CheckListIndex(index, Count());
  // Later parameters move down by one index.
  FItems.erase(FItems.begin() + index);
}

void TParams::Assign(const TParams& source) {
  // Without this test, clearing the list would destroy the items about to be copied.
  if (&source == this) return;
  FItems.clear();
  for (const auto& item : source.FItems) FItems.push_back(std::make_unique<TParam>(*item));
}

void TParams::AssignValues(const TParams& source) {
  for (const auto& item : FItems) {
    // Parameters with no namesake in source keep their value; if source has several of that name,
    // the first one counts.
    if (const TParam* from = source.FindParam(item->Name)) item->AssignValue(*from);
  }
}

bool TParams::IsEqual(const TParams& other) const {
  if (Count() != other.Count()) return false;
  for (size_t i = 0; i < FItems.size(); ++i) {
    const TParam& a = *FItems[i];
    const TParam& b = *other.FItems[i];
    // Names must match exactly here, case included, unlike in FindParam. Bound and Size are not
    // compared.
    if (a.Name != b.Name || a.DataType != b.DataType || a.ParamType != b.ParamType || !(a.Value() == b.Value())) {
      return false;
    }
  }
  return true;
}

TParam* TParams::FindParam(WideStringView name) const {
  for (const auto& item : FItems) {
    // Walks the list in order, so the first of several equal names is found.
    if (AnsiSameText(item->Name, name)) return item.get();
  }
  return nullptr;
}

TParam& TParams::ParamByName(WideStringView name) const {
  TParam* param = FindParam(name);
  if (param == nullptr) DatabaseError(Format(SParameterNotFound, {name}));
  return *param;
}

// Example: "a = :id or b = :ID" returns "a = ? or b = ?", and with do_create the list holds a
// single parameter, id.
WideString TParams::ParseSQL(WideStringView sql, bool do_create) {
  using namespace params_parse;
  std::vector<WideString> names;
  WideString result;
  result.reserve(sql.size());
  size_t i = 0;
  while (i < sql.size()) {
    const char16_t c = sql[i];
    const char16_t next = i + 1 < sql.size() ? sql[i + 1] : u'\0';
    // Quoted text is copied whole, so a colon inside it is not taken for a mark.
    if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
      const size_t end = SkipQuoted(sql, i, c == u'[' ? u']' : c);
      result.append(sql.substr(i, end - i));
      i = end;
      continue;
    }
    if ((c == u'-' && next == u'-') || (c == u'/' && (next == u'/' || next == u'*'))) {
      const size_t end = SkipComment(sql, i);
      result.append(sql.substr(i, end - i));
      i = end;
      continue;
    }
    if (c != u':') {
      result.push_back(c);
      ++i;
      continue;
    }
    // Passing both colons at once keeps the second from starting a mark: "a::b" becomes "a:b".
    if (next == u':') {
      result.push_back(u':');
      i += 2;
      continue;
    }
    size_t start = i + 1;
    while (start < sql.size() && IsBlank(sql[start])) ++start;
    WideString name;
    size_t end = start;
    if (start < sql.size() && (sql[start] == u'"' || sql[start] == u'\'')) {
      end = SkipQuoted(sql, start, sql[start]);
      const char16_t quote = sql[start];
      // Leaves out the closing quote when there is one. For :"a""b" the text between the outer
      // quotes is a""b, which the loop turns into a"b.
      const size_t inner_end = end > start + 1 && sql[end - 1] == quote ? end - 1 : end;
      for (size_t k = start + 1; k < inner_end; ++k) {
        name.push_back(sql[k]);
        if (sql[k] == quote) ++k;  // a doubled quote stands for one
      }
      // The position reported is that of the colon, counted from 1. Raised here, the error leaves
      // the list unchanged.
      if (name.empty()) DatabaseError(Format(SInvalidParamName, {static_cast<int32_t>(i + 1)}));
    } else {
      while (end < sql.size() && !EndsName(sql[end])) ++end;
      name = WideString(sql.substr(start, end - start));
    }
    if (name.empty()) {
      // ":=" or a colon before nothing that names a parameter.
      result.push_back(u':');
      // Just the colon is passed, so blanks after it are copied by the next rounds.
      ++i;
      continue;
    }
    bool known = false;
    // The same comparison as FindParam, so a name left out as a repeat is still found under its
    // first spelling.
    for (const WideString& seen : names) known = known || AnsiSameText(seen, name);
    if (!known) names.push_back(name);
    result.push_back(u'?');
    // Continues after the name or its closing quote; blanks between the colon and the name are
    // dropped.
    i = end;
  }
  if (do_create) {
    // The old parameters go with their types and values, and references to them end here.
    FItems.clear();
    for (const WideString& name : names) CreateParam(ftUnknown, name, ptUnknown);
  }
  return result;
}
