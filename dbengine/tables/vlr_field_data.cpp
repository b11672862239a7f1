/*
 * Moves single field values between a record buffer and a caller's memory and keeps the NULL bits
 * at the front of the record. Reading tests the NULL bit first and then copies from the field's
 * memory offset; writing updates the bit and then the bytes. Text is measured or cut to the
 * field's memory size on the way. The offsets and sizes come from the field definitions, so these
 * must be computed before a record is touched.
 */
#include "dbengine/tables/vlr_field_data.h"

#include <algorithm>
#include <cstring>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/foundation/vlr_field_types.h"
#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/tables/vlr_field_def.h"
#include "dbengine/tables/vlr_tables_messages.h"

namespace vlr {

namespace {

// Terminator bytes of a text advanced type (1 ANSI, 2 wide), 0 for the others.
int32_t TerminatorSizeOfAdvanced(TVLRAdvancedFieldType type) {
  // The result also serves as the character width: callers take 2 to mean 16-bit text.
  switch (type) {
    case aftChar:
    case aftString:
      return 1;
    case aftWideChar:
    case aftWideString:
      return 2;
    default:
      return 0;
  }
}

// The same for the base types whose bytes are zero-terminated text.
int32_t TerminatorSizeOfBase(TVLRBaseFieldType type) {
  switch (type) {
    case bftChar:
    case bftVarchar:
      return 1;
    case bftWideChar:
    case bftWideVarchar:
      return 2;
    default:
      return 0;
  }
}

// The code parameter lets reading and writing report the same mistake under their own numbers,
// 10000 and 10004.
const TVLRFieldDef& CheckedFieldDef(int32_t field_no, const TVLRFieldDefs& field_defs, int32_t code) {
  if (field_no < 0 || field_no >= field_defs.Count()) {
    RaiseVLR(code, SInvalidFieldNumber, {field_no, field_defs.Count()});
  }
  return *field_defs.GetDef(field_no);
}

// Copies n bytes of text and the terminator's u zero bytes after them.
void PutText(uint8_t* field, const void* text, int32_t n, int32_t u) {
  // REQUIRES: n + u bytes fit at field; both callers cut n to the memory size less u first.
  std::memcpy(field, text, static_cast<size_t>(n));
  std::memset(field + n, 0, static_cast<size_t>(u));
}

}  // namespace

bool IsFieldNull(const void* record_buffer, int32_t field_no) {
  const auto* flags = static_cast<const uint8_t*>(record_buffer);
  // Field 10, for example, is bit 2 of byte 1, since 10 / 8 = 1 and 10 % 8 = 2. The number is not
  // checked here.
  return (flags[field_no / 8] & (1u << (field_no % 8))) != 0;
}

void SetFieldNull(void* record_buffer, int32_t field_no, bool is_null) {
  auto* flags = static_cast<uint8_t*>(record_buffer);
  const auto bit = static_cast<uint8_t>(1u << (field_no % 8));
  if (is_null) {
    flags[field_no / 8] |= bit;
  } else {
    // The inverted mask clears this bit alone; the byte's other bits belong to neighbouring
    // fields.
    flags[field_no / 8] &= static_cast<uint8_t>(~bit);
  }
}

int32_t FieldTextSize(const void* field, int32_t memory_size, bool wide) {
  const auto* bytes = static_cast<const uint8_t*>(field);
  if (!wide) {
    // memchr takes an unsigned length, so a negative size is raised to 0 first instead of becoming
    // a huge one.
    const void* end = std::memchr(bytes, 0, static_cast<size_t>(std::max(memory_size, 0)));
    return end == nullptr ? std::max(memory_size, 0) : static_cast<int32_t>(static_cast<const uint8_t*>(end) - bytes);
  }
  // Steps by whole 16-bit units, so two zero bytes that belong to different characters do not end
  // the text. The bytes 41 00 42 00 00 00 give 4; an odd last byte is never counted.
  int32_t offset = 0;
  while (offset + 1 < memory_size && (bytes[offset] != 0 || bytes[offset + 1] != 0)) offset += 2;
  return std::min(offset, std::max(memory_size, 0));
}

bool GetFieldDataFromRecordBuffer(int32_t field_no, const TVLRFieldDefs& field_defs, void* buffer,
                                  const void* record_buffer) {
  const TVLRFieldDef& def = CheckedFieldDef(field_no, field_defs, 10000);
  if (record_buffer == nullptr) RaiseVLR(10003, SNilPointerOccured);
  if (IsFieldNull(record_buffer, field_no)) return false;
  // Without a buffer the call only asks whether the field holds a value.
  if (buffer == nullptr || IsBLOBAdvancedFieldType(def.AdvancedFieldType())) return true;
  const uint8_t* field = static_cast<const uint8_t*>(record_buffer) + def.MemoryOffset();
  const int32_t memory_size = def.MemoryDataSize();
  int32_t n = memory_size;
  if (const int32_t u = TerminatorSizeOfAdvanced(def.AdvancedFieldType()); u > 0) {
    // Text that fills the field has no terminator to add: with 5 bytes of text in a 5-byte field,
    // 5 + 1 is cut back to 5.
    n = std::min(FieldTextSize(field, memory_size, u == 2) + u, memory_size);
  }
  std::memcpy(buffer, field, static_cast<size_t>(std::max(n, 0)));
  return true;
}

void SetFieldDataToRecordBuffer(int32_t field_no, const TVLRFieldDefs& field_defs, const void* buffer,
                                void* record_buffer) {
  const TVLRFieldDef& def = CheckedFieldDef(field_no, field_defs, 10004);
  const int32_t u = TerminatorSizeOfAdvanced(def.AdvancedFieldType());
  if (record_buffer == nullptr) {
    RaiseVLR(u > 0 ? 10734 : 10732, SErrorGettingFieldData, {field_no, def.MemoryOffset(), def.MemoryDataSize()});
  }
  if (buffer == nullptr) {
    SetFieldNull(record_buffer, field_no, true);
    return;
  }
  SetFieldNull(record_buffer, field_no, false);
  uint8_t* field = static_cast<uint8_t*>(record_buffer) + def.MemoryOffset();
  const int32_t memory_size = def.MemoryDataSize();
  if (u == 0) {
    std::memcpy(field, buffer, static_cast<size_t>(std::max(memory_size, 0)));
    return;
  }
  int32_t n = StrDataSize(buffer, def.AdvancedFieldType());
  if (n == 0) {
    // Empty text is stored as NULL.
    SetFieldNull(record_buffer, field_no, true);
    return;
  }
  // A wide field of 3 characters has 8 bytes. Text of 10 bytes gives 10 + 2 > 8, so n becomes 6:
  // three characters, with the terminator in the last two bytes.
  if (n + u > memory_size) n = std::max(memory_size - u, 0);
  if (memory_size < u) return;
  PutText(field, buffer, n, u);
}

void CopyValueToField(const TVLRVariant& value, const TVLRFieldDef& field_def, void* record_buffer) {
  if (value.IsNull()) return;
  uint8_t* field = static_cast<uint8_t*>(record_buffer) + field_def.MemoryOffset();
  const int32_t memory_size = field_def.MemoryDataSize();
  const int32_t u = TerminatorSizeOfBase(field_def.BaseFieldType());
  if (u == 0) {
    value.CopyDataToAddress(field, memory_size);
    return;
  }
  if (memory_size < u) return;
  // PutText writes the terminator itself, so the value need not bring one. A value of 10 bytes in
  // a 4-byte char field is cut to 3.
  PutText(field, value.PData(), std::min(value.DataSize(), memory_size - u), u);
}

}  // namespace vlr
