/*
 * Connects one Flash control to the engine's COM calls and to the content manager's calls.
 * Operations that need the control load the atomic FControl once and work on that copy, so a
 * detached site is noticed at the start of the call. Invoke splits its traffic in two: events go
 * to the control's handlers, property reads to the ambient values. The content manager's
 * operations instead pass through TCall, which lists the running thread under FCallsLock so that
 * StopCalls can wait for it. The in-place frame is a member that reads the same FControl.
 */
#include "flash-host/flash_host_control_site.h"

#include <algorithm>
#include <cmath>

#include "platform/ole/ole_menus.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/synchronize.h"
#include "platform/rtl/threads.h"
#include "platform/ui/application.h"
#include "platform/win/os_info.h"
#include "support/log_calls.h"

namespace {

constexpr HRESULT kDispException = static_cast<HRESULT>(0x80020009u);  // DISP_E_EXCEPTION

// Argument `index` (0 = the last) converted to vt; false when it is missing
// or of a kind that does not convert (the engine's variant is never read
// as another kind than the one it holds).
bool Argument(const DISPPARAMS& params, size_t index, VARTYPE vt, OleVariant& value, HRESULT& failure) {
  // With one argument passed, index 1 already equals the size and ends in DISP_E_BADPARAMCOUNT
  // before rgvarg is read.
  if (index >= params.rgvarg.size()) {
    failure = DISP_E_BADPARAMCOUNT;
    return false;
  }
  const HRESULT converted = VariantChangeType(value, params.rgvarg[index], vt);
  if (!Succeeded(converted)) {
    failure = converted;
    return false;
  }
  return true;
}

// The narrowing loses nothing on a variant that Argument converted to VT_I4, as RaiseEvent does
// before each use.
int32_t AsInt32(const OleVariant& v) { return static_cast<int32_t>(v.Value().AsInt64()); }
// This hands out a reference, not a copy, so the variant must outlive its use; RaiseEvent keeps
// both of its variants alive around the handler call.
const WideString& AsText(const OleVariant& v) { return v.Value().AsWide(); }

}  // namespace

// One of the content manager's operations: the control it reaches, or
// nullptr once calls are stopped; while it runs, StopCalls waits for it.
class TFlashHostControlSite::TCall {
 public:
  // Checking the gate and listing the thread happen under one lock. StopCalls therefore either
  // finds this call in the list or has closed the gate before it, with no gap between.
  explicit TCall(TFlashHostControlSite& site) : FSite(site) {
    std::lock_guard guard(site.FCallsLock);
    if (!site.FCallsOpen) return;
    FControl = site.FControl.load();
    // A nested call on the same thread adds its id again, so the list counts calls, not threads.
    if (FControl != nullptr) site.FCallThreads.push_back(std::this_thread::get_id());
  }
  ~TCall() {
    // A null control means the constructor listed nothing; erasing without an entry would hand
    // end() to erase, which is undefined.
    if (FControl == nullptr) return;
    std::lock_guard guard(FSite.FCallsLock);
    std::vector<std::thread::id>& threads = FSite.FCallThreads;
    // Only one entry goes: when a thread A runs a call inside another, {A, A} becomes {A} and the
    // outer call still counts as running.
    threads.erase(std::find(threads.begin(), threads.end(), std::this_thread::get_id()));
    FSite.FCallEnded.notify_all();
  }
  // A copy would take the thread's entry out a second time.
  TCall(const TCall&) = delete;
  TCall& operator=(const TCall&) = delete;

  TFlashHostControl* Control() const { return FControl; }

 private:
  TFlashHostControlSite& FSite;
  TFlashHostControl* FControl = nullptr;
};

TFlashHostControlSite::TFlashHostControlSite(TFlashHostControl& control) : FControl(&control) {}

void TFlashHostControlSite::StopCalls() {
  constexpr uint32_t kPumpMilliseconds = 5;
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock lock(FCallsLock);
  // Set under the lock that TCall's constructor takes, so from here on the list can only shrink
  // and the waits below do not chase new calls.
  FCallsOpen = false;
  // A handler that frees its control is not waited for: neither one on this
  // thread nor one whose call to the main thread this thread is running.
  auto others_running = [&] {
    // Reads FCallThreads, so it must run with the lock held: the condition variable tests it that
    // way, and the loop below locks again before each test.
    return std::any_of(FCallThreads.begin(), FCallThreads.end(),
                       [&](std::thread::id id) { return id != self && !WaitsForThisThread(id); });
  };
  if (!IsMainThread()) {
    // The wait gives up the lock while it sleeps, which lets the destructor of a TCall remove its
    // entry and notify.
    FCallEnded.wait(lock, [&] { return !others_running(); });
    return;
  }
  // A handler may wait for the main thread (a write through a main-thread
  // stream wrapper): run what it hands over until it has returned.
  while (others_running()) {
    // The lock must be free while handed-over code runs: that code, or a handler ending on another
    // thread, may need FCallsLock, and the mutex is not recursive.
    lock.unlock();
    CheckSynchronize(kPumpMilliseconds);
    lock.lock();
  }
}

void TFlashHostControlSite::Detach() {
  // Waiting comes before clearing, because a running TCall holds its own copy of the pointer,
  // which a store to FControl would not take away.
  StopCalls();
  FControl.store(nullptr);
}

std::shared_ptr<IOleInPlaceFrame> TFlashHostControlSite::Frame() const {
  // The aliasing constructor points at the member FFrame but shares the site's reference count.
  // Bind must have run before: with FSelf empty the result is a non-null pointer that owns
  // nothing.
  return std::shared_ptr<IOleInPlaceFrame>(FSelf.lock(), const_cast<TFlashHostFrame*>(&FFrame));
}

HRESULT TFlashHostControlSite::QueryInterface(const TGUID& iid, std::shared_ptr<IUnknown>& object) {
  object.reset();
  if (iid == IID_IUnknown || iid == IID_IOleClientSite) {
    // IUnknown is answered through the same view each time, as COM's identity rule requires:
    // callers compare these pointers to tell whether two interfaces belong to one object.
    object = As<IOleClientSite>();
  } else if (iid == IID_IDispatch || iid == DIID_DShockwaveFlashEvents) {
    // The engine's event interface is a pure dispatch interface, so the one IDispatch serves it
    // and the ambient properties alike; Invoke tells them apart by id.
    object = As<IDispatch>();
  } else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite) {
    object = As<IOleInPlaceSite>();
  } else if (iid == IID_IFlashHostControlBase) {
    object = As<IFlashHostControlBase>();
  } else if (iid == IID_ISimpleFrameSite) {
    object = As<ISimpleFrameSite>();
  } else if (iid == IID_IPropertyNotifySink) {
    object = As<IPropertyNotifySink>();
  } else if (iid == IID_IOleInPlaceFrame) {
    // The frame is not a base of the site, so As cannot produce it.
    object = Frame();
  } else if (iid == IID_IOleControlSite) {
    object = As<IOleControlSite>();
  }
  return object ? S_OK : E_NOINTERFACE;
}

// IOleClientSite

HRESULT TFlashHostControlSite::GetMoniker(DWORD, DWORD, std::shared_ptr<IUnknown>& moniker) {
  moniker.reset();
  return E_NOTIMPL;
}

HRESULT TFlashHostControlSite::GetContainer(std::shared_ptr<IUnknown>& container) {
  container.reset();
  return E_NOINTERFACE;
}

HRESULT TFlashHostControlSite::ShowObject() {
  TFlashHostControl* control = FControl.load();
  if (control == nullptr) return E_UNEXPECTED;
  control->AttachEngineWindow();
  return S_OK;
}

HRESULT TFlashHostControlSite::RequestNewObjectLayout() {
  TFlashHostControl* control = FControl.load();
  if (control == nullptr || !control->FOleObject) return E_UNEXPECTED;
  SIZEL extent;
  // Any result but S_OK ends here, even another success code, so the bounds change only when the
  // engine has really filled in the extent.
  const HRESULT result = control->FOleObject->GetExtent(DVASPECT_CONTENT, extent);
  if (result != S_OK) return result;
  const int32_t ppi = control->ScreenPixelsPerInch();
  // The extent is in hundredths of a millimetre, 2540 to the inch: at 96 pixels per inch, 5080
  // becomes 192 pixels. The position stays and only the size follows the engine.
  control->SetBounds(control->Left, control->Top, MulDiv(extent.cx, ppi, kHimetricPerInch),
                     MulDiv(extent.cy, ppi, kHimetricPerInch));
  return S_OK;
}

// IOleWindow, IOleInPlaceSite

HRESULT TFlashHostControlSite::GetWindow(HWND& window) {
  window = 0;
  TFlashHostControl* control = FControl.load();
  if (control == nullptr) return E_UNEXPECTED;
  window = control->ParentWindow();
  // A missing parent window is a failure here, whereas the frame's GetWindow answers S_OK with a
  // window of 0.
  return window != 0 ? S_OK : E_FAIL;
}

HRESULT TFlashHostControlSite::OnInPlaceActivate() {
  TFlashHostControl* control = FControl.load();
  if (control == nullptr) return E_UNEXPECTED;
  // Both interfaces are kept only between activation and OnInPlaceDeactivate, so their users must
  // test them for null first.
  control->FOleInPlaceObject = QueryInterfaceOf<IOleInPlaceObject>(control->FOleObject);
  control->FOleInPlaceActiveObject = QueryInterfaceOf<IOleInPlaceActiveObject>(control->FOleObject);
  return S_OK;
}

HRESULT TFlashHostControlSite::OnUIActivate() {
  TFlashHostControl* control = FControl.load();
  if (control == nullptr) return E_UNEXPECTED;
  control->SetUIActiveState(true);
  return S_OK;
}

HRESULT TFlashHostControlSite::GetWindowContext(std::shared_ptr<IOleInPlaceFrame>& frame,
                                                std::shared_ptr<IOleInPlaceUIWindow>& document, RECT& position,
                                                RECT& clip, OLEINPLACEFRAMEINFO& frame_info) {
  frame.reset();
  // An empty document window tells the engine that the document window is the frame window itself.
  document.reset();
  TFlashHostControl* control = FControl.load();
  if (control == nullptr) return E_UNEXPECTED;
  frame = Frame();
  position = control->BoundsRect();
  clip = kEngineClipRect;
  frame_info.fMDIApp = FALSE;
  // The result is not checked: without a parent form hwndFrame is 0 and the call still succeeds.
  FFrame.GetWindow(frame_info.hwndFrame);
  frame_info.haccel = 0;
  frame_info.cAccelEntries = 0;
  return S_OK;
}

HRESULT TFlashHostControlSite::OnUIDeactivate(BOOL) {
  TFlashHostControl* control = FControl.load();
  if (control == nullptr) return E_UNEXPECTED;
  // Zero handles undo an earlier SetMenu, taking the shared menu and its OLE descriptor off the
  // main menu before the control is marked inactive.
  FFrame.SetMenu(0, 0, 0);
  control->SetUIActiveState(false);
  return S_OK;
}

HRESULT TFlashHostControlSite::OnInPlaceDeactivate() {
  TFlashHostControl* control = FControl.load();
  if (control == nullptr) return E_UNEXPECTED;
  // Once these are dropped, DeactivateAndUndo and OnPosRectChange still answer S_OK but do
  // nothing.
  control->FOleInPlaceActiveObject.reset();
  control->FOleInPlaceObject.reset();
  return S_OK;
}

HRESULT TFlashHostControlSite::DeactivateAndUndo() {
  TFlashHostControl* control = FControl.load();
  if (control == nullptr) return E_UNEXPECTED;
  // The engine may call OnUIDeactivate on this site before UIDeactivate returns.
  if (control->FOleInPlaceObject) control->FOleInPlaceObject->UIDeactivate();
  return S_OK;
}

HRESULT TFlashHostControlSite::OnPosRectChange(const RECT& position) {
  TFlashHostControl* control = FControl.load();
  if (control == nullptr) return E_UNEXPECTED;
  // Under the OLE rules an object that asks for a new position waits for SetObjectRects before it
  // moves. The rectangle is granted as asked, and the control's own bounds are not touched here.
  if (control->FOleInPlaceObject) control->FOleInPlaceObject->SetObjectRects(position, kEngineClipRect);
  return S_OK;
}

// IOleControlSite

HRESULT TFlashHostControlSite::GetExtendedControl(std::shared_ptr<IDispatch>& extended) {
  extended.reset();
  return E_NOTIMPL;
}

// Without the himetric-to-container flag the conversion runs the other way. Positions and sizes
// scale alike, since no origin is added.
HRESULT TFlashHostControlSite::TransformCoords(POINTL& himetric, POINTF& container, DWORD flags) {
  TFlashHostControl* control = FControl.load();
  if (control == nullptr) return E_UNEXPECTED;
  const int32_t ppi = control->ScreenPixelsPerInch();
  if (flags & XFORMCOORDS_HIMETRICTOCONTAINER) {
    // MulDiv rounds to whole pixels: 1000 himetric at 96 pixels per inch is 37.8 and gives 38.
    container.x = static_cast<float>(MulDiv(himetric.x, ppi, kHimetricPerInch));
    container.y = static_cast<float>(MulDiv(himetric.y, ppi, kHimetricPerInch));
  } else {
    // Working in double keeps fractions of a pixel until the final rounding: 1.5 pixels at 96 per
    // inch is 39.69 and gives 40.
    himetric.x = static_cast<int32_t>(std::lround(static_cast<double>(container.x) * kHimetricPerInch / ppi));
    himetric.y = static_cast<int32_t>(std::lround(static_cast<double>(container.y) * kHimetricPerInch / ppi));
  }
  return S_OK;
}

// IDispatch

HRESULT TFlashHostControlSite::GetTypeInfoCount(UINT& count) {
  count = 0;
  return S_OK;
}

HRESULT TFlashHostControlSite::GetTypeInfo(UINT, LCID, std::shared_ptr<IUnknown>& type_info) {
  type_info.reset();
  return E_NOTIMPL;
}

HRESULT TFlashHostControlSite::Invoke(DISPID id, const TGUID&, LCID, WORD flags, DISPPARAMS& params,
                                      OleVariant* result, EXCEPINFO* exception, UINT*) {
  TFlashHostControl* control = FControl.load();
  switch (id) {
    case DISPID_FLASH_READYSTATECHANGE:
    case DISPID_FLASH_PROGRESS:
    case DISPID_FLASH_FSCOMMAND:
    // Events are taken whatever the flags say. After Detach they report success, so the engine
    // carries on as if no handler were assigned.
    case DISPID_FLASH_FLASHCALL: return control ? RaiseEvent(*control, id, params, exception) : S_OK;
    default: break;
  }
  if (control == nullptr || (flags & DISPATCH_PROPERTYGET) == 0 || result == nullptr) return DISP_E_MEMBERNOTFOUND;
  return AmbientProperty(*control, id, *result);
}

HRESULT TFlashHostControlSite::RaiseEvent(TFlashHostControl& c, DISPID id, DISPPARAMS& params,
                                          EXCEPINFO* exception) {
  OleVariant first, second;
  HRESULT failure = S_OK;
  // An exception of a handler must not cross into the engine, which raised
  // the event through a COM call: it is logged and reported as the call's
  // exception.
  try {
    switch (id) {
      case DISPID_FLASH_READYSTATECHANGE:
        // The argument is converted before the handler is looked at, so a malformed event fails
        // even when nobody listens.
        if (!Argument(params, 0, VT_I4, first, failure)) return failure;
        if (c.OnReadyStateChange) c.OnReadyStateChange(c, AsInt32(first));
        break;
      case DISPID_FLASH_PROGRESS:
        if (!Argument(params, 0, VT_I4, first, failure)) return failure;
        if (c.OnProgress) c.OnProgress(c, AsInt32(first));
        break;
      case DISPID_FLASH_FSCOMMAND:
        // The engine stores the command last: it is argument 1.
        if (!Argument(params, 1, VT_BSTR, first, failure) || !Argument(params, 0, VT_BSTR, second, failure)) {
          return failure;
        }
        if (c.OnFSCommand) c.OnFSCommand(c, AsText(first), AsText(second));
        break;
      // This is the FlashCall event, since Invoke lets only four ids through. A new event id added
      // there needs its own case here, or it would be raised as a FlashCall.
      default:
        if (!Argument(params, 0, VT_BSTR, first, failure)) return failure;
        if (c.OnFlashCall) c.OnFlashCall(c, AsText(first));
        break;
    }
  } catch (const std::exception& e) {
    LogError(u"A Flash event handler failed.", e);
    // The caller may pass no exception record; the return code alone then reports the failure.
    if (exception) {
      exception->scode = kDispException;
      exception->bstrDescription = ExceptionMessage(e);
    }
    return kDispException;
  }
  return S_OK;
}

HRESULT TFlashHostControlSite::AmbientProperty(TFlashHostControl& c, DISPID id, OleVariant& result) {
  switch (id) {
    case DISPID_AMBIENT_BACKCOLOR: result = Variant(static_cast<int32_t>(c.Color)); return S_OK;
    case DISPID_AMBIENT_DISPLAYNAME: result = TextToOleVariant(c.GetName()); return S_OK;
    case DISPID_AMBIENT_FONT: {
      auto* parent = dynamic_cast<TWindowedControl*>(c.GetParent());
      // The parent's font counts only if the parent is a windowed control and ParentFont is set;
      // the cast gives null for a missing parent, which leads to the control's own font.
      result = FontToOleVariant(parent && c.ParentFont ? parent->Font : c.Font);
      return S_OK;
    }
    case DISPID_AMBIENT_FORECOLOR: result = Variant(static_cast<int32_t>(c.Font.Color)); return S_OK;
    case DISPID_AMBIENT_LOCALEID: result = Variant(static_cast<int32_t>(GetUserDefaultLCID())); return S_OK;
    case DISPID_AMBIENT_MESSAGEREFLECT: result = Variant(true); return S_OK;
    // User mode and UI-dead are opposites taken from one flag: a running control answers true here
    // and false for the next id.
    case DISPID_AMBIENT_USERMODE: result = Variant(!c.Designing); return S_OK;
    case DISPID_AMBIENT_UIDEAD: result = Variant(c.Designing); return S_OK;
    case DISPID_AMBIENT_SHOWGRABHANDLES: result = Variant(false); return S_OK;
    case DISPID_AMBIENT_SHOWHATCHING: result = Variant(false); return S_OK;
    case DISPID_AMBIENT_SUPPORTSMNEMONICS: result = Variant(true); return S_OK;
    case DISPID_AMBIENT_AUTOCLIP: result = Variant(true); return S_OK;
    default: return DISP_E_MEMBERNOTFOUND;
  }
}

// The content manager's operations.

HRESULT TFlashHostControlSite::PutMovie(const WideString& url) {
  // The object must have a name: it lives until the function returns and so covers the control's
  // work, while an unnamed temporary would end its registration at once.
  const TCall call(*this);
  if (TFlashHostControl* control = call.Control()) control->PutMovie(url);
  return S_OK;
}

HRESULT TFlashHostControlSite::LoadMovie(int32_t layer, const WideString& url) {
  const TCall call(*this);
  if (TFlashHostControl* control = call.Control()) control->LoadMovie(layer, url);
  return S_OK;
}

HRESULT TFlashHostControlSite::GetBase(WideString& base) {
  const TCall call(*this);
  TFlashHostControl* control = call.Control();
  // An empty base stands for a stopped site as well, so the caller cannot tell the two apart.
  base = control ? control->GetBase() : WideString();
  return S_OK;
}

HRESULT TFlashHostControlSite::CallLoadExternalResource(const WideString& url, TStream& stream) {
  const TCall call(*this);
  TFlashHostControl* control = call.Control();
  // S_FALSE is a success code in COM, so a caller has to compare with S_OK to learn whether a
  // handler ran.
  if (control == nullptr || !control->OnLoadExternalResource) return S_FALSE;
  control->OnLoadExternalResource(*control, url, stream);
  return S_OK;
}

HRESULT TFlashHostControlSite::CallLoadExternalResourceEx(const WideString& url, std::unique_ptr<TStream>& stream,
                                                          bool& handled) {
  // Cleared before anything else, so it is defined on the S_FALSE path too. S_OK says only that
  // the handler ran; this flag carries its verdict.
  handled = false;
  const TCall call(*this);
  TFlashHostControl* control = call.Control();
  if (control == nullptr || !control->OnLoadExternalResourceEx) return S_FALSE;
  control->OnLoadExternalResourceEx(*control, url, stream, handled);
  return S_OK;
}

HRESULT TFlashHostControlSite::CallLoadExternalResourceAsync(const WideString& path,
                                                             std::unique_ptr<TStream>& stream) {
  const TCall call(*this);
  TFlashHostControl* control = call.Control();
  if (control == nullptr || !control->OnLoadExternalResourceAsync) return S_FALSE;
  // The handler gets the caller's unique_ptr by reference and can put its own stream there, which
  // the caller then owns.
  control->OnLoadExternalResourceAsync(*control, path, stream);
  return S_OK;
}

HRESULT TFlashHostControlSite::CallUnloadExternalResourceAsync(TStream& stream) {
  const TCall call(*this);
  TFlashHostControl* control = call.Control();
  if (control == nullptr || !control->OnUnloadExternalResourceAsync) return S_FALSE;
  // The stream is passed by plain reference, so this call does not take over its ownership.
  control->OnUnloadExternalResourceAsync(*control, stream);
  return S_OK;
}

// The frame view.

HRESULT TFlashHostFrame::GetWindow(HWND& window) {
  window = 0;
  TFlashHostControl* control = FSite.FControl.load();
  if (control == nullptr) return E_UNEXPECTED;
  TForm* form = GetParentForm(control);
  window = form ? WindowHandleOf(form) : 0;
  return S_OK;
}

HRESULT TFlashHostFrame::InsertMenus(HMENU shared, OLEMENUGROUPWIDTHS& widths) {
  TFlashHostControl* control = FSite.FControl.load();
  if (control == nullptr) return E_UNEXPECTED;
  // OLE splits a shared menu into six groups, of which the container fills 0, 2 and 4 and the
  // object 1, 3 and 5. Without a main menu the widths stay as they came.
  if (TMainMenu* menu = control->FindMainMenu()) PopulateOle2Menu(*menu, shared, {0, 2, 4}, widths);
  return S_OK;
}

HRESULT TFlashHostFrame::SetMenu(HMENU shared, HOLEMENU descriptor, HWND active_object) {
  TFlashHostControl* control = FSite.FControl.load();
  if (control == nullptr) return E_UNEXPECTED;
  TMainMenu* menu = control->FindMainMenu();
  // With no main menu there is nothing to attach, and this counts as success.
  if (menu == nullptr) return S_OK;
  SetOle2MenuHandle(*menu, shared);
  return OleSetMenuDescriptor(descriptor, menu->WindowHandle, active_object, nullptr, nullptr);
}

// Removes from position 0 each time because the remaining items move up. RemoveMenu detaches
// submenus without destroying them, so the menus they came from keep them; a bad handle counts as
// -1 and ends the loop.
HRESULT TFlashHostFrame::RemoveMenus(HMENU shared) {
  while (GetMenuItemCount(shared) > 0) RemoveMenu(shared, 0, MF_BYPOSITION);
  return S_OK;
}
