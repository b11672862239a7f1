// The demo player: the player's main block with the stand-in Flash engine
// as the code of the engine image it carries, and the movie that plays a
// video start file. When the player has ended it
// prints what the engine saw: one line per bind (the URL asked for, then the
// bytes served or "not served"), the info XML it got, and the FSCommands
// raised.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <span>
#include <string>

#include "flash-host/flash_code_provider.h"
#include "flash-host/memory_url.h"
#include "platform/flash/procedure_table.h"
#include "platform/flash/system_modules.h"
#include "platform/flash_engine/stand_in_flash_engine.h"
#include "platform/flash_engine/stand_in_imports.h"
#include "platform/rtl/text.h"
#include "platform/win/resources.h"
#include "player/player_main.h"

extern const uint8_t kDemoEngineImage[];
extern const size_t kDemoEngineImageSize;

namespace {

// The movie that plays a video start file ("SWF"/"FLVPlayer"), written in
// the stand-in engine's movie script: it fetches the video the player
// serves as http://FLV/FlashVideo.flv and ends the player once it has
// played it.
constexpr char kFLVPlayerMovie[] = "GET http://FLV/FlashVideo.flv\nFSCOMMAND quit\n";

// The function the image imports by ordinal from "ordinals.dll".
int DemoOrdinalSeven() { return 7; }

// A URL as the movie asked for it: a memory URL's resource path. The two
// URLs no movie asks for are named for what they are.
std::string RequestOf(const WideString& url) {
  if (url == kPreloadURL) return WideToUtf8(url) + " (the host's preload URL before a movie from memory)";
  int32_t id = 0;
  WideString path;
  if (!ParseMemoryURL(url, id, path)) return WideToUtf8(url);
  return WideToUtf8(path) + (path == kMemoryMovieName ? " (the movie from memory)" : "");
}

// The bytes as one quoted line.
std::string Quoted(const std::string& bytes) {
  std::string text = "\"";
  for (const char c : bytes) {
    if (c == '\n') {
      text += "\\n";
    } else if (c == '\r') {
      text += "\\r";
    } else if (c == '\t') {
      text += "\\t";
    } else if (c == '"' || c == '\\') {
      text += std::string("\\") + c;
    } else {
      text += c;
    }
  }
  return text + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  TStandInFlashEngine engine;
  TImageCodeInvokerScope invoker(engine);
  SystemModules().AddModule("ordinals.dll", {{"", 7, ProcedureAddress("DemoOrdinalSeven", &DemoOrdinalSeven)}});
  RegisterResource(u"FlashOCXCode", u"BIN", std::span<const uint8_t>(kDemoEngineImage, kDemoEngineImageSize));
  RegisterResource(u"FLVPlayer", u"SWF",
                   std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(kFLVPlayerMovie), sizeof kFLVPlayerMovie - 1));
  SetStandInImportLookup(MappedImageImport);

  const int status = PlayerMain(argc, argv);

  std::string info;
  for (const TEngineBindRecord& bind : engine.Binds()) {
    const std::string request = RequestOf(bind.Url);
    const bool served = bind.Completed && bind.StopResult == S_OK && !bind.Data.empty();
    std::cout << "bind " << request << ": " << (served ? "served " + Quoted(bind.Data) : "not served") << "\n";
    if (request == "wux2flash-info.xml" && served) info = bind.Data;
  }
  std::cout << "info XML:\n" << info;
  for (const WideString& command : engine.FSCommands()) std::cout << "fscommand " << WideToUtf8(command) << "\n";
  SetStandInImportLookup(nullptr);
  return status;
}
