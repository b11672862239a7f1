// The PDF reader's installation: the reader and its viewer component carried
// as "BIN" resources are written into a per-user folder, and the component's
// COM parts made usable without administrator rights: registration-free
// through manifests where the system supports it, else registered under the
// current user's classes (the classes root mapped onto them for the
// library's own registration).
//
// A file that exists and cannot be deleted (in use) is reused. Every failure
// is logged and answered as False; nothing raises.
//
// Thread safety: UI thread only (the classes root's mapping is
// process-wide while a registration runs).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/rtl/types.h"
#include "platform/com/com_interfaces.h"

class ITypeLib;

// The reader's program, in the installation folder.
inline constexpr char16_t kPDFReaderProgram[] = u"Corvane PDF Reader.exe";

// The viewer component's COM identities.
inline constexpr char16_t kPDFViewerClassId[] = u"{FA8A2DAF-0603-4D2C-AB34-FAB373B571DC}";
inline constexpr char16_t kPDFViewerTypeLibId[] = u"{661EF0B7-6AD3-4988-BD89-F6C67DB04D78}";

// The installation in the virtual zone, which the zone's part provides:
// its readiness, a resource written into the zone or as a real file, and
// the zone's COM registrations. Without one, a zone installation fails.
class IPDFInstallZone {
 public:
  virtual ~IPDFInstallZone() = default;
  virtual bool IsVirtualZoneReady() = 0;
  virtual bool ExtractBinResource(const WideString& resource, const WideString& file, bool in_zone) = 0;
  virtual bool RegisterZoneCOMServer(const WideString& file) = 0;
  virtual bool RegisterZoneCOMLibrary(const WideString& file) = 0;
};
void SetPDFInstallZone(std::shared_ptr<IPDFInstallZone> zone);

// True when the reader is ready to start.
bool InstallPDFViewer(bool in_zone, bool force_registration, bool rewrite);
// The user's application-data folder + "Corvane_PDF_Reader/<major>/".
WideString GetPDFViewerFolder();
bool IsRegFreeCOMSupported();
bool RegisterPDFViewerComponents();
bool RegisterPDFViewerActiveXExe(const WideString& exe, bool all_users);
bool RegisterCOMLibraryByDllRegisterServer(const WideString& library);
bool OverrideClassesRoot(bool all_users);
void RestoreClassesRoot();
bool LoadOleAut32();
void FreeOleAut32();
bool EnablePerUserTLibRegistration(bool register_own_type_library, bool per_user);
HRESULT RegisterTypeLibraryForUser(ITypeLib* library, const WideString& path);
HRESULT RegisterTypeLibraryForAllUsers(ITypeLib* library, const WideString& path);
bool RegisterOwnTypeLib(bool do_register);
WideString GetOwnModulePath();
