/*
 * Stands between the engine's URL binding and the system's. A TMyMoniker obtains a standard
 * moniker when it is constructed and lets it answer the ordinary moniker calls. BindToStorage
 * takes another path: it swaps a TMyBindStatusCallback in for the callback on the bind context,
 * links the earlier callback behind it and gives the request to the content manager. Both system
 * functions are reached through the procedures kept in the host state, so a moniker made before
 * start-up has no standard moniker and never gains one later.
 */
#include "flash-host/my_moniker.h"

#include "flash-host/content_manager.h"
#include "flash-host/flash_host_state.h"
#include "platform/com/bind_context.h"
#include "platform/com/url_moniker.h"
#include "platform/flash/procedure_table.h"

HRESULT SystemCreateURLMoniker(IMoniker* context, const WideString& url, std::shared_ptr<IMoniker>& moniker) {
  // Cleared first, so that the caller holds no stale moniker when the procedure is missing.
  moniker.reset();
  auto* create = ProcedureTarget<decltype(::CreateURLMoniker)>(FlashHost().CreateURLMoniker);
  return create == nullptr ? E_FAIL : create(context, url, moniker);
}

HRESULT SystemRegisterBindStatusCallback(IBindCtx* bc, const std::shared_ptr<IBindStatusCallback>& callback,
                                         std::shared_ptr<IBindStatusCallback>& previous, uint32_t reserved) {
  // BindToStorage relies on this being empty when the procedure is missing, as it stores the value
  // without looking at the result.
  previous.reset();
  auto* reg = ProcedureTarget<decltype(::RegisterBindStatusCallback)>(FlashHost().RegisterBindStatusCallback);
  return reg == nullptr ? E_FAIL : reg(bc, callback, previous, reserved);
}

// ---------------------------------------------------------------------------
// TMyBindStatusCallback

HRESULT TMyBindStatusCallback::QueryInterface(const TGUID& iid, std::shared_ptr<IUnknown>& object) {
  // The wrapper answers for its own interface first; otherwise a query for IBindStatusCallback
  // would return the earlier callback and notifications would go around the wrapper.
  if (AnswerInterfaces<IBindStatusCallback>(*this, iid, object) == S_OK) return S_OK;
  if (!m_pOldBindStatusCallback) return E_NOINTERFACE;
  return m_pOldBindStatusCallback->QueryInterface(iid, object);
}

// As in the other notifications, the earlier callback's result is returned as it is, so a refusal
// by the engine reaches the binding.
HRESULT TMyBindStatusCallback::OnStartBinding(uint32_t reserved, const std::shared_ptr<IBinding>& binding) {
  return m_pOldBindStatusCallback ? m_pOldBindStatusCallback->OnStartBinding(reserved, binding) : E_NOTIMPL;
}

HRESULT TMyBindStatusCallback::GetPriority(int32_t* priority) {
  return m_pOldBindStatusCallback ? m_pOldBindStatusCallback->GetPriority(priority) : E_NOTIMPL;
}

HRESULT TMyBindStatusCallback::OnLowResource(uint32_t reserved) {
  return m_pOldBindStatusCallback ? m_pOldBindStatusCallback->OnLowResource(reserved) : E_NOTIMPL;
}

HRESULT TMyBindStatusCallback::OnProgress(uint32_t progress, uint32_t progress_max, uint32_t status_code,
                                          const char16_t* status_text) {
  return m_pOldBindStatusCallback
             ? m_pOldBindStatusCallback->OnProgress(progress, progress_max, status_code, status_text)
             : E_NOTIMPL;
}

HRESULT TMyBindStatusCallback::OnStopBinding(HRESULT result, const char16_t* error) {
  return m_pOldBindStatusCallback ? m_pOldBindStatusCallback->OnStopBinding(result, error) : E_NOTIMPL;
}

// Without an earlier callback neither output is written, so the caller must look at the result
// before using them.
HRESULT TMyBindStatusCallback::GetBindInfo(uint32_t* bind_flags, BINDINFO* bind_info) {
  return m_pOldBindStatusCallback ? m_pOldBindStatusCallback->GetBindInfo(bind_flags, bind_info) : E_NOTIMPL;
}

// The format and medium pointers are passed through; the wrapper neither copies nor releases what
// they point to.
HRESULT TMyBindStatusCallback::OnDataAvailable(uint32_t flags, uint32_t size, FORMATETC* format, STGMEDIUM* medium) {
  return m_pOldBindStatusCallback ? m_pOldBindStatusCallback->OnDataAvailable(flags, size, format, medium)
                                  : E_NOTIMPL;
}

HRESULT TMyBindStatusCallback::OnObjectAvailable(const TGUID& iid, const std::shared_ptr<IUnknown>& object) {
  return m_pOldBindStatusCallback ? m_pOldBindStatusCallback->OnObjectAvailable(iid, object) : E_NOTIMPL;
}

// ---------------------------------------------------------------------------
// TMyMoniker

TMyMoniker::TMyMoniker(TContentManager& manager, std::shared_ptr<IMoniker> context, WideString url)
    : FManager(manager), URL(std::move(url)), m_pmkContext(std::move(context)) {
  // Uses the members because the parameters have been moved from. The result is not needed: an
  // empty m_pStandardURLMoniker is what the forwarding methods test.
  SystemCreateURLMoniker(m_pmkContext.get(), URL, m_pStandardURLMoniker);
}

// Unlike the callback wrapper, this passes no unknown interface on to the standard moniker, so a
// query does not hand that moniker out.
HRESULT TMyMoniker::QueryInterface(const TGUID& iid, std::shared_ptr<IUnknown>& object) {
  return AnswerInterfaces<IBinding, IMoniker>(*this, iid, object);
}

HRESULT TMyMoniker::BindToStorage(IBindCtx* bc, IMoniker* mk_to_left, const TGUID& iid,
                                  std::shared_ptr<IUnknown>& object) {
  // The wrapper starts without a target because the earlier callback becomes known only by
  // registering the wrapper in its place.
  auto wrapper = std::make_shared<TMyBindStatusCallback>(nullptr);
  std::shared_ptr<IBindStatusCallback> previous;
  SystemRegisterBindStatusCallback(bc, wrapper, previous, 0);
  // Must come before the manager is called, since notifications may arrive before that call
  // returns and would be answered with E_NOTIMPL.
  wrapper->m_pOldBindStatusCallback = std::move(previous);
  // The standard moniker plays no part here; the manager gets the context and URL, and its result
  // becomes the result of the bind.
  return FManager.BindToStorage(bc, mk_to_left, iid, m_pmkContext.get(), wrapper, URL, object);
}

// Here and below, E_FAIL leaves plain outputs such as class_id as the caller had them.
HRESULT TMyMoniker::GetClassID(TGUID* class_id) {
  return m_pStandardURLMoniker ? m_pStandardURLMoniker->GetClassID(class_id) : E_FAIL;
}

// E_FAIL means that there is no answer, which differs from S_FALSE for an unchanged object.
HRESULT TMyMoniker::IsDirty() { return m_pStandardURLMoniker ? m_pStandardURLMoniker->IsDirty() : E_FAIL; }

HRESULT TMyMoniker::Load(IStream* stream) {
  return m_pStandardURLMoniker ? m_pStandardURLMoniker->Load(stream) : E_FAIL;
}

HRESULT TMyMoniker::Save(IStream* stream, bool clear_dirty) {
  return m_pStandardURLMoniker ? m_pStandardURLMoniker->Save(stream, clear_dirty) : E_FAIL;
}

HRESULT TMyMoniker::GetSizeMax(uint64_t* size) {
  return m_pStandardURLMoniker ? m_pStandardURLMoniker->GetSizeMax(size) : E_FAIL;
}

// Goes straight to the standard moniker, with neither the wrapper nor the content manager
// involved. On E_FAIL, object is not cleared.
HRESULT TMyMoniker::BindToObject(IBindCtx* bc, IMoniker* mk_to_left, const TGUID& iid,
                                 std::shared_ptr<IUnknown>& object) {
  return m_pStandardURLMoniker ? m_pStandardURLMoniker->BindToObject(bc, mk_to_left, iid, object) : E_FAIL;
}

HRESULT TMyMoniker::Reduce(IBindCtx* bc, uint32_t how_far, std::shared_ptr<IMoniker>* mk_to_left,
                           std::shared_ptr<IMoniker>& reduced) {
  // Only reduced is cleared; mk_to_left is the caller's in-out value and stays as it was on
  // E_FAIL.
  reduced.reset();
  return m_pStandardURLMoniker ? m_pStandardURLMoniker->Reduce(bc, how_far, mk_to_left, reduced) : E_FAIL;
}

// The composite is returned as the standard moniker made it, without being wrapped in a
// TMyMoniker.
HRESULT TMyMoniker::ComposeWith(IMoniker* right, bool only_if_not_generic, std::shared_ptr<IMoniker>& composite) {
  composite.reset();
  return m_pStandardURLMoniker ? m_pStandardURLMoniker->ComposeWith(right, only_if_not_generic, composite)
                               : E_FAIL;
}

HRESULT TMyMoniker::Enum(bool forward, std::shared_ptr<IUnknown>& enum_moniker) {
  enum_moniker.reset();
  return m_pStandardURLMoniker ? m_pStandardURLMoniker->Enum(forward, enum_moniker) : E_FAIL;
}

// The other moniker is passed on just as the caller gave it, and the standard moniker decides.
HRESULT TMyMoniker::IsEqual(IMoniker* other) {
  return m_pStandardURLMoniker ? m_pStandardURLMoniker->IsEqual(other) : E_FAIL;
}

HRESULT TMyMoniker::Hash(uint32_t* hash) { return m_pStandardURLMoniker ? m_pStandardURLMoniker->Hash(hash) : E_FAIL; }

HRESULT TMyMoniker::IsRunning(IBindCtx* bc, IMoniker* mk_to_left, IMoniker* mk_newly_running) {
  return m_pStandardURLMoniker ? m_pStandardURLMoniker->IsRunning(bc, mk_to_left, mk_newly_running) : E_FAIL;
}

HRESULT TMyMoniker::GetTimeOfLastChange(IBindCtx* bc, IMoniker* mk_to_left, int64_t* file_time) {
  return m_pStandardURLMoniker ? m_pStandardURLMoniker->GetTimeOfLastChange(bc, mk_to_left, file_time) : E_FAIL;
}

HRESULT TMyMoniker::Inverse(std::shared_ptr<IMoniker>& inverse) {
  inverse.reset();
  return m_pStandardURLMoniker ? m_pStandardURLMoniker->Inverse(inverse) : E_FAIL;
}

HRESULT TMyMoniker::CommonPrefixWith(IMoniker* other, std::shared_ptr<IMoniker>& prefix) {
  prefix.reset();
  return m_pStandardURLMoniker ? m_pStandardURLMoniker->CommonPrefixWith(other, prefix) : E_FAIL;
}

HRESULT TMyMoniker::RelativePathTo(IMoniker* other, std::shared_ptr<IMoniker>& relative_path) {
  relative_path.reset();
  return m_pStandardURLMoniker ? m_pStandardURLMoniker->RelativePathTo(other, relative_path) : E_FAIL;
}

// The name comes from the standard moniker and not from the URL member, which is no fallback when
// that moniker is missing.
HRESULT TMyMoniker::GetDisplayName(IBindCtx* bc, IMoniker* mk_to_left, WideString& display_name) {
  return m_pStandardURLMoniker ? m_pStandardURLMoniker->GetDisplayName(bc, mk_to_left, display_name) : E_FAIL;
}

HRESULT TMyMoniker::ParseDisplayName(IBindCtx* bc, IMoniker* mk_to_left, const WideString& display_name,
                                     uint32_t* eaten, std::shared_ptr<IMoniker>& result) {
  // On E_FAIL the result is empty but eaten is unwritten, so it must not be read then.
  result.reset();
  return m_pStandardURLMoniker
             ? m_pStandardURLMoniker->ParseDisplayName(bc, mk_to_left, display_name, eaten, result)
             : E_FAIL;
}

// The kind reported is the standard moniker's, so the engine sees the same kind as for the
// system's own URL moniker.
HRESULT TMyMoniker::IsSystemMoniker(uint32_t* system_kind) {
  return m_pStandardURLMoniker ? m_pStandardURLMoniker->IsSystemMoniker(system_kind) : E_FAIL;
}
