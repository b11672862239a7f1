// An internal file: one of a database's logical byte streams (system
// directory, active-session list, table catalog, a table's lock, metadata and
// most-updated-data files, stored functions), kept in a chain of pages.
//
// Stored form. Every page of the chain carries in its page header the file's
// PageType, its ObjectID (owning table or -1) and NextPageNo (-1 on the
// last). The data area of the first page begins with the file header:
//   offset  size  field                 meaning
//   0       4     signature             "VLSF"
//   4       4     Size                  u32 stored content bytes (after packing)
//   8       1     CompressionAlgorithm  0 none, 1 ZLIB (2 BZIP, 3 PPM read only)
//   9       1     CompressionMode       0 .. 9
// Content byte N lies at logical position L = N + 10: chain page
// L div PageDataSize, data offset L mod PageDataSize. A file of Size S takes
// ceil((S + 10) / PageDataSize) pages, an empty file one. A compressed file
// longer than kInternalFileCompressionThreshold bytes is stored as ZLIB mode
// 1 in the packed-buffer form (an i32 unpacked size, then the ZLIB bytes).
//
// Loaded files hold their whole content in DataStream; files opened for
// direct access (the active-session list, table lock files without a cache)
// move byte ranges in place instead, write and read their page headers and
// file header plain, and encipher each written range as one buffer of its
// own (so a range reads back only exactly as it was written).
//
// States: constructed --CreateFile--> read; constructed --OpenFile--> opened
// --ReadFile--> read; read --WriteFile | EmptyFile | Direct* | locks--> read
// --DeleteFile--> constructed.
//
// Reading checks what it follows: a first page without "VLSF" (11847), a page
// met twice (11812, so a looping chain ends) and a chain shorter than the
// stored size (10662) are errors.
//
// Thread safety: none of its own. Files without a cache are used under their
// owner's locks; the lock file guards itself between processes with LockFile.
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/codecs/vlr_compression.h"
#include "dbengine/codecs/vlr_crypto_info.h"
#include "dbengine/codecs/vlr_memory_stream.h"
#include "dbengine/storage/vlr_page.h"
#include "dbengine/storage/vlr_page_array.h"

namespace vlr {

class TVLRCache;
class TVLRDiskPageManager;

inline constexpr int32_t kInternalFileHeaderSize = 10;
inline constexpr std::array<uint8_t, 4> kInternalFileSignature = {'V', 'L', 'S', 'F'};

class TVLRInternalDBFile {
 public:
  // cache may be null: pages then pass through one page object of the file's
  // own, straight to and from the page manager.
  TVLRInternalDBFile(TVLRDiskPageManager* page_manager, uint16_t page_type_id, int32_t object_id, bool direct_access,
                     bool compressed, TVLRCache* cache);
  ~TVLRInternalDBFile();
  TVLRInternalDBFile(const TVLRInternalDBFile&) = delete;
  TVLRInternalDBFile& operator=(const TVLRInternalDBFile&) = delete;

  // A new chain for file_size content bytes, its headers written; the
  // content is whatever the new pages hold. session_id, state_type and state
  // go to the cache (ignored without one).
  void CreateFile(uint32_t file_size, int32_t session_id, TVLRDBStateType state_type, uint32_t state);
  // 10698 for a start page below 3 (the free-space maps').
  void OpenFile(int32_t start_page_no);
  // Follows the chain from the start page and loads the content (headers
  // only in direct access). 11849 when not opened.
  void ReadFile(int32_t session_id, TVLRDBStateType state_type, uint32_t state);
  // Stores DataStream's content, packed when the file is compressed and the
  // content long enough; DataStream keeps the unpacked content. 11850 when
  // not read, 11851 in direct access.
  void WriteFile(int32_t session_id, TVLRDBStateType state_type, uint32_t state);
  // One page, Size 0. 11852 when not read.
  void EmptyFile(int32_t session_id, TVLRDBStateType state_type, uint32_t state);
  // Frees every page of the chain, the last first. 11835 when not read.
  void DeleteFile(int32_t session_id, TVLRDBStateType state_type, uint32_t state);

  // Direct access: count content bytes at position. 11853 / 11854 when not
  // read; 10647 / 10651 for a first page outside the chain, 10648 / 10652
  // for a last one, 10649 / 10653 past Size; transfers 10650 / 10654. In an
  // encrypted database the range is one cipher buffer unless do_not_encrypt.
  void DirectReadBuffer(void* buffer, int32_t count, uint32_t position, bool do_not_encrypt);
  void DirectWriteBuffer(const void* buffer, int32_t count, uint32_t position, bool do_not_encrypt);

  // The file lock: the first byte of the first page. LockFile retries every
  // millisecond for the lock parameters' wait and then raises 10661 (also
  // when this very handle holds it: the lock is refused to its holder).
  bool LockFile(bool exclusive);
  bool UnlockFile(bool exclusive);
  // One-byte locks on content bytes: 10655 / 10656 / 10657 outside the chain
  // (LockByte also at or past Size).
  bool LockByte(uint32_t byte_no);
  bool UnlockByte(uint32_t byte_no);
  bool IsByteLocked(uint32_t byte_no);
  // Whether any byte of the range is locked: 10729 for a count below 1,
  // 10658 / 10659 / 10660 as the direct transfers.
  bool IsRegionLocked(uint32_t position, int32_t count);

  TVLRCache* Cache() const { return LCache; }
  TVLRDiskPageManager* PageManager() const { return LPageManager; }
  int32_t StartPageNo() const { return FStartPageNo; }
  bool Compressed() const { return FCompressed; }
  bool DirectAccess() const { return FDirectAccess; }
  // Null in direct access.
  TVLRMemoryStream* DataStream() const { return FDataStream.get(); }
  bool FileRead() const { return FFileRead; }
  void SetFileRead(bool value) { FFileRead = value; }
  uint32_t Size() const { return FSize; }
  int64_t TotalSize() const { return int64_t{FSize} + kInternalFileHeaderSize; }
  const TVLRPageArray& Pages() const { return FPages; }
  TVLRCompressionAlgorithm CompressionAlgorithm() const { return FCompressionAlgorithm; }
  uint8_t CompressionMode() const { return FCompressionMode; }
  bool ExclusiveLock() const { return FExclusiveLock; }

 private:
  // A loaded file's bytes to store: the stream's own or a packed block.
  class TStoredBytes;

  int32_t PageIndex(int64_t logical) const;
  int32_t OffsetInPage(int64_t logical) const;
  void ResizeFile(uint32_t new_size, int32_t session_id, TVLRDBStateType state_type, uint32_t state);
  void FillPageHeader(uint8_t* page, bool is_first, int32_t next_page_no) const;
  // Writes the headers (and with data, the next piece of content) of chain
  // page index through the cache, the file's page object, or plain in direct
  // access.
  void WriteChainPage(int32_t index, const uint8_t* data, int64_t size, int32_t session_id, TVLRDBStateType state_type,
                      uint32_t state);
  // The file's own page object, with a fresh buffer.
  TVLRPage& FreshPage(int32_t page_no);
  void UnpackData();
  // 10647 .. 10660 for a range the chain does not hold.
  void CheckRange(uint32_t position, int32_t count, const int32_t (&codes)[3]) const;
  // f(page_no, data_offset, buffer_offset, length) for each piece of a range.
  template <class Piece>
  void ForEachPiece(uint32_t position, int32_t count, Piece&& piece) const;
  [[noreturn]] void RaiseByteAccess(int32_t code, uint32_t byte_no) const;

  TVLRDiskPageManager* LPageManager;
  TVLRCache* LCache;
  std::unique_ptr<TVLRMemoryStream> FDataStream;
  int32_t FStartPageNo = kNoPage;
  uint16_t FPageTypeID;
  int32_t FObjectID;
  bool FDirectAccess;
  bool FCompressed;
  std::unique_ptr<TVLRPage> FPage;
  bool FExclusiveLock = false;
  TVLRPageArray FPages{0, 10, 1000};
  uint32_t FSize = 0;
  TVLRCryptoInfo FCryptoInfo;  // no cipher: packing never enciphers (the pages are)
  TVLRCompressionAlgorithm FCompressionAlgorithm = acaNone;
  uint8_t FCompressionMode = 0;
  bool FFileRead = false;
};

}  // namespace vlr
