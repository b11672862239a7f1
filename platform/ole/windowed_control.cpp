/*
 * Ties window handles to the controls and forms that own them and routes window messages to those
 * owners. One window procedure serves both framework classes and adopted windows: it looks the
 * handle up in two maps under a shared lock, calls the owner's WndProc, and uses DefWindowProcW
 * for a handle in neither map. Windows are made when a handle is first asked for, which by default
 * makes the parent's window too. A control's map entry, handle and stored procedure belong
 * together, so creating, adopting and forgetting a window must keep the three in step.
 */
#include "platform/ole/windowed_control.h"

#include <map>
#include <mutex>

#include "platform/flash/procedure_table.h"
#include "platform/ui/application.h"

namespace {

constexpr char16_t kControlClass[] = u"TWindowedControl";
constexpr char16_t kFormClass[] = u"TWindowedForm";

// Held only while a map is read or changed, never while a handler runs: handlers create, find and
// destroy windows, which takes this non-recursive lock again.
std::mutex g_windowed_control_lock;
std::map<HWND, TWindowedControl*> g_controls;  // guarded by g_windowed_control_lock
std::map<HWND, TWindowedForm*> g_forms;        // guarded by g_windowed_control_lock

void Attach(HWND window, TWindowedControl* control) {
  std::lock_guard guard(g_windowed_control_lock);
  g_controls[window] = control;
}

void Detach(HWND window) {
  std::lock_guard guard(g_windowed_control_lock);
  g_controls.erase(window);
}

// The framework's window procedure: every window of a control, made or
// adopted, passes its messages to the control's WndProc, every form window
// to the form's. An exception must not leave a window procedure (its caller
// is the system), so it ends here; a form's goes to the application's
// handler.
LRESULT FrameworkWindowProc(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  // Result starts at 0, so a handler that leaves it alone answers 0.
  TMessage m{message, w_param, l_param, 0};
  if (TWindowedControl* control = FindWindowedControl(window)) {
    try {
      control->WndProc(m);
    } catch (const std::exception&) {
      return 0;
    }
    return m.Result;
  }
  if (TWindowedForm* form = FindWindowedForm(window)) {
    try {
      form->WndProc(m);
    } catch (const std::exception& error) {
      Application().HandleException(form, error);
      return 0;
    }
    return m.Result;
  }
  return DefWindowProcW(window, message, w_param, l_param);
}

FARPROC FrameworkProcAddress() { return ProcedureAddress("FrameworkWindowProc", &FrameworkWindowProc); }
FARPROC DefaultProcAddress() { return ProcedureAddress("DefWindowProcW", &DefWindowProcW); }

// Registers a framework class once per process (a second registration
// fails harmlessly as the class exists).
void RegisterFrameworkClass(const char16_t* name) {
  WNDCLASSW c;
  c.lpfnWndProc = FrameworkProcAddress();
  c.hInstance = kProgramInstance;
  c.lpszClassName = name;
  RegisterClassW(&c);
}

}  // namespace

TShiftState KeysToShiftState(WPARAM keys) {
  TShiftState shift;
  // The flags are independent bits: MK_LBUTTON | MK_SHIFT (1 + 4 = 5) gives ssShift and ssLeft.
  // ssAlt and ssDouble are not set here, as the key flags carry neither.
  if (keys & MK_SHIFT) shift.Include(TShiftFlag::ssShift);
  if (keys & MK_CONTROL) shift.Include(TShiftFlag::ssCtrl);
  if (keys & MK_LBUTTON) shift.Include(TShiftFlag::ssLeft);
  if (keys & MK_RBUTTON) shift.Include(TShiftFlag::ssRight);
  if (keys & MK_MBUTTON) shift.Include(TShiftFlag::ssMiddle);
  return shift;
}

TWindowedControl::TWindowedControl() = default;

TWindowedControl::~TWindowedControl() {
  // By now the subclass part is gone, so the call names this class's version. A subclass with an
  // adopted window must have called ForgetHandle before this point, or the window is destroyed
  // here.
  if (FHandle != 0) TWindowedControl::DestroyWindowHandle();
}

HWND TWindowedControl::GetHandle() {
  if (FHandle == 0) CreateWnd();
  return FHandle;
}

void TWindowedControl::DestroyHandle() {
  if (FHandle != 0) DestroyWindowHandle();
}

LRESULT TWindowedControl::Perform(UINT message, WPARAM w_param, LPARAM l_param) {
  // Works without a window too, since nothing passes through the window system; a message that
  // ends in DefaultHandler then gives 0.
  TMessage m{message, w_param, l_param, 0};
  WndProc(m);
  return m.Result;
}

void TWindowedControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  // The fields are kept even without a window, because CreateWnd takes its position and size from
  // them.
  Left = left, Top = top, Width = width, Height = height;
  if (FHandle != 0) MoveWindow(FHandle, left, top, width, height, TRUE);
}

void TWindowedControl::SetParent(TWinControl* parent) {
  TWinControl::SetParent(parent);
  // WindowHandleOf may create the parent's window here.
  if (FHandle != 0) ::SetParent(FHandle, parent ? WindowHandleOf(parent) : 0);
}

void TWindowedControl::WndProc(TMessage& message) { Dispatch(message); }

void TWindowedControl::DefaultHandler(TMessage& message) {
  // FDefWndProc is the system default for a window made by CreateWnd and the window's original
  // procedure for an adopted one.
  message.Result = FHandle != 0 ? CallWindowProcW(FDefWndProc, FHandle, message.Msg, message.WParam, message.LParam)
                                : 0;
}

bool TWindowedControl::PaletteChanged(bool) { return false; }

void TWindowedControl::CreateWnd() {
  RegisterFrameworkClass(kControlClass);
  const DWORD style = WS_CHILD | (Visible ? WS_VISIBLE : 0);
  const HWND window = CreateWindowExW(0, kControlClass, Caption.c_str(), style, Left, Top, Width, Height,
                                      ParentWindow(), 0, kProgramInstance, nullptr);
  // A failed creation leaves FHandle at 0, so the next GetHandle tries again.
  if (window == 0) return;
  FHandle = window;
  FDefWndProc = DefaultProcAddress();
  // Messages sent during CreateWindowExW arrive before this entry exists and go to DefWindowProcW,
  // so WndProc does not see them. The handle and default procedure are set first because
  // DefaultHandler needs both as soon as messages are routed here.
  Attach(window, this);
}

void TWindowedControl::DestroyWindowHandle() {
  const HWND window = FHandle;
  // DestroyWindow sends the window's last messages before it returns. They still reach WndProc,
  // and DefaultHandler still needs the handle and procedure, so ForgetHandle has to come
  // afterwards.
  DestroyWindow(window);
  ForgetHandle();
}

void TWindowedControl::AdoptWindow(HWND window) {
  FHandle = window;
  // Entered before the procedure is swapped: a message reaching FrameworkWindowProc without an
  // entry would go to DefWindowProcW instead of the window's own procedure.
  Attach(window, this);
  FDefWndProc = static_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, FrameworkProcAddress()));
  // The framework's first message to an adopted window, through the new
  // procedure.
  SendMessageW(window, WM_NULL, 0, 0);
}

void TWindowedControl::RestoreWindowProc() {
  // Must run before ForgetHandle, which clears both values and would turn this into a no-op. The
  // map entry stays until then.
  if (FHandle != 0 && FDefWndProc != 0) SetWindowLongPtrW(FHandle, GWLP_WNDPROC, FDefWndProc);
}

void TWindowedControl::ForgetHandle() {
  if (FHandle != 0) Detach(FHandle);
  FHandle = 0;
  FDefWndProc = 0;
}

void TWindowedControl::Dispatch(TMessage& message) {
  // CM_CANCELMODE has no case and so goes to DefaultHandler; a subclass that acts on it overrides
  // Dispatch or WndProc.
  switch (message.Msg) {
    case WM_CONTEXTMENU: WMContextMenu(message); return;
    case WM_PAINT: WMPaint(message); return;
    case WM_ERASEBKGND: WMEraseBkgnd(message); return;
    case WM_SIZE: WMSize(message); return;
    case WM_MOUSEMOVE: WMMouseMove(message); return;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK: WMMouseButton(message); return;
    case CM_PARENTFONTCHANGED: CMParentFontChanged(message); return;
    case CM_PARENTCOLORCHANGED: CMParentColorChanged(message); return;
    case CM_DIALOGKEY: CMDialogKey(message); return;
    case CM_ACTIVATEOLECONTROL: CMActivateOleControl(message); return;
    case CM_DEACTIVATEOLECONTROL: CMDeactivateOleControl(message); return;
    case CM_DOCWINDOWACTIVATE: CMDocWindowActivate(message); return;
    default: DefaultHandler(message);
  }
}

void TWindowedControl::WMContextMenu(TMessage& message) {
  if (PopupMenu == nullptr) {
    DefaultHandler(message);
    return;
  }
  // Screen coordinates, read as signed words: they can be negative on a monitor left of or above
  // the primary one, and an LParam of 0xFFFFFFFF must come out as (-1, -1) for the test below.
  POINT point{SignedLoWord(message.LParam), SignedHiWord(message.LParam)};
  // (-1, -1) comes from the keyboard: the menu opens at the control.
  if (point.x == -1 && point.y == -1) {
    point = POINT{0, 0};
    ClientToScreen(FHandle, &point);
  }
  PopupMenu->Popup(point.x, point.y);
  message.Result = 1;
}

void TWindowedControl::WMMouseButton(TMessage& message) {
  // The window's own procedure handles the message before the events are raised, and does so even
  // when NoStdEvents suppresses them.
  DefaultHandler(message);
  if (NoStdEvents) return;
  TShiftState shift = KeysToShiftState(message.WParam);
  const int32_t x = SignedLoWord(message.LParam), y = SignedHiWord(message.LParam);
  switch (message.Msg) {
    case WM_LBUTTONDOWN: MouseDown(TMouseButton::mbLeft, shift, x, y); break;
    case WM_RBUTTONDOWN: MouseDown(TMouseButton::mbRight, shift, x, y); break;
    case WM_MBUTTONDOWN: MouseDown(TMouseButton::mbMiddle, shift, x, y); break;
    // A left double click raises OnDblClick alone, without OnMouseDown; right and middle ones fall
    // to the default and raise nothing. OnClick is not raised from here either.
    case WM_LBUTTONDBLCLK: DblClick(); break;
    case WM_LBUTTONUP: MouseUp(TMouseButton::mbLeft, shift, x, y); break;
    case WM_RBUTTONUP: MouseUp(TMouseButton::mbRight, shift, x, y); break;
    case WM_MBUTTONUP: MouseUp(TMouseButton::mbMiddle, shift, x, y); break;
    default: break;
  }
}

void TWindowedControl::WMMouseMove(TMessage& message) {
  DefaultHandler(message);
  if (!NoStdEvents) MouseMove(KeysToShiftState(message.WParam), SignedLoWord(message.LParam), SignedHiWord(message.LParam));
}

void TWindowedControl::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  // Calling an empty std::function throws, hence the test here and in the other event methods.
  if (OnMouseDown) OnMouseDown(*this, button, shift, x, y);
}

void TWindowedControl::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (OnMouseUp) OnMouseUp(*this, button, shift, x, y);
}

void TWindowedControl::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  if (OnMouseMove) OnMouseMove(*this, shift, x, y);
}

void TWindowedControl::Click() {
  if (OnClick) OnClick(*this);
}

void TWindowedControl::DblClick() {
  if (OnDblClick) OnDblClick(*this);
}

void TWindowedControl::SendCancelMode() {
  TForm* form = GetParentForm(this);
  if (form == nullptr || form->ActiveControl == this) return;
  // The cast gives nullptr both for no active control and for one that is not a TWindowedControl.
  if (auto* active = dynamic_cast<TWindowedControl*>(form->ActiveControl)) {
    active->Perform(CM_CANCELMODE, 0, 0);
  }
}

void TWindowedControl::SetMouseCapture(bool capture) {
  if (capture) {
    // Releasing is conditional below so that a capture held by another window is left alone.
    SetCapture(FHandle);
  } else if (GetCapture() == FHandle) {
    ReleaseCapture();
  }
}

// Asking the parent for its handle can climb further: each missing ancestor window is made in
// turn, up to the form.
HWND TWindowedControl::ParentWindow() const { return GetParent() ? WindowHandleOf(GetParent()) : 0; }

TWindowedForm::~TWindowedForm() {
  if (FHandle == 0) return;
  // The form is half gone: its window's last messages go to the default.
  {
    // The inner scope frees the lock before DestroyWindow, whose messages re-enter
    // FrameworkWindowProc and take it again; holding it would deadlock.
    std::lock_guard guard(g_windowed_control_lock);
    g_forms.erase(FHandle);
  }
  DestroyWindow(FHandle);
}

HWND TWindowedForm::GetHandle() {
  if (FHandle == 0) {
    RegisterFrameworkClass(kFormClass);
    FHandle = CreateWindowExW(0, kFormClass, Caption.c_str(), Visible ? WS_VISIBLE : 0, Left, Top, Width, Height,
                              0, 0, kProgramInstance, nullptr);
    if (FHandle != 0) {
      std::lock_guard guard(g_windowed_control_lock);
      g_forms[FHandle] = this;
    }
    // The menu learns the handle only at creation; one assigned to Menu later is not told here.
    if (Menu != nullptr) Menu->WindowHandle = FHandle;
  }
  return FHandle;
}

void TWindowedForm::Dispatch(TMessage& message) {
  if (message.Msg == WM_CLOSE) {
    // Not passed on, because DefWindowProcW answers WM_CLOSE by destroying the window, whatever
    // Close decided.
    Close();
    return;
  }
  DefaultHandler(message);
}

void TWindowedForm::DefaultHandler(TMessage& message) {
  message.Result = DefWindowProcW(FHandle, message.Msg, message.WParam, message.LParam);
}

TWindowedForm* FindWindowedForm(HWND window) {
  std::lock_guard guard(g_windowed_control_lock);
  auto found = g_forms.find(window);
  return found == g_forms.end() ? nullptr : found->second;
}

HWND WindowHandleOf(TWinControl* control) {
  // A null control fails both casts and gives 0.
  if (auto* windowed = dynamic_cast<TWindowedControl*>(control)) return windowed->GetHandle();
  if (auto* form = dynamic_cast<TWindowedForm*>(control)) return form->GetHandle();
  return 0;
}

TWindowedControl* FindWindowedControl(HWND window) {
  std::lock_guard guard(g_windowed_control_lock);
  auto found = g_controls.find(window);
  // The lock protects the map, not the object: the pointer stays valid only because controls are
  // destroyed on the same UI thread.
  return found == g_controls.end() ? nullptr : found->second;
}
