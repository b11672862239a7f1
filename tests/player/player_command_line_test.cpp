// The command line at argument level: the player's options, what is passed
// on to started programs, the protected-video index file and the default
// containers beside the player.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/rtl/text.h"
#include "platform/win/command_line.h"
#include "player/player_command_line.h"
#include "support/command_line_helpers.h"
#include "tests/player/player_test_util.h"

namespace {

using player_test::Bytes;
using player_test::TLogRecorder;

// An empty text stays an argument of its own, which the pass-through tests depend on.
std::vector<WideString> Args(std::initializer_list<const char16_t*> texts) {
  std::vector<WideString> args;
  for (const char16_t* text : texts) args.emplace_back(text);
  return args;
}

TEST(PlayerCommandLine, OptionsAreExactTheLastWinsAndNoneInLastPlace) {
  struct Case {
    std::vector<WideString> argv;
    const char16_t* f;
  };
  // A "-f" in last place has no value and is passed over, so "-f a -f" still gives "a" and a lone
  // "-f" gives the default.
  const Case cases[] = {
      {Args({u"player", u"-f", u"a", u"-f", u"b"}), u"b"},
      {Args({u"player", u"-f", u"a", u"-f"}), u"a"},
      {Args({u"player", u"-F", u"a"}), u""},
      {Args({u"player", u"-f"}), u""},
      {Args({u"player", u"x", u"-f", u"with blank"}), u"with blank"},
  };
  for (const Case& c : cases) {
    SetCommandLine(c.argv);
    EXPECT_EQ(GetParamValue(u"f", u""), c.f);
  }
  SetCommandLine(Args({u"player", u"-testdrive"}));
  // Unlike an option with a value, a plain switch counts in last place too.
  EXPECT_TRUE(HasParam(u"testdrive"));
  EXPECT_FALSE(HasParam(u"TestDrive"));
  // The command line is shared by the whole process, so it is set back to the bare program name
  // for later tests.
  SetCommandLine(Args({u"player"}));
}

TEST(PlayerCommandLine, PassThroughDropsThePlayersOwnOptions) {
  struct Case {
    const char* name;
    std::vector<WideString> in;
    std::vector<WideString> out;
  };
  // An option of the player goes together with the argument after it, except "-testdrive", which
  // goes alone: "next" stays. Unknown options such as "-x" and "-reg" are kept, and these lists
  // have no program name in front.
  const Case cases[] = {
      // The Part's example, at argument level: the quoted texts are single
      // arguments and stay so.
      {"example", Args({u"-f", u"C:\\my files\\a.qxeexe", u"-x", u"1", u"two words"}),
       Args({u"-x", u"1", u"two words"})},
      {"every option with its value",
       Args({u"-l", u"a", u"-f", u"b", u"-ipdf", u"c", u"-ex", u"d", u"-load", u"e", u"-exp", u"f", u"-exs", u"g",
             u"-wuxvideo", u"h", u"-video", u"i", u"keep"}),
       Args({u"keep"})},
      {"testdrive alone", Args({u"-testdrive", u"next"}), Args({u"next"})},
      {"option in last place", Args({u"a", u"-load"}), Args({u"a"})},
      {"other case is not an option", Args({u"-F", u"x"}), Args({u"-F", u"x"})},
      {"hard arguments unchanged", Args({u"", u"a \"quoted\" b", u"back\\\\slash\\", u"-reg"}),
       Args({u"", u"a \"quoted\" b", u"back\\\\slash\\", u"-reg"})},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildPassThroughParams(c.in), c.out) << c.name;

  // Without an argument the function reads the process's command line and leaves out the program
  // name as well.
  SetCommandLine(Args({u"player", u"-f", u"x", u"y z"}));
  EXPECT_EQ(BuildPassThroughParams(), Args({u"y z"}));
  SetCommandLine(Args({u"player"}));
}

TEST(PlayerCommandLine, StartParametersSplitTheConfiguredTextOnly) {
  // Quotation marks group words only in the configured text: "b c" becomes one argument without
  // its marks, while the given argument keeps the marks around y and the empty one is not dropped.
  EXPECT_EQ(StartParameters(u"/a \"b c\"", Args({u"x \"y\"", u""})), Args({u"/a", u"b c", u"x \"y\"", u""}));
  EXPECT_EQ(StartParameters(u"", Args({u"p"})), Args({u"p"}));
  std::vector<WideString> args = Args({u"/a"});
  // The text is joined on without a blank and keeps its quotation marks. With an empty list it
  // becomes the first argument.
  AppendToLastArgument(args, u"\"movie.wuxvideo\"");
  EXPECT_EQ(args, Args({u"/a\"movie.wuxvideo\""}));
  std::vector<WideString> none;
  AppendToLastArgument(none, u"\"movie.wuxvideo\"");
  EXPECT_EQ(none, Args({u"\"movie.wuxvideo\""}));
}

TEST(PlayerCommandLine, SpecialVersionsAreSixOtherNames) {
  EXPECT_TRUE(IsSpecialVersion(u"/opt/x/Vantor-Author"));
  EXPECT_TRUE(IsSpecialVersion(u"vantor-preview"));
  EXPECT_FALSE(IsSpecialVersion(u"/opt/x/vantor-player"));
  // Only the last part of the path decides; a folder with a special name does not count.
  EXPECT_FALSE(IsSpecialVersion(u"/opt/vantor-author/vantor-player"));
}

// The process id and the test name are both in the folder's name, so tests running at the same
// time do not share files. The index file goes to "media" and the player's own files to "player".
class VideoIndexFile : public ::testing::Test {
 protected:
  void SetUp() override {
    FFolder = std::filesystem::temp_directory_path() /
              ("vlr-index-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(FFolder);
    std::filesystem::create_directories(FFolder / "player");
    std::filesystem::create_directories(FFolder / "media");
  }
  void TearDown() override { std::filesystem::remove_all(FFolder); }

  // An index file whose 128 name bytes at 36 hold the name (UTF-16LE),
  // padded with the byte given.
  std::string WriteIndex(const std::u16string& name, size_t total = 200, uint8_t pad = 0) {
    // The first 36 bytes are set to 0xEE, so a reader starting too early would not find the name.
    // The file's path is the same on each call, so a new index replaces the one before.
    Bytes bytes(total, pad);
    for (size_t i = 0; i < 36 && i < total; ++i) bytes[i] = 0xEE;
    // The condition needs room for both bytes of a character, so a short total cuts the name
    // instead of writing past the buffer.
    for (size_t i = 0; i < name.size() && 36 + 2 * i + 1 < total; ++i) {
      bytes[36 + 2 * i] = static_cast<uint8_t>(name[i] & 0xFF);
      bytes[36 + 2 * i + 1] = static_cast<uint8_t>(name[i] >> 8);
    }
    const std::string path = (FFolder / "media" / "movie.wuxvideo").string();
    player_test::WriteFile(path, bytes);
    return path;
  }
  WideString Path(const std::string& relative) const { return Utf8ToWide((FFolder / relative).string()); }

  std::filesystem::path FFolder;
};

TEST_F(VideoIndexFile, NameEndsAtNulOrAfter64Characters) {
  EXPECT_EQ(ReadVideoIndexFile(Utf8ToWide(WriteIndex(u"sub\\c.qxefile"))), u"sub\\c.qxefile");
  // No NUL among the 128 bytes: 64 characters.
  EXPECT_EQ(ReadVideoIndexFile(Utf8ToWide(WriteIndex(u"", 200, 0x41))), WideString(64, u'\u4141'));
  TLogRecorder log;
  // The name field ends at 36 + 128 = 164 bytes, so 163 is one too few. The reading fails even
  // though the name itself is complete.
  EXPECT_EQ(ReadVideoIndexFile(Utf8ToWide(WriteIndex(u"short.qxefile", 163))), u"");
  EXPECT_TRUE(log.HasLineStarting("Error reading video index file"));
  EXPECT_EQ(ReadVideoIndexFile(Path("media/none.wuxvideo")), u"");
}

TEST_F(VideoIndexFile, ContainerIsFoundBelowTheIndexFolderOrBesideThePlayer) {
  player_test::WriteFile((FFolder / "player" / "c.qxefile").string(), {1});
  const WideString player_folder = Path("player");
  const WideString index = Utf8ToWide(WriteIndex(u"sub\\c.qxefile"));
  // The sub-folder is missing: the same-named file beside the player.
  EXPECT_EQ(LocateContainerOfIndexFile(index, player_folder), Path("player/c.qxefile"));
  std::filesystem::create_directories(FFolder / "media" / "sub");
  player_test::WriteFile((FFolder / "media" / "sub" / "c.qxefile").string(), {1});
  // Both files exist now, and the one below the index file's folder comes first.
  EXPECT_EQ(LocateContainerOfIndexFile(index, player_folder), Path("media/sub/c.qxefile"));

  // Names that would lead out of the index file's folder name nothing.
  TLogRecorder log;
  // The first name leads to a file that does exist, so it is refused for its form and not because
  // nothing was found.
  for (const char16_t* refused : {u"..\\player\\c.qxefile", u"/etc/passwd", u"C:\\x.qxefile"}) {
    EXPECT_EQ(LocateContainerOfIndexFile(Utf8ToWide(WriteIndex(refused)), player_folder), u"") << U8(refused);
  }
  EXPECT_TRUE(log.Contains("empty path in wuxvideo file"));
  // Neither exists: the first path, logged.
  log.Clear();
  // A path that is not empty is therefore no proof that the container exists; the caller still has
  // to expect a missing file.
  EXPECT_EQ(LocateContainerOfIndexFile(Utf8ToWide(WriteIndex(u"gone.qxefile")), player_folder),
            Path("media/gone.qxefile"));
  EXPECT_TRUE(log.HasLineStarting("Databasefile "));
}

// The candidates are the player's path with different extensions, and the player's own file need
// not exist. With all three present ".qxeexe" wins although ".qxeswf" was written after it, so the
// fixed order decides and not the age of the files.
TEST_F(VideoIndexFile, TheLastExistingDefaultContainerWins) {
  const WideString player = Path("player/vantor-player");
  EXPECT_EQ(FindDefaultContainer(player), u"");
  player_test::WriteFile((FFolder / "player" / "vantor-player.qxefile").string(), {1});
  EXPECT_EQ(FindDefaultContainer(player), Path("player/vantor-player.qxefile"));
  player_test::WriteFile((FFolder / "player" / "vantor-player.qxeexe").string(), {1});
  player_test::WriteFile((FFolder / "player" / "vantor-player.qxeswf").string(), {1});
  EXPECT_EQ(FindDefaultContainer(player), Path("player/vantor-player.qxeexe"));
}

}  // namespace
