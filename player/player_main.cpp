#include "player/player_main.h"

#include "dbengine/codecs/vlr_codecs_startup.h"
#include "dbengine/components/vlr_components_startup.h"
#include "dbengine/expressions/vlr_expressions_startup.h"
#include "dbengine/foundation/vlr_engine_startup.h"
#include "dbengine/sql/vlr_sql_startup.h"
#include "dbengine/storage/vlr_storage_startup.h"
#include "dbengine/tables/vlr_tables_startup.h"
#include "flash-host/flash_host_startup.h"
#include "platform/ui/application.h"
#include "platform/vzone/zone_kit_module.h"
#include "platform/win/command_line.h"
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

  Application().Initialize();
  Application().Title = u"Vantor";
  Application().ShowMainForm = false;
  TFormMain& form = Application().CreateForm<TFormMain>();
  auto file_actions = std::make_shared<TPlayerFileActions>(form, MissingPlayerActions());
  SetPlayerActions(std::make_shared<TPlayerViewerStarters>(form, file_actions));
  form.FormCreate();
  Application().Run();
  const int status = form.ExitStatus();
  // The form's destruction (FormDestroy) comes before the units' shut-down.
  Application().ReleaseComponent(&form);
  SetPlayerActions(nullptr);
  SetPDFInstallZone(nullptr);

  FlashHostShutdown();
  vlr::StopEngine();
  ReleaseProcessLog();
  return status;
}
