// Feeds arbitrary texts to the configuration reader as the container's XML.
// The reader raises nothing; a record it read completely must survive a
// write and a second read with every value text unchanged (date-times
// without fractions of a second). Any crash,
// sanitizer report or failed check is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "container-config/tolbeck_config.h"
#include "container-config/tolbeck_config_keys.h"
#include "platform/rtl/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const WideString xml = Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
  TTolbeckConfig config;
  if (config.ReadFromXMLString(xml) != 0) return 0;
  WideString written;
  if (config.SaveToXMLString(written, false) != 0) std::abort();
  TTolbeckConfig again;
  if (again.ReadFromXMLString(written) != 0) std::abort();
  // Value texts, so that date-times compare without their fractions of a second.
  for (const TConfigKey& key : ConfigKeys()) {
    if (ConfigValueText(config, key) != ConfigValueText(again, key)) std::abort();
  }
  return 0;
}
