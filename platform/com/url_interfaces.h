// The system's URL-binding interfaces as the Flash host meets them: the
// binding, the bind-status callback, HTTP negotiation, monikers with their
// persistence faces, and the bind context; the data formats of a data
// notification and the binding's result codes.
//
// Texts the system passes as nullable wide strings are const char16_t*
// (nullptr: no text); texts handed back are WideString out values.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/com/com_interfaces.h"
#include "platform/com/istream.h"
#include "platform/rtl/types.h"

// A success code, as its top bit is clear: Succeeded() holds for it, but a comparison with S_OK
// does not. Callers of a bind must tell the two apart.
inline constexpr HRESULT MK_S_ASYNCHRONOUS = static_cast<HRESULT>(0x000401E8u);
inline constexpr HRESULT MK_E_NOSTORAGE = static_cast<HRESULT>(0x800401EDu);
inline constexpr HRESULT MK_E_NOTBINDABLE = static_cast<HRESULT>(0x800401F0u);
inline constexpr HRESULT INET_E_RESOURCE_NOT_FOUND = static_cast<HRESULT>(0x800C0005u);

// Data-notification flags (OnDataAvailable).
inline constexpr uint32_t BSCF_FIRSTDATANOTIFICATION = 0x01;
inline constexpr uint32_t BSCF_INTERMEDIATEDATANOTIFICATION = 0x02;
// The flags are separate bits and combine: data that arrives in a single notification carries
// first and last together, 0x01 | 0x04 = 0x05. Test them with a mask, not with equality.
inline constexpr uint32_t BSCF_LASTDATANOTIFICATION = 0x04;

inline constexpr uint32_t DVASPECT_CONTENT = 1;
inline constexpr uint32_t TYMED_ISTREAM = 4;

// The defaults describe no usable format, so whoever reports data fills in the fields. The
// customary lindex for whole content is -1, not the 0 it starts with.
struct FORMATETC {
  uint16_t cfFormat = 0;
  void* ptd = nullptr;
  uint32_t dwAspect = 0;
  int32_t lindex = 0;
  uint32_t tymed = 0;
};

// Nothing ties tymed to pstm; set TYMED_ISTREAM and the stream together. Copies share the stream,
// and dropping the last copy releases this struct's hold on it.
struct STGMEDIUM {
  uint32_t tymed = 0;
  std::shared_ptr<IStream> pstm;
  std::shared_ptr<IUnknown> pUnkForRelease;
};

// cbSize starts at 0 and is not set by construction; code that relies on it must fill it in.
struct BINDINFO {
  uint32_t cbSize = 0;
  WideString szExtraInfo;
};

// {79EAC9C0-BAF9-11CE-8C82-00AA004BA90B}
inline constexpr TGUID IID_IBinding{0x79EAC9C0, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};
// {79EAC9C1-BAF9-11CE-8C82-00AA004BA90B}
inline constexpr TGUID IID_IBindStatusCallback{
    0x79EAC9C1, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};
// {79EAC9D2-BAF9-11CE-8C82-00AA004BA90B}
inline constexpr TGUID IID_IHttpNegotiate{0x79EAC9D2, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};
// {0000010C-0000-0000-C000-000000000046}
inline constexpr TGUID IID_IPersist{0x0000010C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {00000109-0000-0000-C000-000000000046}
inline constexpr TGUID IID_IPersistStream{0x00000109, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {0000000F-0000-0000-C000-000000000046}
inline constexpr TGUID IID_IMoniker{0x0000000F, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {0000000E-0000-0000-C000-000000000046}
inline constexpr TGUID IID_IBindCtx{0x0000000E, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Virtual inheritance gives a class that implements several of these interfaces a single IUnknown,
// and so one weak reference for AnswerInterfaces to lock. It also means that getting from IUnknown
// back to an interface takes a dynamic cast.
class IBinding : public virtual IUnknown {
 public:
  // Each interface needs its own IID. Without this line the name would still compile, but resolve
  // to the IUnknown id inherited from the base, and queries for the real id would fail.
  static constexpr TGUID IID = IID_IBinding;

  virtual HRESULT Abort() = 0;
  virtual HRESULT Suspend() = 0;
  virtual HRESULT Resume() = 0;
  virtual HRESULT SetPriority(int32_t priority) = 0;
  virtual HRESULT GetPriority(int32_t* priority) = 0;
  virtual HRESULT GetBindResult(TGUID* protocol, uint32_t* result, WideString* result_text) = 0;
};

// Calls for one binding are bracketed by OnStartBinding and OnStopBinding.
class IBindStatusCallback : public virtual IUnknown {
 public:
  static constexpr TGUID IID = IID_IBindStatusCallback;

  // A callback that keeps binding keeps it alive. If the binding holds the callback too, the two
  // form a cycle until one side lets go, for which OnStopBinding is the natural place.
  virtual HRESULT OnStartBinding(uint32_t reserved, const std::shared_ptr<IBinding>& binding) = 0;
  virtual HRESULT GetPriority(int32_t* priority) = 0;
  virtual HRESULT OnLowResource(uint32_t reserved) = 0;
  // progress_max may be 0 when the total is not known, so check it before working out a
  // percentage.
  virtual HRESULT OnProgress(uint32_t progress, uint32_t progress_max, uint32_t status_code,
                             const char16_t* status_text) = 0;
  virtual HRESULT OnStopBinding(HRESULT result, const char16_t* error) = 0;
  virtual HRESULT GetBindInfo(uint32_t* bind_flags, BINDINFO* bind_info) = 0;
  // size counts the data available so far, not just what is new since the last call. The raw
  // pointers pass no ownership; to read on after the call, copy medium->pstm.
  virtual HRESULT OnDataAvailable(uint32_t flags, uint32_t size, FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT OnObjectAvailable(const TGUID& iid, const std::shared_ptr<IUnknown>& object) = 0;
};

// Not derived from IBindStatusCallback: a binding reaches it by asking the callback object through
// QueryInterface, which may answer with another object.
class IHttpNegotiate : public virtual IUnknown {
 public:
  static constexpr TGUID IID = IID_IHttpNegotiate;

  virtual HRESULT BeginningTransaction(const char16_t* url, const char16_t* headers, uint32_t reserved,
                                       WideString* additional_headers) = 0;
  virtual HRESULT OnResponse(uint32_t response_code, const char16_t* response_headers,
                             const char16_t* request_headers, WideString* additional_request_headers) = 0;
};

// A bind context keeps named objects for the monikers bound with it.
class IBindCtx : public virtual IUnknown {
 public:
  static constexpr TGUID IID = IID_IBindCtx;

  virtual HRESULT RegisterObjectParam(const WideString& key, const std::shared_ptr<IUnknown>& object) = 0;
  // E_FAIL and object empty when nothing is registered under key.
  virtual HRESULT GetObjectParam(const WideString& key, std::shared_ptr<IUnknown>& object) = 0;
  // TBindCtx answers S_FALSE when the key was not there, which still counts as success under
  // Succeeded().
  virtual HRESULT RevokeObjectParam(const WideString& key) = 0;
};

// The persistence methods are declared here directly, not inherited. AnswerInterfaces<IMoniker>
// therefore does not match IID_IPersist or IID_IPersistStream; an implementer who offers those
// must compare the ids itself.
class IMoniker : public virtual IUnknown {
 public:
  static constexpr TGUID IID = IID_IMoniker;

  // IPersist, IPersistStream.
  virtual HRESULT GetClassID(TGUID* class_id) = 0;
  // A yes-or-no answer given as S_OK or S_FALSE, as in IsEqual and IsRunning. Both pass
  // Succeeded(), so compare with S_OK.
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, bool clear_dirty) = 0;
  virtual HRESULT GetSizeMax(uint64_t* size) = 0;
  // IMoniker.
  virtual HRESULT BindToObject(IBindCtx* bc, IMoniker* mk_to_left, const TGUID& iid,
                               std::shared_ptr<IUnknown>& object) = 0;
  // With MK_S_ASYNCHRONOUS object may be empty on return, and the data comes through the callback
  // registered on bc.
  virtual HRESULT BindToStorage(IBindCtx* bc, IMoniker* mk_to_left, const TGUID& iid,
                                std::shared_ptr<IUnknown>& object) = 0;
  // Here mk_to_left points to a shared_ptr, unlike in the other methods, so the call can replace
  // the caller's left moniker.
  virtual HRESULT Reduce(IBindCtx* bc, uint32_t how_far, std::shared_ptr<IMoniker>* mk_to_left,
                         std::shared_ptr<IMoniker>& reduced) = 0;
  virtual HRESULT ComposeWith(IMoniker* right, bool only_if_not_generic, std::shared_ptr<IMoniker>& composite) = 0;
  virtual HRESULT Enum(bool forward, std::shared_ptr<IUnknown>& enum_moniker) = 0;
  virtual HRESULT IsEqual(IMoniker* other) = 0;
  virtual HRESULT Hash(uint32_t* hash) = 0;
  virtual HRESULT IsRunning(IBindCtx* bc, IMoniker* mk_to_left, IMoniker* mk_newly_running) = 0;
  virtual HRESULT GetTimeOfLastChange(IBindCtx* bc, IMoniker* mk_to_left, int64_t* file_time) = 0;
  virtual HRESULT Inverse(std::shared_ptr<IMoniker>& inverse) = 0;
  virtual HRESULT CommonPrefixWith(IMoniker* other, std::shared_ptr<IMoniker>& prefix) = 0;
  virtual HRESULT RelativePathTo(IMoniker* other, std::shared_ptr<IMoniker>& relative_path) = 0;
  virtual HRESULT GetDisplayName(IBindCtx* bc, IMoniker* mk_to_left, WideString& display_name) = 0;
  // eaten receives how many characters of display_name were used, which may be fewer than all.
  virtual HRESULT ParseDisplayName(IBindCtx* bc, IMoniker* mk_to_left, const WideString& display_name,
                                   uint32_t* eaten, std::shared_ptr<IMoniker>& result) = 0;
  virtual HRESULT IsSystemMoniker(uint32_t* system_kind) = 0;
};
