// The container routines that open a container and read its settings, on
// containers made by make-container's library.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "dbengine/components/vlr_blob_stream.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "player-secrets/player_secrets.h"
#include "player/container_password.h"
#include "player/vlr_db_utils.h"
#include "tests/dbengine/components/support/vlr_test_sql_processor.h"
#include "tests/dbengine/vlr_child_process.h"
#include "tests/platform/ui/support/picture_bytes.h"
#include "tests/player/player_test_util.h"

namespace vlr_db_utils_open_test {

using player_test::Bytes;
using player_test::Pattern;
using player_test::ReadStream;

// A GIF header of 120 x 80 pixels.
Bytes PictureHeader() { return ui_test::GifBytes(120, 80); }

// The fixture holds the container file in fixture_, the open handles in database_ and table_, and
// the settings that an open reads in config_. Tests add their files first, then call Make, then
// Open.
class ContainerOpenTest : public ::testing::Test {
 protected:
  // This body runs before the members are destroyed, so table and database are closed while
  // fixture_ still exists. It also runs after tests that closed everything themselves or whose
  // last open failed, so closing has to accept null pointers.
  ~ContainerOpenTest() override { CloseDatabaseAndTable(database_, table_); }

  // Makes the container; config: the "XML" text ("" none).
  void Make(const std::string& config, bool deployed = false, bool two_column = false) {
    TContainerRequest request;
    if (!config.empty()) {
      player_test::WriteText(fixture_.Folder("config.xml"), config);
      request.ConfigFile = Utf8ToWide(fixture_.Folder("config.xml"));
    }
    // The file holds GIF bytes in spite of its .png name. SettingsFilesAndPictures later compares
    // the stored splash byte for byte and expects 120 by 80 pixels.
    player_test::WriteFile(fixture_.Folder("splash.png"), PictureHeader());
    request.SplashFile = Utf8ToWide(fixture_.Folder("splash.png"));
    request.Deployed = deployed;
    request.TwoColumn = two_column;
    // An empty string from the maker means success. A fatal assertion leaves only this helper, so
    // after a failed make the calling test still goes on to its next line.
    ASSERT_EQ(fixture_.Make(request), "");
  }

  // Mode 1 opens read-only, modes 2 and 3 writable, and mode 3 also keeps other processes out.
  // ignore_deployed defaults to true, so containers made as deployed open as well unless a test
  // asks otherwise.
  bool Open(int32_t mode, bool accept_empty = false, bool ignore_deployed = true) {
    return OpenContainer(fixture_.Path(), database_, table_, config_, false, accept_empty, ignore_deployed, mode);
  }

  // Sets the "XML" row's text through a writable open of the container.
  void SetXmlRow(const std::optional<std::string>& text) {
    // The settings table below finds its container through the database name "brisquetdb", so the
    // database has to be open before settings.Open.
    ASSERT_TRUE(OpenDatabaseAndTable(fixture_.Path(), database_, table_, false, false));
    vlr::TVLRTable settings;
    settings.SetDatabaseName("brisquetdb");
    settings.SetTableName(u"tblSetting");
    settings.Open();
    // An existing row is deleted first, so the insert replaces it and never adds a second one.
    // With nullopt the row just stays away, while an empty string still makes a row; the
    // configuration cases depend on that difference.
    if (settings.Locate(u"SettingName", Variant(WideString(u"XML")), {})) settings.Delete();
    if (text) {
      settings.Insert();
      settings.FieldByName(u"SettingName").SetAsString(u"XML");
      settings.FieldByName(u"Setting").SetAsString(Utf8ToWide(*text));
      settings.Post();
    }
    // The settings table is closed before the database it belongs to. Closing the container as
    // well lets the test's next Open start from a closed state.
    settings.Close();
    ASSERT_TRUE(CloseDatabaseAndTable(database_, table_));
  }

  player_test::TContainerFixture fixture_;
  std::unique_ptr<vlr::TVLRDatabase> database_;
  std::unique_ptr<vlr::TVLRTable> table_;
  TTolbeckConfig config_;
};

TEST_F(ContainerOpenTest, EntriesReadBackByTheirNamesInEveryCase) {
  // The sizes run from 0 to 5242883 bytes, and the names lie zero, one or two folders deep, which
  // gives the path counts 1, 2 and 3 checked below.
  const std::map<std::string, Bytes> files = {
      {"empty.txt", {}},
      {"one.bin", Pattern(1, 1)},
      {"Page.bin", Pattern(4096, 2)},
      {"Sub/Deep/Big.flv", Pattern(5 * 1024 * 1024 + 3, 3)},
      {"Sub/Movie.swf", Pattern(777, 4)},
  };
  fixture_.AddFiles(files);
  Make(player_test::kConfigXml);
  for (int32_t mode : {1, 2, 3}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(Open(mode));
    EXPECT_EQ(database_->GetReadOnly(), mode == 1);
    table_->SetIndexName(u"idx");
    for (const auto& [name, bytes] : files) {
      const WideString id = player_test::EntryId(name);
      for (const WideString& key : {id, LowerCase(id), UpperCase(id)}) {
        TStringList paths;
        // The leftover item shows that the list is cleared on each call: if it stayed, the count
        // below would be one too high.
        paths.Add(u"stale");
        WideString last;
        std::unique_ptr<vlr::TVLRBlobStream> blob = OpenDataBlob(key, *table_, paths, last);
        ASSERT_NE(blob, nullptr) << WideToUtf8(key);
        EXPECT_EQ(ReadStream(*blob), bytes);
        // The name comes back spelled as the caller passed it, not as the entry is stored.
        EXPECT_EQ(last, key);
        ASSERT_EQ(paths.Count(), name.find('/') == std::string::npos ? 1 : (name.starts_with("Sub/Deep") ? 3 : 2));
        // For a name without a backslash rfind gives npos, and npos + 1 wraps to 0, so substr
        // returns the whole name. Both sides are lowered because the key may be in any of the
        // three spellings.
        EXPECT_EQ(LowerCase(paths[paths.Count() - 1]), LowerCase(id.substr(id.rfind(u'\\') + 1)));
      }
    }
    TStringList paths;
    // A marker value, to show that a failed lookup leaves the variable untouched.
    WideString last = u"before";
    player_test::TLogRecorder log;
    EXPECT_EQ(OpenDataBlob(u"missing.swf", *table_, paths, last), nullptr);
    EXPECT_EQ(last, u"before");
    EXPECT_TRUE(log.Contains("Can not find data \"missing.swf\"..."));
    // The streams of the inner loop have gone out of scope by now, so none is still open on the
    // table when it closes.
    ASSERT_TRUE(CloseDatabaseAndTable(database_, table_));
  }
}

// The path list: an empty last piece is not added, inner empty pieces are.
TEST_F(ContainerOpenTest, PathListOfAnEntryEndingInABackslash) {
  fixture_.AddFiles({{"a.txt", Pattern(3, 1)}});
  Make(player_test::kConfigXml);
  ASSERT_TRUE(Open(2));
  table_->Insert();
  // Unescaped, the ID is x, two backslashes, y and one backslash. Split at the backslashes it
  // gives x, an empty piece, y and an empty last piece, of which the first three are kept.
  table_->FieldByName(u"ID").SetAsString(u"x\\\\y\\");
  table_->Post();
  table_->SetIndexName(u"idx");
  TStringList paths;
  WideString last;
  ASSERT_NE(OpenDataBlob(u"x\\\\y\\", *table_, paths, last), nullptr);
  ASSERT_EQ(paths.Count(), 3);
  EXPECT_EQ(paths[0], u"x");
  EXPECT_EQ(paths[1], u"");
  EXPECT_EQ(paths[2], u"y");
}

// The configuration cases, each with the exact line it logs.
TEST_F(ContainerOpenTest, ConfigurationCases) {
  // The fields xml, mode and accept_empty are the input of a case; opened, line and row_made are
  // what it must lead to.
  struct TCase {
    const char* name;
    std::optional<std::string> xml;  // nullopt: no "XML" row
    int32_t mode;
    bool accept_empty;
    bool opened;
    const char* line;       // the line it must log ("" none)
    bool row_made;          // an empty "XML" row exists afterwards
  };
  // A missing row is created empty by a writable open, which still fails because accept_empty is
  // false. A read-only open cannot create the row, so it fails even with accept_empty set.
  const TCase cases[] = {
      {"valid", player_test::kConfigXml, 2, false, true, "", false},
      {"empty accepted", "", 2, true, true, "", false},
      {"empty refused", "", 2, false, false, "No XML at opening the project!", false},
      {"missing, writable", std::nullopt, 2, false, false, "Creating Setting entry...", true},
      {"missing, read-only", std::nullopt, 1, true, false, "Error reading XML from table!", false},
      {"reader error", "<Brisquet/>", 2, false, false, "Error 4 reading Config.", false},
  };
  fixture_.AddFiles({{"a.txt", Pattern(3, 1)}});
  Make(player_test::kConfigXml);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // This runs before the recorder is made, so the log holds only what the Open under test
    // writes, not the lines of this preparing open.
    SetXmlRow(c.xml);
    player_test::TLogRecorder log;
    EXPECT_EQ(Open(c.mode, c.accept_empty), c.opened);
    // An empty text skips the check; it does not demand that nothing was logged.
    if (*c.line != '\0') {
      EXPECT_TRUE(log.HasLineStarting(c.line)) << c.line;
    }
    if (c.opened) {
      EXPECT_NE(database_, nullptr);
      EXPECT_NE(table_, nullptr);
    } else {
      EXPECT_TRUE(log.Contains("Config can not be read from Database " + WideToUtf8(fixture_.Path()) + "."));
      EXPECT_EQ(database_, nullptr);
      EXPECT_EQ(table_, nullptr);
    }
    if (c.row_made) {
      // The row made empty is there now: with accept-empty the open succeeds.
      CloseDatabaseAndTable(database_, table_);
      // Mode 1 cannot add the row itself, as the read-only case shows, so success here means that
      // the failed open had stored it.
      EXPECT_TRUE(Open(1, true));
    }
    CloseDatabaseAndTable(database_, table_);
  }
  // The last case left settings that the reader rejects, so the valid text is put back before a
  // field of the configuration is checked.
  SetXmlRow(player_test::kConfigXml);
  ASSERT_TRUE(Open(1));
  EXPECT_EQ(config_.Productname, u"Sample");
}

// Every failure of OpenContainer leaves both variables nil.
TEST_F(ContainerOpenTest, FailuresLeaveNothingOpen) {
  fixture_.AddFiles({{"a.txt", Pattern(3, 1)}});
  Make(player_test::kConfigXml, /*deployed=*/true);
  {
    player_test::TLogRecorder log;
    EXPECT_FALSE(OpenContainer(fixture_.Path() + u"x", database_, table_, config_, false, false, true, 2));
    EXPECT_TRUE(log.Contains("Databasefile " + WideToUtf8(fixture_.Path()) + "x can not be found."));
    EXPECT_EQ(database_, nullptr);
    EXPECT_EQ(table_, nullptr);
  }
  {
    player_test::TLogRecorder log;
    // Only ignore_deployed differs from the successful open further down, so it is the deployed
    // mark set by Make that causes this refusal.
    EXPECT_FALSE(Open(2, false, /*ignore_deployed=*/false));
    EXPECT_TRUE(log.Contains("Can not open a Vardex database."));
    EXPECT_EQ(database_, nullptr);
    EXPECT_EQ(table_, nullptr);
  }
  EXPECT_TRUE(Open(2, false, /*ignore_deployed=*/true));
  CloseDatabaseAndTable(database_, table_);
  {
    // The secrets are shared by the whole process, so a copy is kept to put back after the open
    // with the wrong password.
    const TPlayerSecrets saved = PlayerSecrets();
    TPlayerSecrets other = saved;
    other.ContainerPasswordText = WrapContainerPassword(u"another password");
    SetPlayerSecrets(other);
    player_test::TLogRecorder log;
    // EXPECT_FALSE goes on after a failure, so the saved secrets are restored either way.
    // ASSERT_FALSE would return first and leave the wrong password in place for later tests.
    EXPECT_FALSE(Open(2));
    SetPlayerSecrets(saved);
    EXPECT_TRUE(log.Contains("Database " + WideToUtf8(fixture_.Path()) + " can not be opened."));
    EXPECT_EQ(database_, nullptr);
    EXPECT_EQ(table_, nullptr);
  }
}

// Once the container is open, neither the database component's cipher
// parameters nor its session's hold the password; pages are still read and
// written (a large entry read whole, one replaced), and it opens again.
TEST_F(ContainerOpenTest, ThePasswordIsWipedOnceTheContainerIsOpen) {
  fixture_.AddFiles({{"big.bin", Pattern(300 * 1024, 7)}, {"a.txt", Pattern(3, 1)}});
  Make(player_test::kConfigXml);
  bool replaced = false;
  // The first pass reads the original entries, the second replaces a.txt and reads it in the same
  // session, and the third finds the replacement after a close and a new read-only open.
  for (const int32_t mode : {1, 2, 1}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(Open(mode));
    EXPECT_TRUE(database_->CryptoParams().GetPassword().empty());
    ASSERT_NE(database_->Handle(), nullptr);
    EXPECT_TRUE(database_->Handle()->CryptoParams().Password.empty());
    table_->SetIndexName(u"idx");
    TStringList path;
    WideString last;
    std::unique_ptr<vlr::TVLRBlobStream> blob = OpenDataBlob(u"big.bin", *table_, path, last);
    ASSERT_TRUE(blob);
    EXPECT_EQ(ReadStream(*blob), Pattern(300 * 1024, 7));
    // The stream is released first, so none from this table is open while an entry is replaced.
    blob.reset();
    if (mode == 2) {
      player_test::WriteFile(fixture_.Folder("new.txt"), Pattern(5000, 9));
      EXPECT_TRUE(ReplaceFileContent(*table_, u"a.txt", Utf8ToWide(fixture_.Folder("new.txt"))));
      // The flag is never reset: a.txt is expected with 3 bytes in the first pass and with 5000 in
      // the second and third.
      replaced = true;
    }
    blob = OpenDataBlob(u"a.txt", *table_, path, last);
    ASSERT_TRUE(blob);
    EXPECT_EQ(ReadStream(*blob), replaced ? Pattern(5000, 9) : Pattern(3, 1));
    blob.reset();
    ASSERT_TRUE(CloseDatabaseAndTable(database_, table_));
  }
}

// The older two-column layout: a read-only open leaves it; a writable open
// asks the SQL layer for the column and fails while it has no processor.
TEST_F(ContainerOpenTest, TwoColumnContainerAndTheFlagsUpgrade) {
  fixture_.AddFiles({{"a.txt", Pattern(3, 1)}});
  Make(player_test::kConfigXml, false, /*two_column=*/true);
  ASSERT_TRUE(Open(1));
  // Still two fields, so the read-only open has not added the column.
  EXPECT_EQ(table_->FieldDefs().Count(), 2);
  CloseDatabaseAndTable(database_, table_);
  {
    player_test::TLogRecorder log;
    EXPECT_FALSE(Open(2));
    EXPECT_TRUE(log.Contains("New Field \"Flags\" must be added..."));
    EXPECT_EQ(database_, nullptr);
  }
  {
    // The test processor returns no cursor, which the open accepts for this statement. It is
    // registered for this block only, so the listing of entries below runs without one.
    vlr::components_test::TTestSQLProcessorScope processors(
        [](vlr::components_test::TTestSQLProcessor&) -> std::unique_ptr<vlr::TVLRCursor> { return nullptr; });
    EXPECT_TRUE(Open(2));
    const auto& runs = processors.Log().Runs;
    // The whole upgrade is a single statement, sent to the database named "brisquetdb".
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(processors.Log().Defaults.DatabaseName, "brisquetdb");
    EXPECT_EQ(runs[0].SQLText, u"ALTER TABLE tblData ADD (Flags integer DEFAULT 0);\r\n");
  }
  // Without the SQL layer's processor the list of entries fails too.
  TStringList ids;
  player_test::TLogRecorder log;
  EXPECT_FALSE(ReadAllFileIds(ids));
  // The size is tested first, so the first line is not read from an empty list.
  EXPECT_TRUE(log.Lines().size() == 1 && log.Lines()[0].starts_with("Error reading all files from Brisquet.") &&
              log.Lines()[0].find("30340") != std::string::npos);
  CloseDatabaseAndTable(database_, table_);
}

TEST_F(ContainerOpenTest, SettingsFilesAndPictures) {
  fixture_.AddFiles({{"a.txt", Pattern(3, 1)}});
  Make(player_test::kConfigXml);
  ASSERT_TRUE(Open(1));
  const std::string target = fixture_.Folder("splash-out.png");
  EXPECT_TRUE(ReadFileFromTable(Utf8ToWide(target), u"SplashImage"));
  EXPECT_EQ(player_test::ReadFile(target), PictureHeader());
  {
    player_test::TLogRecorder log;
    // Make stores a splash image but no icon, so this ID has no row.
    EXPECT_FALSE(ReadFileFromTable(Utf8ToWide(target), u"IconImage"));
    EXPECT_TRUE(log.Contains("ID IconImage can not be found in database."));
  }
  TPicture picture;
  EXPECT_TRUE(ReadGDIPPictureFromTable(picture, u"SplashImage"));
  EXPECT_EQ(picture.Width(), 120);
  EXPECT_EQ(picture.Height(), 80);
  // A missing row is no failure.
  TPicture none;
  // ReadFileFromTable returns false for the same missing ID, but this function returns true and
  // leaves the picture at width 0. Its result alone does not tell whether a picture was loaded.
  EXPECT_TRUE(ReadGDIPPictureFromTable(none, u"IconImage"));
  EXPECT_EQ(none.Width(), 0);
  // A table that cannot be opened is.
  player_test::TLogRecorder log;
  // The third argument names the database to read from; an unknown name makes opening the table
  // fail.
  EXPECT_FALSE(ReadGDIPPictureFromTable(none, u"SplashImage", u"no such alias"));
  EXPECT_TRUE(log.HasLineStarting("Error reading image from database in ReadGDIPPictureFromTable. Error: "));
}

// Data that is no picture: logged, still True.
TEST_F(ContainerOpenTest, APictureThatDoesNotLoad) {
  fixture_.AddFiles({{"a.txt", Pattern(3, 1)}});
  // Make would write its own GIF header as the splash file, so this test builds the request
  // itself.
  TContainerRequest request;
  player_test::WriteText(fixture_.Folder("splash.png"), "no picture at all");
  request.SplashFile = Utf8ToWide(fixture_.Folder("splash.png"));
  ASSERT_EQ(fixture_.MakeWithConfig(player_test::kConfigXml, request), "");
  ASSERT_TRUE(Open(1));
  TPicture picture;
  player_test::TLogRecorder log;
  // The result covers reading the row, not decoding the picture: the failed load is only logged,
  // and the closing success line follows it.
  EXPECT_TRUE(ReadGDIPPictureFromTable(picture, u"SplashImage"));
  EXPECT_TRUE(log.HasLineStarting("loading image failed in ReadGDIPPictureFromTable "));
  EXPECT_TRUE(log.Contains("Image successfully read"));
}

// A second process opens a container held in mode 2 and is kept out by
// mode 3.
TEST_F(ContainerOpenTest, ASecondProcessSharesModeTwoAndNotModeThree) {
  fixture_.AddFiles({{"a.txt", Pattern(3, 1)}});
  Make(player_test::kConfigXml);
  // The child runs DISABLED_SecondProcess with the container's path as its target. It touches the
  // container only after receiving '2', then answers 'Y' if its own open in mode 2 worked and 'N'
  // if not.
  vlr::test_util::TChildRun child("ContainerOpenTest.DISABLED_SecondProcess", WideToUtf8(fixture_.Path()),
                                  fixture_.Folder("child-output.txt"));
  ASSERT_TRUE(Open(2));
  child.Send('2');
  // Waiting for the answer keeps the two processes in step: the child has finished its attempt
  // before the parent closes the container.
  EXPECT_EQ(child.Receive(), 'Y');
  CloseDatabaseAndTable(database_, table_);
  ASSERT_TRUE(Open(3));
  // The child asks for mode 2 again, so only the parent's change to mode 3 explains the refusal.
  child.Send('2');
  EXPECT_EQ(child.Receive(), 'N');
  CloseDatabaseAndTable(database_, table_);
  // Any message other than '2' ends the child's loop.
  child.Send('q');
  child.Finish();
}

// GoogleTest leaves out tests with the DISABLED_ prefix unless they are asked for. If it is run
// without a parent process, there is no link and the test skips itself.
TEST_F(ContainerOpenTest, DISABLED_SecondProcess) {
  const std::optional<vlr::test_util::TParentLink> link = vlr::test_util::ParentLink();
  if (!link) GTEST_SKIP() << "run by the test above";
  ::alarm(120);
  for (char message = link->Receive(); message == '2'; message = link->Receive()) {
    const bool opened = OpenContainer(Utf8ToWide(link->Target), database_, table_, config_, false, false, true, 2);
    // The container is closed before the answer goes out, so the parent can reopen it in another
    // mode as soon as it has read the answer.
    CloseDatabaseAndTable(database_, table_);
    link->Send(opened ? 'Y' : 'N');
  }
}

// The sample the build makes from tests/player/sample/.
TEST_F(ContainerOpenTest, TheBuildsSampleOpens) {
  ASSERT_TRUE(OpenContainer(Utf8ToWide(VLR_TEST_SAMPLE), database_, table_, config_, false, false, true, 1));
  EXPECT_EQ(config_.Productname, u"Test sample");
  table_->SetIndexName(u"idx");
  TStringList paths;
  WideString last;
  // Entry IDs separate folders with a backslash, unlike the paths of the file system.
  std::unique_ptr<vlr::TVLRBlobStream> blob = OpenDataBlob(u"sub\\movie.swf", *table_, paths, last);
  ASSERT_NE(blob, nullptr);
  const Bytes bytes = ReadStream(*blob);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "a movie in a sub-folder\n");
}

}  // namespace vlr_db_utils_open_test
