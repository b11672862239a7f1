// The URL command language as tables: rewriting, interpretation (navigation,
// file commands, relative paths, menu mode), keys, and the two XML texts
// byte for byte.
#include <gtest/gtest.h>

#include "platform/rtl/text.h"
#include "player/flash_url_language.h"
#include "tests/player/player_test_util.h"

namespace {

using player_test::TLogRecorder;

// Builds the path of the current movie, one list item for each part and in order, with the movie's
// own file name as the last item.
TStringList PathOf(std::initializer_list<const char16_t*> parts) {
  TStringList list;
  for (const char16_t* part : parts) list.Add(part);
  return list;
}

TEST(FlashUrlLanguage, AdaptURLRewritesTheHostsNamesAndSeparators) {
  struct Case {
    const char16_t* url;
    const char16_t* expected;
  };
  // In the first case the leading name goes and menu/a.swf becomes menu\a.swf. In the second,
  // "start" comes from folder\start.swf without its folder and extension, and .txt stays. In the
  // third, the scheme and the name go, %20 becomes a space, and the slash that followed the name
  // stays as a leading backslash.
  const Case cases[] = {
      // The synthetic movie name in front is dropped; its base name
      // elsewhere becomes the start file's name.
      {u"e4ed7c01d28a43418dbf2cb92cc35e56.swfmenu/a.swf", u"menu\\a.swf"},
      {u"x/E4ED7C01D28A43418DBF2CB92CC35E56.txt", u"x\\start.txt"},
      {u"file://46a10f369771449587de913efc0a258/pics/a%20b.swf", u"\\pics\\a b.swf"},
      {u"http://moveback", u"http://moveback"},
      // Only "http" in lower case keeps its slashes.
      {u"HTTP://FILE:x.pdf$$COPY", u"HTTP:\\\\FILE:x.pdf$$COPY"},
      {u"a/b/c.swf", u"a\\b\\c.swf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AdaptURL(c.url, u"folder\\start.swf"), c.expected) << U8(c.url);
  }
}

// The start movie's own name and the preload URL, which the Flash host binds
// before each movie from memory, name no content.
TEST(FlashUrlLanguage, CanURLPassRefusesTheSyntheticNameAndThePreloadURL) {
  // The refusal is for the whole URL, compared without regard to case. As soon as something
  // follows, as "C7/menu/page.swf" or "?x" does below, the URL passes.
  EXPECT_FALSE(CanURLPass(u"E4ED7C01D28A43418DBF2CB92CC35E56.SWF", kSourceControlEvent));
  EXPECT_FALSE(CanURLPass(u"file://46A10F369771449587DE913EFC0A258", kSourceProcessCallback));
  EXPECT_FALSE(CanURLPass(u"FILE://46a10f369771449587de913efc0a258", kSourceProcessCallback));
  EXPECT_TRUE(CanURLPass(u"file://46A10F369771449587DE913EFC0A258C7/menu/page.swf", kSourceProcessCallback));
  EXPECT_TRUE(CanURLPass(u"E4ED7C01D28A43418DBF2CB92CC35E56.swf?x", kSourceControlEvent));
  EXPECT_TRUE(CanURLPass(u"start.swf", kSourceStartFile));
}

TEST(FlashUrlLanguage, NormalizeResourceURLGivesTheKey) {
  struct Case {
    const char16_t* url;
    const char16_t* key;
  };
  const Case cases[] = {
      {u"  Menu/Sub//Page.SWF? ", u"menu\\sub\\page.swf"},
      {u"http://Menu/Page.swf", u"menu\\page.swf"},
      {u"https://Menu/Page.swf", u"menu\\page.swf"},
      {u"http://https://x/Y", u"x\\y"},
      // An flv keeps its scheme and is then an address.
      {u"http://Server/Movie.FLV", u"http://Server/Movie.FLV"},
      {u"ftp://Server/A", u"ftp://Server/A"},
      {u"HTTP://x/y", u"HTTP://x/y"},
      {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeResourceURL(c.url), c.key) << U8(c.url);
}

// One row of the table below. The defaults describe a plain request that is served without query,
// parameters or target file, so a row spells out only the leading fields up to the last one that
// differs. The rows are filled by position, so the order of the fields must not change.
struct InterpretCase {
  const char* name;
  const char16_t* url;
  bool relative_always = false;
  bool convert_all = false;
  int32_t action = kActionServe;
  const char16_t* target = u"";
  const char16_t* query = u"";
  const char16_t* params = u"";
  const char16_t* target_file = u"";
};

TEST(FlashUrlLanguage, ConvertAndInterpretTable) {
  // Relative names start from menu\sub, the folder of the current movie. "..\pics\a.swf" goes up
  // one level to menu\pics\a.swf, and three ".." stop at the root and leave x.swf. In
  // "sub2\..\b.swf" the sub2 is dropped and the ".." still climbs, which gives menu\b.swf. A query
  // is cut at the last "?", so "a.swf?x=1?y=2" has the target a.swf?x=1 and the query y=2. File
  // commands are split at "$$" into file, verb and target.
  const InterpretCase cases[] = {
      {"parent folder", u"..\\pics\\a.swf", false, false, kActionServe, u"menu\\pics\\a.swf"},
      {"parent folder, relative", u"..\\pics\\a.swf", true, false, kActionServe, u"menu\\pics\\a.swf"},
      {"part before .. dropped", u"sub2\\..\\b.swf", true, false, kActionServe, u"menu\\b.swf"},
      {"plain name, relative off", u"pics\\a.swf", false, false, kActionServe, u"pics\\a.swf"},
      {"plain name, relative on", u"pics\\a.swf", true, false, kActionServe, u"menu\\sub\\pics\\a.swf"},
      {"more .. than folders", u"..\\..\\..\\x.swf", false, false, kActionServe, u"x.swf"},
      {"dot part", u".\\c.swf", false, false, kActionServe, u"menu\\sub\\c.swf"},
      {"moveback", u"http://moveback", false, false, kActionServe, u"menu\\sub\\page.swf"},
      {"movehome", u"http://MoveHome/", true, false, kActionServe, u"start.swf"},
      {"home movie", u"QuorvelMoveHome.swf", false, false, kActionServe, u"start.swf"},
      {"flv player movie", u"http://FLV/FlashVideo.flv", false, false, kActionServe, u"videos\\clip.flv"},
      {"flv address", u"http://videos\\b.flv", false, false, kActionServe, u"videos\\b.flv"},
      {"info file", u"wux2flash-info.xml", false, false, kActionInfoXml, u"wux2flash-info.xml"},
      {"pdf keeps the whole URL", u"docs\\a.pdf?page=2", false, false, kActionPdf, u"docs\\a.pdf?page=2",
       u"page=2"},
      {"two queries", u"a.swf?x=1?y=2", false, false, kActionServe, u"a.swf?x=1", u"y=2"},
      {"file command, lower case", u"http://file:x.pdf$$copykeep", false, false, kActionCopyKeep, u"x.pdf"},
      {"file command, third part", u"http://FILE:a.doc$$COPY$$%path%\\b.doc", false, false, kActionCopy, u"a.doc",
       u"", u"", u"%path%\\b.doc"},
      {"file command, one part", u"http://FILE:a.swf", false, false, kActionStart, u"a.swf"},
      {"file command, unknown verb", u"http://FILE:a.swf$$OPEN", false, false, kActionStart, u"a.swf"},
      {"file command, directload verb", u"http://FILE:a.swf$$StartKeep?DIRECTLOAD?", false, false,
       kActionStartKeep, u"a.swf"},
      {"run with parameters", u"http://FILE:setup.exe /S /D=x$$RUN", false, false, kActionRun, u"setup.exe",
       u"", u"/S /D=x"},
      {"run, all hyperlinks converted", u"http://FILE:setup.exe /S /D=x$$RUN", false, true, kActionRun,
       u"setup.swf", u"", u"/S /D=x"},
      {"batch parameters", u"http://FILE:a.BAT -q$$START", false, false, kActionStart, u"a.BAT", u"", u"-q"},
      {"page.html converted", u"page.html", false, true, kActionServe, u"page.swf"},
      {"xml kept", u"data.xml", false, true, kActionServe, u"data.xml"},
      {"directload outside menu mode", u"chapter1.swf?DIRECTLOAD?", false, false, kActionServe, u"chapter1.swf"},
  };
  TTolbeckConfig config;
  config.StartFile = u"start.swf";
  // The same place as LastLoadedFile below, once as a list of parts and once as joined text; the
  // two must agree for the relative cases and for moveback.
  const TStringList path = PathOf({u"menu", u"sub", u"page.swf"});
  for (const InterpretCase& c : cases) {
    config.UseAlwaysRelative = c.relative_always;
    // A marker that must survive each row: outside menu mode the next file is not written. It is
    // set anew for each row, so one row that changes it cannot fail the others.
    WideString next = u"unchanged";
    TURLContext context;
    // The context only points to the configuration, the path and the next file, so these locals
    // must live as long as it is used. Changes to the next file come back through its pointer.
    context.Config = &config;
    context.Path = &path;
    context.LastLoadedFile = u"menu\\sub\\page.swf";
    context.MovieToLoad = u"videos\\clip.flv";
    context.NextFile = &next;
    TURLInterpretation result;
    ASSERT_TRUE(ConvertAndInterpret(c.url, kSourceControlEvent, c.convert_all, context, result)) << c.name;
    EXPECT_EQ(result.Action, c.action) << c.name;
    EXPECT_EQ(U8(result.TargetEntry), U8(c.target)) << c.name;
    EXPECT_EQ(U8(result.Query), U8(c.query)) << c.name;
    EXPECT_EQ(U8(result.StartParams), U8(c.params)) << c.name;
    EXPECT_EQ(U8(result.TargetFile), U8(c.target_file)) << c.name;
    EXPECT_FALSE(result.MenuInfoRequest) << c.name;
    EXPECT_EQ(next, u"unchanged") << c.name;
  }
}

// The table above checks that the option is cut from the name; this checks the warning. The
// recorder is made first so that it is there when the line is logged. Neither a path nor a next
// file is given, as a plain name outside menu mode is resolved without them.
TEST(FlashUrlLanguage, DirectLoadOutsideMenuModeIsCutWithAWarning) {
  TLogRecorder log;
  TTolbeckConfig config;
  TURLContext context;
  context.Config = &config;
  TURLInterpretation result;
  ConvertAndInterpret(u"chapter1.swf?DIRECTLOAD?", kSourceControlEvent, false, context, result);
  EXPECT_TRUE(log.Contains("DIRECTLOAD is not allowed in non-menu mode. Ignoring DIRECTLOAD option..."));
}

// The steps form one conversation and cannot be reordered: "next" carries the requested file from
// one call to the following ones, and "result" is used again throughout, so every call must also
// clear what the call before it left there.
TEST(FlashUrlLanguage, MenuModeHandshake) {
  TTolbeckConfig config;
  config.StartFile = u"menu.swf";
  config.UseAdvancedMenu = true;
  const TStringList path = PathOf({u"menu.swf"});
  WideString next = u"intro.swf";  // from "-load"
  TURLContext context;
  context.Config = &config;
  context.Path = &path;
  context.NextFile = &next;
  TURLInterpretation result;

  // The start request serves the menu and keeps the file "-load" named.
  ConvertAndInterpret(u"menu.swf", kSourceStartFile, false, context, result);
  EXPECT_EQ(result.TargetEntry, u"menu.swf");
  EXPECT_EQ(next, u"intro.swf");

  // Any other request loads the menu, which then asks which file it opens.
  ConvertAndInterpret(u"chapter1.swf", kSourceControlEvent, false, context, result);
  EXPECT_EQ(result.TargetEntry, u"menu.swf");
  EXPECT_EQ(next, u"chapter1.swf");
  // This request names no content. It only raises the flag, and the answer is then built from the
  // next file that the previous request stored, together with the token the caller passes in.
  ConvertAndInterpret(u"FD.xml", kSourceControlEvent, false, context, result);
  EXPECT_TRUE(result.MenuInfoRequest);
  EXPECT_EQ(GetMenuInfoFileString(next, u"tok456789012"),
            u"<?xml version=\"1.0\"?><fd><load>chapter1.swf</load><secure>tok456789012</secure></fd>");

  // The menu loads the file itself with DIRECTLOAD, which clears the next file.
  ConvertAndInterpret(u"chapter1.swf?DIRECTLOAD?", kSourceControlEvent, false, context, result);
  EXPECT_EQ(result.TargetEntry, u"chapter1.swf");
  // With the next file empty the answer has no load element at all, not an empty one, and still
  // carries the token.
  EXPECT_EQ(next, u"");
  EXPECT_EQ(GetMenuInfoFileString(next, u"tok456789012"),
            u"<?xml version=\"1.0\"?><fd><secure>tok456789012</secure></fd>");

  // The leading space is trimmed from the target. The name is an ordinary XML file and not the
  // menu's question, so it is served as itself, and the flag that FD.xml raised must be down
  // again.
  ConvertAndInterpret(u" config.xml", kSourceControlEvent, false, context, result);
  EXPECT_EQ(result.TargetEntry, u"config.xml");
  EXPECT_FALSE(result.MenuInfoRequest);
}

TEST(FlashUrlLanguage, XmlTextsEscapeNamesAndKeepTheirBytes) {
  // A name holding "&" or "<" would make the XML malformed; "<load>" cannot
  // be injected through a request.
  EXPECT_EQ(GetMenuInfoFileString(u"a&b<load>x.swf", u"t"),
            u"<?xml version=\"1.0\"?><fd><load>a&amp;b&lt;load>x.swf</load><secure>t</secure></fd>");

  TStringList lines;
  // The values are given by position: container folder, player folder, player name, container
  // name, start file, version. The "&" in the first and the "<" in the fourth must come out
  // escaped. Every line ends in CR LF, the last one included.
  GetInfoAsXML(lines, {u"/data/R&D/", u"/opt/vantor/", u"vantor-player", u"a<b.qxeswf", u"start.swf", u"1.2"});
  EXPECT_EQ(WideToUtf8(lines.Text()),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
            "<Default>\r\n"
            "\t<Install-Path-Vardex>/data/R&amp;D/</Install-Path-Vardex>\r\n"
            "\t<Install-Path-Player>/opt/vantor/</Install-Path-Player>\r\n"
            "\t<Player-Name>vantor-player</Player-Name>\r\n"
            "\t<Vardex-Name>a&lt;b.qxeswf</Vardex-Name>\r\n"
            "\t<StartExe>start.swf</StartExe>\r\n"
            "\t<AppVersion>1.2</AppVersion>\r\n"
            "</Default>\r\n");
}

}  // namespace
