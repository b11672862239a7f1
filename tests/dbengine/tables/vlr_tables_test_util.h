// Helpers of the table layer's tests: stored forms spelt out item by item,
// independently of the writers under test, and streams in and out of them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_memory_manager.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr::tables_test {

using Bytes = std::vector<uint8_t>;

// Two upper-case names with one name CRC (found by a search over "T<hex>").
inline constexpr char16_t kCollisionA[] = u"T3CBDDC";
inline constexpr char16_t kCollisionB[] = u"T408808";

// Little-endian items appended in stream order.
class TBytes {
 public:
  TBytes& U8(uint8_t v) {
    FBytes.push_back(v);
    return *this;
  }
  TBytes& I16(uint16_t v) { return Int(v, 2); }
  TBytes& I32(int64_t v) { return Int(static_cast<uint64_t>(v), 4); }
  TBytes& I64(int64_t v) { return Int(static_cast<uint64_t>(v), 8); }
  // Int32 byte count, then UTF-16LE.
  TBytes& WS(WideStringView text) {
    I32(static_cast<int64_t>(text.size() * 2));
    for (char16_t c : text) I16(c);
    return *this;
  }
  // A name array: Int32 total size (this field included), Int32 count, then
  // each name as WS.
  TBytes& Names(const std::vector<WideString>& names) {
    TBytes body;
    for (const WideString& name : names) body.WS(name);
    I32(static_cast<int64_t>(8 + body.FBytes.size()));
    I32(static_cast<int64_t>(names.size()));
    return Raw(body.FBytes);
  }
  // A null value of a type: type byte, 0xFF.
  TBytes& NullValue(uint8_t type) { return U8(type).U8(0xFF); }
  // A value: type byte, 0, Int32 size, the bytes.
  TBytes& Value(uint8_t type, const Bytes& data) {
    U8(type).U8(0).I32(static_cast<int64_t>(data.size()));
    return Raw(data);
  }
  TBytes& Raw(const Bytes& bytes) {
    FBytes.insert(FBytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  const Bytes& Get() const { return FBytes; }
  operator const Bytes&() const { return FBytes; }  // NOLINT: reads as the bytes

 private:
  TBytes& Int(uint64_t v, int size) {
    for (int i = 0; i < size; ++i) FBytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Bytes FBytes;
};

// What an object writes with SaveToStream.
template <class T>
Bytes Saved(const T& object) {
  TMemoryStream stream;
  object.SaveToStream(stream);
  return test_util::StreamBytes(stream);
}

// Loads an object from bytes; the position the reader stopped at.
template <class T>
int64_t Load(T& object, const Bytes& bytes) {
  TMemoryStream stream = test_util::StreamOf(bytes);
  object.LoadFromStream(stream);
  return stream.GetPosition();
}

// Holds the engine's memory manager for a test.
class TablesTest : public ::testing::Test {
 protected:
  TMemoryManagerUsage FMemory;
};

}  // namespace vlr::tables_test
