/*
 * Writes each recorded call as a line of text into a shared list and then hands it to the real
 * TZoneKit, so the zone still works while it is observed. The scope creates the list and installs
 * a factory that gives it, with a copy of the script, to each kit made. Since scope and kits share
 * ownership of the list, it can be read after a kit is gone.
 */
#include "tests/platform/vzone/support/recording_zone_kit.h"

#include <cstdio>

#include "platform/rtl/text.h"

TRecordingZoneKit::TRecordingZoneKit(TRecordingZoneKitScript script, std::shared_ptr<TZoneKitCalls> calls)
    : FScript(std::move(script)), FCalls(std::move(calls)) {}

void TRecordingZoneKit::Record(const std::string& line) { FCalls->push_back(line); }

// A scripted failure is recorded too, but never reaches TZoneKit::Init, so no zone is started.
BOOL TRecordingZoneKit::Init() {
  Record("Init");
  return FScript.InitFails ? FALSE : TZoneKit::Init();
}

void TRecordingZoneKit::Exit() {
  Record("Exit");
  TZoneKit::Exit();
}

void TRecordingZoneKit::EnableOption(DWORD option, BOOL enable) {
  // OptionCalls parses this text back, so the two formats must change together. The BOOL is
  // written as a number: option 2 switched on gives "EnableOption(2, 1)".
  Record("EnableOption(" + std::to_string(option) + ", " + std::to_string(enable) + ")");
  TZoneKit::EnableOption(option, enable);
}

void TRecordingZoneKit::SetLogFile(const WideString& path) {
  Record("SetLogFile(" + WideToUtf8(path) + ")");
  TZoneKit::SetLogFile(path);
}

void TRecordingZoneKit::EnableDebugLog(BOOL enable) {
  Record("EnableDebugLog(" + std::to_string(enable) + ")");
  TZoneKit::EnableDebugLog(enable);
}

HANDLE TRecordingZoneKit::CreateVirtualFile(const WideString& path, DWORD access, DWORD share, DWORD disposition,
                                            DWORD flags) {
  Record("CreateVirtualFile(" + WideToUtf8(path) + ")");
  return TZoneKit::CreateVirtualFile(path, access, share, disposition, flags);
}

BOOL TRecordingZoneKit::CreateVirtualDirectory(const WideString& path) {
  Record("CreateVirtualDirectory(" + WideToUtf8(path) + ")");
  return TZoneKit::CreateVirtualDirectory(path);
}

HRESULT TRecordingZoneKit::RegisterCOMLibrary(const WideString& path) {
  Record("RegisterCOMLibrary(" + WideToUtf8(path) + ")");
  return TZoneKit::RegisterCOMLibrary(path);
}

HRESULT TRecordingZoneKit::RegisterCOMServer(const WideString& command_line) {
  Record("RegisterCOMServer(" + WideToUtf8(command_line) + ")");
  return TZoneKit::RegisterCOMServer(command_line);
}

HRESULT TRecordingZoneKit::SetBxSdk64DllPath(const WideString& path) {
  Record("SetBxSdk64DllPath(" + WideToUtf8(path) + ")");
  return TZoneKit::SetBxSdk64DllPath(path);
}

bool TRecordingZoneKit::HasExport(AnsiStringView name) const {
  // Looks only at the script, so a name the kit never had also counts as present here; the query
  // is not recorded.
  return !FScript.MissingExports.count(std::string(name));
}

// FCalls is declared before FFactory and so is built first, which the lambda's capture of it
// relies on.
TRecordingZoneKitScope::TRecordingZoneKitScope(TRecordingZoneKitScript script)
    : FCalls(std::make_shared<TZoneKitCalls>()),
      FFactory([script, calls = FCalls]() -> std::unique_ptr<TZoneKit> {
        return std::make_unique<TRecordingZoneKit>(script, calls);
      }) {}

std::vector<std::pair<DWORD, bool>> TRecordingZoneKitScope::OptionCalls() const {
  std::vector<std::pair<DWORD, bool>> options;
  for (const std::string& line : *FCalls) {
    unsigned option = 0;
    int on = 0;
    // Only an EnableOption line yields both numbers; "EnableDebugLog(1)" stops matching after
    // "Enable" and is skipped. "EnableOption(6, 0)" becomes the pair 6 and false.
    if (std::sscanf(line.c_str(), "EnableOption(%u, %d)", &option, &on) == 2) options.emplace_back(option, on != 0);
  }
  return options;
}
