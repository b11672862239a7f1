// The tests' stand-in for the player's other parts: records every call the
// main form makes through the seam, as one line each, and answers with the
// results a test sets. Installed while it lives.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rtl/text.h"
#include "player/player_actions.h"

namespace player_test {

// Nearly every override turns its arguments into one text, fields parted by "|", and lets Record
// store it and look up the answer. FLock guards the list of calls and the lookups, so calls may
// come from several threads. Results itself is public and filled without the lock, so a test sets
// its answers before another thread can call in.
class TRecordingPlayerActions final : public IPlayerActions {
 public:
  // Results by routine name ("doFileAction", "InitVirtualZone", ...); true
  // (and 0 for ProvideExtractDir) unless set.
  std::map<std::string, bool> Results;

  std::vector<std::string> Calls() const {
    // The copy is made under the lock, so the caller can walk it while further calls are recorded.
    std::lock_guard guard(FLock);
    return FCalls;
  }
  // The calls of one routine.
  std::vector<std::string> CallsOf(const std::string& routine) const {
    std::vector<std::string> found;
    // Calls() takes and releases FLock itself; holding it here as well would lock a non-recursive
    // mutex twice.
    for (const std::string& call : Calls()) {
      // The space after the name keeps a routine from matching a longer name that begins with it;
      // the second test finds calls recorded without arguments, which are the bare name.
      if (call.rfind(routine + " ", 0) == 0 || call == routine) found.push_back(call);
    }
    return found;
  }

  bool doFileAction(const WideString& url, const WideString& entry, const WideString& target_file,
                    const std::vector<WideString>& parameters, int32_t action, bool) override {
    // With url "u", entry "doc.txt", no target, parameters "a" and "b" and action 2 the line is
    // "doFileAction u|doc.txt||a,b|2". The unnamed last flag is not part of it.
    return Record("doFileAction", U8(url) + "|" + U8(entry) + "|" + U8(target_file) + "|" + Join(parameters) + "|" +
                                      std::to_string(action));
  }
  bool doExtractAllAndStartFile(const WideString& start_file, const WideString& target_folder,
                                const std::vector<WideString>& parameters, const WideString& only) override {
    return Record("doExtractAllAndStartFile",
                  U8(start_file) + "|" + U8(target_folder) + "|" + Join(parameters) + "|" + U8(only));
  }
  bool ExtractSingleFile(const WideString& entry, const WideString& target, bool in_zone) override {
    return Record("ExtractSingleFile", U8(entry) + "|" + U8(target) + "|" + Flag(in_zone));
  }
  int32_t ProvideExtractDir(const WideString& folder) override {
    // Turns the yes or no of Results into a number: unset or true gives 0, false gives -1.
    return Record("ProvideExtractDir", U8(folder)) ? 0 : -1;
  }
  bool InitVirtualZone(bool display, bool com, bool with_64bit) override {
    return Record("InitVirtualZone", Flag(display) + "|" + Flag(com) + "|" + Flag(with_64bit));
  }
  // Fixed answer: the call is not recorded and an entry in Results does not change it.
  bool IsVirtualZoneReady() override { return false; }
  void FreeVirtualZone() override { Record("FreeVirtualZone", ""); }
  bool CreateZoneDirectory(const WideString& folder) override { return Record("CreateZoneDirectory", U8(folder)); }
  // The answer is dropped here, so an entry in Results for this routine has no effect.
  void StartProgress(const WideString& text) override { Record("StartProgress", U8(text)); }
  bool StartPDFViewerForFile(const WideString& file, bool from_installation) override {
    return Record("StartPDFViewerForFile", U8(file) + "|" + Flag(from_installation));
  }
  bool StartVideoPlayerForFile(const WideString& file, const AnsiString&,
                               const std::vector<WideString>& parameters) override {
    // The AnsiString argument is left out of the line, so a test cannot check it through the
    // recorded calls.
    return Record("StartVideoPlayerForFile", U8(file) + "|" + Join(parameters));
  }
  bool StartPPTViewerForFile(const WideString& entry, const WideString& document) override {
    return Record("StartPPTViewerForFile", U8(entry) + "|" + U8(document));
  }
  bool StartXLSViewerForFile(const WideString& entry, const WideString& document) override {
    return Record("StartXLSViewerForFile", U8(entry) + "|" + U8(document));
  }
  bool StartDOCViewerForFile(const WideString& entry, const WideString& document) override {
    return Record("StartDOCViewerForFile", U8(entry) + "|" + U8(document));
  }
  bool PlayerShellExecute(const WideString& file, const std::vector<WideString>& parameters) override {
    return Record("PlayerShellExecute", U8(file) + "|" + Join(parameters));
  }
  void DeleteVideoPlayerInstallPath() override { Record("DeleteVideoPlayerInstallPath", ""); }
  // Answered, not recorded: a question about the last launch.
  bool HasProcessToWatch() override {
    std::lock_guard guard(FLock);
    const auto found = Results.find("HasProcessToWatch");
    return found == Results.end() || found->second;
  }

 private:
  static std::string Flag(bool value) { return value ? "1" : "0"; }
  static std::string Join(const std::vector<WideString>& parts) {
    std::string text;
    // The comma goes before each part but the first, so an empty list gives an empty text.
    for (size_t i = 0; i < parts.size(); ++i) text += (i ? "," : "") + U8(parts[i]);
    return text;
  }
  bool Record(const std::string& routine, const std::string& arguments) {
    std::lock_guard guard(FLock);
    // Without arguments the name stands alone, with no space after it, which is the form CallsOf
    // compares for equality.
    FCalls.push_back(arguments.empty() ? routine : routine + " " + arguments);
    const auto found = Results.find(routine);
    // A routine with no entry succeeds. The call is already stored by now, so one that is told to
    // fail still shows up in Calls().
    return found == Results.end() || found->second;
  }

  mutable std::mutex FLock;
  std::vector<std::string> FCalls;
};

// Installs a recorder for a scope; the missing-part stand-in comes back.
class TPlayerActionsScope {
 public:
  TPlayerActionsScope() : FActions(std::make_shared<TRecordingPlayerActions>()) { SetPlayerActions(FActions); }
  // Does not bring back a recorder that was installed before, so an inner scope that ends leaves
  // an outer one without its recorder.
  ~TPlayerActionsScope() { SetPlayerActions(nullptr); }
  TPlayerActionsScope(const TPlayerActionsScope&) = delete;
  TPlayerActionsScope& operator=(const TPlayerActionsScope&) = delete;
  TRecordingPlayerActions& operator*() { return *FActions; }
  TRecordingPlayerActions* operator->() { return FActions.get(); }

 private:
  // Shared with SetPlayerActions, so the recorded calls stay readable through the scope for as
  // long as it lives.
  std::shared_ptr<TRecordingPlayerActions> FActions;
};

}  // namespace player_test
