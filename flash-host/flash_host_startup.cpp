/*
 * Builds and tears down the state that the Flash host shares across the process. FlashHostStartup
 * fills the single TFlashHostState and FlashHostShutdown releases its resources; a timer set up
 * between them calls TrimWorkingSet. The window class names are changed under ClassNamesLock, the
 * sound and wave-out fields under HostLock.
 */
#include "flash-host/flash_host_startup.h"

#include "flash-host/flash_code_provider.h"
#include "flash-host/flash_host_state.h"
#include "platform/com/url_moniker.h"
#include "platform/flash/procedure_table.h"
#include "platform/flash/system_modules.h"
#include "platform/flash/virtual_memory.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/fpu_control.h"
#include "platform/ui/message_loop.h"

TFlashHostState& FlashHost() {
  // Made on the first call; the language guarantees one initialisation even when threads race for
  // it.
  static TFlashHostState state;
  return state;
}

void FlashHostStartup() {
  TFlashHostState& host = FlashHost();
  Set8087CW(kFlashHostControlWord);
  AdoptFlashOCXCodeProvider(std::make_unique<TFlashOCXCodeProviderBasedOnSystemInstalledOCX>());
  {
    std::lock_guard guard(host.ClassNamesLock);
    host.WindowClassNames = std::make_unique<TMapString2String>();
  }
  host.ContentManager = std::make_unique<TContentManager>();
  {
    std::lock_guard guard(host.HostLock);
    host.SoundEnabled = true;
  }
  SetProcessResourceCallback(nullptr);
  host.UrlMon = ::LoadLibraryA("urlmon.dll");
  // A throw leaves the earlier steps in place, as nothing here rolls them back; FlashHostShutdown
  // tests the library handles for 0 before it frees them.
  if (host.UrlMon == 0) throw Exception(u"LoadLibrary(urlmon.dll) failed");
  host.CreateURLMoniker = ::GetProcAddress(host.UrlMon, "CreateURLMoniker");
  if (host.CreateURLMoniker == 0) throw Exception(u"GetProcAddress(CreateURLMoniker) failed");
  host.RegisterBindStatusCallback = ::GetProcAddress(host.UrlMon, "RegisterBindStatusCallback");
  if (host.RegisterBindStatusCallback == 0) throw Exception(u"GetProcAddress(RegisterBindStatusCallback) failed");
  // The system's URL moniker answers asynchronous binds from the message loop.
  host.URLDeliveryPart = AddMessageLoopPart([] { DeliverURLBindings(); });
  host.User32 = ::LoadLibraryA("user32.dll");
  if (host.User32 == 0) throw Exception(u"LoadLibrary(user32.dll) failed");
  {
    std::lock_guard guard(host.HostLock);
    host.Volume = 100;
    host.WaveOutMap = std::make_unique<TMapCardinal2Cardinal>();
  }
  host.SavedCursors = std::make_unique<TSavedCursors>();
  host.WorkingSetTimer = std::make_unique<TTimer>();
  host.WorkingSetTimer->SetInterval(kWorkingSetTrimInterval);
  host.WorkingSetTimer->OnTimer = [](TTimer&) { TrimWorkingSet(); };
  host.WorkingSetTimer->SetEnabled(true);
}

void FlashHostShutdown() {
  TFlashHostState& host = FlashHost();
  FreeFlashOCXCodeProvider();
  {
    std::lock_guard guard(host.ClassNamesLock);
    host.WindowClassNames.reset();
  }
  host.ContentManager.reset();
  // The message loop part goes before urlmon.dll is freed, so no delivery runs from the loop after
  // the library is released.
  if (host.URLDeliveryPart != 0) RemoveMessageLoopPart(host.URLDeliveryPart);
  host.URLDeliveryPart = 0;
  if (host.UrlMon != 0) ::FreeLibrary(host.UrlMon);
  if (host.User32 != 0) ::FreeLibrary(host.User32);
  // Zeroed handles keep a second shutdown from freeing the libraries again.
  host.UrlMon = host.User32 = 0;
  // These addresses point into urlmon.dll and mean nothing once it is released.
  host.CreateURLMoniker = host.RegisterBindStatusCallback = 0;
  {
    std::lock_guard guard(host.HostLock);
    host.WaveOutMap.reset();
  }
  host.SavedCursors.reset();
  host.WorkingSetTimer.reset();
}

void TrimWorkingSet() {
  const HMODULE kernel32 = ::LoadLibraryA("kernel32.dll");
  if (kernel32 == 0) return;
  using TSetProcessWorkingSetSize = BOOL(HANDLE, SIZE_T, SIZE_T);
  const FARPROC address = ::GetProcAddress(kernel32, "SetProcessWorkingSetSize");
  // The function is looked up at run time, and if it is missing the trim is silently skipped.
  if (auto* trim = ProcedureTarget<TSetProcessWorkingSetSize>(address)) {
    // Passing -1 for both sizes asks Windows to take as many pages as possible out of the working
    // set; they come back as they are touched.
    trim(::GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
  }
  ::FreeLibrary(kernel32);
}
