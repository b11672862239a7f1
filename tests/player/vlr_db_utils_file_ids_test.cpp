// The list of every entry, "select ID from tblData order by ID" run through
// the query component on the enciphered container that make-container
// builds, opened as the player opens it read-only (mode 1) and writable and
// shared (mode 2): every ID in the locale's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/locale.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"
#include "player/vlr_db_utils.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/player/player_test_util.h"

namespace vlr_db_utils_file_ids_test {

using player_test::Pattern;

// Case variants, accents, digits and folders ("\" in the container).
const std::vector<std::string> kFiles = {"Zeta.swf",        "alpha.swf",  "Alpha2.swf", "9.txt",     "10.txt",
                                         "\xC3\xA9mile.pdf", "Emile2.pdf", "Sub/b.txt",  "sub2/A.txt", "B.txt",
                                         "_under.txt",      "Sub/a.txt"};

class ContainerFileIdsTest : public ::testing::Test {
 protected:
  ContainerFileIdsTest() {
    std::map<std::string, player_test::Bytes> files;
    for (size_t i = 0; i < kFiles.size(); ++i) files[kFiles[i]] = Pattern(4, static_cast<uint32_t>(i));
    fixture_.AddFiles(files);
    EXPECT_EQ(fixture_.MakeWithConfig(player_test::kConfigXml), "");
  }
  ~ContainerFileIdsTest() override { CloseDatabaseAndTable(database_, table_); }

  // The entry names in the locale's case-sensitive order.
  static std::vector<std::string> Expected() {
    std::vector<WideString> ids;
    for (const std::string& file : kFiles) {
      WideString id = Utf8ToWide(file);
      std::replace(id.begin(), id.end(), u'/', u'\\');
      ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end(),
              [](const WideString& a, const WideString& b) { return LocaleCompareWide(a, b, true) < 0; });
    std::vector<std::string> names;
    for (const WideString& id : ids) names.push_back(WideToUtf8(id));
    return names;
  }

  player_test::TContainerFixture fixture_;
  vlr::sql_test::TLocalProcessors processors_;
  std::unique_ptr<vlr::TVLRDatabase> database_;
  std::unique_ptr<vlr::TVLRTable> table_;
};

TEST_F(ContainerFileIdsTest, EveryIdInTheLocalesOrderReadOnlyAndShared) {
  for (int32_t mode : {1, 2}) {
    SCOPED_TRACE(mode);
    TTolbeckConfig config;
    ASSERT_TRUE(OpenContainer(fixture_.Path(), database_, table_, config, false, false, true, mode));
    TStringList ids;
    ASSERT_TRUE(ReadAllFileIds(ids));
    std::vector<std::string> names;
    for (int32_t i = 0; i < ids.Count(); ++i) names.push_back(WideToUtf8(ids[i]));
    EXPECT_EQ(names, Expected());
    ASSERT_TRUE(CloseDatabaseAndTable(database_, table_));
  }
}

}  // namespace vlr_db_utils_file_ids_test
