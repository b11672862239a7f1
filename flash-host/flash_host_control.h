// TFlashHostControl: the windowed control that hosts one Flash engine
// object, made by the current engine code provider from the mapped engine
// image (flash_code_provider.h), not by the system's COM. The control is
// the engine's OLE container site: it activates the engine in place, adopts
// the engine's window as its own, routes keyboard and mouse input, decides
// who shows context menus, raises the engine's events as its own and
// answers the engine's ambient-property queries. Its Flash operations and
// properties (flash_host_control_operations.cpp) reach the engine through
// the method table of the engine's generation and keep cached values.
//
// States:
//   1 no engine      the code provider made no object: a plain window
//                    painted in the window colour; every Flash operation
//                    keeps to its cached values
//   2 engine created constructor: client site set, event sink connected
//                    when the engine allowed it
//   3 in place       CreateWnd: the engine's window is the control's;
//                    FOleInPlaceObject and FOleInPlaceActiveObject present
//   4 UI active      OnUIActivate: the form's active OLE control, until
//                    OnUIDeactivate
//   DestroyWindowHandle returns from 3 or 4 to 2 with the control
//   interfaces still connected; the destructor ends everything.
//
// The COM face: the engine talks to TFlashHostControlSite, one object
// answering for the site interfaces (and its frame view for
// IOleInPlaceFrame), held by std::shared_ptr and forwarding to the control
// while the control lives. The control itself is owned by its owner
// component; no reference count ever frees it, and after its destruction
// the site answers E_UNEXPECTED.
//
// Thread safety: everything runs on the UI thread, except the external-
// resource events, which the content manager raises on the engine's
// binding threads; the destructor waits for those in progress.
#pragma once

#include <functional>
#include <memory>

#include "platform/ole/ole_interfaces.h"
#include "platform/ole/shockwave_flash.h"
#include "platform/ole/windowed_control.h"
#include "platform/rtl/streams.h"

class TFlashHostControl;
class TFlashHostControlSite;

using TFlashHostControlOnReadyStateChange = std::function<void(TFlashHostControl& sender, int32_t new_state)>;
using TFlashHostControlOnProgress = std::function<void(TFlashHostControl& sender, int32_t percent_done)>;
using TFlashHostControlFSCommand =
    std::function<void(TFlashHostControl& sender, const WideString& command, const WideString& args)>;
using TFlashHostControlFlashCall = std::function<void(TFlashHostControl& sender, const WideString& request)>;
// The handler writes the resource's bytes into stream.
using TFlashHostControlOnLoadExternalResource =
    std::function<void(TFlashHostControl& sender, const WideString& url, TStream& stream)>;
// A handler that sets handled takes the stream (moves it out), writes the
// resource now or later, from any thread, and frees the stream when done.
using TFlashHostControlOnLoadExternalResourceEx = std::function<void(
    TFlashHostControl& sender, const WideString& url, std::unique_ptr<TStream>& stream, bool& handled)>;
// The handler may hand over a stream holding the resource; it then belongs
// to the host.
using TFlashHostControlOnLoadExternalResourceAsync =
    std::function<void(TFlashHostControl& sender, const WideString& path, std::unique_ptr<TStream>& stream)>;
// A stream handed over earlier, freed right after the event.
using TFlashHostControlOnUnloadExternalResourceAsync =
    std::function<void(TFlashHostControl& sender, TStream& stream)>;

// The point every reflected key message carries to the engine's accelerator
// translation (its own value, kept as the engine has always seen it).
inline constexpr int32_t kReflectedKeyPoint = 0x115DE1F1;
// The clip rectangle the engine is given: the largest a 16-bit coordinate
// allows.
inline constexpr RECT kEngineClipRect{0, 0, 32767, 32767};
// HIMETRIC units (0.01 mm) per inch.
inline constexpr int32_t kHimetricPerInch = 2540;

class TFlashHostControl : public TWindowedControl {
 public:
  // Makes the engine object and connects to it; the engine refusing the
  // client site or its first layout raises EOleSysError. Without a code
  // provider or engine the control is a plain 100 x 100 window.
  TFlashHostControl();
  ~TFlashHostControl() override;
  const char* ClassName() const override { return "TFlashHostControl"; }

  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
  void SetParent(TWinControl* parent) override;
  void WndProc(TMessage& message) override;
  void DefaultHandler(TMessage& message) override;
  bool PaletteChanged(bool foreground) override;

  // The COM face the engine and the content manager hold.
  std::shared_ptr<TFlashHostControlSite> Site() const { return FSite; }
  // The site's view for an interface id: the ten interfaces of the site,
  // else E_NOINTERFACE.
  HRESULT QueryInterface(const TGUID& iid, std::shared_ptr<IUnknown>& object) const;
  // Movies from streams, through the content manager: the movie gets an
  // in-memory URL, the control loads it (into a layer, or as its Movie), and
  // the engine is fed the bytes when it binds the URL. The source stream
  // stays the caller's and is read from its beginning. The ...UsingStream
  // forms give a stream to write the movie into, from any thread; freeing
  // it ends the movie's data. Without an engine the movie is accepted and
  // nothing plays.
  void LoadMovieFromStream(int32_t layer, TStream& stream);
  void PutMovieFromStream(TStream& stream);
  std::unique_ptr<TStream> LoadMovieUsingStream(int32_t layer);
  std::unique_ptr<TStream> PutMovieUsingStream();

  // The engine's automation interface (VT_DISPATCH), or the integer 0
  // without an engine.
  OleVariant OleObject();
  bool HasEngine() const { return FOleObject != nullptr; }

  // Flash operations (flash_host_control_operations.cpp). Methods call the
  // engine when its layout has the member and raise EOleSysError when the
  // engine fails (LoadMovie drops the failure); otherwise they answer their
  // default.
  void SetZoomRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void Zoom(int32_t factor);
  void Pan(int32_t x, int32_t y, int32_t mode);
  void Play();
  void Stop();
  void Back();
  void Forward();
  void Rewind();
  void StopPlay();
  void GotoFrame(int32_t frame_num);
  int32_t CurrentFrame();
  bool IsPlaying();
  int32_t PercentLoaded();
  bool FrameLoaded(int32_t frame_num);
  // The engine's version (major version in bits 16 to 23); 0 without an
  // engine.
  int32_t FlashVersion();
  void LoadMovie(int32_t layer, const WideString& url);
  void TGotoFrame(const WideString& target, int32_t frame_num);
  void TGotoLabel(const WideString& target, const WideString& label);
  int32_t TCurrentFrame(const WideString& target);
  WideString TCurrentLabel(const WideString& target);
  void TPlay(const WideString& target);
  void TStopPlay(const WideString& target);
  void SetVariable(const WideString& name, const WideString& value);
  WideString GetVariable(const WideString& name);
  void TSetProperty(const WideString& target, int32_t property, const WideString& value);
  WideString TGetProperty(const WideString& target, int32_t property);
  void TCallFrame(const WideString& target, int32_t frame_num);
  void TCallLabel(const WideString& target, const WideString& label);
  void TSetPropertyNum(const WideString& target, int32_t property, double value);
  double TGetPropertyNum(const WideString& target, int32_t property);
  double TGetPropertyAsNumber(const WideString& target, int32_t property);
  WideString CallFunction(const WideString& request);
  void SetReturnValue(const WideString& return_value);

  // The engine's major version; -1 without an engine.
  int32_t FlashMajorVersion();
  // The method-table layout in use: the major version capped at 8.
  int32_t FlashLayoutVersion();

  // Properties: setters cache the value and pass it to the engine when its
  // layout has the property; getters ask the engine and fall back to the
  // cached value (texts: to an empty text when the engine fails). Engine
  // failures are dropped.
  int32_t GetReadyState();
  int32_t GetTotalFrames();
  WideString GetMovie();
  void PutMovie(const WideString& new_movie);
  int32_t GetFrameNum();
  void PutFrameNum(int32_t new_frame_num);
  bool GetPlaying();
  void PutPlaying(bool new_playing);
  int32_t GetQuality();
  void PutQuality(int32_t new_quality);
  int32_t GetScaleMode();
  void PutScaleMode(int32_t new_scale_mode);
  int32_t GetAlignMode();
  void PutAlignMode(int32_t new_align_mode);
  int32_t GetBackgroundColor();
  void PutBackgroundColor(int32_t new_background_color);
  bool GetLoop();
  void PutLoop(bool new_loop);
  WideString GetWMode();
  void PutWMode(const WideString& new_wmode);
  WideString GetSAlign();
  void PutSAlign(const WideString& new_salign);
  bool GetMenu();
  void PutMenu(bool new_menu);
  WideString GetBase();
  void PutBase(const WideString& new_base);
  WideString GetScale();
  void PutScale(const WideString& new_scale);
  bool GetDeviceFont();
  void PutDeviceFont(bool new_device_font);
  bool GetEmbedMovie();
  void PutEmbedMovie(bool new_embed_movie);
  WideString GetBGColor();
  void PutBGColor(const WideString& new_bgcolor);
  WideString GetQuality2();
  void PutQuality2(const WideString& new_quality2);
  WideString GetSWRemote();
  void PutSWRemote(const WideString& new_swremote);
  WideString GetStacking();
  void PutStacking(const WideString& new_stacking);
  WideString GetFlashVars();
  void PutFlashVars(const WideString& new_flash_vars);
  WideString GetAllowScriptAccess();
  void PutAllowScriptAccess(const WideString& new_allow_script_access);
  WideString GetMovieData();
  void PutMovieData(const WideString& new_movie_data);
  // Passed to the engine only when the engine image is 9.0.28.0 or newer.
  bool GetAllowFullscreen();
  void PutAllowFullscreen(bool allow_fullscreen);

  bool StandartMenu = false;

  TFlashHostControlOnReadyStateChange OnReadyStateChange;
  TFlashHostControlOnProgress OnProgress;
  TFlashHostControlFSCommand OnFSCommand;
  TFlashHostControlFlashCall OnFlashCall;
  TFlashHostControlOnLoadExternalResource OnLoadExternalResource;
  TFlashHostControlOnLoadExternalResourceEx OnLoadExternalResourceEx;
  TFlashHostControlOnLoadExternalResourceAsync OnLoadExternalResourceAsync;
  TFlashHostControlOnUnloadExternalResourceAsync OnUnloadExternalResourceAsync;

 protected:
  void CreateWnd() override;
  void DestroyWindowHandle() override;
  void WMPaint(TMessage& message) override;
  void WMEraseBkgnd(TMessage& message) override;
  void WMMouseButton(TMessage& message) override;
  void WMMouseMove(TMessage& message) override;
  void CMDialogKey(TMessage& message) override;
  void CMActivateOleControl(TMessage& message) override;
  void CMDeactivateOleControl(TMessage& message) override;
  void CMDocWindowActivate(TMessage& message) override;

 private:
  friend class TFlashHostControlSite;
  friend class TFlashHostFrame;

  void CreateEngineObject();
  // The content manager's two ways of loading a movie; layer -1 and no
  // layer for the Put... forms.
  void MovieFromStream(bool use_layer, int32_t layer, TStream& stream);
  std::unique_ptr<TStream> MovieUsingStream(bool use_layer, int32_t layer);
  // The construction steps that need an engine.
  void ConnectEngine();
  void ConnectControlInterfaces();
  void DisconnectControlInterfaces();
  // Sets the control's client site on the engine unless it has one.
  void EnsureClientSite();
  void AttachEngineWindow();
  void SetUIActiveState(bool active);
  TMainMenu* FindMainMenu() const;
  RECT BoundsRect() const { return RECT{Left, Top, Left + Width, Top + Height}; }
  int32_t ScreenPixelsPerInch() const;
  void RaiseMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) { MouseDown(button, shift, x, y); }
  void RaiseMouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) { MouseUp(button, shift, x, y); }

  // The engine's IShockwaveFlash; EOleSysError when it offers none.
  std::shared_ptr<IShockwaveFlash> EngineFlash() const;
  // The member of that name in the engine's layout; nullptr without an
  // engine or when the layout lacks it.
  const TFlashMember* LayoutMember(const char* name);
  // A method: the engine's result, or default_value when not called.
  TFlashValue CallMethod(const char* name, std::vector<TFlashValue> arguments, TFlashValue default_value);
  void PutProperty(const char* name, TFlashValue value);
  // A get member's answer: not asked (no engine, or the layout lacks it),
  // asked and failed (no value), or the engine's value.
  struct TPropertyAnswer {
    bool Asked = false;
    std::optional<TFlashValue> Value;
  };
  TPropertyAnswer GetProperty(const char* name);
  int32_t GetInt(const char* name, int32_t cached);
  bool GetBool(const char* name, bool cached);
  WideString GetText(const char* name, const WideString& cached);

  std::shared_ptr<TFlashHostControlSite> FSite;
  std::shared_ptr<IOleObject> FOleObject;
  std::shared_ptr<IPersistStreamInit> FPersistStream;
  std::shared_ptr<IOleControl> FOleControl;
  std::shared_ptr<IDispatch> FControlDispatch;
  std::shared_ptr<IPerPropertyBrowsing> FPropBrowsing;
  std::shared_ptr<IOleInPlaceObject> FOleInPlaceObject;
  std::shared_ptr<IOleInPlaceActiveObject> FOleInPlaceActiveObject;
  DWORD FPropConnection = 0;
  DWORD FMiscStatus = 0;
  std::shared_ptr<IConnectionPoint> m_pFlashConnectionPoint;
  bool m_bListenNativeEvents = false;
  DWORD m_nNativeEventsCookie = 0;
  int32_t FReadyState = 0;
  int32_t FTotalFrames = 0;

  WideString FMovie;
  int32_t FFrameNum = 0;
  bool FPlaying = false;
  int32_t FQuality = 0;
  int32_t FScaleMode = 0;
  int32_t FAlignMode = 0;
  int32_t FBackgroundColor = 0;
  bool FLoop = false;
  WideString FWMode;
  WideString FSAlign;
  bool FMenu = false;
  WideString FBase;
  WideString FScale;
  bool FDeviceFont = false;
  bool FEmbedMovie = false;
  WideString FBGColor;
  WideString FQuality2;
  WideString FSWRemote;
  WideString FStacking;
  WideString FFlashVars;
  WideString FAllowScriptAccess;
  WideString FMovieData;
  bool FAllowFullscreen = false;
};

// A font as an OLE font dispatch in a variant (VT_DISPATCH).
OleVariant FontToOleVariant(const TFont& font);
// A text as an OLE string variant (VT_BSTR).
OleVariant TextToOleVariant(const WideString& text);

// Connects sink to the object's connection point for iid; cookie is 0 when
// anything refuses.
void ConnectEventSink(const std::shared_ptr<IUnknown>& object, const TGUID& iid,
                      const std::shared_ptr<IUnknown>& sink, DWORD& cookie);
// Disconnects a non-zero cookie; it becomes 0 when that succeeds.
void DisconnectEventSink(const std::shared_ptr<IUnknown>& object, const TGUID& iid, DWORD& cookie);
