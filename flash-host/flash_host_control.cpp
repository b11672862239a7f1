/*
 * Hosts the Flash engine's OLE object as a windowed control of the framework. The constructor gets
 * the object from the current provider and connects the site and the event sink; CreateWnd later
 * activates it in place and adopts the engine's own window. Messages pass through WndProc and the
 * handlers here, and DefaultHandler hands them to the engine's window procedure. The engine holds
 * the site rather than the control, so the site must be detached when the control goes. When
 * FOleObject is empty, the control falls back to the framework's plain window behaviour.
 */
#include "flash-host/flash_host_control.h"

#include "flash-host/flash_code_provider.h"
#include "flash-host/flash_host_state.h"
#include "flash-host/flash_host_control_site.h"
#include "platform/ole/ole_errors.h"
#include "platform/ole/ole_font.h"
#include "platform/ui/application.h"

namespace {

// The framework's reflected messages reach the engine in the ActiveX
// reflection range: 0x2000 + the window message (CN_BASE - 0x9C00 = 0x2000).
constexpr UINT kReflectionOffset = 0x9C00;
// End of the reflected range, exclusive: Windows' registered messages start at 0xC000 and must
// pass unchanged.
constexpr UINT kReflectedEnd = 0xC000;

}  // namespace

TFlashHostControl::TFlashHostControl() : FSite(std::make_shared<TFlashHostControlSite>(*this)) {
  FSite->Bind(FSite);
  Width = 100;
  Height = 100;
  try {
    // A constructor that throws gets no destructor call, so the detaching has to happen here
    // before the exception goes on.
    ConnectEngine();
  } catch (...) {
    // The engine may keep the site; it must not reach a control that never was.
    FSite->Detach();
    throw;
  }
}

// Returns early without an engine, leaving a plain control. A refused client site or layout
// request raises, while a missing event connection is tolerated.
void TFlashHostControl::ConnectEngine() {
  CreateEngineObject();
  if (!FOleObject) return;
  FMiscStatus = 0;
  OleCheck(FOleObject->SetClientSite(FSite->As<IOleClientSite>()));
  DoubleClicks = true;
  NoStdEvents = true;
  TabStop = true;
  OleCheck(FSite->RequestNewObjectLayout());
  // Without a connection point the control works, only without events.
  auto container = QueryInterfaceOf<IConnectionPointContainer>(FOleObject);
  std::shared_ptr<IConnectionPoint> point;
  if (container && container->FindConnectionPoint(DIID_DShockwaveFlashEvents, point) == S_OK && point) {
    // The point is kept even if Advise fails; m_bListenNativeEvents is what tells the destructor
    // whether there is a cookie to give back.
    m_pFlashConnectionPoint = point;
    DWORD cookie = 0;
    if (point->Advise(FSite->As<IDispatch>(), cookie) == S_OK) {
      m_bListenNativeEvents = true;
      m_nNativeEventsCookie = cookie;
    }
  }
}

TFlashHostControl::~TFlashHostControl() {
  // No handler of the control may run on an engine thread while it goes.
  FSite->StopCalls();
  // The manager is told to drop the site before the engine is taken down. The manager itself may
  // already be gone, hence the test.
  if (TContentManager* manager = FlashHost().ContentManager.get()) manager->RemoveObject(FSite.get());
  if (m_bListenNativeEvents && m_pFlashConnectionPoint) m_pFlashConnectionPoint->Unadvise(m_nNativeEventsCookie);
  m_bListenNativeEvents = false;
  // Clears the form's ActiveOleControl if it names this control, so the form keeps no pointer to a
  // destroyed object.
  SetUIActiveState(false);
  if (FOleObject) {
    // The engine's window gets its own procedure back before the engine
    // closes and destroys it.
    RestoreWindowProc();
    ForgetHandle();
    FOleObject->Close(OLECLOSE_NOSAVE);
  }
  // Must come before FOleObject is reset: the property sink is disconnected through that object,
  // and the call does nothing without it.
  DisconnectControlInterfaces();
  FPersistStream.reset();
  FOleInPlaceActiveObject.reset();
  FOleInPlaceObject.reset();
  m_pFlashConnectionPoint.reset();
  if (FOleObject) FOleObject->SetClientSite(nullptr);
  FOleObject.reset();
  // The site stays attached up to here because Close and SetClientSite above can still make the
  // engine call back into it.
  FSite->Detach();
}

void TFlashHostControl::CreateEngineObject() {
  TFlashOCXCodeProviderBasedOnStream* provider = FlashOCXCodeProvider();
  if (provider == nullptr) return;
  std::shared_ptr<IUnknown> object;
  // The result is not looked at, since CreateInstance can return S_OK with nothing made. An empty
  // FOleObject is the sign of a missing engine.
  provider->CreateInstance(IID_IOleObject, object);
  FOleObject = QueryInterfaceOf<IOleObject>(object);
}

HRESULT TFlashHostControl::QueryInterface(const TGUID& iid, std::shared_ptr<IUnknown>& object) const {
  return FSite->QueryInterface(iid, object);
}

void TFlashHostControl::LoadMovieFromStream(int32_t layer, TStream& stream) { MovieFromStream(true, layer, stream); }
void TFlashHostControl::PutMovieFromStream(TStream& stream) { MovieFromStream(false, -1, stream); }
std::unique_ptr<TStream> TFlashHostControl::LoadMovieUsingStream(int32_t layer) { return MovieUsingStream(true, layer); }
std::unique_ptr<TStream> TFlashHostControl::PutMovieUsingStream() { return MovieUsingStream(false, -1); }

// Shared by the layer and the whole-movie forms; the latter passes false with -1 as a filler
// layer. Without a content manager nothing is loaded and no error is raised.
void TFlashHostControl::MovieFromStream(bool use_layer, int32_t layer, TStream& stream) {
  if (TContentManager* manager = FlashHost().ContentManager.get()) {
    manager->LoadMovieFromMemory(FSite->As<IFlashHostControlBase>(), use_layer, layer, stream);
  }
}

// The caller owns the returned stream and never gets nullptr: when the manager supplies none, a
// memory stream takes its place.
std::unique_ptr<TStream> TFlashHostControl::MovieUsingStream(bool use_layer, int32_t layer) {
  std::unique_ptr<TStream> stream;
  if (TContentManager* manager = FlashHost().ContentManager.get()) {
    manager->LoadMovieUsingStream(FSite->As<IFlashHostControlBase>(), use_layer, layer, stream);
  }
  // Without a content manager the bytes go nowhere.
  return stream ? std::move(stream) : std::make_unique<TMemoryStream>();
}

// Gives the integer 0 without an engine. Otherwise the interfaces are connected on demand, and
// since that raises when IDispatch is missing, FControlDispatch is set once it returns.
OleVariant TFlashHostControl::OleObject() {
  if (!FOleObject) return Variant(int32_t{0});
  ConnectControlInterfaces();
  return OleVariant::Object(FControlDispatch, true);
}

// The vertical resolution of the screen, which SetBounds uses for width and height alike.
int32_t TFlashHostControl::ScreenPixelsPerInch() const {
  const HDC dc = GetDC(0);
  const int32_t ppi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(0, dc);
  return ppi;
}

// Needs a non-empty FOleObject, which the callers check. The site is set again only when the
// engine reports none, for example after it has dropped it.
void TFlashHostControl::EnsureClientSite() {
  std::shared_ptr<IOleClientSite> site;
  if (FOleObject->GetClientSite(site) != S_OK || !site) {
    OleCheck(FOleObject->SetClientSite(FSite->As<IOleClientSite>()));
  }
}

// FOleControl doubles as the mark for "connected", so repeated calls cost nothing. It is set
// early, so a later failure must go through DisconnectControlInterfaces; otherwise the next call
// would return at once with half the interfaces missing.
void TFlashHostControl::ConnectControlInterfaces() {
  if (FOleControl || !FOleObject) return;
  try {
    EnsureClientSite();
    FOleControl = QueryInterfaceOf<IOleControl>(FOleObject);
    if (!FOleControl) throw EOleSysError(E_NOINTERFACE);
    FControlDispatch = QueryInterfaceOf<IDispatch>(FOleObject);
    if (!FControlDispatch) throw EOleSysError(E_NOINTERFACE);
    // Optional, unlike the two interfaces above: its absence raises nothing. The same holds for
    // the property sink, whose cookie then stays 0.
    FPropBrowsing = QueryInterfaceOf<IPerPropertyBrowsing>(FOleObject);
    ConnectEventSink(FOleObject, IID_IPropertyNotifySink, FSite->As<IUnknown>(), FPropConnection);
    // DISPID_UNKNOWN tells the engine that any number of ambient properties may have changed, so
    // it should read them all again.
    FOleControl->OnAmbientPropertyChange(DISPID_UNKNOWN);
    FSite->RequestNewObjectLayout();
  } catch (...) {
    DisconnectControlInterfaces();
    throw;
  }
}

void TFlashHostControl::DisconnectControlInterfaces() {
  if (!FOleObject) return;
  DisconnectEventSink(FOleObject, IID_IPropertyNotifySink, FPropConnection);
  FPropBrowsing.reset();
  FControlDispatch.reset();
  FOleControl.reset();
}

// With an engine no window is created here: in-place activation makes the engine create one, which
// is then adopted.
void TFlashHostControl::CreateWnd() {
  if (!FOleObject) {
    TWindowedControl::CreateWnd();
    return;
  }
  ConnectControlInterfaces();
  FOleObject->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, FSite->As<IOleClientSite>(), 0, ParentWindow(),
                     BoundsRect());
  // The result of DoVerb is not used. Activation counts as successful only if FOleInPlaceObject
  // has been filled by now.
  if (!FOleInPlaceObject) throw EOleError(u"OLE control activation failed");
  AttachEngineWindow();
  // Activation may have shown the engine's window although the control is meant to be hidden.
  if (!Visible && IsWindowVisible(Handle())) ShowWindow(Handle(), SW_HIDE);
}

// Does nothing once a handle exists, so it can be called again without adopting the window twice.
void TFlashHostControl::AttachEngineWindow() {
  if (!FOleInPlaceObject || HandleAllocated()) return;
  HWND window = 0;
  FOleInPlaceObject->GetWindow(window);
  if (window == 0) throw EOleError(u"Could not obtain OLE control window handle");
  AdoptWindow(window);
}

void TFlashHostControl::DestroyWindowHandle() {
  if (!FOleObject) {
    TWindowedControl::DestroyWindowHandle();
    return;
  }
  // The engine's own procedure goes back first, since Close makes the engine destroy the window
  // and the final messages belong to it.
  RestoreWindowProc();
  FOleObject->Close(OLECLOSE_NOSAVE);
  // The engine destroys its window itself.
  ForgetHandle();
}

void TFlashHostControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  // The engine is asked only when a dimension changes from a positive value; a pure move, or a
  // first size set from 0, skips it.
  if (FOleObject && ((width != Width && Width > 0) || (height != Height && Height > 0))) {
    const int32_t ppi = ScreenPixelsPerInch();
    // Pixels become HIMETRIC units, 2540 to the inch: 200 pixels at 96 per inch give 200 * 2540 /
    // 96, rounded by MulDiv to 5292.
    const SIZEL extent{MulDiv(width, kHimetricPerInch, ppi), MulDiv(height, kHimetricPerInch, ppi)};
    if (FOleObject->SetExtent(DVASPECT_CONTENT, extent) != S_OK) {
      // The engine keeps its size; the control still moves.
      width = Width;
      height = Height;
    }
  }
  TWindowedControl::SetBounds(left, top, width, height);
}

// The framework switches parents first, so that the ambient values the engine then reads again
// come from the new parent. Removing the parent tells the engine nothing.
void TFlashHostControl::SetParent(TWinControl* parent) {
  TWindowedControl::SetParent(parent);
  if (!FOleObject || parent == nullptr) return;
  EnsureClientSite();
  if (FOleControl) FOleControl->OnAmbientPropertyChange(DISPID_UNKNOWN);
}

// Filters what the engine may see before the framework dispatches the rest. A branch that returns
// ends the message here; the font and colour branches only notify the engine and let the message
// go on.
void TFlashHostControl::WndProc(TMessage& message) {
  if (!FOleObject) {
    TWindowedControl::WndProc(message);
    return;
  }
  const UINT msg = message.Msg;
  if (msg == WM_KEYDOWN && message.WParam == VK_APPS) {
    if (PopupMenu != nullptr) {
      // The position -1, -1 is Windows' convention for a context menu opened from the keyboard.
      message.Result = Perform(WM_CONTEXTMENU, Handle(), MakeLParam(-1, -1));
      return;
    }
    if (!StandartMenu) return;  // neither the engine nor the framework sees it
  }
  if (msg == WM_RBUTTONUP && !Designing) {
    // The framework's context menu opens on a right click; the engine never
    // sees the button go up.
    POINT point{LoWord(static_cast<uintptr_t>(message.LParam)), HiWord(static_cast<uintptr_t>(message.LParam))};
    // The button message carries client coordinates, but WM_CONTEXTMENU expects screen
    // coordinates.
    ClientToScreen(Handle(), &point);
    message.Result = Perform(WM_CONTEXTMENU, Handle(), MakeLParam(point.x, point.y));
    return;
  }
  // A reflected key is turned back into its plain message, e.g. CN_BASE + WM_KEYDOWN into
  // WM_KEYDOWN, and offered to the engine as an accelerator. S_OK means the engine used it, and
  // Result 1 reports it as handled; any other answer leaves the key to the framework.
  if (msg >= CN_BASE + WM_KEYFIRST && msg <= CN_BASE + WM_KEYLAST && FOleInPlaceActiveObject) {
    MSG key{Handle(), msg - CN_BASE, message.WParam, message.LParam, GetMessageTime(),
            POINT{kReflectedKeyPoint, kReflectedKeyPoint}};
    if (FOleInPlaceActiveObject->TranslateAccelerator(key) == S_OK) {
      message.Result = 1;
      return;
    }
  }
  // Only a control that follows its parent's font passes the change on; the colour branch below
  // works the same way.
  if (msg == CM_PARENTFONTCHANGED && ParentFont && FOleControl) {
    FOleControl->OnAmbientPropertyChange(DISPID_AMBIENT_FONT);
    FOleControl->OnAmbientPropertyChange(DISPID_AMBIENT_FORECOLOR);
  } else if (msg == CM_PARENTCOLORCHANGED && ParentColor && FOleControl) {
    FOleControl->OnAmbientPropertyChange(DISPID_AMBIENT_BACKCOLOR);
  }
  TWindowedControl::WndProc(message);
}

// The way to the engine's window procedure, also used directly by the mouse and erase handlers.
// Without an engine or a window the framework's default applies.
void TFlashHostControl::DefaultHandler(TMessage& message) {
  if (!FOleObject || !HandleAllocated()) {
    TWindowedControl::DefaultHandler(message);
    return;
  }
  try {
    // A new size reaches the engine as a repeated in-place activation with the current bounds, not
    // as WM_SIZE.
    if (message.Msg == WM_SIZE) {
      FOleObject->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, FSite->As<IOleClientSite>(), 0, ParentWindow(),
                         BoundsRect());
      return;
    }
    UINT msg = message.Msg;
    // Example: a reflected WM_COMMAND (0x0111) arrives as 0xBD11 and leaves as 0x2111, where an
    // ActiveX control expects it.
    if (msg >= CN_BASE && msg < kReflectedEnd) msg -= kReflectionOffset;
    message.Result = CallWindowProcW(DefWndProc(), Handle(), msg, message.WParam, message.LParam);
  } catch (const std::exception&) {
    // A failure of the engine's window procedure stays with this message.
  }
}

// Each case fixes the order between the engine and the control's own events. The engine mostly
// comes first, but a middle button press raises the event before the engine sees it. Coordinates
// are read as signed words because a captured mouse can be left of or above the control.
void TFlashHostControl::WMMouseButton(TMessage& message) {
  TShiftState shift = KeysToShiftState(message.WParam);
  const int32_t x = SignedLoWord(message.LParam), y = SignedHiWord(message.LParam);
  switch (message.Msg) {
    case WM_LBUTTONDOWN:
      SendCancelMode();
      DefaultHandler(message);
      RaiseMouseDown(TMouseButton::mbLeft, shift, x, y);
      break;
    case WM_RBUTTONDOWN:
      // Without StandartMenu the engine never sees it, so shows no menu.
      if (StandartMenu) DefaultHandler(message);
      RaiseMouseDown(TMouseButton::mbRight, shift, x, y);
      break;
    case WM_MBUTTONDOWN:
      RaiseMouseDown(TMouseButton::mbMiddle, shift, x, y);
      DefaultHandler(message);
      break;
    case WM_LBUTTONDBLCLK:
      SendCancelMode();
      DefaultHandler(message);
      // Set after the engine has handled the double click; the matching button-up releases the
      // capture again.
      SetMouseCapture(true);
      DblClick();
      RaiseMouseDown(TMouseButton::mbLeft, shift.Include(TShiftFlag::ssDouble), x, y);
      break;
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
      DefaultHandler(message);
      RaiseMouseDown(message.Msg == WM_RBUTTONDBLCLK ? TMouseButton::mbRight : TMouseButton::mbMiddle,
                     shift.Include(TShiftFlag::ssDouble), x, y);
      break;
    case WM_LBUTTONUP:
      DefaultHandler(message);
      SetMouseCapture(false);
      // A click counts only if the button goes up inside the control. The right and bottom edges
      // are exclusive: at Width 100, x = 99 clicks and x = 100 does not. Click comes before the
      // mouse-up event.
      if (x >= 0 && y >= 0 && x < Width && y < Height) Click();
      RaiseMouseUp(TMouseButton::mbLeft, shift, x, y);
      break;
    default:  // right (at design time) and middle button up
      DefaultHandler(message);
      RaiseMouseUp(message.Msg == WM_RBUTTONUP ? TMouseButton::mbRight : TMouseButton::mbMiddle, shift, x, y);
      break;
  }
}

void TFlashHostControl::WMMouseMove(TMessage& message) {
  // The engine handles the move before the control's own event is raised.
  DefaultHandler(message);
  MouseMove(KeysToShiftState(message.WParam), SignedLoWord(message.LParam), SignedHiWord(message.LParam));
}

// Without an engine the client area is filled with the system's window colour. The brush belongs
// to the system, so it is not deleted.
void TFlashHostControl::WMPaint(TMessage& message) {
  if (FOleObject) {
    TWindowedControl::WMPaint(message);
    return;
  }
  RECT client{0, 0, Width, Height};
  const HBRUSH brush = GetSysColorBrush(COLOR_WINDOW);
  // A device context in WParam comes from the sender, so it is drawn on directly, without
  // BeginPaint and EndPaint.
  if (message.WParam != 0) {
    FillRect(static_cast<HDC>(message.WParam), &client, brush);
    return;
  }
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(Handle(), &paint);
  FillRect(dc, &client, brush);
  EndPaint(Handle(), &paint);
}

// With an engine, erasing is left to its window procedure and the framework's own erasing is
// skipped.
void TFlashHostControl::WMEraseBkgnd(TMessage& message) {
  if (FOleObject) {
    DefaultHandler(message);
  } else {
    TWindowedControl::WMEraseBkgnd(message);
  }
}

// Looks the key up in the engine's accelerator table before the form treats it as a dialog key.
// This needs connected interfaces, a window, and a control that is visible, enabled and a tab
// stop. On a match OnMnemonic runs and Result 1 ends the search; otherwise the framework goes on.
void TFlashHostControl::CMDialogKey(TMessage& message) {
  if (FOleControl && HandleAllocated() && TabStop && Visible && Enabled) {
    CONTROLINFO info;
    info.cb = kControlInfoSize;
    if (FOleControl->GetControlInfo(info) == S_OK && info.cAccel > 0) {
      // The table is matched against a full window message, so the dialog key is rebuilt as a
      // WM_KEYDOWN.
      MSG key{Handle(), WM_KEYDOWN, message.WParam, message.LParam, GetMessageTime(), POINT{}};
      WORD command = 0;
      if (IsAccelerator(info.hAccel, info.cAccel, &key, &command)) {
        FOleControl->OnMnemonic(key);
        message.Result = 1;
        return;
      }
    }
  }
  TWindowedControl::CMDialogKey(message);
}

// Skips the verb when the form already names this control as active. Without a parent form the
// engine is still activated.
void TFlashHostControl::CMActivateOleControl(TMessage&) {
  TForm* form = GetParentForm(this);
  if (!FOleObject || (form && form->ActiveOleControl == this)) return;
  FOleObject->DoVerb(OLEIVERB_UIACTIVATE, nullptr, FSite->As<IOleClientSite>(), 0, ParentWindow(), BoundsRect());
}

void TFlashHostControl::CMDeactivateOleControl(TMessage&) {
  TForm* form = GetParentForm(this);
  // If the form already names another control, or none, there is nothing to deactivate.
  if (form && form->ActiveOleControl != this) return;
  if (FOleInPlaceObject) FOleInPlaceObject->UIDeactivate();
  // While the form's focus is still on this control, the site is told of the deactivation directly
  // as well.
  if (form && form->ActiveControl == this) FSite->OnUIDeactivate(FALSE);
}

// Matters only for a control on an MDI child form. When the child loses activation, the frame's
// menu set by the engine is cleared.
void TFlashHostControl::CMDocWindowActivate(TMessage& message) {
  TForm* form = GetParentForm(this);
  if (form == nullptr || !form->MDIChild || !FOleInPlaceActiveObject) return;
  FOleInPlaceActiveObject->OnDocWindowActivate(message.WParam != 0 ? TRUE : FALSE);
  if (message.WParam == 0) FSite->Frame()->SetMenu(0, 0, 0);
}

// Keeps the form's ActiveOleControl at one control at a time; without a parent form there is
// nothing to record.
void TFlashHostControl::SetUIActiveState(bool active) {
  TForm* form = GetParentForm(this);
  if (form == nullptr) return;
  if (active) {
    if (form->ActiveOleControl != nullptr && form->ActiveOleControl != this) {
      if (auto* other = dynamic_cast<TWindowedControl*>(form->ActiveOleControl)) {
        // Sent before ActiveOleControl changes: CMDeactivateOleControl returns early once the form
        // names a different control.
        other->Perform(CM_DEACTIVATEOLECONTROL, 0, 0);
      }
    }
    form->ActiveOleControl = this;
  } else if (form->ActiveOleControl == this) {
    form->ActiveOleControl = nullptr;
  }
}

// An MDI child shows its menu in the main form, so the main form's menu is returned there, as it
// is without a parent form. The result can be nullptr.
TMainMenu* TFlashHostControl::FindMainMenu() const {
  TForm* form = GetParentForm(const_cast<TFlashHostControl*>(this));
  if (form != nullptr && !form->MDIChild) return form->Menu;
  TForm* main = Application().MainForm;
  return main != nullptr ? main->Menu : nullptr;
}

// For a foreground change the engine's procedure is asked first; a nonzero answer means it
// realized its palette, and the framework is not asked.
bool TFlashHostControl::PaletteChanged(bool foreground) {
  if (foreground && HandleAllocated() &&
      CallWindowProcW(DefWndProc(), Handle(), WM_QUERYNEWPALETTE, 0, 0) != 0) {
    return true;
  }
  return TWindowedControl::PaletteChanged(foreground);
}

OleVariant FontToOleVariant(const TFont& font) {
  FONTDESC desc;
  desc.lpstrName = font.Name;
  // Currency counts in ten-thousandths, so size 12 becomes 120000; int64_t keeps the product from
  // overflowing.
  desc.cySize = Currency::FromScaled(int64_t{font.Size} * 10000);
  desc.sWeight = font.Bold ? 700 : 400;
  desc.fItalic = font.Italic ? TRUE : FALSE;
  desc.fUnderline = font.Underline ? TRUE : FALSE;
  desc.fStrikethrough = font.StrikeOut ? TRUE : FALSE;
  std::shared_ptr<IUnknown> object;
  OleCheck(OleCreateFontIndirect(desc, IID_IFontDisp, object));
  return OleVariant::Object(object, true);
}

OleVariant TextToOleVariant(const WideString& text) { return Variant(text); }

// A missing container, a missing point or a refused Advise is no error: the cookie stays 0, which
// DisconnectEventSink takes as "not connected". The separate local variable keeps a failed Advise
// from leaving a value in the cookie.
void ConnectEventSink(const std::shared_ptr<IUnknown>& object, const TGUID& iid,
                      const std::shared_ptr<IUnknown>& sink, DWORD& cookie) {
  cookie = 0;
  auto container = QueryInterfaceOf<IConnectionPointContainer>(object);
  std::shared_ptr<IConnectionPoint> point;
  if (!container || container->FindConnectionPoint(iid, point) != S_OK || !point) return;
  DWORD advised = 0;
  if (point->Advise(sink, advised) == S_OK) cookie = advised;
}

// Needs the same object and iid that made the connection. The cookie is cleared only after a
// successful Unadvise, so a second call after success does nothing.
void DisconnectEventSink(const std::shared_ptr<IUnknown>& object, const TGUID& iid, DWORD& cookie) {
  if (cookie == 0) return;
  auto container = QueryInterfaceOf<IConnectionPointContainer>(object);
  std::shared_ptr<IConnectionPoint> point;
  if (!container || container->FindConnectionPoint(iid, point) != S_OK || !point) return;
  if (point->Unadvise(cookie) == S_OK) cookie = 0;
}
