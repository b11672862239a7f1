/*
 * Moves text field values between the record buffer and the types callers ask for. Getters fetch
 * raw characters with GetData into a zeroed buffer and make a WideString of them; setters fill a
 * zeroed buffer and pass it to SetData. The number, boolean and date conversions go through the
 * virtual GetAsString and SetAsStringValue, so the wide field inherits them and overrides just the
 * text and Variant getters and the text setter.
 */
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

// Removes u' ' alone, so tabs and line ends at the end of the text stay.
WideString TrimTrailingBlanks(WideString text) {
  while (!text.empty() && text.back() == u' ') text.pop_back();
  return text;
}

// A zeroed buffer of count characters that a value is read into: on the
// stack for text of a usual size, so that reading a value takes no memory
// block beyond its result's.
template <class TChar>
class TReadBuffer {
 public:
  explicit TReadBuffer(size_t count) {
    // The limit counts elements, terminator included: a TStringField of Size 254 asks for 254 + 1
    // + 1 = 256 and stays on the stack, Size 255 goes to the vector.
    if (count > kSmall) {
      FLarge.assign(count, TChar{0});
      FData = FLarge.data();
    } else {
      std::fill_n(FSmall, count, TChar{0});
    }
  }
  // A copied FData would still point into the source's FSmall or FLarge.
  TReadBuffer(const TReadBuffer&) = delete;
  TReadBuffer& operator=(const TReadBuffer&) = delete;
  TChar* Data() { return FData; }

 private:
  static constexpr size_t kSmall = 256;
  TChar FSmall[kSmall];
  std::vector<TChar> FLarge;
  TChar* FData = FSmall;
};

}  // namespace

void TStringField::CheckSize(int32_t size) const {
  // At the upper limit the wide field's DataSize is 2 * 0x3FFFFFFF = 0x7FFFFFFE, which still fits
  // int32_t; one character more would overflow.
  if (size < 0 || size > kMaxTextSize) DatabaseError(u"Invalid field size", this);
}

WideString TStringField::GetAsString() const {
  // The byte beyond DataSize stays zero, so strlen ends inside the buffer even when the data fills
  // all of its own bytes.
  TReadBuffer<char> buffer(static_cast<size_t>(DataSize()) + 1);
  if (!GetData(buffer.Data())) return WideString();
  WideString text = AnsiToWide(AnsiStringView(buffer.Data(), std::strlen(buffer.Data())));
  // Returned by name, not through a conditional, which would copy it.
  if (FixedChar()) return TrimTrailingBlanks(std::move(text));
  return text;
}

void TStringField::SetAsStringValue(WideStringView value) {
  AnsiString ansi = WideToAnsi(value);
  // Cut after the conversion, so Size limits the ANSI bytes stored and the copy below leaves room
  // for the terminator: Size 5 gives a 6-byte buffer.
  if (ansi.size() > static_cast<size_t>(Size())) ansi.resize(static_cast<size_t>(Size()));
  std::vector<char> buffer(static_cast<size_t>(DataSize()), 0);
  std::memcpy(buffer.data(), ansi.data(), ansi.size());
  SetData(buffer.data());
}

int32_t TStringField::GetAsInteger() const {
  const WideString text = Trim(GetAsString());
  // Null, empty and all-blank text gives 0 here without reaching StrToInt; the other converting
  // getters follow the same rule.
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

// The Variant carries ANSI text here; TWideStringField overrides this to keep UTF-16.
Variant TStringField::GetAsVariantValue() const { return Variant(WideToAnsi(GetAsString())); }

void TStringField::SetAsVariantValue(const Variant& value) { SetAsStringValue(VariantText(value)); }

// Replaces the base class's default size of 20. The 38 characters are 32 hex digits, 4 hyphens and
// 2 braces.
TGuidField::TGuidField() : TStringField(ftGuid) { SetSize(38); }

void TGuidField::CheckSize(int32_t size) const {
  if (size != 38) DatabaseError(u"Invalid field size", this);
}

TWideStringField::TWideStringField(TFieldType data_type) : TStringField(data_type) {}

WideString TWideStringField::GetAsString() const {
  TReadBuffer<char16_t> buffer(static_cast<size_t>(Size()) + 2);
  if (!GetData(buffer.Data())) return WideString();
  // Reads up to the first zero character, so text with an embedded zero ends there.
  WideString text(buffer.Data());
  if (FixedChar()) return TrimTrailingBlanks(std::move(text));
  return text;
}

void TWideStringField::SetAsStringValue(WideStringView value) {
  // Counts UTF-16 units: with Size 3 and five units given, three are copied and the fourth,
  // already zero, ends the text.
  const size_t n = std::min(value.size(), static_cast<size_t>(Size()));
  std::vector<char16_t> buffer(static_cast<size_t>(Size()) + 1, 0);
  std::copy_n(value.begin(), n, buffer.begin());
  SetData(buffer.data());
}

Variant TWideStringField::GetAsVariantValue() const { return Variant(GetAsString()); }
