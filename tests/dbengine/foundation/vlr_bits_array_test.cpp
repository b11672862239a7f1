/*
 * Checks the bit map's stored form, resizing, search and error codes. Most tests compare the bytes
 * that Saved returns, since these show the size, the number of set bits and the packed bits at
 * once; Load feeds such bytes back through a stream. A random run against a std::vector<bool>
 * covers mixed operations, and the last tests feed bad indexes, damaged streams and streams with
 * too little room.
 */
#include "dbengine/foundation/vlr_bits_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using test_util::Failure;
using test_util::StreamBytes;
using test_util::StreamOf;
using test_util::TLimitedStream;

using Bytes = std::vector<uint8_t>;

class BitsArrayTest : public ::testing::Test {
 protected:
  // Lives in the fixture, so it exists before a test body creates its maps and outlasts them.
  TMemoryManagerUsage FMemory;
};

Bytes Saved(const TVLRBitsArray& bits) {
  TMemoryStream stream;
  bits.SaveToStream(stream);
  return StreamBytes(stream);
}

void Load(TVLRBitsArray& bits, const Bytes& bytes) {
  TMemoryStream stream = StreamOf(bytes);
  bits.LoadFromStream(stream);
}

TEST_F(BitsArrayTest, StoredFormIsLeastSignificantBitFirst) {
  TVLRBitsArray bits;
  EXPECT_EQ(Saved(bits), (Bytes{0, 0, 0, 0, 0, 0, 0, 0}));
  bits.SetSize(9);
  for (int32_t bit : {0, 3, 8}) bits.SetBit(bit, true);
  // Two four-byte counts come first, low byte first: 9 bits, 3 of them set. Bits 0 and 3 then give
  // 0x01 + 0x08 = 0x09, and bit 8 is the lowest bit of the second byte.
  EXPECT_EQ(Saved(bits), (Bytes{0x09, 0, 0, 0, 0x03, 0, 0, 0, 0x09, 0x01}));

  TVLRBitsArray loaded;
  Load(loaded, Saved(bits));
  EXPECT_EQ(loaded.Size(), 9);
  EXPECT_EQ(loaded.NonZeroBitCount(), 3);
  EXPECT_TRUE(loaded.GetBit(8));
  EXPECT_FALSE(loaded.GetBit(7));
}

TEST_F(BitsArrayTest, ShrinkingForgetsBitsAndGrowingBackClearsThem) {
  TVLRBitsArray bits;
  bits.SetSize(16);
  for (int32_t bit : {1, 8, 10, 15}) bits.SetBit(bit, true);
  // Drops bits 10 and 15 but keeps 1 and 8. Bit 10 shares its byte with bit 8, which is still
  // stored, so it has to be cleared explicitly or it would come back on growing.
  bits.SetSize(9);
  EXPECT_EQ(bits.NonZeroBitCount(), 2);
  bits.SetSize(16);
  EXPECT_FALSE(bits.GetBit(10));
  EXPECT_FALSE(bits.GetBit(15));
  EXPECT_EQ(bits.NonZeroBitCount(), 2);
  EXPECT_EQ(Saved(bits), (Bytes{0x10, 0, 0, 0, 0x02, 0, 0, 0, 0x02, 0x01}));
  bits.SetSize(0);
  EXPECT_EQ(bits.NonZeroBitCount(), 0);
  // At size 0 the map must hold no storage at all, not just an empty range.
  EXPECT_EQ(FMemory.Manager().TotalMemAllocated(), 0);
}

// Random operations against a std::vector<bool>.
TEST_F(BitsArrayTest, AgreesWithAReferenceVector) {
  // The fixed seed repeats the same operations in each run, so a failing step number can be
  // reproduced.
  std::mt19937 random(11);
  TVLRBitsArray bits;
  std::vector<bool> reference;
  for (int step = 0; step < 3000; ++step) {
    // 0 resizes to 0 to 69 bits, 1 to 6 set a bit and 7 to 9 clear one. On an empty map only a
    // resize does anything.
    const uint32_t op = random() % 10;
    if (op == 0) {
      const auto size = static_cast<int32_t>(random() % 70);
      bits.SetSize(size);
      reference.resize(static_cast<size_t>(size), false);
    } else if (!reference.empty()) {
      const auto bit = static_cast<int32_t>(random() % reference.size());
      const bool value = op < 7;
      bits.SetBit(bit, value);
      reference[static_cast<size_t>(bit)] = value;
    }
    ASSERT_EQ(bits.Size(), static_cast<int32_t>(reference.size())) << step;
    ASSERT_EQ(bits.NonZeroBitCount(), std::count(reference.begin(), reference.end(), true)) << step;
    for (bool value : {false, true}) {
      const auto it = std::find(reference.begin(), reference.end(), value);
      int32_t found = -1;
      // Find must give the lowest index holding the value; when there is none, only its false
      // result is checked.
      ASSERT_EQ(bits.Find(value, found), it != reference.end()) << step;
      if (it != reference.end()) {
        ASSERT_EQ(found, it - reference.begin()) << step;
      }
    }
  }
  TVLRBitsArray loaded;
  Load(loaded, Saved(bits));
  EXPECT_EQ(Saved(loaded), Saved(bits));
}

TEST_F(BitsArrayTest, BitOutsideTheMap) {
  TVLRBitsArray bits;
  bits.SetSize(9);
  // With 9 bits the valid numbers are 0 to 8, so 9 is the first one outside. Reading and writing
  // raise different codes.
  EXPECT_EQ(Failure([&] { bits.GetBit(9); }),
            std::make_pair(10394, std::string("Invalid bit no = 9, number of bits = 9 - Native error: 10394")));
  EXPECT_EQ(Failure([&] { bits.SetBit(-1, true); }),
            std::make_pair(10395, std::string("Invalid bit no = -1, number of bits = 9 - Native error: 10395")));
  EXPECT_THROW(bits.SetSize(-1), ERangeError);
}

// Counts from the stream are checked before anything is allocated; a refused
// stream leaves the map as it was.
TEST_F(BitsArrayTest, DamagedStreamsAreRefused) {
  // The streams break off at successive parts of the stored form. 100 bits need 13 bytes where
  // only 2 follow, and 2147483647 bits need 268435456, a rounding up that would overflow if 7 were
  // added in 32 bits.
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t code;
    const char* message;
  } const cases[] = {
      {"no count", {0x09, 0}, 10401,
       "Cannot read from stream. Position = 0, Stream size = 2, Block size = 4, Bytes Read = 2 - Native error: 10401"},
      {"no set-bit count", {0x09, 0, 0, 0, 0x01}, 10426,
       "Cannot read from stream. Position = 4, Stream size = 5, Block size = 4, Bytes Read = 1 - Native error: 10426"},
      {"negative count", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 10401, "Invalid number of bits = -1 - Native error: 10401"},
      {"bits cut short", {100, 0, 0, 0, 0, 0, 0, 0, 0xAA, 0xAA}, 10402,
       "Cannot read from stream. Position = 8, Stream size = 10, Block size = 13, Bytes Read = 2 - Native error: 10402"},
      {"huge count", {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}, 10402,
       "Cannot read from stream. Position = 8, Stream size = 8, Block size = 268435456, Bytes Read = 0 - Native error: "
       "10402"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVLRBitsArray bits;
    bits.SetSize(3);
    bits.SetBit(1, true);
    EXPECT_EQ(Failure([&] { Load(bits, c.bytes); }), std::make_pair(c.code, std::string(c.message)));
    // Still the map from before the load: 3 bits, one set, and bit 1 stored as 0x02.
    EXPECT_EQ(Saved(bits), (Bytes{0x03, 0, 0, 0, 0x01, 0, 0, 0, 0x02}));
  }
}

TEST_F(BitsArrayTest, ShortWritesNameThePart) {
  TVLRBitsArray bits;
  bits.SetSize(20);
  // 20 bits take 4 + 4 + 3 bytes. Room for 0 fails at the bit count, 4 at the set-bit count, and 9
  // leaves one byte for the three of the bits.
  for (auto [room, code] : {std::pair{0, 10398}, {4, 10427}, {9, 10400}}) {
    SCOPED_TRACE(room);
    TLimitedStream stream(room);
    EXPECT_EQ(Failure([&] { bits.SaveToStream(stream); }).first, code);
  }
}

}  // namespace
}  // namespace vlr
