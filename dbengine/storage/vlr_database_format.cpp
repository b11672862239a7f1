/*
 * Converts the records of a database file between packed little-endian bytes and structs, and
 * works out where each structure lies. A decoder and its encoder use the same offsets, so a change
 * to one must be made in the other or files no longer read back. NewDBHeader supplies the values
 * of a new file, ComputeDBLayout turns a header's stored sizes into file offsets, and
 * GetPageOffset places pages from that layout. No file is touched here: callers bring the bytes,
 * and the decoders pass on what they find without judging it.
 */
#include "dbengine/storage/vlr_database_format.h"

#include <cstring>

#include "dbengine/foundation/vlr_constants.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/storage/vlr_storage_messages.h"

namespace vlr {

namespace {

// The crypto header is stored as it lies in memory (see its declaration).
static_assert(kDBHeaderCryptoHeaderOffset + sizeof(TVLRCryptoHeader) == kDBHeaderFSMHeaderSizeOffset);

// GetLE settles the byte order on the integer, and memcpy then carries the bit pattern over
// unchanged. Reading through a double pointer would break the aliasing rules and could be
// misaligned, as Version stands at offset 4.
double GetDouble(const uint8_t* at) {
  const auto bits = GetLE<uint64_t>(at);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void PutDouble(uint8_t* at, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  PutLE(at, bits);
}

}  // namespace

TVLRDBHeader NewDBHeader() {
  TVLRDBHeader header;
  header.Signature = VLRSignature();
  header.Version = kDBVersion;
  // ComputeDBLayout adds up the sizes stored here and below, so they must equal the lengths the
  // encoders produce.
  header.HeaderSize = kDBHeaderSize;
  header.MaxSessionCount = 1;
  header.CryptoHeader.CryptoAlgorithm = craNone;
  header.FSMHeaderSize = kFSMHeaderSize;
  header.TLHeaderSize = kTLHeaderSize;
  header.LockedBytesCount = kLockedBytesCount;
  header.FUnicodeNames = kUnicodeNamesTrue;
  return header;
}

// Accepts any 298 bytes; whether they are a header this engine reads is for IsDBHeaderRecordValid
// to say.
TVLRDBHeader DecodeDBHeader(std::span<const uint8_t, kDBHeaderSize> bytes) {
  const uint8_t* b = bytes.data();
  TVLRDBHeader header;
  std::memcpy(header.Signature.data(), b, header.Signature.size());
  header.Version = GetDouble(b + kDBHeaderVersionOffset);
  header.PageSize = GetLE<uint16_t>(b + kDBHeaderPageSizeOffset);
  header.HeaderSize = GetLE<uint16_t>(b + kDBHeaderHeaderSizeOffset);
  header.ExtentPageCount = GetLE<uint16_t>(b + kDBHeaderExtentPageCountOffset);
  header.MaxSessionCount = GetLE<uint32_t>(b + kDBHeaderMaxSessionCountOffset);
  header.ReservedSize = GetLE<uint32_t>(b + kDBHeaderReservedSizeOffset);
  // Copied as one block, which the static_assert above keeps in step with the file: 26 + 268 =
  // 294, where the next field begins.
  std::memcpy(&header.CryptoHeader, b + kDBHeaderCryptoHeaderOffset, sizeof header.CryptoHeader);
  header.FSMHeaderSize = b[kDBHeaderFSMHeaderSizeOffset];
  header.TLHeaderSize = b[kDBHeaderTLHeaderSizeOffset];
  header.LockedBytesCount = b[kDBHeaderLockedBytesCountOffset];
  header.FUnicodeNames = b[kDBHeaderUnicodeNamesOffset];
  return header;
}

TVLRDBHeaderBytes EncodeDBHeader(const TVLRDBHeader& header) {
  TVLRDBHeaderBytes bytes{};
  uint8_t* b = bytes.data();
  std::memcpy(b, header.Signature.data(), header.Signature.size());
  PutDouble(b + kDBHeaderVersionOffset, header.Version);
  // The type of the field decides how many bytes PutLE writes, so widening a field in the struct
  // would overwrite its neighbour in the record.
  PutLE(b + kDBHeaderPageSizeOffset, header.PageSize);
  PutLE(b + kDBHeaderHeaderSizeOffset, header.HeaderSize);
  PutLE(b + kDBHeaderExtentPageCountOffset, header.ExtentPageCount);
  PutLE(b + kDBHeaderMaxSessionCountOffset, header.MaxSessionCount);
  PutLE(b + kDBHeaderReservedSizeOffset, header.ReservedSize);
  std::memcpy(b + kDBHeaderCryptoHeaderOffset, &header.CryptoHeader, sizeof header.CryptoHeader);
  b[kDBHeaderFSMHeaderSizeOffset] = header.FSMHeaderSize;
  b[kDBHeaderTLHeaderSizeOffset] = header.TLHeaderSize;
  b[kDBHeaderLockedBytesCountOffset] = header.LockedBytesCount;
  b[kDBHeaderUnicodeNamesOffset] = header.FUnicodeNames;
  return bytes;
}

// The signature is compared first, so the version is read only from bytes that begin like a
// header. A version that is not a number fails as well, since both range comparisons are false for
// it.
bool IsDBHeaderRecordValid(std::span<const uint8_t, kDBHeaderSize> bytes) {
  const TVLRSignature& signature = VLRSignature();
  if (std::memcmp(bytes.data(), signature.data(), signature.size()) != 0) return false;
  return IsDBVersionSupported(GetDouble(bytes.data() + kDBHeaderVersionOffset));
}

TVLRFSMHeader DecodeFSMHeader(std::span<const uint8_t, kFSMHeaderSize> bytes) {
  // The braces fill the struct in the order of its declaration, so reordering its fields would
  // swap values without a compile error. The same holds for the two decoders below.
  return {GetLE<int32_t>(&bytes[0]), GetLE<int32_t>(&bytes[4]), GetLE<uint32_t>(&bytes[8])};
}

std::array<uint8_t, kFSMHeaderSize> EncodeFSMHeader(const TVLRFSMHeader& header) {
  std::array<uint8_t, kFSMHeaderSize> bytes{};
  PutLE(&bytes[0], header.TotalPageCount);
  PutLE(&bytes[4], header.FreePageCount);
  PutLE(&bytes[8], header.State);
  return bytes;
}

TVLRTLHeader DecodeTLHeader(std::span<const uint8_t, kTLHeaderSize> bytes) {
  return {GetLE<uint32_t>(&bytes[0]), GetLE<uint32_t>(&bytes[4]), GetLE<uint32_t>(&bytes[8])};
}

std::array<uint8_t, kTLHeaderSize> EncodeTLHeader(const TVLRTLHeader& header) {
  std::array<uint8_t, kTLHeaderSize> bytes{};
  PutLE(&bytes[0], header.TableCount);
  PutLE(&bytes[4], header.State);
  PutLE(&bytes[8], header.StatePageCount);
  return bytes;
}

TVLRSFMHeader DecodeSFMHeader(std::span<const uint8_t, kSFMHeaderSize> bytes) {
  return {GetLE<int32_t>(&bytes[0]), GetLE<uint32_t>(&bytes[4])};
}

std::array<uint8_t, kSFMHeaderSize> EncodeSFMHeader(const TVLRSFMHeader& header) {
  std::array<uint8_t, kSFMHeaderSize> bytes{};
  PutLE(&bytes[0], header.Count);
  PutLE(&bytes[4], header.State);
  return bytes;
}

// Each offset is the previous one plus the stored size of that structure. For a database appended
// at 1000 with the sizes of a new file: FSM header 1298, TL header 1310, SFM header 1322, lock
// bytes 1330, page 0 at 1333.
TVLRDBLayout ComputeDBLayout(int64_t offset_to_db_header, const TVLRDBHeader& header) {
  TVLRDBLayout layout;
  layout.OffsetToDBHeader = offset_to_db_header;
  layout.OffsetToFSMHeader = offset_to_db_header + header.HeaderSize;
  layout.OffsetToTLHeader = layout.OffsetToFSMHeader + header.FSMHeaderSize;
  int64_t after_headers = layout.OffsetToTLHeader + header.TLHeaderSize;
  // Older versions leave OffsetToSFMHeader at -1 and add nothing, so their lock bytes follow the
  // TL header directly.
  if (HasSFMHeader(header.Version)) {
    layout.OffsetToSFMHeader = after_headers;
    after_headers += kSFMHeaderSize;
  }
  layout.OffsetToLockedBytes = after_headers;
  layout.OffsetToFirstPage = after_headers + header.LockedBytesCount + int64_t{header.ReservedSize};
  return layout;
}

int64_t GetPageOffset(const TVLRDBLayout& layout, uint16_t page_size, int32_t page_no) {
  // Any other negative number would land inside the headers or before them.
  if (page_no < 0) RaiseVLR(10471, SInvalidPageNo, {page_no});
  // Widened before the multiplication: page 600000 of 4096 bytes starts 2457600000 bytes after
  // page 0, more than a signed 32-bit number holds.
  return layout.OffsetToFirstPage + int64_t{page_no} * page_size;
}

// The signature is copied, not checked, so a caller that needs a valid page must compare it.
TVLRDiskPageHeader ReadDiskPageHeader(const uint8_t* page) {
  TVLRDiskPageHeader header;
  std::memcpy(header.Signature.data(), page, header.Signature.size());
  header.NextPageNo = GetLE<int32_t>(page + 4);
  header.ObjectID = GetLE<int32_t>(page + 8);
  header.CRC32 = GetLE<uint32_t>(page + 12);
  header.PageType = GetLE<uint16_t>(page + 16);
  header.CRCType = page[18];
  header.CipherType = page[19];
  header.Reserved = page[20];
  return header;
}

// Written field by field because the struct in memory is padded beyond the 21 stored bytes:
// copying it whole would run into the page data. Bytes from offset 21 on stay as they are.
void WriteDiskPageHeader(uint8_t* page, const TVLRDiskPageHeader& header) {
  std::memcpy(page, header.Signature.data(), header.Signature.size());
  PutLE(page + 4, header.NextPageNo);
  PutLE(page + 8, header.ObjectID);
  PutLE(page + 12, header.CRC32);
  PutLE(page + 16, header.PageType);
  page[18] = header.CRCType;
  page[19] = header.CipherType;
  page[20] = header.Reserved;
}

}  // namespace vlr
