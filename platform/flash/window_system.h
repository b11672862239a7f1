// The windowing system's functions that the Flash engine reaches: window
// classes, windows, cursors and menus. Headless and recording: nothing is
// drawn; each call is kept as a record that tests read (WindowSystem()).
//
// Classes are kept per instance and matched by name without regard to case;
// atoms start at 0xC000 as the system's do. A window needs a class
// registered for its instance, or one of the system's classes ("BUTTON",
// "EDIT", ...). Cursors come from the system's set (instance 0) or from
// resource data (CreateIconFromResource, whose bytes are kept); a menu
// template is not parsed, only its address is kept.
//
// The functions take the data as the system does, without a size: callers
// pass memory they have checked (the substituted imports check resource
// data against its image).
//
// Thread safety: every function takes the window system's lock.
#pragma once

#include <mutex>
#include <vector>

#include "platform/flash/win32_types.h"
#include "platform/rtl/types.h"

using WNDPROC = uintptr_t;  // a window procedure of the caller's image

// The class structures, in their ANSI (char) and wide (char16_t) forms.
template <class Char>
struct TWndClass {
  UINT style = 0;
  WNDPROC lpfnWndProc = 0;
  int32_t cbClsExtra = 0;
  int32_t cbWndExtra = 0;
  HINSTANCE hInstance = 0;
  HICON hIcon = 0;
  HCURSOR hCursor = 0;
  HBRUSH hbrBackground = 0;
  const Char* lpszMenuName = nullptr;
  const Char* lpszClassName = nullptr;  // a text or an atom
};

// The extended form adds its size and a small icon (the fields' order
// differs from the system's; no image reads this structure's bytes).
template <class Char>
struct TWndClassEx : TWndClass<Char> {
  UINT cbSize = sizeof(TWndClassEx);
  HICON hIconSm = 0;
};

using WNDCLASSA = TWndClass<char>;
using WNDCLASSW = TWndClass<char16_t>;
using WNDCLASSEXA = TWndClassEx<char>;
using WNDCLASSEXW = TWndClassEx<char16_t>;

ATOM RegisterClassA(const WNDCLASSA* window_class);
ATOM RegisterClassW(const WNDCLASSW* window_class);
ATOM RegisterClassExA(const WNDCLASSEXA* window_class);
ATOM RegisterClassExW(const WNDCLASSEXW* window_class);
BOOL UnregisterClassA(const char* class_name, HINSTANCE instance);
BOOL UnregisterClassW(const char16_t* class_name, HINSTANCE instance);

HWND CreateWindowExA(DWORD ex_style, const char* class_name, const char* window_name, DWORD style, int32_t x,
                     int32_t y, int32_t width, int32_t height, HWND parent, HMENU menu, HINSTANCE instance,
                     void* param);
HWND CreateWindowExW(DWORD ex_style, const char16_t* class_name, const char16_t* window_name, DWORD style,
                     int32_t x, int32_t y, int32_t width, int32_t height, HWND parent, HMENU menu,
                     HINSTANCE instance, void* param);

// The system's cursors, by their numbers.
inline constexpr uint16_t IDC_ARROW = 32512;
inline constexpr uint16_t IDC_IBEAM = 32513;
inline constexpr uint16_t IDC_WAIT = 32514;
inline constexpr uint16_t IDC_CROSS = 32515;
inline constexpr uint16_t IDC_HAND = 32649;

// Instance 0: a system cursor by number (0 for another name). Another
// instance: 0, as no module of this platform carries cursor resources.
HCURSOR LoadCursorA(HINSTANCE instance, const char* cursor_name);
// The id of the entry of an icon or cursor group that suits the display
// (32 pixels wide), else the first entry's; 0 for an empty group or one of
// the other kind.
int32_t LookupIconIdFromDirectory(const BYTE* directory, BOOL icon);
HICON CreateIconFromResource(const BYTE* bits, DWORD size, BOOL icon, DWORD version);
HMENU LoadMenuIndirectA(const void* menu_template);

inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;

struct TRegisteredClass {
  ATOM Atom = 0;
  HINSTANCE Instance = 0;
  WideString Name;
  UINT Style = 0;
  WNDPROC WndProc = 0;
};

struct TCreatedWindow {
  HWND Handle = 0;
  DWORD ExStyle = 0;
  WideString ClassName;  // as the caller named the class, "#<atom>" for an atom
  WideString WindowName;
  DWORD Style = 0;
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
  HWND Parent = 0;
  HMENU Menu = 0;
  HINSTANCE Instance = 0;
  void* Param = nullptr;
};

struct TCreatedCursor {
  HICON Handle = 0;
  std::vector<uint8_t> Bits;
  BOOL Icon = FALSE;
  DWORD Version = 0;
};

struct TLoadedMenu {
  HMENU Handle = 0;
  const void* Template = nullptr;
};

// What the window system holds and has done. Read through the accessors,
// which copy under the lock.
class TWindowSystem {
 public:
  std::vector<TRegisteredClass> Classes() const;
  std::vector<TCreatedWindow> Windows() const;
  std::vector<TCreatedCursor> Cursors() const;
  std::vector<TLoadedMenu> Menus() const;
  // Classes unregistered so far, in order.
  std::vector<WideString> Unregistered() const;
  DWORD LastError() const;
  // Forgets every record (tests).
  void Reset();

 private:
  friend class TWindowSystemImpl;
  template <class T>
  std::vector<T> Copy(const std::vector<T>& records) const {
    std::lock_guard guard(FLock);
    return records;
  }
  mutable std::mutex FLock;
  std::vector<TRegisteredClass> FClasses;
  std::vector<TCreatedWindow> FWindows;
  std::vector<TCreatedCursor> FCursors;
  std::vector<TLoadedMenu> FMenus;
  std::vector<WideString> FUnregistered;
  DWORD FLastError = 0;
  ATOM FNextAtom = 0xC000;
  uintptr_t FNextHandle = 0x00010000;
};

TWindowSystem& WindowSystem();
