// Shared pieces of the typed value's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_variant.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr::testing_variant {

using test_util::Failure;

// Every value test holds the process-wide memory manager.
class TVariantTest : public ::testing::Test {
 protected:
  TMemoryManagerUsage FUsage;
};

inline std::vector<uint8_t> DataOf(const TVLRVariant& v) {
  if (v.PData() == nullptr) return {};
  const auto* p = static_cast<const uint8_t*>(v.PData());
  return std::vector<uint8_t>(p, p + v.DataSize());
}

// A value of `type` holding exactly `bytes` in an owned buffer.
inline void SetBytes(TVLRVariant& v, TVLRBaseFieldType type, std::vector<uint8_t> bytes) {
  v.SetData(bytes.data(), static_cast<int32_t>(bytes.size()), type, true);
}

template <class T>
std::vector<uint8_t> BytesOf(const T& value, size_t size = sizeof(T)) {
  std::vector<uint8_t> out(size);
  std::memcpy(out.data(), &value, size);
  return out;
}

}  // namespace vlr::testing_variant
