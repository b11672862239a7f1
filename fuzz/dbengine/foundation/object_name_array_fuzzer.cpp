// Feeds arbitrary bytes to the name array's stream reader. It may raise only
// EVLRException; a form it accepts must save back to the same bytes and load
// again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_object_name_array.h"
#include "fuzz/fuzz_target.h"

namespace object_name_array_fuzzer {

void FuzzOne(const uint8_t* data, size_t size) {
  static vlr::TMemoryManagerUsage memory;
  TMemoryStream input;
  FuzzFill(input, data, size);
  vlr::TVLRObjectNameArray names;
  try {
    names.LoadFromStream(input);
  } catch (const vlr::EVLRException&) {
    return;
  }
  for (int32_t i = 0; i < names.Count(); ++i) (void)names.GetString(i);
  TMemoryStream saved;
  names.SaveToStream(saved, false);
  // A form with a positive size saves back to exactly the bytes it was read from.
  int32_t total = 0;
  if (size >= 4) std::memcpy(&total, data, 4);
  if (total > 0) {
    VLR_FUZZ_CHECK(saved.GetSize() == total && std::memcmp(saved.Memory(), data, static_cast<size_t>(total)) == 0);
  }
  saved.SetPosition(0);
  vlr::TVLRObjectNameArray again;
  again.LoadFromStream(saved);
  VLR_FUZZ_CHECK(again.Count() == names.Count());
}

std::vector<TFuzzSeed> Seeds() {
  static vlr::TMemoryManagerUsage memory;
  static const std::vector<std::vector<WideString>> kLists = {
      {}, {u"Customers"}, {u"Orders", u"", u"Ä table \u4e2d"}};
  std::vector<TFuzzSeed> seeds;
  for (size_t i = 0; i < kLists.size(); ++i) {
    vlr::TVLRObjectNameArray names;
    for (const WideString& name : kLists[i]) names.Add(name);
    TMemoryStream stream;
    names.SaveToStream(stream, false);
    seeds.push_back({"names-" + std::to_string(kLists[i].size()), FuzzBytes(stream)});
  }
  return seeds;
}

}  // namespace object_name_array_fuzzer

VLR_FUZZ_TARGET(object_name_array, object_name_array_fuzzer::FuzzOne, object_name_array_fuzzer::Seeds)
