// The rows of a temporary table (TVLRTemporaryRecordManager): record images
// appended in order and never changed or removed. Record n is numbered n
// from 0; its TVLRRecordID is that number (PageNo the low 32 bits,
// PageItemNo the next 16).
//
//   records 0 .. FCachedRecordCount - 1   memory blocks of FAllocRecordsBy
//                                         records each: record n in block
//                                         n div FAllocRecordsBy at slot
//                                         n mod FAllocRecordsBy
//   records FCachedRecordCount, ...       the temporary record file, record n
//                                         at (n - FCachedRecordCount) x size
//
// Memory blocks come from the engine memory manager. The first block it
// refuses (its limit), or the first past the bytes of rows a table keeps in
// memory (TemporaryRowMemoryBound, or the table's own bound while one is
// set; the first block is always taken), sends
// that record and every later one to the file, so memory never holds a
// record after the file's first one. The file is a temporary-file stream:
// written and read in its blocks through a one-block cache, enciphered when
// it is made while an encrypted database is in use, deleted when the
// manager is emptied or destroyed.
//
// Record block (SaveToStream / LoadFromStream; little-endian):
//   size                         item                   codes write / read
//   4                            FRecordBufferSize       11215 / 11217
//   8                            FRecordCount            11216 / 11218
//   4                            FRecordsPerPage         11208 / 11219
//   4                            FPageSize               11209 / 11220
//   4                            FAllocRecordsBy         11213 / 11224
//   FRecordCount x record size   the records in order    whole memory block
//                                                        11211 / 11222, the
//                                                        last one 11210 / 11221
// A load refuses numbers the table cannot use (20171: a record size other
// than its own, a negative count, a block size out of range) and a count
// the stream cannot hold (11221) before it allocates anything.
//
// Not thread-safe: a temporary table belongs to one cursor.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/codecs/vlr_temp_file_stream.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/tables/vlr_base_record_manager.h"

namespace vlr {

class TVLRTemporaryRecordManager : public TVLRBaseRecordManager {
 public:
  // 10124 for a record size of 0. A records_per_page or alloc_records_by
  // below 1 becomes 1. Blocks come from memory_manager, the process-wide
  // manager when null.
  TVLRTemporaryRecordManager(int32_t record_buffer_size, int32_t records_per_page, int32_t alloc_records_by,
                             TVLRMemoryManager* memory_manager = nullptr);
  ~TVLRTemporaryRecordManager() override;

  // The record number of an id (its six bytes, zero-extended) and back.
  static int64_t RecordNumber(const TVLRRecordID& record_id);
  static TVLRRecordID RecordIDOf(int64_t record_number);

  void Empty(int32_t session_id) override;
  // Empty, but the first memory block stays for the rows that come next: a
  // table emptied to be filled again takes no new block for its first ones.
  void EmptyKeepingFirstBlock();
  // False when the record could be stored nowhere (the file failed, now or
  // before).
  bool AddRecord(const void* record_buffer, TVLRRecordID& record_id, int32_t session_id) override;
  // Takes back the record added last (an insert whose index entries could
  // not be made); nothing without records.
  void DropLastRecord();
  bool IsRecordExists(TVLRRecordID& record_id, int32_t session_id) override;
  // Storage order; a record that cannot be read answers grrError.
  void GetRecordBuffer(TVLRNavigationInfo& info) override;
  int64_t GetApproximateRecNo(const TVLRRecordID& record_id, int32_t session_id) override;
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;

  int32_t RecordsPerPage() const { return FRecordsPerPage; }
  int32_t PageSize() const { return FPageSize; }
  int32_t AllocRecordsBy() const { return FAllocRecordsBy; }
  int64_t CachedRecordCount() const { return FCachedRecordCount; }
  int64_t AllocatedRecordCount() const { return FAllocatedRecordCount; }
  int64_t TempPageRecordCount() const { return FTempPageRecordCount; }
  int32_t BlockCount() const { return static_cast<int32_t>(FBufferList.size()); }
  // The bytes of rows this table keeps in memory from its next block on,
  // in place of the setting, until it is emptied; below 0: the setting.
  void SetRowMemoryBound(int64_t bytes) { FRowMemoryBound = bytes; }
  // Null until a record goes to the file.
  TVLRTempFileStream* TempPageFile() const { return FTempPageFile.get(); }

 private:
  int64_t BlockBytes() const { return int64_t{FAllocRecordsBy} * FRecordBufferSize; }
  // A new memory block joined to the list, or false when the memory
  // manager refuses it.
  bool TryAddBlock();
  TVLRTempFileStream& TempFile();
  // Copies record n into buffer; raises 12365, 10129, 10130 or the file's
  // 11698 for a record the file does not hold or cannot give.
  void ReadRecord(int64_t record_number, void* buffer);
  // The numbers of the record block, checked against the table (20171).
  void LoadNumbers(TStream& stream);
  void LoadRecords(TStream& stream);
  void FreeBlocks();
  void DeleteTempFile();

  TVLRMemoryManager& FMemoryManager;
  int32_t FRecordsPerPage;
  int32_t FPageSize;
  int64_t FCachedRecordCount = 0;
  int64_t FAllocatedRecordCount = 0;
  int64_t FTempPageRecordCount = 0;
  std::unique_ptr<TVLRTempFileStream> FTempPageFile;
  // Set when a transfer of the file failed: a write may have lost a block
  // of records already taken, so until the table is emptied it takes no
  // more records and answers an error for every record of the file.
  bool FTempFileFailed = false;
  int32_t FAllocRecordsBy;
  int64_t FRowMemoryBound = -1;
  std::vector<uint8_t*> FBufferList;  // blocks of FMemoryManager, owned
};

}  // namespace vlr
