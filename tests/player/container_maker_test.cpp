// Containers made by make-container's library, read back through the
// components under the build's container password.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "container-config/key_chain.h"
#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_table.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "player-secrets/player_secrets.h"
#include "player/container_password.h"
#include "tests/player/player_test_util.h"

namespace container_maker_test {

using player_test::Bytes;
using player_test::Pattern;
using player_test::ReadBlob;

// The container opened read-only under the alias "maker-test".
struct TOpened {
  // The alias, the crypto parameters and the read-only flag are all set before Open, so the file
  // is opened with them already in place. A setting moved below Open would come too late for the
  // opening itself.
  explicit TOpened(const WideString& path) {
    database.SetDatabaseFileName(path);
    database.Close();
    database.SetDatabaseName("maker-test");
    SetContainerCrypto(database.CryptoParams());
    database.SetReadOnly(true);
    database.Open();
  }
  // The table finds its database through the alias, not through a pointer to this object, so the
  // alias here must match the one given in the constructor. The caller owns the returned table,
  // which is already open. The tests declare their TOpened first, so tables held in later locals
  // are destroyed before the database.
  std::unique_ptr<vlr::TVLRTable> Table(WideStringView name) {
    auto table = std::make_unique<vlr::TVLRTable>();
    table->SetDatabaseName("maker-test");
    table->SetTableName(name);
    table->Open();
    return table;
  }
  vlr::TVLRDatabase database;
};

TEST(ContainerMaker, EntriesAndSettingsReadBackUnderEachCompression) {
  // The sizes cover the edges: no bytes, one byte, 4096, and 3 * 1024 * 1024 + 17 = 3145745 bytes,
  // which is no multiple of a power-of-two block. The names cover the root folder and one and two
  // levels of subfolders.
  const std::map<std::string, Bytes> files = {
      {"empty.txt", {}},
      {"one.bin", Pattern(1, 2)},
      {"Sub/Movie.swf", Pattern(4096, 3)},
      {"Sub/Deep/Big.flv", Pattern(3 * 1024 * 1024 + 17, 4)},
  };
  // Each compression gets its own fixture, so no container or source file of one pass can satisfy
  // the checks of the next.
  for (auto compression : {vlr::acaNone, vlr::acaZLIB, vlr::acaBZIP, vlr::acaPPM}) {
    SCOPED_TRACE(static_cast<int>(compression));
    player_test::TContainerFixture fixture;
    fixture.AddFiles(files);
    player_test::WriteFile(fixture.Folder("splash.png"), Pattern(300, 9));
    TContainerRequest request;
    request.SplashFile = Utf8ToWide(fixture.Folder("splash.png"));
    request.IconFile = Utf8ToWide(fixture.Folder("splash.png"));
    request.Deployed = true;
    request.Compression = compression;
    // An empty string is the maker's success; any other text is the reason of the failure. ASSERT
    // stops here because the checks below need a container that can be opened.
    ASSERT_EQ(fixture.MakeWithConfig(player_test::kConfigXml, request), "");
    EXPECT_FALSE(std::filesystem::exists(WideToUtf8(fixture.Path()) + ".part"));

    TOpened opened(fixture.Path());
    std::unique_ptr<vlr::TVLRTable> data = opened.Table(u"tblData");
    data->SetIndexName(u"idx");
    EXPECT_EQ(data->FieldDefs().Count(), 3);
    // One row for each file: the empty file has a row too, and the folders Sub and Sub/Deep have
    // none.
    EXPECT_EQ(data->RecordCount(), 4);
    for (const auto& [name, bytes] : files) {
      const WideString id = player_test::EntryId(name);
      // Found also by the lower-cased name, as the player asks.
      ASSERT_TRUE(data->FindKey({Variant(LowerCase(id))})) << name;
      // The search key was lower-cased but the stored name was not: the row found for the
      // lower-cased form of Sub/Movie.swf must still give the name with its capitals. The field
      // checks here read the row on which FindKey left the table.
      EXPECT_EQ(data->FieldByName(u"ID").AsString(), id);
      EXPECT_EQ(data->FieldByName(u"Flags").AsInteger(), 0);
      EXPECT_EQ(ReadBlob(*data, u"Val"), bytes) << name;
    }
    std::unique_ptr<vlr::TVLRTable> settings = opened.Table(u"tblSetting");
    ASSERT_TRUE(settings->Locate(u"SettingName", Variant(WideString(u"XML")), {}));
    EXPECT_EQ(WideToUtf8(settings->FieldByName(u"Setting").AsString()), player_test::kConfigXml);
    // Both settings were made from the same file, so both must give back the same 300 bytes. Those
    // bytes are a test pattern under a .png name, which shows that the content is stored as it
    // stands. Locate moves the table to the row that ReadBlob then reads.
    for (const char16_t* name : {u"SplashImage", u"IconImage"}) {
      ASSERT_TRUE(settings->Locate(u"SettingName", Variant(WideString(name)), {}));
      EXPECT_EQ(ReadBlob(*settings, u"SettingBlob"), Pattern(300, 9));
    }
    EXPECT_TRUE(settings->Locate(u"SettingName", Variant(WideString(u"deployed")), {}));
  }
}

// The default layout above has three columns and this one has two. The request names no
// configuration, splash or icon file, and the settings table must still exist, with no rows.
TEST(ContainerMaker, TwoColumnLayoutAndOnlyAskedSettings) {
  player_test::TContainerFixture fixture;
  fixture.AddFiles({{"a.txt", Pattern(10, 1)}});
  TContainerRequest request;
  request.TwoColumn = true;
  ASSERT_EQ(fixture.Make(request), "");
  TOpened opened(fixture.Path());
  EXPECT_EQ(opened.Table(u"tblData")->FieldDefs().Count(), 2);
  EXPECT_EQ(opened.Table(u"tblSetting")->RecordCount(), 0);
}

// What the maker refuses leaves the target as it was and no part file.
TEST(ContainerMaker, RefusalsLeaveTheTarget) {
  struct TCase {
    const char* name;
    std::string config;  // "" : none
    bool link;
    const char* expected;
  };
  // The link points to an ordinary file of the same folder and is refused all the same. The two
  // configurations differ in one slash: the first is well-formed XML and fails with 4, the second
  // never closes its element and fails with 3.
  const TCase cases[] = {
      {"link", "", true, "Links are refused: link.txt"},
      {"bad config", "<Brisquet/>", false, "The configuration does not read cleanly (4)"},
      {"not well-formed", "<Brisquet>", false, "The configuration does not read cleanly (3)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    player_test::TContainerFixture fixture;
    fixture.AddFiles({{"a.txt", Pattern(10, 1)}});
    // The target exists beforehand with known bytes, so the comparison after the refusal shows
    // both that it was not removed and that nothing was written to it.
    player_test::WriteText(WideToUtf8(fixture.Path()), "old");
    TContainerRequest request;
    if (c.link) std::filesystem::create_symlink(fixture.Folder("files/a.txt"), fixture.Folder("files/link.txt"));
    if (!c.config.empty()) {
      player_test::WriteText(fixture.Folder("config.xml"), c.config);
      request.ConfigFile = Utf8ToWide(fixture.Folder("config.xml"));
    }
    const std::string failure = fixture.Make(request);
    EXPECT_NE(failure.find(c.expected), std::string::npos) << failure;
    EXPECT_EQ(player_test::ReadFile(WideToUtf8(fixture.Path())), Bytes({'o', 'l', 'd'}));
    EXPECT_FALSE(std::filesystem::exists(WideToUtf8(fixture.Path()) + ".part"));
  }
}

// Names the index finds equal, and names Windows-1252 cannot hold, are
// refused, naming the files, before the target is touched; names that
// differ in an accent are two entries, each found by its own name.
TEST(ContainerMaker, NamesTheIndexCannotTellApart) {
  struct TCase {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> named;  // in the failure; none: made
  };
  const TCase cases[] = {
      {"case", {"Page.swf", "page.swf"}, {"\"Page.swf\"", "\"page.swf\""}},
      {"case of a folder", {"Menu/a.swf", "menu/a.swf"}, {"\"Menu\\a.swf\"", "\"menu\\a.swf\""}},
      {"case beyond ASCII", {"\u00c4rger.swf", "\u00e4rger.swf"}, {"\"\u00c4rger.swf\"", "\"\u00e4rger.swf\""}},
      {"outside Windows-1252", {"\u65e5\u672c.swf", "\u4e2d\u6587.swf"}, {"\"\u4e2d\u6587.swf\"", "\"??.swf\""}},
      {"accents differ", {"cafe.swf", "caf\u00e9.swf", "\u00c4rger.swf"}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    player_test::TContainerFixture fixture;
    std::map<std::string, Bytes> files;
    // Each file gets its own pattern, from i + 1, so an entry found under the wrong name shows up
    // as wrong content.
    for (size_t i = 0; i < c.files.size(); ++i) files[c.files[i]] = Pattern(20, static_cast<uint8_t>(i + 1));
    fixture.AddFiles(files);
    player_test::WriteText(WideToUtf8(fixture.Path()), "old");
    const std::string failure = fixture.Make();
    // An empty list means the names must be accepted. Then the key is asked for in its own
    // spelling, and the contents prove that cafe.swf and its accented twin did not land on one
    // row.
    if (c.named.empty()) {
      ASSERT_EQ(failure, "");
      TOpened opened(fixture.Path());
      std::unique_ptr<vlr::TVLRTable> data = opened.Table(u"tblData");
      data->SetIndexName(u"idx");
      for (const auto& [name, bytes] : files) {
        ASSERT_TRUE(data->FindKey({Variant(player_test::EntryId(name))})) << name;
        EXPECT_EQ(ReadBlob(*data, u"Val"), bytes) << name;
      }
      continue;
    }
    for (const std::string& name : c.named) EXPECT_NE(failure.find(name), std::string::npos) << failure;
    EXPECT_EQ(player_test::ReadText(WideToUtf8(fixture.Path())), "old");
    EXPECT_FALSE(std::filesystem::exists(WideToUtf8(fixture.Path()) + ".part"));
  }
}

// Checks the wrapping in both directions: what WrapContainerPassword makes, UnwrapStoredKey must
// turn back into the same text.
TEST(ContainerMaker, WrappedPasswordUnwrapsToItself) {
  const WideString wrapped = WrapContainerPassword(u"test-only-container-password");
  EXPECT_EQ(UnwrapStoredKey(wrapped), u"test-only-container-password");
  // The test build's secrets hold that password.
  EXPECT_EQ(UnwrapStoredKey(BuiltPlayerSecrets().ContainerPasswordText), u"test-only-container-password");
}

}  // namespace container_maker_test
