// The player's road through the components, without SQL, on an enciphered
// container: opening the database and the content table under the player's
// alias, reading the settings rows, finding and reading entries by their
// names, walking every entry, replacing an entry inside a transaction (also
// on the save thread while the opening thread waits), a read-only opening,
// and the result read by a second process. The routines below do what the
// player's container routines do, step by step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/components/vlr_blob_stream.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_exception.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/vlr_data_set_test_util.h"
#include "tests/dbengine/vlr_child_process.h"

namespace vlr {
namespace vlr_player_road_test {

using namespace data_set_test;
using components_test::TTableCursor;

constexpr size_t kSeveralMiB = 3 * 1024 * 1024 + 123;
const Bytes kSplash = Pattern(5000, 77);
const char kXml[] = "<?xml version=\"1.0\"?><Config><Productname>Road</Productname></Config>";

// The entries of the content table: names with folders in mixed case,
// values of 0 B, 1 B, one BLOB block and several MiB.
std::map<std::string, Bytes> InitialEntries() {
  return {
      {"Sub\\Movie.swf", Pattern(4096, 1)},
      {"empty.txt", {}},
      {"one.bin", Pattern(1, 2)},
      {"Data\\Big.flv", Pattern(kSeveralMiB, 3)},
      {"index.HTML", Pattern(777, 4)},
      {"noex\\setup.exe", Pattern(300, 5)},
      {"Sub\\Deep\\Picture.PNG", Pattern(9000, 6)},
  };
}

// What the road leaves: the movie replaced, a new entry, the rolled-back
// change of index.HTML not applied.
std::map<std::string, Bytes> FinalEntries() {
  std::map<std::string, Bytes> entries = InitialEntries();
  entries["Sub\\Movie.swf"] = Pattern(6000, 11);
  entries["Docs\\New.pdf"] = Pattern(12345, 12);
  return entries;
}

// The names in the order of "idx": the locale's order without case.
std::vector<std::string> IndexOrder(const std::map<std::string, Bytes>& entries) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : entries) names.push_back(name);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return LocaleCompareWide(Utf8ToWide(a), Utf8ToWide(b), false) < 0;
  });
  return names;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The package file as its maker leaves it: both tables, written through
// the local session and cursor.
void MakeContainer(const WideString& path, bool old_shape) {
  components_test::TContainerShape shape;
  shape.Old = old_shape;
  components_test::CreateContainerFile(path, kPassword, shape);
  auto session = components_test::NewFileSession(path, kPassword);
  session->SetConnected(true);
  {
    TTableCursor data(*session, components_test::kDataTable);
    for (const auto& [name, bytes] : InitialEntries()) {
      if (old_shape) {
        ASSERT_EQ(data.Insert({{components_test::kID, name}}, {{components_test::kVal, bytes}}), 0);
      } else {
        ASSERT_EQ(data.InsertContent(name, bytes, 0), 0);
      }
    }
  }
  if (!old_shape) {
    TTableCursor settings(*session, components_test::kSettingTable);
    const std::string xml = kXml;
    ASSERT_EQ(settings.Insert({{components_test::kSettingName, "XML"}},
                              {{components_test::kSetting, Bytes(xml.begin(), xml.end())}}),
              0);
    ASSERT_EQ(settings.Insert({{components_test::kSettingName, "SplashImage"}}, {{components_test::kSettingBlob, kSplash}}),
              0);
  }
  session->SetConnected(false);
}

// ---- the player's routines, as the components let it do them ----------------------------------------

// OpenDatabaseAndTable: mode 2 is writable and shared, mode 1 read-only.
bool OpenDatabaseAndTable(const WideString& path, std::unique_ptr<TVLRDatabase>& database,
                          std::unique_ptr<TVLRTable>& table, bool read_only, const char* password = kPassword) {
  database.reset();
  table.reset();
  try {
    database = std::make_unique<TVLRDatabase>();
    SetContainer(*database, path, password);
    database->SetExclusive(false);
    database->SetReadOnly(read_only);
    database->Open();
    if (!read_only) {
      // The column upgrade of older packages is SQL; here only its check.
      std::unique_ptr<TVLRTable> check = OpenTable(components_test::kDataTable);
      if (check->FieldDefs().Count() == 2) return false;
    }
    table = OpenTable(components_test::kDataTable);
    table->SetIndexName(u"idx");
    return true;
  } catch (const Exception&) {
    table.reset();
    database.reset();
    throw;
  }
}

void CloseDatabaseAndTable(std::unique_ptr<TVLRDatabase>& database, std::unique_ptr<TVLRTable>& table) {
  if (table) {
    table->Close();
    table.reset();
  }
  if (database) {
    database->Close();
    database.reset();
  }
}

// ReadConfigFromTable's part: the "XML" row's text, the row made empty
// when it is missing.
std::string ReadConfigText() {
  std::unique_ptr<TVLRTable> settings = OpenTable(components_test::kSettingTable);
  if (settings->Locate(u"SettingName", Variant(WideString(u"XML")), {})) {
    return WideToUtf8(settings->FieldByName(u"Setting").AsString());
  }
  settings->Insert();
  settings->FieldByName(u"SettingName").SetAsString(u"XML");
  settings->FieldByName(u"Setting").SetAsString(u"");
  settings->Post();
  return "";
}

bool IsDeployedMarkerSet() {
  std::unique_ptr<TVLRTable> settings = OpenTable(components_test::kSettingTable);
  return settings->Locate(u"SettingName", Variant(WideString(u"deployed")), {});
}

// ReadFileFromTable: a settings row's BLOB through a read stream.
std::optional<Bytes> ReadFileFromTable(WideStringView setting_name) {
  std::unique_ptr<TVLRTable> settings = OpenTable(components_test::kSettingTable);
  if (!settings->Locate(u"SettingName", Variant(WideString(setting_name)), {})) return std::nullopt;
  TVLRBlobStream stream(settings->FieldByName(u"SettingBlob"), bmRead);
  return ReadStream(stream);
}

// OpenDataBlob: FindKey on the current index, then a read stream.
std::unique_ptr<TVLRBlobStream> OpenDataBlob(TVLRTable& table, const std::string& name) {
  if (!table.FindKey({Variant(Utf8ToWide(name))})) return nullptr;
  return std::make_unique<TVLRBlobStream>(table.FieldByName(u"Val"), bmRead);
}

// ExtractAllFiles' walk: every entry's name and bytes in table order.
std::vector<std::pair<std::string, Bytes>> ExtractAll(TVLRTable& table) {
  std::vector<std::pair<std::string, Bytes>> entries;
  for (table.First(); !table.Eof(); table.Next()) {
    TVLRBlobStream stream(table.FieldByName(u"Val"), bmRead);
    entries.emplace_back(WideToUtf8(table.FieldByName(u"Id").AsString()), ReadStream(stream));
  }
  return entries;
}

// ReplaceFileContent inside a transaction of the database; commit or roll
// back at the end.
void ReplaceFileContent(TVLRDatabase& database, TVLRTable& table, const std::string& name,
                        const std::string& source_file, bool commit) {
  std::ifstream source(source_file, std::ios::binary);
  ASSERT_TRUE(source.good());
  database.StartTransaction();
  table.First();
  while (!table.Eof()) {
    if (WideToUtf8(table.FieldByName(u"ID").AsString()) == name) {
      table.Delete();
    } else {
      table.Next();
    }
  }
  table.Insert();
  table.FieldByName(u"ID").SetAsString(Utf8ToWide(name));
  table.FieldByName(u"Flags").SetAsInteger(0);
  {
    TVLRBlobStream stream(table.FieldByName(u"Val"), bmWrite);
    char chunk[65536];
    while (source.read(chunk, sizeof chunk) || source.gcount() > 0) {
      stream.WriteBuffer(chunk, static_cast<int32_t>(source.gcount()));
    }
  }
  table.Post();
  if (commit) {
    database.Commit();
  } else {
    database.Rollback();
  }
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void ExpectEntries(TVLRTable& table, const std::map<std::string, Bytes>& expected) {
  const std::vector<std::pair<std::string, Bytes>> entries = ExtractAll(table);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : entries) {
    names.push_back(name);
    auto it = expected.find(name);
    ASSERT_NE(it, expected.end()) << name;
    EXPECT_EQ(bytes, it->second) << name;
  }
  EXPECT_EQ(names, IndexOrder(expected));
}

// ---- the road -----------------------------------------------------------------------------------------

class PlayerRoadTest : public ::testing::Test {
 protected:
  PlayerRoadTest() { MakeContainer(path_, false); }
  ~PlayerRoadTest() override { CloseDatabaseAndTable(database_, table_); }

  components_test::TEngineScope engine_;
  storage_test::TTestFolder folder_;
  WideString path_ = folder_.WidePath("container.vdb");
  std::unique_ptr<TVLRDatabase> database_;
  std::unique_ptr<TVLRTable> table_;
};

TEST_F(PlayerRoadTest, TheWholeRoad) {
  // 1. A wrong password fails with the engine's code and leaves nothing
  // open; the right one opens the database and the table.
  try {
    OpenDatabaseAndTable(path_, database_, table_, false, "wrong password");
    ADD_FAILURE() << "opened with a wrong password";
  } catch (const EVLRException& e) {
    EXPECT_NE(e.NativeError(), 0);
  }
  EXPECT_EQ(database_, nullptr);
  ASSERT_TRUE(OpenDatabaseAndTable(path_, database_, table_, false));
  EXPECT_TRUE(database_->GetConnected());
  EXPECT_EQ(table_->FieldDefs().Count(), 3);
  EXPECT_EQ(table_->GetIndexName(), u"idx");

  // 2. The settings rows, through tables made and freed while tblData
  // stays open.
  EXPECT_EQ(ReadConfigText(), kXml);
  EXPECT_FALSE(IsDeployedMarkerSet());
  const std::optional<Bytes> splash = ReadFileFromTable(u"SplashImage");
  ASSERT_TRUE(splash.has_value());
  EXPECT_EQ(*splash, kSplash);
  EXPECT_FALSE(ReadFileFromTable(u"missing").has_value());

  // 3. Entries by their stored and their lower-cased names.
  for (const auto& [name, bytes] : InitialEntries()) {
    SCOPED_TRACE(name);
    for (const std::string& key : {name, Lower(name)}) {
      std::unique_ptr<TVLRBlobStream> stream = OpenDataBlob(*table_, key);
      ASSERT_NE(stream, nullptr);
      EXPECT_EQ(ReadStream(*stream), bytes);
    }
  }
  ASSERT_TRUE(table_->FindKey({Variant(WideString(u"one.bin"))}));
  EXPECT_EQ(OpenDataBlob(*table_, "missing.swf"), nullptr);
  EXPECT_EQ(table_->FieldByName(u"ID").AsString(), u"one.bin");

  // 4. Every entry once, in the order of "idx", bytes as stored.
  ExpectEntries(*table_, InitialEntries());

  // 5. Replacing: an existing entry, a new one, and one rolled back.
  const std::string source = folder_.Path("source.bin");
  WriteFile(source, FinalEntries().at("Sub\\Movie.swf"));
  ReplaceFileContent(*database_, *table_, "Sub\\Movie.swf", source, true);
  WriteFile(source, FinalEntries().at("Docs\\New.pdf"));
  ReplaceFileContent(*database_, *table_, "Docs\\New.pdf", source, true);
  WriteFile(source, Pattern(10, 99));
  ReplaceFileContent(*database_, *table_, "index.HTML", source, false);
  for (const char* name : {"sub\\movie.swf", "docs\\new.pdf", "index.html"}) {
    std::unique_ptr<TVLRBlobStream> stream = OpenDataBlob(*table_, name);
    ASSERT_NE(stream, nullptr) << name;
  }
  ExpectEntries(*table_, FinalEntries());
  CloseDatabaseAndTable(database_, table_);

  // 6. Read-only: the reads work and an insert is refused.
  ASSERT_TRUE(OpenDatabaseAndTable(path_, database_, table_, true));
  ExpectEntries(*table_, FinalEntries());
  EXPECT_THROW(table_->Insert(), EDatabaseError);
  CloseDatabaseAndTable(database_, table_);

  // And another process reads what the road left.
  test_util::TChildRun child("PlayerRoadTest.DISABLED_ReadTheContainer", WideToUtf8(path_),
                             folder_.Path("child-output.txt"));
  EXPECT_EQ(child.Receive(), 'R');
  child.Finish();
}

TEST_F(PlayerRoadTest, DISABLED_ReadTheContainer) {
  const std::optional<test_util::TParentLink> link = test_util::ParentLink();
  if (!link) GTEST_SKIP() << "run by the road";
  ::alarm(120);
  ASSERT_TRUE(OpenDatabaseAndTable(Utf8ToWide(link->Target), database_, table_, true));
  ExpectEntries(*table_, FinalEntries());
  CloseDatabaseAndTable(database_, table_);
  link->Send('R');
}

TEST_F(PlayerRoadTest, AContainerWithoutFlagsAndWithoutSettingsRows) {
  const WideString old_path = folder_.WidePath("old.vdb");
  MakeContainer(old_path, true);
  EXPECT_FALSE(OpenDatabaseAndTable(old_path, database_, table_, false));
  CloseDatabaseAndTable(database_, table_);
  ASSERT_TRUE(OpenDatabaseAndTable(old_path, database_, table_, true));
  EXPECT_EQ(table_->FieldDefs().Count(), 2);
  CloseDatabaseAndTable(database_, table_);
  // A missing "XML" row is made empty, then found; the deployed marker
  // counts only where its row exists.
  database_ = std::make_unique<TVLRDatabase>();
  SetContainer(*database_, old_path);
  database_->Open();
  EXPECT_EQ(ReadConfigText(), "");
  EXPECT_EQ(ReadConfigText(), "");
  {
    std::unique_ptr<TVLRTable> settings = OpenTable(components_test::kSettingTable);
    EXPECT_EQ(settings->RecordCount(), 1);
    settings->Insert();
    settings->FieldByName(u"SettingName").SetAsString(u"deployed");
    settings->Post();
  }
  EXPECT_TRUE(IsDeployedMarkerSet());
}

// The save thread replaces an entry while the thread that opened the
// container waits; then that thread reads on.
TEST_F(PlayerRoadTest, TheSaveThreadReplacesWhileTheOpeningThreadWaits) {
  ASSERT_TRUE(OpenDatabaseAndTable(path_, database_, table_, false));
  ASSERT_TRUE(table_->FindKey({Variant(WideString(u"one.bin"))}));
  const std::string source = folder_.Path("source.bin");
  WriteFile(source, FinalEntries().at("Sub\\Movie.swf"));
  std::thread save([&] { ReplaceFileContent(*database_, *table_, "Sub\\Movie.swf", source, true); });
  save.join();
  std::map<std::string, Bytes> expected = InitialEntries();
  expected["Sub\\Movie.swf"] = FinalEntries().at("Sub\\Movie.swf");
  ExpectEntries(*table_, expected);
  std::unique_ptr<TVLRBlobStream> stream = OpenDataBlob(*table_, "sub\\movie.swf");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(ReadStream(*stream), expected.at("Sub\\Movie.swf"));
}

}  // namespace vlr_player_road_test
}  // namespace vlr
