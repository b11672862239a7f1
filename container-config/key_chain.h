// The key chain: the passwords the player needs (the configuration password,
// the container's password) are held only enciphered and are unwrapped at
// run time in two stages:
//   1. GetInnerKey: the stage-1 text (Base64, 156 characters) deciphered by
//      Decrypt3DES under the first-stage key (31 letters and digits) gives
//      the inner key (54 characters);
//   2. UnwrapStoredKey: a stored text (Base64, Blowfish) deciphered by
//      DecryptBlowfish under the inner key gives a password; the
//      configuration password's stored text has 72 characters (a password of
//      22 or 23 characters).
// A stage that fails logs "Error dec " + the cipher id and hands "" to the
// next stage; nothing raises. A wrong key gives garbled text, not an error.
//
// The values are process-wide settings, set at start-up before other threads
// run; DefaultKeyChainSettings() are the program's own (tests pin what they
// unwrap to). Configurations and containers made under other values cannot
// be read. No key, inner key or password is ever logged; the intermediate
// keys are wiped after use.
#pragma once

#include "container-config/ciphers/block_buffers.h"
#include "platform/rtl/types.h"

struct TKeyChainSettings {
  WideString FirstStageKey;       // plain
  WideString InnerKeyText;        // the stage-1 text: the inner key under 3DES and FirstStageKey
  WideString ConfigPasswordText;  // the configuration password under Blowfish and the inner key
};

TKeyChainSettings DefaultKeyChainSettings();
TKeyChainSettings KeyChainSettings();
void SetKeyChainSettings(const TKeyChainSettings& settings);

// Decrypt3DES of the text under the first-stage key; "" on failure.
WideString GetInnerKey(WideStringView stored_text);
// DecryptBlowfish of the text under the inner key, which is unwrapped anew
// at every call; "" on failure.
WideString UnwrapStoredKey(WideStringView stored_text);
// UnwrapStoredKey of the configuration password's stored text.
WideString GetConfigPassword();

// Wipes the text when the scope ends, however it ends.
class TWipeOnExit {
 public:
  explicit TWipeOnExit(WideString& text) : FText(text) {}
  ~TWipeOnExit() { WipeText(FText); }
  TWipeOnExit(const TWipeOnExit&) = delete;
  TWipeOnExit& operator=(const TWipeOnExit&) = delete;

 private:
  WideString& FText;
};
