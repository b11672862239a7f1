#include "platform/flash/window_system.h"

#include <cstring>

#include "platform/rtl/format.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/text.h"

namespace {

constexpr const char16_t* kSystemClasses[] = {u"BUTTON", u"EDIT", u"STATIC", u"LISTBOX", u"COMBOBOX",
                                              u"SCROLLBAR", u"#32770"};
constexpr uint16_t kSystemCursors[] = {IDC_ARROW, IDC_IBEAM, IDC_WAIT, IDC_CROSS, IDC_HAND};
constexpr HCURSOR kFirstSystemCursor = 0x00000100;

bool SameClassName(WideStringView a, WideStringView b) { return LocaleCompareWide(a, b, false) == 0; }

WideString TextOf(const char* text) { return text ? AnsiToWide(text) : WideString(); }
WideString TextOf(const char16_t* text) { return text ? WideString(text) : WideString(); }

// The class argument as a name: a text, or "#<atom>".
template <class Char>
WideString ClassArgument(const Char* name) {
  if (IsIntResource(name)) return Format(u"#%d", {ResourceId(name)});
  return TextOf(name);
}

}  // namespace

// The window system's state is reached through this one set of helpers, so
// every path takes the lock the same way.
class TWindowSystemImpl {
 public:
  template <class Char>
  static ATOM Register(const Char* class_name, HINSTANCE instance, UINT style, WNDPROC proc) {
    TWindowSystem& s = WindowSystem();
    std::lock_guard guard(s.FLock);
    if (class_name == nullptr || IsIntResource(class_name)) {
      s.FLastError = ERROR_CLASS_DOES_NOT_EXIST;
      return 0;
    }
    const WideString name = TextOf(class_name);
    for (const TRegisteredClass& c : s.FClasses) {
      if (c.Instance == instance && SameClassName(c.Name, name)) {
        s.FLastError = ERROR_CLASS_ALREADY_EXISTS;
        return 0;
      }
    }
    const ATOM atom = s.FNextAtom++;
    s.FClasses.push_back({atom, instance, name, style, proc});
    return atom;
  }

  template <class Char>
  static BOOL Unregister(const Char* class_name, HINSTANCE instance) {
    TWindowSystem& s = WindowSystem();
    std::lock_guard guard(s.FLock);
    for (auto it = s.FClasses.begin(); it != s.FClasses.end(); ++it) {
      const bool match = IsIntResource(class_name) ? it->Atom == ResourceId(class_name)
                                                   : SameClassName(it->Name, TextOf(class_name));
      if (match && it->Instance == instance) {
        s.FUnregistered.push_back(it->Name);
        s.FClasses.erase(it);
        return TRUE;
      }
    }
    s.FLastError = ERROR_CLASS_DOES_NOT_EXIST;
    return FALSE;
  }

  template <class Char>
  static HWND Create(DWORD ex_style, const Char* class_name, const Char* window_name, DWORD style, int32_t x,
                     int32_t y, int32_t width, int32_t height, HWND parent, HMENU menu, HINSTANCE instance,
                     void* param) {
    TWindowSystem& s = WindowSystem();
    std::lock_guard guard(s.FLock);
    const WideString name = ClassArgument(class_name);
    bool known = false;
    for (const TRegisteredClass& c : s.FClasses) {
      known = known || (IsIntResource(class_name) ? c.Atom == ResourceId(class_name)
                                                  : c.Instance == instance && SameClassName(c.Name, name));
    }
    for (const char16_t* system_class : kSystemClasses) known = known || SameClassName(system_class, name);
    if (!known) {
      s.FLastError = ERROR_CANNOT_FIND_WND_CLASS;
      return 0;
    }
    TCreatedWindow w;
    w.Handle = s.FNextHandle;
    s.FNextHandle += 4;
    w.ExStyle = ex_style;
    w.ClassName = name;
    w.WindowName = TextOf(window_name);
    w.Style = style;
    w.X = x, w.Y = y, w.Width = width, w.Height = height;
    w.Parent = parent;
    w.Menu = menu;
    w.Instance = instance;
    w.Param = param;
    s.FWindows.push_back(w);
    return w.Handle;
  }

  static HICON Icon(const BYTE* bits, DWORD size, BOOL icon, DWORD version) {
    TWindowSystem& s = WindowSystem();
    std::lock_guard guard(s.FLock);
    if (bits == nullptr || size == 0) return 0;
    TCreatedCursor c;
    c.Handle = s.FNextHandle;
    s.FNextHandle += 4;
    c.Bits.assign(bits, bits + size);
    c.Icon = icon;
    c.Version = version;
    s.FCursors.push_back(std::move(c));
    return s.FCursors.back().Handle;
  }

  static HMENU Menu(const void* menu_template) {
    TWindowSystem& s = WindowSystem();
    std::lock_guard guard(s.FLock);
    if (menu_template == nullptr) return 0;
    const HMENU handle = s.FNextHandle;
    s.FNextHandle += 4;
    s.FMenus.push_back({handle, menu_template});
    return handle;
  }
};

ATOM RegisterClassA(const WNDCLASSA* c) {
  return c ? TWindowSystemImpl::Register(c->lpszClassName, c->hInstance, c->style, c->lpfnWndProc) : 0;
}
ATOM RegisterClassW(const WNDCLASSW* c) {
  return c ? TWindowSystemImpl::Register(c->lpszClassName, c->hInstance, c->style, c->lpfnWndProc) : 0;
}
ATOM RegisterClassExA(const WNDCLASSEXA* c) {
  if (!c || c->cbSize != sizeof(WNDCLASSEXA)) return 0;
  return TWindowSystemImpl::Register(c->lpszClassName, c->hInstance, c->style, c->lpfnWndProc);
}
ATOM RegisterClassExW(const WNDCLASSEXW* c) {
  if (!c || c->cbSize != sizeof(WNDCLASSEXW)) return 0;
  return TWindowSystemImpl::Register(c->lpszClassName, c->hInstance, c->style, c->lpfnWndProc);
}
BOOL UnregisterClassA(const char* class_name, HINSTANCE instance) {
  return class_name ? TWindowSystemImpl::Unregister(class_name, instance) : FALSE;
}
BOOL UnregisterClassW(const char16_t* class_name, HINSTANCE instance) {
  return class_name ? TWindowSystemImpl::Unregister(class_name, instance) : FALSE;
}

HWND CreateWindowExA(DWORD ex_style, const char* class_name, const char* window_name, DWORD style, int32_t x,
                     int32_t y, int32_t width, int32_t height, HWND parent, HMENU menu, HINSTANCE instance,
                     void* param) {
  if (!class_name) return 0;
  return TWindowSystemImpl::Create(ex_style, class_name, window_name, style, x, y, width, height, parent, menu,
                                   instance, param);
}

HWND CreateWindowExW(DWORD ex_style, const char16_t* class_name, const char16_t* window_name, DWORD style,
                     int32_t x, int32_t y, int32_t width, int32_t height, HWND parent, HMENU menu,
                     HINSTANCE instance, void* param) {
  if (!class_name) return 0;
  return TWindowSystemImpl::Create(ex_style, class_name, window_name, style, x, y, width, height, parent, menu,
                                   instance, param);
}

HCURSOR LoadCursorA(HINSTANCE instance, const char* cursor_name) {
  if (instance != 0 || !IsIntResource(cursor_name)) return 0;
  for (size_t i = 0; i < std::size(kSystemCursors); ++i) {
    if (kSystemCursors[i] == ResourceId(cursor_name)) return kFirstSystemCursor + i;
  }
  return 0;
}

int32_t LookupIconIdFromDirectory(const BYTE* directory, BOOL icon) {
  // Group header: reserved, type (1 icon, 2 cursor), count; then 14-byte
  // entries whose first word is the width (a byte for icons) and whose last
  // word is the resource id.
  constexpr size_t kHeader = 6, kEntry = 14, kIdAt = 12;
  if (directory == nullptr) return 0;
  uint16_t type, count;
  std::memcpy(&type, directory + 2, 2);
  std::memcpy(&count, directory + 4, 2);
  if (count == 0 || type != (icon ? 1 : 2)) return 0;
  auto word = [&](size_t entry, size_t at) {
    uint16_t value;
    std::memcpy(&value, directory + kHeader + entry * kEntry + at, 2);
    return value;
  };
  for (size_t i = 0; i < count; ++i) {
    const uint16_t width = icon ? static_cast<uint16_t>(directory[kHeader + i * kEntry]) : word(i, 0);
    if (width == 32) return word(i, kIdAt);
  }
  return word(0, kIdAt);
}

HICON CreateIconFromResource(const BYTE* bits, DWORD size, BOOL icon, DWORD version) {
  return TWindowSystemImpl::Icon(bits, size, icon, version);
}

HMENU LoadMenuIndirectA(const void* menu_template) { return TWindowSystemImpl::Menu(menu_template); }

std::vector<TRegisteredClass> TWindowSystem::Classes() const { return Copy(FClasses); }
std::vector<TCreatedWindow> TWindowSystem::Windows() const { return Copy(FWindows); }
std::vector<TCreatedCursor> TWindowSystem::Cursors() const { return Copy(FCursors); }
std::vector<TLoadedMenu> TWindowSystem::Menus() const { return Copy(FMenus); }
std::vector<WideString> TWindowSystem::Unregistered() const { return Copy(FUnregistered); }

DWORD TWindowSystem::LastError() const {
  std::lock_guard guard(FLock);
  return FLastError;
}
void TWindowSystem::Reset() {
  std::lock_guard guard(FLock);
  FClasses.clear();
  FWindows.clear();
  FCursors.clear();
  FMenus.clear();
  FUnregistered.clear();
  FLastError = 0;
}

TWindowSystem& WindowSystem() {
  static TWindowSystem system;
  return system;
}
