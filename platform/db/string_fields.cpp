#include "platform/db/string_fields.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/db/database_error.h"
#include "platform/db/field_internal.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"

using namespace field_internal;

namespace {

// The largest text a buffer holds: a signed 32-bit size of characters plus
// its terminator must fit the buffer sizes the datasets compute.
constexpr int32_t kMaxTextSize = 0x3FFFFFFE;

WideString TrimTrailingBlanks(WideString text) {
  while (!text.empty() && text.back() == u' ') text.pop_back();
  return text;
}

}  // namespace

void TStringField::CheckSize(int32_t size) const {
  if (size < 0 || size > kMaxTextSize) DatabaseError(u"Invalid field size", this);
}

WideString TStringField::GetAsString() const {
  std::vector<char> buffer(static_cast<size_t>(DataSize()) + 1, 0);
  if (!GetData(buffer.data())) return WideString();
  WideString text = AnsiToWide(AnsiStringView(buffer.data(), std::strlen(buffer.data())));
  return FixedChar() ? TrimTrailingBlanks(std::move(text)) : text;
}

void TStringField::SetAsStringValue(WideStringView value) {
  AnsiString ansi = WideToAnsi(value);
  if (ansi.size() > static_cast<size_t>(Size())) ansi.resize(static_cast<size_t>(Size()));
  std::vector<char> buffer(static_cast<size_t>(DataSize()), 0);
  std::memcpy(buffer.data(), ansi.data(), ansi.size());
  SetData(buffer.data());
}

int32_t TStringField::GetAsInteger() const {
  const WideString text = Trim(GetAsString());
  return text.empty() ? 0 : StrToInt(text);
}

void TStringField::SetAsIntegerValue(int32_t value) { SetAsStringValue(IntToStr(value)); }

int64_t TStringField::GetAsLargeInt() const {
  const WideString text = Trim(GetAsString());
  return text.empty() ? 0 : StrToInt64(text);
}

void TStringField::SetAsLargeIntValue(int64_t value) { SetAsStringValue(IntToStr(value)); }

double TStringField::GetAsFloat() const {
  const WideString text = Trim(GetAsString());
  return text.empty() ? 0 : static_cast<double>(StrToFloat(text));
}

void TStringField::SetAsFloatValue(double value) { SetAsStringValue(FloatToStr(value)); }

bool TStringField::GetAsBoolean() const {
  const WideString text = Trim(GetAsString());
  return !text.empty() && StrToBool(text);
}

void TStringField::SetAsBooleanValue(bool value) { SetAsStringValue(value ? kTrueText : kFalseText); }

TDateTime TStringField::GetAsDateTime() const {
  const WideString text = Trim(GetAsString());
  return text.empty() ? 0 : StrToDateTime(text);
}

void TStringField::SetAsDateTimeValue(TDateTime value) { SetAsStringValue(DateTimeToStr(value)); }

Variant TStringField::GetAsVariantValue() const { return Variant(WideToAnsi(GetAsString())); }

void TStringField::SetAsVariantValue(const Variant& value) { SetAsStringValue(VariantText(value)); }

TGuidField::TGuidField() : TStringField(ftGuid) { SetSize(38); }

void TGuidField::CheckSize(int32_t size) const {
  if (size != 38) DatabaseError(u"Invalid field size", this);
}

TWideStringField::TWideStringField(TFieldType data_type) : TStringField(data_type) {}

WideString TWideStringField::GetAsString() const {
  std::vector<char16_t> buffer(static_cast<size_t>(Size()) + 2, 0);
  if (!GetData(buffer.data())) return WideString();
  WideString text(buffer.data());
  return FixedChar() ? TrimTrailingBlanks(std::move(text)) : text;
}

void TWideStringField::SetAsStringValue(WideStringView value) {
  const size_t n = std::min(value.size(), static_cast<size_t>(Size()));
  std::vector<char16_t> buffer(static_cast<size_t>(Size()) + 1, 0);
  std::copy_n(value.begin(), n, buffer.begin());
  SetData(buffer.data());
}

Variant TWideStringField::GetAsVariantValue() const { return Variant(GetAsString()); }
