/*
 * Exercises the compression entry points CompressBuffer and DecompressBuffer, and the mapping
 * between algorithm names and enum values. Two helpers wrap those calls, check that success agrees
 * with the reported size, and copy the output into a TResult that the tests compare. The zlib and
 * bzip2 tests also call the libraries directly, so a matching pair of errors in packing and
 * unpacking cannot hide in a round trip. The later tests feed in damaged, cut or wrongly sized
 * streams and check that failures leave no buffer and that output stays within the expected size.
 */
#include "dbengine/codecs/vlr_compression.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <limits>
#include <string>
#include <vector>

#include "platform/rtl/exception.h"
#include "tests/dbengine/codecs/compression_test_data.h"

namespace vlr {
namespace {

using codecs_testing::MakeRandom;
using codecs_testing::MakeRun;
using codecs_testing::MakeText;
using codecs_testing::TBytes;

// Keeps buffer_null apart from bytes because an empty bytes vector alone cannot tell a null buffer
// from an allocated one with size zero.
struct TResult {
  bool ok;
  TBytes bytes;
  bool buffer_null;
};

TResult Compress(TVLRCompressionAlgorithm algorithm, uint8_t mode, const TBytes& in) {
  TVLRHeapBuffer out;
  // Starts at -1 so that a success that never sets the size is caught by the check after the call.
  int32_t out_size = -1;
  const bool ok = CompressBuffer(algorithm, mode, in.data(), static_cast<int32_t>(in.size()), out, out_size);
  EXPECT_EQ(ok, out_size > 0);
  // Clamping to zero keeps a negative size from forming an end pointer that lies before the start
  // of the buffer.
  TBytes bytes = out ? TBytes(out.get(), out.get() + std::max(out_size, 0)) : TBytes{};
  return {ok, bytes, out == nullptr};
}

// The size argument works in both directions: it goes in as the expected size and comes back as
// the real one. Expecting 50000 for a stream of 20000 bytes must therefore give 20000 bytes here.
TResult Decompress(TVLRCompressionAlgorithm algorithm, const TBytes& in, int32_t expected) {
  TVLRHeapBuffer out;
  int32_t out_size = expected;
  const bool ok = DecompressBuffer(algorithm, in.data(), static_cast<int32_t>(in.size()), out, out_size);
  // On failure the callee must overwrite the size too: a leftover positive expectation, such as
  // 100, would break this check.
  EXPECT_EQ(ok, out_size > 0);
  TBytes bytes = out ? TBytes(out.get(), out.get() + std::max(out_size, 0)) : TBytes{};
  return {ok, bytes, out == nullptr};
}

const char* Name(TVLRCompressionAlgorithm algorithm) {
  // Indexed by the enum value, so the order here must follow the enum.
  static const char* names[] = {"NONE", "ZLIB", "BZIP", "PPM"};
  return algorithm <= acaPPM ? names[algorithm] : "?";
}

TEST(CompressionNamesTest, LookupIgnoresCaseAndDefaultsToNone) {
  // Only letter case is forgiven. A trailing space, a longer name that starts with a known one, an
  // unknown name and an empty one all give acaNone rather than an error.
  const struct {
    const char* name;
    TVLRCompressionAlgorithm algorithm;
  } cases[] = {{"bzip", acaBZIP}, {"ZLIB", acaZLIB}, {"Ppm", acaPPM},  {"none", acaNone},
               {"LZMA", acaNone}, {"", acaNone},     {"ZLIB ", acaNone}, {"PPMd", acaNone}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetCompressionAlgorithmByName(c.name), c.algorithm);
  }
  EXPECT_EQ(GetCompressionAlgorithmName(acaNone), "NONE");
  EXPECT_EQ(GetCompressionAlgorithmName(acaBZIP), "BZIP");
  EXPECT_EQ(GetCompressionAlgorithmName(acaPPM), "PPM");
  // The two directions differ: an unknown name falls back to acaNone, but an enum value without a
  // name throws.
  EXPECT_THROW(GetCompressionAlgorithmName(static_cast<TVLRCompressionAlgorithm>(4)), ERangeError);
}

TEST(CompressionTest, NothingToDoIsAFailure) {
  const TBytes data = MakeText(100, 1);
  for (auto algorithm : {acaNone, acaZLIB, acaBZIP, acaPPM}) {
    SCOPED_TRACE(Name(algorithm));
    const TResult empty = Compress(algorithm, 5, TBytes{});
    EXPECT_FALSE(empty.ok);
    EXPECT_TRUE(empty.buffer_null);
    // A positive expected size is passed so that the empty input is the only reason to fail.
    EXPECT_FALSE(Decompress(algorithm, TBytes{}, 100).ok);
  }
  // acaNone is not a plain copy: it fails even with valid data, as does an unknown algorithm
  // value.
  EXPECT_FALSE(Compress(acaNone, 5, data).ok);
  EXPECT_FALSE(Compress(static_cast<TVLRCompressionAlgorithm>(4), 5, data).ok);
  EXPECT_FALSE(Decompress(acaNone, data, 100).ok);
}

TEST(CompressionTest, ModesTheAlgorithmRefuses) {
  const TBytes data = MakeText(1000, 2);
  // The lower limits differ: bzip2 and PPM refuse mode 0, while zlib takes it as "store", so for
  // zlib only 10 is listed.
  const struct {
    TVLRCompressionAlgorithm algorithm;
    uint8_t mode;
  } cases[] = {{acaBZIP, 0}, {acaBZIP, 10}, {acaPPM, 0}, {acaPPM, 10}, {acaZLIB, 10}, {acaPPM, 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(Name(c.algorithm)) + " " + std::to_string(c.mode));
    const TResult r = Compress(c.algorithm, c.mode, data);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.buffer_null);
  }
}

TEST(CompressionTest, RoundTripsEveryAlgorithmAndMode) {
  // The single byte covers output larger than input: a zlib header and checksum alone take six
  // bytes.
  const TBytes inputs[] = {MakeText(50000, 3), MakeRandom(20000, 4), MakeRun(70000, 0xFF), TBytes{0x42}};
  const struct {
    TVLRCompressionAlgorithm algorithm;
    uint8_t first_mode;
  } algorithms[] = {{acaZLIB, 0}, {acaBZIP, 1}};  // PPM: vlr_ppmd_test.cpp
  // Ten zlib modes and nine bzip2 modes over four inputs make 76 round trips.
  for (const auto& a : algorithms) {
    for (uint8_t mode = a.first_mode; mode <= 9; ++mode) {
      for (const TBytes& in : inputs) {
        SCOPED_TRACE(std::string(Name(a.algorithm)) + " mode " + std::to_string(mode) + " size " +
                     std::to_string(in.size()));
        const TResult packed = Compress(a.algorithm, mode, in);
        ASSERT_TRUE(packed.ok);
        const TResult unpacked = Decompress(a.algorithm, packed.bytes, static_cast<int32_t>(in.size()));
        ASSERT_TRUE(unpacked.ok);
        EXPECT_EQ(unpacked.bytes, in);
      }
    }
  }
}

TEST(CompressionTest, ZlibStreamsAreStandardBothWays) {
  const TBytes zeros = MakeRun(100000, 0);
  const TResult packed = Compress(acaZLIB, 6, zeros);
  ASSERT_TRUE(packed.ok);
  // Deflate can shrink data by roughly 1000 to 1 at best, so 100000 zeros need about a hundred
  // bytes and the limit leaves ample slack.
  EXPECT_LT(packed.bytes.size(), 1000u);
  TBytes plain(zeros.size());
  // uncompress reads this as the room available and writes back the bytes produced, so it must be
  // set again before the second call below.
  uLongf plain_size = plain.size();
  ASSERT_EQ(uncompress(plain.data(), &plain_size, packed.bytes.data(), packed.bytes.size()), Z_OK);
  EXPECT_EQ(plain_size, zeros.size());
  EXPECT_EQ(plain, zeros);
  EXPECT_EQ(Decompress(acaZLIB, packed.bytes, 100000).bytes, zeros);

  // Mode 0 stores the bytes inside a valid stream.
  const TBytes text = MakeText(30000, 5);
  const TResult stored = Compress(acaZLIB, 0, text);
  ASSERT_TRUE(stored.ok);
  EXPECT_GT(stored.bytes.size(), text.size());
  // Clears the earlier result and resizes to the new input, so the comparison sees only what this
  // call wrote.
  plain.assign(text.size(), 0);
  plain_size = plain.size();
  ASSERT_EQ(uncompress(plain.data(), &plain_size, stored.bytes.data(), stored.bytes.size()), Z_OK);
  EXPECT_EQ(plain, text);

  // The other direction: streams made by the library at its fastest and strongest levels must
  // decode without the level being passed.
  for (int level : {1, 9}) {
    SCOPED_TRACE(level);
    TBytes library(compressBound(text.size()));
    uLongf library_size = library.size();
    ASSERT_EQ(compress2(library.data(), &library_size, text.data(), text.size(), level), Z_OK);
    library.resize(library_size);
    EXPECT_EQ(Decompress(acaZLIB, library, static_cast<int32_t>(text.size())).bytes, text);
  }
}

TEST(CompressionTest, BzipStreamsAreStandardBothWays) {
  const TBytes text = MakeText(60000, 6);
  const TResult packed = Compress(acaBZIP, 9, text);
  ASSERT_TRUE(packed.ok);
  // The fourth character of a bzip2 header is the block size digit, which shows that mode 9
  // reached the encoder.
  EXPECT_EQ(std::string(packed.bytes.begin(), packed.bytes.begin() + 4), "BZh9");
  TBytes plain(text.size());
  unsigned plain_size = static_cast<unsigned>(plain.size());
  ASSERT_EQ(BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(plain.data()), &plain_size,
                                       reinterpret_cast<char*>(const_cast<uint8_t*>(packed.bytes.data())),
                                       static_cast<unsigned>(packed.bytes.size()), 0, 0),
            BZ_OK);
  EXPECT_EQ(plain, text);

  // bzip2 asks for one percent plus 600 bytes of extra room in the worst case, here 60000 + 600 +
  // 600 = 61200.
  TBytes library(text.size() + text.size() / 100 + 600);
  unsigned library_size = static_cast<unsigned>(library.size());
  ASSERT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(library.data()), &library_size,
                                     reinterpret_cast<char*>(const_cast<uint8_t*>(text.data())),
                                     static_cast<unsigned>(text.size()), 3, 0, 0),
            BZ_OK);
  library.resize(library_size);
  EXPECT_EQ(Decompress(acaBZIP, library, static_cast<int32_t>(text.size())).bytes, text);
}

TEST(CompressionTest, DamagedOrTruncatedStreamsFailWithoutABuffer) {
  const TBytes text = MakeText(40000, 7);
  for (auto algorithm : {acaZLIB, acaBZIP, acaPPM}) {
    const TBytes packed = Compress(algorithm, 6, text).bytes;
    // Guards the fixed offsets below: the overwrite reaches index 39 and the shortest cut takes 4
    // bytes.
    ASSERT_GT(packed.size(), 100u);
    TBytes garbage = packed;
    // The first two bytes survive, so a zlib header stays valid and the damage lies behind it,
    // while bzip2 loses the third byte of its signature. Values wrap to a byte: i = 7 gives 259,
    // stored as 3.
    for (size_t i = 2; i < 40; ++i) garbage[i] = static_cast<uint8_t>(i * 37);
    const struct {
      const char* what;
      TBytes bytes;
    } cases[] = {
        {"garbage", garbage},
        {"truncated", TBytes(packed.begin(), packed.begin() + static_cast<ptrdiff_t>(packed.size() / 2))},
        {"header only", TBytes(packed.begin(), packed.begin() + 4)},
    };
    for (const auto& c : cases) {
      // 40000 is the true size and 0 means no expected size, so failures are checked with and
      // without a cap.
      for (int32_t expected : {40000, 0}) {
        SCOPED_TRACE(std::string(Name(algorithm)) + " " + c.what + " expecting " + std::to_string(expected));
        const TResult r = Decompress(algorithm, c.bytes, expected);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.buffer_null);
      }
    }
  }
}

// The expected size caps the output: a stream that holds more fails, one that
// holds less gives its real size.
TEST(CompressionTest, OutputIsCappedAtTheExpectedSize) {
  const TBytes text = MakeText(20000, 8);
  for (auto algorithm : {acaZLIB, acaBZIP, acaPPM}) {
    SCOPED_TRACE(Name(algorithm));
    const TBytes packed = Compress(algorithm, 5, text).bytes;
    // 19999 is the tightest case: a single byte too many must fail the whole call instead of
    // returning a shortened result.
    for (int32_t expected : {19999, 10000, 1}) {
      SCOPED_TRACE(expected);
      const TResult r = Decompress(algorithm, packed, expected);
      EXPECT_FALSE(r.ok);
      EXPECT_TRUE(r.buffer_null);
    }
    EXPECT_EQ(Decompress(algorithm, packed, 20000).bytes, text);
    EXPECT_EQ(Decompress(algorithm, packed, 50000).bytes, text);
    // A damaged stored size: the output grows with the data, not towards it.
    EXPECT_EQ(Decompress(algorithm, packed, std::numeric_limits<int32_t>::max()).bytes, text);
  }
}

// Without an expected size zlib and bzip2 output grows as needed; the PPM
// decoder has no room.
TEST(CompressionTest, ExpectedSizeZeroGrowsForLibraryStreamsOnly) {
  const TBytes zeros = MakeRun(100000, 0);
  for (auto algorithm : {acaZLIB, acaBZIP}) {
    SCOPED_TRACE(Name(algorithm));
    // The packed zeros are tiny next to the 100000 bytes they unpack to, so a buffer sized from
    // the input has to grow.
    const TResult r = Decompress(algorithm, Compress(algorithm, 9, zeros).bytes, 0);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, zeros);
  }
  EXPECT_FALSE(Decompress(acaPPM, Compress(acaPPM, 1, zeros).bytes, 0).ok);
}

// Damage anywhere in a stream: every decoder stays inside its buffers (the
// sanitizers watch) and never returns more than the expected size.
TEST(CompressionTest, DamagedStreamsNeverPassTheExpectedSize) {
  const TBytes text = MakeText(6000, 9);
  // A fixed seed repeats the same damage on each run, so a failure can be reproduced.
  std::mt19937 gen(10);
  for (auto algorithm : {acaZLIB, acaBZIP, acaPPM}) {
    SCOPED_TRACE(Name(algorithm));
    const TBytes packed = Compress(algorithm, 2, text).bytes;
    for (int round = 0; round < 150; ++round) {
      TBytes damaged = packed;
      const int flips = 1 + static_cast<int>(gen() % 3);
      // The XOR value runs from 1 to 255, never 0, so each flip changes its byte, though two flips
      // on the same byte may cancel out.
      for (int k = 0; k < flips; ++k) damaged[gen() % damaged.size()] ^= static_cast<uint8_t>(1 + gen() % 255);
      // Every fourth round also cuts the stream, to a length between 1 and its full size, so it is
      // never empty.
      if (round % 4 == 0) damaged.resize(1 + gen() % damaged.size());
      const TResult r = Decompress(algorithm, damaged, static_cast<int32_t>(text.size()));
      // Neither outcome is demanded, since damage may go unnoticed by a decoder. What must hold is
      // that a buffer exists exactly when the call succeeds.
      EXPECT_EQ(r.ok, !r.buffer_null);
      EXPECT_LE(r.bytes.size(), text.size());
    }
  }
}

}  // namespace
}  // namespace vlr
