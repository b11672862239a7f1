// The windowing system's functions that the Flash engine and its host
// reach: window classes, windows with their procedures and messages,
// subclassing, capture, the screen's pixels per inch, system colours and
// painting, accelerators, cursors and menus. Headless and recording:
// nothing is drawn; each call is kept as a record that tests read
// (WindowSystem()).
//
// A window procedure is a procedure address (procedure_table.h) of type
// TWindowProcedure; a window starts with its class's procedure, which
// SetWindowLongPtrW(GWLP_WNDPROC) replaces (subclassing). Messages are
// sent, never queued: SendMessageW calls the window's current procedure on
// the calling thread, outside the window system's lock. The screen has 96
// pixels per inch and the message time is 0 unless a test sets them.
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
#include "platform/win/message_queue.h"
#include "platform/rtl/types.h"

using WNDPROC = uintptr_t;  // a window procedure: a procedure address

struct POINT {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const POINT&, const POINT&) = default;
};

struct RECT {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  friend bool operator==(const RECT&, const RECT&) = default;
};

struct MSG {
  HWND hwnd = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
  POINT pt;
};

// Window messages the engine and its host exchange (WM_NULL, WM_CLOSE and
// WM_USER come with the posted messages, message_queue.h).
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_CONTEXTMENU = 0x007B;
// WParam ICON_SMALL or ICON_BIG, LParam the icon; no procedure here draws it.
inline constexpr UINT WM_SETICON = 0x0080;
inline constexpr WPARAM ICON_SMALL = 0;
inline constexpr WPARAM ICON_BIG = 1;
inline constexpr UINT WM_KEYFIRST = 0x0100;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_KEYLAST = 0x0109;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
inline constexpr UINT WM_QUERYNEWPALETTE = 0x030F;
// Key flags of mouse messages.
inline constexpr WPARAM MK_LBUTTON = 0x01;
inline constexpr WPARAM MK_RBUTTON = 0x02;
inline constexpr WPARAM MK_SHIFT = 0x04;
inline constexpr WPARAM MK_CONTROL = 0x08;
inline constexpr WPARAM MK_MBUTTON = 0x10;
// The context-menu key.
inline constexpr WPARAM VK_APPS = 0x5D;

// The x and y packed into a mouse message's second parameter.
inline constexpr LPARAM MakeLParam(int32_t low, int32_t high) {
  return static_cast<LPARAM>(static_cast<uint32_t>((static_cast<uint32_t>(high) << 16) | (static_cast<uint32_t>(low) & 0xFFFF)));
}
inline constexpr int16_t SignedLoWord(LPARAM value) { return static_cast<int16_t>(value & 0xFFFF); }
inline constexpr int16_t SignedHiWord(LPARAM value) { return static_cast<int16_t>((value >> 16) & 0xFFFF); }
inline constexpr uint16_t LoWord(uintptr_t value) { return static_cast<uint16_t>(value & 0xFFFF); }
inline constexpr uint16_t HiWord(uintptr_t value) { return static_cast<uint16_t>((value >> 16) & 0xFFFF); }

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


// Window procedures and messages.
using TWindowProcedure = LRESULT(HWND window, UINT message, WPARAM w_param, LPARAM l_param);
inline constexpr int32_t GWLP_WNDPROC = -4;
inline constexpr int32_t GWL_EXSTYLE = -20;
inline constexpr int32_t GWLP_USERDATA = -21;
// Extended styles are kept with the window and change nothing headless.
inline constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;

// Calls the procedure at that address; a procedure address that names no
// window procedure answers as the system's default procedure does (0).
LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM w_param, LPARAM l_param);
// The window's current procedure with the message; 0 for a window that does
// not exist (or was destroyed).
LRESULT SendMessageW(HWND window, UINT message, WPARAM w_param, LPARAM l_param);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM w_param, LPARAM l_param);
// GWLP_WNDPROC, GWL_EXSTYLE or GWLP_USERDATA; the old value is returned (0
// for another index or an unknown window, such as 0).
LONG_PTR SetWindowLongPtrW(HWND window, int32_t index, LONG_PTR value);
LONG_PTR GetWindowLongPtrW(HWND window, int32_t index);

BOOL IsWindow(HWND window);
// Sends WM_DESTROY to the window's procedure, then forgets the window.
BOOL DestroyWindow(HWND window);
inline constexpr int32_t SW_HIDE = 0;
inline constexpr int32_t SW_SHOW = 5;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
// Whether the window was visible before.
BOOL ShowWindow(HWND window, int32_t command);
BOOL IsWindowVisible(HWND window);
// The file name of the module that made the window, by the instance it was
// made with: the program's executable for the program's own instance (or
// none), a loaded module's registered name for a module of the
// system-modules registry. At most size - 1 characters and a NUL are
// written; the characters written, 0 for a window that does not exist or an
// instance that is no loaded module.
UINT GetWindowModuleFileNameW(HWND window, char16_t* file_name, UINT size);
// A change of size sends the window WM_SIZE with the new size.
BOOL MoveWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, BOOL repaint);
HWND GetParent(HWND window);
HWND SetParent(HWND window, HWND parent);
// Positions are relative to the parent's client area; a window's client
// area is all of it (no frames headless).
BOOL GetClientRect(HWND window, RECT* rect);
BOOL ClientToScreen(HWND window, POINT* point);

HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();

inline constexpr int32_t LOGPIXELSX = 88;
inline constexpr int32_t LOGPIXELSY = 90;
HDC GetDC(HWND window);
int32_t ReleaseDC(HWND window, HDC dc);
// LOGPIXELSX and LOGPIXELSY: the screen's pixels per inch; 0 otherwise.
int32_t GetDeviceCaps(HDC dc, int32_t index);
DWORD GetMessageTime();

inline constexpr int32_t COLOR_WINDOW = 5;
inline constexpr COLORREF kWindowColor = 0x00FFFFFF;
COLORREF GetSysColor(int32_t index);
HBRUSH GetSysColorBrush(int32_t index);
struct PAINTSTRUCT {
  HDC hdc = 0;
  RECT rcPaint;
};
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
// Recorded with the colour of the brush (a system colour brush).
int32_t FillRect(HDC dc, const RECT* rect, HBRUSH brush);

// Accelerators: a virtual-key entry matches a key-down message of its key.
inline constexpr BYTE FVIRTKEY = 1;
struct ACCEL {
  BYTE fVirt = 0;
  WORD key = 0;
  WORD cmd = 0;
};
HACCEL CreateAcceleratorTableW(const ACCEL* entries, int32_t count);
// The first count entries of the table are tried; the matching entry's
// command goes to *command.
BOOL IsAccelerator(HACCEL table, int32_t count, const MSG* message, WORD* command);

// Menus made at run time.
inline constexpr UINT MF_BYPOSITION = 0x400;
inline constexpr UINT MF_POPUP = 0x10;
inline constexpr UINT MF_STRING = 0;
HMENU CreateMenu();
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, const char16_t* text);
int32_t GetMenuItemCount(HMENU menu);
// By position only.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
BOOL DestroyMenu(HMENU menu);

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
  WNDPROC WndProc = 0;  // the current procedure: the class's, or a subclass
  LONG_PTR UserData = 0;
  bool Destroyed = false;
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

struct TMenuItemRecord {
  UINT Flags = 0;
  UINT_PTR Id = 0;  // a command, or the handle of a sub-menu (MF_POPUP)
  WideString Text;
};

struct TLoadedMenu {
  HMENU Handle = 0;
  const void* Template = nullptr;     // nullptr for a menu made by CreateMenu
  std::vector<TMenuItemRecord> Items;  // CreateMenu menus only
};

struct TFilledRect {
  HDC Dc = 0;
  RECT Rect;
  COLORREF Color = 0;
};

// What the window system holds and has done. Read through the accessors,
// which copy under the lock.
class TWindowSystem {
 public:
  std::vector<TRegisteredClass> Classes() const;
  std::vector<TCreatedWindow> Windows() const;
  std::vector<TCreatedCursor> Cursors() const;
  std::vector<TLoadedMenu> Menus() const;
  std::vector<TFilledRect> Fills() const;
  // The window's record; false when it never existed.
  bool FindWindow(HWND window, TCreatedWindow& record) const;
  TLoadedMenu Menu(HMENU menu) const;
  // Settings a test changes (the defaults are those of a plain display).
  void SetPixelsPerInch(int32_t pixels_per_inch);
  void SetMessageTime(DWORD time);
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
  std::vector<TFilledRect> FFills;
  std::vector<std::vector<ACCEL>> FAccelerators;  // handle = index + 1
  HWND FCapture = 0;
  int32_t FPixelsPerInch = 96;
  DWORD FMessageTime = 0;
  DWORD FLastError = 0;
  ATOM FNextAtom = 0xC000;
  uintptr_t FNextHandle = 0x00010000;
};

TWindowSystem& WindowSystem();
