// Over the whole test program: no log line holds the container password or
// its enciphered text, the menu token or the mutex name. (Tests that run the
// main form's start-up, which installs the process log, put this target
// back afterwards and look at their log files.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container-config/key_chain.h"
#include "platform/rtl/text.h"
#include "player-secrets/player_secrets.h"
#include "support/log_calls.h"
#include "tests/player/player_test_util.h"

namespace password_log_check_test {

class TPasswordLogCheck : public ::testing::Environment, public TLogTarget {
 public:
  void SetUp() override {
    FSecrets = {WideToUtf8(UnwrapStoredKey(BuiltPlayerSecrets().ContainerPasswordText)),
                WideToUtf8(BuiltPlayerSecrets().ContainerPasswordText), WideToUtf8(BuiltPlayerSecrets().MenuToken),
                WideToUtf8(BuiltPlayerSecrets().MutexName), WideToUtf8(player_test::kVideoPassword),
                player_test::kVideoAnsiPassword};
    SetLogTarget(this);
  }
  void TearDown() override {
    SetLogTarget(nullptr);
    EXPECT_TRUE(FLeaks.empty()) << FLeaks.front();
  }
  void Log(int32_t, const WideString& text) override { Check(WideToUtf8(text)); }
  void ErrorOut(bool, int32_t, const WideString& output, const WideString& code) override {
    Check(WideToUtf8(output) + WideToUtf8(code));
  }

 private:
  void Check(const std::string& line) {
    for (const std::string& secret : FSecrets) {
      if (!secret.empty() && line.find(secret) != std::string::npos) FLeaks.push_back(line);
    }
  }
  std::vector<std::string> FSecrets;
  std::vector<std::string> FLeaks;
};

const auto* const kPasswordLogCheck = ::testing::AddGlobalTestEnvironment(new TPasswordLogCheck);

}  // namespace password_log_check_test
