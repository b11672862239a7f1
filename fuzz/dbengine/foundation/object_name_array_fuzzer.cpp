// Feeds arbitrary bytes to the name array's stream reader. It may raise only
// EVLRException; a form it accepts must save back to the same bytes and load
// again. Any crash, sanitizer report or failed check is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_object_name_array.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vlr::TMemoryManagerUsage memory;
  TMemoryStream input;
  input.Write(data, static_cast<int32_t>(size));
  input.SetPosition(0);
  vlr::TVLRObjectNameArray names;
  try {
    names.LoadFromStream(input);
  } catch (const vlr::EVLRException&) {
    return 0;
  }
  for (int32_t i = 0; i < names.Count(); ++i) (void)names.GetString(i);
  TMemoryStream saved;
  names.SaveToStream(saved, false);
  // A form with a positive size saves back to exactly the bytes it was read from.
  int32_t total = 0;
  if (size >= 4) std::memcpy(&total, data, 4);
  if (total > 0 && (saved.GetSize() != total || std::memcmp(saved.Memory(), data, static_cast<size_t>(total)) != 0)) {
    std::abort();
  }
  saved.SetPosition(0);
  vlr::TVLRObjectNameArray again;
  again.LoadFromStream(saved);
  if (again.Count() != names.Count()) std::abort();
  return 0;
}
