// TVLRDatabase: life, settings, checks, opening and closing.
#include "dbengine/components/vlr_database.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>

#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/components/vlr_data_set_interface.h"
#include "dbengine/components/vlr_database_internal.h"
#include "dbengine/components/vlr_local_session.h"
#include "dbengine/components/vlr_session.h"
#include "dbengine/components/vlr_session_list.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_utils.h"
#include "platform/db/database_error.h"
#include "platform/db/data_set.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/ui/form.h"
#include "platform/ui/message_box.h"
#include "support/log_calls.h"

namespace vlr {

namespace {

// Numbers the components of the process for the texts that name them.
std::atomic<uint32_t> g_last_component_number{0};

// A handle the components made: it is disconnected (failures ignored) and
// freed with its last holder.
std::shared_ptr<TVLRBaseSession> SharedHandle(std::unique_ptr<TVLRLocalSession> handle) {
  // The unique_ptr takes the raw handle first, so it is freed even when disconnecting throws. The
  // exception stops here because it must not leave a shared_ptr deleter.
  return std::shared_ptr<TVLRBaseSession>(handle.release(), [](TVLRBaseSession* raw) {
    std::unique_ptr<TVLRBaseSession> freed(raw);
    try {
      if (freed->Connected()) freed->SetConnected(false);
    } catch (const std::exception& e) {
      LogError(u"Disconnecting a database handle", e);
    }
  });
}

WideString BooleanText(bool value) { return value ? u"True" : u"False"; }

}  // namespace

// Without a session list the returned lock owns no mutex and the caller goes on unlocked. The
// mutex is recursive because Open fires AfterConnect while holding it, and a handler that calls
// Close locks it again on the same thread.
std::unique_lock<std::recursive_mutex> LockSessions() {
  TVLRSessionList* list = Sessions();
  if (list == nullptr) return {};
  return std::unique_lock<std::recursive_mutex>(list->SessionsLock());
}

// An owner that is a session is joined directly, otherwise the default session is used. With
// neither, the component starts unbound, and CheckSessionName binds it later. The pre-increment
// gives the first component number 1.
TVLRDatabase::TVLRDatabase(TComponent* owner) : FComponentNumber(++g_last_component_number) {
  FDatabaseName = GenerateUniqueName("VelmorantDB_");
  TVLRSession* session = dynamic_cast<TVLRSession*>(owner);
  if (session == nullptr) session = DefaultSession();
  if (session != nullptr) {
    FSessionName = session->GetSessionName();
    JoinSession(*session);
  }
}

TVLRDatabase& TVLRDatabase::Create(TComponent& owner) { return owner.CreateComponent<TVLRDatabase>(&owner); }

TVLRDatabase::~TVLRDatabase() {
  Destroying();
  // Closing and leaving have separate try blocks, so a failed close cannot skip LeaveSession and
  // leave the session pointing at a freed component. An exception escaping a destructor would end
  // the process.
  try {
    Close();
  } catch (const std::exception& e) {
    LogError(u"Closing a freed database component", e);
  }
  try {
    LeaveSession();
  } catch (const std::exception& e) {
    LogError(u"Leaving the session of a freed database component", e);
  }
}

void TVLRDatabase::JoinSession(TVLRSession& session) {
  session.AddDatabase(*this);
  FSession = &session;
}

// FSession is cleared before RemoveDatabase runs, so a removal notice that arrives during the call
// no longer matches in Notification and is ignored.
void TVLRDatabase::LeaveSession() {
  TVLRSession* session = FSession;
  FSession = nullptr;
  if (session != nullptr) session->RemoveDatabase(*this);
}

// True only while an owning form is still loading. Connect then turns a failed open into a false
// result, so that the form can finish loading.
bool TVLRDatabase::OwnerBeingCreated() const {
  const TComponent* owner = GetOwner();
  return dynamic_cast<const TForm*>(owner) != nullptr && owner->ComponentState().Contains(csLoading);
}

// ---- checks --------------------------------------------------------------------------------

void TVLRDatabase::CheckDatabaseName() {
  if (FDatabaseName.empty() && !FTemporary) DatabaseError(SDatabaseNameMissing, this);
}

// At design time an open database is simply closed; at run time this raises. The digit after the
// text tells which check failed: 4 here, 2 in CheckClosed, 3 in ValidateName.
void TVLRDatabase::CheckInactive() {
  if (!FHandle) return;
  if (ComponentState().Contains(csDesigning)) {
    Close();
    return;
  }
  DatabaseError(WideString(SDatabaseOpen) + u" 4", this);
}

void TVLRDatabase::CheckClosed() {
  if (GetConnected()) DatabaseError(WideString(SDatabaseOpen) + u" 2", this);
}

void TVLRDatabase::CheckConnected() {
  if (!GetConnected()) DatabaseError(SDatabaseClosed, this);
}

// Binds the component to the session named by FSessionName. With required set, a session must
// result and is activated; otherwise a name that finds no session leaves the current binding
// alone. A missing session list raises in both modes.
void TVLRDatabase::CheckSessionName(bool required) {
  TVLRSessionList* list = Sessions();
  if (list == nullptr) RaiseVLR(20007, SEngineNotInitialized);
  TVLRSession* session = required ? &list->GetSessionByName(FSessionName) : list->FindSession(FSessionName);
  if (session != nullptr && session != FSession) {
    LeaveSession();
    JoinSession(*session);
    try {
      // The name was checked against the old session only, so it is tested again in the new one.
      // On a clash the component stays in the new session but loses its name, and the error goes
      // on to the caller.
      ValidateName(FDatabaseName, FInMemory);
    } catch (...) {
      FDatabaseName.clear();
      throw;
    }
  }
  if (required && FSession != nullptr) FSession->SetActive(true);
}

// Raises when another database of the session holds the name and is in use. A clash is allowed
// when both components share handles or the other has a count of 0. The in_memory argument lets
// SetInMemory test a value before storing it.
void TVLRDatabase::ValidateName(AnsiStringView name, bool in_memory) {
  if (FSkipDatabaseNameCheck || name.empty() || FSession == nullptr) return;
  TVLRDatabase* other = FSession->FindDatabase(name, in_memory, nullptr, FTemporary);
  if (other == nullptr || other == this || (other->FHandleShared && FHandleShared)) return;
  // Read once, so the count tested is also the count shown in the message.
  const int32_t count = other->RefCount();
  if (count == 0) return;
  DatabaseError(WideString(SDatabaseOpen) + u" 3\r\nTemporary = " + BooleanText(other->FTemporary) +
                    u"\r\nRefCount = " + IntToStr(count) + u"\r\nName = " + AnsiToWide(name) +
                    u"\r\nDatabase = " + IntToHex(other->FComponentNumber, 8) +
                    u"\r\nSelf = " + IntToHex(FComponentNumber, 8),
                this);
}

// ---- opening and closing -----------------------------------------------------------------------

std::unique_ptr<TVLRLocalSession> TVLRDatabase::CreateSessionHandle() {
  // Only copies the settings into a new handle; Connect opens it afterwards. Changes made to the
  // component later reach an open handle only where a setter passes them on, as SetCaseInsensitive
  // does.
  auto handle = std::make_unique<TVLRLocalSession>();
  handle->SetInMemory(FInMemory);
  handle->SetDatabaseName(FDatabaseName);
  handle->SetSessionName(FSessionName);
  // A temporary handle is never in memory.
  handle->SetTemporary(FTemporary && !FInMemory);
  // In-memory and temporary databases have no file name of their own, so the database name stands
  // in. With FInMemory set and the name "Sales", the handle gets "Sales" whatever
  // FDatabaseFileName holds.
  handle->SetDatabaseFileName(FInMemory || FTemporary ? FDatabaseName : FDatabaseFileName);
  handle->SetDatabaseFileNameUnicode(FDatabaseFileNameUnicode);
  handle->LockParams() = FLockParamsEditor.GetLockParams();
  handle->Options() = FOptionsEditor.GetOptions();
  FCryptoParamsEditor.GetCryptoParams(handle->CryptoParams());
  handle->SetCaseInsensitive(FCaseInsensitive);
  if (FSession != nullptr) handle->SetSessionComponentManager(FSession->Handle());
  return handle;
}

void TVLRDatabase::Open() {
  // Another thread's Open would connect a second handle over the first, and
  // the last user's close could drop the handle between the check and the
  // count.
  auto lock = LockSessions();
  // Only the first Open connects: the count goes from 0 to 1, and a second Open just makes it 2.
  // When Connect returns false, neither the event nor the count follows.
  if (!GetConnected()) {
    if (!Connect()) return;
    if (AfterConnect) AfterConnect(*this);
  }
  // The count has its own mutex because RefCount and SetKeepConnection read it without the
  // sessions lock.
  std::lock_guard<std::mutex> guard(FThreadSyncRefCount);
  ++FRefCount;
}

// Returns false only for a failure swallowed while the owning form loads; other failures throw.
// BeforeConnect runs ahead of the checks, so a handler can still set the name or the session.
bool TVLRDatabase::Connect() {
  if (BeforeConnect) BeforeConnect(*this);
  CheckDatabaseName();
  // Must precede the session lock, which dereferences FSession.
  CheckSessionName(true);
  TSessionLock lock(*FSession);
  std::shared_ptr<TVLRBaseSession> shared;
  if (FHandleShared) shared = FSession->FindDatabaseHandle(FDatabaseName, FInMemory, FTemporary);
  if (shared) {
    // Never freed by this component: it goes with its last holder.
    FHandle = std::move(shared);
    FAcquiredHandle = true;
  } else {
    std::unique_ptr<TVLRLocalSession> made;
    try {
      made = CreateSessionHandle();
    } catch (const std::exception& e) {
      DatabaseError(WideString(SDatabaseOpenError) + u"\r\n" + ExceptionMessage(e), this);
    }
    // This reference stays valid after the move, since FHandle then owns the same object.
    TVLRLocalSession& handle = *made;
    FHandle = SharedHandle(std::move(made));
    FAcquiredHandle = false;
    try {
      // Both modes are set before connecting, so that they apply to the opening itself.
      handle.SetReadOnly(FReadOnly);
      handle.SetExclusive(FExclusive);
      handle.SetConnected(true);
      // The engine may have opened the file read-only.
      FReadOnly = handle.ReadOnly();
      // What the open database uses.
      FOptionsEditor.SetOptions(handle.Options());
      FCryptoParamsEditor.SetCryptoParams(handle.CryptoParams());
      FSession->DBNotification(dbOpen, *this);
    } catch (...) {
      // Dropping the handle runs its deleter, which disconnects if needed and frees it, so a
      // failed open leaves the component without a handle.
      FHandle.reset();
      if (OwnerBeingCreated()) return false;
      throw;
    }
  }
  return true;
}

// Closes for all users at once: a count of 3 becomes 0, not 2. The session is notified and the
// datasets are closed while FHandle is still set. Without a handle nothing happens and no event
// fires.
void TVLRDatabase::Close() {
  if (!FHandle) return;
  if (BeforeDisconnect) BeforeDisconnect(*this);
  if (FSession != nullptr) FSession->DBNotification(dbClose, *this);
  CloseDataSets();
  std::shared_ptr<TVLRBaseSession> released;
  {
    // The handle is only moved out under the lock. It is released after the block, so a slow
    // disconnect does not hold this lock.
    auto lock = LockSessions();
    released = std::move(FHandle);
    FAcquiredHandle = false;
  }
  // The last holder of a handle the components made disconnects and frees it.
  released.reset();
  {
    std::lock_guard<std::mutex> guard(FThreadSyncRefCount);
    FRefCount = 0;
  }
  if (AfterDisconnect) AfterDisconnect(*this);
}

// While properties are being read the value is only remembered, and Loaded acts on it. Setting
// true on a connected database does not raise the count, unlike a direct Open.
void TVLRDatabase::SetConnected(bool value) {
  if (ComponentState().Contains(csReading)) {
    FStreamedConnected = value;
    return;
  }
  if (value == GetConnected()) return;
  try {
    if (value) {
      Open();
    } else {
      Close();
    }
  } catch (const std::exception& e) {
    // At design time the error is shown in a message box instead of being thrown.
    if (!ComponentState().Contains(csDesigning)) throw;
    MessageDlg(ExceptionMessage(e), mtError, TMsgDlgButtons{mbOK}, 0);
  }
}

// Closes the current connection first; null does no more than that. A handle is accepted only if
// it belongs to the same session manager as this component's session.
void TVLRDatabase::SetHandle(TVLRBaseSession* value) {
  if (GetConnected()) Close();
  if (value == nullptr) return;
  CheckDatabaseName();
  CheckSessionName(true);
  if (value->SessionComponentManager() != FSession->Handle()) DatabaseError(SDatabaseHandleSet, this);
  {
    // The shared_ptr is built on an empty owner, so it points at the handle but never deletes it.
    // The giver must keep the handle alive until this component lets go of it.
    auto lock = LockSessions();
    // Not owned: it stays its giver's.
    FHandle = std::shared_ptr<TVLRBaseSession>(std::shared_ptr<TVLRBaseSession>(), value);
    FAcquiredHandle = true;
  }
  FSession->DBNotification(dbOpen, *this);
}

int32_t TVLRDatabase::RefCount() {
  std::lock_guard<std::mutex> guard(FThreadSyncRefCount);
  return FRefCount;
}

// ---- datasets ------------------------------------------------------------------------------

void TVLRDatabase::CloseDataSets() {
  // The lock is dropped around CloseConnection because a dataset may call RemoveDataset, which
  // takes the same non-recursive mutex. With A, B, C listed, C is closed first; if it removed
  // itself, the last entry is now B and nothing is popped. Either way the list shrinks and the
  // loop ends.
  for (;;) {
    IVLRDataSet* last = nullptr;
    {
      std::lock_guard<std::mutex> guard(FDataSetsLock);
      if (FDataSets.empty()) return;
      last = FDataSets.back();
    }
    last->CloseConnection();
    // A dataset that stayed is let go all the same.
    std::lock_guard<std::mutex> guard(FDataSetsLock);
    if (!FDataSets.empty() && FDataSets.back() == last) FDataSets.pop_back();
  }
}

void TVLRDatabase::AddDataSet(IVLRDataSet& data_set) {
  std::lock_guard<std::mutex> guard(FDataSetsLock);
  // Adding a dataset twice keeps one entry.
  if (std::find(FDataSets.begin(), FDataSets.end(), &data_set) == FDataSets.end()) FDataSets.push_back(&data_set);
}

void TVLRDatabase::RemoveDataset(IVLRDataSet& data_set) {
  std::lock_guard<std::mutex> guard(FDataSetsLock);
  FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), &data_set), FDataSets.end());
}

IVLRDataSet* TVLRDatabase::GetDataSet(int32_t index) {
  // One lock covers both the range check and the read, so the list cannot shrink between them.
  std::lock_guard<std::mutex> guard(FDataSetsLock);
  CheckListIndex(index, static_cast<int32_t>(FDataSets.size()));
  return FDataSets[static_cast<size_t>(index)];
}

int32_t TVLRDatabase::DataSetCount() {
  std::lock_guard<std::mutex> guard(FDataSetsLock);
  return static_cast<int32_t>(FDataSets.size());
}

// ---- settings ------------------------------------------------------------------------------

void TVLRDatabase::SetDatabaseName(AnsiStringView value) {
  // An unchanged name returns early and leaves an open connection alone.
  if (value == FDatabaseName) return;
  if (!FSkipDatabaseNameCheck) {
    if (GetConnected()) Close();
    if (!ComponentState().Contains(csReading)) {
      CheckInactive();
      ValidateName(value, FInMemory);
    }
  }
  // Stored last, so a failed check keeps the old name.
  FDatabaseName = AnsiString(value);
}

void TVLRDatabase::SetInMemory(bool value) {
  if (value == FInMemory) return;
  if (GetConnected()) Close();
  if (!ComponentState().Contains(csReading)) {
    CheckInactive();
    ValidateName(FDatabaseName, value);
  }
  FInMemory = value;
}

// The ANSI and Unicode file names exclude each other: setting one clears the other. A changed name
// closes the database, since an open handle received its file name when it was made.
void TVLRDatabase::SetDatabaseFileNameAnsi(AnsiStringView value) {
  if (ComponentState().Contains(csReading)) {
    FDatabaseFileName = AnsiString(value);
  } else if (value != FDatabaseFileName) {
    Close();
    FDatabaseFileName = AnsiString(value);
  }
  FDatabaseFileNameUnicode.clear();
}

void TVLRDatabase::SetDatabaseFileNameUnicode(WideStringView value) {
  if (ComponentState().Contains(csReading)) {
    FDatabaseFileNameUnicode = WideString(value);
  } else if (value != FDatabaseFileNameUnicode) {
    Close();
    FDatabaseFileNameUnicode = WideString(value);
  }
  FDatabaseFileName.clear();
}

// Turning this off closes the database at once if nobody uses it; with a count of 2 it stays open.
void TVLRDatabase::SetKeepConnection(bool value) {
  if (value == FKeepConnection) return;
  FKeepConnection = value;
  bool unused = false;
  {
    // The mutex is released before Close, which locks it again to reset the count.
    std::lock_guard<std::mutex> guard(FThreadSyncRefCount);
    unused = !value && FRefCount == 0;
  }
  if (unused) Close();
}

void TVLRDatabase::SetSessionName(AnsiStringView value) {
  if (ComponentState().Contains(csReading)) {
    FSessionName = AnsiString(value);
    return;
  }
  CheckInactive();
  if (value == FSessionName) return;
  FSessionName = AnsiString(value);
  // The named session need not exist yet; Connect insists on it later.
  if (!ComponentState().Contains(csDestroying)) CheckSessionName(false);
}

void TVLRDatabase::SetCaseInsensitive(bool value) {
  FCaseInsensitive = value;
  if (FHandle) FHandle->SetCaseInsensitive(value);
  std::vector<IVLRDataSet*> data_sets;
  {
    std::lock_guard<std::mutex> guard(FDataSetsLock);
    data_sets = FDataSets;
  }
  // Works on a copy, so the list is not locked while the datasets run their own code.
  for (IVLRDataSet* data_set : data_sets) data_set->SetCaseInsensitive(value);
}

void TVLRDatabase::Loaded() {
  TComponent::Loaded();
  // Connecting binds the session itself, so only the other branch has to do it here.
  if (FStreamedConnected) {
    SetConnected(true);
  } else {
    CheckSessionName(false);
  }
}

void TVLRDatabase::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove || component == nullptr || component != FSession) return;
  // Must be worked out before LeaveSession clears FSession.
  const bool default_session = FSession == DefaultSession();
  // A failed close is only logged, so the component still leaves the session that is going away.
  try {
    Close();
  } catch (const std::exception& e) {
    LogError(u"Closing a database whose session goes", e);
  }
  LeaveSession();
  // The next CheckSessionName binds the component to DefaultSession.
  if (!default_session) FSessionName.clear();
}

// ---- figures -------------------------------------------------------------------------------

double TVLRDatabase::GetFormatVersion() { return FHandle ? FHandle->GetFormatVersion() : 6.0; }

int32_t TVLRDatabase::GetTotalPageCount() { return FHandle ? FHandle->GetTotalPageCount() : 0; }

int32_t TVLRDatabase::GetFreePageCount() { return FHandle ? FHandle->GetFreePageCount() : 0; }

int32_t TVLRDatabase::GetUsedPageCount() {
  if (!FHandle) return 0;
  return FHandle->GetTotalPageCount() - FHandle->GetFreePageCount();
}

// Percentage of pages in use: 200 pages with 50 free give 150 * 100 / 200 = 75. The cast comes
// before the multiplication, which keeps fractions and avoids integer overflow. A total of 0
// returns 0 instead of dividing by it.
double TVLRDatabase::GetDensity() {
  if (!FHandle) return 0;
  const int32_t total = FHandle->GetTotalPageCount();
  if (total == 0) return 0;
  return static_cast<double>(total - FHandle->GetFreePageCount()) * 100 / total;
}

}  // namespace vlr
