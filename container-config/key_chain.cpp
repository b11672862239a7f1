/*
 * Guards the key chain's settings with one mutex and runs the two-stage unwrapping on copies of
 * them. The lock is held just for the copying, not while a text is deciphered. GetConfigPassword
 * goes through UnwrapStoredKey, which calls GetInnerKey first.
 */
#include "key_chain.h"

#include <mutex>

#include "container-config/string_cipher.h"
#include "platform/rtl/text.h"

namespace {

// The program's own chain. The first-stage key is plain by design; the inner
// key and the configuration password exist only in these enciphered texts.
constexpr char16_t kFirstStageKey[] = u"Ac8rq5t5E2KUm0hFeVHCqEgfDk7DzwP";
constexpr char16_t kInnerKeyText[] =
    u"anepiAZdezI08yL7qDO6HBKhaho/lZ6yr4BG/tuyGutKtrWFEh99oNkputeIJ6Iqy/FNlA2AZkIr7JZWR9YsHTnm9KxPuU/l1NIOjke0I5xWawb"
    u"7csHrOGDuQ2gi1TsO3XvkeLMg/LZhVcfmZ7eicA3MNH8=";
constexpr char16_t kConfigPasswordText[] = u"6FPi0Wls+6EtUYR/opquqStrx3vIM7dn404oClCrXVno2RgFs3GqkszNt65hrhJbsd3eXP==";

struct TSetting {
  std::mutex lock;
  TKeyChainSettings value = DefaultKeyChainSettings();
};

TSetting& Setting() {
  static TSetting setting;
  return setting;
}

}  // namespace

TKeyChainSettings DefaultKeyChainSettings() { return {kFirstStageKey, kInnerKeyText, kConfigPasswordText}; }

TKeyChainSettings KeyChainSettings() {
  TSetting& setting = Setting();
  std::lock_guard<std::mutex> guard(setting.lock);
  return setting.value;
}

void SetKeyChainSettings(const TKeyChainSettings& settings) {
  TSetting& setting = Setting();
  std::lock_guard<std::mutex> guard(setting.lock);
  // The old key is wiped before the assignment, which could otherwise leave its characters behind
  // in released memory.
  WipeText(setting.value.FirstStageKey);
  setting.value = settings;
}

WideString GetInnerKey(WideStringView stored_text) {
  TKeyChainSettings settings = KeyChainSettings();
  // Declared after the settings copy, so it is destroyed first and wipes a string that still
  // exists.
  const TWipeOnExit wipe(settings.FirstStageKey);
  return Decrypt3DES(WideToAnsi(stored_text), settings.FirstStageKey);
}

WideString UnwrapStoredKey(WideStringView stored_text) {
  // The temporary settings live until the end of this statement, which keeps the view of their
  // text valid during the call.
  WideString inner_key = GetInnerKey(KeyChainSettings().InnerKeyText);
  const TWipeOnExit wipe(inner_key);
  return DecryptBlowfish(WideToAnsi(stored_text), inner_key);
}

WideString GetConfigPassword() { return UnwrapStoredKey(KeyChainSettings().ConfigPasswordText); }
