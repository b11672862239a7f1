// The Flash operations and properties of TFlashHostControl: each reaches
// the engine's IShockwaveFlash at the position its member has in the layout
// of the engine's generation; what the layout lacks is not called.
// Method failures propagate as EOleSysError; property failures are dropped
// (setters keep the cached value, getters fall back to it).
#include <algorithm>

#include "flash-host/flash_code_provider.h"
#include "flash-host/flash_host_control.h"
#include "platform/ole/ole_errors.h"

namespace {

// OLE automation booleans are 16-bit with true as -1. Keeping these constants typed as
// VARIANT_BOOL matters, since the kind held by a TFlashValue is compared and looked up by exact
// type further down.
constexpr VARIANT_BOOL kTrue = -1;
constexpr VARIANT_BOOL kFalse = 0;

// Both branches are VARIANT_BOOL, so the conditional is not promoted to int and the result lands
// in the alternative that BoolOf looks for.
TFlashValue Bool(bool value) { return value ? kTrue : kFalse; }

// The readers below never convert between kinds: a value holding another alternative gives the
// fallback, so a text "5" read here yields fallback, not 5.
int32_t IntOf(const TFlashValue& value, int32_t fallback) {
  const int32_t* v = std::get_if<int32_t>(&value);
  return v ? *v : fallback;
}

// Any non-zero value counts as true, not just -1.
bool BoolOf(const TFlashValue& value, bool fallback) {
  const VARIANT_BOOL* v = std::get_if<VARIANT_BOOL>(&value);
  return v ? *v != 0 : fallback;
}

// Takes no fallback, so a value of another kind reads as an empty text. GetText relies on this for
// its own answer.
WideString TextOf(const TFlashValue& value) {
  const WideString* v = std::get_if<WideString>(&value);
  return v ? *v : WideString();
}

double DoubleOf(const TFlashValue& value) {
  const double* v = std::get_if<double>(&value);
  return v ? *v : 0.0;
}

}  // namespace

// The interface is queried anew on each call and held only by the caller's pointer. Callers check
// FOleObject first, directly or through LayoutMember.
std::shared_ptr<IShockwaveFlash> TFlashHostControl::EngineFlash() const {
  auto flash = QueryInterfaceOf<IShockwaveFlash>(FOleObject);
  if (!flash) throw EOleSysError(E_NOINTERFACE);
  return flash;
}

// The position is fixed here instead of being looked up by name, because LayoutMember needs the
// version to choose a layout and would call back into this method without end.
int32_t TFlashHostControl::FlashVersion() {
  if (!FOleObject) return 0;
  TFlashValue result = int32_t{0};
  OleCheck(EngineFlash()->CallMember(39, {}, &result));
  return IntOf(result, 0);
}

// The major version sits in bits 16 to 23: 0x00090000 shifted right by 16 and masked with 0xFF
// gives 9. The early return keeps "no engine" (-1) apart from a version of 0.
int32_t TFlashHostControl::FlashMajorVersion() {
  if (!FOleObject) return -1;
  return (FlashVersion() >> 16) & 0xFF;
}

// Engine 6 uses layout 6, while 9 and 10 both use layout 8. The -1 of a missing engine passes
// through unchanged.
int32_t TFlashHostControl::FlashLayoutVersion() { return std::min(FlashMajorVersion(), 8); }

// The engine is asked for its version on every lookup, so this can throw EOleSysError before the
// wanted member is reached. Callers that must not throw keep the lookup inside their try block.
const TFlashMember* TFlashHostControl::LayoutMember(const char* name) {
  if (!FOleObject) return nullptr;
  return FindFlashMember(FlashLayoutVersion(), name);
}

// The default does two jobs: it is the answer when the member is not called, and its alternative
// states which kind of result is expected. Callers must therefore pass the exact type, such as
// int32_t{0}, kTrue or 0.0.
TFlashValue TFlashHostControl::CallMethod(const char* name, std::vector<TFlashValue> arguments,
                                          TFlashValue default_value) {
  const TFlashMember* member = LayoutMember(name);
  if (member == nullptr) return default_value;
  TFlashValue result = default_value;
  // A member without a result gets a null result pointer, so result still holds the default and
  // passes the kind check below.
  OleCheck(EngineFlash()->CallMember(member->Position, arguments, member->Result ? &result : nullptr));
  // A result of another kind raises an error instead of being replaced by the default.
  // CurrentFrame, for instance, fails if the engine answers with a text.
  if (result.index() != default_value.index()) throw EOleSysError(DISP_E_TYPEMISMATCH);
  return result;
}

void TFlashHostControl::PutProperty(const char* name, TFlashValue value) {
  try {
    // The returned code is deliberately not checked, and a failed version query or a missing
    // interface ends in the handler below. A setter therefore never reports whether the engine
    // took the value.
    if (const TFlashMember* member = LayoutMember(name)) EngineFlash()->CallMember(member->Position, {value}, nullptr);
  } catch (const std::exception&) {
    // The cached value stays set.
  }
}

// Separates three outcomes that the typed getters treat differently: not asked, asked without an
// answer, and answered.
TFlashHostControl::TPropertyAnswer TFlashHostControl::GetProperty(const char* name) {
  TPropertyAnswer answer;
  try {
    const TFlashMember* member = LayoutMember(name);
    answer.Asked = true;
    if (member == nullptr) {
      answer.Asked = false;
      return answer;
    }
    TFlashValue result;
    // Only S_OK yields a value; any other code, even another success code, leaves Value empty
    // while Asked stays true.
    if (EngineFlash()->CallMember(member->Position, {}, &result) == S_OK) answer.Value = result;
  } catch (const std::exception&) {
    // An exception may come from LayoutMember, before Asked was set above. A failed version query
    // thus counts as asked and failed, not as a missing member.
    answer.Asked = true;
  }
  return answer;
}

// Not asked, failed and answered with another kind all end in the cached value, so Asked is not
// needed here or in GetBool.
int32_t TFlashHostControl::GetInt(const char* name, int32_t cached) {
  const TPropertyAnswer answer = GetProperty(name);
  return answer.Value ? IntOf(*answer.Value, cached) : cached;
}

bool TFlashHostControl::GetBool(const char* name, bool cached) {
  const TPropertyAnswer answer = GetProperty(name);
  return answer.Value ? BoolOf(*answer.Value, cached) : cached;
}

// Unlike GetInt and GetBool, the cached text is used only when the engine was not asked. An answer
// that is not a text also comes back empty.
WideString TFlashHostControl::GetText(const char* name, const WideString& cached) {
  const TPropertyAnswer answer = GetProperty(name);
  if (!answer.Asked) return cached;
  // Asked and failed: an empty text, not the cached one.
  return answer.Value ? TextOf(*answer.Value) : WideString();
}

// Methods.

void TFlashHostControl::SetZoomRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  CallMethod("SetZoomRect", {left, top, right, bottom}, {});
}
void TFlashHostControl::Zoom(int32_t factor) { CallMethod("Zoom", {factor}, {}); }
void TFlashHostControl::Pan(int32_t x, int32_t y, int32_t mode) { CallMethod("Pan", {x, y, mode}, {}); }
void TFlashHostControl::Play() { CallMethod("Play", {}, {}); }
void TFlashHostControl::Stop() { CallMethod("Stop", {}, {}); }
void TFlashHostControl::Back() { CallMethod("Back", {}, {}); }
void TFlashHostControl::Forward() { CallMethod("Forward", {}, {}); }
void TFlashHostControl::Rewind() { CallMethod("Rewind", {}, {}); }
void TFlashHostControl::StopPlay() { CallMethod("StopPlay", {}, {}); }
void TFlashHostControl::GotoFrame(int32_t frame_num) { CallMethod("GotoFrame", {frame_num}, {}); }
int32_t TFlashHostControl::CurrentFrame() { return IntOf(CallMethod("CurrentFrame", {}, int32_t{0}), 0); }
// The default is true, so without an engine, or with a layout lacking the member, the movie is
// reported as playing. FrameLoaded answers the same way for every frame.
bool TFlashHostControl::IsPlaying() { return BoolOf(CallMethod("IsPlaying", {}, kTrue), true); }
int32_t TFlashHostControl::PercentLoaded() { return IntOf(CallMethod("PercentLoaded", {}, int32_t{0}), 0); }
bool TFlashHostControl::FrameLoaded(int32_t frame_num) {
  return BoolOf(CallMethod("FrameLoaded", {frame_num}, kTrue), true);
}

// The catch also covers the version query and the interface lookup, so an engine failure at any
// step leaves the caller unaware that nothing was loaded.
void TFlashHostControl::LoadMovie(int32_t layer, const WideString& url) {
  try {
    CallMethod("LoadMovie", {layer, url}, {});
  } catch (const std::exception&) {
    // Loading reports nothing to its caller.
  }
}

void TFlashHostControl::TGotoFrame(const WideString& target, int32_t frame_num) {
  CallMethod("TGotoFrame", {target, frame_num}, {});
}
void TFlashHostControl::TGotoLabel(const WideString& target, const WideString& label) {
  CallMethod("TGotoLabel", {target, label}, {});
}
int32_t TFlashHostControl::TCurrentFrame(const WideString& target) {
  return IntOf(CallMethod("TCurrentFrame", {target}, int32_t{0}), 0);
}
WideString TFlashHostControl::TCurrentLabel(const WideString& target) {
  return TextOf(CallMethod("TCurrentLabel", {target}, WideString()));
}
void TFlashHostControl::TPlay(const WideString& target) { CallMethod("TPlay", {target}, {}); }
void TFlashHostControl::TStopPlay(const WideString& target) { CallMethod("TStopPlay", {target}, {}); }
void TFlashHostControl::SetVariable(const WideString& name, const WideString& value) {
  CallMethod("SetVariable", {name, value}, {});
}
WideString TFlashHostControl::GetVariable(const WideString& name) {
  return TextOf(CallMethod("GetVariable", {name}, WideString()));
}
void TFlashHostControl::TSetProperty(const WideString& target, int32_t property, const WideString& value) {
  CallMethod("TSetProperty", {target, property, value}, {});
}
WideString TFlashHostControl::TGetProperty(const WideString& target, int32_t property) {
  return TextOf(CallMethod("TGetProperty", {target, property}, WideString()));
}
void TFlashHostControl::TCallFrame(const WideString& target, int32_t frame_num) {
  CallMethod("TCallFrame", {target, frame_num}, {});
}
void TFlashHostControl::TCallLabel(const WideString& target, const WideString& label) {
  CallMethod("TCallLabel", {target, label}, {});
}
void TFlashHostControl::TSetPropertyNum(const WideString& target, int32_t property, double value) {
  CallMethod("TSetPropertyNum", {target, property, value}, {});
}
// The default is written 0.0 so that it holds a double; an integer 0 would make CallMethod reject
// the engine's double as a type mismatch.
double TFlashHostControl::TGetPropertyNum(const WideString& target, int32_t property) {
  return DoubleOf(CallMethod("TGetPropertyNum", {target, property}, 0.0));
}
double TFlashHostControl::TGetPropertyAsNumber(const WideString& target, int32_t property) {
  return DoubleOf(CallMethod("TGetPropertyAsNumber", {target, property}, 0.0));
}
WideString TFlashHostControl::CallFunction(const WideString& request) {
  return TextOf(CallMethod("CallFunction", {request}, WideString()));
}
void TFlashHostControl::SetReturnValue(const WideString& return_value) {
  CallMethod("SetReturnValue", {return_value}, {});
}

// Properties.

int32_t TFlashHostControl::GetReadyState() { return GetInt("get_ReadyState", FReadyState); }
int32_t TFlashHostControl::GetTotalFrames() { return GetInt("get_TotalFrames", FTotalFrames); }

WideString TFlashHostControl::GetMovie() { return GetText("get_Movie", FMovie); }
void TFlashHostControl::PutMovie(const WideString& new_movie) {
  // The cache is written before the engine is called, here and in the other setters, so it holds
  // the requested value even if the engine refuses it.
  FMovie = new_movie;
  PutProperty("put_Movie", new_movie);
}

int32_t TFlashHostControl::GetFrameNum() { return GetInt("get_FrameNum", FFrameNum); }
void TFlashHostControl::PutFrameNum(int32_t new_frame_num) {
  FFrameNum = new_frame_num;
  PutProperty("put_FrameNum", new_frame_num);
}

// Playing is never passed to or asked of the engine while the control is
// being designed.
bool TFlashHostControl::GetPlaying() { return Designing ? FPlaying : GetBool("get_Playing", FPlaying); }
void TFlashHostControl::PutPlaying(bool new_playing) {
  FPlaying = new_playing;
  // While designing, the value stays in FPlaying alone, and GetPlaying reads it back from there.
  if (!Designing) PutProperty("put_Playing", Bool(new_playing));
}

int32_t TFlashHostControl::GetQuality() { return GetInt("get_Quality", FQuality); }
void TFlashHostControl::PutQuality(int32_t new_quality) {
  FQuality = new_quality;
  PutProperty("put_Quality", new_quality);
}

int32_t TFlashHostControl::GetScaleMode() { return GetInt("get_ScaleMode", FScaleMode); }
void TFlashHostControl::PutScaleMode(int32_t new_scale_mode) {
  FScaleMode = new_scale_mode;
  PutProperty("put_ScaleMode", new_scale_mode);
}

int32_t TFlashHostControl::GetAlignMode() { return GetInt("get_AlignMode", FAlignMode); }
void TFlashHostControl::PutAlignMode(int32_t new_align_mode) {
  FAlignMode = new_align_mode;
  PutProperty("put_AlignMode", new_align_mode);
}

int32_t TFlashHostControl::GetBackgroundColor() { return GetInt("get_BackgroundColor", FBackgroundColor); }
void TFlashHostControl::PutBackgroundColor(int32_t new_background_color) {
  FBackgroundColor = new_background_color;
  PutProperty("put_BackgroundColor", new_background_color);
}

bool TFlashHostControl::GetLoop() { return GetBool("get_Loop", FLoop); }
void TFlashHostControl::PutLoop(bool new_loop) {
  FLoop = new_loop;
  PutProperty("put_Loop", Bool(new_loop));
}

// Generates a getter and setter pair. Name is pasted into the method names and turned into text
// for the lookup: (WMode, FWMode) defines GetWMode, which asks for "get_WMode", and PutWMode,
// which calls "put_WMode". Name must therefore match both the class declaration and the layout's
// spelling.
#define VLR_FLASH_TEXT_PROPERTY(Name, Field)                          \
  WideString TFlashHostControl::Get##Name() { return GetText("get_" #Name, Field); } \
  void TFlashHostControl::Put##Name(const WideString& value) {        \
    Field = value;                                                    \
    PutProperty("put_" #Name, value);                                 \
  }

// The same pair for flags; the setter goes through Bool so that the engine receives a
// VARIANT_BOOL.
#define VLR_FLASH_BOOL_PROPERTY(Name, Field)                          \
  bool TFlashHostControl::Get##Name() { return GetBool("get_" #Name, Field); } \
  void TFlashHostControl::Put##Name(bool value) {                     \
    Field = value;                                                    \
    PutProperty("put_" #Name, Bool(value));                           \
  }

// A misspelt Name fails to compile because the class declares no such method, but a wrong Field of
// the same type compiles and makes two properties share one cached value.
VLR_FLASH_TEXT_PROPERTY(WMode, FWMode)
VLR_FLASH_TEXT_PROPERTY(SAlign, FSAlign)
VLR_FLASH_BOOL_PROPERTY(Menu, FMenu)
VLR_FLASH_TEXT_PROPERTY(Base, FBase)
VLR_FLASH_TEXT_PROPERTY(Scale, FScale)
VLR_FLASH_BOOL_PROPERTY(DeviceFont, FDeviceFont)
VLR_FLASH_BOOL_PROPERTY(EmbedMovie, FEmbedMovie)
VLR_FLASH_TEXT_PROPERTY(BGColor, FBGColor)
VLR_FLASH_TEXT_PROPERTY(Quality2, FQuality2)
VLR_FLASH_TEXT_PROPERTY(SWRemote, FSWRemote)
VLR_FLASH_TEXT_PROPERTY(Stacking, FStacking)
VLR_FLASH_TEXT_PROPERTY(FlashVars, FFlashVars)
VLR_FLASH_TEXT_PROPERTY(AllowScriptAccess, FAllowScriptAccess)
VLR_FLASH_TEXT_PROPERTY(MovieData, FMovieData)

#undef VLR_FLASH_TEXT_PROPERTY
#undef VLR_FLASH_BOOL_PROPERTY

// Full-screen requests reach only engines from 9.0.28.0 on, by the image's
// own version, whatever the generation's layout; the engine answers the
// texts "true" and "false".
bool TFlashHostControl::GetAllowFullscreen() {
  if (!FOleObject || LoadedFlashVersion() < FullscreenMinFlashVersion()) return FAllowFullscreen;
  try {
    TFlashValue result;
    // Entry 0 of the table is the getter and entry 1 the setter. A failure returns the cached
    // flag, unlike GetText, which answers a failure with an empty text.
    if (EngineFlash()->CallMember(AllowFullscreenMembers()[0].Position, {}, &result) != S_OK) return FAllowFullscreen;
    // The comparison is exact: "TRUE", an empty text or a value of another kind all read as false,
    // not as the cached flag.
    return TextOf(result) == u"true";
  } catch (const std::exception&) {
    return FAllowFullscreen;
  }
}

void TFlashHostControl::PutAllowFullscreen(bool allow_fullscreen) {
  FAllowFullscreen = allow_fullscreen;
  if (!FOleObject || LoadedFlashVersion() < FullscreenMinFlashVersion()) return;
  try {
    // The flag travels as a text, not as a VARIANT_BOOL like the other flags. The returned code is
    // ignored, so a refusal by the engine goes unnoticed.
    EngineFlash()->CallMember(AllowFullscreenMembers()[1].Position, {WideString(allow_fullscreen ? u"true" : u"false")},
                              nullptr);
  } catch (const std::exception&) {
    // The cached flag stays set.
  }
}
