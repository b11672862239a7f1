// The configuration XML as the player reads it, over any text: the start
// file's kind agrees with its extension, the extraction base folder stays
// inside the temporary folder, the window mode follows PlayerSizeType and
// the caption is the product name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "container-config/tolbeck_config.h"
#include "fuzz/fuzz_target.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/win/special_folders.h"
#include "player/start_dispatch.h"
#include "support/interface_texts.h"
#include "support/language.h"

namespace player_config_fuzzer {

// Interface texts are registered once, on the first call, and the language object is never
// deleted, so the reference stays valid for every later input.
const TLanguage& Texts() {
  static const TLanguage* texts = [] {
    RegisterInterfaceTexts();
    return new TLanguage(u"en");
  }();
  return *texts;
}

void FuzzOne(const uint8_t* data, size_t size) {
  TTolbeckConfig config;
  // Text the reader rejects ends the input here, since the checks below hold only for a
  // configuration that was read.
  if (config.ReadFromXMLString(Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size))) !=
      TTolbeckConfig::kReadOk) {
    return;
  }
  const WideString extension = StartFileExtension(config.StartFile);
  const TStartKind kind = StartFileKind(config.StartFile, config);
  // The project flag alone decides the video kind: the "video" seed names x.docx and must still be
  // Video, which is why the extension rules apply only without the flag.
  VLR_FUZZ_CHECK((kind == TStartKind::Video) == config.IsVideoProject);
  if (!config.IsVideoProject) {
    VLR_FUZZ_CHECK((kind == TStartKind::Program) == (extension == u"exe"));
    VLR_FUZZ_CHECK((kind == TStartKind::Pdf) == (extension == u"pdf" && config.UseWUXPDFViewer));
    // The list has ppt but neither xls nor doc, so a start file with one of those two must not be
    // given an Office kind.
    const bool office = extension == u"ppt" || extension == u"pptx" || extension == u"pptm" || extension == u"xlsx" ||
                        extension == u"xlsm" || extension == u"docx" || extension == u"docm";
    VLR_FUZZ_CHECK(office == (kind == TStartKind::PowerPoint || kind == TStartKind::Excel || kind == TStartKind::Word));
    // Office files need the zone whatever the settings, a program only with ExtractToRamDisk; for
    // the other kinds Needed must be false.
    VLR_FUZZ_CHECK(VirtualZoneNeed(config.StartFile, config).Needed ==
                   (office || (kind == TStartKind::Program && config.ExtractToRamDisk)));
  }

  const WideString temp = GetTempPath();
  if (!temp.empty()) {
    const WideString base = ExtractionBaseFolder(temp, config);
    VLR_FUZZ_CHECK(base.starts_with(temp) && base.ends_with(u"/"));
    // The slash put in front lets a ".." that opens the path match too; one at the end is caught
    // because the base ends with "/".
    VLR_FUZZ_CHECK((u"/" + base).find(u"/../") == WideString::npos);
  }

  const TWindowMode mode = WindowModeOf(config);
  // Sizes other than 0 and 3 must give neither of these two modes.
  VLR_FUZZ_CHECK((mode == TWindowMode::FullScreen) == (config.PlayerSizeType == 0));
  VLR_FUZZ_CHECK((mode == TWindowMode::Custom) == (config.PlayerSizeType == 3));

  // The name must come back unchanged even if it looks like a placeholder, as "Demo $1 & more" in
  // the first seed does.
  VLR_FUZZ_CHECK(Texts().GetString(1580, {config.Productname}) == config.Productname);
}

std::vector<TFuzzSeed> Seeds() {
  auto seed = [](const char* name, const std::string& inner) {
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Brisquet><Default>" + inner +
                             "</Default></Brisquet>\n";
    return TFuzzSeed{name, std::vector<uint8_t>(text.begin(), text.end())};
  };
  return {
      seed("flash", "<Productname>Demo $1 &amp; more</Productname><StartFile>start.swf</StartFile>"
                    "<PlayerSizeType>3</PlayerSizeType>"),
      seed("office", "<StartFile>Deck.PPTX</StartFile><ExtractExePath>..\\..\\etc</ExtractExePath>"),
      seed("program", "<StartFile>setup.exe</StartFile><ExtractToRamDisk>true</ExtractToRamDisk>"
                      "<ExtractExePath>pkg\\sub</ExtractExePath><PlayerSizeType>0</PlayerSizeType>"),
      seed("pdf", "<StartFile>a.pdf</StartFile><UseWUXPDFViewer>true</UseWUXPDFViewer>"
                  "<ExtractExePath>/etc</ExtractExePath>"),
      seed("video", "<IsVideoProject>true</IsVideoProject><StartFile>x.docx</StartFile>"),
  };
}

}  // namespace player_config_fuzzer

VLR_FUZZ_TARGET(player_config, player_config_fuzzer::FuzzOne, player_config_fuzzer::Seeds)
