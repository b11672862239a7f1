// Sets arbitrary text as the lines of the wide-string list, as the SQL
// processor does with a statement's text. The input is UTF-16LE (a last odd
// byte is dropped). SetText raises nothing. The lines it makes hold no line
// break and no zero character, and setting the list's own Text again must
// give the same lines.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "dbengine/foundation/vlr_wide_string_list.h"
#include "fuzz/fuzz_target.h"

namespace wide_string_list_text_fuzzer {

void FuzzOne(const uint8_t* data, size_t size) {
  vlr::TVLRWideStringList list(0, 10, 100);
  list.SetText(FuzzUtf16(data, size));
  for (int32_t i = 0; i < list.Count(); ++i) {
    VLR_FUZZ_CHECK(list.GetStrings(i).find_first_of(WideStringView(u"\r\n\0", 3)) == WideString::npos);
  }
  vlr::TVLRWideStringList again(0, 10, 100);
  again.SetText(list.Text());
  VLR_FUZZ_CHECK(again.Count() == list.Count());
  for (int32_t i = 0; i < list.Count(); ++i) VLR_FUZZ_CHECK(again.GetStrings(i) == list.GetStrings(i));
}

// Texts with each kind of line end, a zero character and empty lines.
std::vector<TFuzzSeed> Seeds() {
  static constexpr char16_t kMixed[] = u"one\rtwo\nthree\0four\n\r\n\nlast \u4e2d";
  return {
      {"crlf", FuzzUtf16Bytes(u"SELECT *\r\nFROM \u00c4rger\r\n")},
      {"mixed", FuzzUtf16Bytes(WideStringView(kMixed, std::size(kMixed) - 1))},
  };
}

}  // namespace wide_string_list_text_fuzzer

VLR_FUZZ_TARGET(wide_string_list_text, wide_string_list_text_fuzzer::FuzzOne, wide_string_list_text_fuzzer::Seeds)
