// Feeds arbitrary bytes to the parameter list's stream reader, then uses what
// it loaded: the stream form must round-trip, names must be found again, and
// hashing and the variant exchange may raise only engine errors (and the
// hash's range error past 256 parameters).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_sql_params.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

namespace {

std::vector<uint8_t> Saved(const vlr::TVLRSQLParams& params) {
  TMemoryStream stream;
  params.SaveToStream(stream);
  return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vlr::TMemoryManagerUsage usage;
  TMemoryStream stream;
  stream.Write(data, static_cast<int32_t>(size));
  stream.SetPosition(0);
  vlr::TVLRSQLParams params;
  try {
    params.LoadFromStream(stream);
  } catch (const vlr::EVLRException&) {
    return 0;
  }
  const std::vector<uint8_t> form = Saved(params);
  TMemoryStream again;
  again.Write(form.data(), static_cast<int32_t>(form.size()));
  again.SetPosition(0);
  vlr::TVLRSQLParams reloaded;
  reloaded.LoadFromStream(again);
  if (Saved(reloaded) != form) std::abort();

  // The first parameters only: each look-up scans the list.
  for (int32_t i = 0; i < params.Count() && i < 64; ++i) {
    const int32_t found = params.GetParamIndexByName(params.Items(i).Name());
    if (found < 0 || found > i) std::abort();
  }
  try {
    if (params.GetHashValue() != reloaded.GetHashValue()) std::abort();
  } catch (const ERangeError&) {
    if (params.Count() <= 256) std::abort();
  }
  try {
    vlr::TVLRSQLParams copy;
    copy.SetAsVariant(params.GetAsVariant());
  } catch (const vlr::EVLRException&) {
  }
  return 0;
}
