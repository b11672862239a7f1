/*
 * Chooses who answers calls into image code and provides the recording default. ImageCodeInvoker
 * returns the invoker a scope has installed, or else a recorder created on first use. Each scope
 * saves the previous pointer and puts it back, so scopes can nest but must end in reverse order.
 */
#include "platform/flash/image_code.h"

namespace {

// Null means the default recorder. The pointer does not own its target, so an invoker must outlive
// its scope.
TImageCodeInvoker* g_installed = nullptr;

}  // namespace

BOOL TRecordingCodeInvoker::CallDllEntry(uintptr_t entry, HINSTANCE instance, DWORD reason, uintptr_t reserved) {
  std::lock_guard guard(FLock);
  FEntryCalls.push_back({entry, instance, reason, reserved});
  return TRUE;
}

HRESULT TRecordingCodeInvoker::CallDllGetClassObject(uintptr_t, const TGUID& clsid, const TGUID& iid,
                                                     std::shared_ptr<IUnknown>& object) {
  std::lock_guard guard(FLock);
  // Recorded before the factory check, so refused requests are listed too.
  FClassObjectCalls.emplace_back(clsid, iid);
  if (!FFactory) return CLASS_E_CLASSNOTAVAILABLE;
  object = FFactory;
  return S_OK;
}

void TRecordingCodeInvoker::SetClassFactory(std::shared_ptr<IClassFactory> factory) {
  std::lock_guard guard(FLock);
  FFactory = std::move(factory);
}

std::vector<TDllEntryCall> TRecordingCodeInvoker::EntryCalls() const {
  std::lock_guard guard(FLock);
  // A copy made under the lock, which the caller can walk while further calls are being recorded.
  return FEntryCalls;
}

std::vector<std::pair<TGUID, TGUID>> TRecordingCodeInvoker::ClassObjectCalls() const {
  std::lock_guard guard(FLock);
  return FClassObjectCalls;
}

TImageCodeInvoker& ImageCodeInvoker() {
  if (g_installed) return *g_installed;
  static TRecordingCodeInvoker process_invoker;
  return process_invoker;
}

TImageCodeInvokerScope::TImageCodeInvokerScope(TImageCodeInvoker& invoker) : FSaved(g_installed) {
  g_installed = &invoker;
}

TImageCodeInvokerScope::~TImageCodeInvokerScope() { g_installed = FSaved; }
