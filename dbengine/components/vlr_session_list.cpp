/*
 * Builds the process-wide session registry, answers lookups by name and tears it down at
 * shut-down. A session stands in FSessions once AddSession has run, while FOwnedSessions holds
 * only those the list must free, so the two vectors change separately and RemoveSession clears
 * both. StartSessionList must run first, since the lookups for an empty name go through
 * g_default_session. Calls that run session code work on the copy from Items, or outside
 * FListLock, because that lock is not re-entrant and comes after the sessions lock.
 */
#include "dbengine/components/vlr_session_list.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/components/vlr_session.h"
#include "dbengine/foundation/vlr_exception.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"

namespace vlr {

namespace {

constexpr char kDefaultSessionName[] = "Default";

// Set at start-up and cleared at shut-down, while no other thread runs
// components.
std::atomic<TVLRSessionList*> g_sessions{nullptr};
std::atomic<TVLRSession*> g_default_session{nullptr};

// Ignores case, so FindSession("DEFAULT") finds the session named "Default".
bool SameSessionName(AnsiStringView a, AnsiStringView b) {
  return AnsiSameText(AnsiToWide(a), AnsiToWide(b));
}

}  // namespace

TVLRSessionList* Sessions() { return g_sessions.load(); }
TVLRSession* DefaultSession() { return g_default_session.load(); }

TVLRSessionList::TVLRSessionList() = default;

TVLRSessionList::~TVLRSessionList() {
  // Set before CloseAll, so Destroying() already answers true while the sessions deactivate.
  FDestroying = true;
  CloseAll();
  // Last first: a later session may have been made for an earlier one.
  for (;;) {
    TVLRSession* last = nullptr;
    // Declared outside the guarded block so the session is destroyed after FListLock is released;
    // its destructor comes back through RemoveSession, which takes that lock again.
    std::unique_ptr<TVLRSession> owned;
    {
      std::lock_guard<std::mutex> guard(FListLock);
      if (FSessions.empty()) break;
      last = FSessions.back();
      auto found = std::find_if(FOwnedSessions.begin(), FOwnedSessions.end(),
                                [&](const auto& item) { return item.get() == last; });
      if (found != FOwnedSessions.end()) {
        owned = std::move(*found);
        FOwnedSessions.erase(found);
      }
    }
    // The owner must give the component up first, otherwise both it and this pointer would free
    // the session.
    if (!owned && last->GetOwner() != nullptr) owned = std::unique_ptr<TVLRSession>(
        static_cast<TVLRSession*>(last->GetOwner()->RemoveComponent(last).release()));
    if (owned) {
      owned.reset();  // its destructor leaves the list
    } else {
      // A session its caller keeps: it only loses the list.
      RemoveSession(*last);
    }
  }
  FDefaultHandle.reset();
}

void TVLRSessionList::AddSession(TVLRSession& session) {
  std::lock_guard<std::mutex> guard(FListLock);
  if (FSessions.empty()) session.FDefault = true;
  FSessions.push_back(&session);
}

void TVLRSessionList::RemoveSession(TVLRSession& session) {
  TVLRSession* default_session = &session;
  // Clears the default pointer only if it names this session; for another session the exchange
  // fails and merely overwrites the local variable.
  g_default_session.compare_exchange_strong(default_session, nullptr);
  std::lock_guard<std::mutex> guard(FListLock);
  FSessions.erase(std::remove(FSessions.begin(), FSessions.end(), &session), FSessions.end());
  for (auto& owned : FOwnedSessions) {
    // The session is going: ownership ends here, without freeing it twice.
    if (owned.get() == &session) (void)owned.release();
  }
  FOwnedSessions.erase(std::remove(FOwnedSessions.begin(), FOwnedSessions.end(), nullptr), FOwnedSessions.end());
}

void TVLRSessionList::CloseAll() {
  std::vector<TVLRSession*> sessions = Items();
  // Backwards, so the default session, first in the list, closes after the sessions that activated
  // it.
  for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) (*it)->SetActive(false);
}

int32_t TVLRSessionList::Count() {
  std::lock_guard<std::mutex> guard(FListLock);
  return static_cast<int32_t>(FSessions.size());
}

TVLRSession* TVLRSessionList::GetSession(int32_t index) {
  std::lock_guard<std::mutex> guard(FListLock);
  // Checked under the same lock as the read below, so the size cannot change in between.
  CheckListIndex(index, static_cast<int32_t>(FSessions.size()));
  return FSessions[static_cast<size_t>(index)];
}

std::vector<TVLRSession*> TVLRSessionList::Items() {
  std::lock_guard<std::mutex> guard(FListLock);
  return FSessions;
}

TVLRSession* TVLRSessionList::FindSession(AnsiStringView session_name) {
  if (session_name.empty()) return DefaultSession();
  std::lock_guard<std::mutex> guard(FListLock);
  for (TVLRSession* session : FSessions) {
    if (SameSessionName(session->GetSessionName(), session_name)) return session;
  }
  return nullptr;
}

TVLRSession& TVLRSessionList::GetSessionByName(AnsiStringView session_name) {
  TVLRSession* session = FindSession(session_name);
  if (session == nullptr) RaiseVLR(20002, SInvalidSessionName, {AnsiString(session_name)});
  return *session;
}

void TVLRSessionList::GetSessionNames(TStringList& list) {
  list.Clear();
  for (TVLRSession* session : Items()) list.Add(AnsiToWide(session->GetSessionName()));
}

// Takes ownership only; the entry in FSessions comes from AddSession. The reference stays valid
// because moving the pointer does not move the session.
TVLRSession& TVLRSessionList::Adopt(std::unique_ptr<TVLRSession> session) {
  TVLRSession& result = *session;
  std::lock_guard<std::mutex> guard(FListLock);
  FOwnedSessions.push_back(std::move(session));
  return result;
}

TVLRSession& TVLRSessionList::OpenSession(AnsiStringView session_name) {
  TVLRSession* session = FindSession(session_name);
  if (session == nullptr) {
    auto made = std::make_unique<TVLRSession>();
    // Must precede SetActive: an unnamed session cannot be activated, and an active one refuses a
    // new name. If this raises, the unique_ptr still frees the session.
    made->SetSessionName(session_name);
    session = &Adopt(std::move(made));
  }
  session->SetActive(true);
  return *session;
}

TVLRSession* TVLRSessionList::GetCurrentSession() {
  std::lock_guard<std::recursive_mutex> sessions_lock(FSessionsLock);
  // Inactive sessions have a null FHandle, so without this test the first of them would pass for
  // the current one.
  if (FCurrentHandle == nullptr) return nullptr;
  for (TVLRSession* session : Items()) {
    if (session->FHandle == FCurrentHandle) return session;
  }
  return nullptr;
}

void TVLRSessionList::SetCurrentSession(TVLRSession& session) {
  std::lock_guard<std::recursive_mutex> sessions_lock(FSessionsLock);
  // Handle() may activate the session, which takes the sessions lock again; this works because the
  // lock is re-entrant.
  FCurrentHandle = session.Handle();
}

// Numbers are zero-based indexes of the first free slot: with {true, false, true} it returns 1,
// with {true, true} it appends a slot and returns 2.
int32_t TVLRSessionList::TakeSessionNumber() {
  std::lock_guard<std::recursive_mutex> sessions_lock(FSessionsLock);
  auto free = std::find(FSessionNumbers.begin(), FSessionNumbers.end(), false);
  if (free == FSessionNumbers.end()) free = FSessionNumbers.insert(FSessionNumbers.end(), false);
  *free = true;
  return static_cast<int32_t>(free - FSessionNumbers.begin());
}

void TVLRSessionList::ReleaseSessionNumber(int32_t number) {
  std::lock_guard<std::recursive_mutex> sessions_lock(FSessionsLock);
  // An unnumbered session carries -1, which is ignored here.
  if (number >= 0 && static_cast<size_t>(number) < FSessionNumbers.size()) {
    FSessionNumbers[static_cast<size_t>(number)] = false;
  }
}

TVLRSessionComponentManager* TVLRSessionList::AcquireDefaultHandle() {
  std::lock_guard<std::recursive_mutex> sessions_lock(FSessionsLock);
  // FDefaultHandleMade stays true after FreeDefaultHandle, which tells a freed handle from one not
  // made yet and keeps it from being made twice.
  if (!FDefaultHandleMade) {
    FDefaultHandle = std::make_unique<TVLRSessionComponentManager>();
    FDefaultHandleMade = true;
  }
  if (!FDefaultHandle) RaiseVLR(20007, SEngineNotInitialized);
  return FDefaultHandle.get();
}

void TVLRSessionList::FreeDefaultHandle() {
  std::lock_guard<std::recursive_mutex> sessions_lock(FSessionsLock);
  FDefaultHandle.reset();
}

void StartSessionList() {
  if (Sessions() != nullptr) return;
  auto list = std::make_unique<TVLRSessionList>();
  auto default_session = std::make_unique<TVLRSession>();
  // Made before the list is published, so it joins the list here, as its
  // first session: the default one.
  default_session->SetSessionName(kDefaultSessionName);
  list->AddSession(*default_session);
  // Stored before the list, so whoever sees Sessions() non-null here also finds DefaultSession().
  g_default_session.store(&list->Adopt(std::move(default_session)));
  g_sessions.store(list.release());
}

void FreeSessionList() {
  // Only loads the pointer, leaving Sessions() usable during the destruction; with no list, the
  // reset does nothing.
  std::unique_ptr<TVLRSessionList> list(g_sessions.load());
  // The sessions leave the list while it is still the process's: their
  // databases close through it.
  list.reset();
  g_default_session.store(nullptr);
  g_sessions.store(nullptr);
}

}  // namespace vlr
