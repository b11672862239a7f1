/*
 * Keeps windows, classes, cursors, menus, accelerator tables and fills as records in one
 * process-wide TWindowSystem and answers the system's calls from them. The exported functions are
 * thin: they check arguments, then reach the private state through TWindowSystemImpl, which is the
 * friend class. The lock is not recursive, so a window procedure is called after it is released;
 * SendMessageW copies the procedure out first for that reason. A class must be registered before a
 * window of it is created, unless it is a system class, and the window then carries its own copy
 * of the class's procedure.
 */
#include "platform/flash/window_system.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/flash/procedure_table.h"
#include "platform/flash/system_modules.h"
#include "platform/rtl/format.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/text.h"
#include "platform/win/files.h"

namespace {

// Known to Create for every instance without registration. No procedure belongs to these names, so
// a window of such a class starts with procedure 0 until SetWindowLongPtrW sets one.
constexpr const char16_t* kSystemClasses[] = {u"BUTTON", u"EDIT", u"STATIC", u"LISTBOX", u"COMBOBOX",
                                              u"SCROLLBAR", u"#32770"};
// The position in this array sets the handle LoadCursorA returns, so reordering the entries
// changes the handles.
constexpr uint16_t kSystemCursors[] = {IDC_ARROW, IDC_IBEAM, IDC_WAIT, IDC_CROSS, IDC_HAND};
// Lies below 0x00010000, where FNextHandle starts, so system cursors do not share a number with
// cursors made from resource data.
constexpr HCURSOR kFirstSystemCursor = 0x00000100;

bool SameClassName(WideStringView a, WideStringView b) { return LocaleCompareWide(a, b, false) == 0; }

WideString TextOf(const char* text) { return text ? AnsiToWide(text) : WideString(); }
WideString TextOf(const char16_t* text) { return text ? WideString(text) : WideString(); }

// The class argument as a name: a text, or "#<atom>".
template <class Char>
WideString ClassArgument(const Char* name) {
  // An atom becomes decimal text: number 32770 gives "#32770", which is also the spelling in
  // kSystemClasses, so that system class is found by number as well as by name.
  if (IsIntResource(name)) return Format(u"#%d", {ResourceId(name)});
  return TextOf(name);
}

// Messages posted to windows reach their procedures as sent ones do, on
// the UI thread that runs the message loop. Installed when the first window
// is made: before that no message can be meant for a window.
void InstallPostedMessageDispatch() {
  // Installed once per process. TWindowSystem::Reset does not undo it, and later windows use the
  // same dispatcher.
  static std::once_flag installed;
  std::call_once(installed, [] {
    SetPostedMessageDispatcher(
        [](const TPostedMessage& m) { SendMessageW(m.Window, m.Message, m.WParam, m.LParam); });
  });
}

}  // namespace

// The window system's state is reached through this one set of helpers, so
// every path takes the lock the same way.
class TWindowSystemImpl {
 public:
  // Adds a class for one instance and returns its new atom, or 0 with the last error set. The same
  // name under another instance is a separate class.
  template <class Char>
  static ATOM Register(const Char* class_name, HINSTANCE instance, UINT style, WNDPROC proc) {
    TWindowSystem& s = WindowSystem();
    std::lock_guard guard(s.FLock);
    // A number cannot name a new class, since atoms are given out here. The test also has to come
    // before TextOf, which would read the number as a pointer.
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

  // Removes a class by atom or by name; in both cases the instance has to match too. Windows
  // already made from the class keep working, because Create copied the procedure into their
  // records.
  template <class Char>
  static BOOL Unregister(const Char* class_name, HINSTANCE instance) {
    TWindowSystem& s = WindowSystem();
    std::lock_guard guard(s.FLock);
    for (auto it = s.FClasses.begin(); it != s.FClasses.end(); ++it) {
      const bool match = IsIntResource(class_name) ? it->Atom == ResourceId(class_name)
                                                   : SameClassName(it->Name, TextOf(class_name));
      if (match && it->Instance == instance) {
        // The name is saved before erase destroys the record that holds it.
        s.FUnregistered.push_back(it->Name);
        s.FClasses.erase(it);
        return TRUE;
      }
    }
    s.FLastError = ERROR_CLASS_DOES_NOT_EXIST;
    return FALSE;
  }

  // Looks the class up, then stores the arguments as a new window record. No message is sent
  // during creation, so the window's procedure first runs when something is sent or posted to it.
  template <class Char>
  static HWND Create(DWORD ex_style, const Char* class_name, const Char* window_name, DWORD style, int32_t x,
                     int32_t y, int32_t width, int32_t height, HWND parent, HMENU menu, HINSTANCE instance,
                     void* param) {
    InstallPostedMessageDispatch();
    TWindowSystem& s = WindowSystem();
    std::lock_guard guard(s.FLock);
    const WideString name = ClassArgument(class_name);
    bool known = false;
    WNDPROC procedure = 0;
    // An atom matches whatever the instance, while a name has to belong to the caller's instance.
    // The first match supplies the procedure; the loop goes on but does not replace it.
    for (const TRegisteredClass& c : s.FClasses) {
      const bool match = IsIntResource(class_name) ? c.Atom == ResourceId(class_name)
                                                   : c.Instance == instance && SameClassName(c.Name, name);
      if (match && !known) procedure = c.WndProc;
      known = known || match;
    }
    // Compared after the registered classes, so a class registered under a system name, such as
    // "EDIT", still gives its own procedure to the window.
    for (const char16_t* system_class : kSystemClasses) known = known || SameClassName(system_class, name);
    if (!known) {
      s.FLastError = ERROR_CANNOT_FIND_WND_CLASS;
      return 0;
    }
    TCreatedWindow w;
    w.Handle = s.FNextHandle;
    s.FNextHandle += 4;
    w.WndProc = procedure;
    w.ExStyle = ex_style;
    w.ClassName = name;
    w.WindowName = TextOf(window_name);
    w.Style = style;
    w.X = x, w.Y = y, w.Width = width, w.Height = height;
    w.Parent = parent;
    w.Menu = menu;
    w.Instance = instance;
    w.Param = param;
    // This may move the records in memory, so a pointer from Live must not be kept after the lock
    // is released.
    s.FWindows.push_back(w);
    return w.Handle;
  }

  // Copies the bytes, so the caller may free them afterwards. Null or empty data gives 0 and uses
  // up no handle.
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
    // A null template is refused because a null Template field is what marks a menu made by
    // CreateMenu; see RunTimeMenu.
    if (menu_template == nullptr) return 0;
    const HMENU handle = s.FNextHandle;
    s.FNextHandle += 4;
    s.FMenus.push_back({handle, menu_template, {}});
    return handle;
  }

  // The live window's record under the caller's lock; nullptr when none.
  static TCreatedWindow* Live(TWindowSystem& s, HWND window) {
    for (TCreatedWindow& w : s.FWindows) {
      if (w.Handle == window && !w.Destroyed) return &w;
    }
    return nullptr;
  }

  // Runs f on the live window's record under the lock; fallback when none.
  template <class R, class F>
  static R WithWindow(HWND window, R fallback, F f) {
    // f runs with the lock held, so it must not call any function that takes the lock, such as
    // SendMessageW or IsWindow: that would lock the same mutex twice on one thread. The result
    // type R comes from the fallback, which is why callers write HWND{0} or LONG_PTR{0} instead of
    // a plain 0.
    TWindowSystem& s = WindowSystem();
    std::lock_guard guard(s.FLock);
    TCreatedWindow* w = Live(s, window);
    return w ? f(s, *w) : fallback;
  }

  // Finds menus made by CreateMenu. A menu loaded from a template is passed over, so through
  // WithMenu AppendMenuW and RemoveMenu answer FALSE for it and GetMenuItemCount answers -1. The
  // caller holds the lock.
  static TLoadedMenu* RunTimeMenu(TWindowSystem& s, HMENU menu) {
    for (TLoadedMenu& m : s.FMenus) {
      if (m.Handle == menu && m.Template == nullptr) return &m;
    }
    return nullptr;
  }

  template <class R, class F>
  static R WithMenu(HMENU menu, R fallback, F f) {
    TWindowSystem& s = WindowSystem();
    std::lock_guard guard(s.FLock);
    TLoadedMenu* m = RunTimeMenu(s, menu);
    return m ? f(s, *m) : fallback;
  }

  // Windows, cursors and menus draw on this one counter, so a handle of one kind does not equal a
  // handle of another. The caller holds the lock, which keeps the read and the step together.
  static HANDLE NewHandle(TWindowSystem& s) {
    const HANDLE handle = s.FNextHandle;
    s.FNextHandle += 4;
    return handle;
  }

  // These accessors open private members to the free functions below and take no lock themselves.
  // Code that uses them first locks Lock(s) or runs inside WithWindow or WithMenu, and must not
  // keep a returned reference beyond that.
  static std::mutex& Lock(TWindowSystem& s) { return s.FLock; }
  static std::vector<TFilledRect>& Fills(TWindowSystem& s) { return s.FFills; }
  static std::vector<std::vector<ACCEL>>& Accelerators(TWindowSystem& s) { return s.FAccelerators; }
  static HWND& Capture(TWindowSystem& s) { return s.FCapture; }
  static int32_t PixelsPerInch(TWindowSystem& s) { return s.FPixelsPerInch; }
  static DWORD MessageTime(TWindowSystem& s) { return s.FMessageTime; }
  static std::vector<TLoadedMenu>& Menus(TWindowSystem& s) { return s.FMenus; }
};

ATOM RegisterClassA(const WNDCLASSA* c) {
  return c ? TWindowSystemImpl::Register(c->lpszClassName, c->hInstance, c->style, c->lpfnWndProc) : 0;
}
ATOM RegisterClassW(const WNDCLASSW* c) {
  return c ? TWindowSystemImpl::Register(c->lpszClassName, c->hInstance, c->style, c->lpfnWndProc) : 0;
}
ATOM RegisterClassExA(const WNDCLASSEXA* c) {
  // The size field has to equal the structure's size exactly. A wrong size gives 0 and leaves the
  // last error as it was.
  if (!c || c->cbSize != sizeof(WNDCLASSEXA)) return 0;
  return TWindowSystemImpl::Register(c->lpszClassName, c->hInstance, c->style, c->lpfnWndProc);
}
ATOM RegisterClassExW(const WNDCLASSEXW* c) {
  if (!c || c->cbSize != sizeof(WNDCLASSEXW)) return 0;
  return TWindowSystemImpl::Register(c->lpszClassName, c->hInstance, c->style, c->lpfnWndProc);
}
BOOL UnregisterClassA(const char* class_name, HINSTANCE instance) {
  // Null is caught here because IsIntResource counts it as a number, and Unregister would then
  // search for atom 0.
  return class_name ? TWindowSystemImpl::Unregister(class_name, instance) : FALSE;
}
BOOL UnregisterClassW(const char16_t* class_name, HINSTANCE instance) {
  return class_name ? TWindowSystemImpl::Unregister(class_name, instance) : FALSE;
}

HWND CreateWindowExA(DWORD ex_style, const char* class_name, const char* window_name, DWORD style, int32_t x,
                     int32_t y, int32_t width, int32_t height, HWND parent, HMENU menu, HINSTANCE instance,
                     void* param) {
  // Without this test a null name would count as the number 0 and be looked up as class "#0".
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

// The handle is the first system handle plus the cursor's index: IDC_CROSS is at index 3, so it
// gives 0x00000103. The IsIntResource test makes sure a pointer to text is not cut down to 16 bits
// and taken for a cursor number.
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
  // Copied with memcpy because the directory is plain bytes and may not be aligned for 16-bit
  // reads.
  std::memcpy(&type, directory + 2, 2);
  std::memcpy(&count, directory + 4, 2);
  if (count == 0 || type != (icon ? 1 : 2)) return 0;
  auto word = [&](size_t entry, size_t at) {
    uint16_t value;
    std::memcpy(&value, directory + kHeader + entry * kEntry + at, 2);
    return value;
  };
  // With entries 16, 32 and 48 pixels wide, the second is chosen; its id is read at 6 + 14 + 12 =
  // byte 32. If no entry is 32 wide, the first one's id is returned, which exists because an empty
  // group was refused above.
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

// Windows and messages.

LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  // WNDPROC is as wide as a pointer but carries a 32-bit procedure address, hence the cast before
  // the lookup.
  TWindowProcedure* target = ProcedureTarget<TWindowProcedure>(static_cast<FARPROC>(procedure));
  return target ? target(window, message, w_param, l_param) : 0;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  // Only the procedure's address is copied under the lock. A subclass set by the procedure while
  // it runs therefore takes effect from the next message on.
  const WNDPROC procedure =
      TWindowSystemImpl::WithWindow(window, WNDPROC{0}, [](TWindowSystem&, TCreatedWindow& w) { return w.WndProc; });
  // Outside the lock: the procedure may call the window system again.
  return CallWindowProcW(procedure, window, message, w_param, l_param);
}

LRESULT DefWindowProcW(HWND, UINT, WPARAM, LPARAM) { return 0; }

// Swaps the value under one lock, so the returned old procedure is exactly the one replaced and a
// subclass can pass messages on to it with CallWindowProcW. A result of 0 can mean an old value of
// 0 as well as an unknown window or index.
LONG_PTR SetWindowLongPtrW(HWND window, int32_t index, LONG_PTR value) {
  return TWindowSystemImpl::WithWindow(window, LONG_PTR{0}, [&](TWindowSystem&, TCreatedWindow& w) -> LONG_PTR {
    LONG_PTR old = 0;
    if (index == GWLP_WNDPROC) {
      old = static_cast<LONG_PTR>(w.WndProc);
      w.WndProc = static_cast<WNDPROC>(value);
    } else if (index == GWLP_USERDATA) {
      old = w.UserData;
      w.UserData = value;
    } else if (index == GWL_EXSTYLE) {
      old = static_cast<LONG_PTR>(w.ExStyle);
      w.ExStyle = static_cast<DWORD>(value);
    }
    return old;
  });
}

LONG_PTR GetWindowLongPtrW(HWND window, int32_t index) {
  return TWindowSystemImpl::WithWindow(window, LONG_PTR{0}, [&](TWindowSystem&, TCreatedWindow& w) -> LONG_PTR {
    if (index == GWLP_WNDPROC) return static_cast<LONG_PTR>(w.WndProc);
    if (index == GWL_EXSTYLE) return static_cast<LONG_PTR>(w.ExStyle);
    return index == GWLP_USERDATA ? w.UserData : 0;
  });
}

BOOL IsWindow(HWND window) {
  return TWindowSystemImpl::WithWindow(window, FALSE, [](TWindowSystem&, TCreatedWindow&) { return TRUE; });
}

// The message goes out before the window is marked, so the procedure can still use the window
// while it handles WM_DESTROY. The record stays in FWindows with Destroyed set: Live skips it from
// then on, but FindWindow and Windows() still show it.
BOOL DestroyWindow(HWND window) {
  if (!IsWindow(window)) return FALSE;
  SendMessageW(window, WM_DESTROY, 0, 0);
  return TWindowSystemImpl::WithWindow(window, FALSE, [&](TWindowSystem& s, TCreatedWindow& w) {
    w.Destroyed = true;
    // Capture must not stay with a window that is gone. If another window holds it, it is left
    // alone.
    if (TWindowSystemImpl::Capture(s) == window) TWindowSystemImpl::Capture(s) = 0;
    return TRUE;
  });
}

BOOL ShowWindow(HWND window, int32_t command) {
  return TWindowSystemImpl::WithWindow(window, FALSE, [&](TWindowSystem&, TCreatedWindow& w) {
    // Read before the change, because the caller is told the earlier state. The bit lives in
    // Style, so a window created with WS_VISIBLE counts as visible from the start. Every command
    // other than SW_HIDE shows the window.
    const BOOL was_visible = (w.Style & WS_VISIBLE) ? TRUE : FALSE;
    if (command == SW_HIDE) {
      w.Style &= ~WS_VISIBLE;
    } else {
      w.Style |= WS_VISIBLE;
    }
    return was_visible;
  });
}

BOOL IsWindowVisible(HWND window) {
  return TWindowSystemImpl::WithWindow(window, FALSE, [](TWindowSystem&, TCreatedWindow& w) {
    return (w.Style & WS_VISIBLE) ? TRUE : FALSE;
  });
}

UINT GetWindowModuleFileNameW(HWND window, char16_t* file_name, UINT size) {
  HINSTANCE instance = 0;
  // The instance is copied out so that the module lookups below run without the window system's
  // lock.
  if (!TWindowSystemImpl::WithWindow(window, FALSE, [&](TWindowSystem&, TCreatedWindow& w) {
        instance = w.Instance;
        return TRUE;
      })) {
    return 0;
  }
  WideString name;
  AnsiString module;
  if (instance == 0 || instance == kProgramInstance) {
    name = GetModuleFileName();
  } else if (SystemModules().ModuleName(instance, module)) {
    name = AnsiToWide(module);
  }
  if (name.empty() || file_name == nullptr || size == 0) return 0;
  // One place is kept for the NUL: a 20-character name with size 10 is cut to 9 characters and 9
  // is returned. With size 1 just the NUL is written and the result is 0.
  const size_t count = std::min<size_t>(name.size(), size - 1);
  std::copy_n(name.data(), count, file_name);
  file_name[count] = 0;
  return static_cast<UINT>(count);
}

// Stores the new place and notes under the lock whether the size changed; a pure move sends
// nothing. WM_SIZE follows after the lock is released, when GetClientRect already reports the new
// size. For 640 by 480 its parameter is 0x01E00280, height in the high word.
BOOL MoveWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, BOOL) {
  bool resized = false;
  const BOOL moved = TWindowSystemImpl::WithWindow(window, FALSE, [&](TWindowSystem&, TCreatedWindow& w) {
    resized = w.Width != width || w.Height != height;
    w.X = x, w.Y = y, w.Width = width, w.Height = height;
    return TRUE;
  });
  // As the system does, a new size is announced to the window.
  if (resized) SendMessageW(window, WM_SIZE, 0, MakeLParam(width, height));
  return moved;
}

HWND GetParent(HWND window) {
  return TWindowSystemImpl::WithWindow(window, HWND{0}, [](TWindowSystem&, TCreatedWindow& w) { return w.Parent; });
}

// The new parent is stored as given. Positions are relative to the parent, so the same X and Y
// lead to another screen point in ClientToScreen afterwards.
HWND SetParent(HWND window, HWND parent) {
  return TWindowSystemImpl::WithWindow(window, HWND{0}, [&](TWindowSystem&, TCreatedWindow& w) {
    const HWND old = w.Parent;
    w.Parent = parent;
    return old;
  });
}

BOOL GetClientRect(HWND window, RECT* rect) {
  if (rect == nullptr) return FALSE;
  return TWindowSystemImpl::WithWindow(window, FALSE, [&](TWindowSystem&, TCreatedWindow& w) {
    *rect = RECT{0, 0, w.Width, w.Height};
    return TRUE;
  });
}

// Adds the offsets from the window up to its topmost live ancestor. For a child at (10, 20) in a
// parent at (100, 50), the point (1, 2) becomes (111, 72). The lock is held for the whole walk, so
// the records cannot move or change between steps.
BOOL ClientToScreen(HWND window, POINT* point) {
  if (point == nullptr) return FALSE;
  TWindowSystem& s = WindowSystem();
  std::lock_guard guard(TWindowSystemImpl::Lock(s));
  TCreatedWindow* w = TWindowSystemImpl::Live(s, window);
  if (w == nullptr) return FALSE;
  // Each window's place is relative to its parent's client area, which is
  // the whole parent here; a bounded walk also ends a parent cycle.
  for (int depth = 0; w != nullptr && depth < 256; ++depth) {
    point->x += w->X;
    point->y += w->Y;
    w = w->Parent ? TWindowSystemImpl::Live(s, w->Parent) : nullptr;
  }
  return TRUE;
}

// Records the handle and returns the previous holder, 0 if there was none. Nothing here routes
// mouse messages by it; callers read it with GetCapture.
HWND SetCapture(HWND window) {
  TWindowSystem& s = WindowSystem();
  std::lock_guard guard(TWindowSystemImpl::Lock(s));
  const HWND old = TWindowSystemImpl::Capture(s);
  TWindowSystemImpl::Capture(s) = window;
  return old;
}

BOOL ReleaseCapture() {
  TWindowSystem& s = WindowSystem();
  std::lock_guard guard(TWindowSystemImpl::Lock(s));
  TWindowSystemImpl::Capture(s) = 0;
  return TRUE;
}

HWND GetCapture() {
  TWindowSystem& s = WindowSystem();
  std::lock_guard guard(TWindowSystemImpl::Lock(s));
  return TWindowSystemImpl::Capture(s);
}

namespace {
// The screen's device context; windows share it headless.
constexpr HDC kScreenDc = 0x00000DC0;
// The one brush that GetSysColorBrush gives out. FillRect recognises it by this number to record
// the window colour.
constexpr HBRUSH kWindowBrush = 0x00000B05;
}  // namespace

HDC GetDC(HWND) { return kScreenDc; }
int32_t ReleaseDC(HWND, HDC) { return 1; }

int32_t GetDeviceCaps(HDC, int32_t index) {
  if (index != LOGPIXELSX && index != LOGPIXELSY) return 0;
  TWindowSystem& s = WindowSystem();
  std::lock_guard guard(TWindowSystemImpl::Lock(s));
  return TWindowSystemImpl::PixelsPerInch(s);
}

DWORD GetMessageTime() {
  TWindowSystem& s = WindowSystem();
  std::lock_guard guard(TWindowSystemImpl::Lock(s));
  return TWindowSystemImpl::MessageTime(s);
}

COLORREF GetSysColor(int32_t index) { return index == COLOR_WINDOW ? kWindowColor : 0; }
HBRUSH GetSysColorBrush(int32_t index) { return index == COLOR_WINDOW ? kWindowBrush : 0; }

// The whole client area is reported as needing paint, as no smaller update region is tracked.
// IsWindow and GetClientRect each take the lock, so it must not be held here.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  if (paint == nullptr || !IsWindow(window)) return 0;
  paint->hdc = kScreenDc;
  GetClientRect(window, &paint->rcPaint);
  return paint->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT*) { return TRUE; }

int32_t FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (rect == nullptr || brush == 0) return 0;
  TWindowSystem& s = WindowSystem();
  std::lock_guard guard(TWindowSystemImpl::Lock(s));
  // The rectangle is copied and the colour settled now, so the record does not depend on the
  // caller's memory. A brush other than the window brush is recorded with colour 0.
  TWindowSystemImpl::Fills(s).push_back({dc, *rect, brush == kWindowBrush ? kWindowColor : 0});
  return 1;
}

HACCEL CreateAcceleratorTableW(const ACCEL* entries, int32_t count) {
  if (entries == nullptr || count <= 0) return 0;
  TWindowSystem& s = WindowSystem();
  std::lock_guard guard(TWindowSystemImpl::Lock(s));
  auto& tables = TWindowSystemImpl::Accelerators(s);
  tables.emplace_back(entries, entries + count);
  // The size after adding is the new table's index plus one, so the first table is 1 and 0 stays
  // free to mean failure. Tables are removed by Reset alone, which keeps the handles in step with
  // the list.
  return static_cast<HACCEL>(tables.size());
}

BOOL IsAccelerator(HACCEL table, int32_t count, const MSG* message, WORD* command) {
  if (message == nullptr || (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN)) return FALSE;
  TWindowSystem& s = WindowSystem();
  std::lock_guard guard(TWindowSystemImpl::Lock(s));
  const auto& tables = TWindowSystemImpl::Accelerators(s);
  // Refusing 0 here also keeps table - 1 below from wrapping round.
  if (table == 0 || table > tables.size()) return FALSE;
  const std::vector<ACCEL>& entries = tables[table - 1];
  // A negative count becomes 0 and a count beyond the table is cut to its length, so the loop
  // stays inside the entries.
  const size_t n = std::min(entries.size(), static_cast<size_t>(std::max(count, 0)));
  for (size_t i = 0; i < n; ++i) {
    if ((entries[i].fVirt & FVIRTKEY) && entries[i].key == message->wParam) {
      if (command) *command = entries[i].cmd;
      return TRUE;
    }
  }
  return FALSE;
}

HMENU CreateMenu() {
  TWindowSystem& s = WindowSystem();
  std::lock_guard guard(TWindowSystemImpl::Lock(s));
  const HMENU handle = TWindowSystemImpl::NewHandle(s);
  TWindowSystemImpl::Menus(s).push_back({handle, nullptr, {}});
  return handle;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, const char16_t* text) {
  return TWindowSystemImpl::WithMenu(menu, FALSE, [&](TWindowSystem&, TLoadedMenu& m) {
    m.Items.push_back({flags, id, TextOf(text)});
    return TRUE;
  });
}

int32_t GetMenuItemCount(HMENU menu) {
  return TWindowSystemImpl::WithMenu(menu, -1, [](TWindowSystem&, TLoadedMenu& m) {
    return static_cast<int32_t>(m.Items.size());
  });
}

// Later items move down by one: after position 0 of three is removed, the old item 1 is at 0. Code
// that empties a menu can therefore remove position 0 until the count is 0.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
  if ((flags & MF_BYPOSITION) == 0) return FALSE;
  return TWindowSystemImpl::WithMenu(menu, FALSE, [&](TWindowSystem&, TLoadedMenu& m) {
    if (position >= m.Items.size()) return FALSE;
    m.Items.erase(m.Items.begin() + position);
    return TRUE;
  });
}

// Searches the list directly instead of through WithMenu, because it has to erase the record
// itself and also accepts menus loaded from a template.
BOOL DestroyMenu(HMENU menu) {
  TWindowSystem& s = WindowSystem();
  std::lock_guard guard(TWindowSystemImpl::Lock(s));
  auto& menus = TWindowSystemImpl::Menus(s);
  for (auto it = menus.begin(); it != menus.end(); ++it) {
    if (it->Handle == menu) {
      menus.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}

// Each list is copied under the lock, so the caller holds a snapshot that later calls do not
// change.
std::vector<TRegisteredClass> TWindowSystem::Classes() const { return Copy(FClasses); }
std::vector<TCreatedWindow> TWindowSystem::Windows() const { return Copy(FWindows); }
std::vector<TCreatedCursor> TWindowSystem::Cursors() const { return Copy(FCursors); }
std::vector<TLoadedMenu> TWindowSystem::Menus() const { return Copy(FMenus); }
std::vector<WideString> TWindowSystem::Unregistered() const { return Copy(FUnregistered); }
std::vector<TFilledRect> TWindowSystem::Fills() const { return Copy(FFills); }

// Also finds destroyed windows, unlike Live, so a caller can check the Destroyed flag. The record
// is left untouched when the result is false.
bool TWindowSystem::FindWindow(HWND window, TCreatedWindow& record) const {
  std::lock_guard guard(FLock);
  for (const TCreatedWindow& w : FWindows) {
    if (w.Handle == window) {
      record = w;
      return true;
    }
  }
  return false;
}

// An unknown handle gives an empty record, whose Handle is 0.
TLoadedMenu TWindowSystem::Menu(HMENU menu) const {
  std::lock_guard guard(FLock);
  for (const TLoadedMenu& m : FMenus) {
    if (m.Handle == menu) return m;
  }
  return {};
}

void TWindowSystem::SetPixelsPerInch(int32_t pixels_per_inch) {
  std::lock_guard guard(FLock);
  FPixelsPerInch = pixels_per_inch;
}

void TWindowSystem::SetMessageTime(DWORD time) {
  std::lock_guard guard(FLock);
  FMessageTime = time;
}

// The latest class-related failure. Successful calls do not clear it, so it tells something only
// right after a call that failed.
DWORD TWindowSystem::LastError() const {
  std::lock_guard guard(FLock);
  return FLastError;
}
// Puts the settings back to the defaults in the class. FNextAtom and FNextHandle are left
// counting, so an old window or menu handle does not match a new record; accelerator handles do
// start again at 1, as they follow the list's length.
void TWindowSystem::Reset() {
  std::lock_guard guard(FLock);
  FClasses.clear();
  FWindows.clear();
  FCursors.clear();
  FMenus.clear();
  FUnregistered.clear();
  FFills.clear();
  FAccelerators.clear();
  FCapture = 0;
  FPixelsPerInch = 96;
  FMessageTime = 0;
  FLastError = 0;
}

// Built on first use, and the language makes that first call safe between threads.
TWindowSystem& WindowSystem() {
  static TWindowSystem system;
  return system;
}
