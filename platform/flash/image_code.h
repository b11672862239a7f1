// Calls into the code of a mapped 32-bit image. A 64-bit process cannot run
// that code, so every call goes through the installed invoker: the default
// one records the calls and answers as an image with nothing to do would;
// a test installs its own to play the image's part.
//
// Thread safety: the invoker is installed before images are mapped; a
// recording invoker takes its own lock.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/com_interfaces.h"
#include "platform/flash/win32_types.h"

class TImageCodeInvoker {
 public:
  virtual ~TImageCodeInvoker() = default;
  // The image's entry routine: entry(instance, reason, reserved).
  virtual BOOL CallDllEntry(uintptr_t entry, HINSTANCE instance, DWORD reason, uintptr_t reserved) = 0;
  // The image's DllGetClassObject(clsid, iid, object).
  virtual HRESULT CallDllGetClassObject(uintptr_t function, const TGUID& clsid, const TGUID& iid,
                                        std::shared_ptr<IUnknown>& object) = 0;
};

struct TDllEntryCall {
  uintptr_t Entry = 0;
  HINSTANCE Instance = 0;
  DWORD Reason = 0;
  uintptr_t Reserved = 0;
};

// Records every call; the entry routine answers TRUE, DllGetClassObject
// hands out the factory set with SetClassFactory (none: the class is not
// available).
class TRecordingCodeInvoker : public TImageCodeInvoker {
 public:
  BOOL CallDllEntry(uintptr_t entry, HINSTANCE instance, DWORD reason, uintptr_t reserved) override;
  HRESULT CallDllGetClassObject(uintptr_t function, const TGUID& clsid, const TGUID& iid,
                                std::shared_ptr<IUnknown>& object) override;

  void SetClassFactory(std::shared_ptr<IClassFactory> factory);
  std::vector<TDllEntryCall> EntryCalls() const;
  // The (clsid, iid) pairs asked for, in order.
  std::vector<std::pair<TGUID, TGUID>> ClassObjectCalls() const;

 private:
  mutable std::mutex FLock;
  std::shared_ptr<IClassFactory> FFactory;
  std::vector<TDllEntryCall> FEntryCalls;
  std::vector<std::pair<TGUID, TGUID>> FClassObjectCalls;
};

// The installed invoker; a process-wide TRecordingCodeInvoker by default.
TImageCodeInvoker& ImageCodeInvoker();

// Installs an invoker (not owned) while it lives.
class TImageCodeInvokerScope {
 public:
  explicit TImageCodeInvokerScope(TImageCodeInvoker& invoker);
  ~TImageCodeInvokerScope();
  TImageCodeInvokerScope(const TImageCodeInvokerScope&) = delete;
  TImageCodeInvokerScope& operator=(const TImageCodeInvokerScope&) = delete;

 private:
  TImageCodeInvoker* FSaved;
};
