/*
 * Keeps named objects in a locked map and builds the bind-status registration on top of it. The
 * callback is stored as a plain IUnknown under one fixed key and cast back to its own interface on
 * lookup. The context holds a counted reference to it until the entry is replaced or revoked, or
 * the context itself goes.
 */
#include "platform/com/bind_context.h"

#include <map>
#include <mutex>

namespace {

// The key the URL-moniker library keeps the callback under.
constexpr char16_t kCallbackKey[] = u"_BSCB_Holder_";

class TBindCtx final : public IBindCtx {
 public:
  HRESULT QueryInterface(const TGUID& iid, std::shared_ptr<IUnknown>& object) override {
    return AnswerInterfaces<IBindCtx>(*this, iid, object);
  }

  HRESULT RegisterObjectParam(const WideString& key, const std::shared_ptr<IUnknown>& object) override {
    if (!object) return E_INVALIDARG;
    std::lock_guard guard(FLock);
    FParams[key] = object;
    return S_OK;
  }

  HRESULT GetObjectParam(const WideString& key, std::shared_ptr<IUnknown>& object) override {
    std::lock_guard guard(FLock);
    const auto found = FParams.find(key);
    // A missing key empties object, so a pointer the caller passed in does not survive a failed
    // lookup.
    object = found == FParams.end() ? nullptr : found->second;
    return object ? S_OK : E_FAIL;
  }

  HRESULT RevokeObjectParam(const WideString& key) override {
    std::lock_guard guard(FLock);
    return FParams.erase(key) > 0 ? S_OK : S_FALSE;
  }

 private:
  std::mutex FLock;
  std::map<WideString, std::shared_ptr<IUnknown>> FParams;  // guarded by FLock
};

}  // namespace

HRESULT CreateBindCtx(uint32_t, std::shared_ptr<IBindCtx>& bc) {
  bc = std::make_shared<TBindCtx>();
  return S_OK;
}

HRESULT RegisterBindStatusCallback(IBindCtx* bc, const std::shared_ptr<IBindStatusCallback>& callback,
                                   std::shared_ptr<IBindStatusCallback>& previous, uint32_t) {
  previous.reset();
  if (bc == nullptr || !callback) return E_INVALIDARG;
  // Must come before the write: RegisterObjectParam overwrites the entry, and the old callback
  // could then no longer be handed back.
  previous = RegisteredBindStatusCallback(bc);
  return bc->RegisterObjectParam(kCallbackKey, callback);
}

std::shared_ptr<IBindStatusCallback> RegisteredBindStatusCallback(IBindCtx* bc) {
  std::shared_ptr<IUnknown> object;
  if (bc == nullptr || bc->GetObjectParam(kCallbackKey, object) != S_OK) return nullptr;
  return std::dynamic_pointer_cast<IBindStatusCallback>(object);
}
