// Moving one field's bytes between a record buffer (see vlr_field_def.h for
// its layout) and a caller's buffer or a value, and the NULL flags in front
// of the fields.
//
// Text fields hold zero-terminated text; a scan for the terminator never
// leaves the field, so a stored value without one (a damaged or crafted
// file) is read as the field's whole bytes.
#pragma once

#include <cstdint>

namespace vlr {

class TVLRFieldDef;
class TVLRFieldDefs;
class TVLRVariant;

bool IsFieldNull(const void* record_buffer, int32_t field_no);
void SetFieldNull(void* record_buffer, int32_t field_no, bool is_null);

// Bytes of the text at field before its terminator (a 16-bit zero when
// wide), and at most memory_size.
int32_t FieldTextSize(const void* field, int32_t memory_size, bool wide);

// False when field field_no of record_buffer is NULL. Otherwise true, after
// copying into buffer (when given): nothing for BLOB advanced types; for
// text types the text and its terminator, never more than the field; for
// the others the field's memory size. 10000 for a field number outside the
// definitions, 10003 without a record buffer.
bool GetFieldDataFromRecordBuffer(int32_t field_no, const TVLRFieldDefs& field_defs, void* buffer,
                                  const void* record_buffer);
// Without buffer the field becomes NULL. Otherwise it takes buffer's bytes:
// text types the zero-terminated text (empty text makes the field NULL; a
// longer one is cut so that its terminator stays inside the field), the
// others the field's memory size. 10004 for a field number outside the
// definitions; 10734 (text) or 10732 without a record buffer.
void SetFieldDataToRecordBuffer(int32_t field_no, const TVLRFieldDefs& field_defs, const void* buffer,
                                void* record_buffer);

// Copies value's bytes into the field at most its memory size; text of the
// field's base type is cut so that its terminator stays inside the field.
// A null value copies nothing. The NULL flag is left alone.
void CopyValueToField(const TVLRVariant& value, const TVLRFieldDef& field_def, void* record_buffer);

}  // namespace vlr
