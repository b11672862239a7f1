// The UI framework's windowed control and form with a window of the window
// system (window_system.h): a control's messages arrive through its
// window's procedure at WndProc, which dispatches them to the message
// handlers below; what no handler takes goes to DefaultHandler, which
// passes it to the window's own procedure. A control can adopt a window
// made elsewhere (an ActiveX control's): the window is subclassed so that
// its messages pass through the control first, and gets its procedure back
// before it is destroyed.
//
// The framework's own notifications travel as messages too: CM_ messages
// (parent font or colour changed, dialog key, UI activation of an OLE
// control), and CN_ messages, which are window messages reflected to the
// control they concern (CN_BASE + the message).
//
// Not thread-safe: controls and their windows live on the UI thread.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/flash/window_system.h"
#include "platform/rtl/set.h"
#include "platform/ui/control.h"
#include "platform/ui/form.h"
#include "platform/ui/menus.h"

struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

// The framework's notifications.
inline constexpr UINT CM_BASE = 0xB000;
inline constexpr UINT CM_ACTIVATEOLECONTROL = CM_BASE + 1;    // a control's OLE object is to be UI-active
inline constexpr UINT CM_DEACTIVATEOLECONTROL = CM_BASE + 2;  // and no longer
inline constexpr UINT CM_DOCWINDOWACTIVATE = CM_BASE + 3;     // WParam: the MDI child is (de)activated
inline constexpr UINT CM_CANCELMODE = CM_BASE + 4;
inline constexpr UINT CM_DIALOGKEY = CM_BASE + 5;  // WParam: the virtual key; Result 1: handled
inline constexpr UINT CM_PARENTFONTCHANGED = CM_BASE + 8;
inline constexpr UINT CM_PARENTCOLORCHANGED = CM_BASE + 9;
// Reflected window messages: CN_BASE + the message, up to CN_LAST.
inline constexpr UINT CN_BASE = 0xBC00;
inline constexpr UINT CN_LAST = 0xBFFF;
inline constexpr UINT CN_KEYDOWN = CN_BASE + WM_KEYDOWN;

// Colours: a value with the top bit set names a system colour.
using TColor = uint32_t;
inline constexpr TColor clWindow = 0x80000000u | COLOR_WINDOW;
inline constexpr TColor clWindowText = 0x80000008u;
inline constexpr TColor clBtnFace = 0x8000000Fu;

struct TFont {
  WideString Name = u"Tahoma";
  int32_t Size = 8;  // points
  TColor Color = clWindowText;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
};

enum class TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };
enum class TShiftFlag : uint8_t { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = TSet<TShiftFlag>;
// The shift state of a mouse message's key flags.
TShiftState KeysToShiftState(WPARAM keys);

class TWindowedControl;
using TMouseEvent = std::function<void(TWindowedControl& sender, TMouseButton button, TShiftState shift, int32_t x,
                                       int32_t y)>;
using TMouseMoveEvent = std::function<void(TWindowedControl& sender, TShiftState shift, int32_t x, int32_t y)>;
using TNotifyEvent = std::function<void(TWindowedControl& sender)>;

class TWindowedControl : public TWinControl {
 public:
  TWindowedControl();
  // Destroys the window (the framework's own; a subclass that adopted one
  // gives it back in its own destructor).
  ~TWindowedControl() override;
  const char* ClassName() const override { return "TWindowedControl"; }

  HWND Handle() const { return FHandle; }
  bool HandleAllocated() const { return FHandle != 0; }
  // The window, created when there is none yet (CreateWnd).
  HWND GetHandle();
  // DestroyWindowHandle when the control has a window.
  void DestroyHandle();

  // Sends a message straight to WndProc and returns its result.
  LRESULT Perform(UINT message, WPARAM w_param, LPARAM l_param);
  virtual void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
  void SetParent(TWinControl* parent) override;
  virtual void WndProc(TMessage& message);
  virtual void DefaultHandler(TMessage& message);
  // Asks the control to realise its palette; true when it did.
  virtual bool PaletteChanged(bool foreground);

  TPopupMenu* PopupMenu = nullptr;  // not owned
  bool TabStop = false;
  TColor Color = clBtnFace;
  TFont Font;
  bool ParentFont = true;
  bool ParentColor = false;
  // The control is being designed (never at run time in this program).
  bool Designing = false;
  // The framework delivers double clicks as such (else as second clicks).
  bool DoubleClicks = false;
  // The framework does not raise the standard mouse events itself.
  bool NoStdEvents = false;

  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;

 protected:
  // Makes the window: the framework's window class, child of the parent's
  // window.
  virtual void CreateWnd();
  virtual void DestroyWindowHandle();
  // The window made elsewhere becomes the control's: its messages pass
  // through WndProc first, its own procedure serves DefaultHandler.
  void AdoptWindow(HWND window);
  // Gives an adopted window its own procedure back.
  void RestoreWindowProc();
  // The control has no window any more (its owner destroys it).
  void ForgetHandle();
  WNDPROC DefWndProc() const { return FDefWndProc; }

  // The message handlers; each default does what the framework does.
  virtual void Dispatch(TMessage& message);
  virtual void WMContextMenu(TMessage& message);
  virtual void WMPaint(TMessage& message) { DefaultHandler(message); }
  virtual void WMEraseBkgnd(TMessage& message) { DefaultHandler(message); }
  virtual void WMSize(TMessage& message) { DefaultHandler(message); }
  virtual void WMMouseButton(TMessage& message);
  virtual void WMMouseMove(TMessage& message);
  virtual void CMParentFontChanged(TMessage&) {}
  virtual void CMParentColorChanged(TMessage&) {}
  virtual void CMDialogKey(TMessage& message) { DefaultHandler(message); }
  virtual void CMActivateOleControl(TMessage&) {}
  virtual void CMDeactivateOleControl(TMessage&) {}
  virtual void CMDocWindowActivate(TMessage&) {}

  // The framework's mouse handling: the standard events.
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  void MouseMove(TShiftState shift, int32_t x, int32_t y);
  void Click();
  void DblClick();
  // Ends the modes (a drag, a capture) of the form's other active control.
  void SendCancelMode();
  void SetMouseCapture(bool capture);
  // The parent's window, made when needed; 0 without a windowed parent.
  HWND ParentWindow() const;

 private:
  HWND FHandle = 0;
  WNDPROC FDefWndProc = 0;
};

// A form with a top-level window of the window system, made when first
// asked for. The window's messages, sent or posted (the message loop
// dispatches those), arrive at WndProc; Dispatch closes the form on
// WM_CLOSE and passes the rest to DefaultHandler. A form handles messages
// of its own by overriding Dispatch and calling it for the others. An
// exception that leaves a message goes to the application's exception
// handler with the form as sender.
class TWindowedForm : public TForm {
 public:
  ~TWindowedForm() override;
  const char* ClassName() const override { return "TWindowedForm"; }
  HWND GetHandle();
  bool HandleAllocated() const { return FHandle != 0; }
  virtual void WndProc(TMessage& message) { Dispatch(message); }

 protected:
  virtual void Dispatch(TMessage& message);
  // The system's default: the result 0.
  virtual void DefaultHandler(TMessage& message);

 private:
  HWND FHandle = 0;
};

// The window of a windowed control or form (made when needed); 0 for any
// other control.
HWND WindowHandleOf(TWinControl* control);
// The control that owns the window, or nullptr.
TWindowedControl* FindWindowedControl(HWND window);
// The form whose window it is, or nullptr.
TWindowedForm* FindWindowedForm(HWND window);
