// The main components' unit: the version text whatever the locale, also
// beside threads that format numbers, and the order of the shut-down.
#include "dbengine/components/vlr_main.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "dbengine/tables/vlr_database_data.h"
#include "platform/rtl/format.h"
#include "platform/rtl/locale.h"
#include "tests/dbengine/components/support/vlr_test_engine.h"

namespace vlr {
namespace main_test {

// The version text reads and writes no format setting: under a "," locale
// it still says "6.00 ", and the threads formatting numbers meanwhile keep
// seeing ",". (Under ThreadSanitizer a write to the settings would be a
// reported race as well.)
TEST(EngineVersionTextTest, UsesAPointWhateverTheLocaleAndLeavesItAlone) {
  EXPECT_EQ(GetEngineVersionText(), u"6.00 ");
  TFormatSettingsScope scope;
  FormatSettings().DecimalSeparator = u',';
  EXPECT_EQ(GetEngineVersionText(), u"6.00 ");
  std::atomic<int> wrong_versions{0}, wrong_numbers{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (t % 2 == 0) {
          if (GetEngineVersionText() != u"6.00 ") ++wrong_versions;
        } else if (Format(u"%.2f", {1.5}) != u"1,50") {
          ++wrong_numbers;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong_versions.load(), 0);
  EXPECT_EQ(wrong_numbers.load(), 0);
  EXPECT_EQ(FormatSettings().DecimalSeparator, u',');
}

// The session list goes while the database objects its sessions use still
// stand; they go after it, each once.
TEST(MainComponentsShutDownTest, SessionListGoesBeforeTheDatabases) {
  components_test::TEngineScope engine;
  bool memory_while_sessions_go = false;
  FinalizeMainComponents([&] { memory_while_sessions_go = FindDatabaseData(true, false, "MEMORY", u"") != nullptr; });
  EXPECT_TRUE(memory_while_sessions_go);
  EXPECT_EQ(FindDatabaseData(true, false, "MEMORY", u""), nullptr);
  EXPECT_EQ(FindDatabaseData(false, true, "TEMP", u""), nullptr);
}

}  // namespace main_test
}  // namespace vlr
