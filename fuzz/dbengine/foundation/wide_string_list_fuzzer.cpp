// Feeds arbitrary bytes to the wide-string list's stream reader, which reads
// any bytes as text and raises nothing. The lines it gives must survive a
// save and load, but for a final empty line that the Unicode form cannot
// hold and for characters that the ANSI form cannot hold. Any crash,
// sanitizer report or failed check is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dbengine/foundation/vlr_wide_string_list.h"
#include "platform/rtl/text.h"

namespace {

bool SameLines(const vlr::TVLRWideStringList& a, const vlr::TVLRWideStringList& b, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const WideString line = a.GetStrings(i);
    if ((a.Unicode() ? line : AnsiToWide(WideToAnsi(line))) != b.GetStrings(i)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream input;
  input.Write(data, static_cast<int32_t>(size));
  input.SetPosition(0);
  vlr::TVLRWideStringList list(0, 10, 100);
  list.LoadFromStream(input);

  TMemoryStream saved;
  list.SaveToStream(saved);
  saved.SetPosition(0);
  vlr::TVLRWideStringList again(0, 10, 100);
  again.LoadFromStream(saved);
  int32_t count = list.Count();
  if (list.Unicode() && count > 0 && list.GetStrings(count - 1).empty()) --count;
  if (again.Count() != count || !SameLines(list, again, count)) std::abort();
  list.Sort();
  return 0;
}
