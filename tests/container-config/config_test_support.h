// Helpers of the configuration record's tests.
#pragma once

#include <string>
#include <variant>

#include "container-config/key_chain.h"
#include "container-config/tolbeck_config.h"
#include "container-config/tolbeck_config_keys.h"
#include "platform/rtl/text.h"

// A record in which every key differs from its Reset value and from the
// other keys: texts "<&> " + key name, integers Reset + 100 + position,
// Booleans the opposite of Reset, date-times a day with a time.
inline TTolbeckConfig FilledConfig() {
  TTolbeckConfig config;
  config.ResetData();
  int position = 0;
  for (const TConfigKey& key : ConfigKeys()) {
    ++position;
    std::visit(
        [&](auto field) {
          using T = std::remove_reference_t<decltype(config.*field)>;
          if constexpr (std::is_same_v<T, WideString>) {
            config.*field = u"<&> " + WideString(key.Name);
          } else if constexpr (std::is_same_v<T, int32_t>) {
            config.*field = key.Reset + 100 + position;
          } else if constexpr (std::is_same_v<T, bool>) {
            config.*field = key.Reset == 0;
          } else {
            config.*field = 42000.0 + position + 0.5;  // noon of a day in 2014
          }
        },
        key.Field);
  }
  return config;
}

inline std::string ValueText(const TTolbeckConfig& config, const char* name) {
  const TConfigKey* key = FindConfigKey(W(name));
  return key == nullptr ? "<no such key>" : U8(ConfigValueText(config, *key));
}

// Installs key chain values for the scope and restores the program's own.
class TKeyChainScope {
 public:
  explicit TKeyChainScope(const TKeyChainSettings& settings) { SetKeyChainSettings(settings); }
  ~TKeyChainScope() { SetKeyChainSettings(DefaultKeyChainSettings()); }
  TKeyChainScope(const TKeyChainScope&) = delete;
  TKeyChainScope& operator=(const TKeyChainScope&) = delete;
};
