// The routines the main form calls that live in the player's other parts:
// file actions and extraction, the virtual zone, the progress window, the
// document and video starters, the child-process watch's launch and the
// removal of the installed video player. The program installs the real ones
// at start-up; until a part is there its routine logs that it is missing and
// fails, as a routine of that part fails (False, nothing done).
//
// Parameters of a started program are an argument vector, never a text the
// program re-splits.
//
// Thread safety: installed before the form exists; called on the UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/types.h"

class IPlayerActions {
 public:
  virtual ~IPlayerActions() = default;
  // A file command or the start of a file (actions 1 to 6). A target file
  // named by content is a name below the extraction folder; only the
  // player's own resolved path (extraction mode) is taken as it stands.
  virtual bool doFileAction(const WideString& url, const WideString& entry, const WideString& target_file,
                            const std::vector<WideString>& parameters, int32_t action, bool target_is_resolved) = 0;
  virtual bool doExtractAllAndStartFile(const WideString& start_file, const WideString& target_folder,
                                        const std::vector<WideString>& parameters,
                                        const WideString& only_extension) = 0;
  virtual bool ExtractSingleFile(const WideString& entry, const WideString& target_file, bool in_virtual_zone) = 0;
  // Makes the folder below the temporary folder; negative on failure.
  virtual int32_t ProvideExtractDir(const WideString& folder) = 0;
  virtual bool InitVirtualZone(bool display_virtual_files, bool emulate_com, bool with_64bit) = 0;
  virtual bool IsVirtualZoneReady() = 0;
  virtual void FreeVirtualZone() = 0;
  virtual bool CreateZoneDirectory(const WideString& folder) = 0;
  virtual void StartProgress(const WideString& text) = 0;
  virtual bool StartPDFViewerForFile(const WideString& file, bool from_installation_folder) = 0;
  virtual bool StartVideoPlayerForFile(const WideString& file, const AnsiString& password,
                                       const std::vector<WideString>& parameters) = 0;
  virtual bool StartPPTViewerForFile(const WideString& entry, const WideString& document) = 0;
  virtual bool StartXLSViewerForFile(const WideString& entry, const WideString& document) = 0;
  virtual bool StartDOCViewerForFile(const WideString& entry, const WideString& document) = 0;
  // Starts a program (the player itself on restart) with these arguments.
  virtual bool PlayerShellExecute(const WideString& file, const std::vector<WideString>& parameters) = 0;
  virtual void DeleteVideoPlayerInstallPath() = 0;
  // Whether the last launch left a process whose end the watch waits for.
  virtual bool HasProcessToWatch() = 0;
};

// The installed routines; the missing-part stand-in until one is installed.
IPlayerActions& PlayerActions();
// The missing-part stand-in, for actions that pass on what they lack.
std::shared_ptr<IPlayerActions> MissingPlayerActions();
// Replaces them (nullptr puts the missing-part stand-in back).
void SetPlayerActions(std::shared_ptr<IPlayerActions> actions);
