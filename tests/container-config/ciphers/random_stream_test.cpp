/*
 * Checks the seeded random stream and the replaceable source of nonces. The stream hands out its
 * 64-bit state as bytes and then steps to the next state, so the same seed repeats the same bytes.
 * The first stream built also serves as the process-wide instance, which the tests release around
 * their own use.
 */
#include "container-config/ciphers/random_stream.h"

#include <gtest/gtest.h>

#include <cstring>

#include "container-config/ciphers/nonce_source.h"
#include "test_support.h"

namespace {

Bytes ReadBytes(TRandomStream& stream, int32_t n) {
  Bytes out(static_cast<size_t>(n));
  EXPECT_EQ(stream.Read(out.data(), n), n);
  return out;
}

TEST(RandomStreamTest, UseSeedGivesTheSeedThenSuccessiveStates) {
  TRandomStream stream;
  stream.UseSeed(0x0123456789ABCDEF);
  // The lowest byte of the state comes first, so the seed appears reversed.
  EXPECT_EQ(ToHex(ReadBytes(stream, 8)), "EFCDAB8967452301");
  // 0x0123456789ABCDEF * 6364136223846793005 + 1 mod 2^64, then once more.
  EXPECT_EQ(ToHex(ReadBytes(stream, 8)), "04C4773EA4B1DD18");
  EXPECT_EQ(ToHex(ReadBytes(stream, 8)), "B5709FAB76E36108");
}

TEST(RandomStreamTest, SplitReadsGiveTheSameBytesAndEmptyReadsNothing) {
  TRandomStream a, b;
  a.UseSeed(-42);
  b.UseSeed(-42);
  // Three bytes stop inside the first state; the next read must go on with its other five. Counts
  // of 0 and below leave both the buffer and the state alone.
  Bytes split = ReadBytes(a, 3);
  uint8_t probe = 0x5A;
  EXPECT_EQ(a.Read(&probe, 0), 0);
  EXPECT_EQ(a.Read(&probe, -5), 0);
  EXPECT_EQ(probe, 0x5A);
  const Bytes rest = ReadBytes(a, 13);
  split.insert(split.end(), rest.begin(), rest.end());
  EXPECT_EQ(split, ReadBytes(b, 16));
}

TEST(RandomStreamTest, StreamFacesAndTheProcessWideInstance) {
  // Releases an instance left over from earlier use, so that the first stream built below takes
  // its place.
  FinalizeRandomStream();
  {
    TRandomStream first;
    TRandomStream second;
    EXPECT_EQ(&TRandomStream::Instance(), &first);
    EXPECT_EQ(first.Write("abc", 3), 3);
    EXPECT_EQ(first.Seek(10, TSeekOrigin::soBeginning), 0);
    EXPECT_EQ(first.GetSize(), 0);
    // Two freshly seeded generators differ.
    EXPECT_NE(ReadBytes(first, 8), ReadBytes(second, 8));
  }
  // Both streams are gone by now, so Instance has to supply another one and keep returning it
  // until it is finalized.
  TRandomStream& created = TRandomStream::Instance();
  EXPECT_EQ(&TRandomStream::Instance(), &created);
  FinalizeRandomStream();
}

TEST(NonceSourceTest, DefaultsToTheSystemAndCanBeReplacedForAScope) {
  uint8_t a[16] = {}, b[16] = {};
  NonceBytes(a, sizeof a);
  NonceBytes(b, sizeof b);
  EXPECT_NE(Bytes(a, a + 16), Bytes(b, b + 16));
  {
    TNonceSourceScope scope([](void* buffer, size_t count) { std::memset(buffer, 0x11, count); });
    NonceBytes(a, 4);
    EXPECT_EQ(ToHex(Bytes(a, a + 4)), "11111111");
  }
  // Outside the scope the system source must be back.
  NonceBytes(a, sizeof a);
  EXPECT_NE(ToHex(Bytes(a, a + 4)), "11111111");
}

}  // namespace
