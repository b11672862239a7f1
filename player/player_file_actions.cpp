/*
 * Writes container entries out as real or zone files and starts programs from them. doFileAction
 * handles one entry: it settles the target path, extracts, hides the progress window and then
 * launches; doExtractAllAndStartFile does the same for a whole container and one start file. The
 * launch routines meet in Launch, which keeps the newest process in the form's hProcess. The form
 * also supplies the configuration, the entry table, the zone switch and the list of files to
 * remove, so its state decides where files go and whether they stay. Viewer and video requests are
 * handed to FOthers.
 */
#include "player/player_file_actions.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/ui/message_box.h"
#include "platform/vzone/zone_paths.h"
#include "platform/win/contained_path.h"
#include "platform/win/shell.h"
#include "platform/win/special_folders.h"
#include "platform/win/temp_runs.h"
#include "player/flash_url_language.h"
#include "player/form_progress_load_gif.h"
#include "player/player_utils.h"
#include "player/start_dispatch.h"
#include "player/virtual_zone.h"
#include "player/vlr_db_utils.h"
#include "support/file_helpers.h"
#include "support/log_calls.h"

namespace player_file_actions {

// Gives the form used for "%path%" and for a working folder: "/tmp/a//" becomes "/tmp/a", so
// "%path%/x" gets one slash. The size test keeps the root "/" from becoming empty.
WideString WithoutTrailingSlash(WideString folder) {
  while (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
  return folder;
}

// The two copy actions are left out: they write the file and stop there.
bool IsStartAction(int32_t action) {
  return action == kActionStart || action == kActionRun || action == kActionStartKeep ||
         action == kActionStartInZone;
}

// The two keep actions are left out because their files outlast the player, and kActionRun because
// it writes nothing.
bool IsRemovedAction(int32_t action) {
  return action == kActionStart || action == kActionCopy || action == kActionStartInZone;
}

}  // namespace player_file_actions

TFileCommandPlan PlanFileCommand(const WideString& folder, const WideString& entry, const WideString& target_file,
                                 const std::vector<WideString>& parameters) {
  using namespace player_file_actions;
  TFileCommandPlan plan;
  // Without a target name the entry loses its folders: "docs/a.txt" is written as "a.txt". A given
  // target name is passed on whole.
  const WideString name = target_file.empty() ? ExtractFileName(entry) : target_file;
  // On refusal the plan goes back with Allowed false and no arguments; callers must test Allowed
  // before they use Target.
  if (!ResolveContainedPath(folder, name, plan.Target)) return plan;
  plan.Allowed = true;
  plan.Arguments = parameters;
  // The placeholder stands for the folder of the resolved target, which lies deeper than the given
  // folder when the target name has subfolders.
  ReplacePathPlaceholder(plan.Arguments, WithoutTrailingSlash(ExtractFilePath(plan.Target)));
  return plan;
}

int32_t TopMostInfoMsgBox(const WideString& title, const WideString& text, bool yes_no) {
  const uint32_t buttons = yes_no ? MB_YESNO | MB_ICONQUESTION : MB_OK | MB_ICONINFORMATION;
  return ApplicationMessageBox(text, title, buttons | MB_TOPMOST | MB_SETFOREGROUND);
}

// The calls handed on go through others without a test, so it must not be null.
TPlayerFileActions::TPlayerFileActions(TFormMain& form, std::shared_ptr<IPlayerActions> others)
    : FForm(form), FOthers(std::move(others)) {}

int32_t TPlayerFileActions::ProvideExtractDir(const WideString& folder) {
  try {
    std::error_code error;
    const std::filesystem::path path(WideToUtf8(folder));
    // The error_code form makes a failed query count as "no folder" instead of throwing, and the
    // creation below is then tried.
    if (std::filesystem::is_directory(path, error)) return 0;
    // The hidden attribute has no meaning here; a folder that cannot be
    // made is a failure, not a new folder.
    return ForceDirectoryExists(folder) ? 1 : -1;
  } catch (const std::exception& e) {
    LogError(u"Error providing folder " + folder, e);
    return -2;
  }
}

// Falls back to the plain temporary folder when there is no configuration, when the configuration
// adds no folder, or when its folder cannot be made. The result ends with a delimiter in each
// case, and callers append names to it directly. It can create the folder as a side effect, even
// when the caller only wants to search there.
WideString TPlayerFileActions::DefaultExtractFolder(const WideString& log_prefix, bool kept) {
  const WideString temp = IncludeTrailingPathDelimiter(kept ? GetUserTempPath() : GetTempPath());
  if (!FForm.oTolbeckConfig) return temp;
  const WideString base = IncludeTrailingPathDelimiter(ExtractionBaseFolder(temp, *FForm.oTolbeckConfig));
  if (base == temp) return temp;
  const int32_t provided = ProvideExtractDir(base);
  LogDebug(log_prefix + IntToStr(provided));
  // Both failure codes, -1 and -2, are negative; 0 (already there) and 1 (made) accept the folder.
  return provided < 0 ? temp : base;
}

// Tests the real path that stands behind a zone path. A folder does not count as a file, and a
// failed query gives false instead of an exception.
bool TPlayerFileActions::ZoneFileExists(const WideString& path) const {
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::path(WideToUtf8(ZoneRealPath(path))), error);
}

// Picks the target by three rules in order: a run looks for an existing file, a path already
// resolved by the player is taken as it stands, and other names are resolved below a folder. On
// refusal it returns false and leaves target unset.
bool TPlayerFileActions::ResolveTarget(const WideString& entry, const WideString& target_file, int32_t action,
                                       bool target_is_resolved, WideString& target) {
  using namespace player_file_actions;
  // Comes before the resolved-path case, so a run cannot skip its search by passing a target file.
  if (action == kActionRun) return ResolveRunPath(entry, target);
  if (!target_file.empty() && target_is_resolved) {
    target = target_file;
    return true;
  }
  // A target named by content stays below the folder the entry would go to.
  const bool kept = action == kActionStartKeep || action == kActionCopyKeep;
  // In the zone the container's own folder is the base. Outside it, kept decides between the
  // user's temporary folder and this run's own.
  const WideString folder = FForm.bUseVirtualZone ? IncludeTrailingPathDelimiter(FForm.sVardexPath)
                                                  : DefaultExtractFolder(u"ProvDir returns ", kept);
  // Only the path is wanted here, so no arguments go in; doFileAction replaces "%path%" itself
  // once the target is settled.
  const TFileCommandPlan plan = PlanFileCommand(folder, entry, target_file, {});
  if (!plan.Allowed) {
    const WideString name = target_file.empty() ? ExtractFileName(entry) : target_file;
    LogError(u"The file \"" + name + u"\" of the entry \"" + entry + u"\" is refused: the name " +
             ContainedPathRefusal(folder, name) + u".");
    return false;
  }
  target = plan.Target;
  return true;
}

bool TPlayerFileActions::ResolveRunPath(const WideString& entry, WideString& target) {
  // Only a file the player put out itself runs: first where file commands
  // extract, then in the container's folder (where zone files lie too).
  const WideString folders[] = {DefaultExtractFolder(u"ProvDir returns ", false),
                                DefaultExtractFolder(u"ProvDir returns ", true),
                                IncludeTrailingPathDelimiter(FForm.sVardexPath)};
  for (const WideString& folder : folders) {
    if (folder.empty()) continue;
    WideString path;
    // The entry keeps its subfolders here, unlike a file command without a target name. A refused
    // or missing path only moves the search to the next folder, and the first hit wins.
    if (ResolveContainedPath(folder, entry, path) && ZoneFileExists(path)) {
      target = path;
      return true;
    }
  }
  LogError(u"No file \"" + entry + u"\" to run below the extraction or the container's folder.");
  return false;
}

// The result tells whether the file was written, not whether the program started. A run writes
// nothing, so it returns false even after its launch.
bool TPlayerFileActions::doFileAction(const WideString& url, const WideString& entry, const WideString& target_file,
                                      const std::vector<WideString>& parameters, int32_t action,
                                      bool target_is_resolved) {
  using namespace player_file_actions;
  bool result = false;
  WideString target;
  std::vector<WideString> arguments = parameters;
  bool launch = false;
  try {
    // 1.-2.
    if (!ResolveTarget(entry, target_file, action, target_is_resolved, target)) return false;
    ReplacePathPlaceholder(arguments, WithoutTrailingSlash(ExtractFilePath(target)));
    // 3.
    if (action == kActionStartInZone && FForm.oTolbeckConfig && !FForm.oTolbeckConfig->CompatibilityMode) {
      // Changes the file name but not the folder, so the "%path%" already replaced stays right. It
      // must come before extraction, because the same target is written, listed for removal and
      // launched.
      target = ExtractFilePath(target) + SpaceBeforeExtension(ExtractFileName(target));
      LogDebug(u"Rename file to \"" + target + u"\"");
    }
    // 5.
    if (action != kActionRun) {
      const WideString folder = ExtractFilePath(target);
      std::error_code error;
      if (!FForm.bUseVirtualZone && !folder.empty() &&
          !std::filesystem::is_directory(std::filesystem::path(WideToUtf8(folder)), error)) {
        if (ForceDirectoryExists(folder)) {
          LogDebug(u"SubDir needed and successfully created.");
        } else {
          // Not fatal here: the write that follows gives the result.
          LogWarn(u"SubDir needed but could not be created.");
        }
      }
      result = ExtractSingleFile(entry, target, FForm.bUseVirtualZone);
      // 4. Only a file this run wrote is removed at close: a target left as
      // it was stays.
      if (result && IsRemovedAction(action) && FForm.slFilesToRemove) AddFileToRemove(*FForm.slFilesToRemove, target);
    }
    // Set last in the block, so an exception in the steps above leaves it false and nothing is
    // launched.
    launch = IsStartAction(action);
  } catch (const std::exception& e) {
    LogError(u"Error on dealing with external file " + url, e);
    result = false;
  }
  // 6.
  StopProgress(FForm);
  // 7.
  if (launch) {
    // Has its own handler, so a failure here is logged as a start error. It also turns the result
    // false, although the file may have been written.
    try {
      if (FForm.oTolbeckConfig && FForm.oTolbeckConfig->MaintainOriginalPath) {
        LogDebug(u"Run in org path");
        // The program gets the player's own folder as its working folder, while its file stays
        // where it was extracted.
        PlayerShellExecuteIn(target, arguments, ExtractFilePath(GetModulePath()));
      } else {
        LogDebug(u"Run not in org path...");
        PlayerShellExecute(target, arguments);
      }
    } catch (const std::exception& e) {
      LogError(u"Error starting external file " + url, e);
      result = false;
    }
  }
  // 8. A refused launch is not seen here; RUN stays false.
  return result;
}

bool TPlayerFileActions::ExtractSingleFile(const WideString& entry, const WideString& target_file,
                                           bool in_virtual_zone) {
  try {
    // The entry first: a missing one must not cost the file already there.
    std::unique_ptr<vlr::TVLRBlobStream> blob;
    // Both the entry table and the path list are needed for the lookup; if either is missing, the
    // stream stays null and the call fails below.
    if (FForm.vlrtbl && FForm.slPath) {
      blob = OpenDataBlob(NormalizeResourceURL(entry), *FForm.vlrtbl, *FForm.slPath, FForm.sLastLoadedFile);
    }
    // Returns before the target is touched, so a file already there survives a missing entry.
    if (!blob) {
      LogError(u"Can not get data stream for file.");
      return false;
    }
    if (!WriteZoneFileWhole(target_file, in_virtual_zone, *blob)) {
      LogError(u"Can not create real/virtual file");
      return false;
    }
    LogDebug(u"File written.");
    return true;
  } catch (const std::exception& e) {
    LogError(u"Error on dealing with external file " + entry, e);
    return false;
  }
}

bool TPlayerFileActions::SaveIconAsFile(const WideString& file_name) {
  try {
    // A plain false without a log line: not using a custom icon is a setting, not an error.
    if (!FForm.oTolbeckConfig || !FForm.oTolbeckConfig->UseCustomIcon) return false;
    if (FForm.sIconFile.empty() || !FileExists(FForm.sIconFile)) {
      LogError(u"extracted icon file not found: " + FForm.sIconFile);
      return false;
    }
    // Beside the program or the player, an icon file may be the user's own.
    if (!FForm.bUseVirtualZone && !IsPathInTempDir(file_name) && FileExists(file_name) &&
        !IsWrittenFile(file_name)) {
      // Reached only outside the zone, for an existing file that is neither in the temporary
      // folder nor written by this run. An "Icon.ico" that was already in the program's folder
      // therefore stays, while one in the temporary folder is replaced.
      LogError(u"The file \"" + file_name + u"\" was not written by this run; the icon is not written over it.");
      return false;
    }
    TFileStream icon(FForm.sIconFile, fmOpenRead | fmShareDenyNone);
    if (!WriteZoneFileWhole(file_name, FForm.bUseVirtualZone, icon)) {
      LogError(u"Error saving icon file \"" + file_name + u"\"");
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    LogError(u"Error saving icon file \"" + file_name + u"\"", e);
    return false;
  }
}

// Extracts the entries, then starts one of them. ExeDeleteAllFiles picks the default folder: files
// to be deleted go to this run's own, kept files to the user's. True does not prove that a program
// runs, since the results of the PDF viewer and of the launch are not read.
bool TPlayerFileActions::doExtractAllAndStartFile(const WideString& start_file, const WideString& target_folder,
                                                  const std::vector<WideString>& parameters,
                                                  const WideString& only_extension) {
  using namespace player_file_actions;
  if (!FForm.oTolbeckConfig || !FForm.vlrtbl) return false;
  const TTolbeckConfig& config = *FForm.oTolbeckConfig;
  // 1.-2.
  const WideString folder = target_folder.empty()
                               ? DefaultExtractFolder(u"ProvDir for extall returns ", !config.ExeDeleteAllFiles)
                               : IncludeTrailingPathDelimiter(target_folder);
  std::vector<WideString> arguments = parameters;
  // Here "%path%" is the extraction folder itself, even when the start file lies in a subfolder;
  // doFileAction uses the target's folder instead.
  ReplacePathPlaceholder(arguments, WithoutTrailingSlash(folder));
  // 3.
  if (!ExtractAllFiles(folder, only_extension, *FForm.vlrtbl, FForm.slFilesToRemove.get(), FForm.bUseVirtualZone,
                       config.RegisterDLLOCX, start_file, !config.CompatibilityMode, config.ExeDeleteAllFiles)) {
    return false;
  }
  try {
    // 4.
    WideString start = start_file;
    // Read before the name may change, and used again below to choose how the file is started.
    const WideString extension = StartFileExtension(start);
    if (!config.CompatibilityMode && FForm.bUseVirtualZone && extension == u"exe") start = SpaceBeforeExtension(start);
    // 5.
    StopProgress(FForm);
    // 6.
    WideString program;
    // The start name comes from content, so it is resolved below the folder like an entry's name
    // before it is started.
    if (!ResolveContainedPath(folder, start, program)) {
      LogError(u"Error starting external file " + start_file);
      return false;
    }
    // Only "exe" and "bat" files are launched as programs. A "pdf" goes to the viewer; with other
    // types the extraction was the whole job, and the call still succeeds.
    if (extension != u"exe" && extension != u"bat") {
      if (extension == u"pdf") StartPDFViewerForFile(program, true);
      return true;
    }
    const bool org_path = config.MaintainOriginalPath;
    const WideString icon_folder = org_path ? ExtractFilePath(GetModulePath()) : folder;
    // Both possible folders end with a delimiter, so the name can be joined directly: "/opt/app/"
    // gives "/opt/app/Icon.ico".
    const WideString icon = icon_folder + u"Icon.ico";
    // The save comes first in the test, so an icon that was not written is not listed for removal
    // and a user's own file stays. A failed save does not stop the launch.
    if (SaveIconAsFile(icon) && config.ExeDeleteAllFiles && FForm.slFilesToRemove) {
      AddFileToRemove(*FForm.slFilesToRemove, icon);
    }
    LogDebug(org_path ? u"Run in org path" : u"Run not in org path.");
    PlayerShellExecuteIn(program, arguments, org_path ? icon_folder : WithoutTrailingSlash(folder));
    return true;
  } catch (const std::exception& e) {
    LogError(u"Error starting external file " + start_file, e);
    return false;
  }
}

// The common end of the launch routines. It starts the file, takes over the process handle and
// logs a failure; callers that ignore the result still leave a trace in the log.
bool TPlayerFileActions::Launch(const WideString& file, const std::vector<WideString>& parameters,
                                const WideString& folder) {
  const TLaunchResult result = LaunchFile(file, parameters, folder);
  // The last started program is the one the watch waits for; a launch
  // through the opener leaves none.
  if (FForm.hProcess != 0) CloseHandle(FForm.hProcess);
  // Assigned on failure too, so HasProcessToWatch speaks of this launch and not of an earlier one.
  // The old handle was closed just before, as this overwrites its only copy in the form.
  FForm.hProcess = result.Process;
  if (!result.Started) {
    const WideString error = Utf8ToWide(std::strerror(result.Error));
    // Three cases are told apart: the program itself failed, no opener is set, or the opener
    // failed. In the second nothing was tried, so the system's error text is left out.
    if (!result.ToOpener) {
      LogError(u"Starting \"" + file + u"\" failed: " + error);
    } else if (result.Opener.empty()) {
      LogError(u"Opening \"" + file + u"\" failed: no opener program is set.");
    } else {
      LogError(u"Opening \"" + file + u"\" failed: its opener \"" + result.Opener + u"\" could not be started: " +
               error);
    }
  }
  return result.Started;
}

bool TPlayerFileActions::PlayerShellExecute(const WideString& file, const std::vector<WideString>& parameters) {
  // Logs the bare file name only; folder and arguments stay out of the log.
  LogInfo(u"execute command \"" + ExtractFileName(file) + u"\"");
  return Launch(file, parameters, u"");
}

bool TPlayerFileActions::PlayerShellExecuteIn(const WideString& file, const std::vector<WideString>& parameters,
                                              const WideString& folder) {
  LogInfo(u"execute command \"" + ExtractFileName(file) + u"\"");
  return Launch(file, parameters, folder);
}

bool TPlayerFileActions::PlayerShellExecuteForPDF(const WideString& file, const std::vector<WideString>& parameters) {
  WideString joined;
  // The joined text is for the log alone. {"a", "b c"} is logged as "a b c", but Launch still gets
  // two arguments.
  for (const WideString& parameter : parameters) joined += (joined.empty() ? u"" : u" ") + parameter;
  LogInfo(u"execute command \"" + ExtractFileName(file) + u"\" parameters are: " + joined);
  return Launch(file, parameters, ExtractFilePath(FForm.sDataBaseFile));
}

bool TPlayerFileActions::PlayerShellExecuteForVideo(const WideString& file, const std::vector<WideString>& parameters,
                                                    const WideString& folder) {
  // The caller chooses the working folder, unlike the PDF and viewer forms, which derive it
  // themselves.
  return PlayerShellExecuteIn(file, parameters, folder);
}

bool TPlayerFileActions::PlayerShellExecuteForViewer(const WideString& file, const std::vector<WideString>& parameters,
                                                     bool) {
  // The show flag has no meaning for a started program here.
  return PlayerShellExecuteIn(file, parameters, ExtractFilePath(file));
}

bool TPlayerFileActions::InitVirtualZone(bool display, bool emulate_com, bool with_64bit) {
  // The leading "::" picks the zone unit's function; without it the member would call itself
  // without end. The same holds for the wrappers below.
  return ::InitVirtualZone(display, emulate_com, with_64bit);
}
bool TPlayerFileActions::IsVirtualZoneReady() { return ::IsVirtualZoneReady(); }
void TPlayerFileActions::FreeVirtualZone() { ::FreeVirtualZone(); }
bool TPlayerFileActions::CreateZoneDirectory(const WideString& folder) { return ::CreateZoneDirectory(folder); }
void TPlayerFileActions::StartProgress(const WideString& text) { ::StartProgress(FForm, text); }
// doExtractAllAndStartFile comes through here for a "pdf" start file, so that path depends on
// FOthers too.
bool TPlayerFileActions::StartPDFViewerForFile(const WideString& file, bool from_installation_folder) {
  return FOthers->StartPDFViewerForFile(file, from_installation_folder);
}
bool TPlayerFileActions::StartVideoPlayerForFile(const WideString& file, const AnsiString& password,
                                                 const std::vector<WideString>& parameters) {
  return FOthers->StartVideoPlayerForFile(file, password, parameters);
}
bool TPlayerFileActions::StartPPTViewerForFile(const WideString& entry, const WideString& document) {
  return FOthers->StartPPTViewerForFile(entry, document);
}
bool TPlayerFileActions::StartXLSViewerForFile(const WideString& entry, const WideString& document) {
  return FOthers->StartXLSViewerForFile(entry, document);
}
bool TPlayerFileActions::StartDOCViewerForFile(const WideString& entry, const WideString& document) {
  return FOthers->StartDOCViewerForFile(entry, document);
}
void TPlayerFileActions::DeleteVideoPlayerInstallPath() { FOthers->DeleteVideoPlayerInstallPath(); }
