// Feeds arbitrary bytes to the wide-string list's stream reader, which reads
// any bytes as text and raises nothing. The lines it gives must survive a
// save and load, but for a final empty line that the Unicode form cannot
// hold, for characters that the ANSI form cannot hold and for ANSI text that
// looks like the Unicode form.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dbengine/foundation/vlr_wide_string_list.h"
#include "fuzz/fuzz_target.h"
#include "platform/rtl/text.h"

namespace wide_string_list_fuzzer {

bool SameLines(const vlr::TVLRWideStringList& a, const vlr::TVLRWideStringList& b, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const WideString line = a.GetStrings(i);
    if ((a.Unicode() ? line : AnsiToWide(WideToAnsi(line))) != b.GetStrings(i)) return false;
  }
  return true;
}

void FuzzOne(const uint8_t* data, size_t size) {
  TMemoryStream input;
  FuzzFill(input, data, size);
  vlr::TVLRWideStringList list(0, 10, 100);
  list.LoadFromStream(input);

  TMemoryStream saved;
  list.SaveToStream(saved);
  saved.SetPosition(0);
  // ANSI text of an even length that begins with the bytes of the Unicode
  // mark reads back as Unicode: the stored form cannot tell them apart.
  const auto* form = static_cast<const uint8_t*>(saved.Memory());
  if (!list.Unicode() && saved.Size() % 2 == 0 && saved.Size() >= 2 && form[0] == 0xFF && form[1] == 0xFE) return;
  vlr::TVLRWideStringList again(0, 10, 100);
  again.LoadFromStream(saved);
  int32_t count = list.Count();
  if (list.Unicode() && count > 0 && list.GetStrings(count - 1).empty()) --count;
  VLR_FUZZ_CHECK(again.Count() == count && SameLines(list, again, count));
  list.Sort();
}

std::vector<TFuzzSeed> Seeds() {
  static const std::vector<std::pair<const char*, std::vector<WideString>>> kLists = {
      {"ansi", {u"SELECT *", u"FROM \u00c4rger", u""}},
      {"unicode", {u"\u4e2d\u6587", u"second line"}},
  };
  std::vector<TFuzzSeed> seeds;
  for (const auto& [name, lines] : kLists) {
    vlr::TVLRWideStringList list(0, 10, 100);
    for (const WideString& line : lines) list.Add(line);
    TMemoryStream stream;
    list.SaveToStream(stream);
    seeds.push_back({name, FuzzBytes(stream)});
  }
  return seeds;
}

}  // namespace wide_string_list_fuzzer

VLR_FUZZ_TARGET(wide_string_list, wide_string_list_fuzzer::FuzzOne, wide_string_list_fuzzer::Seeds)
