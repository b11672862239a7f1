// The active-session file: an internal file of MaxSessionCount content bytes
// (page type 6, object id -1, plain, direct access, no cache) through which
// the processes sharing a database hand out session numbers. Content byte n
// is session n's slot: a connected session holds a byte-range lock on it
// until it disconnects; the byte's value is never used. A process that dies
// loses its locks with its file handle, so its numbers become free again.
//
// In a database opened exclusively every byte lock succeeds without an
// operating-system lock; the database object then numbers its sessions
// itself.
//
// Thread safety: a byte lock is atomic, so Connect and Disconnect need no
// further lock. IsAnySessionConnected probes each byte by locking and
// unlocking it; a Connect of another process at that moment may skip that
// slot (and answer 10842 when it was the last one free).
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/foundation/vlr_lock_params.h"

namespace vlr {

class TVLRDiskPageManager;
class TVLRInternalDBFile;

class TVLRActiveSessionFile {
 public:
  TVLRActiveSessionFile(TVLRDiskPageManager* page_manager, const TVLRLockParams& lock_params);
  ~TVLRActiveSessionFile();
  TVLRActiveSessionFile(const TVLRActiveSessionFile&) = delete;
  TVLRActiveSessionFile& operator=(const TVLRActiveSessionFile&) = delete;

  // A new file of max_session_count bytes, closed again; its first page for
  // the system directory.
  int32_t CreateFile(uint32_t max_session_count);
  void OpenFile(int32_t start_page_no);
  void CloseFile();

  // The lowest free session number, its slot held until Disconnect; 10842
  // when every slot is taken. No retry.
  int32_t Connect();
  // 20095 when the slot's lock cannot be released.
  void Disconnect(int32_t session_id);
  // Whether any slot is held, by this process or another.
  bool IsAnySessionConnected();

  TVLRInternalDBFile* Handle() const { return FHandle.get(); }
  const TVLRLockParams& LockParams() const { return FLockParams; }

 private:
  // The slots: the header's MaxSessionCount, never more than the file holds.
  uint32_t SlotCount() const;

  TVLRDiskPageManager* LPageManager;
  std::unique_ptr<TVLRInternalDBFile> FHandle;
  TVLRLockParams FLockParams;
};

}  // namespace vlr
