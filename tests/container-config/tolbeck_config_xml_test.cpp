/*
 * Checks how the configuration record is read from XML text and written back. A read resets the
 * record, finds the Brisquet and Default nodes, then converts the keys in a fixed reader order;
 * its result code tells how far it came, and log lines give the reason. A write produces the keys
 * in writer order and, on an error, clears the text and logs the record without its secrets. Most
 * checks go through value texts, with FilledConfig supplying values that differ from the defaults.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "container-config/tolbeck_config.h"
#include "container-config/tolbeck_config_keys.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/text.h"
#include "platform/xml/xml_document.h"
#include "tests/container-config/config_test_support.h"
#include "tests/support/recording_log.h"

namespace {

std::string Document(const std::string& elements) { return "<Brisquet><Default>" + elements + "</Default></Brisquet>"; }

// The log lines other than debug lines, as "type text".
std::vector<std::string> NonDebugLines(const TRecordingLog& log) {
  // Each reset logs the folder name it has drawn as a debug line with changing text, so those
  // lines are left out to allow an exact comparison.
  std::vector<std::string> lines;
  for (const auto& line : log.Lines) {
    if (line.type != 1000) lines.push_back(std::to_string(line.type) + " " + U8(line.text));
  }
  return lines;
}

// Everything but the random folder name.
bool SameButExtractExePath(TTolbeckConfig a, TTolbeckConfig b) {
  // Both records are passed by value, so levelling the random name does not touch the caller's
  // records.
  a.ExtractExePath = b.ExtractExePath;
  return a == b;
}

// Positive codes mean that no key was read: 1 for empty text, 3 for text that does not load, 4 for
// a node that is missing or has no content, where white space alone counts as none. Code -1 means
// that a strict key refused its text. Unknown elements are passed over and give 0.
TEST(TolbeckConfigXmlTest, ResultCodesAndTheirLogLines) {
  const struct {
    const char* name;
    std::string xml;
    int32_t code;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty", "", 1, {"1004 Config XML data empty"}},
      {"not xml", "this is no XML", 3, {"1005 XML document could not be loaded. "}},
      {"not well-formed", "<Brisquet><Default>", 3, {"1005 XML document could not be loaded. "}},
      {"other root", "<Config><Default><OEM>x</OEM></Default></Config>", 4,
       {"1005 Error reading config from XML: node Brisquet not found."}},
      {"no Default", "<Brisquet><Other><OEM>x</OEM></Other></Brisquet>", 4,
       {"1005 Error reading config from XML: node Default not found."}},
      {"empty Default", "<Brisquet><Default/></Brisquet>", 4, {"1005 no content in node Default"}},
      {"blank Default", "<Brisquet><Default> </Default></Brisquet>", 4, {"1005 no content in node Default"}},
      {"bad strict integer", Document("<PublishCount>abc</PublishCount>"), -1,
       {"1005 Error reading config values: 'abc' is not a valid integer value",
        "1005 Error reading config from XML: config values can not be read"}},
      {"bad strict Boolean", Document("<EnableOtherPanes></EnableOtherPanes>"), -1,
       {"1005 Error reading config values: '' is not a valid boolean value",
        "1005 Error reading config from XML: config values can not be read"}},
      {"only unknown elements", Document("<Unknown>1</Unknown>"), 0, {}},
  };
  TTolbeckConfig reset;
  reset.ResetData();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRecordingLog log;
    // Starts from filled values, so that equality with the reset record proves that the read
    // cleared them even when it failed.
    TTolbeckConfig config = FilledConfig();
    EXPECT_EQ(config.ReadFromXMLString(W(c.xml)), c.code);
    EXPECT_EQ(NonDebugLines(log), c.lines);
    // After -1 the keys before the failing one already hold what was read, and after 0 the missing
    // keys hold their missing values, so neither need equal a reset record.
    if (c.code > 0) {
      EXPECT_TRUE(SameButExtractExePath(config, reset));
    }
  }
}

TEST(TolbeckConfigXmlTest, DocumentThatCannotBeCreatedGivesCode2) {
  TRecordingLog log;
  TTolbeckConfig config;
  {
    // Document creation fails as long as this object lives, so the block keeps the fault to the
    // single read.
    const TXmlCreateFaultScope fault;
    EXPECT_EQ(config.ReadFromXMLString(u"<Brisquet/>"), 2);
  }
  EXPECT_EQ(NonDebugLines(log), std::vector<std::string>{"1005 XMLDocument could not be created"});
}

// The marks in the table name the rule of each key. A lenient key falls back to its missing value
// on text it cannot convert, so maybe gives true for UseControlBar and abc gives 1 for
// PlayerSizeType. A strict key, marked with an exclamation mark, ends the read with -1. Integers
// must fit 32 signed bits: 2147483648 is one too many, while -2147483648 is still accepted. The
// text $10 is not taken as hexadecimal 16.
TEST(TolbeckConfigXmlTest, ReadRulesConvertTheElementText) {
  const struct {
    const char* key;
    const char* text;
    int32_t code;
    // Null where the read fails, since there is no converted value to compare.
    const char* value;
  } cases[] = {
      {"AllowPrint", "Yes", 0, "true"},        // BT
      {"AllowPrint", "no", 0, "false"},
      {"AllowPrint", "", 0, "false"},
      {"AllowPrint", "-1", 0, "true"},
      {"UseControlBar", "maybe", 0, "true"},   // BF
      {"UseControlBar", "OFF", 0, "false"},
      {"UseControlBar", "", 0, "true"},
      {"ShowProgressWindow", "yes", -1, nullptr},  // B!
      {"ShowProgressWindow", "", -1, nullptr},
      {"ShowProgressWindow", "1", 0, "true"},
      {"ShowProgressWindow", "0", 0, "false"},
      {"ShowProgressWindow", "2", 0, "true"},
      {"ShowProgressWindow", "FALSE", 0, "false"},
      {"ShowProgressWindow", "True", 0, "true"},
      {"PlayerWidth", "abc", 0, "0"},           // I: the Missing value
      {"PlayerWidth", "-12", 0, "-12"},
      {"PlayerWidth", "+7", 0, "7"},
      {"PlayerWidth", "$10", 0, "0"},
      {"PlayerWidth", "2147483648", 0, "0"},
      {"PlayerSizeType", "abc", 0, "1"},
      {"ControlBarPosition", "", 0, "3"},
      {"PublishCount", "abc", -1, nullptr},     // I!
      {"PublishCount", "", -1, nullptr},
      {"PublishCount", "1.5", -1, nullptr},
      {"PublishCount", "42", 0, "42"},
      {"WUXModule", "-2147483648", 0, "-2147483648"},
      {"GeneratorMajorVersion", "2147483648", -1, nullptr},
      {"LastModifyDate", "2015-11-06 14:30:15", 0, "2015-11-06 14:30:15"},  // D
      {"LastModifyDate", "2015-11-06", 0, "2015-11-06 00:00:00"},
      {"CreationDate", "yesterday", 0, "1899-12-30 00:00:00"},
      {"CreationDate", "1850-06-01 12:30:00", 0, "1850-06-01 12:30:00"},
      {"StartFile", "  start.swf \r\n", 0, "start.swf"},  // T, white space trimmed
      {"StartFile", "a &amp; b", 0, "a & b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " '" + c.text + "'");
    TRecordingLog log;
    TTolbeckConfig config;
    // The text goes in without escaping, so the parser itself has to turn &amp; into an ampersand.
    const std::string element = std::string("<") + c.key + ">" + c.text + "</" + c.key + ">";
    EXPECT_EQ(config.ReadFromXMLString(W(Document(element))), c.code);
    if (c.value != nullptr) {
      EXPECT_EQ(ValueText(config, c.key), c.value);
    }
  }
}

// The elements stand in the document in the reverse of the reader order, so the outcome shows
// which order counts. With PublishCount failing at 15, OEM and PlayerWidth are already read, and
// DisableVideoMenu at 18 keeps its reset value false. With EnableOtherPanes failing at 85,
// position 18 has been passed and the absent element has given true. PPTAllowSave comes first in
// the text but is never reached.
TEST(TolbeckConfigXmlTest, AFailedKeyStopsTheReadAndLaterKeysKeepTheirResetValues) {
  // Reader order: OEM 1, PlayerWidth 12, PublishCount 15, DisableVideoMenu 18,
  // EnableOtherPanes 85, PPTAllowSave 100.
  const struct {
    const char* failing;
    bool disable_video_menu;  // Missing true when reached, Reset false when not
  } cases[] = {{"<PublishCount>abc</PublishCount>", false}, {"<EnableOtherPanes>maybe</EnableOtherPanes>", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    TRecordingLog log;
    TTolbeckConfig config;
    const std::string xml = Document("<PPTAllowSave>true</PPTAllowSave>" + std::string(c.failing) +
                                     "<PlayerWidth>640</PlayerWidth><OEM>Maker</OEM>");
    ASSERT_EQ(config.ReadFromXMLString(W(xml)), -1);
    EXPECT_EQ(config.OEM, u"Maker");
    EXPECT_EQ(config.PlayerWidth, 640);
    EXPECT_EQ(config.DisableVideoMenu, c.disable_video_menu);
    EXPECT_FALSE(config.PPTAllowSave);
  }
}

// The declaration names UCS-2, but the text is already a wide string and loads all the same.
// Elements beside Default, unknown elements and comments are skipped, and the text of nested
// elements is joined, so Prod and bold become one value.
TEST(TolbeckConfigXmlTest, ElementsAreFoundByNameInAnyOrderAndTheFirstWins) {
  TRecordingLog log;
  TTolbeckConfig config;
  ASSERT_EQ(config.ReadFromXMLString(W("<?xml version=\"1.0\" encoding=\"UCS-2\" standalone=\"yes\"?>\n"
                                       "<Brisquet><Other/><Default>\n"
                                       "  <GeneratorMinorVersion>3</GeneratorMinorVersion>\n"
                                       "  <OEM>first</OEM><OEM>second</OEM>\n"
                                       "  <Unknown>x</Unknown><!-- comment -->\n"
                                       "  <Productname>Prod <b>bold</b></Productname>\n"
                                       "</Default></Brisquet>")),
            0);
  EXPECT_EQ(config.GeneratorMinorVersion, 3);
  EXPECT_EQ(config.OEM, u"first");
  EXPECT_EQ(config.Productname, u"Prod bold");
}

TEST(TolbeckConfigXmlTest, AnEmptyOrMissingExtractExePathGetsARandomName) {
  // Covers an element with no text, one with only white space, and one that is absent; all three
  // count as having no name.
  for (const char* element : {"<ExtractExePath></ExtractExePath>", "<ExtractExePath> </ExtractExePath>", "<OEM/>"}) {
    SCOPED_TRACE(element);
    TRecordingLog log;
    TTolbeckConfig config;
    ASSERT_EQ(config.ReadFromXMLString(W(Document(element))), 0);
    const size_t n = config.ExtractExePath.size();
    EXPECT_TRUE(n == 19 || n == 25 || n == 31) << n;
    EXPECT_EQ(log.Lines.size(), 1u);  // only the reset's line: the reader draws silently
  }
  TTolbeckConfig config;
  ASSERT_EQ(config.ReadFromXMLString(W(Document("<ExtractExePath>MyFolder</ExtractExePath>"))), 0);
  EXPECT_EQ(config.ExtractExePath, u"MyFolder");
}

// The record holds what is easily lost on the way: markup characters, quotes, the end mark of a
// CDATA section, a surrogate pair, a negative number, an empty text and a zero date.
TEST(TolbeckConfigXmlTest, WrittenRecordReadsBackEqual) {
  TRecordingLog log;
  TTolbeckConfig written = FilledConfig();
  written.OEM = W("Grüße <&> \"quoted\" 'single' ]]> 😀");
  written.StartFile = u"folder\\start.swf";
  written.PlayerWidth = -5;
  written.Productname = u"";
  written.CreationDate = 0;
  // The time is 14:30:15.75, and the written form has whole seconds, so .75 is cut off and not
  // rounded up to 16.
  written.LastModifyDate = 42314.0 + (14 * 3600 + 30 * 60 + 15.75) / 86400.0;  // a fraction of a second
  WideString xml;
  ASSERT_EQ(written.SaveToXMLString(xml, false), 0);
  TTolbeckConfig read;
  ASSERT_EQ(read.ReadFromXMLString(xml), 0);
  EXPECT_EQ(ValueText(read, "LastModifyDate"), "2015-11-06 14:30:15");  // the fraction is dropped
  EXPECT_EQ(ValueText(read, "CreationDate"), "1899-12-30 00:00:00");
  // Puts the lost fraction back, as otherwise this one field would break both comparisons below.
  read.LastModifyDate = written.LastModifyDate;
  // Goes key by key before the whole records are compared, so that a failure names the key.
  for (const TConfigKey& key : ConfigKeys()) {
    SCOPED_TRACE(U8(key.Name));
    EXPECT_EQ(ConfigValueText(read, key), ConfigValueText(written, key));
  }
  EXPECT_TRUE(read == written);
  EXPECT_TRUE(NonDebugLines(log).empty());
}

TEST(TolbeckConfigXmlTest, DateTimesBeforeDayZeroReadBackAsWritten) {
  // Below zero the whole part counts days backwards but the fraction still counts forwards: -1.25
  // is six in the morning of 29 December 1899, not 30 hours before day zero. Treating the value as
  // a plain number would shift the time. The last date lies in year 1, far from day zero.
  const TDateTime dates[] = {EncodeDateTime(1850, 6, 1, 12, 30, 0, 0), -1.0, -1.25, EncodeDateTime(1, 1, 1, 23, 59, 59, 0)};
  for (const TDateTime date : dates) {
    SCOPED_TRACE(date);
    TTolbeckConfig written = FilledConfig();
    written.CreationDate = date;
    WideString xml;
    ASSERT_EQ(written.SaveToXMLString(xml, false), 0);
    TTolbeckConfig read;
    ASSERT_EQ(read.ReadFromXMLString(xml), 0);
    EXPECT_DOUBLE_EQ(read.CreationDate, date);
  }
}

TEST(TolbeckConfigXmlTest, WrittenFormHasTheDeclarationAndTheElementsInWriterOrder) {
  TTolbeckConfig config;
  config.ResetData();
  config.PublishCount = 12;
  config.CreationDate = 42314.5;
  WideString xml;
  ASSERT_EQ(config.SaveToXMLString(xml, false), 0);
  const std::string text = U8(xml);
  // A search that may start only at position 0 tests for a prefix, including line breaks and the
  // indent of two spaces per level.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UCS-2\" standalone=\"yes\"?>\n<Brisquet>\n  <Default>\n", 0), 0u)
      << text.substr(0, 120);
  EXPECT_NE(text.find("    <PublishCount>12</PublishCount>\n"), std::string::npos);
  EXPECT_NE(text.find("<PDFAllowPrinting>true</PDFAllowPrinting>"), std::string::npos);
  EXPECT_NE(text.find("<CreationDate>2015-11-06 12:00:00</CreationDate>"), std::string::npos);
  EXPECT_NE(text.find("<LastModifyDate>1899-12-30 00:00:00</LastModifyDate>"), std::string::npos);
  // Names without the closing bracket also match an element written in its short empty form, as a
  // text key without a value may be. The list is a sample of the writer order, not the whole of
  // it.
  const char* order[] = {"<OEM", "<StartFile", "<MacAppInvokeType>", "<MacQxeMacFilePath>", "<VideoStartFile",
                         "<PPTViewerDownloadURL", "<ExcelViewerDownloadURL", "<PPTAllowSave>", "<WUXModule>",
                         "<GeneratorMinorVersion>"};
  size_t previous = 0;
  for (const char* element : order) {
    SCOPED_TRACE(element);
    const size_t at = text.find(element);
    ASSERT_NE(at, std::string::npos);
    // Each element must start after the one before it, so two swapped keys fail at the later name.
    EXPECT_GT(at, previous);
    previous = at;
  }
  size_t elements = 0;
  // Only the children of Default are indented by exactly four spaces, so each match is one key.
  // Moving on by one character keeps the search from finding the same place again.
  for (size_t at = text.find("\n    <"); at != std::string::npos; at = text.find("\n    <", at + 1)) ++elements;
  EXPECT_EQ(elements, 130u);
}

// Removal affects only the written text: the record is const, and reading that text back gives
// three stars as the value of each secret. Such a text therefore cannot restore the passwords.
// Keys that are not secret must come back unchanged in both passes.
TEST(TolbeckConfigXmlTest, RemovedPasswordsReadBackAsStars) {
  TRecordingLog log;
  const TTolbeckConfig written = FilledConfig();
  for (const bool remove : {false, true}) {
    SCOPED_TRACE(remove);
    WideString xml;
    ASSERT_EQ(written.SaveToXMLString(xml, remove), 0);
    TTolbeckConfig read;
    ASSERT_EQ(read.ReadFromXMLString(xml), 0);
    for (const TConfigKey& key : ConfigKeys()) {
      SCOPED_TRACE(U8(key.Name));
      const std::string expected = remove && key.IsSecret() ? "***" : U8(ConfigValueText(written, key));
      EXPECT_EQ(U8(ConfigValueText(read, key)), expected);
    }
    // The stored format keeps the passwords in the clear when they are not removed.
    EXPECT_EQ(xml.find(u"&lt;&amp;&gt; FTPPassword") == WideString::npos, remove);
  }
}

TEST(TolbeckConfigXmlTest, WriterErrorLogsTheRecordWithoutSecretsAndLeavesTheTextEmpty) {
  TTolbeckConfig config = FilledConfig();
  config.FTPPassword = u"ftp-secret";
  config.VideoEncryptionKey = u"video-secret";
  // The bell character is not allowed in XML 1.0, not even as a character reference, so this field
  // makes the write fail while the secrets are set.
  config.SupportMail = WideString(u"bell\u0007");
  // A text from an earlier call must not survive a failed write, where it could be taken for the
  // new one.
  WideString xml = u"previous";
  TRecordingLog log;
  EXPECT_EQ(config.SaveToXMLString(xml, false), -1);
  EXPECT_TRUE(xml.empty());
  ASSERT_GE(log.Lines.size(), 2u);
  EXPECT_EQ(log.Lines[0].type, 1005);
  EXPECT_EQ(log.Lines[0].text, u"Error in TolbeckConfig-SaveToXML: Character not allowed in XML text");
  EXPECT_EQ(log.Lines[1].text, u"TolbeckConfig:");
  // The error line and the heading make 2; the 126 keys and the closing rule make 127.
  EXPECT_EQ(log.Lines.size(), 2u + 127u);
  for (const auto& line : log.Lines) {
    EXPECT_EQ(line.text.find(u"secret"), WideString::npos) << U8(line.text);
  }
}

TEST(TolbeckConfigXmlTest, WriterRefusesTextsXmlCannotHold) {
  // The second and third texts each hold half of a surrogate pair, one without its low half and
  // one without its high half. Together D83D and DE00 form the emoji that passes the round trip
  // above.
  const WideString texts[] = {WideString(u"bell\u0007"), {u'a', char16_t(0xD83D)}, {char16_t(0xDE00), u'b'}};
  for (size_t i = 0; i < std::size(texts); ++i) {
    SCOPED_TRACE(i);
    TRecordingLog log;
    TTolbeckConfig config = FilledConfig();
    config.OEM = texts[i];
    WideString xml;
    EXPECT_EQ(config.SaveToXMLString(xml, false), -1);
    EXPECT_TRUE(xml.empty());
  }
}

// Three ways of pulling in outside text are tried: an entity that names a file, an external DTD,
// and a parameter entity that loads one. The files really exist with known content, so a parser
// that resolved them would put that content into StartFile.
TEST(TolbeckConfigXmlTest, ExternalEntitiesAndDtdsInTheConfigurationAreNotResolved) {
  // A writable array, because mkdtemp replaces the six X characters in place.
  char folder_pattern[] = "/tmp/tolbeck_config_xml_test_XXXXXX";
  ASSERT_NE(mkdtemp(folder_pattern), nullptr);
  const std::string folder = folder_pattern;
  // The temporary stream closes at the end of the statement, so the content is on disk before the
  // first read.
  std::ofstream(folder + "/secret.txt") << "TOPSECRET";
  std::ofstream(folder + "/evil.dtd") << "<!ENTITY start \"DTDSECRET\">";
  const std::string cases[] = {
      "<!DOCTYPE Brisquet [<!ENTITY xxe SYSTEM \"file://" + folder +
          "/secret.txt\">]><Brisquet><Default><StartFile>&xxe;</StartFile><OEM>ok</OEM></Default></Brisquet>",
      "<!DOCTYPE Brisquet SYSTEM \"file://" + folder +
          "/evil.dtd\"><Brisquet><Default><StartFile>&start;</StartFile><OEM>ok</OEM></Default></Brisquet>",
      "<!DOCTYPE Brisquet [<!ENTITY % p SYSTEM \"file://" + folder +
          "/evil.dtd\"> %p;]><Brisquet><Default><StartFile>&start;</StartFile><OEM>ok</OEM></Default></Brisquet>",
  };
  for (const std::string& xml : cases) {
    SCOPED_TRACE(xml);
    TRecordingLog log;
    TTolbeckConfig config;
    const int32_t code = config.ReadFromXMLString(W(xml));
    // Both outcomes are accepted: the parser may refuse the document, or load it with the
    // reference left empty. StartFile must be empty either way, since its reset value is empty
    // too.
    EXPECT_TRUE(code == 0 || code == 3) << code;
    if (code == 0) {
      EXPECT_EQ(config.OEM, u"ok");
    }
    EXPECT_EQ(config.StartFile, u"");
  }
  // The files go first because rmdir removes only an empty folder. The loop uses EXPECT checks
  // alone, so a failed case still gets here.
  std::remove((folder + "/secret.txt").c_str());
  std::remove((folder + "/evil.dtd").c_str());
  rmdir(folder.c_str());
}

}  // namespace
