// TVLRSession: a session component. It groups database components under a
// name, opens databases by name for the datasets (OpenDatabase: a component
// of its own made on demand, handed back with CloseDatabase), serializes the
// opening and closing of its databases with LockSession, and tells OnDBNotify
// when databases are added, removed, opened or closed.
//
// States (transitions name the functions):
//   inactive --SetActive(true) / Open / Handle / MakeCurrent / LockSession
//            / TVLRSessionList::OpenSession--> active (a handle; the default
//            session takes the default handle, another makes its own and
//            activates the default session first)
//   active   --SetActive(false) / Close / destruction--> inactive: its
//            temporary databases are freed, the others closed, last first;
//            the default handle is freed for good (20007 afterwards), another
//            session's handle goes and the default one becomes current
//
// Auto-naming: with AutoSessionName the session name is the component's
// name, "_" and the lowest number no other auto-named session holds, + 1
// ("%s_%d"); the owner's datasets and databases follow the name.
//
// LockSession: every call takes the process-wide sessions lock for the
// calling thread (it is re-entrant for that thread), so a thread that locks
// any session waits until every other thread has left all its levels. The
// nesting depth changes only under the lock; the session becomes current
// when the depth goes from 0 to 1.
//
// Ownership: the session frees the database components it owns (those of
// OpenDatabase) with itself; others that belong to it are closed and lose
// their session when it goes. A constructor that is given an owner expects
// to be inserted into it (TVLRSession::Create).
//
// Thread safety: the databases, the handle and the activation are guarded
// by the sessions lock; the rest belongs to the thread that owns the
// component.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dbengine/components/vlr_component_types.h"
#include "platform/rtl/types.h"
#include "platform/ui/component.h"

class TStringList;

namespace vlr {

class TVLRBaseSession;
class TVLRDatabase;
class TVLRWideStringList;

// The handle object of an active session component: what database handles
// name as their session (TVLRBaseSession::SessionComponentManager).
class TVLRSessionComponentManager {};

class TVLRSession : public TComponent {
 public:
  using TVLRDBNotifyEvent = std::function<void(TVLRDatabaseEvent event, TVLRDatabase& database)>;
  using TVLRSessionNotifyEvent = std::function<void(TVLRSession& sender)>;

  // Checks the owner's other sessions (an auto-named one refuses company),
  // joins Sessions, KeepConnections true, inactive.
  explicit TVLRSession(TComponent* owner = nullptr);
  // Deactivates, frees the databases it owns, detaches the others and
  // leaves Sessions. Never raises.
  ~TVLRSession() override;
  // A session made on and owned by owner.
  static TVLRSession& Create(TComponent& owner);

  const char* ClassName() const override { return "TVLRSession"; }

  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool GetActive() const { return FHandle != nullptr; }
  // While the component is being read the value is only remembered (Loaded
  // applies it). Raises "Session name missing" for a session without a name.
  void SetActive(bool value);
  // The handle; an inactive session is activated first.
  TVLRSessionComponentManager* Handle();
  // Its handle becomes the current one (activating it first).
  void MakeCurrent();

  // See the file head. A failure to make the session current leaves the
  // lock as it was.
  void LockSession(bool write_mode = true);
  void UnlockSession();
  // The nesting depth of LockSession; read it only while holding the lock.
  int32_t LockCount() const { return FLockCount; }

  // The database component of that name ('' none), opened (its user count
  // raised): an existing one of this session, else a new one of its own
  // (in memory also for "MEMORY" and any in-memory database listed under
  // the name; KeepConnection false). Null when it cannot be opened, its
  // cause logged; a component made here goes again then.
  TVLRDatabase* OpenDatabase(AnsiStringView database_name, bool in_memory = false, bool temporary = false);
  // Takes one user from the database; the last user of a database that
  // keeps no connection closes it (a temporary one of this session is
  // freed, unless the session is going).
  void CloseDatabase(TVLRDatabase* database);
  // Frees every temporary database without users, last first.
  void DropConnections();
  TVLRDatabase* GetDatabase(int32_t index);
  int32_t DatabaseCount();
  // The database components' names, sorted, each once.
  void GetDatabaseNames(TStringList& list);
  // The table names of the database (opened for the call and handed back;
  // failures ignored at design time only).
  void GetTableNames(AnsiStringView database_name, bool in_memory, bool temporary, TStringList& list);
  void GetTableNames(AnsiStringView database_name, bool in_memory, bool temporary, TVLRWideStringList& list);

  const AnsiString& GetSessionName() const { return FSessionName; }
  // Refused while AutoSessionName is set, while active, and for the name of
  // another session.
  void SetSessionName(AnsiStringView value);
  bool GetAutoSessionName() const { return FAutoSessionName; }
  void SetAutoSessionName(bool value);
  // Stored only; a local database keeps no connections of its own.
  bool GetKeepConnections() const { return FKeepConnections; }
  void SetKeepConnections(bool value) { FKeepConnections = value; }
  bool IsDefault() const { return FDefault; }
  int32_t SessionNumber() const { return FSessionNumber; }

  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;
  void SetName(WideStringView name) override;

  // ---- for the database components ----
  void AddDatabase(TVLRDatabase& database);
  void RemoveDatabase(TVLRDatabase& database);
  // With owner: first a database of that owner with HandleShared; then any;
  // the name compared without regard to case, InMemory and Temporary equal.
  TVLRDatabase* FindDatabase(AnsiStringView name, bool in_memory, const TComponent* owner, bool temporary);
  // The handle of a connected database component with HandleShared, of that
  // name, InMemory and Temporary; null when none.
  std::shared_ptr<TVLRBaseSession> FindDatabaseHandle(AnsiStringView name, bool in_memory, bool temporary);
  void DBNotification(TVLRDatabaseEvent event, TVLRDatabase& database);

  TVLRDBNotifyEvent OnDBNotify;
  TVLRSessionNotifyEvent OnStartup;

 private:
  friend class TVLRSessionList;

  void Activate();
  void Deactivate();
  void UpdateAutoSessionName();
  void SetDataSetsSessionName();
  // Refuses when another session of owner is auto-named (or, with
  // all_sessions, when there is any other).
  void ValidateAutoSession(const TComponent* owner, bool all_sessions) const;
  // Frees a database component (through its owner); one the caller holds
  // without owner is only closed.
  static void FreeDatabaseComponent(TVLRDatabase& database);
  // A copy of the database list.
  std::vector<TVLRDatabase*> Databases();

  TVLRSessionComponentManager* FHandle = nullptr;  // guarded by the sessions lock
  std::unique_ptr<TVLRSessionComponentManager> FOwnHandle;
  std::vector<TVLRDatabase*> FDatabases;  // guarded by the sessions lock
  bool FStreamedActive = false;
  bool FKeepConnections = true;
  bool FDefault = false;
  bool FAutoSessionName = false;
  bool FUpdatingAutoSessionName = false;
  AnsiString FSessionName;
  int32_t FSessionNumber = -1;
  int32_t FLockCount = 0;  // guarded by the sessions lock
};

// LockSession for a scope.
class TSessionLock {
 public:
  explicit TSessionLock(TVLRSession& session) : FSession(session) { FSession.LockSession(true); }
  ~TSessionLock() { FSession.UnlockSession(); }
  TSessionLock(const TSessionLock&) = delete;
  TSessionLock& operator=(const TSessionLock&) = delete;

 private:
  TVLRSession& FSession;
};

}  // namespace vlr
