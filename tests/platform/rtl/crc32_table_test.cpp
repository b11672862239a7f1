#include "platform/rtl/crc32_table.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The definition: one table step a byte.
uint32_t BytewiseCrc(uint32_t crc, const uint8_t* data, size_t length) {
  const auto& table = Crc32Table();
  for (size_t i = 0; i < length; ++i) crc = (crc >> 8) ^ table[(crc ^ data[i]) & 0xFF];
  return crc;
}

// The standard check value, with the inversions that this CRC leaves out
// applied by hand; nothing to add leaves the register as it is.
TEST(Crc32Test, StandardCheckValue) {
  EXPECT_EQ(~Crc32Update(0xFFFFFFFFu, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32Update(7, nullptr, 0), 7u);
}

// Every length up to a few words, every alignment and some starts, and
// pieces continued from each other, agree with the byte-a-time definition.
TEST(Crc32Test, AgreesWithOneTableStepAByte) {
  std::mt19937 random(2024);
  std::vector<uint8_t> data(70000);
  for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
  for (const uint32_t start : {0u, 1u, 0xFFFFFFFFu, 0x12345678u}) {
    for (size_t offset = 0; offset < 8; ++offset) {
      for (size_t length = 0; length <= 80; ++length) {
        ASSERT_EQ(Crc32Update(start, data.data() + offset, length), BytewiseCrc(start, data.data() + offset, length))
            << start << " " << offset << " " << length;
      }
    }
    const size_t whole = data.size() - 3;
    EXPECT_EQ(Crc32Update(start, data.data() + 3, whole), BytewiseCrc(start, data.data() + 3, whole));
    EXPECT_EQ(Crc32Update(Crc32Update(start, data.data(), 4099), data.data() + 4099, 60000),
              BytewiseCrc(start, data.data(), 64099));
  }
}

}  // namespace
