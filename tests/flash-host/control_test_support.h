// Test helpers of the content manager: a Flash host control seen through
// IFlashHostControlBase, with handlers a test sets, and the binding world
// (the system's URL-moniker functions as the host's start-up looks them up,
// the standard moniker's resources, the process-wide resource handler)
// reset around each test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "flash-host/content_manager.h"
#include "flash-host/flash_host_state.h"
#include "flash-host/memory_url.h"
#include "platform/com/bind_context.h"
#include "platform/com/url_moniker.h"
#include "platform/flash/procedure_table.h"
#include "platform/rtl/text.h"
#include "tests/flash-host/binding_test_support.h"

namespace flash_test {

class TTestControl : public IFlashHostControlBase {
 public:
  // Each empty handler means "no handler assigned" (the call returns 1).
  std::function<void(const WideString&, TStream&)> OnLoadExternalResource;
  std::function<void(const WideString&, std::unique_ptr<TStream>&, bool&)> OnLoadExternalResourceEx;
  std::function<void(const WideString&, std::unique_ptr<TStream>&)> OnLoadExternalResourceAsync;
  std::function<void(TStream&)> OnUnloadExternalResourceAsync;
  WideString Base;

  HRESULT QueryInterface(const TGUID& iid, std::shared_ptr<IUnknown>& object) override {
    return AnswerInterfaces<IFlashHostControlBase>(*this, iid, object);
  }
  HRESULT PutMovie(const WideString& url) override {
    Record("PutMovie " + U8(url));
    return 0;
  }
  HRESULT LoadMovie(int32_t layer, const WideString& url) override {
    Record("LoadMovie " + std::to_string(layer) + " " + U8(url));
    return 0;
  }
  HRESULT GetBase(WideString& base) override {
    base = Base;
    return 0;
  }
  HRESULT CallLoadExternalResource(const WideString& url, TStream& stream) override {
    Record("Load " + U8(url));
    if (!OnLoadExternalResource) return 1;
    OnLoadExternalResource(url, stream);
    return 0;
  }
  HRESULT CallLoadExternalResourceEx(const WideString& url, std::unique_ptr<TStream>& stream, bool& handled) override {
    if (!OnLoadExternalResourceEx) return 1;
    Record("LoadEx " + U8(url));
    OnLoadExternalResourceEx(url, stream, handled);
    return 0;
  }
  HRESULT CallLoadExternalResourceAsync(const WideString& path, std::unique_ptr<TStream>& stream) override {
    if (!OnLoadExternalResourceAsync) return 1;
    Record("LoadAsync " + U8(path));
    OnLoadExternalResourceAsync(path, stream);
    return 0;
  }
  HRESULT CallUnloadExternalResourceAsync(TStream& stream) override {
    if (!OnUnloadExternalResourceAsync) return 1;
    Record("Unload");
    OnUnloadExternalResourceAsync(stream);
    return 0;
  }

  std::vector<std::string> Calls() const {
    std::lock_guard guard(FLock);
    return FCalls;
  }

 private:
  void Record(std::string call) {
    std::lock_guard guard(FLock);
    FCalls.push_back(std::move(call));
  }
  mutable std::mutex FLock;
  std::vector<std::string> FCalls;
};

// The system's binding functions as the start-up finds them, the standard
// moniker's table empty, no process-wide handler; all put back afterwards.
class TBindingWorld {
 public:
  TBindingWorld() {
    FlashHost().CreateURLMoniker = ProcedureAddress("CreateURLMoniker", &::CreateURLMoniker);
    FlashHost().RegisterBindStatusCallback =
        ProcedureAddress("RegisterBindStatusCallback", &::RegisterBindStatusCallback);
    ResetURLMonikers();
    SetProcessResourceCallback(nullptr);
  }
  ~TBindingWorld() {
    FlashHost().CreateURLMoniker = FlashHost().RegisterBindStatusCallback = 0;
    ResetURLMonikers();
    SetProcessResourceCallback(nullptr);
  }
  TBindingWorld(const TBindingWorld&) = delete;
  TBindingWorld& operator=(const TBindingWorld&) = delete;
};

// One bind as the engine makes it: a moniker from the manager, a fresh bind
// context carrying the engine's callback, BindToStorage.
struct TEngineBind {
  std::shared_ptr<TRecordingCallback> Callback = std::make_shared<TRecordingCallback>();
  std::shared_ptr<IUnknown> Object;
  HRESULT Result = S_OK;

  TEngineBind(TContentManager& manager, const WideString& url) {
    std::shared_ptr<IMoniker> moniker;
    EXPECT_EQ(manager.CreateMoniker(nullptr, url, moniker), S_OK);
    std::shared_ptr<IBindCtx> bc;
    CreateBindCtx(0, bc);
    std::shared_ptr<IBindStatusCallback> previous;
    RegisterBindStatusCallback(bc.get(), Callback, previous, 0);
    Result = moniker->BindToStorage(bc.get(), nullptr, IID_IStream, Object);
  }
};

// "Z:\FromMemory\<marker>\<id>\" + path, as the engine names a resource
// beside movie id.
inline WideString Beside(int32_t id, const char* path) {
  WideString url = MemoryMovieURL(id);
  url.resize(url.rfind(u'\\') + 1);
  return url + W(path);
}

inline void WriteText(TStream& stream, const std::string& text) {
  stream.Write(text.data(), static_cast<int32_t>(text.size()));
}

}  // namespace flash_test
