#include "player-secrets/player_secrets.h"

#include <iterator>
#include <mutex>

#include "platform/rtl/sysutils.h"
#include "player_secrets_values.h"

namespace {

// The length checks of the build's values are repeated here, so a header
// made some other way cannot give the program values of another shape.
static_assert(std::size(kBuiltMenuToken) - 1 == 12);
static_assert(std::size(kBuiltMutexName) - 1 == 14);

void Wipe(WideString& text) {
  SecureZero(text.data(), text.size() * sizeof(char16_t));
  text.clear();
}

struct TSecretsSetting {
  std::mutex Lock;
  TPlayerSecrets Value = BuiltPlayerSecrets();  // guarded by Lock
};

TSecretsSetting& Setting() {
  static TSecretsSetting setting;
  return setting;
}

}  // namespace

TPlayerSecrets BuiltPlayerSecrets() { return {kBuiltContainerPasswordText, kBuiltMenuToken, kBuiltMutexName}; }

TPlayerSecrets PlayerSecrets() {
  std::lock_guard guard(Setting().Lock);
  return Setting().Value;
}

void SetPlayerSecrets(const TPlayerSecrets& secrets) {
  std::lock_guard guard(Setting().Lock);
  TPlayerSecrets& value = Setting().Value;
  Wipe(value.ContainerPasswordText);
  Wipe(value.MenuToken);
  Wipe(value.MutexName);
  value = secrets;
}
