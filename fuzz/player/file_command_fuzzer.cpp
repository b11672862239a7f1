// A file command's planning over any folder-relative target, entry and
// parameter text: the target never lies outside the folder, and the
// arguments are the split parameters with "%path%" (any case) replaced by
// the target's folder inside each of them.
//
// Input: the entry, the target file and the parameters, separated by NUL
// bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/win/shell.h"
#include "player/player_file_actions.h"

namespace file_command_fuzzer {

// The expected replacement, written apart from the player's.
WideString ReplaceEvery(const WideString& text, const WideString& folder) {
  const WideString lower = LowerCase(text);
  WideString out;
  size_t at = 0;
  for (size_t found; (found = lower.find(u"%path%", at)) != WideString::npos; at = found + 6) {
    out += text.substr(at, found - at) + folder;
  }
  return out + text.substr(at);
}

void FuzzOne(const uint8_t* data, size_t size) {
  std::vector<std::string> parts = FuzzParts(data, size, '\0', 3);
  parts.resize(3);
  const WideString folder = u"/nonexistent-vlr-fuzz/extract/";
  const std::vector<WideString> split = SplitCommandLine(Utf8ToWide(parts[2]));
  const TFileCommandPlan plan = PlanFileCommand(folder, Utf8ToWide(parts[0]), Utf8ToWide(parts[1]), split);
  if (!plan.Allowed) return;
  VLR_FUZZ_CHECK(plan.Target.size() > folder.size() && plan.Target.compare(0, folder.size(), folder) == 0);
  VLR_FUZZ_CHECK((u"/" + plan.Target + u"/").find(u"/../") == WideString::npos);
  const size_t slash = plan.Target.rfind(u'/');
  const WideString target_folder = plan.Target.substr(0, slash);
  VLR_FUZZ_CHECK(plan.Arguments.size() == split.size());
  for (size_t i = 0; i < split.size(); ++i) VLR_FUZZ_CHECK(plan.Arguments[i] == ReplaceEvery(split[i], target_folder));
}

std::vector<TFuzzSeed> Seeds() {
  using namespace std::string_literals;
  return {
      {"start", FuzzBytes("tools\\app.exe\0\0--dir=%PATH% \"two words\""s)},
      {"target", FuzzBytes("a.pdf\0sub\\x.pdf\0%path%\\x %Path%"s)},
      {"escape", FuzzBytes("a\0..\\..\\etc\\x\0-x"s)},
  };
}

}  // namespace file_command_fuzzer

VLR_FUZZ_TARGET(file_command, file_command_fuzzer::FuzzOne, file_command_fuzzer::Seeds)
