#include "player/player_actions.h"

#include <mutex>

#include "support/log_calls.h"

namespace player_actions {

// What the program does before a part is installed: say so, do nothing.
class TMissingPlayerActions final : public IPlayerActions {
 public:
  bool doFileAction(const WideString& url, const WideString&, const WideString&, const std::vector<WideString>&,
                    int32_t, bool) override {
    return Missing(u"doFileAction " + url);
  }
  bool doExtractAllAndStartFile(const WideString& start_file, const WideString&, const std::vector<WideString>&,
                                const WideString&) override {
    return Missing(u"doExtractAllAndStartFile " + start_file);
  }
  bool ExtractSingleFile(const WideString& entry, const WideString&, bool) override {
    return Missing(u"ExtractSingleFile " + entry);
  }
  // Here failure is a number: Missing answers False, so the result is -1.
  int32_t ProvideExtractDir(const WideString& folder) override { return Missing(u"ProvideExtractDir " + folder) ? 0 : -1; }
  bool InitVirtualZone(bool, bool, bool) override { return Missing(u"InitVirtualZone"); }
  // The state queries, the clean-up calls and StartProgress stay silent, as they ask for nothing
  // that would be missed.
  bool IsVirtualZoneReady() override { return false; }
  void FreeVirtualZone() override {}
  bool CreateZoneDirectory(const WideString& folder) override { return Missing(u"CreateZoneDirectory " + folder); }
  void StartProgress(const WideString&) override {}
  bool StartPDFViewerForFile(const WideString& file, bool) override { return Missing(u"StartPDFViewerForFile " + file); }
  bool StartVideoPlayerForFile(const WideString& file, const AnsiString&, const std::vector<WideString>&) override {
    return Missing(u"StartVideoPlayerForFile " + file);
  }
  bool StartPPTViewerForFile(const WideString& entry, const WideString&) override {
    return Missing(u"StartPPTViewerForFile " + entry);
  }
  bool StartXLSViewerForFile(const WideString& entry, const WideString&) override {
    return Missing(u"StartXLSViewerForFile " + entry);
  }
  bool StartDOCViewerForFile(const WideString& entry, const WideString&) override {
    return Missing(u"StartDOCViewerForFile " + entry);
  }
  bool PlayerShellExecute(const WideString& file, const std::vector<WideString>&) override {
    return Missing(u"PlayerShellExecute " + file);
  }
  void DeleteVideoPlayerInstallPath() override {}
  bool HasProcessToWatch() override { return false; }

 private:
  // Returns False so that a method can log and fail in one expression.
  static bool Missing(const WideString& what) {
    LogError(u"Not available in this program: " + what);
    return false;
  }
};

std::mutex g_actions_lock;
std::shared_ptr<IPlayerActions> g_actions;  // guarded by g_actions_lock

}  // namespace player_actions

std::shared_ptr<IPlayerActions> MissingPlayerActions() {
  return std::make_shared<player_actions::TMissingPlayerActions>();
}

IPlayerActions& PlayerActions() {
  std::lock_guard guard(player_actions::g_actions_lock);
  if (!player_actions::g_actions) player_actions::g_actions = std::make_shared<player_actions::TMissingPlayerActions>();
  return *player_actions::g_actions;
}

void SetPlayerActions(std::shared_ptr<IPlayerActions> actions) {
  std::lock_guard guard(player_actions::g_actions_lock);
  player_actions::g_actions = std::move(actions);
}
