/*
 * Keeps a run of bytes in a chain of database pages, linked by the next-page number in the page
 * headers; the first page also holds a file header with signature, stored size and compression. In
 * buffered use, ReadFile gathers the chain into FDataStream and WriteFile stores the stream again;
 * in direct access, byte ranges move between the caller and the file. Chain pages come through
 * LCache when there is one, else through the page manager. CreateFile, or OpenFile and then
 * ReadFile, must succeed before content is read, written, emptied or deleted. FPages, FSize and
 * FStartPageNo are the shared state, changed together by ResizeFile.
 */
#include "dbengine/storage/vlr_internal_db_file.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>

#include "dbengine/codecs/vlr_packing.h"
#include "dbengine/codecs/vlr_stream_messages.h"
#include "dbengine/foundation/vlr_engine_settings.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/storage/vlr_cache.h"
#include "dbengine/storage/vlr_disk_page_manager.h"
#include "dbengine/storage/vlr_storage_messages.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"

namespace vlr {

namespace {

// The page header and the file header, as direct access moves them.
constexpr int32_t kFirstHeadersSize = kPageHeaderSize + kInternalFileHeaderSize;

}  // namespace

// Named, not anonymous: TStoredBytes, nested in a class with linkage, holds
// one.
namespace internal_db_file {

// A block of the engine's memory manager for the length of a scope, wiped
// before it goes back while an encrypted database is in use.
class TManagerBlock {
 public:
  TManagerBlock() = default;
  explicit TManagerBlock(int64_t size) : FData(MemoryManager()->GetMem(size)) {}
  ~TManagerBlock() { Free(); }
  TManagerBlock(const TManagerBlock&) = delete;
  TManagerBlock& operator=(const TManagerBlock&) = delete;

  // A reference, so that a callee can store a new block here or replace the one held; whatever it
  // points to at the end of the scope is what gets freed.
  void*& Data() { return FData; }
  uint8_t* Bytes() const { return static_cast<uint8_t*>(FData); }
  void Free() {
    // Nothing may have been allocated, as in DirectWriteBuffer when no enciphering is needed.
    if (FData == nullptr) return;
    // The size is asked of the memory manager, not remembered, because the block may have been
    // replaced through Data(). The wipe has to come before the release, while the pointer is still
    // valid.
    if (EncryptionInUse()) SecureZero(FData, static_cast<size_t>(MemoryManager()->GetMemoryBufferSize(FData)));
    MemoryManager()->FreeAndNilMem(FData);
  }

 private:
  void* FData = nullptr;
};

}  // namespace internal_db_file

namespace {

// Gives a page of a cache back when the scope ends.
class TCachedPage {
 public:
  TCachedPage(TVLRCache& cache, TVLRPage* page) : FCache(cache), FPage(page) {}
  ~TCachedPage() { FCache.PutPage(FPage); }
  TCachedPage(const TCachedPage&) = delete;
  TCachedPage& operator=(const TCachedPage&) = delete;
  TVLRPage* operator->() const { return FPage; }

 private:
  TVLRCache& FCache;
  TVLRPage* FPage;
};

}  // namespace

// The bytes WriteFile stores: the stream's own, or a packed block it owns.
class TVLRInternalDBFile::TStoredBytes {
 public:
  const uint8_t* Data() const { return FData; }
  int64_t Size() const { return FSize; }
  // Keeps the pointer and copies nothing, so the source must stay unchanged and alive until the
  // last chain page is written.
  void Borrow(const void* data, int64_t size) {
    FData = static_cast<const uint8_t*>(data);
    FSize = size;
  }
  internal_db_file::TManagerBlock& Packed() { return FPacked; }
  // To be called after the packing has filled Packed(): it reads the block's pointer at that
  // moment, and a later replacement of the block would leave FData behind.
  void TakePacked(int32_t size) { Borrow(FPacked.Data(), size); }

 private:
  const uint8_t* FData = nullptr;
  int64_t FSize = 0;
  internal_db_file::TManagerBlock FPacked;
};

// A null cache selects the page manager's own calls throughout. FCompressed governs writing alone;
// when a file is read, the algorithm in its file header decides.
TVLRInternalDBFile::TVLRInternalDBFile(TVLRDiskPageManager* page_manager, uint16_t page_type_id, int32_t object_id,
                                       bool direct_access, bool compressed, TVLRCache* cache)
    : LPageManager(page_manager),
      LCache(cache),
      FPageTypeID(page_type_id),
      FObjectID(object_id),
      FDirectAccess(direct_access),
      FCompressed(compressed) {
  // The stream exists exactly when access is not direct, so later tests of FDataStream also tell
  // the two kinds of use apart.
  if (!FDirectAccess) FDataStream = std::make_unique<TVLRMemoryStream>();
}

TVLRInternalDBFile::~TVLRInternalDBFile() = default;

// ---- positions ---------------------------------------------------------------------

int32_t TVLRInternalDBFile::PageIndex(int64_t logical) const {
  // A logical position counts from the start of the file header, not of the content, so callers
  // add kInternalFileHeaderSize first.
  return static_cast<int32_t>(logical / LPageManager->PageDataSize());
}

int32_t TVLRInternalDBFile::OffsetInPage(int64_t logical) const {
  // The offset is within the page's data area; a position in the page itself needs kPageHeaderSize
  // added.
  return static_cast<int32_t>(logical % LPageManager->PageDataSize());
}

// Raises codes[0] when the range starts past the chain, codes[1] when it ends past it, and
// codes[2] for a negative count or an end past FSize. The sums are made in 64 bits, so a position
// near the top of uint32_t does not wrap round.
void TVLRInternalDBFile::CheckRange(uint32_t position, int32_t count, const int32_t (&codes)[3]) const {
  const int64_t first = int64_t{position} + kInternalFileHeaderSize;
  const int64_t last = first + count - 1;
  const auto raise = [&](int32_t code) {
    RaiseVLR(code, SCannotReadFromInternalFile, {int64_t{position}, count, FPages.Count(), int64_t{FSize}});
  };
  if (count < 0) raise(codes[2]);
  if (PageIndex(first) >= FPages.Count()) raise(codes[0]);
  if (PageIndex(last) >= FPages.Count()) raise(codes[1]);
  // The last page usually has room behind the content, so the page tests alone would let a range
  // run into it. With FSize 100, position 90 and count 10 pass, while count 11 raises.
  if (int64_t{position} + count > FSize) raise(codes[2]);
}

// Cuts a content range at the page borders and calls piece with page number, offset in the data
// area, bytes done before and length. If PageDataSize were 4000 and the file header 10 bytes,
// position 3980 with count 30 would start at logical 3990: 10 bytes at offset 3990 of the first
// page, then 20 at offset 0 of the second. The range is not checked here, so callers run
// CheckRange first.
template <class Piece>
void TVLRInternalDBFile::ForEachPiece(uint32_t position, int32_t count, Piece&& piece) const {
  const int32_t data_size = LPageManager->PageDataSize();
  int64_t logical = int64_t{position} + kInternalFileHeaderSize;
  int32_t done = 0;
  while (done < count) {
    const int32_t offset = OffsetInPage(logical);
    const int32_t length = std::min(count - done, data_size - offset);
    piece(FPages.GetItem(PageIndex(logical)), offset, done, length);
    done += length;
    logical += length;
  }
}

void TVLRInternalDBFile::RaiseByteAccess(int32_t code, uint32_t byte_no) const {
  RaiseVLR(code, SCannotAccessByte, {int64_t{byte_no}, 1, FPages.Count(), int64_t{FSize}});
}

// ---- chain -----------------------------------------------------------------------------

void TVLRInternalDBFile::ResizeFile(uint32_t new_size, int32_t session_id, TVLRDBStateType state_type, uint32_t state) {
  // Brings the chain to the length new_size needs, rounding up with the file header counted in.
  // With a data area of 4000 and a file header of 10 bytes, 3990 bytes give 1 page and 3991 give
  // 2. Size 0 still gives 1, so the first page survives a shrink and GetItem(0) below has an
  // entry. Page headers are not written here: the caller rewrites them afterwards, as links and
  // size have changed.
  const int32_t data_size = LPageManager->PageDataSize();
  const auto wanted = static_cast<int32_t>((int64_t{new_size} + kInternalFileHeaderSize + data_size - 1) / data_size);
  const int32_t count = FPages.Count();
  try {
    if (wanted > count) {
      const int32_t more = wanted - count;
      if (LCache != nullptr && more == 1) {
        FPages.Append(LCache->AddPage(session_id, state_type, state, true)->PageNo());
      } else if (LCache != nullptr) {
        LCache->AddPages(FPages, static_cast<uint32_t>(more), !FDirectAccess, session_id, state_type, state, true);
      } else if (more == 1) {
        FPages.Append(LPageManager->DirectAddPage());
      } else {
        LPageManager->InternalAddPages(FPages, more, !FDirectAccess);
      }
    } else if (wanted < count) {
      const int32_t fewer = count - wanted;
      if (LCache != nullptr && fewer == 1) {
        LCache->RemovePage(session_id, FPages.GetItem(count - 1), state_type, state);
      } else if (LCache != nullptr) {
        LCache->RemovePages(FPages, session_id, state_type, state, static_cast<uint32_t>(fewer));
      } else if (fewer == 1) {
        LPageManager->DirectRemovePage(FPages.GetItem(count - 1));
      } else {
        LPageManager->InternalRemovePages(FPages, fewer);
      }
      // The list is cut after the pages are removed, since the removal calls take the page numbers
      // from its end.
      FPages.SetSize(wanted);
    }
  } catch (const std::exception&) {
    // A call that fails midway may already have appended numbers; the list goes back to its old
    // length, and FSize and FStartPageNo have not been touched yet.
    FPages.SetSize(count);
    throw;
  }
  FSize = new_size;
  FStartPageNo = FPages.GetItem(0);
}

void TVLRInternalDBFile::FillPageHeader(uint8_t* page, bool is_first, int32_t next_page_no) const {
  // The header is read first and three fields replaced, so the other header fields keep the values
  // they have in the buffer.
  TVLRDiskPageHeader header = ReadDiskPageHeader(page);
  header.PageType = FPageTypeID;
  header.ObjectID = FObjectID;
  header.NextPageNo = next_page_no;
  WriteDiskPageHeader(page, header);
  if (!is_first) return;
  uint8_t* file_header = page + kPageHeaderSize;
  std::memcpy(file_header, kInternalFileSignature.data(), kInternalFileSignature.size());
  // FSize is the stored length, packed if the content is packed. It and the compression fields
  // must be set before the first page is written, which is why ResizeFile runs ahead of
  // WriteChainPage.
  PutLE(file_header + 4, FSize);
  file_header[8] = FCompressionAlgorithm;
  file_header[9] = FCompressionMode;
}

// Hands out the single scratch page of this object, renumbered and initialised again, so the
// reference serves for one page at a time.
TVLRPage& TVLRInternalDBFile::FreshPage(int32_t page_no) {
  if (!FPage) FPage = std::make_unique<TVLRPage>(LPageManager, nullptr);
  FPage->SetPageNo(page_no);
  LPageManager->InitPage(FPage.get());
  return *FPage;
}

// Writes the page at index in the chain with its headers and its share of data; a null data writes
// headers without content. The link comes from the next entry of FPages, so the whole chain must
// be allocated before its first page is written.
void TVLRInternalDBFile::WriteChainPage(int32_t index, const uint8_t* data, int64_t size, int32_t session_id,
                                        TVLRDBStateType state_type, uint32_t state) {
  const int32_t page_no = FPages.GetItem(index);
  const bool is_first = index == 0;
  const int32_t next = index + 1 < FPages.Count() ? FPages.GetItem(index + 1) : kNoPage;
  const int32_t data_size = LPageManager->PageDataSize();
  // The piece of content that lies on this page.
  const int64_t begin = is_first ? 0 : int64_t{index} * data_size - kInternalFileHeaderSize;
  // The first page holds kInternalFileHeaderSize bytes less than the others, which shifts the
  // later pieces. With a data area of 4000, a file header of 10 and 9000 bytes of content, the
  // pages take 0 to 3990, 3990 to 7990 and 7990 to 9000.
  const int64_t end = std::min<int64_t>(size, int64_t{index + 1} * data_size - kInternalFileHeaderSize);
  const auto fill = [&](uint8_t* buffer) {
    FillPageHeader(buffer, is_first, next);
    if (data != nullptr && end > begin) {
      std::memcpy(buffer + kPageHeaderSize + (is_first ? kInternalFileHeaderSize : 0), data + begin,
                  static_cast<size_t>(end - begin));
    }
  };
  if (LCache != nullptr) {
    // The holder gives the page back to the cache even when filling it throws.
    TCachedPage page(*LCache, LCache->GetPage(session_id, page_no, state_type, state, false, true, false));
    fill(page->PageBuffer());
    return;
  }
  TVLRPage& page = FreshPage(page_no);
  fill(page.PageBuffer());
  if (FDirectAccess) {
    // In direct access just the headers go to disk, so the content area of the page is left alone;
    // DirectWriteBuffer is what fills it.
    LPageManager->WritePagePart(page.PageBuffer(), page_no, 0, is_first ? kFirstHeadersSize : kPageHeaderSize, true);
  } else {
    LPageManager->DirectWritePage(&page);
  }
}

void TVLRInternalDBFile::CreateFile(uint32_t file_size, int32_t session_id, TVLRDBStateType state_type,
                                    uint32_t state) {
  if (FDataStream) FDataStream->SetSize(0);
  FCompressionAlgorithm = acaNone;
  FCompressionMode = 0;
  ResizeFile(file_size, session_id, state_type, state);
  for (int32_t i = 0; i < FPages.Count(); ++i) WriteChainPage(i, nullptr, 0, session_id, state_type, state);
  FFileRead = true;
}

// Notes the start page and reads nothing from the file. FSize stays 0 and FFileRead false until
// ReadFile has followed the chain, but LockFile already works, as it needs no more than
// FStartPageNo.
void TVLRInternalDBFile::OpenFile(int32_t start_page_no) {
  // Pages 0 to 2 are the first free-space maps.
  if (start_page_no < kDirectoryPageNo) RaiseVLR(10698, SCannotOpenInternalFile, {FPageTypeID, start_page_no});
  FPages.SetSize(0);
  FPages.Append(start_page_no);
  FStartPageNo = start_page_no;
  FSize = 0;
  if (FDataStream) FDataStream->SetSize(0);
  FFileRead = false;
}

void TVLRInternalDBFile::ReadFile(int32_t session_id, TVLRDBStateType state_type, uint32_t state) {
  if (FStartPageNo == kNoPage) RaiseVLR(11849, SInternalFileNotOpened, {FPageTypeID});
  // Cleared first and set again at the very end, so after a failed read the methods that test it
  // refuse to work on a half-built chain.
  FFileRead = false;
  FPages.SetSize(0);
  FPages.Append(FStartPageNo);
  if (FDataStream) FDataStream->SetSize(0);
  const int32_t data_size = LPageManager->PageDataSize();
  // Where each page number stands in the chain, to stop a loop at once.
  std::unordered_map<int32_t, int32_t> seen{{FStartPageNo, 0}};
  int64_t stored = 0;  // content bytes the chain has delivered
  int32_t page_no = FStartPageNo;
  uint8_t headers[kFirstHeadersSize];
  for (int32_t index = 0;; ++index) {
    const bool is_first = index == 0;
    const uint8_t* buffer = headers;
    // Lives for one turn of the loop: buffer points into this page until the next-page number is
    // taken, and the page goes back to the cache before the following one is fetched.
    std::optional<TCachedPage> cached;
    if (LCache != nullptr) {
      cached.emplace(*LCache, LCache->GetPage(session_id, page_no, state_type, state, true, false, false));
      buffer = (*cached)->PageBuffer();
    } else if (FDirectAccess) {
      LPageManager->ReadPagePart(headers, page_no, 0, is_first ? kFirstHeadersSize : kPageHeaderSize, true);
    } else {
      if (!FPage) FreshPage(page_no);
      FPage->SetPageNo(page_no);
      LPageManager->DirectReadPage(FPage.get());
      buffer = FPage->PageBuffer();
    }
    if (is_first) {
      const uint8_t* file_header = buffer + kPageHeaderSize;
      if (std::memcmp(file_header, kInternalFileSignature.data(), kInternalFileSignature.size()) != 0) {
        RaiseVLR(11847, SInvalidSignature,
                 {PrintableBytes(std::string_view(reinterpret_cast<const char*>(file_header), 4)),
                  AnsiString(kInternalFileSignature.begin(), kInternalFileSignature.end())});
      }
      FSize = GetLE<uint32_t>(file_header + 4);
      FCompressionAlgorithm = static_cast<TVLRCompressionAlgorithm>(file_header[8]);
      FCompressionMode = file_header[9];
    }
    const int32_t skip = is_first ? kInternalFileHeaderSize : 0;
    // The bytes still due limit the piece, so the unused end of the last page is not taken for
    // content. Pages past the content give a piece of 0, yet they still join FPages and are freed
    // with the file.
    const int64_t piece = std::min<int64_t>(data_size - skip, int64_t{FSize} - stored);
    if (FDataStream && piece > 0) {
      FDataStream->WriteBuffer(buffer + kPageHeaderSize + skip, static_cast<int32_t>(piece));
    }
    // Counted in direct access too, where nothing is copied, so that the length check after the
    // loop covers both kinds of use.
    stored += std::max<int64_t>(piece, 0);
    const int32_t next = ReadDiskPageHeader(buffer).NextPageNo;
    if (next == kNoPage) break;
    // The value stored is the index next is about to get in FPages. For a chain 5, 9, 5, page 5 is
    // known at 0 and 9 enters at 1; when 9 names 5 again the insert fails and the error reports
    // page 5 at 0.
    const auto [at, fresh] = seen.try_emplace(next, FPages.Count());
    if (!fresh) RaiseVLR(11812, SPageAlreadyExists, {next, at->second});
    FPages.Append(next);
    page_no = next;
  }
  // A chain cut short would read as a shorter file.
  if (stored < FSize) RaiseVLR(10662, SInternalFileChainTooShort, {FPageTypeID, FStartPageNo, int64_t{FSize}, stored});
  if (FDataStream) UnpackData();
  FFileRead = true;
}

void TVLRInternalDBFile::UnpackData() {
  if (FDirectAccess) RaiseVLR(11860, SStorageOperationNotSupported);
  if (FCompressionAlgorithm == acaNone) {
    FDataStream->SetPosition(0);
    return;
  }
  const int64_t packed_size = FDataStream->StreamSize();
  if (packed_size <= 0) RaiseVLR(11872, SInvalidStreamSize, {packed_size, int64_t{FSize}});
  // The unpacking call takes the block by reference and may put another in its place, so it works
  // on a copy from the memory manager instead of the stream's own buffer. The variable size goes
  // in as the packed length and comes out as the unpacked one.
  internal_db_file::TManagerBlock block(packed_size);
  std::memcpy(block.Data(), FDataStream->Buffer(), static_cast<size_t>(packed_size));
  auto size = static_cast<int32_t>(packed_size);
  const bool unpacked =
      DecryptAndDecompressBuffer(FCryptoInfo, FCompressionAlgorithm, FCompressionMode, size, block.Data());
  if (!unpacked || size <= 0 || block.Data() == nullptr) {
    RaiseVLR(11873, SDecompressBufferFailed, {FCompressionAlgorithm, packed_size, size});
  }
  // The stream now holds the unpacked content while FSize remains the stored length, so the two
  // differ for a packed file.
  FDataStream->SetSize(0);
  FDataStream->WriteBuffer(block.Data(), size);
  FDataStream->SetPosition(0);
}

// Packs first, because the stored length decides the number of pages, then resizes the chain and
// rewrites every page of it. The stream must not change in between, since unpacked content is
// borrowed from it. Content of exactly kInternalFileCompressionThreshold bytes is still stored
// plain.
void TVLRInternalDBFile::WriteFile(int32_t session_id, TVLRDBStateType state_type, uint32_t state) {
  if (!FFileRead) RaiseVLR(11850, SInternalFileNotRead, {FPageTypeID});
  if (FDirectAccess) RaiseVLR(11851, SStorageOperationNotSupported);
  TStoredBytes bytes;
  const int64_t size = FDataStream->StreamSize();
  if (FCompressed && size > kInternalFileCompressionThreshold) {
    int32_t packed_size = 0;
    CompressAndEncryptBuffer(FCryptoInfo, acaZLIB, 1, packed_size, bytes.Packed().Data(), static_cast<int32_t>(size),
                             FDataStream->Buffer());
    bytes.TakePacked(packed_size);
    FCompressionAlgorithm = acaZLIB;
    FCompressionMode = 1;
  } else {
    bytes.Borrow(FDataStream->Buffer(), size);
    FCompressionAlgorithm = acaNone;
    FCompressionMode = 0;
  }
  FDataStream->SetPosition(0);
  ResizeFile(static_cast<uint32_t>(bytes.Size()), session_id, state_type, state);
  for (int32_t i = 0; i < FPages.Count(); ++i)
    WriteChainPage(i, bytes.Data(), bytes.Size(), session_id, state_type, state);
}

void TVLRInternalDBFile::EmptyFile(int32_t session_id, TVLRDBStateType state_type, uint32_t state) {
  if (!FFileRead) RaiseVLR(11852, SInternalFileNotRead, {FPageTypeID});
  // Leaves the first page in place, so the file keeps its start page number; its headers are
  // rewritten below because size and link have changed.
  ResizeFile(0, session_id, state_type, state);
  if (FDataStream) FDataStream->SetSize(0);
  WriteChainPage(0, nullptr, 0, session_id, state_type, state);
}

void TVLRInternalDBFile::DeleteFile(int32_t session_id, TVLRDBStateType state_type, uint32_t state) {
  if (!FFileRead) RaiseVLR(11835, SInternalFileNotRead, {FPageTypeID});
  FPage.reset();
  if (LCache != nullptr) {
    // A count of 0 asks for the whole chain, as with FreePages of the free-space manager. The
    // fields are reset after the removal, so if that throws, the chain is still known here.
    LCache->RemovePages(FPages, session_id, state_type, state, 0);
  } else {
    LPageManager->InternalRemovePages(FPages, 0);
  }
  FPages.SetSize(0);
  FStartPageNo = kNoPage;
  FSize = 0;
  if (FDataStream) FDataStream->SetSize(0);
  FFileRead = false;
}

// ---- direct access -------------------------------------------------------------------------

void TVLRInternalDBFile::DirectReadBuffer(void* buffer, int32_t count, uint32_t position, bool do_not_encrypt) {
  if (!FFileRead) RaiseVLR(11853, SInternalFileNotRead, {FPageTypeID});
  if (count == 0) return;
  CheckRange(position, count, {10647, 10648, 10649});
  auto* bytes = static_cast<uint8_t*>(buffer);
  ForEachPiece(position, count, [&](int32_t page_no, int32_t offset, int32_t done, int32_t length) {
    LPageManager->ReadFileRange(bytes + done, 10650, LPageManager->GetPageOffset(page_no) + kPageHeaderSize + offset,
                                length);
  });
  // Deciphers the caller's whole range in one go once the pieces are joined, mirroring
  // DirectWriteBuffer, which enciphers the range before cutting it at page borders.
  if (LPageManager->IsEncrypted() && !do_not_encrypt) DecryptBuffer(LPageManager->CryptoInfo(), buffer, count);
}

void TVLRInternalDBFile::DirectWriteBuffer(const void* buffer, int32_t count, uint32_t position, bool do_not_encrypt) {
  if (!FFileRead) RaiseVLR(11854, SInternalFileNotRead, {FPageTypeID});
  if (count == 0) return;
  CheckRange(position, count, {10651, 10652, 10653});
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  internal_db_file::TManagerBlock cipher;
  if (LPageManager->IsEncrypted() && !do_not_encrypt) {
    // The enciphering works in place, so it runs on a copy and the caller's const buffer stays as
    // it was. The copy has to outlive the writes below, as bytes points into it.
    cipher.Data() = MemoryManager()->GetMem(count);
    std::memcpy(cipher.Data(), buffer, static_cast<size_t>(count));
    EncryptBuffer(LPageManager->CryptoInfo(), cipher.Data(), count);
    bytes = cipher.Bytes();
  }
  ForEachPiece(position, count, [&](int32_t page_no, int32_t offset, int32_t done, int32_t length) {
    LPageManager->WriteFileRange(bytes + done, 10654, LPageManager->GetPageOffset(page_no) + kPageHeaderSize + offset,
                                 length);
  });
}

// ---- locks -----------------------------------------------------------------------------------

bool TVLRInternalDBFile::LockFile(bool exclusive) {
  // Bounded: a holder that never lets go, or this very handle holding it
  // already, would otherwise keep the caller waiting for good.
  const uint32_t limit = GetLockWaitTime(LPageManager->LockParams());
  const uint32_t start = GetTickCountMs();
  for (;;) {
    // Byte 0 of the first page stands for the whole file. It lies in the page header, so it cannot
    // meet a LockByte lock, whose offset starts at kPageHeaderSize.
    if (LPageManager->LockPageByte(FStartPageNo, 0, exclusive)) {
      FExclusiveLock = exclusive;
      return true;
    }
    const uint32_t elapsed = GetTickCountDiff(GetTickCountMs(), start);
    // Tested after an attempt, so even a limit of 0 tries once. The method therefore returns true
    // or raises; it does not return false.
    if (elapsed > limit) RaiseVLR(10661, SInternalFileLockTimeout, {FPageTypeID, FStartPageNo, elapsed});
    Sleep(1);
  }
}

bool TVLRInternalDBFile::UnlockFile(bool exclusive) {
  const bool released = LPageManager->UnlockPageByte(FStartPageNo, 0, exclusive);
  if (exclusive) FExclusiveLock = false;
  return released;
}

// Makes one attempt without waiting and returns its result, unlike LockFile. The lock falls on the
// content byte's own place in its page, so the chain must have been read.
bool TVLRInternalDBFile::LockByte(uint32_t byte_no) {
  const int64_t logical = int64_t{byte_no} + kInternalFileHeaderSize;
  if (PageIndex(logical) >= FPages.Count() || byte_no >= FSize) RaiseByteAccess(10655, byte_no);
  return LPageManager->LockPageByte(FPages.GetItem(PageIndex(logical)),
                                    static_cast<uint16_t>(kPageHeaderSize + OffsetInPage(logical)), true);
}

bool TVLRInternalDBFile::UnlockByte(uint32_t byte_no) {
  const int64_t logical = int64_t{byte_no} + kInternalFileHeaderSize;
  // FSize is not tested here, unlike in LockByte: a byte past the content is accepted as long as
  // its page is in the chain.
  if (PageIndex(logical) >= FPages.Count()) RaiseByteAccess(10656, byte_no);
  return LPageManager->UnlockPageByte(FPages.GetItem(PageIndex(logical)),
                                      static_cast<uint16_t>(kPageHeaderSize + OffsetInPage(logical)), true);
}

bool TVLRInternalDBFile::IsByteLocked(uint32_t byte_no) {
  const int64_t logical = int64_t{byte_no} + kInternalFileHeaderSize;
  if (PageIndex(logical) >= FPages.Count()) RaiseByteAccess(10657, byte_no);
  return LPageManager->IsPageByteLocked(FPages.GetItem(PageIndex(logical)),
                                        static_cast<uint16_t>(kPageHeaderSize + OffsetInPage(logical)));
}

bool TVLRInternalDBFile::IsRegionLocked(uint32_t position, int32_t count) {
  if (count <= 0) RaiseVLR(10729, SInvalidItemCount, {count});
  CheckRange(position, count, {10658, 10659, 10660});
  bool locked = false;
  // Asked piece by piece because page headers lie between the pieces in the file, and chain pages
  // need not be neighbours. ForEachPiece cannot stop early, so once a lock is found the flag skips
  // the remaining queries.
  ForEachPiece(position, count, [&](int32_t page_no, int32_t offset, int32_t, int32_t length) {
    if (!locked) {
      locked =
          LPageManager->IsFileRegionLocked(LPageManager->GetPageOffset(page_no) + kPageHeaderSize + offset, length);
    }
  });
  return locked;
}

}  // namespace vlr
