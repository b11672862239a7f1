/*
 * Checks a configuration record by way of its key table, which gives each key a name, a secrecy
 * flag and a value text. Records come from ResetData, from reading a document that lacks the keys,
 * or from FilledConfig; TakeOver then merges one record into another and LogAll prints one. Key
 * counts and log positions are fixed numbers, so adding or moving a key means changing them here.
 * The random source and the help server host are shared by the whole process, so a test that
 * replaces one puts it back before it ends.
 */
#include "container-config/tolbeck_config.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "container-config/tolbeck_config_keys.h"
#include "platform/rtl/random.h"
#include "platform/rtl/text.h"
#include "platform/win/files.h"
#include "support/application_info.h"
#include "tests/container-config/config_test_support.h"
#include "tests/support/recording_log.h"

namespace {

// Accepts ASCII only, so an accented letter in a folder name would fail the tests that use it.
bool IsLetterOrDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Restores the run-time library's generator.
class TRandomSourceScope {
 public:
  // The function stays installed until the destructor hands over an empty one, so whatever it
  // captures by reference must outlive this object.
  explicit TRandomSourceScope(std::function<uint32_t()> source) { SetRandomSource(std::move(source)); }
  ~TRandomSourceScope() { SetRandomSource({}); }
};

// Comparing addresses as well as names shows that a lookup returns the table's own entry, and the
// set of names shows that no name occurs twice. Lookup is case-sensitive: OEM is found and oem
// gives null. The log order has 126 entries against 130 keys, so some keys are not logged.
TEST(TolbeckConfigTest, KeyTableHasEveryKeyOnceAndFindsThemByName) {
  EXPECT_EQ(ConfigKeys().size(), 130u);
  std::set<std::u16string> names;
  for (const TConfigKey& key : ConfigKeys()) {
    names.insert(key.Name);
    EXPECT_EQ(FindConfigKey(key.Name), &key);
  }
  EXPECT_EQ(names.size(), 130u);
  EXPECT_EQ(FindConfigKey(u"oem"), nullptr);
  EXPECT_EQ(std::u16string(ConfigKeys().front().Name), u"OEM");
  EXPECT_EQ(std::u16string(ConfigKeys().back().Name), u"GeneratorMinorVersion");
  EXPECT_EQ(std::u16string(ConfigKeysInReaderOrder()[5]->Name), u"VideoStartFile");
  EXPECT_EQ(ConfigKeysInLogOrder().size(), 126u);
  std::set<std::u16string> secrets;
  for (const TConfigKey& key : ConfigKeys()) {
    if (key.IsSecret()) secrets.insert(key.Name);
  }
  // The whole set is compared, so a key that gains or loses its secret flag fails here. The flag
  // decides which values become stars when passwords are removed.
  EXPECT_EQ(secrets, (std::set<std::u16string>{u"MacProjectPassword", u"FTPPassword", u"PDFOpenPassword",
                                                u"PDFOwnerPassword", u"PDFUserPassword", u"VideoEncryptionKey",
                                                u"OwnVideoEncryptionKey"}));
}

// The keys whose Missing value (element absent) and Reset value differ, as
// value texts: {key, missing, reset}.
const std::map<std::string, std::pair<std::string, std::string>> kMissingDiffersFromReset = {
    {"MacAppInvokeType", {"0", "1"}},
    {"DisableVideoMenu", {"true", "false"}},
    {"DisableVideoTimeline", {"true", "false"}},
    {"PublishEXEExtractToCurrent", {"false", "true"}},
    {"UseAlwaysRelative", {"true", "false"}},
    {"ConvertAllHyperlinks", {"true", "false"}},
    {"UseControlBar", {"true", "false"}},
    {"ExeExtractAllFiles", {"false", "true"}},
    {"PDFAllowPrinting", {"false", "true"}},
    {"PDFAllowPrintingMac", {"false", "true"}},
    {"PDFAllowFormFilling", {"false", "true"}},
    {"PDFMenubar", {"false", "true"}},
    {"PDFBookmarksOnOpen", {"true", "false"}},
    {"PDFThumbnailsOnOpen", {"true", "false"}},
    {"DoNotEncryptPDFs", {"true", "false"}},
    {"PDFStartInFullscreenMode", {"true", "false"}},
    {"PDFShowCloseButton", {"true", "false"}},
    {"UseCustomIcon", {"true", "false"}},
};

// Two kinds of default exist: the value after ResetData, and the value a key takes when a document
// is read without its element. A key in the map above must show exactly its two texts, such as
// UseCustomIcon with true when missing and false after a reset; a key outside it must give the
// same text both ways.
TEST(TolbeckConfigTest, ResetAndMissingValuesDifferOnlyWhereTheyShould) {
  TRecordingLog log;
  TTolbeckConfig reset;
  reset.ResetData();
  TTolbeckConfig missing;
  // An unknown element is enough for result 0 and leaves all the keys missing. With nothing inside
  // Default the read would return 4 and stop before it gave out any missing values.
  ASSERT_EQ(missing.ReadFromXMLString(u"<Brisquet><Default><Unknown>1</Unknown></Default></Brisquet>"), 0);
  for (const TConfigKey& key : ConfigKeys()) {
    const std::string name = U8(key.Name);
    SCOPED_TRACE(name);
    if (name == "ExtractExePath") continue;  // random in both, checked elsewhere
    // Kept out of the map because its reset value is computed from the host and the program
    // version, while a missing element gives empty text.
    if (name == "HelpLink") {
      EXPECT_EQ(ValueText(missing, "HelpLink"), "");
      EXPECT_EQ(reset.HelpLink, BuildHelpUrl());
      continue;
    }
    const auto differing = kMissingDiffersFromReset.find(name);
    if (differing == kMissingDiffersFromReset.end()) {
      EXPECT_EQ(ValueText(missing, name.c_str()), ValueText(reset, name.c_str()));
    } else {
      EXPECT_EQ(ValueText(missing, name.c_str()), differing->second.first);
      EXPECT_EQ(ValueText(reset, name.c_str()), differing->second.second);
    }
  }
}

// Pins the missing values as literal texts. The comparison with the reset record would not notice
// if both defaults of a key changed together; this one would.
TEST(TolbeckConfigTest, MissingValuesAreThoseThePlayerExpects) {
  TRecordingLog log;
  TTolbeckConfig config;
  ASSERT_EQ(config.ReadFromXMLString(u"<Brisquet><Default><Unknown/></Default></Brisquet>"), 0);
  const std::map<std::string, std::string> expected = {
      {"Productname", ""}, {"StartFile", ""}, {"AppVersion", ""}, {"Languages", ""}, {"DefaultLanguage", ""},
      {"VideoStartFile", ""}, {"VideoStreamingStartURL", ""}, {"ExeStartParam", ""}, {"PPTViewerDownloadURL", ""},
      {"ExcelViewerDownloadURL", ""}, {"WordViewerDownloadURL", ""}, {"VideoEncryptionKey", ""},
      {"OwnVideoEncryptionKey", ""}, {"PlayerSizeType", "1"}, {"PlayerWidth", "0"}, {"PlayerHeight", "0"},
      {"ControlBarPosition", "3"}, {"WUXModule", "0"}, {"AllowPrint", "false"}, {"IsVideoProject", "false"},
      {"Has64BitSupport", "false"}, {"ShowSplash", "false"}, {"UseAdvancedMenu", "false"},
      {"MaintainOriginalPath", "false"}, {"ExeDeleteAllFiles", "false"}, {"ExeRunUnprotected", "false"},
      {"PDFStartFromInstFolder", "false"}, {"CompatibilityMode", "false"}, {"UseOwnVideoEncryptionKey", "false"},
      {"ShowProgressWindow", "false"}, {"RegisterDLLOCX", "false"}, {"AllowDisplayVirtualFiles", "false"},
      {"PPTAllowSave", "false"}, {"ExcelAllowSave", "false"}, {"WordAllowSave", "false"},
      {"PPTExtractAll", "false"}, {"ExcelExtractAll", "false"}, {"WordExtractAll", "false"},
      {"PPTStartPresentation", "false"}, {"PPTAllowPPTViewer", "false"}, {"ExcelAllowXLSViewer", "false"},
      {"WordAllowDOCViewer", "false"}, {"OfficeAllowMultipleInstances", "false"}, {"SavePDFChanges", "false"},
      {"SavePDFChangesNoCommenting", "false"}, {"ExeExtractAllFiles", "false"},
      {"CloseVideoAfterPlayback", "true"}, {"UseWUXPDFViewer", "true"}, {"ExtractToRamDisk", "true"},
      {"EveryFileInItsOwnVardex", "true"}, {"DisableVideoMenu", "true"}, {"DisableVideoTimeline", "true"},
      {"UseCustomIcon", "true"}, {"UseAlwaysRelative", "true"}, {"ConvertAllHyperlinks", "true"},
      {"UseControlBar", "true"}};
  for (const auto& [name, value] : expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ValueText(config, name.c_str()), value);
  }
}

TEST(TolbeckConfigTest, HelpLinkIsBuiltFromTheHostSettingAndTheProgramVersion) {
  // The expected version is taken from the running test program, so the address follows that
  // program and needs no fixed number here.
  const WideString version = BuildVersionText(GetModuleFileName());
  EXPECT_EQ(BuildHelpUrl(),
            u"http://help.hallvik.example/onlinehelp/brisquet/" + version + u"/player/help/index.html");
  // ResetData builds the link when it is called, so the new host must be set first. It is shared
  // state, and the default is put back at the end for the tests that follow.
  SetHelpServerHost(u"help.test");
  TTolbeckConfig config;
  config.ResetData();
  EXPECT_EQ(config.HelpLink, u"http://help.test/onlinehelp/brisquet/" + version + u"/player/help/index.html");
  SetHelpServerHost(kDefaultHelpServerHost);
}

TEST(TolbeckConfigTest, RandomExtractExePathHasTheLengthOfItsDrawnCount) {
  // The first draw picks the count (12 + Random(8)), the others the codes.
  const struct {
    // The number is shifted into the top three bits, which is what Random(8) returns: 5u << 29
    // yields 5 and so a count of 12 + 5 = 17. The cases show where the length steps up: count 12
    // gives 19 characters, 13 and 16 give 25, 17 and 19 give 31.
    uint32_t count_draw;
    // Zero and 0xFFFFFFFF are the ends of the generator's range, so they check that the extreme
    // codes still give letters or digits.
    uint32_t code_draw;
    size_t length;
  } cases[] = {{0u << 29, 0, 19},          {1u << 29, 0xFFFFFFFF, 25}, {4u << 29, 0x12345678, 25},
               {5u << 29, 0xFFFFFFFF, 31}, {7u << 29, 0, 31}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    bool first = true;
    // Only the first call returns the count draw. The flag lives outside the lambda, so it must be
    // set anew for each case.
    TRandomSourceScope source([&] {
      const uint32_t draw = first ? c.count_draw : c.code_draw;
      first = false;
      return draw;
    });
    const WideString name = TTolbeckConfig::GetRandomExtractExePath();
    EXPECT_EQ(name.size(), c.length);
    for (char16_t ch : name) EXPECT_TRUE(IsLetterOrDigit(ch));
  }
}

TEST(TolbeckConfigTest, EachResetDrawsANewExtractExePathAndLogsIt) {
  TRecordingLog log;
  std::set<WideString> names;
  for (int i = 0; i < 50; ++i) {
    TTolbeckConfig config;
    config.ResetData();
    const size_t n = config.ExtractExePath.size();
    EXPECT_TRUE(n == 19 || n == 25 || n == 31) << n;
    for (char16_t ch : config.ExtractExePath) EXPECT_TRUE(IsLetterOrDigit(ch));
    ASSERT_FALSE(log.Lines.empty());
    // The log outlives the loop and keeps growing, so the last line is the one that belongs to
    // this reset. Type 1000 marks a debug line.
    EXPECT_EQ(log.Lines.back().type, 1000);
    EXPECT_EQ(log.Lines.back().text, u"Random ExtractExePath is set to " + config.ExtractExePath);
    names.insert(config.ExtractExePath);
  }
  // Fifty entries after fifty resets mean that no name was drawn twice.
  EXPECT_EQ(names.size(), 50u);
}

// TakeOver copies a value only if it differs from the reference of its key, and after a reset most
// values equal it. DisableVideoMenu is false after a reset and still copied, because its reference
// is true. UseAlwaysRelative is false as well but has false as its reference, so the target keeps
// its own value. ExtractExePath is copied because a reset fills it with a random name.
TEST(TolbeckConfigTest, TakeOverFromAResetRecordCopiesOnlyTheKeysWhoseReferenceIsNotTheReset) {
  TRecordingLog log;
  TTolbeckConfig source;
  source.ResetData();
  const TTolbeckConfig before = FilledConfig();
  TTolbeckConfig target = before;
  target.TakeOver(source);
  const std::set<std::string> copied = {"ExtractExePath", "DisableVideoMenu", "DisableVideoTimeline",
                                        "PublishEXEExtractToCurrent", "MacAppInvokeType"};
  for (const TConfigKey& key : ConfigKeys()) {
    const std::string name = U8(key.Name);
    SCOPED_TRACE(name);
    const TTolbeckConfig& expected = copied.count(name) ? source : before;
    EXPECT_EQ(ValueText(target, name.c_str()), ValueText(expected, name.c_str()));
  }
}

TEST(TolbeckConfigTest, TakeOverCopiesByTheKindOfEachKey) {
  TRecordingLog log;
  TTolbeckConfig target = FilledConfig();
  // Both records start from the same filled values, so only the fields changed below can tell
  // copying from keeping.
  TTolbeckConfig source = FilledConfig();
  source.StartFile = u"";           // empty text: kept
  source.Productname = u"Product";  // non-empty text: copied
  source.HelpLink = BuildHelpUrl();  // the help link: kept
  source.PDFAllowPrinting = true;   // copied only when false
  source.UseCustomIcon = false;     // copied only when true
  source.PlayerSizeType = 1;        // copied unless 1
  source.ControlBarPosition = 0;    // copied unless 3
  source.CreationDate = 0;          // copied unless 0
  // A date other than zero is copied with its time of day; the .25 is a quarter of a day, six in
  // the morning.
  source.LastModifyDate = 40000.25;
  const TTolbeckConfig before = target;
  target.TakeOver(source);
  EXPECT_EQ(target.StartFile, before.StartFile);
  EXPECT_EQ(target.Productname, u"Product");
  EXPECT_EQ(target.HelpLink, before.HelpLink);
  EXPECT_EQ(target.PDFAllowPrinting, before.PDFAllowPrinting);
  EXPECT_EQ(target.UseCustomIcon, before.UseCustomIcon);
  EXPECT_EQ(target.PlayerSizeType, before.PlayerSizeType);
  EXPECT_EQ(target.ControlBarPosition, 0);
  EXPECT_EQ(target.CreationDate, before.CreationDate);
  EXPECT_EQ(target.LastModifyDate, 40000.25);

  // Turns two kept values into copied ones: false is the value that passes for PDFAllowPrinting,
  // and a link other than the built one passes for HelpLink.
  source.PDFAllowPrinting = false;
  source.HelpLink = u"http://elsewhere/";
  target.TakeOver(source);
  EXPECT_FALSE(target.PDFAllowPrinting);
  EXPECT_EQ(target.HelpLink, u"http://elsewhere/");
}

TEST(TolbeckConfigTest, LogAllWritesEveryKeyInLogOrderAndNeverASecret) {
  TTolbeckConfig config = FilledConfig();
  config.OEM = u"Maker";
  config.PublishCount = 7;
  config.IsVideoProject = true;
  // The fraction 29/48 of a day is 14.5 hours, hence 14:30 in the expected line.
  config.LastModifyDate = 42314.0 + 29.0 / 48.0;  // 2015-11-06 14:30:00
  // An empty secret is logged as empty and not as stars, so the log still shows whether a key is
  // set. OwnVideoEncryptionKey below is the filled counterpart.
  config.VideoEncryptionKey = u"";
  // Created after the record is filled, so that the count covers LogAll alone: a heading, 126 keys
  // and a closing rule make 128 lines.
  TRecordingLog log;
  config.LogAll();
  ASSERT_EQ(log.Lines.size(), 128u);
  for (const auto& line : log.Lines) EXPECT_EQ(line.type, 1000);
  EXPECT_EQ(log.Lines.front().text, u"TolbeckConfig:");
  EXPECT_EQ(log.Lines.back().text, u"-------------------------");
  const struct {
    size_t index;
    const char* text;
  } lines[] = {
      {1, "OEM                    = Maker"},
      {6, "PublishCount            = 7"},
      {7, "VideoStartFile         = <&> VideoStartFile"},
      {8, "IsVideoProject         = true"},
      {17, "MacProjectPassword        = ***"},
      {90, "LastModifyDate            = 2015-11-06 14:30:00"},
      {96, "VideoEncryptionKey        = "},
      {97, "OwnVideoEncryptionKey        = ***"},
      {98, "UseOwnVideoEncryptionKey = true"},
      {126, "SubprojectPlatforms      = <&> SubprojectPlatforms"},
  };
  for (const auto& l : lines) {
    SCOPED_TRACE(l.text);
    EXPECT_EQ(U8(log.Lines[l.index].text), l.text);
  }
  for (const auto& line : log.Lines) {
    for (const char* secret : {"Password", "EncryptionKey"}) {
      if (line.text.find(W(secret)) != WideString::npos && line.text.find(u"= ") != WideString::npos) {
        const WideString value = line.text.substr(line.text.find(u"= ") + 2);
        // Boolean texts are allowed because UseOwnVideoEncryptionKey has a name that matches but
        // holds only a switch.
        EXPECT_TRUE(value.empty() || value == u"***" || value == u"true" || value == u"false") << U8(line.text);
      }
    }
    // These two secrets must not appear even by name, so stars would not be enough.
    EXPECT_EQ(line.text.find(u"FTPPassword"), WideString::npos);
    EXPECT_EQ(line.text.find(u"PDFOpenPassword"), WideString::npos);
  }
}

}  // namespace
