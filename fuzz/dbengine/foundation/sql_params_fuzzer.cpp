// Feeds arbitrary bytes to the parameter list's stream reader, then uses what
// it loaded: the stream form must round-trip, names must be found again, and
// hashing and the variant exchange may raise only engine errors (and the
// hash's range error past 256 parameters).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_sql_params.h"
#include "fuzz/fuzz_target.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

namespace sql_params_fuzzer {

std::vector<uint8_t> Saved(const vlr::TVLRSQLParams& params) {
  TMemoryStream stream;
  params.SaveToStream(stream);
  return FuzzBytes(stream);
}

void FuzzOne(const uint8_t* data, size_t size) {
  static vlr::TMemoryManagerUsage usage;
  TMemoryStream stream;
  FuzzFill(stream, data, size);
  vlr::TVLRSQLParams params;
  try {
    params.LoadFromStream(stream);
  } catch (const vlr::EVLRException&) {
    return;
  }
  const std::vector<uint8_t> form = Saved(params);
  TMemoryStream again;
  FuzzFill(again, form.data(), form.size());
  vlr::TVLRSQLParams reloaded;
  reloaded.LoadFromStream(again);
  VLR_FUZZ_CHECK(Saved(reloaded) == form);

  // The first parameters only: each look-up scans the list.
  for (int32_t i = 0; i < params.Count() && i < 64; ++i) {
    const int32_t found = params.GetParamIndexByName(params.Items(i).Name());
    VLR_FUZZ_CHECK(found >= 0 && found <= i);
  }
  try {
    VLR_FUZZ_CHECK(params.GetHashValue() == reloaded.GetHashValue());
  } catch (const ERangeError&) {
    VLR_FUZZ_CHECK(params.Count() > 256);
  }
  try {
    vlr::TVLRSQLParams copy;
    copy.SetAsVariant(params.GetAsVariant());
  } catch (const vlr::EVLRException&) {
  }
}

// Lists of none, one and three parameters, named and unnamed.
std::vector<TFuzzSeed> Seeds() {
  static vlr::TMemoryManagerUsage usage;
  std::vector<TFuzzSeed> seeds;
  for (int32_t count : {0, 1, 3}) {
    vlr::TVLRSQLParams params;
    for (int32_t i = 0; i < count; ++i) {
      vlr::TVLRSQLParam* param = params.AddCreated();
      if (i != 1) param->SetName(i == 0 ? u"CustomerID" : u"N\u00e4me");
      if (i == 0) param->SetAsInteger(42);
      if (i == 2) param->SetAsWideString(u"text");
    }
    seeds.push_back({"params-" + std::to_string(count), Saved(params)});
  }
  return seeds;
}

}  // namespace sql_params_fuzzer

VLR_FUZZ_TARGET(sql_params, sql_params_fuzzer::FuzzOne, sql_params_fuzzer::Seeds)
