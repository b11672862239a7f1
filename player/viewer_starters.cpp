/*
 * Starts the PDF reader and the video player as separate programs, and passes extraction, zone and
 * shell requests on to the launcher. Each start refuses a name holding a quotation mark, installs
 * its program, builds a list of separate arguments and lets the launcher run it. For a PDF, the
 * open container is closed between installing and starting. For a video, the password follows the
 * start, sent through a pipe while the process held by the form is watched. A refused name, a
 * failed installation or a caught exception comes back as false; a password that can not be
 * delivered is only logged.
 */
#include "player/viewer_starters.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "platform/rtl/clock.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/win/contained_path.h"
#include "platform/win/named_pipe.h"
#include "platform/win/processes.h"
#include "platform/win/special_folders.h"
#include "player/pdf_viewer_install.h"
#include "player/player_utils.h"
#include "player/video_player_install.h"
#include "player/vlr_db_utils.h"
#include "support/command_line_helpers.h"
#include "support/file_helpers.h"
#include "support/log_calls.h"

namespace viewer_starters {

bool HoldsQuote(const WideString& text) { return text.find(u'"') != WideString::npos; }

// The blank-separated options as arguments.
std::vector<WideString> SplitOptions(const WideString& options) {
  std::vector<WideString> arguments;
  WideString current;
  for (const char16_t c : options) {
    // A blank ends the current option and only a non-empty one is kept, so doubled or trailing
    // blanks give no empty argument: "-extract -allowwrite " becomes "-extract" and "-allowwrite".
    // An option can therefore not hold a blank itself.
    if (c == u' ') {
      if (!current.empty()) arguments.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  // A text that does not end in a blank still has its last option waiting here.
  if (!current.empty()) arguments.push_back(current);
  return arguments;
}

}  // namespace viewer_starters

// SplitOptions cuts this text again at the blanks, so a new option must keep its trailing one.
// Either of the two save flags is enough for write access, and "-testdrive " does not depend on
// the folder.
WideString EncodePDFParams(const TTolbeckConfig& config, bool from_installation_folder) {
  WideString options;
  if (!from_installation_folder) {
    options += u"-extract ";
    if (config.SavePDFChanges || config.SavePDFChangesNoCommenting) options += u"-allowwrite ";
  }
  if (HasParam(u"testdrive")) options += u"-testdrive ";
  return options;
}

// The launcher must not be null: the methods below use it without a test. It is shared, so it
// lives at least as long as this object, while the form is only referenced.
TPlayerViewerStarters::TPlayerViewerStarters(TFormMain& form, std::shared_ptr<TPlayerFileActions> launcher)
    : FForm(form), FLauncher(std::move(launcher)) {}

bool TPlayerViewerStarters::StartPDFViewerForFile(const WideString& file, bool from_installation_folder) {
  using namespace viewer_starters;
  LogDebug(u"call StartPDFViewerForFile...");
  try {
    // Tested before anything is installed or closed, so a refused name changes nothing.
    if (HoldsQuote(file)) {
      LogError(u"The document name \"" + file + u"\" holds a quotation mark.");
      return false;
    }
    // A player without the reader writes nothing for it, and the container
    // stays open: the movie that asked goes on.
    if (!ResourceExists(u"BIN", u"WUXPDFViewer")) {
      LogError(u"The PDF document \"" + file + u"\" can not be shown: this player carries no PDF reader.");
      return false;
    }
    TRKIni& ini = PlayerIni();
    const TPlayerVersion& version = PlayerVersion();
    bool rewrite = ini.VYRInstPDFViewerMajor->GetAsInteger() != version.Major ||
                   ini.VYRInstPDFViewerMinor->GetAsInteger() != version.Minor ||
                   ini.VYRInstPDFViewerEdition->GetAsInteger() != version.Release ||
                   ini.VYRInstPDFViewerBuild->GetAsInteger() != version.Build;
    if (rewrite) LogDebug(u"different version, new extract needed!");
    bool installed = false;
    // Mode 2 passes true as the last argument whatever the version check said; mode 1 and the
    // default follow that check. A mode value not listed here is handled as the default.
    switch (ini.VYRRegMode->GetAsInteger()) {
      case 1:
        installed = InstallPDFViewer(false, true, rewrite);
        break;
      case 2:
        installed = InstallPDFViewer(true, false, true);
        break;
      default:
        installed = InstallPDFViewer(false, false, rewrite);
        break;
    }
    if (!installed) {
      LogError(u"Start failed! pdf viewer was not installed correctly!");
      return false;
    }
    // The reader opens the container itself; closed only now, so that a
    // reader that cannot start leaves it open.
    if (FForm.vlrdb || FForm.vlrtbl) {
      // A failure to close is logged and the start goes on, which is why this has a try of its own
      // inside the outer one.
      try {
        CloseDatabaseAndTable(FForm.vlrdb, FForm.vlrtbl);
      } catch (const std::exception& e) {
        LogError(u"Exception while closing database.", e);
      }
    }
    // Saved only after a successful installation: had it failed, the old numbers would stay and
    // the next call would ask for a rewrite again.
    ini.VYRInstPDFViewerMajor->SetAsInteger(version.Major);
    ini.VYRInstPDFViewerMinor->SetAsInteger(version.Minor);
    ini.VYRInstPDFViewerEdition->SetAsInteger(version.Release);
    ini.VYRInstPDFViewerBuild->SetAsInteger(version.Build);
    // The document comes first, then the options, then "-DB" with the container's path. With
    // saving allowed and no installation folder this gives: file, "-extract", "-allowwrite",
    // "-DB", container. Each is an element of its own, so blanks in a path do not split it.
    std::vector<WideString> arguments{file};
    const TTolbeckConfig empty_config;
    for (const WideString& option :
         SplitOptions(EncodePDFParams(FForm.oTolbeckConfig ? *FForm.oTolbeckConfig : empty_config,
                                      from_installation_folder))) {
      arguments.push_back(option);
    }
    arguments.push_back(u"-DB");
    arguments.push_back(FForm.sDataBaseFile);
    FLauncher->PlayerShellExecuteForPDF(GetPDFViewerFolder() + kPDFReaderProgram, arguments);
    return true;
  } catch (const std::exception& e) {
    LogError(u"Error starting PDF Viewer with file " + file, e);
    return false;
  }
}

WideString TPlayerViewerStarters::VideoInstallFolder() {
  const WideString temp = IncludeTrailingPathDelimiter(GetTempPath());
  // The configured part is joined to "video" without a separator: "/a" leads to the folder
  // "video/a", but "a" to "videoa". Something like "/../../x" would climb out of the temporary
  // folder, so the joined path is checked as a whole and given up for plain "video".
  const WideString sub = FForm.oTolbeckConfig ? FForm.oTolbeckConfig->ExtractExePath : WideString();
  WideString folder;
  if (ResolveContainedPath(temp, u"video" + sub, folder)) return IncludeTrailingPathDelimiter(folder);
  LogError(u"The video player's folder \"video" + sub + u"\" is not below the temporary folder; using \"video\".");
  return temp + u"video/";
}

WideString TPlayerViewerStarters::LocateVideoFile(const WideString& file) {
  const WideString temp = IncludeTrailingPathDelimiter(GetTempPath());
  // Relative names are looked up as from the temporary folder first.
  const auto exists = [](const WideString& path) {
    // The overload with an error code reports a path that can not be examined as not existing
    // instead of throwing.
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::path(WideToUtf8(path)), ignored);
  };
  // The name is returned as it came, not with the temporary folder in front, even when it was
  // found there.
  if (exists(IsAbsolutePath(file) ? file : temp + file)) return file;
  LogDebug(file + u" not found.");
  std::error_code ignored;
  const WideString current = IncludeTrailingPathDelimiter(Utf8ToWide(std::filesystem::current_path(ignored).string()));
  // The first folder that holds the file wins, so their order decides between files of the same
  // name.
  for (const WideString& folder :
       {IncludeTrailingPathDelimiter(FForm.sVardexPath), current, ExtractFilePath(GetModulePath())}) {
    // An empty folder would leave the bare name, which would be looked up in the current folder.
    if (folder.empty()) continue;
    const WideString candidate = folder + file;
    LogDebug(u"check: " + candidate);
    if (exists(candidate)) {
      LogDebug(u"set to " + candidate);
      return candidate;
    }
  }
  // Found nowhere, the name goes back unchanged. A network address takes this way too, since it is
  // no file.
  return file;
}

// Needs the process handle in the form, so it runs after the launcher has started the player. It
// tries, checks that the process still lives, checks the time and waits a little, until the
// password is sent or one of the checks ends it.
void TPlayerViewerStarters::HandOverVideoPassword(const AnsiString& password) {
  LogDebug(u"sending pwd...");
  WideString wide = AnsiToWide(password);
  const THandle process = FForm.hProcess;
  const uint32_t pid = process != 0 ? GetProcessId(process) : 0;
  const uint32_t start = GetTickCount();
  // Until the pipe is there; the video player's end or the limit stops it.
  while (!SendPasswordToPipe(wide, pid)) {
    // A wait of zero only asks for the state: WAIT_TIMEOUT means the process is still running.
    // Without a process handle there is one attempt and no retry.
    if (process == 0 || WaitForSingleObject(process, 0) != WAIT_TIMEOUT) {
      LogError(u"The video player has ended before its password pipe opened.");
      break;
    }
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it gives
    // 32 ms.
    if (GetTickCount() - start >= kVideoPasswordRetryLimitMs) {
      LogError(u"The video player's password pipe did not open in time.");
      break;
    }
    Sleep(kVideoPasswordRetryWaitMs);
    LogDebug(u"retry");
  }
  // The loop is left by break and not by return, so that the wide copy of the password is
  // overwritten here after a failed hand-over too.
  SecureZero(wide.data(), wide.size() * sizeof(char16_t));
}

bool TPlayerViewerStarters::StartVideoPlayerForFile(const WideString& file, const AnsiString& password,
                                                    const std::vector<WideString>& parameters) {
  using namespace viewer_starters;
  LogDebug(u"call StartVideoPlayerForFile...");
  // Declared outside the try, so that the handler logs the name as far as it was located and
  // rewritten.
  WideString video = file;
  try {
    if (HoldsQuote(video)) {
      LogError(u"The video file name \"" + video + u"\" holds a quotation mark.");
      return false;
    }
    const WideString folder = VideoInstallFolder();
    video = LocateVideoFile(video);
    if (!InstallVideoPlayer(folder)) return false;
    ExtractResourceToFile(u"VideoPlayerIcon", u"BIN", folder + u"icon.ico");
    FLauncher->SaveIconAsFile(folder + u"icon.ico");
    // Searched in a lower-case copy, so that the protocol is found in whatever case it was
    // written.
    if (Pos(u"qxevideo://", LowerCase(video)) > 0) {
      LogDebug(u"replacing protocol qxevideo:// with http://");
      video = StringReplace(video, u"qxevideo://", u"http://", TReplaceFlag::Both);
    }
    const TTolbeckConfig empty_config;
    const TTolbeckConfig& config = FForm.oTolbeckConfig ? *FForm.oTolbeckConfig : empty_config;
    std::vector<WideString> arguments{video};
    // Streaming stays allowed for the module values 30 and 40 alone; any other value, 10 for
    // example, adds the option.
    if (config.WUXModule != 30 && config.WUXModule != 40) {
      LogDebug(u"disallow streaming...");
      arguments.push_back(u"/disablestreaming");
    }
    if (config.CloseVideoAfterPlayback) arguments.push_back(u"/closeafterplayback");
    if (config.DisableVideoTimeline) arguments.push_back(u"/disabletimeline");
    // The option and its value are two neighbouring arguments; nothing may be put between them.
    arguments.push_back(u"/passwordpipe");
    // Its full path: the private folder the pipe lies in is this run's.
    arguments.push_back(NamedPipeSocketPath(GetVideoPlayerPipeName()));
    if (config.DisableVideoMenu) arguments.push_back(u"/disablemenu");
    arguments.insert(arguments.end(), parameters.begin(), parameters.end());
    const WideString program = GetVideoPlayerInstallPath();
    // A video player that did not start gets no password and is no success.
    if (!FLauncher->PlayerShellExecuteForVideo(program, arguments, ExtractFilePath(program))) return false;
    // The hand-over returns nothing, so the true below says that the player was started, not that
    // it took the password.
    HandOverVideoPassword(password);
    return true;
  } catch (const std::exception& e) {
    LogError(u"Error starting Video Player with file " + video, e);
    return false;
  }
}

// The leading :: picks the free function; without it the method would call itself without end.
void TPlayerViewerStarters::DeleteVideoPlayerInstallPath() { ::DeleteVideoPlayerInstallPath(); }

bool TPlayerViewerStarters::doFileAction(const WideString& url, const WideString& entry,
                                         const WideString& target_file, const std::vector<WideString>& parameters,
                                         int32_t action, bool target_is_resolved) {
  return FLauncher->doFileAction(url, entry, target_file, parameters, action, target_is_resolved);
}
bool TPlayerViewerStarters::doExtractAllAndStartFile(const WideString& start_file, const WideString& target_folder,
                                                     const std::vector<WideString>& parameters,
                                                     const WideString& only_extension) {
  return FLauncher->doExtractAllAndStartFile(start_file, target_folder, parameters, only_extension);
}
bool TPlayerViewerStarters::ExtractSingleFile(const WideString& entry, const WideString& target_file,
                                              bool in_virtual_zone) {
  return FLauncher->ExtractSingleFile(entry, target_file, in_virtual_zone);
}
int32_t TPlayerViewerStarters::ProvideExtractDir(const WideString& folder) {
  return FLauncher->ProvideExtractDir(folder);
}
bool TPlayerViewerStarters::InitVirtualZone(bool display_virtual_files, bool emulate_com, bool with_64bit) {
  return FLauncher->InitVirtualZone(display_virtual_files, emulate_com, with_64bit);
}
// Asked through the launcher as well: an unqualified call here would find this method again, not
// the free function of that name.
bool TPlayerViewerStarters::IsVirtualZoneReady() { return FLauncher->IsVirtualZoneReady(); }
void TPlayerViewerStarters::FreeVirtualZone() { FLauncher->FreeVirtualZone(); }
bool TPlayerViewerStarters::CreateZoneDirectory(const WideString& folder) {
  return FLauncher->CreateZoneDirectory(folder);
}
void TPlayerViewerStarters::StartProgress(const WideString& text) { FLauncher->StartProgress(text); }
bool TPlayerViewerStarters::PlayerShellExecute(const WideString& file, const std::vector<WideString>& parameters) {
  return FLauncher->PlayerShellExecute(file, parameters);
}
bool TPlayerViewerStarters::HasProcessToWatch() { return FLauncher->HasProcessToWatch(); }
