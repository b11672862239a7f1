/*
 * Tests a set of 32-bit hashes in which a run of bits, given by start bit and key size, picks the
 * bucket. Append stores an unknown hash with its optional data and returns true, or returns false
 * for a known one. The tests compare the answers with a std::set, follow the memory counters as
 * pages are added, and check that a refused value leaves the array as it was.
 */
#include "dbengine/foundation/vlr_hash_array.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "dbengine/foundation/vlr_engine_settings.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using test_util::Failure;

// The manager is a member so that it outlives the arrays, which are locals of the test bodies and
// give their memory back to it. The encryption flag is global, so the destructor resets it even
// after a failed assertion.
class HashArrayTest : public ::testing::Test {
 protected:
  ~HashArrayTest() override { ResetEncryptionInUse(); }
  TMemoryManagerUsage FMemory;
};

TEST_F(HashArrayTest, EqualHashesAreRefusedAndBucketsShared) {
  TVLRHashArray hashes(0, 100, 0, 8);
  EXPECT_EQ(hashes.MaxKeyCount(), 255u);
  EXPECT_TRUE(hashes.Append(0x1234, nullptr));
  EXPECT_FALSE(hashes.Append(0x1234, nullptr));
  EXPECT_TRUE(hashes.Append(0x5634, nullptr));  // same low byte: same bucket
  EXPECT_EQ(hashes.KeyElementCount(), 1u);
  EXPECT_EQ(hashes.ValueElementCount(), 2u);
  // The low byte is now 0x35 and no longer 0x34, so a second bucket comes into use.
  EXPECT_TRUE(hashes.Append(0x1235, nullptr));
  EXPECT_EQ(hashes.KeyElementCount(), 2u);
}

// Reference: a std::set says whether each hash is new.
TEST_F(HashArrayTest, AgreesWithASetOverManyValues) {
  std::mt19937 random(7);
  // With four key bits, start bit 28 uses the topmost bits: 28 + 4 = 32 is the highest sum that
  // fits a 32-bit hash.
  for (int32_t start_bit : {0, 4, 28}) {
    SCOPED_TRACE(start_bit);
    TVLRHashArray hashes(0, 3, start_bit, 4);
    std::set<uint32_t> reference;
    for (int i = 0; i < 3000; ++i) {
      // 3000 draws from at most 2000 values must repeat. Multiplying by an odd number is
      // one-to-one modulo 2^32, so distinct draws stay distinct while their bits spread over the
      // whole hash.
      const uint32_t hash = random() % 2000 * 0x9E3779B1u;  // repeats on purpose
      ASSERT_EQ(hashes.Append(hash, nullptr), reference.insert(hash).second);
    }
    EXPECT_EQ(hashes.ValueElementCount(), reference.size());
    EXPECT_LE(hashes.KeyElementCount(), 16u);
  }
}

TEST_F(HashArrayTest, PagesGrowByWholePagesAndAreCounted) {
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted);
    // The flag stays set until the fixture goes, so the unencrypted round has to come first.
    if (encrypted) MarkEncryptionInUse();
    {
      TVLRHashArray hashes(4, 2, 0, 8);  // values of 8 bytes, pages of 16
      const int64_t key_bytes = hashes.KeyMemAllocated();
      EXPECT_EQ(key_bytes % 256, 0);  // one entry per bucket
      EXPECT_EQ(FMemory.Manager().TotalMemAllocated(), key_bytes);
      const uint32_t data = 0xA5A5A5A5u;
      for (uint32_t i = 1; i <= 5; ++i) ASSERT_TRUE(hashes.Append(i << 8, &data));
      // Five values of 8 bytes need 40 bytes, hence three pages of 16. The first page comes with
      // the first Append and is not counted as an enlargement; the third and fifth values cause
      // the two that are.
      EXPECT_EQ(hashes.ReallocMemCount(), 2);
      EXPECT_EQ(hashes.DataMemAllocated(), 48);
      EXPECT_EQ(hashes.TotalMemAllocated(), key_bytes + 48);
      EXPECT_EQ(FMemory.Manager().TotalMemAllocated(), key_bytes + 48);
      // Values moved by the enlargements are still found.
      for (uint32_t i = 1; i <= 5; ++i) EXPECT_FALSE(hashes.Append(i << 8, &data));
    }
    EXPECT_EQ(FMemory.Manager().TotalMemAllocated(), 0);
  }
}

TEST_F(HashArrayTest, CreateAndDataErrors) {
  struct Case {
    int32_t data_size;
    int32_t start_bit;
    int32_t key_size;
    int32_t code;
    const char* message;
  } const cases[] = {
      {0, 0, 0, 11662, "Error setting Key, invalid KeySize = 0. KeySize should be >= 0 and < 32 - Native error: 11662"},
      {0, 0, 32, 11662, "Error setting Key, invalid KeySize = 32. KeySize should be >= 0 and < 32 - Native error: 11662"},
      {0, 25, 8, 11662, "Error setting Key, invalid KeySize = 8. KeySize should be >= 0 and < 32 - Native error: 11662"},
      {-1, 0, 8, 11665, "Invalid data size = -1 - Native error: 11665"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(Failure([&] { TVLRHashArray(c.data_size, 100, c.start_bit, c.key_size); }),
              std::make_pair(c.code, std::string(c.message)));
  }
  EXPECT_EQ(FMemory.Manager().TotalMemAllocated(), 0);

  TVLRHashArray hashes(0, 100, 0, 8);
  const int64_t before = hashes.TotalMemAllocated();
  const uint32_t data = 1;
  EXPECT_EQ(Failure([&] { hashes.Append(7, &data); }),
            std::make_pair(11665, std::string("Invalid data size = 0 - Native error: 11665")));
  // The refused value must not be half stored: if it were, the Append of 7 without data below
  // would return false.
  EXPECT_EQ(hashes.ValueElementCount(), 0u);
  EXPECT_EQ(hashes.TotalMemAllocated(), before);
  EXPECT_TRUE(hashes.Append(7, nullptr));
  EXPECT_FALSE(hashes.Append(7, &data));  // a known value is refused before the data is looked at
}

// With KeySize 20 a bucket's count has 12 bits. The 4096th value of one
// bucket would overflow them into the bucket number; it is refused instead.
TEST_F(HashArrayTest, AFullBucketRefusesTheValueThatWouldSpillIntoTheBucketBits) {
  TVLRHashArray hashes(0, 512, 0, 20);
  const uint32_t low = 0x12345;
  // The low 20 bits stay the same and i fills the upper 12, so 4095 distinct hashes land in one
  // bucket.
  for (uint32_t i = 0; i < 4095; ++i) ASSERT_TRUE(hashes.Append((i << 20) | low, nullptr));
  EXPECT_EQ(Failure([&] { hashes.Append((4095u << 20) | low, nullptr); }),
            std::make_pair(11664, std::string("Invalid count = 4096, max count = 4095 - Native error: 11664")));
  EXPECT_EQ(hashes.ValueElementCount(), 4095u);
  // A known value is still recognised in a full bucket, without the count error, and the
  // neighbouring bucket goes on accepting values.
  EXPECT_FALSE(hashes.Append((17u << 20) | low, nullptr));
  EXPECT_FALSE(hashes.Append((4094u << 20) | low, nullptr));
  EXPECT_TRUE(hashes.Append(low + 1, nullptr));
  EXPECT_EQ(hashes.KeyElementCount(), 2u);
}

}  // namespace
}  // namespace vlr
