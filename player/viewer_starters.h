// The starters of content shown by other programs: the PDF reader (the
// container closed first, since the reader opens it itself) and the video
// player with its password hand-over; and the Office documents
// (office_starters.cpp). They are installed behind the player's seam over
// the file actions, whose launch routines start the programs and keep the
// started process for the watch; every other routine is passed on.
//
// A document or video name from content or the command line becomes one
// argument of the started program; a '"' in it is refused (no file name
// holds one). The video player is told its password pipe's full path (the
// socket in this process's private temporary folder), so that the pipe
// works in whatever private folder the player has.
//
// Ownership: the form outlives the object. Thread safety: UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "player/form_main.h"
#include "player/player_actions.h"
#include "player/player_file_actions.h"

// The PDF reader's options as a text, each with its trailing blank:
// "-extract " and "-allowwrite " (when saving is allowed) unless the reader
// starts from the installation folder, then "-testdrive " when the player
// was started so.
WideString EncodePDFParams(const TTolbeckConfig& config, bool from_installation_folder);

// The fixed download pages of the free Office viewers when the
// configuration names none; build settings, empty unless the build sets
// them (then nothing is opened).
WideString FixedViewerDownloadPage(int32_t kind);

// The longest the video password's hand-over is retried, on the tick clock.
inline constexpr uint32_t kVideoPasswordRetryLimitMs = 10000;
inline constexpr uint32_t kVideoPasswordRetryWaitMs = 16;

class TPlayerViewerStarters final : public IPlayerActions {
 public:
  TPlayerViewerStarters(TFormMain& form, std::shared_ptr<TPlayerFileActions> launcher);

  bool StartPDFViewerForFile(const WideString& file, bool from_installation_folder) override;
  bool StartVideoPlayerForFile(const WideString& file, const AnsiString& password,
                               const std::vector<WideString>& parameters) override;
  bool StartPPTViewerForFile(const WideString& entry, const WideString& document) override;
  bool StartXLSViewerForFile(const WideString& entry, const WideString& document) override;
  bool StartDOCViewerForFile(const WideString& entry, const WideString& document) override;
  void DeleteVideoPlayerInstallPath() override;

  // Passed on to the file actions.
  bool doFileAction(const WideString& url, const WideString& entry, const WideString& target_file,
                    const std::vector<WideString>& parameters, int32_t action, bool target_is_resolved) override;
  bool doExtractAllAndStartFile(const WideString& start_file, const WideString& target_folder,
                                const std::vector<WideString>& parameters, const WideString& only_extension) override;
  bool ExtractSingleFile(const WideString& entry, const WideString& target_file, bool in_virtual_zone) override;
  int32_t ProvideExtractDir(const WideString& folder) override;
  bool InitVirtualZone(bool display_virtual_files, bool emulate_com, bool with_64bit) override;
  bool IsVirtualZoneReady() override;
  void FreeVirtualZone() override;
  bool CreateZoneDirectory(const WideString& folder) override;
  void StartProgress(const WideString& text) override;
  bool PlayerShellExecute(const WideString& file, const std::vector<WideString>& parameters) override;
  bool HasProcessToWatch() override;

 private:
  // The video player's folder: the temporary folder + "video" +
  // ExtractExePath when that stays below it, else + "video".
  WideString VideoInstallFolder();
  WideString LocateVideoFile(const WideString& file);
  void HandOverVideoPassword(const AnsiString& password);
  bool StartOfficeDocument(int32_t kind, const WideString& entry, const WideString& document);
  void OpenViewerDownloadPage(const WideString& configured, const WideString& fixed);

  TFormMain& FForm;
  std::shared_ptr<TPlayerFileActions> FLauncher;
};
