// TVLRSessionList: the process's session components (the instance Sessions),
// the first of which, made at start-up and named "Default", is
// DefaultSession: every database component that names no session belongs to
// it. Beside the list it keeps what all sessions share:
//   - the sessions lock, one re-entrant lock for the whole process: it
//     serializes the holders of LockSession of every session, activation and
//     deactivation, and the numbers of auto-named sessions;
//   - the current session handle (the handle of the session made current
//     last) and the default handle, which the default session takes when it
//     is first activated and frees when it is deactivated: the engine's
//     components are not initialized again before the next start-up, so a
//     later request for the default handle raises 20007.
//
// Ownership: the list owns the sessions it makes without an owner
// (DefaultSession and those of OpenSession); a session with an owner belongs
// to it. Destruction frees every session, last first (one with an owner
// through its owner); a session the caller keeps without owner is only
// deactivated and forgotten.
//
// Thread safety: the list of sessions has its own lock (FListLock); the
// numbers and both handles are guarded by the sessions lock. Lock order: the
// sessions lock, then FListLock, then DatabaseDataList's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/rtl/types.h"

class TStringList;

namespace vlr {

class TVLRSession;
class TVLRSessionComponentManager;

class TVLRSessionList {
 public:
  TVLRSessionList();
  ~TVLRSessionList();
  TVLRSessionList(const TVLRSessionList&) = delete;
  TVLRSessionList& operator=(const TVLRSessionList&) = delete;

  // Appended; the first session added is the default one.
  void AddSession(TVLRSession& session);
  // A session leaving the process; the list stops owning it (a session the
  // list owns is being destroyed by the list itself).
  void RemoveSession(TVLRSession& session);
  // Deactivates every session, last first.
  void CloseAll();
  int32_t Count();
  // REQUIRES: 0 <= index < Count(); otherwise EListError.
  TVLRSession* GetSession(int32_t index);
  // '' gives DefaultSession; else the first session of that name, compared
  // without regard to case by the locale; null when none.
  TVLRSession* FindSession(AnsiStringView session_name);
  // As FindSession; 20002 when none.
  TVLRSession& GetSessionByName(AnsiStringView session_name);
  // Cleared, then every session's name in list order.
  void GetSessionNames(TStringList& list);
  // The session of that name, made (without owner) when missing, activated.
  TVLRSession& OpenSession(AnsiStringView session_name);
  // The session whose handle is the current handle; null when none.
  TVLRSession* GetCurrentSession();
  // Its handle (activating it) becomes current.
  void SetCurrentSession(TVLRSession& session);

  // ---- for the session components ----
  std::recursive_mutex& SessionsLock() { return FSessionsLock; }
  // REQUIRES: the sessions lock held.
  TVLRSessionComponentManager* CurrentHandle() const { return FCurrentHandle; }
  void SetCurrentHandle(TVLRSessionComponentManager* handle) { FCurrentHandle = handle; }
  // The lowest free auto-name number, taken; and its release.
  int32_t TakeSessionNumber();
  void ReleaseSessionNumber(int32_t number);
  // The default handle, made at the first request; 20007 once it was freed.
  TVLRSessionComponentManager* AcquireDefaultHandle();
  void FreeDefaultHandle();
  // The sessions in list order, a copy.
  std::vector<TVLRSession*> Items();
  // Takes ownership of a session without owner that the engine made.
  TVLRSession& Adopt(std::unique_ptr<TVLRSession> session);
  bool Destroying() const { return FDestroying; }

 private:
  std::mutex FListLock;
  std::vector<TVLRSession*> FSessions;                     // guarded by FListLock
  std::vector<std::unique_ptr<TVLRSession>> FOwnedSessions;  // guarded by FListLock
  std::recursive_mutex FSessionsLock;
  std::vector<bool> FSessionNumbers;                         // guarded by FSessionsLock
  TVLRSessionComponentManager* FCurrentHandle = nullptr;     // guarded by FSessionsLock
  std::unique_ptr<TVLRSessionComponentManager> FDefaultHandle;  // guarded by FSessionsLock
  bool FDefaultHandleMade = false;                             // guarded by FSessionsLock
  bool FDestroying = false;
};

// The process's session list and its default session while the engine runs
// (null before start-up and after shut-down).
TVLRSessionList* Sessions();
TVLRSession* DefaultSession();
// The main components' steps: StartSessionList makes Sessions with
// DefaultSession "Default" (nothing when they exist); FreeSessionList frees
// every session, last first, and the list (their database components close
// and hand their handles back on the way), then clears both.
// REQUIRES: no other thread uses components meanwhile.
void StartSessionList();
void FreeSessionList();

}  // namespace vlr
