// Sets arbitrary text as the lines of the platform's string list, as the
// support layer does with texts from files and the registry. The input is
// UTF-16LE (a last odd byte is dropped); bit 0 of the first byte also makes
// the list sorted. SetText raises nothing. The lines hold no CR or LF, and
// setting the list's own Text again must give the same lines.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "platform/rtl/string_list.h"

namespace string_list_text_fuzzer {

void FuzzOne(const uint8_t* data, size_t size) {
  const bool sorted = size > 0 && (data[0] & 1) != 0;
  TStringList list;
  list.SetSorted(sorted);
  list.SetText(FuzzUtf16(data, size));
  for (int32_t i = 0; i < list.Count(); ++i) VLR_FUZZ_CHECK(list[i].find_first_of(u"\r\n") == WideString::npos);
  TStringList again;
  again.SetSorted(sorted);
  again.SetText(list.Text());
  VLR_FUZZ_CHECK(again.Count() == list.Count());
  for (int32_t i = 0; i < list.Count(); ++i) VLR_FUZZ_CHECK(again[i] == list[i]);
}

// Texts with each kind of line end and empty lines, unsorted and sorted.
std::vector<TFuzzSeed> Seeds() {
  return {
      {"crlf", FuzzUtf16Bytes(u"LogLevel=256\r\nLogPath=/var/log/\r\n")},
      {"mixed-sorted", FuzzUtf16Bytes(u"\u0001b\rc\na\r\n\n\rlast \u4e2d")},
  };
}

}  // namespace string_list_text_fuzzer

VLR_FUZZ_TARGET(string_list_text, string_list_text_fuzzer::FuzzOne, string_list_text_fuzzer::Seeds)
