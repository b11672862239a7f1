// The component object model's base: result codes, interface and class ids,
// IUnknown and IClassFactory.
//
// Interfaces are abstract C++ classes held by std::shared_ptr; asking an
// object for a further interface is a dynamic_cast, and "release" is
// dropping the pointer. No object counts its own references.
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

class IUnknown {
 public:
  virtual ~IUnknown() = default;
};

class IClassFactory : public virtual IUnknown {
 public:
  // Makes one object of the factory's class offering iid; outer is the
  // aggregating object or nullptr.
  virtual HRESULT CreateInstance(IUnknown* outer, const TGUID& iid, std::shared_ptr<IUnknown>& object) = 0;
  virtual HRESULT LockServer(bool lock) = 0;
};
