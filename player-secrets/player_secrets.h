// The player's built-in secrets: the container password (the same for every
// container the player opens), the token the menu application compares to
// recognise its player, and the name of the mutex that marks a running
// player. They are settings of the build, never literals in the sources:
// CMake takes them from the file VLR_PLAYER_SECRETS_FILE names, or from the
// test-only defaults of cmake/player_secrets_test.txt (README, "Player
// secrets"; the file's form is in cmake/PlayerSecrets.cmake).
//
// The container password is held only enciphered, as the key chain stores
// keys: UnwrapStoredKey (container-config/key_chain.h) gives the password, an
// 8-bit text, at each open; the caller wipes it after use. No value is ever
// logged; replaced values are wiped.
//
// Thread safety: the values are process-wide, read under a lock; tests
// replace them before other threads read them.
#pragma once

#include "platform/rtl/types.h"

struct TPlayerSecrets {
  WideString ContainerPasswordText;  // the container password, enciphered
  WideString MenuToken;              // 12 characters
  WideString MutexName;              // 14 letters and digits
};

// The values this build was made with.
TPlayerSecrets BuiltPlayerSecrets();
// The values in force: the built ones unless replaced.
TPlayerSecrets PlayerSecrets();
void SetPlayerSecrets(const TPlayerSecrets& secrets);
