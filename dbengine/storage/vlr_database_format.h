// The byte layout of a database file, shared by every reader and writer of
// it: the database header, the three small headers after it, the lock bytes,
// the page header, page types and system pages, and the placement of every
// structure. All integers little-endian, records packed.
//
// File layout (H = offset of the database header; 0 for a plain database
// file, greater when the database is appended to a program):
//   file offset                size              content
//   H                          HeaderSize (298)  TVLRDBHeader
//   H + HeaderSize             FSMHeaderSize     TVLRFSMHeader (free-space maps)
//   previous + FSMHeaderSize   TLHeaderSize      TVLRTLHeader (table catalog)
//   previous + TLHeaderSize    8                 TVLRSFMHeader (stored functions);
//                                                only from version 5.1 on
//   next                       LockedBytesCount  lock bytes: 0 free-space maps,
//                                                1 table catalog, 2 stored functions
//   next                       ReservedSize      reserved area
//   FirstPage                  PageSize each     page 0, page 1, ...
// Every position after the header comes from the sizes stored in it, so a
// file with other sizes moves the later structures; the records themselves
// are always read at their fixed sizes. A file made here (H = 0): FSM header
// at 298, TL header at 310, SFM header at 322, lock bytes at 330 to 332,
// page 0 at 333. A 5.0 file has its lock bytes at 322 and page 0 at 325.
//
// TVLRDBHeader (298 bytes):
//   offset  size  field              meaning
//   0       4     Signature          the database magic (VLRSignature())
//   4       8     Version            IEEE 754 double; 6.0 when made here
//   12      2     PageSize           bytes per page
//   14      2     HeaderSize         298
//   16      2     ExtentPageCount    pages per extent of the free-space maps
//   18      4     MaxSessionCount    session slots
//   22      4     ReservedSize       bytes reserved before page 0; 0
//   26      268   CryptoHeader       TVLRCryptoHeader: algorithm at 286,
//                                    mode at 287, password flag at 288
//   294     1     FSMHeaderSize      12
//   295     1     TLHeaderSize       12
//   296     1     LockedBytesCount   3
//   297     1     FUnicodeNames      0xFF when made here; nothing reads it
//
// TVLRDiskPageHeader (21 bytes, at the start of every page except B-tree
// index pages):
//   0   4  Signature "VLSP"     8   4  ObjectID (-1: no table)   16  2  PageType
//   4   4  NextPageNo (-1: end) 12  4  CRC32                     18  1  CRCType
//                                                                19  1  CipherType
//                                                                20  1  Reserved
// CRC32, CRCType, CipherType and Reserved are never computed nor read.
//
// The headers and lock bytes are never enciphered. A page is enciphered
// whole, header included, except free-space map pages and the pages of the
// active-session file and of table lock files.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "dbengine/codecs/vlr_crypto_info.h"

namespace vlr {

// ---- versions --------------------------------------------------------------

inline constexpr double kDBVersion = 6.0;  // written into every new file
// Accepted: kMinDBVersion <= Version <= kMaxDBVersion, compared as stated
// (6.999999 is not rounded to 7).
inline constexpr double kMinDBVersion = 5.0;
inline constexpr double kMaxDBVersion = 6.999999;
// The stored-function header and the seventh system page came with 5.1.
inline constexpr double kStoredFunctionsVersion = 5.099999999;

inline bool IsDBVersionSupported(double version) { return version >= kMinDBVersion && version <= kMaxDBVersion; }
inline bool HasSFMHeader(double version) { return version >= kStoredFunctionsVersion; }

// ---- the database header -----------------------------------------------------

inline constexpr int32_t kDBHeaderSize = 298;
inline constexpr uint8_t kFSMHeaderSize = 12;
inline constexpr uint8_t kTLHeaderSize = 12;
inline constexpr int32_t kSFMHeaderSize = 8;  // not stored in the header
inline constexpr uint8_t kLockedBytesCount = 3;
inline constexpr uint8_t kUnicodeNamesTrue = 0xFF;

// Offsets of the fields in the stored header.
inline constexpr int32_t kDBHeaderVersionOffset = 4;
inline constexpr int32_t kDBHeaderPageSizeOffset = 12;
inline constexpr int32_t kDBHeaderHeaderSizeOffset = 14;
inline constexpr int32_t kDBHeaderExtentPageCountOffset = 16;
inline constexpr int32_t kDBHeaderMaxSessionCountOffset = 18;
inline constexpr int32_t kDBHeaderReservedSizeOffset = 22;
inline constexpr int32_t kDBHeaderCryptoHeaderOffset = 26;
inline constexpr int32_t kDBHeaderFSMHeaderSizeOffset = 294;
inline constexpr int32_t kDBHeaderTLHeaderSizeOffset = 295;
inline constexpr int32_t kDBHeaderLockedBytesCountOffset = 296;
inline constexpr int32_t kDBHeaderUnicodeNamesOffset = 297;

// The lock bytes, counted from the first one.
inline constexpr int32_t kFSMLockByte = 0;
inline constexpr int32_t kTableListLockByte = 1;
inline constexpr int32_t kStoredFunctionsLockByte = 2;

using TVLRDBHeaderBytes = std::array<uint8_t, kDBHeaderSize>;

struct TVLRDBHeader {
  std::array<uint8_t, 4> Signature{};
  double Version = 0;
  uint16_t PageSize = 0;
  uint16_t HeaderSize = 0;
  uint16_t ExtentPageCount = 0;
  uint32_t MaxSessionCount = 0;
  uint32_t ReservedSize = 0;
  TVLRCryptoHeader CryptoHeader{};
  uint8_t FSMHeaderSize = 0;
  uint8_t TLHeaderSize = 0;
  uint8_t LockedBytesCount = 0;
  uint8_t FUnicodeNames = 0;
};

// The header of a new file: the signature, version 6.0, the fixed sizes,
// MaxSessionCount 1, no cipher, FUnicodeNames true; PageSize and
// ExtentPageCount 0 for the creator to set.
TVLRDBHeader NewDBHeader();
TVLRDBHeader DecodeDBHeader(std::span<const uint8_t, kDBHeaderSize> bytes);
TVLRDBHeaderBytes EncodeDBHeader(const TVLRDBHeader& header);

// Steps 2 and 3 of the header test on 298 bytes already read: the first four
// bytes are the signature and the version is one this engine reads. (Step 1,
// at least one byte after the header, needs the file: TVLRDatabaseFile.)
bool IsDBHeaderRecordValid(std::span<const uint8_t, kDBHeaderSize> bytes);

// ---- the headers after it ------------------------------------------------------

// Free-space maps (12 bytes): pages the file holds, pages free, change counter.
struct TVLRFSMHeader {
  int32_t TotalPageCount = 0;
  int32_t FreePageCount = 0;
  uint32_t State = 0;
};
// Table catalog (12 bytes).
struct TVLRTLHeader {
  uint32_t TableCount = 0;
  uint32_t State = 0;
  uint32_t StatePageCount = 0;
};
// Stored functions (8 bytes).
struct TVLRSFMHeader {
  int32_t Count = 0;
  uint32_t State = 0;
};

TVLRFSMHeader DecodeFSMHeader(std::span<const uint8_t, kFSMHeaderSize> bytes);
std::array<uint8_t, kFSMHeaderSize> EncodeFSMHeader(const TVLRFSMHeader& header);
TVLRTLHeader DecodeTLHeader(std::span<const uint8_t, kTLHeaderSize> bytes);
std::array<uint8_t, kTLHeaderSize> EncodeTLHeader(const TVLRTLHeader& header);
TVLRSFMHeader DecodeSFMHeader(std::span<const uint8_t, kSFMHeaderSize> bytes);
std::array<uint8_t, kSFMHeaderSize> EncodeSFMHeader(const TVLRSFMHeader& header);

// ---- placement ---------------------------------------------------------------

// File offsets of the structures of one database, computed once when it is
// opened from H and the header's stored sizes.
struct TVLRDBLayout {
  int64_t OffsetToDBHeader = 0;
  int64_t OffsetToFSMHeader = 0;
  int64_t OffsetToTLHeader = 0;
  int64_t OffsetToSFMHeader = -1;  // -1: the file has none (before 5.1)
  int64_t OffsetToLockedBytes = 0;
  int64_t OffsetToFirstPage = 0;
};

// REQUIRES: offset_to_db_header >= 0.
TVLRDBLayout ComputeDBLayout(int64_t offset_to_db_header, const TVLRDBHeader& header);
// FirstPage + page_no x page_size in 64 bits. A negative page number names
// no page (-1 is "none") and is refused with 10471 "Invalid PageNo = %d".
int64_t GetPageOffset(const TVLRDBLayout& layout, uint16_t page_size, int32_t page_no);

// ---- pages -----------------------------------------------------------------

inline constexpr int32_t kPageHeaderSize = 21;
inline constexpr int32_t kNoPage = -1;
inline constexpr int32_t kNoObject = -1;
inline constexpr std::array<uint8_t, 4> kPageSignature = {'V', 'L', 'S', 'P'};

inline int32_t PageDataSize(uint16_t page_size) { return int32_t{page_size} - kPageHeaderSize; }

// Stored in PageType: DO NOT CHANGE THESE VALUES.
enum TVLRPageType : uint16_t {
  PageTypeIDUnknown = 0,  // a buffer no one has typed yet
  PageTypeIDEmpty = 1,    // every page when added; free-space map pages keep it
  PageTypeIDGAM = 2,      // 2 to 4 and 8 are never stored
  PageTypeIDSGAM = 3,
  PageTypeIDPFS = 4,
  PageTypeIDFileSystemDirectory = 5,
  PageTypeIDActiveSessionList = 6,
  PageTypeIDTableList = 7,
  PageTypeIDTablePFSMap = 8,
  PageTypeIDTableLocks = 9,
  PageTypeIDTableDataSmall = 10,
  PageTypeIDTableDataLarge = 11,
  PageTypeIDTableRows = 12,
  PageTypeIDTablePFS = 13,
  VLRPageTypeIDTableMetadata = 14,
  VLRPageTypeIDTableMostUpdated = 15,
  PageTypeIDStoredFunctions = 17,  // the stored-function file; the engine gives it no name
};

struct TVLRDiskPageHeader {
  std::array<uint8_t, 4> Signature = kPageSignature;
  int32_t NextPageNo = kNoPage;
  int32_t ObjectID = kNoObject;
  uint32_t CRC32 = 0;
  uint16_t PageType = PageTypeIDUnknown;
  uint8_t CRCType = 0;
  uint8_t CipherType = 0;
  uint8_t Reserved = 0;
};

// The default-constructed header is the one a new page buffer starts with.
// REQUIRES: the buffer holds at least kPageHeaderSize bytes.
TVLRDiskPageHeader ReadDiskPageHeader(const uint8_t* page);
void WriteDiskPageHeader(uint8_t* page, const TVLRDiskPageHeader& header);

// System pages: the first pages a new database allocates.
inline constexpr int32_t kPFSPageNo = 0;
inline constexpr int32_t kGAMPageNo = 1;
inline constexpr int32_t kSGAMPageNo = 2;
inline constexpr int32_t kDirectoryPageNo = 3;
// At most 5 before 5.1, at most 6 from 5.1 on; no lower bound is tested.
inline bool IsSystemPage(double version, int32_t page_no) { return page_no <= (HasSFMHeader(version) ? 6 : 5); }

}  // namespace vlr
