// TMyMoniker: every URL moniker the Flash engine makes. It holds the
// system's standard URL moniker for the same URL and forwards every
// operation to it (E_FAIL when the system could not make one; out monikers
// are cleared first), except BindToStorage: there it puts a forwarding
// TMyBindStatusCallback in front of the engine's callback on the bind
// context and hands the request to the content manager.
//
// The bind protocol the engine then sees, for a request answered from
// memory: IHttpNegotiate::OnResponse(200, "HTTP/1.1 200 OK\r\n
// Content-Length: <n>\r\n") when the engine's callback offers it,
// OnStartBinding(0, the provider's binding), OnDataAvailable(5, chunk size,
// chunk) per chunk, OnStopBinding(S_OK); BindToStorage returns
// MK_S_ASYNCHRONOUS with the object empty, the notifications coming before
// or after the return. A request passed on to a standard moniker shows that
// moniker's notifications, forwarded unchanged.
//
// TMyBindStatusCallback forwards each notification to the callback
// registered before it (E_NOTIMPL without one) and passes every query for
// an interface it does not implement to that callback, so IHttpNegotiate
// is the engine's own.
//
// Thread safety: both are used on whichever thread the engine binds from;
// they change nothing after creation, and their counts are shared_ptr's.
#pragma once

#include <memory>

#include "platform/com/url_interfaces.h"
#include "platform/rtl/types.h"

class TContentManager;

// The system's CreateURLMoniker and RegisterBindStatusCallback, as looked
// up in "urlmon.dll" at the host's start-up; E_FAIL before it.
HRESULT SystemCreateURLMoniker(IMoniker* context, const WideString& url, std::shared_ptr<IMoniker>& moniker);
HRESULT SystemRegisterBindStatusCallback(IBindCtx* bc, const std::shared_ptr<IBindStatusCallback>& callback,
                                         std::shared_ptr<IBindStatusCallback>& previous, uint32_t reserved);

class TMyBindStatusCallback final : public IBindStatusCallback {
 public:
  explicit TMyBindStatusCallback(std::shared_ptr<IBindStatusCallback> old) : m_pOldBindStatusCallback(std::move(old)) {}

  HRESULT QueryInterface(const TGUID& iid, std::shared_ptr<IUnknown>& object) override;

  HRESULT OnStartBinding(uint32_t reserved, const std::shared_ptr<IBinding>& binding) override;
  HRESULT GetPriority(int32_t* priority) override;
  HRESULT OnLowResource(uint32_t reserved) override;
  HRESULT OnProgress(uint32_t progress, uint32_t progress_max, uint32_t status_code,
                     const char16_t* status_text) override;
  HRESULT OnStopBinding(HRESULT result, const char16_t* error) override;
  HRESULT GetBindInfo(uint32_t* bind_flags, BINDINFO* bind_info) override;
  HRESULT OnDataAvailable(uint32_t flags, uint32_t size, FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT OnObjectAvailable(const TGUID& iid, const std::shared_ptr<IUnknown>& object) override;

 private:
  friend class TMyMoniker;  // sets the previous callback once, before handing the wrapper on
  std::shared_ptr<IBindStatusCallback> m_pOldBindStatusCallback;  // may be empty
};

class TMyMoniker final : public IBinding, public IMoniker {
 public:
  // Asks the system for the standard moniker of (context, url); without one
  // the moniker still binds through the manager. manager outlives it.
  TMyMoniker(TContentManager& manager, std::shared_ptr<IMoniker> context, WideString url);

  HRESULT QueryInterface(const TGUID& iid, std::shared_ptr<IUnknown>& object) override;

  // IBinding: E_FAIL; the binding of memory content is the provider's.
  HRESULT Abort() override { return E_FAIL; }
  HRESULT Suspend() override { return E_FAIL; }
  HRESULT Resume() override { return E_FAIL; }
  HRESULT SetPriority(int32_t) override { return E_FAIL; }
  HRESULT GetPriority(int32_t*) override { return E_FAIL; }
  HRESULT GetBindResult(TGUID*, uint32_t*, WideString*) override { return E_FAIL; }

  HRESULT GetClassID(TGUID* class_id) override;
  HRESULT IsDirty() override;
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, bool clear_dirty) override;
  HRESULT GetSizeMax(uint64_t* size) override;
  HRESULT BindToObject(IBindCtx* bc, IMoniker* mk_to_left, const TGUID& iid,
                       std::shared_ptr<IUnknown>& object) override;
  HRESULT BindToStorage(IBindCtx* bc, IMoniker* mk_to_left, const TGUID& iid,
                        std::shared_ptr<IUnknown>& object) override;
  HRESULT Reduce(IBindCtx* bc, uint32_t how_far, std::shared_ptr<IMoniker>* mk_to_left,
                 std::shared_ptr<IMoniker>& reduced) override;
  HRESULT ComposeWith(IMoniker* right, bool only_if_not_generic, std::shared_ptr<IMoniker>& composite) override;
  HRESULT Enum(bool forward, std::shared_ptr<IUnknown>& enum_moniker) override;
  HRESULT IsEqual(IMoniker* other) override;
  HRESULT Hash(uint32_t* hash) override;
  HRESULT IsRunning(IBindCtx* bc, IMoniker* mk_to_left, IMoniker* mk_newly_running) override;
  HRESULT GetTimeOfLastChange(IBindCtx* bc, IMoniker* mk_to_left, int64_t* file_time) override;
  HRESULT Inverse(std::shared_ptr<IMoniker>& inverse) override;
  HRESULT CommonPrefixWith(IMoniker* other, std::shared_ptr<IMoniker>& prefix) override;
  HRESULT RelativePathTo(IMoniker* other, std::shared_ptr<IMoniker>& relative_path) override;
  HRESULT GetDisplayName(IBindCtx* bc, IMoniker* mk_to_left, WideString& display_name) override;
  HRESULT ParseDisplayName(IBindCtx* bc, IMoniker* mk_to_left, const WideString& display_name, uint32_t* eaten,
                           std::shared_ptr<IMoniker>& result) override;
  HRESULT IsSystemMoniker(uint32_t* system_kind) override;

 private:
  TContentManager& FManager;
  const WideString URL;
  const std::shared_ptr<IMoniker> m_pmkContext;
  std::shared_ptr<IMoniker> m_pStandardURLMoniker;  // empty when the system made none
};
