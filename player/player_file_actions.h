// The player's file commands: writing a container entry out (one, or all of
// them), the file actions of the Flash application and the program start,
// and the launch routines that remember the started process in the main
// form's hProcess, whose end the child-process watch waits for.
//
// Names that come from content (an entry, a file command's target file, a
// RUN's path) become real paths only through ResolveContainedPath: below the
// default extraction folder, or the container's folder in the virtual zone.
// Parameters are an argument vector; "%path%" is replaced inside each
// argument, so a folder holding blanks stays one argument.
//
// The actions' numbers are the URL command language's (kActionStart to
// kActionStartInZone, flash_url_language.h).
//
// The progress window shows while files are written out, when the
// configuration asks for it. The virtual zone's routines are the zone
// unit's (virtual_zone.h); the viewers go to the actions given at
// construction.
//
// Ownership: the form outlives the object. Thread safety: UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "player/flash_url_language.h"
#include "player/form_main.h"
#include "player/player_actions.h"

// A file command's target and arguments before anything is written: the
// target file (else the entry's file name) resolved below the folder (the
// extraction folder, or the container's folder in the zone), and every
// "%path%" inside each argument replaced by the target's folder. Refused
// (Allowed false) when the name leads out of the folder.
struct TFileCommandPlan {
  bool Allowed = false;
  WideString Target;
  std::vector<WideString> Arguments;
};
TFileCommandPlan PlanFileCommand(const WideString& folder, const WideString& entry, const WideString& target_file,
                                 const std::vector<WideString>& parameters);

// The message box of the viewer starters: topmost, Yes/No with the question
// icon (6 Yes, 7 No) or OK with the information icon.
int32_t TopMostInfoMsgBox(const WideString& title, const WideString& text, bool yes_no);

class TPlayerFileActions final : public IPlayerActions {
 public:
  TPlayerFileActions(TFormMain& form, std::shared_ptr<IPlayerActions> others);

  bool doFileAction(const WideString& url, const WideString& entry, const WideString& target_file,
                    const std::vector<WideString>& parameters, int32_t action, bool target_is_resolved) override;
  bool doExtractAllAndStartFile(const WideString& start_file, const WideString& target_folder,
                                const std::vector<WideString>& parameters, const WideString& only_extension) override;
  bool ExtractSingleFile(const WideString& entry, const WideString& target_file, bool in_virtual_zone) override;
  // 0 when the folder existed, 1 when made, -1 when it cannot be made, -2 on
  // an exception.
  int32_t ProvideExtractDir(const WideString& folder) override;
  bool PlayerShellExecute(const WideString& file, const std::vector<WideString>& parameters) override;
  bool HasProcessToWatch() override { return FForm.hProcess != 0; }
  // The progress window, hidden again when the files are written.
  void StartProgress(const WideString& text) override;

  // The other forms of the launch: in the given folder, the container's
  // folder (PDF), or the command's own folder (the Office viewers).
  bool PlayerShellExecuteIn(const WideString& file, const std::vector<WideString>& parameters,
                            const WideString& folder);
  bool PlayerShellExecuteForPDF(const WideString& file, const std::vector<WideString>& parameters);
  bool PlayerShellExecuteForVideo(const WideString& file, const std::vector<WideString>& parameters,
                                  const WideString& folder);
  bool PlayerShellExecuteForViewer(const WideString& file, const std::vector<WideString>& parameters, bool show);
  // Copies the package icon written at start-up to the file (in the zone
  // when the zone is in use); only with UseCustomIcon.
  bool SaveIconAsFile(const WideString& file_name);
  // The temporary folder, with the configuration's ExtractExePath below it
  // when that can be made: for files removed when the player closes, this
  // run's own (two players never share them); for files kept, the user's.
  WideString DefaultExtractFolder(const WideString& log_prefix, bool kept);

  // The zone unit's.
  bool InitVirtualZone(bool display_virtual_files, bool emulate_com, bool with_64bit) override;
  bool IsVirtualZoneReady() override;
  void FreeVirtualZone() override;
  bool CreateZoneDirectory(const WideString& folder) override;
  // Passed on.
  bool StartPDFViewerForFile(const WideString& file, bool from_installation_folder) override;
  bool StartVideoPlayerForFile(const WideString& file, const AnsiString& password,
                               const std::vector<WideString>& parameters) override;
  bool StartPPTViewerForFile(const WideString& entry, const WideString& document) override;
  bool StartXLSViewerForFile(const WideString& entry, const WideString& document) override;
  bool StartDOCViewerForFile(const WideString& entry, const WideString& document) override;
  void DeleteVideoPlayerInstallPath() override;

 private:
  bool Launch(const WideString& file, const std::vector<WideString>& parameters, const WideString& folder);
  bool ZoneFileExists(const WideString& path) const;
  bool ResolveTarget(const WideString& entry, const WideString& target_file, int32_t action, bool target_is_resolved,
                     WideString& target);
  bool ResolveRunPath(const WideString& entry, WideString& target);

  TFormMain& FForm;
  std::shared_ptr<IPlayerActions> FOthers;
};
