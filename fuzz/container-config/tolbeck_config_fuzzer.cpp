// Feeds arbitrary texts to the configuration reader as the container's XML.
// The reader raises nothing; a record it read completely must survive a
// write and a second read with every value text unchanged (date-times
// without fractions of a second).
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "container-config/tolbeck_config.h"
#include "container-config/tolbeck_config_keys.h"
#include "fuzz/fuzz_target.h"
#include "platform/rtl/text.h"

namespace tolbeck_config_fuzzer {

void FuzzOne(const uint8_t* data, size_t size) {
  const WideString xml = Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
  TTolbeckConfig config;
  if (config.ReadFromXMLString(xml) != TTolbeckConfig::kReadOk) return;
  WideString written;
  VLR_FUZZ_CHECK(config.SaveToXMLString(written, false) == 0);
  TTolbeckConfig again;
  VLR_FUZZ_CHECK(again.ReadFromXMLString(written) == TTolbeckConfig::kReadOk);
  // Value texts, so that date-times compare without their fractions of a second.
  for (const TConfigKey& key : ConfigKeys()) VLR_FUZZ_CHECK(ConfigValueText(config, key) == ConfigValueText(again, key));
}

// Records as the writer writes them: every key's reset value, and one with
// texts, numbers and switches changed.
std::vector<TFuzzSeed> Seeds() {
  std::vector<TFuzzSeed> seeds;
  TTolbeckConfig config;
  config.ResetData();
  WideString xml;
  if (config.SaveToXMLString(xml, false) == 0) seeds.push_back({"reset", FuzzBytes(WideToUtf8(xml))});
  config.OEM = u"Seed OEM \u00e4<&>";
  config.Projectname = u"Project \u4e2d";
  config.StartFile = u"start\\index.html";
  config.IsVideoProject = true;
  config.DisableVideoTimeline = true;
  if (config.SaveToXMLString(xml, false) == 0) seeds.push_back({"changed", FuzzBytes(WideToUtf8(xml))});
  return seeds;
}

}  // namespace tolbeck_config_fuzzer

VLR_FUZZ_TARGET(tolbeck_config, tolbeck_config_fuzzer::FuzzOne, tolbeck_config_fuzzer::Seeds)
