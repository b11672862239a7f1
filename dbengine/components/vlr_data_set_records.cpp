// TVLRDataSet: record and key buffers, fetching records, field data in the
// framework's buffer forms, values by field number, wide memos.
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <system_error>
#include <utility>

#include "dbengine/components/vlr_blob_stream.h"
#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/components/vlr_data_set.h"
#include "dbengine/foundation/vlr_date_time.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/tables/vlr_disk_record_format.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/db/blob_fields.h"
#include "platform/db/database_error.h"
#include "platform/db/date_time_fields.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"
#include "platform/rtl/text.h"
#include "support/log_calls.h"

namespace vlr {

namespace data_set_records {

constexpr double kMSecsPerDay = 86400000.0;
// The widest engine value a field conversion reads: an extended.
constexpr size_t kEngineScratchSize = 16;

bool IsWideTextField(TFieldType type) { return type == ftWideString || type == ftFixedWideChar; }

bool IsAnsiTextField(TFieldType type) { return type == ftString || type == ftFixedChar || type == ftGuid; }

// Bytes of an integer of the base type.
int32_t IntegerWidth(TVLRBaseFieldType type) {
  // Zero means that the type is no integer; FieldFormDiffersFromColumn relies on this to leave
  // other types out of its width test.
  switch (type) {
    case bftSignedInt8:
    case bftUnsignedInt8: return 1;
    case bftSignedInt16:
    case bftUnsignedInt16: return 2;
    case bftSignedInt32:
    case bftUnsignedInt32: return 4;
    case bftSignedInt64: return 8;
    default: return 0;
  }
}

int64_t ReadEngineInteger(TVLRBaseFieldType type, const uint8_t* at) {
  // The sign is settled here: the byte FF gives -1 as bftSignedInt8 and 255 as bftUnsignedInt8.
  // Types not listed are read as eight bytes, so that many must be readable.
  switch (type) {
    case bftSignedInt8: return static_cast<int8_t>(at[0]);
    case bftUnsignedInt8: return at[0];
    case bftSignedInt16: return GetLE<int16_t>(at);
    case bftUnsignedInt16: return GetLE<uint16_t>(at);
    case bftSignedInt32: return GetLE<int32_t>(at);
    case bftUnsignedInt32: return GetLE<uint32_t>(at);
    default: return GetLE<int64_t>(at);
  }
}

// The field's own integer form: its low bytes (an unsigned 32-bit column
// in a signed 32-bit field keeps its bits, as the field type allows).
void WriteFieldInteger(int64_t value, int32_t width, void* buffer) {
  // Width must be 0 to 8. A value of -1 written with width 2 gives FF FF, which a signed field
  // reads as -1 again.
  uint8_t bytes[8];
  PutLE(bytes, value);
  std::memcpy(buffer, bytes, static_cast<size_t>(width));
}

int64_t ReadFieldInteger(const void* buffer, int32_t width, bool is_unsigned) {
  uint8_t bytes[8] = {};
  std::memcpy(bytes, buffer, static_cast<size_t>(width));
  // The field's type decides the sign, since the bytes do not show it: FF FF is 65535 for an
  // unsigned field and -1 for a signed one.
  switch (width) {
    case 1: return is_unsigned ? int64_t{bytes[0]} : int64_t{static_cast<int8_t>(bytes[0])};
    case 2: return is_unsigned ? int64_t{GetLE<uint16_t>(bytes)} : int64_t{GetLE<int16_t>(bytes)};
    case 4: return is_unsigned ? int64_t{GetLE<uint32_t>(bytes)} : int64_t{GetLE<int32_t>(bytes)};
    default: return GetLE<int64_t>(bytes);
  }
}

bool IsUnsignedField(TFieldType type) { return type == ftWord || type == ftByte || type == ftLongWord; }

// A double as a single through its shortest decimal text of 15 significant
// digits, read back: the single nearest to the number as written. The
// text never depends on the locale.
float NarrowToSingle(double value) {
  char text[64];
  // Fifteen digits drop the noise of binary arithmetic: 0.30000000000000004 is written as 0.3, and
  // the single nearest to 0.3 results.
  const std::to_chars_result written = std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 15);
  float result = 0;
  const std::from_chars_result read = std::from_chars(text, written.ptr, result);
  // Infinity and NaN pass through as they are. A finite number that a single cannot hold, such as
  // 1e300, raises instead of turning into infinity.
  if (read.ec == std::errc::result_out_of_range || !std::isfinite(value) != !std::isfinite(result)) {
    throw EConvertError(Format(SInvalidFloat, {Utf8ToWide(std::string_view(text, static_cast<size_t>(written.ptr - text)))}));
  }
  return result;
}

}  // namespace data_set_records

// ---- buffers --------------------------------------------------------------------------------

TRecordBuffer TVLRDataSet::AllocRecordBuffer() {
  TVLRCursor& cursor = RequireHandle(10052);
  uint8_t* buffer = nullptr;
  if (FKeptRecordBufferCount > 0 && FKeptRecordBufferSize == cursor.RecordBufferSize()) {
    // A held result opened again takes the buffers its last close kept.
    cursor.MakeSpareRecordBuffer();
    // Taken from the end of the array, and the slot is emptied so that the buffer has one owner.
    buffer = std::exchange(FKeptRecordBuffers[--FKeptRecordBufferCount], nullptr);
  } else {
    buffer = cursor.AllocateRecordBuffer();
  }
  // A reused buffer still holds an old record. The whole buffer is cleared, bookmark and
  // calculated fields included, so none of it shows through.
  std::memset(buffer, 0, static_cast<size_t>(cursor.RecordBufferSize()));
  return buffer;
}

void TVLRDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  if (buffer == nullptr) return;
  // Without a cursor there is nothing that could still refer to the buffer, so it goes straight
  // back to the memory manager.
  if (FHandle == nullptr) {
    MemoryManager()->FreeAndNilMem(buffer);
    return;
  }
  // The cursor must not keep a buffer that goes.
  if (FHandle->CurrentRecordBuffer() == buffer) FHandle->SetCurrentRecordBuffer(nullptr);
  if (FHandle->HeldRow.Buffer == buffer) FHandle->HeldRow = {};
  const int32_t size = FHandle->RecordBufferSize();
  // Buffers are kept only during a close that keeps the definitions, and while the array has room.
  // They must be of one size, because AllocRecordBuffer checks a single size for all of them.
  if (FClosingKeepsDefinitions && FKeptRecordBufferCount < FKeptRecordBuffers.size() &&
      (FKeptRecordBufferCount == 0 || FKeptRecordBufferSize == size)) {
    FKeptRecordBufferSize = size;
    // The caller's pointer becomes null, just as if the buffer had been freed.
    FKeptRecordBuffers[FKeptRecordBufferCount++] = std::exchange(buffer, nullptr);
    return;
  }
  FHandle->FreeRecordBuffer(buffer);
}

int32_t TVLRDataSet::GetRecordSize() { return RequireHandle(10055).RecordSize(); }

// Decides which row field access works on. LocateRecord, Lookup and InternalFilterRecord depend on
// it: they set dsFilter and FFilterBuffer, and field reads then follow.
TRecordBuffer TVLRDataSet::GetActiveRecordBuffer() {
  if (FHandle == nullptr) return nullptr;
  // A straight row takes precedence over the framework's state, so it can be filled while the
  // dataset is browsing.
  if (FStraightRow != nullptr) return FStraightRow;
  switch (State()) {
    // An empty dataset has no row to show, so fields read as NULL. Edit and insert do not test for
    // this: the first row inserted into an empty dataset has a buffer though no record exists yet.
    case dsBrowse: return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert: return ActiveBuffer();
    case dsSetKey: return FKeyBuffer;
    case dsCalcFields: return CalcBuffer();
    case dsFilter: return FFilterBuffer;
    default: return nullptr;
  }
}

void TVLRDataSet::ClearCalcFields(TRecordBuffer buffer) {
  if (buffer == nullptr) RaiseVLR(10039, SCompNilPointerOccured);
  if (FHandle == nullptr || CalcFieldsSize() == 0) return;
  // Each calculated field starts with a flag byte where zero means NULL, so clearing the area
  // makes them all NULL.
  std::memset(buffer + FHandle->CalculatedFieldsOffset(), 0, static_cast<size_t>(CalcFieldsSize()));
}

void TVLRDataSet::ClearAndGetCalcFields(void* buffer) {
  auto* record = static_cast<TRecordBuffer>(buffer);
  // Cleared first, so a field that the calculation does not set is NULL and does not keep the
  // value of the row that used the buffer before.
  ClearCalcFields(record);
  GetCalcFields(record);
}

// ---- key buffers ----------------------------------------------------------------------------

void TVLRDataSet::AllocKeyBuffers() {
  TVLRCursor& cursor = RequireHandle(10281);
  // Buffers kept by the last close serve when the key geometry is the same.
  const bool kept = FKeptKeyBufferSize == cursor.KeyBufferSize() && FKeptKeyBuffers[0] != nullptr;
  // Key buffers that do not fit are no use to this cursor, so what the last close kept is dropped
  // before new ones are made.
  if (!kept) ForgetKeptDefinitions();
  // Kept buffers nobody asked for since their last open still hold the
  // image it gave them, and the kept definitions give the same one.
  const bool untouched = kept && !FKeyBuffersHandedOut;
  try {
    for (size_t i = 0; i < FKeyBuffers.size(); ++i) {
      TRecordBuffer& buffer = FKeyBuffers[i];
      // Emptying the kept slot passes ownership to FKeyBuffers, so the buffer is not freed twice.
      buffer = kept ? std::exchange(FKeptKeyBuffers[i], nullptr) : cursor.AllocateKeyRecordBuffer();
      // An untouched buffer already holds the image InitKeyBuffer would write; skipping it saves
      // the work, and the reset counter does not move.
      if (untouched) continue;
      InitKeyBuffer(buffer);
      CountOpenBufferResets(1);
    }
    // Zero marks the kept set as used up, since the test above looks at the size. The handed-out
    // flag starts afresh for this opening.
    FKeptKeyBufferSize = 0;
    FKeyBuffersHandedOut = false;
  } catch (...) {
    // Frees the buffers placed in FKeyBuffers so far, so a failure halfway leaves none of them
    // behind.
    FreeKeyBuffers();
    throw;
  }
}

namespace data_set_records {
std::atomic<int64_t> gOpenBufferResets{0};
}  // namespace data_set_records

void TVLRDataSet::CountOpenBufferResets(int64_t count) {
  // Relaxed order is enough: the number is a plain tally, and no other data is published through
  // it.
  data_set_records::gOpenBufferResets.fetch_add(count, std::memory_order_relaxed);
}

int64_t TVLRDataSet::OpenBufferResetCount() { return data_set_records::gOpenBufferResets.load(std::memory_order_relaxed); }

void TVLRDataSet::FreeKeyBuffers() {
  for (TRecordBuffer& buffer : FKeyBuffers) {
    // The cursor must let go of the buffer before its memory goes, or it would keep a dangling
    // pointer.
    if (FHandle != nullptr && FHandle->KeyBuffer() == buffer) FHandle->SetKeyBuffer(nullptr);
    MemoryManager()->FreeAndNilMem(buffer);
  }
  // It may point at one of the buffers just freed.
  FKeyBuffer = nullptr;
}

void TVLRDataSet::InitKeyBuffer(TRecordBuffer buffer) {
  TVLRCursor& cursor = RequireHandle(10280);
  // The record image and the key header are zero, then NULL flags as a
  // record's.
  cursor.InternalInitKeyBuffer(buffer);
}

TVLRKeyHeader TVLRDataSet::ReadKeyHeader(TRecordBuffer buffer) const {
  const uint8_t* at = buffer + RequireHandle(10280).KeyOffset();
  return TVLRKeyHeader{at[0] != 0, at[1] != 0, GetLE<int32_t>(at + 2)};
}

// The header takes six bytes at KeyOffset(): Modified, Exclusive, then FieldCount as a
// little-endian 32-bit number. Modified, not exclusive, with two fields is 01 00 02 00 00 00.
// Written field by field, the layout does not depend on how the compiler pads the struct;
// ReadKeyHeader must match it.
void TVLRDataSet::WriteKeyHeader(TRecordBuffer buffer, const TVLRKeyHeader& header) {
  uint8_t* at = buffer + RequireHandle(10280).KeyOffset();
  at[0] = header.Modified ? 1 : 0;
  at[1] = header.Exclusive ? 1 : 0;
  PutLE(at + 2, header.FieldCount);
}

// The cursor's range is reset; true when the current range keys held a
// range.
bool TVLRDataSet::ClearRange() {
  TVLRCursor& cursor = RequireHandle(10287);
  // Under an SQL filter nothing is touched, neither the key buffers nor the cursor's range, and
  // the result is false.
  if (cursor.SQLFilterExpression() != nullptr) return false;
  bool cleared = false;
  TRecordBuffer current_start = KeyBuffers(kiCurRangeStart);
  TRecordBuffer current_end = KeyBuffers(kiCurRangeEnd);
  if (current_start != nullptr && current_end != nullptr &&
      (ReadKeyHeader(current_start).Modified || ReadKeyHeader(current_end).Modified)) {
    // If either end was set, both are reset, so no half of the old range is left to combine with a
    // new one.
    InitKeyBuffer(current_start);
    InitKeyBuffer(current_end);
    cleared = true;
  }
  // The cursor's range is reset even when the key buffers held none; only the result tells the two
  // cases apart.
  cursor.ResetRange();
  return cleared;
}

// ---- fetching -------------------------------------------------------------------------------

void TVLRDataSet::TakeRecordIDFromBuffer(TRecordBuffer buffer) {
  // Uses FHandle unchecked: a caller must have made sure of the handle first, as GetRecNo and
  // InternalSetToRecord do through RequireHandle.
  TVLRCursor& cursor = *FHandle;
  const uint8_t* bookmark = buffer + cursor.BookmarkOffset();
  cursor.CurrentRecordID = TVLRRecordID{GetLE<int32_t>(bookmark), GetLE<uint16_t>(bookmark + 4)};
  cursor.FirstPosition = false;
  cursor.LastPosition = false;
}

// Fills buffer in one of two ways. After a post with gmCurrent the posted row is copied; otherwise
// the cursor is set to the window's current record, unless it stands at an edge or was placed on
// purpose, and reads from there. In repair mode unreadable rows are passed over.
TGetResult TVLRDataSet::GetRecord(TRecordBuffer buffer, TGetMode get_mode, bool do_check) {
  TVLRCursor& cursor = RequireHandle(10041);
  // Right after a post the cursor's buffer holds the record posted: it is
  // taken as it is, without reading it again.
  const bool copied = FInsertOrEditComplete && get_mode == gmCurrent && cursor.CurrentRecordBuffer() != nullptr;
  if (copied && cursor.CurrentRecordBuffer() != buffer) {
    // Copies the record image alone; GetCalcFieldsAndBookMarkData below is called for the rest of
    // the buffer.
    std::memcpy(buffer, cursor.CurrentRecordBuffer(), static_cast<size_t>(cursor.RecordSize()));
  }
  cursor.SetCurrentRecordBuffer(buffer);
  // The cursor resumes from the record the window says it stands on.
  if (!FDeleteRecordFlag && !copied && !cursor.FirstPosition && !cursor.LastPosition && GetActive() &&
      ActiveBuffer() != nullptr && BufferCount() > 1 && CurrentRecord() >= 0 &&
      CurrentRecord() < BufferedRecordCount() && Buffers(CurrentRecord()) != buffer &&
      GetBookmarkFlag(Buffers(CurrentRecord())) == bfCurrent) {
    // Only a posted row of the window (bfCurrent) has an ID to resume from, and it must not be the
    // buffer being filled. Without this step, a read after a search or a record count would go on
    // from wherever that left the cursor.
    const uint8_t* bookmark = Buffers(CurrentRecord()) + cursor.BookmarkOffset();
    cursor.CurrentRecordID = TVLRRecordID{GetLE<int32_t>(bookmark), GetLE<uint16_t>(bookmark + 4)};
  }
  TVLRGetRecordResult result = grrOK;
  if (copied) {
    cursor.GetCalcFieldsAndBookMarkData(false);
  } else {
    for (;;) {
      // Position and edge state are noted before the read, so that progress can be judged
      // afterwards.
      const TVLRRecordID before = cursor.CurrentRecordID;
      const bool before_edge = cursor.FirstPosition || cursor.LastPosition;
      WideString failure;
      try {
        result = FHandle->GetRecordBuffer(static_cast<TVLRGetRecordMode>(get_mode));
      } catch (const std::exception& e) {
        LogError(u"Reading a record of " + cursor.TableName(), e);
        failure = ExceptionMessage(e);
        // An exception is treated like an error result, so both take the same path: passed over in
        // repair mode, otherwise reported below.
        result = grrError;
      }
      // A repair passes a row or page it cannot read: the cursor stands on
      // it, so the next read goes on to the next row it can reach.
      const bool moved = (cursor.FirstPosition || cursor.LastPosition) != before_edge || !(cursor.CurrentRecordID == before);
      // The loop needs progress: if the cursor did not move, the same row would fail forever. With
      // gmCurrent one particular row is asked for, and handing back the next one would be wrong,
      // so its error stands.
      if (result != grrError || !FRepair || get_mode == gmCurrent || !moved) break;
      // A position without a page item is reported as -1 instead of the raw marker value.
      const int32_t item = cursor.CurrentRecordID.PageItemNo == kNoPageItem ? -1 : int32_t{cursor.CurrentRecordID.PageItemNo};
      FRepairPassed += Format(SRepairCannotGetRecord, {cursor.CurrentRecordID.PageNo, item}) + cursor.TableName();
      if (!failure.empty()) FRepairPassed += u": " + failure;
      FRepairPassed += u"\r\n";
    }
  }
  // Both flags serve a single read and are cleared whatever its result, so the next call follows
  // the window again.
  FInsertOrEditComplete = false;
  FDeleteRecordFlag = false;
  switch (result) {
    case grrOK: return grOK;
    case grrBOF: return grBOF;
    case grrEOF: return grEOF;
    default:
      // With do_check the failure raises; without it the caller gets grError and must handle it.
      if (do_check) RaiseVLR(10026, SCannotRetreiveRecord);
      return grError;
  }
}

// ---- field data -----------------------------------------------------------------------------

const TVLRFieldDef& TVLRDataSet::VisibleFieldDef(int32_t field_no) const {
  const TVLRFieldDefs& defs = FHandle->VisibleFieldDefs();
  // Takes the framework's numbers, which start at 1: with three columns 1 to 3 are valid. The
  // error names the number counted from 0, so 4 is reported as 3.
  if (field_no < 1 || field_no > defs.Count()) RaiseVLR(10005, SInvalidFieldNumber, {field_no - 1, defs.Count()});
  return *defs.GetDef(field_no - 1);
}

bool FieldFormDiffersFromColumn(const TVLRFieldDef& def, const TField& field) {
  switch (field.DataType()) {
    case ftDate:
    case ftTime:
    case ftDateTime:
    // Date and time fields always go through the conversion, since their engine values have NULL
    // markers or layouts that the framework does not share.
    case ftTimeStamp: return true;
    default: break;
  }
  // Both types are shown to the framework as a double.
  if (def.BaseFieldType() == bftSingle || def.BaseFieldType() == bftExtended) return true;
  const int32_t width = data_set_records::IntegerWidth(def.BaseFieldType());
  // A one-byte column behind a two-byte field differs (1 against 2) and is converted. Text and
  // other non-integers have width 0 and are copied as they are.
  return width != 0 && width != field.DataSize();
}

void TVLRDataSet::EngineToFieldForm(const TVLRFieldDef& def, const TField& field, const uint8_t* engine,
                                    void* buffer) const {
  using namespace data_set_records;
  switch (field.DataType()) {
    case ftDate: {
      int32_t date = GetLE<int32_t>(engine);
      // The marker for no date is no day number, so the framework gets kVLRDateDelta in its place.
      // FieldToEngineForm does not turn that back into the marker.
      if (date == kVLRNullDate) date = kVLRDateDelta;
      std::memcpy(buffer, &date, sizeof(date));
      return;
    }
    case ftTime: {
      int32_t time = GetLE<int32_t>(engine);
      if (time == kVLRNoTime) time = 0;
      std::memcpy(buffer, &time, sizeof(time));
      return;
    }
    case ftDateTime:
    case ftTimeStamp: {
      // The date is in the first four bytes and the time in the next four; FieldToEngineForm
      // writes them in the same order.
      const TVLRDateTime stored{GetLE<int32_t>(engine), GetLE<int32_t>(engine + 4)};
      const TDateTime value = VLRDateTimeToDateTime(stored);
      if (field.DataType() == ftTimeStamp) {
        const TSQLTimeStamp stamp = DateTimeToSQLTimeStamp(value);
        std::memcpy(buffer, &stamp, sizeof(stamp));
        return;
      }
      const TTimeStamp stamp = DateTimeToTimeStamp(value);
      // Day 2 with 500 milliseconds becomes 2 * 86400000 + 500 = 172800500.
      const double msecs = stamp.Date * kMSecsPerDay + stamp.Time;
      std::memcpy(buffer, &msecs, sizeof(msecs));
      return;
    }
    default: break;
  }
  double number = 0;
  switch (def.BaseFieldType()) {
    case bftSingle: {
      float single = 0;
      std::memcpy(&single, engine, sizeof(single));
      number = single;
      break;
    }
    case bftExtended: {
      long double extended = 0;
      // The stored extended has ten bytes, while a long double may take more; the rest stays zero
      // from the initialization.
      std::memcpy(&extended, engine, 10);
      number = static_cast<double>(extended);
      break;
    }
    default:
      // Goes through 64 bits, so a narrow column is widened with its own sign before it is cut to
      // the field's width.
      WriteFieldInteger(ReadEngineInteger(def.BaseFieldType(), engine), field.DataSize(), buffer);
      return;
  }
  std::memcpy(buffer, &number, sizeof(number));
}

void TVLRDataSet::FieldToEngineForm(const TVLRFieldDef& def, const TField& field, const void* buffer,
                                    uint8_t* engine) const {
  using namespace data_set_records;
  switch (field.DataType()) {
    case ftDate:
    case ftTime: {
      // Both sides use the same 32-bit form here; the NULL markers matter on reading alone.
      std::memcpy(engine, buffer, 4);
      return;
    }
    case ftDateTime:
    case ftTimeStamp: {
      TDateTime value = 0;
      if (field.DataType() == ftTimeStamp) {
        TSQLTimeStamp stamp;
        std::memcpy(&stamp, buffer, sizeof(stamp));
        value = SQLTimeStampToDateTime(stamp);
      } else {
        double msecs = 0;
        std::memcpy(&msecs, buffer, sizeof(msecs));
        // Rounding down keeps the time part positive before day zero: -1 millisecond gives day -1
        // and 86399999 milliseconds, where truncation would give day 0 and a negative time.
        const double days = std::floor(msecs / kMSecsPerDay);
        // Casting a double beyond the range of int32_t is undefined, so such values, infinity and
        // NaN are refused before the casts below.
        if (!std::isfinite(days) || std::fabs(days) > std::numeric_limits<int32_t>::max()) {
          throw EConvertError(SDateEncodeError);
        }
        value = TimeStampToDateTime(
            TTimeStamp{static_cast<int32_t>(msecs - days * kMSecsPerDay), static_cast<int32_t>(days)});
      }
      const TVLRDateTime stored = DateTimeToVLRDateTime(value);
      PutLE(engine, stored.Date);
      PutLE(engine + 4, stored.Time);
      return;
    }
    default: break;
  }
  switch (def.BaseFieldType()) {
    case bftSingle: {
      double number = 0;
      std::memcpy(&number, buffer, sizeof(number));
      const float single = NarrowToSingle(number);
      std::memcpy(engine, &single, sizeof(single));
      return;
    }
    case bftExtended: {
      double number = 0;
      std::memcpy(&number, buffer, sizeof(number));
      const long double extended = number;
      std::memcpy(engine, &extended, 10);
      return;
    }
    default: {
      // A value the column's width cannot hold is refused as the engine's
      // conversions refuse it.
      TVLRVariant value;
      // Read with the field's own sign, so a word of 65535 reaches Cast as 65535 and not as -1,
      // and the range check judges the right number.
      value.SetAsInt64(ReadFieldInteger(buffer, field.DataSize(), IsUnsignedField(field.DataType())));
      value.Cast(def.BaseFieldType());
      std::memcpy(engine, value.PData(), static_cast<size_t>(IntegerWidth(def.BaseFieldType())));
      return;
    }
  }
}

bool TVLRDataSet::GetCalculatedFieldData(TField& field, TRecordBuffer record, void* buffer) {
  // A calculated value is stored as one flag byte followed by its data; field.Offset() counts from
  // the start of the calculated area.
  const int32_t offset = FHandle->CalculatedFieldsOffset() + field.Offset();
  if (record[offset] == 0) return false;
  // A null buffer asks just whether there is a value.
  if (buffer == nullptr) return true;
  int32_t size = field.DataSize();
  const uint8_t* data = record + offset + 1;
  if (data_set_records::IsAnsiTextField(field.DataType()) || data_set_records::IsWideTextField(field.DataType())) {
    const bool wide = data_set_records::IsWideTextField(field.DataType());
    const int32_t unit = wide ? 2 : 1;
    int32_t length = 0;
    while (length + unit <= size &&
           (wide ? (data[length] != 0 || data[length + 1] != 0) : data[length] != 0)) {
      length += unit;
    }
    // Text is copied up to and including its terminator, so old bytes after it stay behind: wide
    // "ab" in a field of 10 bytes copies 4 + 2 = 6. Text that fills the field without a terminator
    // is cut at size.
    size = std::min(size, length + unit);
  }
  if (offset < 0 || int64_t{offset} + 1 + size > FHandle->RecordBufferSize()) {
    RaiseVLR(60733, SErrorGettingFieldData, {field.FieldNo(), offset, size});
  }
  std::memcpy(buffer, data, static_cast<size_t>(size));
  return true;
}

void TVLRDataSet::SetCalculatedFieldData(TField& field, TRecordBuffer record, const void* buffer) {
  const int32_t offset = FHandle->CalculatedFieldsOffset() + field.Offset();
  const int32_t size = field.DataSize();
  if (int64_t{offset} + 1 + size > FHandle->RecordBufferSize()) {
    RaiseVLR(60733, SErrorGettingFieldData, {field.FieldNo(), offset, size});
  }
  uint8_t* data = record + offset + 1;
  // For NULL the flag alone changes. The old data bytes remain, but the getter stops at the zero
  // flag.
  record[offset] = buffer != nullptr ? 0xFF : 0;
  if (buffer == nullptr) return;
  const bool wide = data_set_records::IsWideTextField(field.DataType());
  if (!wide && !data_set_records::IsAnsiTextField(field.DataType())) {
    std::memcpy(data, buffer, static_cast<size_t>(size));
    return;
  }
  const int32_t unit = wide ? 2 : 1;
  const auto* source = static_cast<const uint8_t*>(buffer);
  int32_t length = 0;
  // Leaves room for the terminator: a wide field of 10 bytes takes at most 8 bytes of text, which
  // is four characters, and longer text is cut there.
  while (length + unit <= size - unit && (wide ? (source[length] != 0 || source[length + 1] != 0) : source[length] != 0)) {
    length += unit;
  }
  std::memcpy(data, source, static_cast<size_t>(length));
  std::memset(data + length, 0, static_cast<size_t>(unit));
}

bool TVLRDataSet::GetFieldData(TField* field, void* buffer) {
  if (GetActive() && !IsEmpty() && FHandle == nullptr) RaiseVLR(10050, SCompNilPointerOccured);
  TRecordBuffer record = GetActiveRecordBuffer();
  if (record == nullptr || !GetActive()) return false;
  // Such fields have no column in the table; their values live in the calculated area of the
  // buffer.
  if (field->FieldNo() <= 0 || field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
    return GetCalculatedFieldData(*field, record, buffer);
  }
  const TVLRFieldDef& def = VisibleFieldDef(field->FieldNo());
  // A question about NULL needs no conversion, and matching forms can be copied by the cursor
  // straight into the framework's buffer.
  if (buffer == nullptr || !FieldFormDiffersFromColumn(def, *field)) {
    return FHandle->GetFieldData(field->FieldNo() - 1, buffer, record);
  }
  uint8_t engine[data_set_records::kEngineScratchSize] = {};
  // The cursor writes the column's full memory size, so a column wider than the scratch buffer
  // must be stopped before the call.
  if (def.MemoryDataSize() > static_cast<int32_t>(sizeof(engine))) {
    RaiseVLR(60733, SErrorGettingFieldData, {field->FieldNo(), def.MemoryOffset(), def.MemoryDataSize()});
  }
  // False means NULL, and the caller's buffer is left unwritten.
  if (!FHandle->GetFieldData(field->FieldNo() - 1, engine, record)) return false;
  EngineToFieldForm(def, *field, engine, buffer);
  return true;
}

void TVLRDataSet::SetFieldData(TField* field, const void* buffer) {
  const TDataSetState state = State();
  const bool straight = FStraightRow != nullptr;
  // A straight row is filled as if it were being inserted, whatever state the framework is in.
  switch (straight ? dsInsert : state) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc: break;
    default: RaiseVLR(10007, SDataSetNotInEditOrInsertMode);
  }
  // While a search key is being built, only fields of the current index make sense. With no index
  // fields counted, the second test does not apply.
  if (state == dsSetKey && (field->FieldNo() < 0 || (FIndexFieldCount > 0 && !GetIsIndexField(*field)))) {
    RaiseVLR(20019, SFieldNotInCurrentIndex, {field->DisplayName()});
  }
  TVLRCursor& cursor = RequireHandle(10051);
  FValuesChangedByEventHandler = true;
  TRecordBuffer record = GetActiveRecordBuffer();
  if (field->FieldNo() <= 0 || field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
    if (record == nullptr) RaiseVLR(10051, SCompNilPointerOccured);
    SetCalculatedFieldData(*field, record, buffer);
  } else {
    // Comes before the cursor is called, so a value that validation rejects leaves the record as
    // it was.
    field->Validate(buffer);
    const TVLRFieldDef& def = VisibleFieldDef(field->FieldNo());
    if (buffer != nullptr && FieldFormDiffersFromColumn(def, *field)) {
      uint8_t engine[data_set_records::kEngineScratchSize] = {};
      FieldToEngineForm(def, *field, buffer, engine);
      cursor.SetFieldData(field->FieldNo() - 1, engine, record);
    } else {
      cursor.SetFieldData(field->FieldNo() - 1, buffer, record);
    }
  }
  // Values set while calculating or filtering go to CalcBuffer or FFilterBuffer and not to the
  // record being edited, so no field change is announced for them. Filling a straight row is
  // silent too.
  if (!straight && state != dsCalcFields && state != dsFilter && state != dsNewValue) {
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
  }
}

void TVLRDataSet::DataConvert(TField* field, const void* source, void* dest, bool to_native) {
  // A time stamp keeps its record in both forms.
  if (field->DataType() == ftTimeStamp) {
    std::memcpy(dest, source, sizeof(TSQLTimeStamp));
    return;
  }
  TDataSet::DataConvert(field, source, dest, to_native);
}

// ---- values by field number -----------------------------------------------------------------

void TVLRDataSet::GetFieldValue(TVLRVariant& value, int32_t field_no, bool direct_access, bool copy_flag) {
  // Here field_no counts from 0, unlike TField numbers. With direct_access it indexes the table's
  // own columns, otherwise the visible ones, so the same number can mean different columns under a
  // projection.
  TVLRCursor& cursor = RequireHandle(10315);
  TRecordBuffer record = GetActiveRecordBuffer();
  const TVLRFieldDefs& defs = direct_access ? cursor.FieldDefs() : cursor.VisibleFieldDefs();
  if (field_no < 0 || field_no >= defs.Count()) {
    RaiseVLR(direct_access ? 10317 : 10737, SInvalidFieldNumber, {field_no, defs.Count()});
  }
  const TVLRFieldDef& def = *defs.GetDef(field_no);
  if (record == nullptr) {
    // Without a record the caller still gets a value of the column's type, only cleared.
    value.Clear(def.BaseFieldType());
    return;
  }
  cursor.SetCurrentRecordBuffer(record);
  // Only a BLOB column that has a TField is read through a stream, which needs the field.
  // Otherwise the cursor delivers the value itself.
  TField* field = IsBLOBAdvancedFieldType(def.AdvancedFieldType()) ? FindField(def.Name()) : nullptr;
  if (field == nullptr) {
    cursor.GetFieldValue(value, field_no, direct_access, copy_flag);
    return;
  }
  value.Clear(def.BaseFieldType());
  TVLRBlobStream stream(*field, bmRead);
  const int64_t size = stream.GetSize();
  // An empty BLOB leaves the value as just cleared.
  if (size <= 0) return;
  // Two zero bytes after the data end any text it holds.
  constexpr int32_t kTerminator = 2;
  // The limit leaves room for the two extra bytes, so the narrowing casts of size below cannot
  // overflow.
  if (size > std::numeric_limits<int32_t>::max() - kTerminator) {
    RaiseVLR(11592, SBLOBTooLargeForValue, {field_no, size});
  }
  void* data = MemoryManager()->GetMem(size + kTerminator);
  try {
    stream.SetPosition(0);
    stream.ReadBuffer(data, static_cast<int32_t>(size));
    // Five bytes of data take seven bytes of memory, while SetData is told five: the zeros protect
    // readers of text and do not count as data.
    std::memset(static_cast<uint8_t*>(data) + size, 0, kTerminator);
    value.SetData(data, static_cast<int32_t>(size), def.BaseFieldType(), false, true);
  } catch (...) {
    // Reached only when reading or SetData fails; after success this method does not free the
    // block.
    MemoryManager()->FreeAndNilMem(data);
    throw;
  }
}

void TVLRDataSet::SetFieldValue(TVLRVariant& value, int32_t field_no, bool direct_access) {
  TVLRCursor& cursor = RequireHandle(10316);
  TRecordBuffer record = GetActiveRecordBuffer();
  if (record != nullptr) cursor.SetCurrentRecordBuffer(record);
  const TVLRFieldDefs& defs = direct_access ? cursor.FieldDefs() : cursor.VisibleFieldDefs();
  if (field_no < 0 || field_no >= defs.Count()) {
    RaiseVLR(direct_access ? 10318 : 10738, SInvalidFieldNumber, {field_no, defs.Count()});
  }
  const TVLRFieldDef& def = *defs.GetDef(field_no);
  TField* field = IsBLOBAdvancedFieldType(def.AdvancedFieldType()) ? FindField(def.Name()) : nullptr;
  // NULL has no bytes to stream, so the cursor stores it directly, even for a BLOB column.
  if (field == nullptr || value.IsNull()) {
    cursor.SetFieldValue(value, field_no, direct_access, record);
    return;
  }
  TVLRBlobStream stream(*field, bmWrite);
  int32_t size = value.DataSize();
  if (!value.IsBlob() && value.IsStringDataType()) {
    // Counts characters and not the memory held, so no terminator is stored: three wide characters
    // write 6 bytes, three narrow ones 3.
    size = value.StrLen() * (value.IsWideStringDataType() ? 2 : 1);
  }
  if (size > 0) stream.WriteBuffer(value.PData(), size);
}

// ---- wide memos -----------------------------------------------------------------------------

namespace data_set_records {

void CheckWideMemoField(TVLRDataSet& data_set, TField& field) {
  TVLRCursor* cursor = data_set.Handle();
  if (cursor == nullptr) RaiseVLR(11233, SCompNilPointerOccured);
  const int32_t count = cursor->VisibleFieldDefs().Count();
  if (field.FieldNo() < 1 || field.FieldNo() > count) {
    RaiseVLR(11234, SInvalidFieldNumber, {field.FieldNo(), count});
  }
  // The callers treat the BLOB as 16-bit characters, which would garble the content of another
  // BLOB type.
  if (cursor->VisibleFieldDefs().GetDef(field.FieldNo() - 1)->AdvancedFieldType() != aftWideMemo) {
    DatabaseError(Format(SNotAWideMemoField, {field.DisplayName()}), &data_set);
  }
}

}  // namespace data_set_records

WideString TVLRDataSet::GetWideMemoField(TField& field) {
  data_set_records::CheckWideMemoField(*this, field);
  std::unique_ptr<TVLRBlobStream> stream;
  try {
    stream = std::make_unique<TVLRBlobStream>(field, bmRead);
  } catch (const EVLRException&) {
    // An engine error while opening the stream reads as empty text. Other exceptions, and errors
    // from reading afterwards, reach the caller.
    return WideString();
  }
  const int64_t size = stream->GetSize();
  WideString text(static_cast<size_t>(size / 2), u'\0');
  stream->SetPosition(0);
  // An odd last byte is no whole character and is dropped: 7 bytes give 3 characters and 6 bytes
  // are read.
  std::vector<uint8_t> bytes(static_cast<size_t>(size / 2 * 2));
  if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(GetLE<uint16_t>(bytes.data() + 2 * i));
  return text;
}

void TVLRDataSet::SetWideMemoField(TField& field, WideStringView value) {
  data_set_records::CheckWideMemoField(*this, field);
  // Empty text clears the field, so it is stored as NULL and not as a BLOB without content;
  // GetWideMemoField gives back an empty string.
  if (value.empty()) {
    field.Clear();
    return;
  }
  std::vector<uint8_t> bytes(value.size() * 2);
  // Characters are stored low byte first whatever the machine's order, which is how
  // GetWideMemoField reads them.
  for (size_t i = 0; i < value.size(); ++i) PutLE(bytes.data() + 2 * i, static_cast<uint16_t>(value[i]));
  TVLRBlobStream stream(field, bmWrite);
  stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

}  // namespace vlr
