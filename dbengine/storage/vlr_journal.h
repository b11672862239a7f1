// The rollback journal of a database file: a file beside it ("<name>-journal")
// that holds, while a change is being written, the bytes every write of the
// change overwrites (as stored: enciphered pages stay enciphered) and the
// file's length before the change. A process that dies in the middle of a
// change leaves the journal behind; whoever takes the journal lock next puts
// the bytes back and cuts the file to its old length, so the file holds
// everything from before the change. docs/ARCHITECTURE.md ("Atomic changes")
// gives the protocol and its invariants.
//
// Journal layout (little-endian):
//   header, kJournalHeaderSize bytes: "VLRJ", format 1, a salt drawn for the
//     change, the database's page size, cipher and mode, the file's length
//     before the change, the place of the database header, the CRC of the
//     database header's bytes before the change, the number of the owner
//     that keeps the journal pending (0: none), then the CRC of all that;
//   records, one after the other: position, length, CRC (of the salt, the
//     position, the length and the bytes), the bytes.
// A journal is written in epochs: records added since the last epoch are
// appended (the header with the first) and the journal is flushed; only then
// do the writes they cover go to the database file. So a record that does
// not read whole (a journal torn by a power loss) belongs to an epoch whose
// writes never began: recovery puts back the records before the first bad
// one and ignores the rest; a header that does not read whole means no write
// of the change began.
//
// Pending journals: pages handed out to (or freed from) a change set before
// its commit are written under the journal without a flush of the database
// file, and the journal stays after them ("pending", an owner number drawn for it
// in the header) so that the next hand-outs only add to it. The next change
// of that process goes on in the same journal and ends it as any change
// does; a change that fails then puts back only its own writes (a mark:
// Mark, AbortToMark), since the earlier hand-outs belong to change sets
// still alive.
//
// Thread safety: none; the disk page manager uses it for one change at a
// time under its journal lock.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/rtl/types.h"
#include "platform/win/file_handle.h"

namespace vlr {

class TVLRDatabaseFile;

inline constexpr int32_t kJournalHeaderSize = 64;
inline constexpr int32_t kJournalRecordHeaderSize = 16;

// What ties a journal to its database: a journal whose identity differs from
// the database's is not put back (it belongs to another file of that name).
struct TVLRJournalIdentity {
  uint16_t PageSize = 0;
  uint8_t CryptoAlgorithm = 0;
  uint8_t CryptoMode = 0;
  int64_t OffsetToDBHeader = 0;
  // CRC of the database header's bytes before the change.
  uint32_t DBHeaderCRC = 0;
};

// A journal read back from its file.
struct TVLRHotJournal {
  TVLRJournalIdentity Identity;
  uint32_t Salt = 0;
  int64_t OriginalSize = 0;
  // The owner that keeps the journal pending, 0 for none.
  uint32_t Owner = 0;
  struct TRecord {
    int64_t Pos = 0;
    std::vector<uint8_t> Bytes;
  };
  std::vector<TRecord> Records;
};

// The CRC of the database header as the journal keeps it.
uint32_t JournalHeaderCRC(const void* header, size_t size);

class TVLRJournal {
 public:
  explicit TVLRJournal(TVLRDatabaseFile& file) : LFile(file) {}
  ~TVLRJournal();
  TVLRJournal(const TVLRJournal&) = delete;
  TVLRJournal& operator=(const TVLRJournal&) = delete;

  // The journal's file name for a database file's name.
  static WideString PathFor(const WideString& database_path);

  // Reads the journal at path: False when there is none or its header does
  // not read whole (no write of its change began); else the records that
  // read whole, up to the first that does not. Raises 20471 when the file
  // exists and cannot be read.
  static bool ReadJournal(const WideString& path, TVLRHotJournal& journal);
  // Empties the journal at path and removes it when no handle holds it;
  // flushes the folder so that the removal lasts. Errors: 20471.
  static void Discard(const WideString& path);
  // Whether the journal at path is still the one with salt (not emptied,
  // put back or replaced by a later change's), read through handle, which
  // is opened on the first call.
  static bool IsStill(TFileHandle& handle, const WideString& path, uint32_t salt);
  // The journal at path holds no change any more (its header cleared), when
  // it is still the one with salt. Not flushed: the next change writes and
  // flushes a header of its own before its first write. Errors: 20471.
  static void Clear(const WideString& path, uint32_t salt);

  // Starts a change: nothing is written to the journal before the first
  // Sync. file_size is the database file's length now; owner names who
  // keeps the journal pending after the change, 0 for none.
  void Begin(const WideString& path, const TVLRJournalIdentity& identity, int64_t file_size, uint32_t owner = 0);
  // The bytes [pos, pos + count) of the database file are about to be
  // overwritten (or cut off): those before the change's first length that
  // no record holds yet are read from the file and kept for the next epoch.
  // The caller holds the file lock or keeps every other writer out.
  void Cover(int64_t pos, int64_t count);
  // The bytes need no record: they hold nothing the change must put back
  // (pages the change's own allocations handed out).
  void Exempt(int64_t pos, int64_t count);
  // Writes the records kept since the last epoch and flushes the journal;
  // nothing when there are none. Raises 20471.
  void Sync();
  // Whether an epoch was written: writes to the database may have begun.
  bool Started() const { return FStarted; }
  // The change is whole in the database file (flushed by the caller): the
  // journal is emptied and closed. Raises 20471; the journal then stays, and
  // the change is put back by whoever takes the journal lock next.
  void Finish();
  // The change failed: every record is written back, the file cut to its
  // old length and flushed, and the journal emptied. A failure raises, and
  // the journal stays for the next holder of the journal lock.
  void Abort();
  // Forgets the change without touching any file (after Finish or Abort
  // failed, or when none began).
  void Reset();
  bool Active() const { return FActive; }
  // The records of this change in the order they were made; a record's
  // bytes stay where they are until Reset.
  size_t RecordCount() const { return FRecords.size(); }
  const TVLRHotJournal::TRecord& Record(size_t i) const { return FRecords[i]; }
  int64_t OriginalSize() const { return FOriginalSize; }
  uint32_t Salt() const { return FSalt; }

  // A later change goes on in this journal: from now on the bytes it
  // overwrites that the journal holds already (or that lie past the first
  // length) are kept in memory too, so that AbortToMark can put back this
  // change alone. file_size is the database file's length now.
  void Mark(int64_t file_size);
  bool Marked() const { return FMarked; }
  // The marked change stands: its kept bytes go.
  void Unmark();
  // The marked change failed: the bytes it overwrote are written back and
  // the file cut to its length at the mark; the journal goes on holding
  // what came before. Raises when a write fails (then only Abort, or the
  // next holder of the journal lock, makes the file whole).
  void AbortToMark();

 private:
  // Raises 20471 for a failed write, flush or size change of the journal,
  // which the database file then counts among its failed writes.
  [[noreturn]] void Fail(int error);
  void OpenOrCreate();
  // The journal holds no change any more.
  void Empty();
  // Parts of [pos, end) not in covered are added to it and passed to take.
  template <class Take>
  static void ForEachUncovered(std::map<int64_t, int64_t>& covered, int64_t pos, int64_t end, Take take);
  // REQUIRES: a mark. Keeps the bytes [pos, end) as they are now where the
  // marked change has not kept them yet and no record of it will hold them.
  void KeepForMark(int64_t pos, int64_t end);

  TVLRDatabaseFile& LFile;
  WideString FPath;
  TFileHandle FHandle;
  bool FActive = false;
  bool FStarted = false;
  TVLRJournalIdentity FIdentity;
  uint32_t FSalt = 0;
  int64_t FOriginalSize = 0;
  // Byte ranges [first, second) already recorded or exempt.
  std::map<int64_t, int64_t> FCovered;
  // Records of this change: position and the bytes.
  std::vector<TVLRHotJournal::TRecord> FRecords;
  // Records before this index are in the journal's file.
  size_t FWritten = 0;
  // Where the next record goes in the journal's file.
  int64_t FJournalEnd = 0;
  uint32_t FOwner = 0;
  // The mark: records from FMarkRecords on are the marked change's; its
  // kept bytes, the ranges it kept or needs none of, the file's length.
  bool FMarked = false;
  size_t FMarkRecords = 0;
  std::vector<TVLRHotJournal::TRecord> FMarkImages;
  std::map<int64_t, int64_t> FMarkCovered;
  int64_t FMarkSize = 0;
};

}  // namespace vlr
