// The URL command language over any request, flags, menu state and path of
// the last entry served: no exception; a key holds no "/" unless it is an
// http, https or ftp URL; the menu and info XML parse back to the names
// put in.
//
// Input: one byte of flags (convert all hyperlinks, always relative, menu
// mode, the start request), then lines: the URL, the last entry's path
// ("\"-separated), the menu's next file, the start file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/xml/xml_document.h"
#include "player/flash_url_language.h"

namespace url_language_fuzzer {

// Characters an XML text keeps as they are (no control characters, no CR,
// which a parser turns into LF, no lone surrogates).
bool XmlKeeps(const WideString& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x20 && c != u'\t' && c != u'\n') return false;
    if (c == 0xFFFE || c == 0xFFFF) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

// The document's text of an element leaves out the blanks around it, as the movie's reader does.
WideString TrimXmlBlanks(const WideString& text) {
  const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool IsAddress(const WideString& key) {
  const WideString lower = LowerCase(key);
  return lower.starts_with(u"http://") || lower.starts_with(u"https://") || lower.starts_with(u"ftp://");
}

void FuzzOne(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const uint8_t flags = data[0];
  std::vector<std::string> lines = FuzzParts(data + 1, size - 1, '\n', 4);
  lines.resize(4);
  const WideString url = Utf8ToWide(lines[0]);
  const WideString last = Utf8ToWide(lines[1]);
  WideString next = Utf8ToWide(lines[2]);
  TTolbeckConfig config;
  config.StartFile = Utf8ToWide(lines[3]);
  config.UseAlwaysRelative = flags & 2;
  config.UseAdvancedMenu = flags & 4;
  TStringList path;
  size_t start = 0;
  while (start < last.size()) {
    const size_t end = last.find(u'\\', start);
    path.Add(last.substr(start, end == WideString::npos ? WideString::npos : end - start));
    if (end == WideString::npos) break;
    start = end + 1;
  }
  TURLContext context;
  context.Config = &config;
  context.Path = &path;
  context.LastLoadedFile = last;
  context.MovieToLoad = u"videos\\clip.flv";
  context.NextFile = &next;
  const int32_t source = (flags & 8) ? kSourceStartFile : kSourceControlEvent;

  CanURLPass(url, source);
  const WideString adapted = AdaptURL(url, config.StartFile);
  TURLInterpretation result;
  VLR_FUZZ_CHECK(ConvertAndInterpret(adapted, source, flags & 1, context, result));
  const WideString key = NormalizeResourceURL(result.TargetEntry);
  VLR_FUZZ_CHECK(key.find(u'/') == WideString::npos || IsAddress(key));

  if (XmlKeeps(next)) {
    TXmlDocument menu;
    VLR_FUZZ_CHECK(menu.LoadXML(GetMenuInfoFileString(next, u"tok456789012")));
    const TXmlNode load = menu.DocumentElement().SelectSingleNode(u"load");
    VLR_FUZZ_CHECK(next.empty() ? load.IsNull() : !load.IsNull() && load.Text() == TrimXmlBlanks(next));
  }
  const TInfoXmlValues values{last, u"/opt/vantor/", url, next, config.StartFile, adapted};
  if (XmlKeeps(last) && XmlKeeps(url) && XmlKeeps(next) && XmlKeeps(config.StartFile) && XmlKeeps(adapted)) {
    TStringList info;
    GetInfoAsXML(info, values);
    TXmlDocument document;
    VLR_FUZZ_CHECK(document.LoadXML(info.Text()));
    const TXmlNode root = document.DocumentElement();
    VLR_FUZZ_CHECK(root.SelectSingleNode(u"Install-Path-Vardex").Text() == TrimXmlBlanks(last));
    VLR_FUZZ_CHECK(root.SelectSingleNode(u"Player-Name").Text() == TrimXmlBlanks(url));
    VLR_FUZZ_CHECK(root.SelectSingleNode(u"Vardex-Name").Text() == TrimXmlBlanks(next));
    VLR_FUZZ_CHECK(root.SelectSingleNode(u"StartExe").Text() == TrimXmlBlanks(config.StartFile));
    VLR_FUZZ_CHECK(root.SelectSingleNode(u"AppVersion").Text() == TrimXmlBlanks(adapted));
  }
}

std::vector<TFuzzSeed> Seeds() {
  auto seed = [](const char* name, uint8_t flags, const std::string& text) {
    std::vector<uint8_t> bytes{flags};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return TFuzzSeed{name, bytes};
  };
  return {
      seed("relative", 2, "..\\pics\\a.swf\nmenu\\sub\\page.swf\n\nstart.swf"),
      seed("file_command", 1, "http://FILE:setup.exe /S /D=x$$RUN$$%path%\\t.exe\nmenu\\page.swf\n\nstart.swf"),
      seed("menu", 4, "chapter1.swf?DIRECTLOAD?\nmenu.swf\nintro & <more>.swf\nmenu.swf"),
      seed("memory", 0, "file://46A10F369771449587DE913EFC0A258/E4ED7C01D28A43418DBF2CB92CC35E56.swf?a=1\n\n\nx\\s.swf"),
      seed("addresses", 3, "http://moveback\nA\\B\\c.swf\n\ns.swf"),
      seed("pdf", 0, "docs/a.pdf?page=2\nx.swf\n\ns.swf"),
  };
}

}  // namespace url_language_fuzzer

VLR_FUZZ_TARGET(url_language, url_language_fuzzer::FuzzOne, url_language_fuzzer::Seeds)
