// Feeds arbitrary bytes to the typed value's stream reader, then uses what
// it loaded: the stream form must round-trip, and reading, converting,
// comparing and hashing the value may raise only engine errors.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_variant.h"
#include "platform/rtl/streams.h"

namespace {

std::vector<uint8_t> Saved(const vlr::TVLRVariant& v) {
  TMemoryStream stream;
  v.SaveToStream(stream);
  return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vlr::TMemoryManagerUsage usage;
  if (size < 1) return 0;
  TMemoryStream stream;
  stream.Write(data + 1, static_cast<int32_t>(size - 1));
  stream.SetPosition(0);
  vlr::TVLRVariant v;
  try {
    v.LoadFromStream(stream);
  } catch (const vlr::EVLRException&) {
    return 0;
  }
  const std::vector<uint8_t> form = Saved(v);
  TMemoryStream again;
  again.Write(form.data(), static_cast<int32_t>(form.size()));
  again.SetPosition(0);
  vlr::TVLRVariant reloaded;
  reloaded.LoadFromStream(again);
  if (Saved(reloaded) != form) std::abort();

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
  return 0;
}
