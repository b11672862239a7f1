/*
 * Writes the PDF reader and its viewer component to disk or into the virtual zone, then makes the
 * component's COM classes available. InstallPDFViewer drives it: it decides whether files must be
 * written, extracts them through ExtractBin, and ends with zone registration, manifests alone, or
 * RegisterPDFViewerComponents. The registration routines share two pieces of process-wide state,
 * the handle of oleaut32.dll and the mapping of the classes root. Both must be set up before the
 * calls that rely on them and undone afterwards, on the exception path too.
 */
#include "player/pdf_viewer_install.h"

#include <exception>
#include <mutex>

#include "platform/flash/ole_aut32.h"
#include "platform/flash/procedure_table.h"
#include "platform/flash/system_modules.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/vzone/zone_kit_module.h"
#include "platform/win/os_info.h"
#include "platform/win/registry.h"
#include "platform/win/registry_api.h"
#include "platform/win/special_folders.h"
#include "player/form_main.h"
#include "support/file_helpers.h"
#include "support/log_calls.h"

namespace pdf_viewer_install {

std::shared_ptr<IPDFInstallZone> g_zone;  // UI thread
// 0 means not loaded. The type library routines look their functions up through this handle, so
// LoadOleAut32 must come before them.
HMODULE g_oleaut32 = 0;

// Each name serves twice, as the resource and as the file: "PDFXVW_De" is written to
// Languages/PDFXVW_De.xml.
constexpr const char16_t* kLanguageResources[] = {
    u"PDFXVW_Ar",  u"PDFXVW_Br", u"PDFXVW_CAT", u"PDFXVW_Chs", u"PDFXVW_Cht", u"PDFXVW_Cz",  u"PDFXVW_Da",
    u"PDFXVW_De",  u"PDFXVW_EL", u"PDFXVW_FA",  u"PDFXVW_Fin", u"PDFXVW_FR",  u"PDFXVW_FRY", u"PDFXVW_Hr",
    u"PDFXVW_Hun", u"PDFXVW_IT", u"pdfxvw_jpn", u"PDFXVW_ned", u"PDFXVW_NO",  u"PDFXVW_PL",  u"PDFXVW_Pt",
    u"PDFXVW_ROM", u"pdfxvw_sk", u"PDFXVW_SPA", u"PDFXVW_SR",  u"PDFXVW_Sv",  u"pxcv_ru",    u"pxcv_ua"};

constexpr char16_t kComServer[] = u"PDFXCview.exe";
constexpr char16_t kComLibrary[] = u"PDFXCviewAx.dll";
constexpr char16_t kLibraryManifest[] = u"PDFXCviewAx.X.manifest";

// Windows looks for an external manifest under the program's full name plus ".manifest", so the
// ".exe" has to stay in it.
WideString ReaderManifest() { return WideString(kPDFReaderProgram) + u".manifest"; }

// A resource as a real file: an existing file that cannot be deleted (in
// use) is kept as it is.
bool ExtractRealBinResource(const WideString& resource, const WideString& file) {
  if (FileExists(file)) {
    DeleteFileQuiet(file);
    // The second check, not the deletion's answer, decides. A file still there counts as success,
    // so the caller goes on with its old content.
    if (FileExists(file)) return true;
  }
  return ExtractResourceToFile(resource, u"BIN", file);
}

// Once a zone is set, it also writes the real files, told apart by in_zone. Without one, a request
// for a zone file fails and nothing is written to disk in its place.
bool ExtractBin(const WideString& resource, const WideString& file, bool in_zone) {
  if (g_zone) return g_zone->ExtractBinResource(resource, file, in_zone);
  return !in_zone && ExtractRealBinResource(resource, file);
}

// The reader's main files, in order; stops at the first failure.
bool WriteMainFiles(const WideString& folder, bool in_zone) {
  const struct {
    const char16_t* resource;
    WideString file;
    // True for files that go into the zone in a zone installation. The other two are written as
    // real files in both cases, because the flag is combined with in_zone below.
    bool zone;
  } files[] = {{u"PDFXCview", kComServer, true},
               {u"PDFXCviewAx", kComLibrary, false},
               {u"resource", u"resource.dat", true},
               {u"WUXPDFViewer", kPDFReaderProgram, false}};
  for (const auto& f : files) {
    if (!ExtractBin(f.resource, folder + f.file, in_zone && f.zone)) return false;
  }
  return true;
}

// Creates the key if needed and writes its values; an empty name is the key's default value. A key
// that cannot be opened raises, which spares the caller a check per key:
// RegisterPDFViewerActiveXExe catches it once for the whole series.
void WriteKey(TRegistry& registry, const WideString& key, std::initializer_list<std::pair<const char16_t*, WideString>> values) {
  if (!registry.OpenKey(key, true)) throw Exception(u"Cannot create key " + key);
  for (const auto& [name, data] : values) registry.WriteString(name, data);
  registry.CloseKey();
}

// Gives nullptr both when the library is not loaded and when this Windows does not export the
// function, so callers have one case to handle.
template <typename F>
F* OleAut32Procedure(const char* name) {
  if (g_oleaut32 == 0) return nullptr;
  const FARPROC address = GetProcAddress(g_oleaut32, name);
  return address == 0 ? nullptr : ProcedureTarget<F>(address);
}

}  // namespace pdf_viewer_install

// Shares ownership of the zone. Passing null takes it away again, after which InstallPDFViewer
// refuses zone installations.
void SetPDFInstallZone(std::shared_ptr<IPDFInstallZone> zone) { pdf_viewer_install::g_zone = std::move(zone); }

// Ends with a separator, so callers append file names directly. The major version is part of the
// path: versions 3 and 4 of the player would keep separate copies.
WideString GetPDFViewerFolder() {
  return IncludeTrailingPathDelimiter(GetSpecialFolder(CSIDL_APPDATA)) + u"Corvane_PDF_Reader/" +
         IntToStr(PlayerVersion().Major) + u"/";
}

// The answer goes by version number: 5.1, 5.2 and everything above 5 count as supported, except
// 6.3. So 6.1 and 10.0 give True, while 5.0 falls through to False.
bool IsRegFreeCOMSupported() {
  const TOsInfo& os = OsInfo();
  if (!os.VersionKnown || os.PlatformId != VER_PLATFORM_WIN32_NT) return false;
  LogDebug(u"OS version is " + IntToStr(os.MajorVersion) + u"." + IntToStr(os.MinorVersion));
  if (os.MajorVersion == 5 && os.MinorVersion == 1) {
    LogDebug(u"Reg-Free-COM supported (xp)");
    return true;
  }
  if (os.MajorVersion == 5 && os.MinorVersion == 2) {
    LogDebug(u"Reg-Free-COM supported (server 2003)");
    return true;
  }
  if (os.MajorVersion > 5) {
    if (os.MajorVersion == 6 && os.MinorVersion == 3) {
      LogDebug(u"Windows 8.1 detected... Reg-Free COM Not supported!");
      return false;
    }
    LogDebug(u"Reg-Free-COM supported (vista or newer)");
    return true;
  }
  return false;
}

// Makes HKEY_CLASSES_ROOT point to Software\Classes of the user or the machine, for this whole
// process. A library that registers itself under the classes root then writes there instead. Each
// success needs a RestoreClassesRoot.
bool OverrideClassesRoot(bool all_users) {
  HKEY key = 0;
  if (RegOpenKeyExW(all_users ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, u"Software\\Classes", 0, KEY_ALL_ACCESS,
                    &key) != ERROR_SUCCESS) {
    return false;
  }
  const bool mapped = RegOverridePredefKey(HKEY_CLASSES_ROOT, key) == ERROR_SUCCESS;
  // The mapping holds its own reference to the key, so the handle can be closed at once.
  RegCloseKey(key);
  return mapped;
}

// A null key brings back the system's own mapping; calling this without an override in force
// changes nothing.
void RestoreClassesRoot() { RegOverridePredefKey(HKEY_CLASSES_ROOT, 0); }

// Repeated calls keep the one handle and do not count: a single FreeOleAut32 releases it, however
// often this was called.
bool LoadOleAut32() {
  using namespace pdf_viewer_install;
  if (g_oleaut32 == 0) g_oleaut32 = LoadLibraryA("oleaut32.dll");
  return g_oleaut32 != 0;
}

void FreeOleAut32() {
  using namespace pdf_viewer_install;
  if (g_oleaut32 != 0) FreeLibrary(g_oleaut32);
  g_oleaut32 = 0;
}

// Prefers the system function, which redirects this process's type library registrations to the
// current user. Where it is absent, the answer comes from registering the player's own type
// library, if asked for, or from the version: 5.1 gives True, any 6.x False.
bool EnablePerUserTLibRegistration(bool register_own_type_library, bool per_user) {
  using namespace pdf_viewer_install;
  if (auto* enable = OleAut32Procedure<TOaEnablePerUserTLibRegistration>("OaEnablePerUserTLibRegistration")) {
    enable();
    return true;
  }
  if (register_own_type_library) return RegisterOwnTypeLib(per_user);
  return OsInfo().MajorVersion != 6;
}

// E_FAIL stands for a missing function or an unloaded oleaut32.dll, so the caller treats it like
// any failed registration.
HRESULT RegisterTypeLibraryForUser(ITypeLib* library, const WideString& path) {
  auto* call = pdf_viewer_install::OleAut32Procedure<TRegisterTypeLibForUser>("RegisterTypeLibForUser");
  return call ? call(library, path.c_str(), nullptr) : E_FAIL;
}

HRESULT RegisterTypeLibraryForAllUsers(ITypeLib* library, const WideString& path) {
  auto* call = pdf_viewer_install::OleAut32Procedure<TRegisterTypeLib>("RegisterTypeLib");
  return call ? call(library, path.c_str(), nullptr) : E_FAIL;
}

WideString GetOwnModulePath() { return GetModulePath(); }

// Registers the type library inside the player's own module for the current user, or removes that
// registration when do_register is False.
bool RegisterOwnTypeLib(bool do_register) {
  const WideString own = GetOwnModulePath();
  std::shared_ptr<ITypeLib> library;
  if (own.empty() || LoadTypeLib(own.c_str(), library) != S_OK || !library) return false;
  if (do_register) return RegisterTypeLibraryForUser(library.get(), own) == S_OK;
  // Removal goes by identity, not by path: the id, version, language and system kind are read from
  // the library itself.
  TLIBATTR attributes;
  if (library->GetLibAttr(attributes) != S_OK) return false;
  auto* unregister =
      pdf_viewer_install::OleAut32Procedure<TUnRegisterTypeLibForUser>("UnRegisterTypeLibForUser");
  return unregister && unregister(attributes.guid, attributes.wMajorVerNum, attributes.wMinorVerNum, attributes.lcid,
                                  attributes.syskind) == S_OK;
}

// Runs the library's own registration inside this process, so its entries follow the classes root
// mapping in force at that moment. Only S_OK counts as success, and the module is unloaded after
// the call either way.
bool RegisterCOMLibraryByDllRegisterServer(const WideString& library) {
  LogDebug(u"register COM library \"" + library + u"\"");
  const HMODULE module = LoadLibraryW(library);
  if (module == 0) return false;
  bool result = false;
  if (const FARPROC address = GetProcAddress(module, "DllRegisterServer")) {
    const HRESULT value = ProcedureTarget<HRESULT()>(address)();
    LogDebug(u"DllRegisterServer result is: " + IntToStr(value));
    result = value == S_OK;
  }
  FreeLibrary(module);
  return result;
}

// Writes the registry entries of the component's program by hand instead of starting it to
// register itself. They go below Software\Classes of the chosen root, so no mapping of the classes
// root is needed, but oleaut32.dll must be loaded for the type library at the end.
bool RegisterPDFViewerActiveXExe(const WideString& exe, bool all_users) {
  try {
    if (!FileExists(exe)) {
      LogDebug(u"file \"" + exe + u"\" not found");
      return false;
    }
    TRegistry registry;
    registry.SetRootKey(all_users ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER);
    const WideString classes = u"Software\\Classes\\";
    const WideString prog_id = u"PDFXCview.CoPDFXCviewMgr";
    const WideString class_key = classes + u"CLSID\\" + kPDFViewerClassId;
    using pdf_viewer_install::WriteKey;
    WriteKey(registry, classes + u"AppID\\PDFXCview.EXE", {{u"", u""}, {u"AppID", u""}});
    WriteKey(registry, classes + prog_id, {{u"", u"CoPDFXCviewMgr Class"}});
    WriteKey(registry, classes + prog_id + u"\\CLSID", {{u"", kPDFViewerClassId}});
    WriteKey(registry, classes + prog_id + u"\\CurVer", {{u"", prog_id + u".1"}});
    WriteKey(registry, classes + prog_id + u".1", {{u"", u"CoPDFXCviewMgr Class"}});
    WriteKey(registry, classes + prog_id + u".1\\CLSID", {{u"", kPDFViewerClassId}});
    WriteKey(registry, class_key, {{u"", u"CoPDFXCviewMgr Class"}, {u"AppID", u""}});
    // The path is quoted because COM runs this value as a command line, and the user's folder may
    // contain spaces.
    WriteKey(registry, class_key + u"\\LocalServer32", {{u"", u"\"" + exe + u"\""}});
    WriteKey(registry, class_key + u"\\VersionIndependentProgID", {{u"", prog_id}});
    WriteKey(registry, class_key + u"\\ProgID", {{u"", prog_id + u".1"}});
    WriteKey(registry, class_key + u"\\TypeLib", {{u"", kPDFViewerTypeLibId}});
    std::shared_ptr<ITypeLib> library;
    if (LoadTypeLib(exe.c_str(), library) != S_OK || !library) {
      LogError(u"no typelib found!");
      return false;
    }
    if (all_users) {
      if (RegisterTypeLibraryForAllUsers(library.get(), exe) != S_OK) {
        LogError(u"RegisterTypeLibraryForAllUsers \"" + exe + u"\" failed!");
        return false;
      }
    } else if (RegisterTypeLibraryForUser(library.get(), exe) != S_OK) {
      LogError(u"RegisterTypeLibraryForUser \"" + exe + u"\" failed!");
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    LogError(u"Exception while registering ActiveX EXE.", e);
    return false;
  }
}

bool RegisterPDFViewerComponents() {
  bool result = true;
  try {
    const WideString folder = GetPDFViewerFolder();
    if (!OverrideClassesRoot(false)) {
      LogError(u"Override ClassesRoot failed while registering");
    } else {
      // Must come before the per-user switch, which is looked up in this library.
      LoadOleAut32();
      if (!EnablePerUserTLibRegistration(false, false)) {
        LogError(u"Enable per user tlib registration failed!");
      } else if (RegisterCOMLibraryByDllRegisterServer(folder + pdf_viewer_install::kComLibrary)) {
        LogInfo(u"registering PDF DLL ActiveX successfully");
      } else {
        LogError(u"registering PDF DLL ActiveX failed");
        result = false;
      }
      FreeOleAut32();
      // Undone before the program is registered below, since that part names its root key itself.
      RestoreClassesRoot();
    }
    // Loaded again because the branch above has released it, or was never entered.
    LoadOleAut32();
    if (RegisterPDFViewerActiveXExe(folder + pdf_viewer_install::kComServer, false)) {
      LogInfo(u"registering PDF EXE ActiveX successfully");
    } else {
      LogError(u"registering PDF EXE ActiveX failed");
      result = false;
    }
    FreeOleAut32();
  } catch (const std::exception& e) {
    LogError(u"Exception while registering componets.", e);
    // Both calls do no harm when there is nothing to undo, so it does not matter how far the
    // registration came.
    RestoreClassesRoot();
    FreeOleAut32();
    return false;
  }
  return result;
}

bool InstallPDFViewer(bool in_zone, bool force_registration, bool rewrite) {
  using namespace pdf_viewer_install;
  LogInfo(u"Installing pdf viewer files...");
  try {
    // Tested first, so that without a working zone nothing is written at all.
    if (in_zone && (!g_zone || !g_zone->IsVirtualZoneReady())) {
      LogError(u"cannot install virtual pdf viewer because initialisation of virtual zone failed!");
      return false;
    }
    const WideString folder = GetPDFViewerFolder();
    const bool reg_free = IsRegFreeCOMSupported();
    // A zone installation writes its files each time; a real one only on request or when one of
    // the files checked below is missing.
    bool must_write = in_zone || rewrite;
    for (const WideString& file : {WideString(kComServer), WideString(kComLibrary), WideString(kPDFReaderProgram),
                                   ReaderManifest()}) {
      if (!FileExists(folder + file)) must_write = true;
    }
    // The library's manifest is needed only without registration. If an earlier run without that
    // support removed it, its absence here makes the whole set be written again.
    if (reg_free && !FileExists(folder + kLibraryManifest)) must_write = true;
    if (!ForceDirectoryExists(folder) || (!in_zone && !ForceDirectoryExists(folder + u"Languages/"))) {
      LogError(u"Cannot create directories \"" + folder + u"\" or ...\\Language\\ !");
      return false;
    }
    if (must_write) {
      // A language file or the interop library that cannot be written does
      // not stop the installation.
      for (const char16_t* language : kLanguageResources) {
        ExtractBin(language, folder + u"Languages/" + language + u".xml", in_zone);
      }
      ExtractBin(u"Interop_WinHttp", folder + u"Interop.WinHttp.dll", in_zone);
    }
    if (in_zone) {
      if (!WriteMainFiles(folder, true) ||
          !ExtractBin(u"WUXPDFViewerManifest_Regfree", folder + ReaderManifest(), false)) {
        return false;
      }
      // The reader's manifest is a real file even here, like the reader itself. Both registrations
      // are attempted before the answers are combined, so a failed server does not keep the
      // library from being tried.
      LogInfo(u"registering in virtual zone is used...");
      const bool server = g_zone->RegisterZoneCOMServer(folder + kComServer);
      const bool library = g_zone->RegisterZoneCOMLibrary(folder + kComLibrary);
      return server && library;
    }
    bool complete = true;
    if (must_write) {
      complete = WriteMainFiles(folder, false);
      if (complete && reg_free) {
        complete = ExtractBin(u"WUXPDFViewerManifest", folder + ReaderManifest(), false) &&
                   ExtractBin(u"PDFXCviewAManifest", folder + kLibraryManifest, false);
      } else if (complete) {
        // This system uses registration, so a library manifest left behind is removed and the
        // reader gets the manifest variant meant for registered components.
        if (FileExists(folder + kLibraryManifest)) DeleteFileQuiet(folder + kLibraryManifest);
        complete = ExtractBin(u"WUXPDFViewerManifest_NoRegfree", folder + ReaderManifest(), false);
      }
    }
    if (!complete) {
      LogError(u"failed to extract files");
      return false;
    }
    // With manifests in place nothing has to be registered, unless the caller insists on it.
    if (reg_free && !force_registration) {
      LogInfo(u"reg free com is used...");
      return true;
    }
    LogInfo(u"reg free com is NOT used...");
    if (RegisterPDFViewerComponents()) return true;
    LogError(u"registering componets failed!");
    return false;
  } catch (const std::exception& e) {
    LogError(u"Exception while installing pdf viewer.", e);
    return false;
  }
}
