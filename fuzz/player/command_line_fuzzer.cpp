// The player's command line over any argument vector: the options read by
// their rule (exact, the last one wins, none in last place) and the
// arguments passed on, which keep their order and text and drop every
// option of the player's own with its value.
//
// Input: the arguments after the program, separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "platform/rtl/text.h"
#include "platform/win/command_line.h"
#include "player/player_command_line.h"
#include "support/command_line_helpers.h"

namespace command_line_fuzzer {

const char16_t* const kOwnOptions[] = {u"-l",   u"-f",   u"-ipdf",     u"-ex",    u"-load",    u"-exp",
                                       u"-exs", u"-wuxvideo", u"-video", u"-testdrive"};

void FuzzOne(const uint8_t* data, size_t size) {
  std::vector<WideString> arguments;
  for (const std::string& part : FuzzParts(data, size, '\0', 64)) arguments.push_back(Utf8ToWide(part));

  const std::vector<WideString> passed = BuildPassThroughParams(arguments);
  // A subsequence of the arguments, holding none of the player's options.
  size_t at = 0;
  for (const WideString& argument : passed) {
    while (at < arguments.size() && arguments[at] != argument) ++at;
    VLR_FUZZ_CHECK(at < arguments.size());
    ++at;
    for (const char16_t* option : kOwnOptions) VLR_FUZZ_CHECK(argument != option);
  }
  const std::vector<WideString> started = StartParameters(u"/a \"b c\"", passed);
  VLR_FUZZ_CHECK(started.size() == passed.size() + 2);
  VLR_FUZZ_CHECK(std::equal(passed.begin(), passed.end(), started.begin() + 2));

  // The options as start-up reads them: the value after the last
  // occurrence that is not the last argument.
  std::vector<WideString> argv{u"vantor-player"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  SetCommandLine(argv);
  for (const char16_t* name : {u"f", u"load", u"exs"}) {
    WideString expected = u"<none>";
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
      if (arguments[i] == u"-" + WideString(name)) expected = arguments[i + 1];
    }
    VLR_FUZZ_CHECK(GetParamValue(name, u"<none>") == expected);
  }
  bool flagged = false;
  for (const WideString& argument : arguments) flagged = flagged || argument == u"-reg";
  VLR_FUZZ_CHECK(HasParam(u"reg") == flagged);
  SetCommandLine({u"vantor-player"});
}

std::vector<TFuzzSeed> Seeds() {
  auto seed = [](const char* name, const std::string& text) {
    return TFuzzSeed{name, std::vector<uint8_t>(text.begin(), text.end())};
  };
  using namespace std::string_literals;
  return {
      seed("example", "-f\0C:\\my files\\a.qxeexe\0-x\0001\0two words"s),
      seed("options", "-l\0log\0-testdrive\0-load\0a.swf\0-exs\0no\0-f"s),
      seed("hard", "\0a \"b\" c\0back\\\\\0-reg"s),
  };
}

}  // namespace command_line_fuzzer

VLR_FUZZ_TARGET(command_line, command_line_fuzzer::FuzzOne, command_line_fuzzer::Seeds)
