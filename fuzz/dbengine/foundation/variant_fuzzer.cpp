// Feeds arbitrary bytes to the typed value's stream reader, then uses what
// it loaded: the stream form must round-trip, and reading, converting,
// comparing and hashing the value may raise only engine errors. The first
// byte chooses the comparison flags and the type of the cast.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_variant.h"
#include "fuzz/fuzz_target.h"
#include "platform/rtl/streams.h"

namespace variant_fuzzer {

std::vector<uint8_t> Saved(const vlr::TVLRVariant& v) {
  TMemoryStream stream;
  v.SaveToStream(stream);
  return FuzzBytes(stream);
}

void FuzzOne(const uint8_t* data, size_t size) {
  static vlr::TMemoryManagerUsage usage;
  if (size < 1) return;
  TMemoryStream stream;
  FuzzFill(stream, data + 1, size - 1);
  vlr::TVLRVariant v;
  try {
    v.LoadFromStream(stream);
  } catch (const vlr::EVLRException&) {
    return;
  }
  const std::vector<uint8_t> form = Saved(v);
  TMemoryStream again;
  FuzzFill(again, form.data(), form.size());
  vlr::TVLRVariant reloaded;
  reloaded.LoadFromStream(again);
  VLR_FUZZ_CHECK(Saved(reloaded) == form);

  (void)v.GetBinaryHash();
  (void)v.StrLen();
  try {
    (void)v.GetAsWideString();
  } catch (const vlr::EVLRException&) {
  }
  try {
    (void)v.Compare(reloaded, false, data[0] & 1, data[0] & 2);
  } catch (const vlr::EVLRException&) {
  }
  try {
    v.Cast(static_cast<vlr::TVLRBaseFieldType>(data[0] % 26));
  } catch (const vlr::EVLRException&) {
  }
}

// The stream forms of one value of each kind of content, and of a null.
std::vector<TFuzzSeed> Seeds() {
  static vlr::TMemoryManagerUsage usage;
  struct TCase {
    const char* Name;
    void (*Set)(vlr::TVLRVariant&);
  };
  static constexpr TCase kCases[] = {
      {"null", [](vlr::TVLRVariant&) {}},
      {"int32", [](vlr::TVLRVariant& v) { v.SetAsInteger(-123456); }},
      {"int64", [](vlr::TVLRVariant& v) { v.SetAsInt64(1234567890123); }},
      {"double", [](vlr::TVLRVariant& v) { v.SetAsDouble(3.25); }},
      {"extended", [](vlr::TVLRVariant& v) { v.SetAsExtended(-1.5e300L); }},
      {"string", [](vlr::TVLRVariant& v) { v.SetAsString("abc"); }},
      {"widestring", [](vlr::TVLRVariant& v) { v.SetAsWideString(u"\u4e2d\u00c4x"); }},
      {"date", [](vlr::TVLRVariant& v) { v.SetAsVLRDate(730000); }},
      {"datetime", [](vlr::TVLRVariant& v) { v.SetAsTDateTime(45000.5); }},
      {"boolean", [](vlr::TVLRVariant& v) { v.SetAsBoolean(true); }},
      {"currency", [](vlr::TVLRVariant& v) { v.SetAsCurrency(12.3456); }},
  };
  std::vector<TFuzzSeed> seeds;
  for (const TCase& c : kCases) {
    vlr::TVLRVariant v;
    c.Set(v);
    std::vector<uint8_t> input = {static_cast<uint8_t>(seeds.size() * 5)};
    const std::vector<uint8_t> form = Saved(v);
    input.insert(input.end(), form.begin(), form.end());
    seeds.push_back({c.Name, std::move(input)});
  }
  return seeds;
}

}  // namespace variant_fuzzer

VLR_FUZZ_TARGET(variant, variant_fuzzer::FuzzOne, variant_fuzzer::Seeds)
