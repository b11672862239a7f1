/*
 * Filters and joins argument vectors for started programs, and finds the container file that
 * belongs to an index file or to the player's own name. StartParameters splits only the
 * configuration's text; the pass-through list is appended as finished arguments.
 * LocateContainerOfIndexFile gets its name from ReadVideoIndexFile and looks first below the index
 * file's folder, then beside the player. FindDefaultContainer instead probes a fixed list of
 * extensions. The functions share nothing but constant tables, so they need no order of calls.
 */
#include "player/player_command_line.h"

#include <fstream>

#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/win/command_line.h"
#include "platform/win/contained_path.h"
#include "platform/win/shell.h"
#include "support/file_helpers.h"
#include "support/log_calls.h"

namespace player_command_line {

// The player's options that take a value, and the flag passed to the PDF
// reader only.
constexpr const char16_t* kValueOptions[] = {u"-l",   u"-f",   u"-ipdf",     u"-ex",   u"-load",
                                             u"-exp", u"-exs", u"-wuxvideo", u"-video"};
constexpr char16_t kTestDriveFlag[] = u"-testdrive";

// The maker's authoring and publishing tools, which run the player's code
// under their own names and never register file types.
constexpr const char16_t* kSpecialProgramNames[] = {u"vantor-author",  u"vantor-publisher", u"vantor-packer",
                                                    u"vantor-studio",  u"vantor-builder",   u"vantor-preview"};

// The order is a ranking: FindDefaultContainer keeps the last match, so a later extension wins
// over an earlier one.
constexpr const char16_t* kContainerExtensions[] = {u".qxefile",  u".qxeswf",  u".qxepdf", u".qxeppt",
                                                    u".qxeexcel", u".qxeword", u".qxeexe"};

constexpr int64_t kIndexNameOffset = 36;
// Must stay even, since the reading loop takes two bytes for each UTF-16 unit.
constexpr size_t kIndexNameBytes = 128;

// Compares the whole argument, case included: "-L" or "-l=x" is no match and passes through.
bool IsValueOption(WideStringView argument) {
  for (const char16_t* option : kValueOptions) {
    if (argument == option) return true;
  }
  return false;
}

}  // namespace player_command_line

std::vector<WideString> BuildPassThroughParams(const std::vector<WideString>& arguments) {
  std::vector<WideString> result;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (player_command_line::IsValueOption(arguments[i])) {
      // The value is skipped unseen, even when it looks like an option: {"-f", "-video", "a"}
      // gives {"a"}. An option at the very end just ends the loop.
      ++i;  // its value goes with it
    } else if (arguments[i] != player_command_line::kTestDriveFlag) {
      result.push_back(arguments[i]);
    }
  }
  return result;
}

std::vector<WideString> BuildPassThroughParams() {
  std::vector<WideString> arguments;
  // Starts at 1 because ParamStr(0) is the program itself.
  for (int32_t i = 1; i <= ParamCount(); ++i) arguments.push_back(ParamStr(i));
  return BuildPassThroughParams(arguments);
}

std::vector<WideString> StartParameters(WideStringView exe_start_param, const std::vector<WideString>& pass_through) {
  // Only this text is split: "a b" with a pass-through argument "c d" gives three arguments, the
  // last with its blank.
  std::vector<WideString> result = SplitCommandLine(exe_start_param);
  result.insert(result.end(), pass_through.begin(), pass_through.end());
  return result;
}

void AppendToLastArgument(std::vector<WideString>& arguments, WideStringView text) {
  if (arguments.empty()) {
    arguments.emplace_back(text);
  } else {
    arguments.back() += text;
  }
}

WideString ReadVideoIndexFile(const WideString& index_file) {
  try {
    if (!FileExists(index_file)) {
      LogWarn(u"Video index file \"" + index_file + u"\" does not exist.");
      return WideString();
    }
    std::ifstream file(WideToUtf8(index_file), std::ios::binary);
    file.seekg(player_command_line::kIndexNameOffset);
    char bytes[player_command_line::kIndexNameBytes];
    file.read(bytes, sizeof bytes);
    // Needs 36 + 128 = 164 bytes. A shorter file sets the fail state in read, and a file that did
    // not open arrives here failed too, so bytes is not used half filled.
    if (!file || file.gcount() != static_cast<std::streamsize>(sizeof bytes)) {
      LogError(u"Error reading video index file \"" + index_file + u"\".");
      return WideString();
    }
    WideString name;
    for (size_t i = 0; i + 1 < sizeof bytes; i += 2) {
      // Low byte first. The casts to uint8_t stop sign extension where char is signed: E4 00 must
      // give 00E4, not FFE4.
      const char16_t c = static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                               (static_cast<uint8_t>(bytes[i + 1]) << 8));
      if (c == 0) break;
      name += c;
    }
    return name;
  } catch (const std::exception& e) {
    LogError(u"Error reading video index file \"" + index_file + u"\".", e);
    return WideString();
  }
}

WideString LocateContainerOfIndexFile(const WideString& index_file, const WideString& player_folder) {
  WideString relative = ReadVideoIndexFile(index_file);
  // Covers an unreadable index file as well as one whose name starts with NUL; both come back
  // empty.
  if (relative.empty()) {
    LogWarn(u"empty path in wuxvideo file");
    return WideString();
  }
  WideString index_folder = ExtractFilePath(index_file);
  // A bare index file name has no folder part; "./" gives the containment check the current folder
  // as its base.
  if (index_folder.empty()) index_folder = u"./";
  WideString container;
  if (!ResolveContainedPath(index_folder, relative, container)) {
    // A name that would lead out of the index file's folder names nothing.
    LogError(u"The path \"" + relative + u"\" in the wuxvideo file is refused.");
    LogWarn(u"empty path in wuxvideo file");
    return WideString();
  }
  if (FileExists(container)) return container;
  // Only the last part of the stored name counts beside the player: "sub/a" is looked for as "a".
  const WideString name = ExtractFileName(relative);
  const WideString beside_player = IncludeTrailingPathDelimiter(player_folder) + name;
  if (!name.empty() && FileExists(beside_player)) return beside_player;
  LogError(u"Databasefile " + container + u" can not be found.");
  // The path is returned although no file is there, so a result that is not empty does not prove
  // that the container exists.
  return container;
}

WideString FindDefaultContainer(const WideString& player_file) {
  const WideString folder = ExtractFilePath(player_file);
  const WideString base = GetFileNameNoExt(player_file);
  WideString found;
  for (const char16_t* extension : player_command_line::kContainerExtensions) {
    const WideString candidate = folder + base + extension;
    // No early exit: with both ".qxepdf" and ".qxeexe" present, the loop ends on ".qxeexe".
    if (FileExists(candidate)) found = candidate;
  }
  return found;
}

bool IsSpecialVersion(WideStringView player_file) {
  // Only the player's name is lowered, so the table's entries must be lower case themselves to
  // match.
  const WideString name = LowerCase(ExtractFileName(player_file));
  for (const char16_t* special : player_command_line::kSpecialProgramNames) {
    if (name == special) return true;
  }
  return false;
}
