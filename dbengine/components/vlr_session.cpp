/*
 * Brings an engine session up and down and hands out the databases listed in it. One recursive
 * mutex, taken from the engine's session list, guards both the handle and the list of databases.
 * LockSession also activates the session and makes its handle current, so teardown code takes the
 * bare mutex instead. OpenDatabase finds or makes a component and opens it, CloseDatabase gives up
 * one use and shuts it after the last, and Deactivate closes what remains before the handle goes.
 * With automatic naming on, the session name follows the component name and is passed to datasets
 * and databases of the same owner.
 */
#include "dbengine/components/vlr_session.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/components/vlr_data_set_interface.h"
#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_session_list.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_database_data.h"
#include "platform/db/database_error.h"
#include "platform/rtl/format.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "support/log_calls.h"

namespace vlr {

namespace {

// The name OpenDatabase always opens as an in-memory database.
constexpr char kOpenDatabaseMemoryName[] = "MEMORY";

// For calls that make no sense without the engine: a missing list raises. Teardown paths call
// Sessions() themselves and go on when it is null.
TVLRSessionList& SessionList() {
  TVLRSessionList* list = Sessions();
  if (list == nullptr) RaiseVLR(20007, SEngineNotInitialized);
  return *list;
}

// Compares without regard to letter case, so a request for "Sales" finds a database opened as
// "SALES".
bool SameName(AnsiStringView a, AnsiStringView b) { return AnsiSameText(AnsiToWide(a), AnsiToWide(b)); }

// The sessions lock for a scope, without making any session current.
class TSessionsLockGuard {
 public:
  // The mutex is recursive, so a guard may be taken by a thread that already holds it, as when
  // Handle() calls SetActive.
  explicit TSessionsLockGuard(TVLRSessionList& list) : FLock(list.SessionsLock()) { FLock.lock(); }
  ~TSessionsLockGuard() { FLock.unlock(); }
  TSessionsLockGuard(const TSessionsLockGuard&) = delete;
  TSessionsLockGuard& operator=(const TSessionsLockGuard&) = delete;

 private:
  std::recursive_mutex& FLock;
};

}  // namespace

TVLRSession::TVLRSession(TComponent* owner) {
  // Runs before the session is listed: a refusal here raises while the session list knows nothing
  // of this object.
  ValidateAutoSession(owner, false);
  if (TVLRSessionList* list = Sessions()) list->AddSession(*this);
}

TVLRSession& TVLRSession::Create(TComponent& owner) { return owner.CreateComponent<TVLRSession>(&owner); }

TVLRSession::~TVLRSession() {
  Destroying();
  try {
    SetActive(false);
  } catch (const std::exception& e) {
    LogError(u"Deactivating a freed session", e);
  }
  // Its own databases go while the session is whole: they leave it as they go.
  while (ComponentCount() > 0) RemoveComponent(Components(ComponentCount() - 1)).reset();
  // The others stay with their owners, without this session.
  for (TVLRDatabase* database : Databases()) database->Notification(this, opRemove);
  if (TVLRSessionList* list = Sessions()) {
    // A number of -1 means that none is held; only automatic naming takes one.
    if (FSessionNumber >= 0) list->ReleaseSessionNumber(FSessionNumber);
    list->RemoveSession(*this);
  }
}

// Returns a copy, so callers can walk it while closing or freeing databases changes FDatabases.
// The copy does not keep the databases alive: Deactivate looks each one up again before touching
// it.
std::vector<TVLRDatabase*> TVLRSession::Databases() {
  TVLRSessionList* list = Sessions();
  if (list == nullptr) return FDatabases;
  TSessionsLockGuard lock(*list);
  return FDatabases;
}

// ---- activation --------------------------------------------------------------------------

void TVLRSession::SetActive(bool value) {
  // While properties are being streamed in, the name or owner may not be complete yet. The wish is
  // only remembered, and Loaded carries it out.
  if (ComponentState().Contains(csReading)) {
    FStreamedActive = value;
    return;
  }
  TVLRSessionList* list = Sessions();
  if (list == nullptr) {
    if (value) RaiseVLR(20007, SEngineNotInitialized);
    return;
  }
  TSessionsLockGuard lock(*list);
  // Tested under the lock, so two threads that both ask for activation do not both run Activate.
  if (value == GetActive()) return;
  if (value) {
    Activate();
  } else {
    Deactivate();
  }
}

void TVLRSession::Activate() {
  TVLRSessionList& list = SessionList();
  // The handler runs before the name is checked and while the name can still be set, so it may
  // supply a missing one.
  if (OnStartup) OnStartup(*this);
  if (FSessionName.empty()) DatabaseError(SSessionNameMissing, this);
  TVLRSession* default_session = DefaultSession();
  // The default session comes up first, because Deactivate later falls back to its handle as the
  // current one.
  if (!FDefault && default_session != nullptr && default_session != this) default_session->SetActive(true);
  if (FDefault) {
    // The default session borrows a handle that the list keeps and must give back through
    // FreeDefaultHandle; any other session owns its handle through FOwnHandle.
    FHandle = list.AcquireDefaultHandle();
  } else {
    FOwnHandle = std::make_unique<TVLRSessionComponentManager>();
    FHandle = FOwnHandle.get();
  }
}

void TVLRSession::Deactivate() {
  TVLRSessionList& list = SessionList();
  // Closing the databases must run against this session's handle, whichever session was current
  // before.
  list.SetCurrentHandle(FHandle);
  // Walks a snapshot from the newest database to the oldest. Temporary databases are freed, the
  // others only closed, so those can be opened again after the next activation.
  std::vector<TVLRDatabase*> databases = Databases();
  for (auto it = databases.rbegin(); it != databases.rend(); ++it) {
    // An earlier step may have freed it.
    std::vector<TVLRDatabase*> now = Databases();
    if (std::find(now.begin(), now.end(), *it) == now.end()) continue;
    if ((*it)->GetTemporary()) {
      FreeDatabaseComponent(**it);
    } else {
      (*it)->Close();
    }
  }
  if (FDefault) {
    list.FreeDefaultHandle();
    list.SetCurrentHandle(nullptr);
  } else {
    FOwnHandle.reset();
    TVLRSession* default_session = DefaultSession();
    // The freed handle must not stay current. Without a default session there is none to fall back
    // to, and the current handle becomes null.
    list.SetCurrentHandle(default_session != nullptr ? default_session->FHandle : nullptr);
  }
  FHandle = nullptr;
}

TVLRSessionComponentManager* TVLRSession::Handle() {
  TSessionsLockGuard lock(SessionList());
  // Asking for the handle activates a closed session. Code that runs while a session is going down
  // must read FHandle instead, or it would bring the session back up.
  if (!GetActive()) SetActive(true);
  return FHandle;
}

void TVLRSession::MakeCurrent() {
  TVLRSessionList& list = SessionList();
  TSessionsLockGuard lock(list);
  list.SetCurrentHandle(Handle());
}

void TVLRSession::Loaded() {
  TComponent::Loaded();
  // The streamed name reaches the sibling datasets and databases before activation, so they have
  // it even if activation raises.
  if (FAutoSessionName) SetDataSetsSessionName();
  if (FStreamedActive) SetActive(true);
}

// ---- the lock ----------------------------------------------------------------------------

void TVLRSession::LockSession(bool /*write_mode*/) {
  std::recursive_mutex& lock = SessionList().SessionsLock();
  lock.lock();
  // Changed only with the mutex held. Two nested calls take the count to 1 and then 2; the second
  // returns at once, since the outermost call has made the session current.
  ++FLockCount;
  if (FLockCount > 1) return;
  try {
    MakeCurrent();
  } catch (...) {
    // A failed lock leaves neither count nor mutex behind, so the caller must not call
    // UnlockSession for it.
    --FLockCount;
    lock.unlock();
    throw;
  }
}

void TVLRSession::UnlockSession() {
  TVLRSessionList* list = Sessions();
  if (list == nullptr || FLockCount == 0) return;
  // Lowered before the mutex is released, because the mutex is what protects the count. Only the
  // thread that locked may unlock.
  --FLockCount;
  list->SessionsLock().unlock();
}

// ---- naming ------------------------------------------------------------------------------

void TVLRSession::SetSessionName(AnsiStringView value) {
  // An automatic name can be changed only by UpdateAutoSessionName, which raises the flag around
  // its call.
  if (FAutoSessionName && !FUpdatingAutoSessionName) DatabaseError(SAutoSessionActive, this);
  if (GetActive()) DatabaseError(SSessionActive, this);
  if (!value.empty()) {
    if (TVLRSessionList* list = Sessions()) {
      TVLRSession* other = list->FindSession(value);
      // Finding itself is no duplicate: setting the same name again passes. An empty name is
      // accepted here and refused only by Activate.
      if (other != nullptr && other != this) DatabaseError(Format(SDuplicateSessionName, {AnsiString(value)}), this);
    }
  }
  FSessionName = AnsiString(value);
}

void TVLRSession::SetAutoSessionName(bool value) {
  if (value == FAutoSessionName) return;
  TVLRSessionList& list = SessionList();
  if (value) {
    if (GetActive()) DatabaseError(SSessionActive, this);
    // Both checks come before a number is taken, so a refused change uses up none. The number must
    // be stored before UpdateAutoSessionName, which builds the name from it.
    ValidateAutoSession(GetOwner(), true);
    FSessionNumber = list.TakeSessionNumber();
    FAutoSessionName = true;
    UpdateAutoSessionName();
  } else {
    // Switching off gives the number back for reuse but leaves the last generated name in place.
    if (FSessionNumber >= 0) list.ReleaseSessionNumber(FSessionNumber);
    FSessionNumber = -1;
    FAutoSessionName = false;
  }
}

void TVLRSession::SetName(WideStringView name) {
  TComponent::SetName(name);
  if (FAutoSessionName) UpdateAutoSessionName();
}

void TVLRSession::UpdateAutoSessionName() {
  FUpdatingAutoSessionName = true;
  try {
    // A component named Session with number 0 becomes "Session_1". The flag around this call must
    // be lowered on failure too, or later outside changes of the name would slip past the check.
    SetSessionName(WideToAnsi(Format(u"%s_%d", {GetName(), FSessionNumber + 1})));
  } catch (...) {
    FUpdatingAutoSessionName = false;
    throw;
  }
  FUpdatingAutoSessionName = false;
  SetDataSetsSessionName();
}

void TVLRSession::SetDataSetsSessionName() {
  TComponent* owner = GetOwner();
  if (owner == nullptr) return;
  const WideString name = AnsiToWide(FSessionName);
  for (int32_t i = 0; i < owner->ComponentCount(); ++i) {
    TComponent* component = owner->Components(i);
    if (auto* data_set = dynamic_cast<IVLRDataSet*>(component)) {
      // A name that differs only in letter case counts as equal and is not set again.
      if (!AnsiSameText(AnsiToWide(data_set->GetSessionName()), name)) data_set->SetSessionName(FSessionName);
    } else if (auto* database = dynamic_cast<TVLRDatabase*>(component)) {
      if (!AnsiSameText(AnsiToWide(database->GetSessionName()), name)) database->SetSessionName(FSessionName);
    }
  }
}

void TVLRSession::ValidateAutoSession(const TComponent* owner, bool all_sessions) const {
  if (owner == nullptr) return;
  for (int32_t i = 0; i < owner->ComponentCount(); ++i) {
    const auto* other = dynamic_cast<const TVLRSession*>(owner->Components(i));
    if (other == nullptr || other == this) continue;
    // Turning automatic naming on tolerates no other session under the same owner, since siblings
    // could belong to only one of them. A new session is refused only when a sibling already names
    // itself automatically.
    if (all_sessions) DatabaseError(SAutoSessionExclusive, this);
    if (other->FAutoSessionName) DatabaseError(Format(SAutoSessionExists, {other->GetName()}), this);
  }
}

void TVLRSession::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opInsert || !FAutoSessionName || component == this) return;
  // Only siblings take the name. A database that OpenDatabase makes is owned by the session itself
  // and is passed over here.
  if (component->GetOwner() != GetOwner()) return;
  if (auto* data_set = dynamic_cast<IVLRDataSet*>(component)) {
    data_set->SetSessionName(FSessionName);
  } else if (auto* database = dynamic_cast<TVLRDatabase*>(component)) {
    database->SetSessionName(FSessionName);
  }
}

// ---- databases ---------------------------------------------------------------------------

void TVLRSession::AddDatabase(TVLRDatabase& database) {
  {
    TSessionLock lock(*this);
    FDatabases.push_back(&database);
  }
  // Called after this scope's lock is released, though a caller may still hold the recursive mutex
  // further out.
  DBNotification(dbAdd, database);
}

void TVLRSession::RemoveDatabase(TVLRDatabase& database) {
  {
    // No LockSession: a session that is going must not be activated again.
    TVLRSessionList* list = Sessions();
    if (list != nullptr) list->SessionsLock().lock();
    // Does nothing for a database that is not listed, so removing one twice is harmless to the
    // list.
    FDatabases.erase(std::remove(FDatabases.begin(), FDatabases.end(), &database), FDatabases.end());
    if (list != nullptr) list->SessionsLock().unlock();
  }
  DBNotification(dbRemove, database);
}

TVLRDatabase* TVLRSession::GetDatabase(int32_t index) {
  std::vector<TVLRDatabase*> databases = Databases();
  // The index is checked against the same copy that is read next; a count taken earlier may no
  // longer hold.
  CheckListIndex(index, static_cast<int32_t>(databases.size()));
  return databases[static_cast<size_t>(index)];
}

int32_t TVLRSession::DatabaseCount() { return static_cast<int32_t>(Databases().size()); }

TVLRDatabase* TVLRSession::FindDatabase(AnsiStringView name, bool in_memory, const TComponent* owner,
                                        bool temporary) {
  TSessionLock lock(*this);
  auto matches = [&](const TVLRDatabase* database) {
    return database->GetTemporary() == temporary && database->GetInMemory() == in_memory &&
           SameName(database->GetDatabaseName(), name);
  };
  // A shared database of the given owner wins over an earlier match in the list. The second pass
  // takes the first match, whoever owns it and whether or not it shares its handle.
  if (owner != nullptr) {
    for (TVLRDatabase* database : FDatabases) {
      if (database->GetOwner() == owner && database->GetHandleShared() && matches(database)) return database;
    }
  }
  for (TVLRDatabase* database : FDatabases) {
    if (matches(database)) return database;
  }
  return nullptr;
}

std::shared_ptr<TVLRBaseSession> TVLRSession::FindDatabaseHandle(AnsiStringView name, bool in_memory,
                                                                 bool temporary) {
  TSessionLock lock(*this);
  for (TVLRDatabase* database : FDatabases) {
    // Unlike FindDatabase, this needs a database that shares its handle and has one now; a closed
    // one of the same name is skipped.
    if (database->GetHandleShared() && database->FHandle && database->GetTemporary() == temporary &&
        database->GetInMemory() == in_memory && SameName(database->GetDatabaseName(), name)) {
      return database->FHandle;
    }
  }
  return nullptr;
}

void TVLRSession::DBNotification(TVLRDatabaseEvent event, TVLRDatabase& database) {
  if (OnDBNotify) OnDBNotify(event, database);
}

void TVLRSession::FreeDatabaseComponent(TVLRDatabase& database) {
  if (TComponent* owner = database.GetOwner()) {
    // The owner hands over the component and the reset destroys it, so the reference is dead
    // afterwards. A database without an owner is only closed and stays with whoever made it.
    owner->RemoveComponent(&database).reset();
  } else {
    database.Close();
  }
}

TVLRDatabase* TVLRSession::OpenDatabase(AnsiStringView database_name, bool in_memory, bool temporary) {
  // Found or made and opened in one step: datasets of other threads open
  // and close the same component meanwhile.
  TSessionLock lock(*this);
  TVLRDatabase* database = FindDatabase(database_name, in_memory, nullptr, temporary);
  const bool made = database == nullptr;
  // Captures by reference because the component is made later. A database that was found rather
  // than made is left alone, since others may be using it.
  auto drop_made = [&] {
    if (made) RemoveComponent(database).reset();
  };
  try {
    if (made) {
      database = &TVLRDatabase::Create(*this);
      // Name checks wait until the component is set up.
      database->SetSkipDatabaseNameCheck(true);
      database->SetTemporary(temporary);
      database->SetInMemory(in_memory);
      database->SetDatabaseName(database_name);
      bool listed_in_memory = false;
      {
        DatabaseDataList().Lock();
        listed_in_memory = FindDatabaseData(true, false, database_name, u"") != nullptr;
        DatabaseDataList().Unlock();
      }
      // The in-memory flag given by the caller can be overruled: a name already listed among the
      // in-memory databases, or exactly "MEMORY" in capitals, opens in memory.
      if (listed_in_memory || database_name == kOpenDatabaseMemoryName) database->SetInMemory(true);
      database->SetKeepConnection(false);
      database->SetSkipDatabaseNameCheck(false);
    }
    // A file database that does not exist gives null without a log entry; only a raised error is
    // logged.
    if (!database->GetDatabaseFileName().empty() && !database->Exists()) {
      drop_made();
      return nullptr;
    }
    database->Open();
  } catch (const std::exception& e) {
    // The dataset reports only that the database did not open; the cause
    // goes to the log.
    LogError(u"Session '" + AnsiToWide(FSessionName) + u"': cannot open database '" + AnsiToWide(database_name) +
                 u"'.",
             e);
    // Null here means that making the component itself failed, and there is nothing to drop.
    if (database != nullptr) drop_made();
    return nullptr;
  }
  return database;
}

void TVLRSession::CloseDatabase(TVLRDatabase* database) {
  if (database == nullptr) return;
  // The last user's close and another thread's open must not interleave.
  TSessionLock lock(*this);
  bool last_user = false;
  {
    // The count has its own mutex, taken inside the session lock and released before the close
    // below. Keep that order wherever both are needed.
    std::lock_guard<std::mutex> guard(database->FThreadSyncRefCount);
    // From 2 the count drops to 1 and the database stays open; from 1 it reaches 0 and the
    // database closes unless it keeps its connection. An extra close stops at 0.
    database->FRefCount = std::max(0, database->FRefCount - 1);
    last_user = database->FRefCount == 0 && !database->FKeepConnection;
  }
  if (!last_user) return;
  if (!database->GetTemporary()) {
    database->Close();
  } else if (!ComponentState().Contains(csDestroying)) {
    // Skipped while the session is being destroyed, because its destructor removes the components
    // it owns itself.
    FreeDatabaseComponent(*database);
  }
}

void TVLRSession::DropConnections() {
  TSessionLock lock(*this);
  // A copy, since freeing a component takes it out of FDatabases. What goes here are temporary
  // databases without users that stayed open, for instance because they keep their connection.
  std::vector<TVLRDatabase*> databases = FDatabases;
  for (auto it = databases.rbegin(); it != databases.rend(); ++it) {
    if ((*it)->GetTemporary() && (*it)->RefCount() == 0) FreeDatabaseComponent(**it);
  }
}

void TVLRSession::GetDatabaseNames(TStringList& list) {
  TStringList names;
  // Duplicates are ignored only in a sorted list, so names are gathered here first, whatever the
  // settings of the caller's list.
  names.SetSorted(true);
  names.SetDuplicates(TDuplicates::dupIgnore);
  for (TVLRDatabase* database : Databases()) names.Add(AnsiToWide(database->GetDatabaseName()));
  list.Clear();
  for (int32_t i = 0; i < names.Count(); ++i) list.Add(names[i]);
}

void TVLRSession::GetTableNames(AnsiStringView database_name, bool in_memory, bool temporary,
                                TVLRWideStringList& list) {
  list.Clear();
  TVLRDatabase* database = nullptr;
  try {
    database = OpenDatabase(database_name, in_memory, temporary);
    // A database that cannot be opened gives an empty list, not an error.
    if (database == nullptr) return;
    database->Handle()->GetTablesList(list);
  } catch (...) {
    // Gives back the use on failure as well; null is accepted if opening itself raised. At design
    // time the error is swallowed and the caller gets whatever was listed.
    CloseDatabase(database);
    if (ComponentState().Contains(csDesigning)) return;
    throw;
  }
  CloseDatabase(database);
}

void TVLRSession::GetTableNames(AnsiStringView database_name, bool in_memory, bool temporary, TStringList& list) {
  TVLRWideStringList names(0, 100, 10);
  // Emptied before the names are fetched, so a raised error leaves no old names in it.
  list.Clear();
  GetTableNames(database_name, in_memory, temporary, names);
  names.ExportToTstrings(&list);
}

}  // namespace vlr
