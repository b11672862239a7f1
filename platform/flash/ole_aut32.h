// The stand-in "oleaut32.dll": type libraries, as far as a program
// registers a component's library for its user or for all users. No file
// is parsed: a type library "loads" from any existing regular file, and
// registering succeeds when the file named exists. Every call is recorded,
// with its path and result, for tests to examine.
//
// Thread safety: the record is guarded.
#pragma once

#include <memory>
#include <vector>

#include "platform/com/com_interfaces.h"
#include "platform/flash/win32_types.h"
#include "platform/rtl/types.h"

inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = static_cast<HRESULT>(0x80029C4Au);

enum SYSKIND : int32_t { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3 };

struct TLIBATTR {
  TGUID guid;
  LCID lcid = 0;
  SYSKIND syskind = SYS_WIN32;
  WORD wMajorVerNum = 1;
  WORD wMinorVerNum = 0;
  WORD wLibFlags = 0;
};

class ITypeLib : public virtual IUnknown {
 public:
  static constexpr TGUID IID{0x00020402, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  // The library's identity: here the null id, version 1.0, neutral locale,
  // 32-bit kind.
  virtual HRESULT GetLibAttr(TLIBATTR& attributes) = 0;
};

// TYPE_E_CANTLOADLIBRARY for a name that is no regular file.
HRESULT LoadTypeLib(const char16_t* file, std::shared_ptr<ITypeLib>& library);
// E_INVALIDARG without a library; TYPE_E_CANTLOADLIBRARY when the path
// names no regular file.
HRESULT RegisterTypeLib(ITypeLib* library, const char16_t* full_path, const char16_t* help_folder);
HRESULT RegisterTypeLibForUser(ITypeLib* library, const char16_t* full_path, const char16_t* help_folder);
HRESULT UnRegisterTypeLibForUser(const TGUID& library_id, WORD major, WORD minor, LCID locale, SYSKIND kind);
void OaEnablePerUserTLibRegistration();

// The procedures' types, as GetProcAddress hands them out
// (ProcedureTarget<TRegisterTypeLibForUser>(address), ...).
using TLoadTypeLib = decltype(LoadTypeLib);
using TRegisterTypeLib = decltype(RegisterTypeLib);
using TRegisterTypeLibForUser = decltype(RegisterTypeLibForUser);
using TUnRegisterTypeLibForUser = decltype(UnRegisterTypeLibForUser);
using TOaEnablePerUserTLibRegistration = decltype(OaEnablePerUserTLibRegistration);

struct TTypeLibraryCall {
  AnsiString Function;  // "LoadTypeLib", "RegisterTypeLibForUser", ...
  WideString Path;      // "" for the calls without one
  HRESULT Result = S_OK;
  friend bool operator==(const TTypeLibraryCall&, const TTypeLibraryCall&) = default;
};

std::vector<TTypeLibraryCall> TypeLibraryCalls();
void ClearTypeLibraryCalls();
