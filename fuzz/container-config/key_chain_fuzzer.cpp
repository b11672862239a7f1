// Feeds arbitrary texts to the configuration value decoder and to both
// stages of the key chain, as a container's configuration does with its
// enciphered values and stored keys. The input is a choice byte (modulo 3:
// DecodeConfig, UnwrapStoredKey, GetInnerKey), then the text (one character
// a byte). Nothing raises; a stage that fails gives "". A value or key that
// was unwrapped must be unwrapped again from what the matching writer makes
// of it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "container-config/key_chain.h"
#include "container-config/string_cipher.h"
#include "container-config/tolbeck_config.h"
#include "fuzz/fuzz_target.h"
#include "platform/rtl/text.h"

namespace key_chain_fuzzer {

enum TStage : uint8_t { kConfigValue, kStoredKey, kInnerKey };

void FuzzOne(const uint8_t* data, size_t size) {
  if (size < 1) return;
  WideString text;
  for (size_t i = 1; i < size; ++i) text += static_cast<char16_t>(data[i]);
  switch (static_cast<TStage>(data[0] % 3)) {
    case kConfigValue: {
      const WideString value = TTolbeckConfig::DecodeConfig(text);
      if (!value.empty()) VLR_FUZZ_CHECK(TTolbeckConfig::DecodeConfig(TTolbeckConfig::EncodeConfig(value)) == value);
      break;
    }
    case kStoredKey: {
      WideString key = UnwrapStoredKey(text);
      const TWipeOnExit wipe_key(key);
      if (key.empty()) break;
      WideString inner_key = GetInnerKey(KeyChainSettings().InnerKeyText);
      const TWipeOnExit wipe_inner_key(inner_key);
      VLR_FUZZ_CHECK(UnwrapStoredKey(AnsiToWide(EncryptBlowfish(key, inner_key))) == key);
      break;
    }
    case kInnerKey: {
      WideString inner_key = GetInnerKey(text);
      const TWipeOnExit wipe(inner_key);
      if (inner_key.empty()) break;
      const WideString first_stage_key = KeyChainSettings().FirstStageKey;
      VLR_FUZZ_CHECK(GetInnerKey(AnsiToWide(Encrypt3DES(inner_key, first_stage_key))) == inner_key);
      break;
    }
  }
}

std::vector<uint8_t> Input(TStage stage, WideStringView text) {
  std::vector<uint8_t> input = {stage};
  for (char16_t c : text) input.push_back(static_cast<uint8_t>(c));
  return input;
}

// What the writers make with the program's own settings: a configuration
// value, the stored configuration password and the stage-1 text.
std::vector<TFuzzSeed> Seeds() {
  const TKeyChainSettings settings = DefaultKeyChainSettings();
  return {
      {"config-value", Input(kConfigValue, TTolbeckConfig::EncodeConfig(u"video key \u00e4"))},
      {"stored-key", Input(kStoredKey, settings.ConfigPasswordText)},
      {"inner-key", Input(kInnerKey, settings.InnerKeyText)},
  };
}

}  // namespace key_chain_fuzzer

VLR_FUZZ_TARGET(key_chain, key_chain_fuzzer::FuzzOne, key_chain_fuzzer::Seeds)
