// The component object model's base: result codes, interface and class ids,
// IUnknown and IClassFactory.
//
// Interfaces are abstract C++ classes held by std::shared_ptr, whose counts
// are atomic; "release" is dropping the pointer and an object goes when the
// last one is dropped, never earlier. No object counts its own references.
// Every interface names its id as a static member IID, and asking an object
// for a further interface goes through IUnknown::QueryInterface, so that an
// object may answer with another object's interface (a forwarding callback
// hands out the one it forwards to); QueryInterface<I>(object) is the typed
// form.
#pragma once

#include <cstdint>
#include <memory>

using HRESULT = int32_t;

// Result codes, as the system numbers them.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);

inline constexpr bool Succeeded(HRESULT result) { return result >= 0; }

// A 128-bit interface or class id in its in-memory form.
struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};

  friend bool operator==(const TGUID&, const TGUID&) = default;
};

// {00000000-0000-0000-C000-000000000046}
inline constexpr TGUID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {00000001-0000-0000-C000-000000000046}
inline constexpr TGUID IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Objects are made with std::make_shared (or handed to a shared_ptr at
// once), so that QueryInterface can hand out counted views of them.
class IUnknown : public std::enable_shared_from_this<IUnknown> {
 public:
  static constexpr TGUID IID = IID_IUnknown;

  virtual ~IUnknown() = default;

  // S_OK and the object's view for iid, or E_NOINTERFACE and object empty.
  // This answers for IUnknown only; a class lists its interfaces with
  // AnswerInterfaces.
  virtual HRESULT QueryInterface(const TGUID& iid, std::shared_ptr<IUnknown>& object);
};

// The interface I of object (its own or one it hands out); nullptr when it
// has none.
template <class I>
std::shared_ptr<I> QueryInterface(IUnknown& object) {
  std::shared_ptr<IUnknown> found;
  if (object.QueryInterface(I::IID, found) != S_OK) return nullptr;
  return std::dynamic_pointer_cast<I>(found);
}

// QueryInterface of a class that implements the interfaces Is: IUnknown
// and each I whose id is asked for give the object itself; anything else
// E_NOINTERFACE. An object not held by a shared_ptr has no view to give.
template <class... Is>
HRESULT AnswerInterfaces(IUnknown& self, const TGUID& iid, std::shared_ptr<IUnknown>& object) {
  object.reset();
  if (!(iid == IID_IUnknown || ((iid == Is::IID) || ...))) return E_NOINTERFACE;
  object = self.weak_from_this().lock();
  return object ? S_OK : E_NOINTERFACE;
}

class IClassFactory : public virtual IUnknown {
 public:
  static constexpr TGUID IID = IID_IClassFactory;

  // Makes one object of the factory's class offering iid; outer is the
  // aggregating object or nullptr.
  virtual HRESULT CreateInstance(IUnknown* outer, const TGUID& iid, std::shared_ptr<IUnknown>& object) = 0;
  virtual HRESULT LockServer(bool lock) = 0;
};
