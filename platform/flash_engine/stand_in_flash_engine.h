// The Linux stand-in of the Flash engine, for the tests of the Flash host
// and of the player and for the demo player. It behaves towards the host as
// the host expects of the real engine, and records what the host does to it:
//
// - it is reached through the class-factory entry of a mapped engine image:
//   installed as the image-code invoker, it answers the image's
//   DllGetClassObject with its class factory (the program maps the engine
//   image, fixtures/engine.c, and installs the look-up of its import slots,
//   stand_in_imports.h);
// - its objects answer IOleObject, the in-place object and active object,
//   IOleControl, connection points for DShockwaveFlashEvents and
//   IPropertyNotifySink, IPerPropertyBrowsing and IShockwaveFlash with the
//   method table of the configured generation, recording every position
//   called; a call at a position the table lacks, or with arguments of
//   other types, is a violation that tests check for;
// - on in-place activation it makes its window through the mapped image's
//   own imports (RegisterClassExW and CreateWindowExW, which the host
//   substitutes) and other system functions through the image's
//   GetProcAddress import, as an engine resolves them; its window
//   procedure records every message that reaches it;
// - it raises events only through the dispatch interface the host advised,
//   with the event DISPIDs and the argument order of the real engine
//   (FSCommand: the arguments last, the command first);
// - it binds every movie it is given (put_Movie, LoadMovie) as the engine
//   does: a moniker through the image's CreateURLMoniker, a bind context
//   with its own bind-status callback, BindToStorage, and the data only
//   through the callback, before or after the bind returns; optionally on
//   a worker thread;
// - a movie is a tiny script it runs on the main thread once the movie's
//   data is complete, one command a line: "GET <path>" binds a URL relative
//   to the movie's, "OPEN <path>" opens a file relative to it (through the
//   substituted CreateFileW, reading through ReadFile), "PROGRESS <n>",
//   "READY <n>" and "FSCOMMAND <command> [<args>]" raise those events.
//
// Thread safety: used on the program's main thread; binds may run on
// workers, whose records are kept under the engine's lock.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/url_interfaces.h"
#include "platform/flash/image_code.h"
#include "platform/ole/ole_interfaces.h"
#include "platform/ole/shockwave_flash.h"

struct TStandInEngineOptions {
  // The major version FlashVersion reports (bits 16 to 23); its table is
  // that of layout min(generation, 8), only FlashVersion below 3.
  int32_t Generation = 10;
  // Positions 98 and 99 (get/put_AllowFullscreen) are in the table.
  bool FullscreenMembers = true;
  bool OffersConnectionPoints = true;
  HRESULT SetClientSiteResult = S_OK;
  HRESULT GetExtentResult = S_OK;
  HRESULT SetExtentResult = S_OK;
  SIZEL Extent{2646, 2646};  // HIMETRIC: 100 x 100 pixels at 96 pixels per inch
  bool InPlaceActivates = true;  // DoVerb(-5) reports in-place activation
  bool MakesWindow = true;       // the in-place object has a window
  // Keys (virtual key codes) the active object translates as accelerators.
  std::set<WPARAM> AcceleratorKeys;
  // Keys of the engine's mnemonic accelerator table (GetControlInfo).
  std::vector<WORD> MnemonicKeys;
  // Calls at these positions fail with the code.
  std::map<uint32_t, HRESULT> FailingPositions;
  // Answers of get members and methods by member name; a get member
  // without one answers the last value put, else 0, false or "".
  std::map<std::string, TFlashValue> Answers;
  // The answer to WM_QUERYNEWPALETTE.
  LRESULT PaletteAnswer = 0;
  // Movies are bound on a worker thread (their scripts still run on the
  // main thread, through Synchronize).
  bool BindOnWorkerThread = false;
};

// One bind the engine made and what its callback received ("response
// <headers>", "start", "data <flags> <size> <bytes>", "stop <result>").
struct TEngineBindRecord {
  WideString Url;
  bool OnWorkerThread = false;
  HRESULT Result = S_OK;  // of BindToStorage
  bool GotObject = false;
  bool Completed = false;
  HRESULT StopResult = S_OK;
  std::string Data;
  std::vector<std::string> Events;
};

// A file the movie opened and what reading it gave.
struct TEngineFileRead {
  WideString Path;
  bool Opened = false;
  std::string Data;
};

class TRecordingBindCallback;

struct TFlashCall {
  uint32_t Position = 0;
  std::string Name;  // "" for a position the table lacks
  std::vector<TFlashValue> Arguments;
};

struct TEngineMessage {
  HWND Window = 0;
  UINT Message = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
};

class TStandInFlashObject;

// The engine: its options, its class factory and what happened to it.
class TStandInFlashEngine : public TImageCodeInvoker {
 public:
  explicit TStandInFlashEngine(TStandInEngineOptions options = {});
  ~TStandInFlashEngine() override;

  // TImageCodeInvoker: entry routine TRUE; DllGetClassObject answers the
  // factory for the Flash class and IClassFactory.
  BOOL CallDllEntry(uintptr_t entry, HINSTANCE instance, DWORD reason, uintptr_t reserved) override;
  HRESULT CallDllGetClassObject(uintptr_t function, const TGUID& clsid, const TGUID& iid,
                                std::shared_ptr<IUnknown>& object) override;

  TStandInEngineOptions& Options() { return FOptions; }
  // The object made last (nullptr before).
  std::shared_ptr<TStandInFlashObject> Object() const { return FObject.lock(); }

  // Records.
  std::vector<TFlashCall> Calls() const;
  std::vector<uint32_t> CalledPositions() const;
  std::vector<std::string> Violations() const;
  // The OLE calls the host made, as texts ("SetClientSite", "DoVerb -5",
  // "SetExtent 2646 2646", "Close 1", "OnAmbientPropertyChange -703", ...).
  std::vector<std::string> OleCalls() const;
  // The messages that reached the engine's own window procedure.
  std::vector<TEngineMessage> Messages() const;
  void ClearRecords();
  std::vector<TEngineBindRecord> Binds() const;
  std::vector<TEngineFileRead> FileReads() const;
  // The FSCommands raised, as "command(arguments)".
  std::vector<WideString> FSCommands() const;

  // Used by the engine's objects.
  void RecordCall(TFlashCall call);
  void RecordViolation(std::string text);
  void RecordOle(std::string text);
  void RecordMessage(const TEngineMessage& message);
  void SetObject(const std::shared_ptr<TStandInFlashObject>& object) { FObject = object; }
  size_t AddBind(const WideString& url, bool on_worker);
  void SetBindCallback(size_t index, std::shared_ptr<TRecordingBindCallback> callback);
  void SetBindResult(size_t index, HRESULT result, bool got_object);
  void CompleteBind(size_t index, const std::string& data, HRESULT result);
  void AddFileRead(TEngineFileRead read);
  void AddFSCommand(const WideString& command, const WideString& args);

 private:
  TStandInEngineOptions FOptions;
  std::shared_ptr<IClassFactory> FFactory;
  std::weak_ptr<TStandInFlashObject> FObject;
  mutable std::mutex FLock;
  std::vector<TFlashCall> FCalls;
  std::vector<std::string> FViolations;
  std::vector<std::string> FOleCalls;
  std::vector<TEngineMessage> FMessages;
  std::vector<TEngineBindRecord> FBinds;
  std::vector<std::shared_ptr<TRecordingBindCallback>> FBindCallbacks;
  std::vector<TEngineFileRead> FFileReads;
  std::vector<WideString> FFSCommands;
};

// One engine object.
class TStandInFlashObject final : public IOleObject,
                                  public IOleInPlaceObject,
                                  public IOleInPlaceActiveObject,
                                  public IOleControl,
                                  public IConnectionPointContainer,
                                  public IPerPropertyBrowsing,
                                  public IShockwaveFlash {
 public:
  explicit TStandInFlashObject(TStandInFlashEngine& engine);
  ~TStandInFlashObject() override;
  void Bind(const std::shared_ptr<TStandInFlashObject>& self) { FSelf = self; }

  // Events through the advised sink; S_OK without one. Arguments are
  // stored as the real engine stores them (the last one first).
  HRESULT FireReadyStateChange(int32_t new_state);
  HRESULT FireProgress(int32_t percent_done);
  HRESULT FireFSCommand(const WideString& command, const WideString& args);
  HRESULT FireFlashCall(const WideString& request);
  // Any event with the given (already ordered) arguments.
  HRESULT FireEvent(DISPID id, std::vector<OleVariant> arguments);
  bool HasEventSink() const { return FEventSink != nullptr; }
  bool HasPropertySink() const { return FPropertySink != nullptr; }
  // An ambient property, asked of the client site as the engine asks.
  HRESULT AskAmbient(DISPID id, OleVariant& value);
  std::shared_ptr<IOleClientSite> ClientSite() const { return FClientSite; }
  HWND Window() const { return FWindow; }
  bool InPlaceActive() const { return FInPlace; }
  bool UIActive() const { return FUIActive; }
  SIZEL Extent() const { return FExtent; }
  // Waits for the binding threads, running the main thread's waiting calls
  // meanwhile (call on the main thread).
  void JoinWorkers();

  // IOleObject
  HRESULT SetClientSite(std::shared_ptr<IOleClientSite> site) override;
  HRESULT GetClientSite(std::shared_ptr<IOleClientSite>& site) override;
  HRESULT Close(DWORD save_option) override;
  HRESULT DoVerb(int32_t verb, const MSG* message, std::shared_ptr<IOleClientSite> site, int32_t index, HWND parent,
                 const RECT& position) override;
  HRESULT SetExtent(DWORD aspect, const SIZEL& size) override;
  HRESULT GetExtent(DWORD aspect, SIZEL& size) override;
  HRESULT GetMiscStatus(DWORD aspect, DWORD& status) override;
  // IOleWindow
  HRESULT GetWindow(HWND& window) override;
  HRESULT ContextSensitiveHelp(BOOL) override { return S_OK; }
  // IOleInPlaceObject
  HRESULT InPlaceDeactivate() override;
  HRESULT UIDeactivate() override;
  HRESULT SetObjectRects(const RECT& position, const RECT& clip) override;
  HRESULT ReactivateAndUndo() override { return E_NOTIMPL; }
  // IOleInPlaceActiveObject
  HRESULT TranslateAccelerator(const MSG& message) override;
  HRESULT OnFrameWindowActivate(BOOL) override { return S_OK; }
  HRESULT OnDocWindowActivate(BOOL activate) override;
  HRESULT EnableModeless(BOOL) override { return S_OK; }
  // IOleControl
  HRESULT GetControlInfo(CONTROLINFO& info) override;
  HRESULT OnMnemonic(const MSG& message) override;
  HRESULT OnAmbientPropertyChange(DISPID id) override;
  HRESULT FreezeEvents(BOOL) override { return S_OK; }
  // IConnectionPointContainer
  HRESULT FindConnectionPoint(const TGUID& iid, std::shared_ptr<IConnectionPoint>& point) override;
  // IPerPropertyBrowsing
  HRESULT GetDisplayString(DISPID, WideString& text) override;
  // IDispatch (the engine's own automation: members by name are not
  // offered)
  HRESULT GetTypeInfoCount(UINT& count) override;
  HRESULT GetTypeInfo(UINT, LCID, std::shared_ptr<IUnknown>& type_info) override;
  HRESULT GetIDsOfNames(const TGUID&, const std::vector<WideString>&, LCID, std::vector<DISPID>&) override;
  HRESULT Invoke(DISPID, const TGUID&, LCID, WORD, DISPPARAMS&, OleVariant*, EXCEPINFO*, UINT*) override;
  // IShockwaveFlash
  HRESULT CallMember(uint32_t position, const std::vector<TFlashValue>& arguments, TFlashValue* result) override;

  // The connection points call these.
  HRESULT AdviseSink(bool events, std::shared_ptr<IUnknown> sink, DWORD& cookie);
  HRESULT UnadviseSink(bool events, DWORD cookie);

 private:
  void ActivateInPlace(HWND parent, const RECT& position);
  void MakeWindow(HWND parent, const RECT& position);
  void DestroyOwnWindow();
  const TFlashMember* TableMember(uint32_t position) const;
  TFlashValue Answer(const TFlashMember& member);
  void LoadMovieURL(const WideString& url);
  void BindURL(const WideString& url, bool movie, bool on_worker);
  void MovieArrived(const WideString& url, const std::string& script);
  void RunScript(const WideString& movie_url, const std::string& script);
  void ReadFileOf(const WideString& path);

  TStandInFlashEngine& FEngine;
  std::weak_ptr<TStandInFlashObject> FSelf;
  std::vector<TFlashMember> FTable;
  std::shared_ptr<IOleClientSite> FClientSite;
  std::shared_ptr<IOleInPlaceSite> FInPlaceSite;
  std::shared_ptr<IDispatch> FEventSink;
  std::shared_ptr<IPropertyNotifySink> FPropertySink;
  DWORD FNextCookie = 1;
  DWORD FEventCookie = 0;
  DWORD FPropertyCookie = 0;
  HWND FWindow = 0;
  bool FInPlace = false;
  bool FUIActive = false;
  SIZEL FExtent;
  std::map<std::string, TFlashValue> FProperties;  // the last value put, by property name
  WideString FMovieURL;  // the movie loaded last
  std::vector<std::thread> FWorkers;
  std::atomic<int32_t> FRunningWorkers{0};
};

