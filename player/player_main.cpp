#include "player/player_main.h"

#include <atomic>
#include <memory>

#include "dbengine/codecs/vlr_codecs_startup.h"
#include "dbengine/components/vlr_components_startup.h"
#include "dbengine/expressions/vlr_expressions_startup.h"
#include "dbengine/foundation/vlr_engine_startup.h"
#include "dbengine/sql/vlr_sql_startup.h"
#include "dbengine/storage/vlr_storage_startup.h"
#include "dbengine/tables/vlr_tables_startup.h"
#include "flash-host/flash_host_startup.h"
#include "platform/rtl/sysutils.h"
#include "platform/ui/application.h"
#include "platform/vzone/zone_kit_module.h"
#include "platform/win/command_line.h"
#include "platform/win/message_queue.h"
#include "platform/win/temp_runs.h"
#include "platform/win/termination_signals.h"
#include "platform/win/version_info.h"
#include "player/form_main.h"
#include "player/pdf_viewer_install.h"
#include "player/player_file_actions.h"
#include "player/virtual_zone.h"
#include "player/viewer_starters.h"
#include "support/interface_texts.h"
#include "support/log.h"
#include "support/log_calls.h"

namespace player_main {

// The program's own version record (what a version resource would carry).
constexpr uint32_t kVersionMS = (1u << 16) | 0u;
constexpr uint32_t kVersionLS = (0u << 16) | 0u;

// The PDF reader's installation into the zone, over the zone unit; its
// COM library registers itself when it can, else through the kit.
class TPDFInstallZone final : public IPDFInstallZone {
 public:
  bool IsVirtualZoneReady() override { return ::IsVirtualZoneReady(); }
  bool ExtractBinResource(const WideString& resource, const WideString& file, bool in_zone) override {
    return ::ExtractBinResource(resource, file, in_zone);
  }
  bool RegisterZoneCOMServer(const WideString& file) override { return ::RegisterZoneCOMServer(file); }
  bool RegisterZoneCOMLibrary(const WideString& file) override { return ::RegisterZoneCOMLibrary(file, true); }
};

}  // namespace player_main

int PlayerMain(int argc, const char* const* argv) {
  SetCommandLineUtf8(argc, argv);
  TVersionInfo version;
  version.HasFixedInfo = true;
  version.Fixed = {player_main::kVersionMS, player_main::kVersionLS, player_main::kVersionMS, player_main::kVersionLS};
  SetOwnVersionInfo(version);
  RegisterInterfaceTexts();
  vlr::RegisterCodecsEngineUnits();
  vlr::RegisterStorageEngineUnits();
  vlr::RegisterTablesEngineUnits();
  vlr::RegisterExpressionsEngineUnits();
  vlr::RegisterComponentsEngineUnits();
  vlr::RegisterSQLEngineUnits();
  vlr::StartEngine();
  FlashHostStartup();
  InitializeFlashFrm();
  // The virtual-zone kit the product carries: Office documents and
  // programs extracted into the zone need it.
  RegisterZoneKitResources();
  SetPDFInstallZone(std::make_shared<player_main::TPDFInstallZone>());

  // What runs of this user that were killed left behind goes first; this
  // run's temporary files lie in a folder of its own, removed at its end.
  const int32_t swept = SweepEndedTempRuns();
  const bool own_folder = !BeginTempRun().empty();

  Application().Initialize();
  Application().Title = u"Vantor";
  Application().ShowMainForm = false;
  TFormMain& form = Application().CreateForm<TFormMain>();
  auto file_actions = std::make_shared<TPlayerFileActions>(form, MissingPlayerActions());
  SetPlayerActions(std::make_shared<TPlayerViewerStarters>(form, file_actions));
  // A request to end from outside ends the player as its window's closing
  // does, once the start-up is over.
  std::atomic<HWND> window{0};
  std::atomic<bool> close_posted{false};
  const auto post_close = [&window, &close_posted] {
    const HWND target = window.load();
    if (target != 0 && !close_posted.exchange(true)) PostMessageW(target, WM_CLOSE, 0, 0);
  };
  auto signals = std::make_unique<TTerminationSignals>([&post_close](int) { post_close(); });
  form.FormCreate();
  if (swept > 0) LogInfo(u"Removed what " + IntToStr(swept) + u" ended runs left in the temporary folder.");
  if (!own_folder) LogWarn(u"No temporary folder of this run's own could be made; the user's is used.");
  window = form.GetHandle();
  if (signals->Received() != 0) post_close();
  Application().Run();
  const int signal = signals->Received();
  signals.reset();
  const int status = form.ExitStatus();
  // The form's destruction (FormDestroy) comes before the units' shut-down.
  Application().ReleaseComponent(&form);
  SetPlayerActions(nullptr);
  SetPDFInstallZone(nullptr);

  FlashHostShutdown();
  vlr::StopEngine();
  ReleaseProcessLog();
  EndTempRun();
  // Ended from outside: the caller learns so, as if the player had not
  // caught the signal.
  if (signal != 0) EndBySignal(signal);
  return status;
}
