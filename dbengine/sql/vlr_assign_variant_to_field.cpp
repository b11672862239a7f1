#include "dbengine/sql/vlr_assign_variant_to_field.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/sql/vlr_sql_messages.h"
#include "platform/db/data_set.h"
#include "platform/db/field.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/text.h"

namespace vlr {

namespace assign_variant_to_field {

// The bytes of a text value up to its end marker (the buffer may be longer
// than the text).
size_t TextBytes(const TVLRVariant& value, size_t unit) {
  const auto* data = static_cast<const uint8_t*>(value.PData());
  const size_t size = static_cast<size_t>(value.DataSize());
  for (size_t i = 0; i + unit <= size; i += unit) {
    bool zero = true;
    for (size_t b = 0; b < unit; ++b) zero = zero && data[i + b] == 0;
    if (zero) return i;
  }
  return size - size % unit;
}

void WriteBlob(const TVLRVariant& value, TField& field) {
  std::unique_ptr<TStream> stream = field.GetDataSet()->CreateBlobStream(&field, bmWrite);
  const bool memo = field.DataType() == ftMemo || field.DataType() == ftFmtMemo;
  switch (value.DataType()) {
    case bftWideChar: case bftWideVarchar:
      if (memo) {
        // A memo holds ANSI text: wide text is converted, not copied.
        const AnsiString text = WideToAnsi(value.GetAsWideString());
        stream->WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
        return;
      }
      stream->WriteBuffer(value.PData(), static_cast<int32_t>(TextBytes(value, 2)));
      return;
    case bftChar: case bftVarchar:
      if (field.DataType() == ftWideMemo) {
        // A wide memo holds UTF-16 text: ANSI text is converted, not copied.
        const WideString text = AnsiToWide(AnsiStringView(static_cast<const char*>(value.PData()), TextBytes(value, 1)));
        stream->WriteBuffer(text.data(), static_cast<int32_t>(text.size() * sizeof(char16_t)));
        return;
      }
      stream->WriteBuffer(value.PData(), static_cast<int32_t>(TextBytes(value, 1)));
      return;
    default:
      stream->WriteBuffer(value.PData(), value.DataSize());
  }
}

// Text into a text field in one conversion, straight into the buffer the
// field takes: the value's characters up to its terminator, cut at the
// field's size, as the field's own text setters store them. False for
// anything else.
bool AssignText(const TVLRVariant& value, TField& field) {
  const TFieldType field_type = field.DataType();
  const bool wide_field = field_type == ftWideString || field_type == ftFixedWideChar;
  if (!wide_field && field_type != ftString && field_type != ftFixedChar) return false;
  const TVLRBaseFieldType value_type = value.DataType();
  const bool wide_value = value_type == bftWideChar || value_type == bftWideVarchar;
  if (value.IsBlob() || value.PData() == nullptr || (!wide_value && value_type != bftChar && value_type != bftVarchar)) {
    return false;
  }
  const auto* data = static_cast<const uint8_t*>(value.PData());
  // An ANSI value's last byte is its terminator's place.
  const size_t units = wide_value ? static_cast<size_t>(std::max(value.DataSize(), 0)) / 2
                                  : static_cast<size_t>(std::max(value.DataSize() - 1, 0));
  const auto length = static_cast<size_t>(std::max(field.Size(), 0));
  const auto buffer_size = static_cast<size_t>(field.DataSize());
  alignas(char16_t) uint8_t local[512];
  std::vector<uint8_t> heap;
  uint8_t* buffer = local;
  if (buffer_size > sizeof local) {
    heap.resize(buffer_size);
    buffer = heap.data();
  }
  std::memset(buffer, 0, buffer_size);
  if (!wide_value && !wide_field) {
    // ANSI to ANSI: the bytes themselves, which their round trip through
    // UTF-16 gives back.
    const size_t count = std::min(units, length);
    const auto* end = static_cast<const uint8_t*>(std::memchr(data, 0, count));
    std::memcpy(buffer, data, end != nullptr ? static_cast<size_t>(end - data) : count);
    field.SetData(buffer);
    return true;
  }
  for (size_t i = 0; i < units && i < length; ++i) {
    const char16_t c = wide_value ? static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8)) : AnsiCharToWide(data[i]);
    if (c == 0) break;
    if (wide_field) {
      std::memcpy(buffer + 2 * i, &c, 2);
    } else {
      unsigned char ansi = 0;
      buffer[i] = WideCharToAnsi(c, ansi) ? ansi : static_cast<uint8_t>(kAnsiDefaultChar);
    }
  }
  field.SetData(buffer);
  return true;
}

}  // namespace assign_variant_to_field

void AssignVariantToField(const TVLRVariant* value, TField& field) {
  if (value == nullptr) RaiseVLR(30359, SSqlValueIsNull);
  if (value->IsNull()) {
    field.Clear();
    return;
  }
  switch (field.DataType()) {
    case ftDate:
      field.SetAsDateTime(value->GetAsTDate());
      return;
    case ftTime:
      field.SetAsDateTime(value->GetAsTTime());
      return;
    case ftDateTime: case ftTimeStamp:
      field.SetAsDateTime(value->GetAsTDateTime());
      return;
    case ftBytes: case ftVarBytes: {
      const auto* data = static_cast<const uint8_t*>(value->PData());
      field.SetAsBytes(::TBytes(data, data + value->DataSize()));
      return;
    }
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: case ftWideMemo:
      assign_variant_to_field::WriteBlob(*value, field);
      return;
    case ftLargeint:
      field.SetAsLargeInt(value->GetAsInt64());
      return;
    case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar:
      if (assign_variant_to_field::AssignText(*value, field)) return;
      field.SetAsVariant(value->GetAsVariant());
      return;
    default:
      field.SetAsVariant(value->GetAsVariant());
  }
}

}  // namespace vlr
