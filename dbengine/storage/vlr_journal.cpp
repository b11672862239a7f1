#include "dbengine/storage/vlr_journal.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <span>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/storage/vlr_database_file.h"
#include "dbengine/storage/vlr_storage_messages.h"
#include "platform/rtl/crc32_table.h"
#include "platform/rtl/random.h"
#include "platform/rtl/text.h"
#include "platform/win/files.h"

namespace vlr {

namespace {

constexpr char16_t kJournalSuffix[] = u"-journal";
constexpr uint8_t kJournalMagic[4] = {'V', 'L', 'R', 'J'};
constexpr uint32_t kJournalFormat = 1;

template <class T>
void PutValue(uint8_t* at, T value) {
  std::memcpy(at, &value, sizeof value);
}

template <class T>
T GetValue(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

WideString DatabaseNameOf(const WideString& journal_path) {
  const WideString suffix(kJournalSuffix);
  if (journal_path.size() > suffix.size() &&
      journal_path.compare(journal_path.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return journal_path.substr(0, journal_path.size() - suffix.size());
  }
  return journal_path;
}

[[noreturn]] void RaiseJournal(const WideString& path, int error) {
  RaiseVLR(20471, SJournalFailure, {path, DatabaseNameOf(path), SysErrorMessage(error)});
}

uint32_t RecordCRC(uint32_t salt, int64_t pos, uint32_t length, const uint8_t* bytes) {
  uint8_t head[16];
  PutValue(head, salt);
  PutValue(head + 4, pos);
  PutValue(head + 12, length);
  uint32_t crc = Crc32Update(0xFFFFFFFFu, head, sizeof head);
  crc = Crc32Update(crc, bytes, length);
  return ~crc;
}

void EncodeHeader(uint8_t* at, const TVLRJournalIdentity& identity, uint32_t salt, int64_t original_size,
                  uint32_t owner) {
  std::memset(at, 0, kJournalHeaderSize);
  std::memcpy(at, kJournalMagic, 4);
  PutValue(at + 4, kJournalFormat);
  PutValue(at + 8, salt);
  PutValue(at + 12, identity.PageSize);
  at[14] = identity.CryptoAlgorithm;
  at[15] = identity.CryptoMode;
  PutValue(at + 16, original_size);
  PutValue(at + 24, identity.OffsetToDBHeader);
  PutValue(at + 32, identity.DBHeaderCRC);
  PutValue(at + 36, owner);
  PutValue(at + kJournalHeaderSize - 4, JournalHeaderCRC(at, kJournalHeaderSize - 4));
}

// Reads count bytes at pos: False at the end of the file.
bool ReadFull(TFileHandle& handle, const WideString& path, void* buffer, size_t count, int64_t pos) {
  size_t transferred = 0;
  const int error = handle.ReadAt(buffer, count, pos, transferred);
  if (error == ENODATA) return false;
  if (error != 0) RaiseJournal(path, error);
  return true;
}

}  // namespace

uint32_t JournalHeaderCRC(const void* header, size_t size) { return ~Crc32Update(0xFFFFFFFFu, header, size); }

TVLRJournal::~TVLRJournal() { FHandle.Close(); }

WideString TVLRJournal::PathFor(const WideString& database_path) { return database_path + kJournalSuffix; }

bool TVLRJournal::ReadJournal(const WideString& path, TVLRHotJournal& journal) {
  journal = {};
  TFileHandle handle;
  int error = handle.Open(path, TFileAccess::Read, TFileShare::Shared);
  if (error == ENOENT) return false;
  if (error != 0) RaiseJournal(path, error);
  uint8_t header[kJournalHeaderSize];
  if (!ReadFull(handle, path, header, sizeof header, 0)) return false;
  if (std::memcmp(header, kJournalMagic, 4) != 0 || GetValue<uint32_t>(header + 4) != kJournalFormat ||
      GetValue<uint32_t>(header + kJournalHeaderSize - 4) != JournalHeaderCRC(header, kJournalHeaderSize - 4)) {
    return false;
  }
  const auto salt = GetValue<uint32_t>(header + 8);
  journal.Salt = salt;
  journal.Identity.PageSize = GetValue<uint16_t>(header + 12);
  journal.Identity.CryptoAlgorithm = header[14];
  journal.Identity.CryptoMode = header[15];
  journal.OriginalSize = GetValue<int64_t>(header + 16);
  journal.Identity.OffsetToDBHeader = GetValue<int64_t>(header + 24);
  journal.Identity.DBHeaderCRC = GetValue<uint32_t>(header + 32);
  journal.Owner = GetValue<uint32_t>(header + 36);
  int64_t size = 0;
  error = handle.GetSize(size);
  if (error != 0) RaiseJournal(path, error);
  int64_t pos = kJournalHeaderSize;
  while (pos + kJournalRecordHeaderSize <= size) {
    uint8_t head[kJournalRecordHeaderSize];
    if (!ReadFull(handle, path, head, sizeof head, pos)) break;
    const auto record_pos = GetValue<int64_t>(head);
    const auto length = GetValue<uint32_t>(head + 8);
    if (record_pos < 0 || length == 0 || pos + kJournalRecordHeaderSize + int64_t{length} > size) break;
    TVLRHotJournal::TRecord record{record_pos, std::vector<uint8_t>(length)};
    if (!ReadFull(handle, path, record.Bytes.data(), length, pos + kJournalRecordHeaderSize)) break;
    if (GetValue<uint32_t>(head + 12) != RecordCRC(salt, record_pos, length, record.Bytes.data())) break;
    journal.Records.push_back(std::move(record));
    pos += kJournalRecordHeaderSize + int64_t{length};
  }
  handle.Close();
  return true;
}

void TVLRJournal::Discard(const WideString& path) {
  TFileHandle handle;
  int error = handle.Open(path, TFileAccess::ReadWrite, TFileShare::Shared);
  if (error == ENOENT) return;
  if (error != 0) RaiseJournal(path, error);
  error = handle.SetSize(0);
  if (error == 0) error = handle.Flush();
  handle.Close();
  if (error != 0) RaiseJournal(path, error);
  // A journal that stays (held open meanwhile) is empty, which is no journal.
  if (DeleteFile(path) == 0) FlushFolder(FolderOfPath(WideToUtf8(path)));
}

bool TVLRJournal::IsStill(TFileHandle& handle, const WideString& path, uint32_t salt) {
  if (!handle.IsOpen() && handle.Open(path, TFileAccess::Read, TFileShare::Shared) != 0) return false;
  uint8_t head[12];
  size_t transferred = 0;
  if (handle.ReadAt(head, sizeof head, 0, transferred) != 0) return false;
  return std::memcmp(head, kJournalMagic, 4) == 0 && GetValue<uint32_t>(head + 8) == salt;
}

void TVLRJournal::Clear(const WideString& path, uint32_t salt) {
  TFileHandle handle;
  const int opened = handle.Open(path, TFileAccess::ReadWrite, TFileShare::Shared);
  if (opened == ENOENT) return;
  if (opened != 0) RaiseJournal(path, opened);
  if (!IsStill(handle, path, salt)) return;
  const uint8_t zeros[kJournalHeaderSize] = {};
  size_t transferred = 0;
  const int error = handle.WriteAt(zeros, sizeof zeros, 0, transferred);
  handle.Close();
  if (error != 0) RaiseJournal(path, error);
}

void TVLRJournal::Begin(const WideString& path, const TVLRJournalIdentity& identity, int64_t file_size,
                        uint32_t owner) {
  Reset();
  FPath = path;
  FIdentity = identity;
  FOriginalSize = file_size;
  FOwner = owner;
  OsRandomBytes(&FSalt, sizeof FSalt);
  FActive = true;
}

template <class Take>
void TVLRJournal::ForEachUncovered(std::map<int64_t, int64_t>& covered, int64_t pos, int64_t end, Take take) {
  while (pos < end) {
    // The first covered range that ends after pos.
    auto next = covered.upper_bound(pos);
    if (next != covered.begin()) {
      auto before = std::prev(next);
      if (before->second > pos) {
        pos = before->second;
        continue;
      }
    }
    const int64_t stop = next == covered.end() ? end : std::min(end, next->first);
    take(pos, stop);
    // Merged with its neighbours so the map stays small.
    int64_t first = pos;
    int64_t last = stop;
    if (next != covered.end() && next->first == stop) {
      last = next->second;
      next = covered.erase(next);
    }
    if (next != covered.begin()) {
      auto before = std::prev(next);
      if (before->second == first) {
        first = before->first;
        covered.erase(before);
      }
    }
    covered[first] = last;
    pos = stop;
  }
}

void TVLRJournal::Cover(int64_t pos, int64_t count) {
  if (!FActive || count <= 0) return;
  if (FMarked) KeepForMark(pos, pos + count);
  const int64_t end = std::min(pos + count, FOriginalSize);
  ForEachUncovered(FCovered, pos, pos + count, [&](int64_t first, int64_t stop) {
    // Bytes past the first length need nothing: the cut puts them back.
    for (int64_t at = first; at < std::min(stop, end);) {
      const int64_t length = std::min<int64_t>(std::min(stop, end) - at, 1 << 20);
      TVLRHotJournal::TRecord record{at, std::vector<uint8_t>(static_cast<size_t>(length))};
      try {
        LFile.ReadBuffer(record.Bytes.data(), length, at, 20471, true);
      } catch (...) {
        // The change cannot go on: the file misses what it was to hold.
        LFile.NoteWriteFailed();
        throw;
      }
      FRecords.push_back(std::move(record));
      at += length;
    }
  });
}

void TVLRJournal::Exempt(int64_t pos, int64_t count) {
  if (!FActive || count <= 0) return;
  ForEachUncovered(FCovered, pos, pos + count, [](int64_t, int64_t) {});
  if (FMarked) ForEachUncovered(FMarkCovered, pos, pos + count, [](int64_t, int64_t) {});
}

void TVLRJournal::KeepForMark(int64_t pos, int64_t end) {
  end = std::min(end, FMarkSize);
  if (pos >= end) return;
  const auto keep = [&](int64_t first, int64_t stop) {
    for (int64_t at = first; at < stop;) {
      const int64_t length = std::min<int64_t>(stop - at, 1 << 20);
      TVLRHotJournal::TRecord image{at, std::vector<uint8_t>(static_cast<size_t>(length))};
      try {
        LFile.ReadBuffer(image.Bytes.data(), length, at, 20471, true);
      } catch (...) {
        LFile.NoteWriteFailed();
        throw;
      }
      FMarkImages.push_back(std::move(image));
      at += length;
    }
  };
  ForEachUncovered(FMarkCovered, pos, end, [&](int64_t first, int64_t stop) {
    // Past the first length no record holds the bytes; below it, a record
    // made from now on holds them as they are now, so only the ranges the
    // journal held before need keeping.
    if (stop > FOriginalSize) keep(std::max(first, FOriginalSize), stop);
    const int64_t low = std::min(stop, FOriginalSize);
    auto it = FCovered.upper_bound(first);
    if (it != FCovered.begin() && std::prev(it)->second > first) --it;
    for (; it != FCovered.end() && it->first < low; ++it) {
      const int64_t a = std::max(first, it->first);
      const int64_t b = std::min(low, it->second);
      if (a < b) keep(a, b);
    }
  });
}

void TVLRJournal::Mark(int64_t file_size) {
  Unmark();
  FMarked = true;
  FMarkRecords = FRecords.size();
  FMarkSize = file_size;
}

void TVLRJournal::Unmark() {
  FMarked = false;
  FMarkRecords = 0;
  FMarkImages.clear();
  FMarkCovered.clear();
  FMarkSize = 0;
}

void TVLRJournal::AbortToMark() {
  if (!FMarked) return;
  for (size_t i = FRecords.size(); i > FMarkRecords; --i) {
    const TVLRHotJournal::TRecord& record = FRecords[i - 1];
    LFile.WriteBuffer(record.Bytes.data(), static_cast<int64_t>(record.Bytes.size()), record.Pos, 20471, true);
  }
  for (auto it = FMarkImages.rbegin(); it != FMarkImages.rend(); ++it) {
    LFile.WriteBuffer(it->Bytes.data(), static_cast<int64_t>(it->Bytes.size()), it->Pos, 20471, true);
  }
  if (LFile.GetSize() != FMarkSize) LFile.SetSize(FMarkSize);
  // The records written since the mark hold the bytes from before the
  // journal began, which are the file's again: they stay valid.
  Unmark();
}

void TVLRJournal::Fail(int error) {
  LFile.NoteWriteFailed();
  RaiseJournal(FPath, error);
}

void TVLRJournal::OpenOrCreate() {
  if (FHandle.IsOpen()) return;
  // Shared: a read-only process may hold it open to see whether the change
  // it reads through is still unfinished.
  int error = FHandle.Open(FPath, TFileAccess::ReadWrite, TFileShare::Shared);
  if (error == ENOENT) {
    error = FHandle.Create(FPath);
    // The journal's name must last before any write it covers; the handle
    // that made it holds it exclusively, so a shared one takes over.
    if (error == 0) {
      FlushFolder(FolderOfPath(WideToUtf8(FPath)));
      FHandle.Close();
      error = FHandle.Open(FPath, TFileAccess::ReadWrite, TFileShare::Shared);
    }
  }
  if (error != 0) Fail(error);
}

void TVLRJournal::Sync() {
  if (!FActive || FWritten == FRecords.size()) return;
  OpenOrCreate();
  // Written from the records' own bytes, a batch of records at a time with
  // their heads laid out on the stack: an epoch holds every page a commit
  // overwrites, which a gathered copy of it would move once more.
  constexpr size_t kBatchRecords = 255;
  uint8_t header[kJournalHeaderSize];
  bool header_due = !FStarted;
  if (header_due) {
    EncodeHeader(header, FIdentity, FSalt, FOriginalSize, FOwner);
    FJournalEnd = 0;
  }
  int64_t at = FJournalEnd;
  for (size_t first = FWritten; first < FRecords.size();) {
    const size_t last = std::min(FRecords.size(), first + kBatchRecords);
    uint8_t heads[kBatchRecords][kJournalRecordHeaderSize];
    iovec pieces[2 * kBatchRecords + 1];
    size_t count = 0;
    int64_t bytes = 0;
    if (header_due) {
      pieces[count++] = {header, kJournalHeaderSize};
      bytes += kJournalHeaderSize;
      header_due = false;
    }
    for (size_t i = first; i < last; ++i) {
      const TVLRHotJournal::TRecord& record = FRecords[i];
      const auto length = static_cast<uint32_t>(record.Bytes.size());
      uint8_t* head = heads[i - first];
      PutValue(head, record.Pos);
      PutValue(head + 8, length);
      PutValue(head + 12, RecordCRC(FSalt, record.Pos, length, record.Bytes.data()));
      pieces[count++] = {head, kJournalRecordHeaderSize};
      pieces[count++] = {const_cast<uint8_t*>(record.Bytes.data()), length};
      bytes += kJournalRecordHeaderSize + int64_t{length};
    }
    size_t transferred = 0;
    const int error = FHandle.WriteGatheredAt(std::span<iovec>(pieces, count), at, transferred);
    if (error != 0) Fail(error);
    at += bytes;
    first = last;
  }
  const int error = FHandle.Flush();
  if (error != 0) Fail(error);
  // Only now may the writes these records cover begin.
  FJournalEnd = at;
  FWritten = FRecords.size();
  FStarted = true;
}

void TVLRJournal::Finish() {
  if (!FActive) return;
  if (FStarted) Empty();
  Reset();
}

void TVLRJournal::Empty() {
  // Emptied, not removed: removing and making it anew for every change
  // would cost the folder a flush each time. A journal of modest length
  // keeps its length and loses its header, so that the next change's
  // writes and flushes change no length of the file: the records behind
  // the header are another change's (another salt) and read as none.
  constexpr int64_t kLengthKept = int64_t{4} << 20;
  int error = 0;
  if (FJournalEnd <= kLengthKept) {
    const uint8_t zeros[kJournalHeaderSize] = {};
    size_t transferred = 0;
    error = FHandle.WriteAt(zeros, sizeof zeros, 0, transferred);
  } else {
    error = FHandle.SetSize(0);
  }
  if (error != 0) Fail(error);
}

void TVLRJournal::Abort() {
  if (!FActive) return;
  if (FStarted) {
    // Every record, also those of an epoch not yet written: their bytes are
    // the file's from before the change either way.
    for (auto it = FRecords.rbegin(); it != FRecords.rend(); ++it) {
      LFile.WriteBuffer(it->Bytes.data(), static_cast<int64_t>(it->Bytes.size()), it->Pos, 20471, true);
    }
    if (LFile.GetSize() != FOriginalSize) LFile.SetSize(FOriginalSize);
    LFile.FlushFileBuffers();
    Empty();
  }
  Reset();
}

void TVLRJournal::Reset() {
  FHandle.Close();
  FActive = false;
  FStarted = false;
  FOwner = 0;
  Unmark();
  FCovered.clear();
  FRecords.clear();
  FWritten = 0;
  FJournalEnd = 0;
}

}  // namespace vlr
