// The container routines that walk, extract and replace entries, and the
// name rules they use.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/rtl/exception.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/flash/system_modules.h"
#include "platform/ui/application.h"
#include "platform/vzone/zone_kit_module.h"
#include "platform/vzone/zone_paths.h"
#include "platform/win/resources.h"
#include "player/virtual_zone.h"
#include "player/vlr_db_utils.h"
#include "tests/platform/vzone/support/recording_zone_kit.h"
#include "tests/platform/win/temp_folder_scope.h"
#include "tests/player/player_test_util.h"

namespace vlr_db_utils_entries_test {

using player_test::Bytes;
using player_test::Pattern;

class ContainerEntriesTest : public ::testing::Test {
 protected:
  ContainerEntriesTest() {
    fixture_.AddFiles(Files());
    EXPECT_EQ(fixture_.MakeWithConfig(player_test::kConfigXml), "");
  }
  ~ContainerEntriesTest() override { CloseDatabaseAndTable(database_, table_); }

  static std::map<std::string, Bytes> Files() {
    return {
        {"app.exe", Pattern(100, 1)},
        {"app.exe.manifest", Pattern(10, 2)},
        {"app.exe.config", Pattern(11, 3)},
        {"Docs/a.PDF", Pattern(5000, 4)},
        {"Docs/dontextract/a.txt", Pattern(12, 5)},
        {"noex/setup.exe", Pattern(13, 6)},
        {"mynoex/a.txt", Pattern(14, 7)},
        {"empty.txt", {}},
    };
  }

  void Open() {
    TTolbeckConfig config;
    ASSERT_TRUE(OpenContainer(fixture_.Path(), database_, table_, config, false, false, true, 2));
    table_->SetIndexName(u"idx");
  }

  // Rows the maker would refuse, put in through the table.
  void AddRow(const WideString& id, const Bytes& bytes) {
    table_->Insert();
    table_->FieldByName(u"ID").SetAsString(id);
    player_test::WriteBlob(*table_, u"Val", bytes);
    table_->Post();
  }

  // Every entry's name and bytes, in index order.
  std::map<std::string, Bytes> Entries() {
    std::map<std::string, Bytes> entries;
    for (table_->First(); !table_->Eof(); table_->Next()) {
      entries[WideToUtf8(table_->FieldByName(u"ID").AsString())] = player_test::ReadBlob(*table_, u"Val");
    }
    return entries;
  }

  // The files below a folder, by their relative names.
  static std::map<std::string, Bytes> FilesBelow(const std::string& folder) {
    std::map<std::string, Bytes> files;
    if (!std::filesystem::exists(folder)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file()) {
        files[std::filesystem::relative(entry.path(), folder).generic_string()] =
            player_test::ReadFile(entry.path().string());
      }
    }
    return files;
  }

  player_test::TContainerFixture fixture_;
  std::unique_ptr<vlr::TVLRDatabase> database_;
  std::unique_ptr<vlr::TVLRTable> table_;
};

TEST_F(ContainerEntriesTest, ExtractsEveryEntryButTheMarkedOnes) {
  Open();
  const std::string out = fixture_.Folder("out");
  TStringList written;
  EXPECT_TRUE(ExtractAllFiles(Utf8ToWide(out), u"", *table_, &written, false, false, u"app.exe", true, true));
  std::map<std::string, Bytes> expected = Files();
  expected.erase("Docs/dontextract/a.txt");
  expected.erase("noex/setup.exe");
  // Outside the virtual zone the start file keeps its name.
  EXPECT_EQ(FilesBelow(out), expected);
  EXPECT_EQ(written.Count(), static_cast<int32_t>(expected.size()));
  for (int32_t i = 0; i < written.Count(); ++i) EXPECT_TRUE(WideToUtf8(written[i]).starts_with(out + "/"));
}

TEST_F(ContainerEntriesTest, OnlyExtensionComparesWithoutCase) {
  Open();
  const std::string out = fixture_.Folder("out");
  EXPECT_TRUE(ExtractAllFiles(Utf8ToWide(out), u"pdf", *table_, nullptr, false, false, u"", false, false));
  EXPECT_EQ(FilesBelow(out), (std::map<std::string, Bytes>{{"Docs/a.PDF", Pattern(5000, 4)}}));
}

// Names that lead out of the target folder are refused and logged; the
// rest is written.
TEST_F(ContainerEntriesTest, EntriesOutsideTheTargetAreRefused) {
  Open();
  const std::string outside = fixture_.Folder("escaped.txt");
  AddRow(u"..\\escaped.txt", Pattern(5, 8));
  AddRow(Utf8ToWide(outside), Pattern(5, 9));
  AddRow(u"Docs\\..\\..\\escaped.txt", Pattern(5, 10));
  const std::string out = fixture_.Folder("out");
  player_test::TLogRecorder log;
  EXPECT_TRUE(ExtractAllFiles(Utf8ToWide(out), u"", *table_, nullptr, false, false, u"", false, false));
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_EQ(FilesBelow(out).size(), Files().size() - 2);
  int refused = 0;
  for (const std::string& line : log.Lines()) refused += line.starts_with("Refused entry name ") ? 1 : 0;
  EXPECT_EQ(refused, 3);
}

// A folder that cannot be made: nothing is written after it, the walk goes
// on to the end, the result is False. The target is a folder where nothing
// can be made, also not by root: files fail one by one and the walk goes
// on; the first folder ends the writing.
TEST_F(ContainerEntriesTest, AFailedFolderEndsTheWriting) {
  Open();
  player_test::TLogRecorder log;
  EXPECT_FALSE(ExtractAllFiles(u"/proc/self", u"", *table_, nullptr, false, false, u"", false, false));
  std::vector<std::string> failures;
  for (const std::string& line : log.Lines()) {
    if (line == "Can not create virtual file" || line == "Can not force d.") failures.push_back(line);
  }
  // The index order: app.exe, app.exe.config, app.exe.manifest, Docs\...
  EXPECT_EQ(failures, (std::vector<std::string>{"Can not create virtual file", "Can not create virtual file",
                                                "Can not create virtual file", "Can not force d."}));
}

// In the virtual zone: the start file, its manifest and its config get a
// blank before the extension, the DLLs and OCXs are registered with the kit
// after the walk in its order, and every file lies only behind the resolver.
TEST_F(ContainerEntriesTest, InTheVirtualZone) {
  TTempFolderScope temp;
  TSystemModulesScope modules;
  RegisterZoneKitResources();
  TRecordingZoneKitScope kit;
  ASSERT_TRUE(InitVirtualZone(false, true, false));
  Open();
  AddRow(u"bin\\view.dll", Pattern(3, 11));
  AddRow(u"ctl.OCX", Pattern(3, 12));
  const std::string out = fixture_.Folder("zone");
  TStringList written;
  EXPECT_TRUE(ExtractAllFiles(Utf8ToWide(out), u"", *table_, &written, true, true, u"APP.exe", true, true));
  std::map<std::string, Bytes> expected = Files();
  expected.erase("Docs/dontextract/a.txt");
  expected.erase("noex/setup.exe");
  for (const char* name : {"app.exe", "app.exe.manifest", "app.exe.config"}) {
    expected[std::string("app .exe") + (name + 7)] = expected[name];
    expected.erase(name);
  }
  expected["bin/view.dll"] = Pattern(3, 11);
  expected["ctl.OCX"] = Pattern(3, 12);
  EXPECT_FALSE(std::filesystem::exists(out));
  for (const auto& [name, bytes] : expected) {
    EXPECT_EQ(player_test::ReadFile(WideToUtf8(ZoneRealPath(Utf8ToWide(out + "/" + name)))), bytes) << name;
  }
  EXPECT_EQ(written.Count(), static_cast<int32_t>(expected.size()));
  std::vector<std::string> registered;
  for (const std::string& call : kit.Calls()) {
    if (call.starts_with("RegisterCOMLibrary(")) registered.push_back(call);
  }
  EXPECT_EQ(registered, (std::vector<std::string>{"RegisterCOMLibrary(" + out + "/bin/view.dll)",
                                                  "RegisterCOMLibrary(" + out + "/ctl.OCX)"}));
  FreeVirtualZone();
  UnregisterResource(u"VirtualZone", u"BIN");
  UnregisterResource(u"VirtualZone64", u"BIN");
}

TEST_F(ContainerEntriesTest, ReplaceFileContentCases) {
  Open();
  const std::string source = fixture_.Folder("source.bin");
  player_test::WriteFile(source, Pattern(7000, 20));
  // Replaces, keeping the stored spelling for a name in other case.
  EXPECT_TRUE(ReplaceFileContent(*table_, u"DOCS\\A.pdf", Utf8ToWide(source)));
  std::map<std::string, Bytes> stored;
  for (const auto& [name, bytes] : Files()) stored[WideToUtf8(player_test::EntryId(name))] = bytes;
  stored["Docs\\a.PDF"] = Pattern(7000, 20);
  EXPECT_EQ(Entries(), stored);
  table_->First();
  EXPECT_EQ(table_->FieldByName(u"Flags").AsInteger(), 0);
  // Inserts an entry not there.
  EXPECT_TRUE(ReplaceFileContent(*table_, u"New\\b.bin", Utf8ToWide(source)));
  stored["New\\b.bin"] = Pattern(7000, 20);
  EXPECT_EQ(Entries(), stored);
  // A missing source leaves the old row.
  {
    player_test::TLogRecorder log;
    EXPECT_FALSE(ReplaceFileContent(*table_, u"app.exe", Utf8ToWide(fixture_.Folder("missing.bin"))));
    EXPECT_TRUE(log.Lines().back().starts_with("Error replacing file content of Brisquet."));
  }
  EXPECT_EQ(Entries(), stored);
  // A failure after the delete rolls the delete back.
  table_->BeforePost = [](TDataSet&) { throw Exception(u"injected"); };
  EXPECT_FALSE(ReplaceFileContent(*table_, u"app.exe", Utf8ToWide(source)));
  table_->BeforePost = nullptr;
  EXPECT_FALSE(database_->InTransaction());
  EXPECT_EQ(Entries(), stored);
}

// The entry is found by a key search, not a walk of the table: the cursor
// moves a few times whatever the table holds, and only the named entry
// changes, not those whose names begin with its name.
TEST_F(ContainerEntriesTest, ReplaceFileContentSearchesTheKey) {
  Open();
  for (int i = 0; i < 300; ++i) AddRow(W("bulk\\" + std::to_string(i) + ".bin"), Pattern(8, i));
  std::map<std::string, Bytes> stored = Entries();
  const std::string source = fixture_.Folder("source.bin");
  player_test::WriteFile(source, Pattern(64, 77));
  int scrolls = 0;
  table_->AfterScroll = [&](TDataSet&) { ++scrolls; };
  EXPECT_TRUE(ReplaceFileContent(*table_, u"APP.EXE", Utf8ToWide(source)));
  table_->AfterScroll = nullptr;
  EXPECT_LE(scrolls, 5);
  stored["app.exe"] = Pattern(64, 77);
  EXPECT_EQ(Entries(), stored);
}

// The save thread replaces while the UI thread pumps its loop.
TEST_F(ContainerEntriesTest, ReplaceOnASecondThread) {
  Open();
  const std::string source = fixture_.Folder("source.bin");
  player_test::WriteFile(source, Pattern(300000, 21));
  std::atomic<bool> done{false};
  bool result = false;
  std::thread save([&] {
    result = ReplaceFileContent(*table_, u"app.exe", Utf8ToWide(source));
    done = true;
  });
  while (!done) Application().ProcessMessages();
  save.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(Entries().at("app.exe"), Pattern(300000, 21));
}

TEST(ContainerNames, SpaceBeforeExtension) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"app.exe", u"app .exe"},
      {u"app.exe.manifest", u"app .exe.manifest"},
      {u"app.exe.config", u"app .exe.config"},
      // The two double extensions come back in their usual spelling.
      {u"App.EXE.Manifest", u"App .exe.manifest"},
      {u"sub\\app.exe", u"sub\\app .exe"},
      {u"noext", u"noext ."},
      {u"a.b\\noext", u"a.b\\noext ."},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(SpaceBeforeExtension(name), expected) << WideToUtf8(name);
}

TEST(ContainerNames, SplitAtLastDot) {
  struct TCase {
    const char16_t* text;
    bool result;
    const char16_t* name;
    const char16_t* extension;
  };
  const TCase cases[] = {
      {u"a.b.c", true, u"a.b", u"c"},     {u"  movie.swf ", true, u"movie", u"swf"},
      {u"noext", false, u"noext", u""},   {u"trailing.", true, u"trailing", u""},
      {u".hidden", true, u"", u"hidden"}, {u"", false, u"", u""},
  };
  for (const TCase& c : cases) {
    WideString name = u"x";
    WideString extension = u"y";
    EXPECT_EQ(SplitAtLastDot(c.text, name, extension), c.result) << WideToUtf8(c.text);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(extension, c.extension);
  }
}

TEST(ContainerNames, NoExtractMarkers) {
  const std::pair<const char16_t*, bool> cases[] = {
      {u"noex\\setup.exe", true},  {u"docs\\dontextract\\a.txt", true}, {u"A\\NoExtract\\b", true},
      {u"NOEX\\x", true},          {u"mynoex\\a.txt", false},           {u"noex.txt", false},
      {u"a\\noexx\\b", false},     {u"dontextract\\a", true},
  };
  for (const auto& [name, marked] : cases) EXPECT_EQ(IsNoExtractEntry(name), marked) << WideToUtf8(name);
}

}  // namespace vlr_db_utils_entries_test
