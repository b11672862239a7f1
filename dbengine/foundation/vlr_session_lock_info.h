// The kinds of table lock and one session's locks in one table: what a
// table's lock manager keeps per session and what it hands to the table's
// lock file, which mirrors the locks for other processes.
#pragma once

#include <cstdint>

#include "dbengine/foundation/vlr_record_id_array.h"

namespace vlr {

// IS: the table is open; S: a read; IRW: a write inside a transaction; RW: a
// write outside one, or a commit; U: an update lock on one record; X: the
// table exclusively.
enum TVLRLockType : uint8_t { ltIS = 0, ltS = 1, ltIRW = 2, ltRW = 3, ltU = 4, ltX = 5 };

struct TVLRSessionLockInfo {
  int32_t SessionID = 0;
  // Grants held; each grant adds one.
  uint32_t NumLocksIS = 0;
  uint32_t NumLocksS = 0;
  uint32_t NumLocksIRW = 0;
  // The record of the U lock held or asked for.
  TVLRRecordID LockedRecordID;
  // Tick count at which the current wait began.
  uint32_t WaitTime = 0;
  // The type waited for; during a release, the type being released.
  TVLRLockType WaitLockType = ltIS;
  bool IsWaiting = false;
  bool LockX = false;
  bool LockRW = false;
  bool LockU = false;
};

}  // namespace vlr
