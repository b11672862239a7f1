/*
 * Holds the storage side of the typed value: buffer sizes, ownership, assignment and the stream
 * form. Data enters by copy, by link or by handing over a block, and the null flag, size, linked
 * flag and BLOB flag have to change together with the pointer. Clear is the common way back to an
 * empty value, while some paths keep an owned block for the next value. New blocks are mostly held
 * by a TContainerBlock until AdoptBuffer takes them over, so a failure in between does not leave
 * the value pointing at half-filled data.
 */
#include "vlr_variant.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/rtl/exception.h"
#include "vlr_exception.h"
#include "vlr_messages.h"
#include "vlr_stream_routines.h"
#include "vlr_value_messages.h"
#include "vlr_variant_internal.h"

namespace vlr {

using namespace variant_internal;

namespace variant_internal {

// The text ends at the first zero byte or, if there is none, at size, so CLOB data without a
// terminator is read in full.
AnsiString AnsiTextOf(const uint8_t* data, int32_t size) {
  if (data == nullptr || size <= 0) return AnsiString();
  const auto* end = static_cast<const uint8_t*>(std::memchr(data, 0, static_cast<size_t>(size)));
  return AnsiString(reinterpret_cast<const char*>(data), end ? end - data : size);
}

WideString WideTextOf(const uint8_t* data, int32_t size) {
  WideString text;
  if (data == nullptr) return text;
  // An odd last byte is ignored, since a unit needs both of its bytes.
  for (int32_t i = 0; i + 1 < size; i += 2) {
    const char16_t unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

// Answers the value's own block, zeroed, when it can hold size bytes, else null, and the caller
// then has to take a new block. data must be null or the start of a memory manager block, because
// the capacity is asked from the manager. The zeroing also supplies the terminator for text copied
// in without one.
uint8_t* OwnedRoomFor(uint8_t* data, int32_t data_size, int32_t size) {
  if (data == nullptr || size <= 0 || ContainerMemory().GetMemoryBufferSize(data) < size) return nullptr;
  // The old value's bytes past the new one's do not linger in the block.
  std::memset(data, 0, static_cast<size_t>(std::max(size, data_size)));
  return data;
}

}  // namespace variant_internal

int32_t GetDataSize(TVLRBaseFieldType data_type, int32_t n) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  switch (data_type) {
    case bftChar:
    case bftVarchar:
      if (n == kMax) throw EIntOverflow(SIntOverflow);
      return n + 1;
    case bftWideChar:
    case bftWideVarchar:
      // The limit keeps 2 * (n + 1) within 32 bits: n = 1073741822 still gives 2147483646, one
      // more would give 2^31.
      if (n >= kMax / 2 || n < std::numeric_limits<int32_t>::min() / 2) throw EIntOverflow(SIntOverflow);
      return 2 * (n + 1);
    case bftSignedInt8:
    case bftUnsignedInt8:
      return 1;
    case bftSignedInt16:
    case bftUnsignedInt16:
    case bftLogical:
      return 2;
    case bftSignedInt32:
    case bftUnsignedInt32:
    case bftSingle:
    case bftDate:
    case bftTime:
      return 4;
    case bftSignedInt64:
    case bftDouble:
    case bftDateTime:
    case bftBlob:
    case bftClob:
    case bftWideClob:
    case bftCurrency:
      return 8;
    case bftExtended:
      return kExtendedSize;
    case bftBytes:
    case bftVarBytes:
      return n;
    default:
      RaiseVLR(30050, SUnknownFieldDataType, {BaseFieldTypeToSQLName(data_type)});
  }
}

namespace {

// The text overloads: characters copied in front of a zero-filled buffer of
// GetDataSize(type, length) bytes.
template <class Char>
void CopyTextToNewMemory(TVLRBaseFieldType data_type, std::basic_string_view<Char> text, bool wide,
                         void*& buffer, int32_t& buffer_size) {
  // The outputs are reset before anything can fail, so a caller never sees an old pointer after an
  // error. They are set again only once the block is filled.
  buffer = nullptr;
  buffer_size = 0;
  const bool fits = wide ? (data_type == bftWideChar || data_type == bftWideVarchar)
                         : (data_type == bftChar || data_type == bftVarchar);
  try {
    if (!fits) throw EArgumentException(u"text for a non-text type");
    if (text.empty()) return;
    if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) throw EIntOverflow(SIntOverflow);
    const int32_t size = GetDataSize(data_type, static_cast<int32_t>(text.size()));
    void* p = ContainerMemory().GetMem(size);
    // The zero fill provides the terminator, as only the characters are copied: "ab" takes 3 bytes
    // as bftChar and 6 as bftWideChar.
    std::memset(p, 0, static_cast<size_t>(size));
    std::memcpy(p, text.data(), text.size() * sizeof(Char));
    buffer = p;
    buffer_size = size;
  } catch (const std::exception&) {
    RaiseVLR(30054, SCannotCopyDataIntoNewMemory);
  }
}

}  // namespace

void CopyDataToNewMemory(TVLRBaseFieldType data_type, AnsiStringView source, void*& buffer, int32_t& buffer_size) {
  CopyTextToNewMemory(data_type, source, false, buffer, buffer_size);
}

void CopyDataToNewMemory(TVLRBaseFieldType data_type, WideStringView source, void*& buffer, int32_t& buffer_size) {
  CopyTextToNewMemory(data_type, source, true, buffer, buffer_size);
}

void CopyDataToNewMemory(TVLRBaseFieldType data_type, const void* source, void*& buffer, int32_t& buffer_size) {
  buffer = nullptr;
  buffer_size = 0;
  try {
    // Text types are refused because a bare pointer does not tell the text's length, which their
    // size depends on.
    if (IsStringBaseFieldType(data_type)) throw EArgumentException(u"a value for a text type");
    const int32_t size = GetDataSize(data_type, 0);
    void* p = ContainerMemory().GetMem(size);
    std::memcpy(p, source, static_cast<size_t>(size));
    buffer = p;
    buffer_size = size;
  } catch (const std::exception&) {
    RaiseVLR(30054, SCannotCopyDataIntoNewMemory);
  }
}

TVLRVariant::TVLRVariant(TVLRBaseFieldType data_type)
    : FDataType(data_type), FIsNull(kNullFlag), FIsBLOB(IsBLOBBaseFieldType(data_type)) {}

TVLRVariant::~TVLRVariant() {
  try {
    Clear(bftUnknown);
  } catch (const std::exception&) {
    // An overrun found while freeing cannot be reported from a destructor;
    // the block is released all the same.
  }
}

// The members are reset before the block is freed: freeing may raise, and the value must then
// already be a null without a pointer to the released block. The linked flag is read before it is
// reset, since it decides whether the block is freed at all.
void TVLRVariant::ReleaseBuffer() {
  void* p = FPData;
  FPData = nullptr;
  FDataSize = 0;
  FIsNull = kNullFlag;
  if (FIsDataLinked == 0) FreeContainerBlock(p);
  FIsDataLinked = 0;
}

// Does not free the previous buffer, so a caller must have released it or kept its pointer. It
// also turns the value non-null when a buffer is given.
void TVLRVariant::AdoptBuffer(void* buffer, int32_t size) {
  FPData = static_cast<uint8_t*>(buffer);
  FDataSize = buffer == nullptr ? 0 : size;
  FIsNull = buffer == nullptr ? kNullFlag : 0;
  FIsDataLinked = 0;
}

void TVLRVariant::Clear(TVLRBaseFieldType data_type) {
  FDataType = data_type;
  FIsBLOB = IsBLOBBaseFieldType(data_type);
  ReleaseBuffer();
}

void TVLRVariant::ClearKeepingBuffer(TVLRBaseFieldType data_type) {
  // Linked buffers cannot be kept because the value does not own them. In the kept case pointer
  // and size stay, which is what Assign and SetData look at when they reuse the block.
  if (FPData == nullptr || FIsDataLinked != 0 || FIsBLOB || IsBLOBBaseFieldType(data_type)) {
    Clear(data_type);
    return;
  }
  FDataType = data_type;
  FIsNull = kNullFlag;
}

void TVLRVariant::SetNull(TVLRBaseFieldType) { FIsNull = kNullFlag; }

void TVLRVariant::SetDataSize(int32_t new_size) {
  if (new_size == 0) {
    SetNull();
    return;
  }
  // A new block rather than a reallocation, so that the old one is wiped
  // like every freed value buffer; a linked buffer is copied, never resized.
  TContainerBlock fresh(ContainerMemory().GetMem(new_size), new_size);
  // Copies the smaller of the two sizes: going from 10 bytes to 4 keeps the first 4, going from 4
  // to 10 copies all 4.
  if (FPData != nullptr) std::memcpy(fresh.Data(), FPData, static_cast<size_t>(std::min(FDataSize, new_size)));
  // The flag and the old pointer are saved first because AdoptBuffer overwrites both. Without them
  // a linked buffer would be freed or an owned one lost.
  const bool linked = FIsDataLinked != 0;
  void* old = FPData;
  AdoptBuffer(fresh.Release(), new_size);
  if (!linked) FreeContainerBlock(old);
}

void TVLRVariant::InternalSetBuffer(void* buffer, int32_t buffer_size) {
  if (buffer == nullptr || buffer_size <= 0) {
    Clear(FDataType);
    return;
  }
  // Setting the current buffer again must not free it; in that case just the size and null flag
  // change. The pointer is cleared before the release so that the value reads as null if freeing
  // raises.
  if (buffer != FPData && FIsDataLinked == 0) {
    void* old = FPData;
    FPData = nullptr;
    FreeContainerBlock(old);
  }
  FPData = static_cast<uint8_t*>(buffer);
  FDataSize = buffer_size;
  FIsNull = 0;
}

// Copies into an owned block, links to buffer, or takes it over. When copying, an owned block of
// exactly this size is reused; otherwise the old one is released before the new one is taken, so
// buffer may lie in the value's own block only if the size is unchanged. That case is why the copy
// is a memmove.
void TVLRVariant::SetData(void* buffer, int32_t size, TVLRBaseFieldType data_type, bool copy_data_flag,
                          bool not_linked_buffer) {
  if (!copy_data_flag) {
    Clear(bftUnknown);
    FPData = static_cast<uint8_t*>(buffer);
  } else if (FPData == nullptr || FIsDataLinked != 0 || FDataSize != size) {
    Clear(bftUnknown);
    FPData = static_cast<uint8_t*>(ContainerMemory().GetMem(size));
  }
  FDataSize = size;
  FDataType = data_type;
  FIsBLOB = IsBLOBBaseFieldType(data_type);
  FIsNull = 0;
  FIsDataLinked = (!copy_data_flag && !not_linked_buffer) ? kLinkedFlag : 0;
  if (copy_data_flag && size > 0) std::memmove(FPData, buffer, static_cast<size_t>(size));
}

bool TVLRVariant::CopyDataToAddress(void* buffer, int32_t max_size) const {
  if (IsNull()) return false;
  // The limit -1 means no limit. Text cut by a smaller max_size arrives without its terminator.
  const int32_t count = (max_size != -1 && max_size < FDataSize) ? max_size : FDataSize;
  if (count > 0) std::memcpy(buffer, FPData, static_cast<size_t>(count));
  return true;
}

void TVLRVariant::SetDataType(TVLRBaseFieldType data_type) {
  if (IsNull()) {
    // A null can still hold a block, left by SetNull or ClearKeepingBuffer. It was sized for the
    // old type, so it is released along with the type change.
    if (FPData != nullptr) {
      Clear(data_type);
    } else {
      FDataType = data_type;
      FIsBLOB = IsBLOBBaseFieldType(data_type);
    }
    return;
  }
  try {
    Cast(data_type);
  } catch (const std::exception&) {
    Clear(data_type);
  }
}

int32_t TVLRVariant::StrLen() const {
  // Tested before the null check, so a BLOB value emptied by Clear answers 0 and not -1.
  if (FIsBLOB) return FDataSize;
  if (!IsStringDataType() || IsNull()) return -1;
  if (IsWideStringDataType()) return static_cast<int32_t>(WideTextOf(FPData, FDataSize).size());
  return static_cast<int32_t>(AnsiTextOf(FPData, FDataSize).size());
}

void TVLRVariant::ConvertWideStringToAnsiStringIfNotUnicode() {
  if (!IsWideStringDataType()) return;
  // The odd positions are the high bytes of the little-endian units. One that is not zero means a
  // character above 0xFF, and the text stays wide.
  for (int32_t i = 1; i < FDataSize; i += 2) {
    if (FPData[i] != 0) return;
  }
  Cast(FDataType == bftWideClob ? bftClob : bftChar);
}

void TVLRVariant::Assign(const TVLRVariant* source, bool copy_data_flag, bool) {
  // Assigning a value to itself has to stop here, because the Clear further down would free the
  // data about to be copied.
  if (source == this) return;
  // A copy of the same size as the owned buffer, neither BLOB nor text to
  // cut, goes into that buffer: a value taken again on every run or row
  // takes no new block.
  if (copy_data_flag && source != nullptr && FIsDataLinked == 0 && FPData != nullptr && !FIsBLOB &&
      !source->FIsBLOB && !source->IsNull() && source->FPData != nullptr && source->FDataSize == FDataSize &&
      ((FMaxStrLen == 0 ? source->FMaxStrLen : FMaxStrLen) <= 0 || !IsStringBaseFieldType(source->FDataType))) {
    // A MaxStrLen of 0 means not set and is taken from source; a value's own limit wins over the
    // source's.
    if (FMaxStrLen == 0) FMaxStrLen = source->FMaxStrLen;
    FDataType = source->FDataType;
    std::memmove(FPData, source->FPData, static_cast<size_t>(FDataSize));
    FIsNull = 0;
    return;
  }
  // Text of another length goes into the owned block when that holds it,
  // so that texts bound again and again take a block only while they grow.
  if (copy_data_flag && source != nullptr && !source->FIsBLOB && !source->IsNull() && source->FPData != nullptr &&
      source->FDataSize > 0 && IsStringBaseFieldType(source->FDataType)) {
    const int32_t max_len = FMaxStrLen == 0 ? source->FMaxStrLen : FMaxStrLen;
    const int32_t unit = IsWideBaseFieldType(source->FDataType) ? 2 : 1;
    // Cut to max_len characters with a terminator, as below.
    const int32_t size =
        max_len > 0 ? static_cast<int32_t>(std::min<int64_t>(
                          source->FDataSize, static_cast<int64_t>(unit) * (static_cast<int64_t>(max_len) + 1)))
                    : source->FDataSize;
    // Linked and BLOB values get no room here and go on to the general path below, as does a text
    // too long for the block.
    uint8_t* room = FIsDataLinked == 0 && !FIsBLOB ? OwnedRoomFor(FPData, FDataSize, size) : nullptr;
    if (room != nullptr) {
      FMaxStrLen = max_len;
      FDataType = source->FDataType;
      // Wide "abcde" takes 12 bytes. With max_len 3 the size is 2 * (3 + 1) = 8, of which 6 are
      // copied; the last 2 stay zero from OwnedRoomFor and end the text.
      const int32_t copied = max_len > 0 ? size - unit : size;
      if (copied > 0) std::memcpy(room, source->FPData, static_cast<size_t>(copied));
      FDataSize = size;
      FIsNull = 0;
      return;
    }
  }
  Clear(bftUnknown);
  // The value has been cleared by now, so a call without source raises and leaves a null
  // bftUnknown.
  if (source == nullptr) RaiseVLR(12442, SNilPointerOccured);
  FDataType = source->FDataType;
  FIsBLOB = source->FIsBLOB;
  if (FMaxStrLen == 0) FMaxStrLen = source->FMaxStrLen;

  const int32_t unit = IsWideStringDataType() ? 2 : 1;
  // Comes before the link branch, so limited text is copied even when a link was asked for: the
  // terminator cannot be written into a buffer that belongs to someone else.
  if (FMaxStrLen > 0 && source->FDataSize > 0 && source->FPData != nullptr && IsStringDataType()) {
    // Text cut to MaxStrLen characters in an owned copy with a terminator.
    const int64_t limit = static_cast<int64_t>(unit) * (static_cast<int64_t>(FMaxStrLen) + 1);
    const int32_t size = static_cast<int32_t>(std::min<int64_t>(source->FDataSize, limit));
    TContainerBlock copy(ContainerMemory().GetMem(size), size);
    std::memset(copy.Data(), 0, static_cast<size_t>(size));
    if (size > unit) std::memcpy(copy.Data(), source->FPData, static_cast<size_t>(size - unit));
    AdoptBuffer(copy.Release(), size);
    // AdoptBuffer has just marked the value as present, but source may be a null that still holds
    // its buffer, so its flag is carried over.
    FIsNull = source->FIsNull;
    return;
  }
  if (source->IsNull()) return;  // a null of source's type without buffer

  if (!copy_data_flag) {
    // Linked buffers are only read through; see the class comment.
    FPData = const_cast<uint8_t*>(source->FPData);
    FDataSize = source->FDataSize;
    FIsNull = 0;
    FIsDataLinked = kLinkedFlag;
    return;
  }
  // An owned BLOB block is copied whole (it may be longer than the data); a
  // linked source may point into a record buffer, so only its data is.
  int32_t copy_size = source->FDataSize;
  if (FIsBLOB && source->FIsDataLinked == 0) {
    // The block size is used for the copy alone; DataSize still becomes the source's data size
    // below.
    copy_size = static_cast<int32_t>(ContainerMemory().GetMemoryBufferSize(source->FPData));
  }
  TContainerBlock copy(ContainerMemory().GetMem(copy_size), copy_size);
  std::memcpy(copy.Data(), source->FPData, static_cast<size_t>(copy_size));
  AdoptBuffer(copy.Release(), source->FDataSize);
}

void TVLRVariant::SaveToStream(TStream& stream) const {
  const uint8_t type = FDataType;
  SaveBufferToStream(&type, 1, stream, 10179);
  // IsNull also covers a value without a buffer, so size and data are written only when there is
  // data to follow. A null takes 2 bytes in the stream, a bftSignedInt32 value 1 + 1 + 4 + 4 = 10.
  const uint8_t null_flag = IsNull() ? kNullFlag : 0;
  SaveBufferToStream(&null_flag, 1, stream, 10180);
  if (null_flag != 0) return;
  uint8_t size[4];
  std::memcpy(size, &FDataSize, 4);
  SaveBufferToStream(size, 4, stream, 10181);
  SaveBufferToStream(FPData, FDataSize, stream, 10182);
}

void TVLRVariant::LoadFromStream(TStream& stream) {
  Clear(bftUnknown);
  uint8_t type = 0;
  LoadBufferFromStream(&type, 1, stream, 10183);
  // The type is set before the null flag is read, so a stored null keeps its type, and so does a
  // value whose later reads fail.
  Clear(static_cast<TVLRBaseFieldType>(type));
  uint8_t null_flag = 0;
  LoadBufferFromStream(&null_flag, 1, stream, 10184);
  if (null_flag != 0) return;
  int32_t size = 0;
  LoadBufferFromStream(&size, 4, stream, 10185);
  // A present value of size 0 comes back as a null of its type, without a buffer.
  if (size <= 0) return;
  // A size from the stream is checked against what is left before the
  // buffer is taken.
  const int64_t position = stream.GetPosition();
  const int64_t stream_size = stream.GetSize();
  if (size > stream_size - position) {
    RaiseVLR(10186, SCannotReadFromStream, {position, stream_size, size, int32_t{0}});
  }
  // The value receives the block only after the read has succeeded; until then it stays a null.
  TContainerBlock data(ContainerMemory().GetMem(size), size);
  LoadBufferFromStream(data.Data(), size, stream, 10186);
  AdoptBuffer(data.Release(), size);
}

}  // namespace vlr
