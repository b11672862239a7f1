/*
 * Turns the URLs a Flash movie asks for into actions, file names and table keys, and builds two
 * small XML texts. AdaptURL strips the host's own names for a movie in memory and gives non-http
 * URLs backslashes; ConvertAndInterpret cuts the query, picks one case by the lower-cased path,
 * resolves dot parts against the last entry's folders and then applies menu mode.
 * NormalizeResourceURL makes the lookup key of a target. No state is kept between calls; apart
 * from results and log lines, what gets written is the NextFile the context points to, which
 * GetMenuInfoFileString can report to the menu.
 */
#include "player/flash_url_language.h"

#include <vector>

#include "platform/rtl/sysutils.h"
#include "player/vlr_db_utils.h"
#include "support/file_helpers.h"
#include "support/log_calls.h"
#include "support/text_helpers.h"

namespace flash_url_language {

bool StartsWith(WideStringView text, WideStringView start) { return text.substr(0, start.size()) == start; }

bool EndsWith(WideStringView text, WideStringView end) {
  // The size test comes first because the subtraction is unsigned: with a text shorter than end it
  // would wrap and substr would throw.
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Every occurrence of pattern, found without regard to case, replaced.
WideString ReplaceIgnoringCase(WideStringView text, WideStringView pattern, WideStringView replacement) {
  // The search runs over lower-cased copies while the pieces are cut from the original, so this
  // relies on LowerCase keeping each character at its position. pattern must not be empty, as the
  // search would then find the same place without end.
  const WideString lower = LowerCase(text);
  const WideString lower_pattern = LowerCase(pattern);
  WideString result;
  size_t start = 0;
  for (size_t found = lower.find(lower_pattern); found != WideString::npos;
       found = lower.find(lower_pattern, start)) {
    result.append(text.substr(start, found - start));
    result.append(replacement);
    start = found + pattern.size();
  }
  result.append(text.substr(start));
  return result;
}

// The parts between the separators; an empty last part is dropped.
std::vector<WideString> SplitParts(WideStringView text, WideStringView separator) {
  std::vector<WideString> parts;
  size_t start = 0;
  while (true) {
    const size_t found = text.find(separator, start);
    if (found == WideStringView::npos) {
      // "a$$b$$" gives two parts, "$$a" an empty one and "a", and an empty text none, so callers
      // must allow for an empty list.
      if (start < text.size()) parts.emplace_back(text.substr(start));
      break;
    }
    parts.emplace_back(text.substr(start, found - start));
    start = found + separator.size();
  }
  return parts;
}

int32_t VerbAction(WideString verb) {
  // "copy?directload" has 15 characters, loses 11 and compares as COPY. An unknown or empty verb
  // ends as a plain start.
  if (verb.size() >= 11 && UpperCase(verb.substr(verb.size() - 11)) == u"?DIRECTLOAD") verb.resize(verb.size() - 11);
  const WideString upper = UpperCase(verb);
  if (upper == u"START") return kActionStart;
  if (upper == u"STARTKEEP") return kActionStartKeep;
  if (upper == u"COPY") return kActionCopy;
  if (upper == u"COPYKEEP") return kActionCopyKeep;
  if (upper == u"RUN") return kActionRun;
  return kActionStart;
}

// A file command: file, verb and target file, split at "$$".
void InterpretFileCommand(WideStringView command, TURLInterpretation& result) {
  const std::vector<WideString> parts = SplitParts(command, u"$$");
  result.TargetFile = parts.size() == 3 ? parts[2] : WideString();
  result.Action = parts.size() < 2 ? kActionStart : VerbAction(parts[1]);
  const WideString file = parts.empty() ? WideString() : parts[0];
  result.TargetEntry = file;
  const WideString lower = LowerCase(file);
  // The markers are all five characters long with their final space, so one offset serves them.
  // "tool.exe /s" matches at 4, giving the parameters "/s" and the entry "tool.exe". The order of
  // the list decides, not the leftmost match.
  for (const char16_t* marker : {u".exe ", u".bat ", u".cmd ", u".ps1 "}) {
    const size_t found = lower.find(marker);
    if (found == WideString::npos) continue;
    result.StartParams = file.substr(found + 5);
    result.TargetEntry = Trim(WideStringView(file).substr(0, found + 5));
    break;
  }
}

// Resolves "." and ".." parts (and, when relative, plain names) against the
// folders of the last entry served.
WideString ResolveRelative(const WideString& target, bool relative, const TStringList* path) {
  const std::vector<WideString> parts = SplitParts(target, u"\\");
  // With the path "menu", "sub", "a.swf" the target "..\b.swf" gives ups 1 and remainder 1: the
  // folder "menu" is kept and the result is "menu\b.swf".
  size_t ups = 0;
  size_t remainder = 0;
  bool rebuild = false;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] == u".") {
      remainder = i + 1;
      rebuild = true;
    } else if (parts[i] == u"..") {
      ++ups;
      remainder = i + 1;
      rebuild = true;
    } else if (!relative) {
      // When not relative, the scan covers just the leading dot parts; a plain name in first place
      // leaves rebuild false and the target unchanged.
      break;
    } else {
      rebuild = true;
    }
  }
  if (!rebuild) return target;
  WideString built;
  const size_t count = path == nullptr ? 0 : static_cast<size_t>(path->Count());
  // The last element of path is the entry's name, so count - ups - 1 folders remain. Below ups + 2
  // there would be none, and the unsigned difference could wrap; the target then stands without a
  // folder before it.
  if (count >= ups + 2) {
    for (size_t i = 0; i < count - ups - 1; ++i) {
      if (i > 0) built += u'\\';
      built += path->Strings(static_cast<int32_t>(i));
    }
  }
  for (size_t i = remainder; i < parts.size(); ++i) {
    if (!built.empty()) built += u'\\';
    built += parts[i];
  }
  return built;
}

bool EndsWithDirectLoad(WideStringView text) {
  return text.size() >= 11 && UpperCase(text.substr(text.size() - 11)) == u"?DIRECTLOAD";
}

}  // namespace flash_url_language

bool IsPreloadURL(WideStringView url) { return LowerCase(url) == LowerCase(kInMemoryUrlPrefix); }

bool CanURLPass(WideStringView url, int32_t) {
  return LowerCase(url) != LowerCase(kSyntheticMovieName) && !IsPreloadURL(url);
}

WideString AdaptURL(WideStringView url, WideStringView start_file) {
  using namespace flash_url_language;
  WideString result(url);
  const WideString synthetic = LowerCase(kSyntheticMovieName);
  // The full synthetic name goes first: with its base name already replaced, this test would no
  // longer recognise it.
  if (LowerCase(WideStringView(result).substr(0, synthetic.size())) == synthetic) result.erase(0, synthetic.size());
  result = ReplaceIgnoringCase(result, WideStringView(kSyntheticMovieName).substr(0, kSyntheticBaseNameLength),
                              GetFileNameNoExt(start_file));
  const WideString prefix = LowerCase(kInMemoryUrlPrefix);
  if (LowerCase(WideStringView(result).substr(0, prefix.size())) == prefix) result.erase(0, prefix.size());
  result = ReplaceAll(result, u"%20", u" ");
  // "sub/my%20file.swf" ends as "sub\my file.swf", which ResolveRelative can split. A URL
  // beginning with http keeps its slashes, as the comparisons in ConvertAndInterpret expect them.
  if (!StartsWith(result, u"http")) result = ReplaceAll(result, u"/", u"\\");
  return result;
}

void SplitURLQuery(WideStringView url, WideString& query, WideString& path) {
  const size_t mark = url.rfind(u'?');
  if (mark == WideStringView::npos) {
    path = WideString(url);
    query.clear();
  } else {
    // "a?b?c" gives the path "a?b" and the query "c". url must not view path itself, which is
    // overwritten before the query is read.
    path = WideString(url.substr(0, mark));
    query = WideString(url.substr(mark + 1));
  }
}

bool ConvertAndInterpret(WideStringView url, int32_t source_type, bool convert_all_hyperlinks, TURLContext& context,
                         TURLInterpretation& result) {
  using namespace flash_url_language;
  static const TTolbeckConfig kNoConfig;
  const TTolbeckConfig& config = context.Config != nullptr ? *context.Config : kNoConfig;
  result = TURLInterpretation();
  result.TargetEntry = WideString(url);
  // The configured default; cases that name a fixed file switch it off, so that the last entry's
  // folders are not put before that name.
  result.Relative = config.UseAlwaysRelative;
  WideString path;
  SplitURLQuery(url, result.Query, path);
  const WideString lower = LowerCase(path);
  if (lower == u"quorvelmovehome.swf") {
    result.TargetEntry = config.StartFile;
    result.Relative = false;
  } else if (lower == u"http://flv/flashvideo.flv") {
    result.TargetEntry = context.MovieToLoad;
    result.Relative = false;
  } else if (StartsWith(lower, u"http://file:")) {
    InterpretFileCommand(WideStringView(path).substr(12), result);
  } else if (StartsWith(lower, u"http://") && EndsWith(lower, u".flv")) {
    result.TargetEntry = path.substr(7);
    result.Relative = false;
  } else if (lower == u"http://moveback") {
    result.TargetEntry = context.LastLoadedFile;
    result.Relative = false;
  } else if (lower == u"http://movehome/" || lower == u"http://movehome") {
    result.TargetEntry = config.StartFile;
    result.Relative = false;
  } else if (lower == u"wux2flash-info.xml") {
    result.Action = kActionInfoXml;
  } else if (const size_t dot = lower.rfind(u'.'); dot != WideString::npos && lower.substr(dot + 1) == u"pdf") {
    result.Action = kActionPdf;
  } else {
    result.TargetEntry = path;
  }

  // A link to another kind of file is turned into one to a movie: "page.htm" becomes "page.swf".
  // xml is exempt, so fd.xml and config.xml can still reach the menu tests below.
  if (convert_all_hyperlinks) {
    WideString name, extension;
    SplitAtLastDot(result.TargetEntry, name, extension);
    const WideString lower_extension = LowerCase(extension);
    if (lower_extension != u"swf" && lower_extension != u"flv" && lower_extension != u"xml" &&
        !StartsWith(LowerCase(result.TargetEntry), u"http://")) {
      result.TargetEntry = name + u".swf";
    }
  }

  result.TargetEntry = ResolveRelative(result.TargetEntry, result.Relative, context.Path);

  const WideString trimmed = Trim(result.TargetEntry);
  if (config.UseAdvancedMenu && result.Action == kActionServe) {
    if (LowerCase(trimmed) == u"fd.xml") {
      result.MenuInfoRequest = true;
    } else if (LowerCase(trimmed) == u"config.xml") {
      result.TargetEntry = trimmed;
    } else if (EndsWithDirectLoad(trimmed)) {
      result.TargetEntry = trimmed.substr(0, trimmed.size() - 11);
      if (context.NextFile != nullptr) context.NextFile->clear();
    } else {
      // Another file, say "games\a.swf" from a control event, is noted in NextFile as it was
      // before its dot parts were resolved, and the start file is served in its place.
      result.TargetEntry = config.StartFile;
      // The start request keeps the file "-load" named for the menu.
      if (source_type != kSourceStartFile && context.NextFile != nullptr) *context.NextFile = path;
    }
  } else if (EndsWithDirectLoad(trimmed)) {
    result.TargetEntry = trimmed.substr(0, trimmed.size() - 11);
    LogWarn(u"DIRECTLOAD is not allowed in non-menu mode. Ignoring DIRECTLOAD option...");
  }
  return true;
}

WideString NormalizeResourceURL(WideStringView url) {
  using namespace flash_url_language;
  WideString text = Trim(url);
  if (!EndsWith(LowerCase(text), u".flv")) {
    if (StartsWith(text, u"http://")) text.erase(0, 7);
    if (StartsWith(text, u"https://")) text.erase(0, 8);
  }
  const WideString lower = LowerCase(text);
  if (StartsWith(lower, u"http://") || StartsWith(lower, u"https://") || StartsWith(lower, u"ftp://")) return text;
  // Double slashes are handled first, or each would leave two backslashes: "a//b/c" gives "a\b\c".
  WideString key = ReplaceAll(ReplaceAll(lower, u"//", u"\\"), u"/", u"\\");
  if (!key.empty() && key.back() == u'?') key.pop_back();
  return key;
}

// Input is read from text and written to a second string, so the ampersand of an inserted entity
// is not escaped again. Quotes stay as they are, so the result suits element content, not
// attribute values.
WideString EscapeXmlText(WideStringView text) {
  WideString escaped;
  escaped.reserve(text.size());
  for (char16_t c : text) {
    if (c == u'&') {
      escaped += u"&amp;";
    } else if (c == u'<') {
      escaped += u"&lt;";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

WideString GetMenuInfoFileString(WideStringView next_file, WideStringView menu_token) {
  WideString text = u"<?xml version=\"1.0\"?><fd>";
  if (!next_file.empty()) {
    text += u"<load>" + EscapeXmlText(next_file) + u"</load>";
    LogInfo(u" Filename \"" + WideString(next_file) + u"\" delivered to menu.");
  } else {
    LogInfo(u" no file requested by menu.");
  }
  text += u"<secure>" + EscapeXmlText(menu_token) + u"</secure></fd>";
  return text;
}

void GetInfoAsXML(TStringList& lines, const TInfoXmlValues& values) {
  // Lines are appended to what the list already holds. An exception is logged and not passed on,
  // so the caller can be left with a list that breaks off before the closing element.
  try {
    lines.Add(u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");
    lines.Add(u"<Default>");
    const auto element = [&lines](const char16_t* name, const WideString& value) {
      lines.Add(u"\t<" + WideString(name) + u">" + EscapeXmlText(value) + u"</" + WideString(name) + u">");
    };
    element(u"Install-Path-Vardex", values.VardexPath);
    element(u"Install-Path-Player", values.PlayerPath);
    element(u"Player-Name", values.PlayerName);
    element(u"Vardex-Name", values.VardexName);
    element(u"StartExe", values.StartExe);
    element(u"AppVersion", values.AppVersion);
    lines.Add(u"</Default>");
  } catch (const std::exception& e) {
    LogError(u"Error in GetInfoAsXML()", e);
  }
}
