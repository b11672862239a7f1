/*
 * Stores fixed-size rows in append order, first in memory blocks and then, once a block is
 * refused, in a temporary file. FRecordCount equals FCachedRecordCount plus FTempPageRecordCount
 * between calls, and a row's number alone tells which of the two places holds it. Adding, reading,
 * saving and loading all rest on that split, so no row may go to memory while the file holds one.
 * A failed file transfer sets a flag that lasts until the manager is emptied.
 */
#include "dbengine/tables/temporary/vlr_temporary_record_manager.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "dbengine/codecs/vlr_stream.h"
#include "dbengine/foundation/vlr_engine_settings.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/foundation/vlr_stream_routines.h"
#include "dbengine/tables/temporary/vlr_temporary_messages.h"
#include "platform/rtl/exception.h"

namespace vlr {

namespace {

// The memory manager sizes blocks in 32 bits: a block of more bytes can
// never be had, so a stream naming one is damaged.
constexpr int64_t kMaxBlockBytes = std::numeric_limits<int32_t>::max();
// Record numbers are kept in the six bytes of a record id.
constexpr int64_t kMaxRecordNumber = (int64_t{1} << 48) - 1;

TVLRMemoryManager& ManagerOrProcessWide(TVLRMemoryManager* memory_manager) {
  return memory_manager != nullptr ? *memory_manager : *MemoryManager();
}

}  // namespace

TVLRTemporaryRecordManager::TVLRTemporaryRecordManager(int32_t record_buffer_size, int32_t records_per_page,
                                                       int32_t alloc_records_by, TVLRMemoryManager* memory_manager)
    : FMemoryManager(ManagerOrProcessWide(memory_manager)),
      FRecordsPerPage(std::max(records_per_page, 1)),
      FAllocRecordsBy(std::max(alloc_records_by, 1)) {
  if (record_buffer_size <= 0) RaiseVLR(10124, SInvalidRecordSize, {record_buffer_size});
  FRecordBufferSize = record_buffer_size;
  // The product is formed in 64 bits and capped: 100 records of 30,000,000 bytes would be
  // 3,000,000,000, so 2,147,483,647 is kept. Blocks are sized by BlockBytes, not by this value.
  FPageSize = static_cast<int32_t>(std::min<int64_t>(int64_t{FRecordsPerPage} * FRecordBufferSize,
                                                     std::numeric_limits<int32_t>::max()));
}

TVLRTemporaryRecordManager::~TVLRTemporaryRecordManager() { Empty(0); }

int64_t TVLRTemporaryRecordManager::RecordNumber(const TVLRRecordID& record_id) {
  // PageNo goes through uint32_t first, or a negative one would spread its sign over the upper
  // bits. Record 2147483648 has PageNo -2147483648 and PageItemNo 0, and still comes back as
  // 2147483648; record 4294967301 has PageNo 5 and PageItemNo 1.
  return int64_t{static_cast<uint32_t>(record_id.PageNo)} | (int64_t{record_id.PageItemNo} << 32);
}

TVLRRecordID TVLRTemporaryRecordManager::RecordIDOf(int64_t record_number) {
  return {static_cast<int32_t>(static_cast<uint32_t>(record_number)),
          static_cast<uint16_t>(static_cast<uint64_t>(record_number) >> 32)};
}

// ---- emptying ------------------------------------------------------------------------

void TVLRTemporaryRecordManager::FreeBlocks() {
  // While encryption is in use, rows are overwritten before their memory goes back. The size comes
  // from FAllocRecordsBy, so that field must not change while blocks allocated under it are still
  // listed.
  const bool wipe = EncryptionInUse();
  for (uint8_t*& block : FBufferList) {
    if (wipe) std::memset(block, 0, static_cast<size_t>(BlockBytes()));
    try {
      FMemoryManager.FreeAndNilMem(block);
    } catch (const EVLRException&) {
      // A damaged block is left behind; the others still go.
    }
  }
  FBufferList.clear();
}

void TVLRTemporaryRecordManager::DeleteTempFile() { FTempPageFile.reset(); }

void TVLRTemporaryRecordManager::Empty(int32_t /*session_id*/) {
  FRecordCount = 0;
  FCachedRecordCount = 0;
  FAllocatedRecordCount = 0;
  FTempPageRecordCount = 0;
  FTempFileFailed = false;
  // A bound set for this table ends here; it has to be set again after emptying if it should still
  // apply.
  FRowMemoryBound = -1;
  FreeBlocks();
  DeleteTempFile();
}

void TVLRTemporaryRecordManager::EmptyKeepingFirstBlock() {
  uint8_t* const kept = FBufferList.empty() ? nullptr : FBufferList.front();
  // Taken off the list first, so that FreeBlocks inside Empty does not release it.
  if (kept != nullptr) FBufferList.erase(FBufferList.begin());
  Empty(0);
  if (kept == nullptr) return;
  // The list keeps its room when emptied: this takes no memory.
  FBufferList.push_back(kept);
  FAllocatedRecordCount = FAllocRecordsBy;
}

// ---- adding ----------------------------------------------------------------------------

bool TVLRTemporaryRecordManager::TryAddBlock() {
  const int64_t bound = FRowMemoryBound >= 0 ? FRowMemoryBound : TemporaryRowMemoryBound();
  // The test counts the block about to be added. With 5,000-byte blocks and a bound of 12,000, the
  // second block makes 10,000 and is taken, while the third would make 15,000 and is refused.
  if (!FBufferList.empty() && static_cast<int64_t>(FBufferList.size() + 1) * BlockBytes() > bound) {
    return false;
  }
  // The list's room first: a block it cannot list would be lost.
  if (FBufferList.size() == FBufferList.capacity()) FBufferList.reserve(std::max<size_t>(4, FBufferList.size() * 2));
  void* block = nullptr;
  try {
    block = FMemoryManager.GetMem(BlockBytes());
  } catch (const EVLRException&) {
    return false;  // the memory manager's limit: the records go to the file
  }
  FBufferList.push_back(static_cast<uint8_t*>(block));
  FAllocatedRecordCount += FAllocRecordsBy;
  return true;
}

TVLRTempFileStream& TVLRTemporaryRecordManager::TempFile() {
  if (!FTempPageFile) FTempPageFile = std::make_unique<TVLRTempFileStream>();
  return *FTempPageFile;
}

bool TVLRTemporaryRecordManager::AddRecord(const void* record_buffer, TVLRRecordID& record_id,
                                           int32_t /*session_id*/) {
  if (FRecordCount >= kMaxRecordNumber || FTempFileFailed) return false;
  try {
    // Once the file holds a row, memory is not tried again, even if a block could now be had.
    // TryAddBlock runs only when the listed blocks are full, because of the short-circuit.
    const bool to_memory =
        FTempPageRecordCount == 0 && (FCachedRecordCount < FAllocatedRecordCount || TryAddBlock());
    if (to_memory) {
      uint8_t* block = FBufferList[static_cast<size_t>(FCachedRecordCount / FAllocRecordsBy)];
      std::memcpy(block + (FCachedRecordCount % FAllocRecordsBy) * FRecordBufferSize, record_buffer,
                  static_cast<size_t>(FRecordBufferSize));
      ++FCachedRecordCount;
    } else {
      TVLRTempFileStream& file = TempFile();
      // Set for each write, since a read in between may have moved the file's position.
      SetStreamPosition(file, FTempPageRecordCount * FRecordBufferSize, 10129);
      SaveBufferToStream(record_buffer, FRecordBufferSize, file, 10130);
      ++FTempPageRecordCount;
    }
  } catch (const Exception&) {
    // A block of earlier records may be what the file lost.
    FTempFileFailed = FTempPageFile != nullptr;
    return false;
  }
  // The count before the increment is the new row's number. The counters move only after the row
  // is stored, so a failed add leaves them unchanged.
  record_id = RecordIDOf(FRecordCount);
  ++FRecordCount;
  return true;
}

void TVLRTemporaryRecordManager::DropLastRecord() {
  if (FRecordCount == 0) return;
  --FRecordCount;
  // The file holds the newest rows, so the last one is there whenever the file has any. Otherwise
  // only the memory count drops: the block stays listed and its slot is filled again by the next
  // add.
  if (FTempPageRecordCount > 0) {
    --FTempPageRecordCount;
    FTempPageFile->SetSize(FTempPageRecordCount * FRecordBufferSize);
  } else {
    --FCachedRecordCount;
  }
}

// ---- reading -----------------------------------------------------------------------------

bool TVLRTemporaryRecordManager::IsRecordExists(TVLRRecordID& record_id, int32_t /*session_id*/) {
  // No test for negative numbers is needed, because RecordNumber yields 48 bits without a sign.
  return FRecordCount > 0 && RecordNumber(record_id) < FRecordCount;
}

int64_t TVLRTemporaryRecordManager::GetApproximateRecNo(const TVLRRecordID& record_id, int32_t /*session_id*/) {
  const int64_t number = RecordNumber(record_id);
  // Positions count from 1, so record 0 answers 1; an id past the end answers -1.
  return number < FRecordCount ? number + 1 : -1;
}

void TVLRTemporaryRecordManager::ReadRecord(int64_t record_number, void* buffer) {
  if (record_number < FCachedRecordCount) {
    const uint8_t* block = FBufferList[static_cast<size_t>(record_number / FAllocRecordsBy)];
    std::memcpy(buffer, block + (record_number % FAllocRecordsBy) * FRecordBufferSize,
                static_cast<size_t>(FRecordBufferSize));
    return;
  }
  if (!FTempPageFile) RaiseVLR(12365, SNilPointerOccured);
  TVLRTempFileStream& file = *FTempPageFile;
  // Offsets in the file start at the first row that is not in memory: with 100 cached rows of 40
  // bytes, record 103 lies at byte 120.
  const int64_t position = (record_number - FCachedRecordCount) * FRecordBufferSize;
  // After a failure the file is not read again. Rows in memory have already returned above, so
  // they stay readable.
  if (FTempFileFailed) RaiseVLR(10130, SCannotReadFromStream, {position, file.GetSize(), FRecordBufferSize, 0});
  try {
    if (file.Seek(position, TSeekOrigin::soBeginning) != position) {
      RaiseVLR(10129, SCannotSetStreamPosition, {position, file.GetPosition(), file.GetSize()});
    }
    // The read writes the block still cached from the adds first.
    const int32_t read = file.Read(buffer, FRecordBufferSize);
    if (read != FRecordBufferSize) {
      RaiseVLR(10130, SCannotReadFromStream, {position, file.GetSize(), FRecordBufferSize, read});
    }
  } catch (...) {
    FTempFileFailed = true;
    throw;
  }
}

void TVLRTemporaryRecordManager::GetRecordBuffer(TVLRNavigationInfo& info) {
  if (FRecordCount == 0) {
    info.GetRecordResult = grrEOF;
    return;
  }
  // The id counts only when neither position flag is set. FirstPosition stands before the first
  // row, so only a next step yields a row from it; LastPosition stands after the last one and
  // accepts only a prior step.
  int64_t number = RecordNumber(info.RecordID);
  if (info.FirstPosition) {
    if (info.GetRecordMode != grmNext) {
      info.GetRecordResult = info.GetRecordMode == grmPrior ? grrBOF : grrError;
      return;
    }
    info.FirstPosition = false;
    number = 0;
  } else if (info.LastPosition) {
    if (info.GetRecordMode != grmPrior) {
      info.GetRecordResult = info.GetRecordMode == grmNext ? grrEOF : grrError;
      return;
    }
    info.LastPosition = false;
    number = FRecordCount - 1;
  } else if (info.GetRecordMode == grmNext) {
    if (number >= FRecordCount - 1) {
      info.GetRecordResult = grrEOF;
      return;
    }
    ++number;
  } else if (info.GetRecordMode == grmPrior) {
    if (number == 0) {
      info.GetRecordResult = grrBOF;
      return;
    }
    --number;
  }
  // Catches an id beyond the rows when the mode does not move, or when a prior step still ends
  // outside: with 5 rows, stepping back from number 7 gives 6, an error.
  if (number >= FRecordCount) {
    info.GetRecordResult = grrError;
    return;
  }
  // Set before the read, so after grrError from a failed read the id names the unreadable row, and
  // the next step goes on from there.
  info.RecordID = RecordIDOf(number);
  try {
    ReadRecord(number, info.RecordBuffer);
    info.GetRecordResult = grrOK;
  } catch (const Exception&) {
    info.GetRecordResult = grrError;
  }
}

// ---- the record block ----------------------------------------------------------------------

void TVLRTemporaryRecordManager::SaveToStream(TStream& stream) {
  SaveNumberToStream(FRecordBufferSize, stream, 11215);
  SaveNumberToStream(FRecordCount, stream, 11216);
  SaveNumberToStream(FRecordsPerPage, stream, 11208);
  SaveNumberToStream(FPageSize, stream, 11209);
  SaveNumberToStream(FAllocRecordsBy, stream, 11213);
  for (size_t i = 0; i < FBufferList.size(); ++i) {
    const int64_t first = static_cast<int64_t>(i) * FAllocRecordsBy;
    const int64_t records = std::min<int64_t>(FAllocRecordsBy, FCachedRecordCount - first);
    // A listed block may hold no rows, such as the one kept by EmptyKeepingFirstBlock. With 120
    // rows in blocks of 50, the writes are 50, 50 and 20 rows, the last under code 11210.
    if (records <= 0) break;
    const bool whole = records == FAllocRecordsBy;
    SaveBufferToStream(FBufferList[i], static_cast<int32_t>(records * FRecordBufferSize), stream,
                       whole ? 11211 : 11210);
  }
  if (FTempPageRecordCount > 0 && FTempPageFile) {
    // SaveToStream puts the target's position back: move past the copy.
    const int64_t end = stream.GetPosition() + FTempPageFile->GetSize();
    FTempPageFile->SaveToStream(stream);
    stream.Seek(end, TSeekOrigin::soBeginning);
  }
}

void TVLRTemporaryRecordManager::LoadNumbers(TStream& stream) {
  const auto record_size = LoadNumberFromStream<int32_t>(stream, 11217);
  const auto record_count = LoadNumberFromStream<int64_t>(stream, 11218);
  const auto records_per_page = LoadNumberFromStream<int32_t>(stream, 11219);
  const auto page_size = LoadNumberFromStream<int32_t>(stream, 11220);
  const auto alloc_records_by = LoadNumberFromStream<int32_t>(stream, 11224);
  // Record images are copied into the table's record buffers: another size
  // would read or write past them.
  if (record_size != FRecordBufferSize) {
    RaiseVLR(20171, SInvalidTemporaryRecordBlock, {u"RecordBufferSize", record_size});
  }
  if (record_count < 0 || record_count > kMaxRecordNumber) {
    RaiseVLR(20171, SInvalidTemporaryRecordBlock, {u"RecordCount", record_count});
  }
  if (alloc_records_by < 1 || int64_t{alloc_records_by} * record_size > kMaxBlockBytes) {
    RaiseVLR(20171, SInvalidTemporaryRecordBlock, {u"AllocRecordsBy", alloc_records_by});
  }
  // The records must be there before blocks are taken for them.
  const int64_t remaining = stream.GetSize() - stream.GetPosition();
  // Dividing avoids the overflow that multiplying a 48-bit count by the record size could cause.
  // The divisor is above 0, as it was found equal to FRecordBufferSize.
  if (record_count > remaining / record_size) {
    RaiseVLR(11221, SCannotReadFromStream, {stream.GetPosition(), stream.GetSize(), remaining, int64_t{0}});
  }
  // Fields change only once all checks have passed. FRecordCount serves here to pass the count on
  // to LoadRecords.
  FRecordCount = record_count;
  FRecordsPerPage = std::max(records_per_page, 1);
  FPageSize = page_size;
  FAllocRecordsBy = alloc_records_by;
}

void TVLRTemporaryRecordManager::LoadFromStream(TStream& stream) {
  // Must come before the numbers are read: the old blocks are released by the old FAllocRecordsBy,
  // which LoadNumbers replaces.
  Empty(0);
  try {
    LoadRecords(stream);
  } catch (...) {
    Empty(0);  // no half-loaded records stay behind
    throw;
  }
}

void TVLRTemporaryRecordManager::LoadRecords(TStream& stream) {
  LoadNumbers(stream);
  const int64_t record_count = FRecordCount;
  // Stays 0 until all rows are in place, so the manager does not claim rows it has yet to load.
  FRecordCount = 0;
  // Loads block by block until the rows end or a block is refused. With 120 rows, 50 to a block
  // and room for two blocks, 100 go to memory and 20 to the file.
  while (FCachedRecordCount < record_count && TryAddBlock()) {
    const int64_t records = std::min<int64_t>(FAllocRecordsBy, record_count - FCachedRecordCount);
    LoadBufferFromStream(FBufferList.back(), static_cast<int32_t>(records * FRecordBufferSize), stream,
                         records == FAllocRecordsBy ? 11222 : 11221);
    FCachedRecordCount += records;
  }
  const int64_t rest = record_count - FCachedRecordCount;
  if (rest > 0) {
    TVLRTempFileStream& file = TempFile();
    file.LoadFromStreamWithPosition(stream, stream.GetPosition(), rest * FRecordBufferSize);
    // Moves past the rows just copied, so the caller goes on after the record block. The relative
    // seek counts on the copy having left the source's position unchanged.
    stream.Seek(rest * FRecordBufferSize, TSeekOrigin::soCurrent);
    FTempPageRecordCount = rest;
  }
  FRecordCount = record_count;
}

}  // namespace vlr
