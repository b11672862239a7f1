// The demo player: the player's main block with the stand-in Flash engine
// as the code of the engine image it carries. When the player has ended it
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

// The function the image imports by ordinal from "ordinals.dll".
int DemoOrdinalSeven() { return 7; }

// A URL as the movie asked for it: a memory URL's resource path.
std::string RequestOf(const WideString& url) {
  int32_t id = 0;
  WideString path;
  return ParseMemoryURL(url, id, path) ? WideToUtf8(path) : WideToUtf8(url);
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
