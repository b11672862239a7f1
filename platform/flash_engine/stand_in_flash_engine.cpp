/*
 * Plays a Flash control and its loader in process, answering from options and keeping a record of
 * what the host asks. A class-object request yields the factory, the factory creates an object,
 * and the object activates through its client site, makes a window and answers member calls by
 * table position. Objects report to the engine, which guards its records with one lock and hands
 * them out as copies. Window messages reach the engine through a global map with a lock of its
 * own. A client site has to be known before activation, either from SetClientSite or from DoVerb
 * itself.
 */
#include "platform/flash_engine/stand_in_flash_engine.h"

#include <cstring>

#include "platform/flash/procedure_table.h"
#include "platform/flash_engine/recording_bind_callback.h"
#include "platform/flash_engine/stand_in_imports.h"
#include "platform/flash/system_modules.h"
#include "platform/rtl/text.h"

namespace {

constexpr char16_t kEngineClassName[] = u"ShockwaveFlashEngine";
constexpr int32_t kLayoutCap = 8;
constexpr uint32_t kFlashVersionPosition = 39;

std::mutex g_windows_lock;
// The pointers do not own the engine. MakeWindow adds an entry, and DestroyOwnWindow or the
// engine's destructor takes it out.
std::map<HWND, TStandInFlashEngine*> g_engines;  // guarded by g_windows_lock

// The window procedure of the engine's windows.
LRESULT EngineWindowProc(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  TStandInFlashEngine* engine = nullptr;
  {
    // The lock covers the lookup only, so it is already released when RecordMessage takes the
    // engine's own lock.
    std::lock_guard guard(g_windows_lock);
    if (auto found = g_engines.find(window); found != g_engines.end()) engine = found->second;
  }
  // A window without an entry is answered with 0 and leaves no record.
  if (engine == nullptr) return 0;
  engine->RecordMessage({window, message, w_param, l_param});
  return message == WM_QUERYNEWPALETTE ? engine->Options().PaletteAnswer : 0;
}

// Builds the method table for a generation. From 3 upwards the layout is capped, so generation 10
// gets layout 8; below 3 the table keeps just the entry at position 39 of layout 3. Full-screen
// members go at the end, and since TableMember returns the first match, a layout entry wins over
// an appended one at the same position.
std::vector<TFlashMember> TableOf(const TStandInEngineOptions& options) {
  std::vector<TFlashMember> table;
  if (options.Generation >= 3) {
    table = ShockwaveFlashLayout(std::min(options.Generation, kLayoutCap));
  } else {
    for (const TFlashMember& m : ShockwaveFlashLayout(3)) {
      if (m.Position == kFlashVersionPosition) table.push_back(m);
    }
  }
  if (options.FullscreenMembers) {
    table.insert(table.end(), AllowFullscreenMembers().begin(), AllowFullscreenMembers().end());
  }
  return table;
}

// Gives a zero of the member's own type, so the result holds the alternative the caller expects;
// types other than the three named get an empty string.
TFlashValue DefaultOf(TFlashType type) {
  switch (type) {
    case TFlashType::Int: return int32_t{0};
    case TFlashType::Bool: return VARIANT_BOOL{0};
    case TFlashType::Double: return 0.0;
    default: return WideString();
  }
}

class TStandInFactory final : public IClassFactory {
 public:
  // The engine owns the factory and the factory holds a plain reference back, which avoids an
  // ownership cycle. The factory must therefore not be used after the engine is gone.
  explicit TStandInFactory(TStandInFlashEngine& engine) : FEngine(engine) {}
  HRESULT CreateInstance(IUnknown* outer, const TGUID& iid, std::shared_ptr<IUnknown>& object) override {
    // Cleared first, so that every refusal below leaves the caller with a null object.
    object.reset();
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if (iid != IID_IOleObject && iid != IID_IUnknown) return E_NOINTERFACE;
    auto created = std::make_shared<TStandInFlashObject>(FEngine);
    created->Bind(created);
    FEngine.SetObject(created);
    FEngine.RecordOle("CreateInstance");
    // The cast settles which interface base supplies the IUnknown that is returned.
    object = std::static_pointer_cast<IOleObject>(created);
    return S_OK;
  }
  HRESULT LockServer(bool) override { return S_OK; }

 private:
  TStandInFlashEngine& FEngine;
};

// A connection point of an object: events (DShockwaveFlashEvents) or
// property notifications.
class TStandInConnectionPoint final : public IConnectionPoint {
 public:
  // Serves both kinds of sink, with the flag choosing between them. The shared pointer keeps the
  // object alive for as long as a host holds the point.
  TStandInConnectionPoint(std::shared_ptr<TStandInFlashObject> object, bool events)
      : FObject(std::move(object)), FEvents(events) {}
  HRESULT GetConnectionInterface(TGUID& iid) override {
    iid = FEvents ? DIID_DShockwaveFlashEvents : IID_IPropertyNotifySink;
    return S_OK;
  }
  HRESULT Advise(std::shared_ptr<IUnknown> sink, DWORD& cookie) override {
    return FObject->AdviseSink(FEvents, std::move(sink), cookie);
  }
  HRESULT Unadvise(DWORD cookie) override { return FObject->UnadviseSink(FEvents, cookie); }

 private:
  std::shared_ptr<TStandInFlashObject> FObject;
  bool FEvents;
};

// Builds record lines such as "DoVerb -5" from the prefix "DoVerb" and the value -5.
std::string Text(const char* prefix, int64_t value) { return std::string(prefix) + " " + std::to_string(value); }

}  // namespace

// The engine.

TStandInFlashEngine::TStandInFlashEngine(TStandInEngineOptions options)
    : FOptions(std::move(options)), FFactory(std::make_shared<TStandInFactory>(*this)) {}

// Removes every window entry that still names this engine, since EngineWindowProc would otherwise
// follow a dangling pointer. The erase returns the next iterator, which keeps the walk valid.
TStandInFlashEngine::~TStandInFlashEngine() {
  std::lock_guard guard(g_windows_lock);
  for (auto it = g_engines.begin(); it != g_engines.end();) {
    it = it->second == this ? g_engines.erase(it) : std::next(it);
  }
}

BOOL TStandInFlashEngine::CallDllEntry(uintptr_t, HINSTANCE instance, DWORD reason, uintptr_t) {
  // The instance the engine's code calls the system with.
  if (reason == DLL_PROCESS_ATTACH) SetStandInImageInstance(instance);
  return TRUE;
}

// The class is checked before the interface, so a request wrong in both gets
// CLASS_E_CLASSNOTAVAILABLE. Successful requests all share the one factory.
HRESULT TStandInFlashEngine::CallDllGetClassObject(uintptr_t, const TGUID& clsid, const TGUID& iid,
                                                   std::shared_ptr<IUnknown>& object) {
  object.reset();
  if (clsid != CLSID_ShockwaveFlash) return CLASS_E_CLASSNOTAVAILABLE;
  if (iid != IID_IClassFactory) return E_NOINTERFACE;
  object = FFactory;
  return S_OK;
}

std::vector<TFlashCall> TStandInFlashEngine::Calls() const {
  std::lock_guard guard(FLock);
  return FCalls;
}

// Works on the copy from Calls, which does the locking; taking FLock here as well would lock it
// twice on one thread.
std::vector<uint32_t> TStandInFlashEngine::CalledPositions() const {
  std::vector<uint32_t> positions;
  for (const TFlashCall& call : Calls()) positions.push_back(call.Position);
  return positions;
}

std::vector<std::string> TStandInFlashEngine::Violations() const {
  std::lock_guard guard(FLock);
  return FViolations;
}

std::vector<std::string> TStandInFlashEngine::OleCalls() const {
  std::lock_guard guard(FLock);
  return FOleCalls;
}

std::vector<TEngineMessage> TStandInFlashEngine::Messages() const {
  std::lock_guard guard(FLock);
  return FMessages;
}

// Clears calls, OLE records and messages only. Violations, binds, file reads and FS commands
// survive, so a violation noted before a clear is still reported after it.
void TStandInFlashEngine::ClearRecords() {
  std::lock_guard guard(FLock);
  FCalls.clear();
  FOleCalls.clear();
  FMessages.clear();
}

void TStandInFlashEngine::RecordCall(TFlashCall call) {
  std::lock_guard guard(FLock);
  FCalls.push_back(std::move(call));
}

void TStandInFlashEngine::RecordViolation(std::string text) {
  std::lock_guard guard(FLock);
  FViolations.push_back(std::move(text));
}

void TStandInFlashEngine::RecordOle(std::string text) {
  std::lock_guard guard(FLock);
  FOleCalls.push_back(std::move(text));
}

// Grows the bind list and the callback list together, so one index serves both. The returned index
// is what SetBindCallback, SetBindResult and CompleteBind expect, and they do not check its range.
// The callback slot stays empty until SetBindCallback fills it.
size_t TStandInFlashEngine::AddBind(const WideString& url, bool on_worker) {
  std::lock_guard guard(FLock);
  TEngineBindRecord bind;
  bind.Url = url;
  bind.OnWorkerThread = on_worker;
  FBinds.push_back(bind);
  FBindCallbacks.emplace_back();
  return FBinds.size() - 1;
}

void TStandInFlashEngine::SetBindCallback(size_t index, std::shared_ptr<TRecordingBindCallback> callback) {
  std::lock_guard guard(FLock);
  FBindCallbacks[index] = std::move(callback);
}

// Keeps the answer of the bind call itself, apart from the StopResult that CompleteBind stores
// when the bind ends.
void TStandInFlashEngine::SetBindResult(size_t index, HRESULT result, bool got_object) {
  std::lock_guard guard(FLock);
  FBinds[index].Result = result;
  FBinds[index].GotObject = got_object;
}

void TStandInFlashEngine::CompleteBind(size_t index, const std::string& data, HRESULT result) {
  std::lock_guard guard(FLock);
  FBinds[index].Completed = true;
  FBinds[index].StopResult = result;
  FBinds[index].Data = data;
}

void TStandInFlashEngine::AddFileRead(TEngineFileRead read) {
  std::lock_guard guard(FLock);
  FFileReads.push_back(std::move(read));
}

std::vector<TEngineBindRecord> TStandInFlashEngine::Binds() const {
  std::lock_guard guard(FLock);
  std::vector<TEngineBindRecord> binds = FBinds;
  for (size_t i = 0; i < binds.size(); ++i) {
    // Events are fetched at read time, so a bind still running shows what has arrived so far. The
    // callback's lock is taken here while FLock is held; code holding a callback's lock must not
    // call into the engine's records, or the two orders could deadlock.
    if (FBindCallbacks[i]) binds[i].Events = FBindCallbacks[i]->Events();
  }
  return binds;
}

void TStandInFlashEngine::AddFSCommand(const WideString& command, const WideString& args) {
  std::lock_guard guard(FLock);
  // A command "quit" with arguments "true" is kept as "quit(true)".
  FFSCommands.push_back(command + u"(" + args + u")");
}

std::vector<WideString> TStandInFlashEngine::FSCommands() const {
  std::lock_guard guard(FLock);
  return FFSCommands;
}

std::vector<TEngineFileRead> TStandInFlashEngine::FileReads() const {
  std::lock_guard guard(FLock);
  return FFileReads;
}

void TStandInFlashEngine::RecordMessage(const TEngineMessage& message) {
  std::lock_guard guard(FLock);
  FMessages.push_back(message);
}

// The object.

TStandInFlashObject::TStandInFlashObject(TStandInFlashEngine& engine)
    : FEngine(engine), FTable(TableOf(engine.Options())), FExtent(engine.Options().Extent) {}

TStandInFlashObject::~TStandInFlashObject() {
  // Workers are joined first, while the object's members and its window still exist.
  JoinWorkers();
  DestroyOwnWindow();
}

HRESULT TStandInFlashObject::FireReadyStateChange(int32_t new_state) {
  return FireEvent(DISPID_FLASH_READYSTATECHANGE, {Variant(new_state)});
}

HRESULT TStandInFlashObject::FireProgress(int32_t percent_done) {
  return FireEvent(DISPID_FLASH_PROGRESS, {Variant(percent_done)});
}

// The command is recorded even when no event sink is connected.
HRESULT TStandInFlashObject::FireFSCommand(const WideString& command, const WideString& args) {
  FEngine.AddFSCommand(command, args);
  // DISPPARAMS lists arguments last to first, so the command, the event's first parameter, comes
  // second here.
  return FireEvent(DISPID_FLASH_FSCOMMAND, {Variant(args), Variant(command)});
}

HRESULT TStandInFlashObject::FireFlashCall(const WideString& request) {
  return FireEvent(DISPID_FLASH_FLASHCALL, {Variant(request)});
}

HRESULT TStandInFlashObject::FireEvent(DISPID id, std::vector<OleVariant> arguments) {
  // Having no listener is not an error: the event is dropped and reported as delivered.
  if (!FEventSink) return S_OK;
  DISPPARAMS params;
  params.rgvarg = std::move(arguments);
  return FEventSink->Invoke(id, GUID_NULL, 0x0409, DISPATCH_METHOD, params, nullptr, nullptr, nullptr);
}

// Reads an ambient property from the host by asking the client site for IDispatch; a site without
// it gives E_NOINTERFACE and leaves the value untouched.
HRESULT TStandInFlashObject::AskAmbient(DISPID id, OleVariant& value) {
  auto dispatch = QueryInterfaceOf<IDispatch>(FClientSite);
  if (!dispatch) return E_NOINTERFACE;
  DISPPARAMS none;
  return dispatch->Invoke(id, GUID_NULL, 0x0409, DISPATCH_PROPERTYGET, none, &value, nullptr, nullptr);
}

HRESULT TStandInFlashObject::SetClientSite(std::shared_ptr<IOleClientSite> site) {
  FEngine.RecordOle(site ? "SetClientSite" : "SetClientSite none");
  // The configured refusal applies only when a site is given, so clearing the site still succeeds.
  // A refused call has been recorded already and leaves the earlier site in place.
  if (site && FEngine.Options().SetClientSiteResult != S_OK) return FEngine.Options().SetClientSiteResult;
  FClientSite = std::move(site);
  return S_OK;
}

HRESULT TStandInFlashObject::GetClientSite(std::shared_ptr<IOleClientSite>& site) {
  site = FClientSite;
  return site ? S_OK : E_FAIL;
}

HRESULT TStandInFlashObject::Close(DWORD save_option) {
  FEngine.RecordOle(Text("Close", save_option));
  // Only the in-place state is undone; the client site and the connected sinks stay.
  if (FInPlace) InPlaceDeactivate();
  return S_OK;
}

// The first activating verb goes through ActivateInPlace, and later ones only move the window.
// S_OK is returned even if the site declined activation, so callers learn the outcome from
// GetWindow or the site's notifications.
HRESULT TStandInFlashObject::DoVerb(int32_t verb, const MSG*, std::shared_ptr<IOleClientSite> site, int32_t,
                                    HWND parent, const RECT& position) {
  FEngine.RecordOle(Text("DoVerb", verb));
  // The site passed with the verb is a fallback and does not replace one set earlier. It is kept
  // even if the verb is then refused.
  if (site && !FClientSite) FClientSite = site;
  if (verb != OLEIVERB_INPLACEACTIVATE && verb != OLEIVERB_UIACTIVATE) return E_NOTIMPL;
  if (!FInPlace) {
    ActivateInPlace(parent, position);
  } else {
    SetObjectRects(position, RECT{0, 0, 32767, 32767});
  }
  // FInPlace is tested again because ActivateInPlace may have declined, and FUIActive keeps a
  // repeated verb from notifying the site twice.
  if (verb == OLEIVERB_UIACTIVATE && FInPlace && !FUIActive && FInPlaceSite) {
    FUIActive = true;
    FInPlaceSite->OnUIActivate();
  }
  return S_OK;
}

// Follows the in-place handshake: ask the site, announce activation, fetch the window context,
// make the window, then ask to be shown. An early return leaves FInPlace false, so a later verb
// tries again.
void TStandInFlashObject::ActivateInPlace(HWND parent, const RECT& position) {
  FInPlaceSite = QueryInterfaceOf<IOleInPlaceSite>(FClientSite);
  if (!FInPlaceSite || !FEngine.Options().InPlaceActivates) return;
  if (FInPlaceSite->CanInPlaceActivate() != S_OK) return;
  // Set before the site is called, so a DoVerb made from inside OnInPlaceActivate takes the move
  // branch and does not activate twice.
  FInPlace = true;
  FInPlaceSite->OnInPlaceActivate();
  std::shared_ptr<IOleInPlaceFrame> frame;
  std::shared_ptr<IOleInPlaceUIWindow> document;
  RECT pos, clip;
  OLEINPLACEFRAMEINFO info;
  // The rectangles filled in here are not used; the window takes the position given to DoVerb.
  FInPlaceSite->GetWindowContext(frame, document, pos, clip, info);
  if (FEngine.Options().MakesWindow) MakeWindow(parent, position);
  FClientSite->ShowObject();
}

// Reaches the system through the functions found for the engine image, and notes a violation if
// either is absent. In that case the object stays in-place active with FWindow at 0.
void TStandInFlashObject::MakeWindow(HWND parent, const RECT& position) {
  auto* register_class = StandInSystemFunction<ATOM(const WNDCLASSEXW*)>("user32.dll", "RegisterClassExW");
  auto* create_window = StandInSystemFunction<HWND(DWORD, const char16_t*, const char16_t*, DWORD, int32_t, int32_t, int32_t,
                                            int32_t, HWND, HMENU, HINSTANCE, void*)>("user32.dll",
                                                                                     "CreateWindowExW");
  if (register_class == nullptr || create_window == nullptr) {
    FEngine.RecordViolation("the engine image does not reach RegisterClassExW and CreateWindowExW");
    return;
  }
  WNDCLASSEXW window_class;
  window_class.lpfnWndProc = ProcedureAddress("StandInFlashEngineWindowProc", &EngineWindowProc);
  window_class.hInstance = StandInImageInstance();
  window_class.lpszClassName = kEngineClassName;
  // The result is not examined: for a later window the class name is already registered, and the
  // earlier registration serves.
  register_class(&window_class);
  // Edges become a size here: left 10, top 20, right 110 and bottom 70 give a window of 100 by 50.
  FWindow = create_window(0, kEngineClassName, u"", WS_CHILD | WS_VISIBLE, position.left, position.top,
                          position.right - position.left, position.bottom - position.top, parent, 0, StandInImageInstance(),
                          nullptr);
  // Locked only after creation, because CreateWindowExW sends messages to EngineWindowProc on this
  // same thread and that takes the lock too. Messages sent during creation find no entry yet.
  std::lock_guard guard(g_windows_lock);
  g_engines[FWindow] = &FEngine;
}

void TStandInFlashObject::DestroyOwnWindow() {
  if (FWindow == 0) return;
  const HWND window = FWindow;
  // Zeroed before the call, so a nested DestroyOwnWindow returns at once.
  FWindow = 0;
  if (auto* destroy = StandInSystemFunction<BOOL(HWND)>("user32.dll", "DestroyWindow")) destroy(window);
  // The entry goes only after the window does, which lets messages sent during destruction still
  // be recorded. The lock is not held across the call, since the window procedure needs it.
  std::lock_guard guard(g_windows_lock);
  g_engines.erase(window);
}

// The request is recorded before any check, so refused sizes show up too. FExtent changes only on
// success; until then GetExtent reports the extent from the options.
HRESULT TStandInFlashObject::SetExtent(DWORD aspect, const SIZEL& size) {
  FEngine.RecordOle("SetExtent " + std::to_string(size.cx) + " " + std::to_string(size.cy));
  if (aspect != DVASPECT_CONTENT) return E_INVALIDARG;
  if (FEngine.Options().SetExtentResult != S_OK) return FEngine.Options().SetExtentResult;
  FExtent = size;
  return S_OK;
}

HRESULT TStandInFlashObject::GetExtent(DWORD, SIZEL& size) {
  if (FEngine.Options().GetExtentResult != S_OK) return FEngine.Options().GetExtentResult;
  size = FExtent;
  return S_OK;
}

HRESULT TStandInFlashObject::GetMiscStatus(DWORD, DWORD& status) {
  status = 0;
  return S_OK;
}

HRESULT TStandInFlashObject::GetWindow(HWND& window) {
  window = FWindow;
  // Without a window the caller gets both a zero handle and E_FAIL.
  return FWindow != 0 ? S_OK : E_FAIL;
}

// Unwinds activation in reverse: UI state first, then the window, then the notice to the site.
// FInPlace is dropped before the site hears of it, so a nested call does nothing.
HRESULT TStandInFlashObject::InPlaceDeactivate() {
  if (!FInPlace) return S_OK;
  if (FUIActive) UIDeactivate();
  FInPlace = false;
  DestroyOwnWindow();
  if (FInPlaceSite) FInPlaceSite->OnInPlaceDeactivate();
  return S_OK;
}

HRESULT TStandInFlashObject::UIDeactivate() {
  // Recorded even if the UI was not active, so a record does not prove that the site was notified.
  FEngine.RecordOle("UIDeactivate");
  if (!FUIActive) return S_OK;
  FUIActive = false;
  if (FInPlaceSite) FInPlaceSite->OnUIDeactivate(FALSE);
  return S_OK;
}

HRESULT TStandInFlashObject::SetObjectRects(const RECT& position, const RECT&) {
  // A windowless or inactive object accepts the rectangles and ignores them; the clip rectangle is
  // unused in either case.
  if (FWindow == 0) return S_OK;
  if (auto* move = StandInSystemFunction<BOOL(HWND, int32_t, int32_t, int32_t, int32_t, BOOL)>("user32.dll", "MoveWindow")) {
    move(FWindow, position.left, position.top, position.right - position.left, position.bottom - position.top, TRUE);
  }
  return S_OK;
}

HRESULT TStandInFlashObject::TranslateAccelerator(const MSG& message) {
  FEngine.RecordOle(Text("TranslateAccelerator", message.message) + " " + std::to_string(message.wParam) + " " +
                    std::to_string(message.time));
  // A mismatch in window or point is only noted as a violation; the answer still depends on the
  // key alone.
  if (message.hwnd != FWindow) FEngine.RecordViolation("a translated key names another window");
  if (message.pt.x != 0x115DE1F1 || message.pt.y != 0x115DE1F1) {
    FEngine.RecordViolation("a translated key carries another point");
  }
  // S_OK claims the key for the control, while S_FALSE leaves it to the host.
  return FEngine.Options().AcceleratorKeys.count(message.wParam) ? S_OK : S_FALSE;
}

HRESULT TStandInFlashObject::OnDocWindowActivate(BOOL activate) {
  FEngine.RecordOle(Text("OnDocWindowActivate", activate));
  return S_OK;
}

HRESULT TStandInFlashObject::GetControlInfo(CONTROLINFO& info) {
  // A control fills in only a structure of the size it knows.
  if (info.cb != kControlInfoSize) return E_INVALIDARG;
  const std::vector<WORD>& keys = FEngine.Options().MnemonicKeys;
  info.cAccel = static_cast<uint16_t>(keys.size());
  info.hAccel = 0;
  // With no mnemonic keys the count and the handle are both 0 and no table is made. Otherwise each
  // key serves as both virtual key and command id, so a single key 65 gives one entry with command
  // 65.
  if (!keys.empty()) {
    std::vector<ACCEL> entries;
    for (WORD key : keys) entries.push_back({FVIRTKEY, key, key});
    info.hAccel = CreateAcceleratorTableW(entries.data(), static_cast<int32_t>(entries.size()));
  }
  return S_OK;
}

HRESULT TStandInFlashObject::OnMnemonic(const MSG& message) {
  FEngine.RecordOle(Text("OnMnemonic", static_cast<int64_t>(message.wParam)));
  return S_OK;
}

HRESULT TStandInFlashObject::OnAmbientPropertyChange(DISPID id) {
  FEngine.RecordOle(Text("OnAmbientPropertyChange", id));
  return S_OK;
}

HRESULT TStandInFlashObject::FindConnectionPoint(const TGUID& iid, std::shared_ptr<IConnectionPoint>& point) {
  point.reset();
  if (!FEngine.Options().OffersConnectionPoints) return CONNECT_E_NOCONNECTION;
  if (iid != DIID_DShockwaveFlashEvents && iid != IID_IPropertyNotifySink) return CONNECT_E_NOCONNECTION;
  // Each request makes a new point, but the sinks live in the object, so a sink advised through
  // one point can be removed through another of the same kind.
  point = std::make_shared<TStandInConnectionPoint>(FSelf.lock(), iid == DIID_DShockwaveFlashEvents);
  return S_OK;
}

// Accepts one sink of each kind and refuses a second while the first is held. Both kinds draw
// cookies from one counter, so an event cookie does not match a notification sink. A refused call
// leaves the cookie at 0.
HRESULT TStandInFlashObject::AdviseSink(bool events, std::shared_ptr<IUnknown> sink, DWORD& cookie) {
  cookie = 0;
  if (events) {
    auto dispatch = QueryInterfaceOf<IDispatch>(sink);
    if (!dispatch || FEventSink) return CONNECT_E_CANNOTCONNECT;
    FEventSink = dispatch;
    FEventCookie = cookie = FNextCookie++;
  } else {
    auto notify = QueryInterfaceOf<IPropertyNotifySink>(sink);
    if (!notify || FPropertySink) return CONNECT_E_CANNOTCONNECT;
    FPropertySink = notify;
    FPropertyCookie = cookie = FNextCookie++;
  }
  FEngine.RecordOle(events ? "Advise events" : "Advise notifications");
  return S_OK;
}

HRESULT TStandInFlashObject::UnadviseSink(bool events, DWORD cookie) {
  DWORD& own = events ? FEventCookie : FPropertyCookie;
  // Zero is refused by itself because the stored cookie is 0 while nothing is connected, and would
  // otherwise compare equal.
  if (cookie == 0 || cookie != own) return CONNECT_E_NOCONNECTION;
  own = 0;
  if (events) {
    FEventSink.reset();
  } else {
    FPropertySink.reset();
  }
  FEngine.RecordOle(events ? "Unadvise events" : "Unadvise notifications");
  return S_OK;
}

HRESULT TStandInFlashObject::GetDisplayString(DISPID, WideString& text) {
  text.clear();
  return E_NOTIMPL;
}

HRESULT TStandInFlashObject::GetTypeInfoCount(UINT& count) {
  count = 0;
  return S_OK;
}

HRESULT TStandInFlashObject::GetTypeInfo(UINT, LCID, std::shared_ptr<IUnknown>& type_info) {
  type_info.reset();
  return E_NOTIMPL;
}

HRESULT TStandInFlashObject::GetIDsOfNames(const TGUID&, const std::vector<WideString>&, LCID,
                                           std::vector<DISPID>&) {
  return E_NOTIMPL;
}

// Nothing can be called by dispatch id; members are reached by table position through CallMember.
HRESULT TStandInFlashObject::Invoke(DISPID, const TGUID&, LCID, WORD, DISPPARAMS&, OleVariant*, EXCEPINFO*, UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}

const TFlashMember* TStandInFlashObject::TableMember(uint32_t position) const {
  for (const TFlashMember& member : FTable) {
    if (member.Position == position) return &member;
  }
  return nullptr;
}

// Looks for an answer in a fixed order: the version, the configured Answers, the value last put,
// then a default of the result type. A configured "get_" answer thus hides a stored property. The
// member must have a result type, which CallMember checks first.
TFlashValue TStandInFlashObject::Answer(const TFlashMember& member) {
  const std::string name = member.Name;
  // The generation lands in the high word: 9 gives 0x90000, or 589824. An Answers entry for this
  // name is never consulted.
  if (name == "FlashVersion") return int32_t{(FEngine.Options().Generation & 0xFF) << 16};
  if (auto found = FEngine.Options().Answers.find(name); found != FEngine.Options().Answers.end()) {
    return found->second;
  }
  if (name.rfind("get_", 0) == 0) {
    // Dropping the four-character prefix lets "get_Movie" find what "put_Movie" stored under
    // "Movie".
    if (auto put = FProperties.find(name.substr(4)); put != FProperties.end()) return put->second;
  }
  return DefaultOf(*member.Result);
}

// Records the call, checks it against the table, then applies its effects. Recording comes first,
// so refused calls also appear in Calls, with an empty name when the position is unknown.
HRESULT TStandInFlashObject::CallMember(uint32_t position, const std::vector<TFlashValue>& arguments,
                                        TFlashValue* result) {
  const TFlashMember* member = TableMember(position);
  FEngine.RecordCall({position, member ? member->Name : "", arguments});
  const std::string where = "generation " + std::to_string(FEngine.Options().Generation) + ", position " +
                            std::to_string(position);
  if (member == nullptr) {
    FEngine.RecordViolation(where + ": not in the method table");
    return E_FAIL;
  }
  // The counts are compared first, which keeps the index into Parameters within range in the loop.
  bool types_match = arguments.size() == member->Parameters.size();
  for (size_t i = 0; types_match && i < arguments.size(); ++i) {
    types_match = FlashTypeOf(arguments[i]) == member->Parameters[i];
  }
  if (!types_match || (member->Result.has_value() && result == nullptr)) {
    FEngine.RecordViolation(where + " (" + member->Name + "): arguments of other types");
    return E_FAIL;
  }
  // A configured failure applies only to a well-formed call and returns before any effect: no
  // property is stored, no result written and no movie loaded.
  if (auto failing = FEngine.Options().FailingPositions.find(position);
      failing != FEngine.Options().FailingPositions.end()) {
    return failing->second;
  }
  const std::string name = member->Name;
  if (name.rfind("put_", 0) == 0) FProperties[name.substr(4)] = arguments[0];
  // The result is left untouched for members that return nothing, so the caller may pass null for
  // those.
  if (member->Result) *result = Answer(*member);
  // A new movie is bound at once, as the engine does.
  if (name == "put_Movie") LoadMovieURL(std::get<WideString>(arguments[0]));
  // The address is the second argument here, unlike put_Movie, where it is the only one read.
  if (name == "LoadMovie") LoadMovieURL(std::get<WideString>(arguments[1]));
  return S_OK;
}

