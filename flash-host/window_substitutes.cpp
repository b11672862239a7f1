// The substitutes for window classes, windows, cursors and menus.
#include <cstring>

#include "flash-host/flash_host_state.h"
#include "flash-host/image_resources.h"
#include "flash-host/substituted_imports.h"
#include "platform/rtl/format.h"
#include "platform/rtl/text.h"

namespace {

// CreateIconFromResource's format version for cursors and icons of
// Windows 3.0 and later.
constexpr DWORD kIconResourceVersion = 0x30000;
// A cursor group: a 6-byte header whose last word counts the 14-byte
// entries that follow.
constexpr uint32_t kGroupHeader = 6;
constexpr uint32_t kGroupEntry = 14;

// Takes the lock for the map alone and releases it on return, so it is not held during the
// system's registration calls. Without a map nothing is recorded.
void RecordClassName(WideStringView asked, WideStringView substituted) {
  TFlashHostState& host = FlashHost();
  std::lock_guard guard(host.ClassNamesLock);
  if (host.WindowClassNames) host.WindowClassNames->Add(asked, substituted);
}

// False means either no map or no entry; both make the caller keep the class name it was given.
bool FindClassName(WideStringView asked, WideString& substituted) {
  TFlashHostState& host = FlashHost();
  std::lock_guard guard(host.ClassNamesLock);
  return host.WindowClassNames && host.WindowClassNames->Find(asked, substituted);
}

// These overloads let the templates below serve both character widths. In NativeOf the pointer is
// unused and only its type selects the result: AnsiString for char, WideString for char16_t.
WideString WideOf(const char* text) { return AnsiToWide(text); }
WideString WideOf(const char16_t* text) { return WideString(text); }
AnsiString NativeOf(const char*, const WideString& text) { return WideToAnsi(text); }
WideString NativeOf(const char16_t*, const WideString& text) { return text; }

// The four class substitutes in one: the class structure is copied, put
// under the host's instance and the substituted name, and registered anew.
template <class WindowClass, class Char>
ATOM RegisterRenamed(const WindowClass* window_class, ATOM (*register_class)(const WindowClass*),
                     BOOL (*unregister_class)(const Char*, HINSTANCE)) {
  // A missing structure or name is left for the system to judge, and an atom has no text to
  // rename.
  if (window_class == nullptr || window_class->lpszClassName == nullptr ||
      IsIntResource(window_class->lpszClassName)) {
    return register_class(window_class);
  }
  // The engine's structure is const and stays as it was; only the copy is changed.
  WindowClass copy = *window_class;
  copy.hInstance = kProgramInstance;
  const WideString asked = WideOf(window_class->lpszClassName);
  const WideString renamed = SubstitutedClassName(asked);
  // Recorded under the name the engine asked for, since that is what it will later pass to
  // CreateWindowEx.
  RecordClassName(asked, renamed);
  const auto native_name = NativeOf(window_class->lpszClassName, renamed);
  // A class left from an earlier registration would make the new one fail as a duplicate. The
  // result is ignored because usually there is none to remove.
  unregister_class(native_name.c_str(), copy.hInstance);
  // Points into native_name, which must therefore live until the registration call returns.
  copy.lpszClassName = native_name.c_str();
  return register_class(&copy);
}

// The class argument of CreateWindowEx, renamed when the map knows it.
template <class Char>
auto RenamedClass(const Char* class_name) {
  // Stays empty unless the map knows the class; the window substitutes take empty as "use the
  // original argument".
  decltype(NativeOf(class_name, WideString())) renamed;
  WideString found;
  // The null and atom tests come first because WideOf reads the argument as text.
  if (class_name != nullptr && !IsIntResource(class_name) && FindClassName(WideOf(class_name), found)) {
    renamed = NativeOf(class_name, found);
  }
  return renamed;
}

}  // namespace

WideString SubstitutedClassName(WideStringView class_name) {
  // The address of one of the host's own process-wide objects: fixed for
  // this module, different in any other module that carries a host.
  const auto module_number = static_cast<int64_t>(reinterpret_cast<uintptr_t>(&FlashHost()));
  // For example, class "Button" with the object at 0x10002000 becomes
  // FlashHostControl_Button_268443648.
  return Format(u"FlashHostControl_%s_%d", {WideString(class_name), module_number});
}

// The two function pointers fix the structure and character types of the template, so both must be
// of the same A or W form.
ATOM HostRegisterClassExA(const WNDCLASSEXA* c) { return RegisterRenamed(c, &::RegisterClassExA, &::UnregisterClassA); }
ATOM HostRegisterClassA(const WNDCLASSA* c) { return RegisterRenamed(c, &::RegisterClassA, &::UnregisterClassA); }
ATOM HostRegisterClassExW(const WNDCLASSEXW* c) { return RegisterRenamed(c, &::RegisterClassExW, &::UnregisterClassW); }
ATOM HostRegisterClassW(const WNDCLASSW* c) { return RegisterRenamed(c, &::RegisterClassW, &::UnregisterClassW); }

HWND HostCreateWindowExA(DWORD ex_style, const char* class_name, const char* window_name, DWORD style, int32_t x,
                         int32_t y, int32_t width, int32_t height, HWND parent, HMENU menu, HINSTANCE instance,
                         void* param) {
  const AnsiString renamed = RenamedClass(class_name);
  // Windows finds a class by name and instance together, so the instance must be the one
  // RegisterRenamed used. The local string keeps the name alive during the call.
  return ::CreateWindowExA(ex_style, renamed.empty() ? class_name : renamed.c_str(), window_name, style, x, y, width,
                           height, parent, menu, instance != 0 ? kProgramInstance : 0, param);
}

HWND HostCreateWindowExW(DWORD ex_style, const char16_t* class_name, const char16_t* window_name, DWORD style,
                         int32_t x, int32_t y, int32_t width, int32_t height, HWND parent, HMENU menu,
                         HINSTANCE instance, void* param) {
  const WideString renamed = RenamedClass(class_name);
  // As in the ANSI form, a zero instance is passed on as zero.
  return ::CreateWindowExW(ex_style, renamed.empty() ? class_name : renamed.c_str(), window_name, style, x, y, width,
                           height, parent, menu, instance != 0 ? kProgramInstance : 0, param);
}

HCURSOR HostLoadCursorA(HINSTANCE instance, const char* cursor_name) {
  // With no instance the name means one of the system's own cursors, which no mapped image holds.
  if (instance == 0) return ::LoadCursorA(0, cursor_name);
  if (cursor_name == nullptr) return 0;
  TSavedCursors* cache = FlashHost().SavedCursors.get();
  HCURSOR cursor = 0;
  // A hit returns the same handle as before, so repeated loads create no further cursors.
  if (cache && cache->Find(instance, cursor_name, cursor)) return cursor;
  const uint8_t* group = nullptr;
  uint32_t group_size = 0;
  if (!FindImageResourceAnyLanguage(instance, MakeIntResource(RT_GROUP_CURSOR), cursor_name, group, group_size)) {
    return 0;
  }
  // The system's lookup reads the whole group: it must be there.
  uint16_t count = 0;
  // The header must be complete before the count is read from its bytes 4 and 5.
  if (group_size < kGroupHeader) return 0;
  std::memcpy(&count, group + 4, sizeof count);
  // A count of 2 needs 6 + 14 * 2 = 34 bytes. The sum is made in 64 bits.
  if (kGroupHeader + uint64_t{kGroupEntry} * count > group_size) return 0;
  // Picks the group's best match for the current display; FALSE asks for a cursor rather than an
  // icon. The answer is the id of an RT_CURSOR resource, or 0 on failure.
  const int32_t id = ::LookupIconIdFromDirectory(group, FALSE);
  const uint8_t* bits = nullptr;
  uint32_t size = 0;
  // The id has to fit 16 bits, or the cast below would drop its upper part and name another
  // resource.
  if (id <= 0 || id > 0xFFFF ||
      !FindImageResourceAnyLanguage(instance, MakeIntResource(RT_CURSOR), MakeIntResource(static_cast<uint16_t>(id)),
                                    bits, size)) {
    return 0;
  }
  // With FALSE the data is read as a cursor, whose resource begins with the hotspot.
  cursor = ::CreateIconFromResource(bits, size, FALSE, kIconResourceVersion);
  // Failures are not cached, so the next request for the name tries again.
  if (cursor != 0 && cache) cache->Add(cursor, instance, cursor_name);
  return cursor;
}

// Builds a new menu from the image's template on each call; unlike cursors, menus are not cached,
// so each handle is the caller's own.
HMENU HostLoadMenuA(HINSTANCE instance, const char* menu_name) {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  if (menu_name == nullptr || !FindImageResourceAnyLanguage(instance, MakeIntResource(RT_MENU), menu_name, data, size)) {
    return 0;
  }
  return ::LoadMenuIndirectA(data);
}
