// End to end between processes: a content table written through the local
// session and cursor on an enciphered file here, read by a second process
// (this program run again, vlr_child_process.h) through FindKey on "idx"
// with the player's lower-cased look-ups and whole BLOB reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/components/support/vlr_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"
#include "tests/dbengine/vlr_child_process.h"

namespace vlr {
namespace {

using components_test::Bytes;
using components_test::kDataIndex;
using components_test::kDataTable;
using components_test::kFlags;
using components_test::kVal;
using components_test::TTableCursor;

constexpr const char* kPassword = "package secret";

// The entries: mixed-case names (the player looks them up lower-cased),
// values of 0 B, 1 B, several pages and some that compress.
struct TEntry {
  std::string Name;
  Bytes Value;
};
std::vector<TEntry> Entries() {
  std::vector<TEntry> entries;
  const size_t sizes[] = {0, 1, 4096, 3 * 4096 + 17, 70000};
  for (size_t i = 0; i < 20; ++i) {
    Bytes value(sizes[i % 5]);
    uint32_t x = static_cast<uint32_t>(i) * 2654435761u + 1;
    for (size_t b = 0; b < value.size(); ++b) {
      x = x * 1103515245u + 12345u;
      value[b] = i % 2 == 0 ? static_cast<uint8_t>(x >> 24) : static_cast<uint8_t>(b % 7);
    }
    entries.push_back({"Movies\\Part" + std::to_string(i) + ".SWF", value});
  }
  return entries;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST(ComponentsProcessTest, AnEncipheredContentTableIsReadByAnotherProcess) {
  storage_test::TTestFolder folder;
  const WideString path = folder.WidePath("package.vdb");
  {
    components_test::TEngineScope engine;
    components_test::CreateContainerFile(path, kPassword);
    auto session = components_test::NewFileSession(path, kPassword);
    session->SetConnected(true);
    TTableCursor data(*session, kDataTable);
    for (const TEntry& entry : Entries()) ASSERT_EQ(data.InsertContent(entry.Name, entry.Value), 0);
  }
  // Nothing readable without the cipher.
  const storage_test::TBytes file = storage_test::ReadAll(WideToUtf8(path));
  EXPECT_EQ(std::search(file.begin(), file.end(), Entries()[0].Name.begin(), Entries()[0].Name.end()), file.end());
  test_util::TChildRun child("ComponentsProcessTest.DISABLED_ReadTheContentTable", WideToUtf8(path),
                             folder.Path("child-output.txt"));
  EXPECT_EQ(child.Receive(), 'R');
  child.Finish();
}

// The second process: reads every entry by its lower-cased name.
TEST(ComponentsProcessTest, DISABLED_ReadTheContentTable) {
  const std::optional<test_util::TParentLink> link = test_util::ParentLink();
  if (!link) GTEST_SKIP() << "run by the test above";
  ::alarm(120);
  components_test::TEngineScope engine;
  auto session = components_test::NewFileSession(Utf8ToWide(link->Target), kPassword);
  session->SetReadOnly(true);
  session->SetConnected(true);
  ASSERT_TRUE(session->IsDatabaseEncrypted());
  TTableCursor data(*session, kDataTable);
  for (const TEntry& entry : Entries()) {
    SCOPED_TRACE(entry.Name);
    ASSERT_TRUE(data.FindKey(kDataIndex, {Lower(entry.Name)}));
    EXPECT_EQ(data.Text(components_test::kID), entry.Name);
    EXPECT_EQ(data.BLOB(kVal), entry.Value);
    EXPECT_EQ(data.Integer(kFlags), 0);
  }
  EXPECT_FALSE(data.FindKey(kDataIndex, {"movies\\missing.swf"}));
  link->Send('R');
}

}  // namespace
}  // namespace vlr
