// Test support: a virtual-zone kit that records every call of its entry
// points in order, and can fail its start or lack exports. While a
// TRecordingZoneKitScope lives, every kit module that loads
// (platform/vzone/zone_kit_module.h) makes such a kit; the calls outlive
// the kit, which goes with the module's last free.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/vzone/zone_kit.h"

struct TRecordingZoneKitScript {
  bool InitFails = false;                 // Init answers FALSE and starts nothing
  std::set<std::string> MissingExports;   // entry points the module lacks ("BoxedAppSDK_...")
};

// Lines such as "Init", "EnableOption(2, 1)", "SetLogFile(/x/bxsdk32.log)",
// "CreateVirtualFile(/z/a.doc)", "RegisterCOMServer(\"/z/x.exe\" /regserver)",
// "Exit".
using TZoneKitCalls = std::vector<std::string>;

class TRecordingZoneKit : public TZoneKit {
 public:
  TRecordingZoneKit(TRecordingZoneKitScript script, std::shared_ptr<TZoneKitCalls> calls);

  BOOL Init() override;
  void Exit() override;
  void EnableOption(DWORD option, BOOL enable) override;
  void SetLogFile(const WideString& path) override;
  void EnableDebugLog(BOOL enable) override;
  HANDLE CreateVirtualFile(const WideString& path, DWORD access, DWORD share, DWORD disposition, DWORD flags) override;
  BOOL CreateVirtualDirectory(const WideString& path) override;
  HRESULT RegisterCOMLibrary(const WideString& path) override;
  HRESULT RegisterCOMServer(const WideString& command_line) override;
  HRESULT SetBxSdk64DllPath(const WideString& path) override;
  bool HasExport(AnsiStringView name) const override;

 private:
  void Record(const std::string& line);

  TRecordingZoneKitScript FScript;
  std::shared_ptr<TZoneKitCalls> FCalls;
};

class TRecordingZoneKitScope {
 public:
  explicit TRecordingZoneKitScope(TRecordingZoneKitScript script = {});

  const TZoneKitCalls& Calls() const { return *FCalls; }
  // The option calls alone, in order: (option, on).
  std::vector<std::pair<DWORD, bool>> OptionCalls() const;

 private:
  std::shared_ptr<TZoneKitCalls> FCalls;
  TZoneKitFactoryScope FFactory;
};
