/*
 * Pins the byte layouts that the buffer and stream packing routines produce, and how they answer
 * bad input. Data is packed, its stored form is taken apart with zlib and DecryptBuffer, and then
 * it is unpacked again, so a layout change made in both directions alike still shows. Buffer tests
 * pass memory manager blocks through a pointer that the routines may replace or set to null.
 * Stream tests share a source stream, a list of progress reports and an abort flag in a fixture
 * that gtest builds anew for each test.
 */
#include "dbengine/codecs/vlr_packing.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "compression_test_data.h"
#include "dbengine/codecs/vlr_memory_stream.h"
#include "stream_test_util.h"

namespace vlr {
namespace {

using codecs_testing::AllBytes;
using codecs_testing::EngineCrc;
using codecs_testing::Failure;
using codecs_testing::FailureCode;
using codecs_testing::TBytes;
using codecs_testing::WriteAll;

// Copies the four bytes, so the field may lie at an unaligned offset. The value is read in host
// byte order; the expected bytes E8 03 00 00 for 1000 need a little-endian host.
int32_t Int32At(const uint8_t* at) {
  int32_t value;
  std::memcpy(&value, at, 4);
  return value;
}

// Calls zlib directly, so the compressed part is checked independently of the engine's own
// unpacking. expected is the capacity: data that inflates to more bytes fails and gives an empty
// vector, while shorter data comes back at its true length.
TBytes Inflate(const uint8_t* data, size_t size, size_t expected) {
  TBytes out(expected);
  uLongf out_size = expected;
  if (uncompress(out.data(), &out_size, data, static_cast<uLong>(size)) != Z_OK) return {};
  out.resize(out_size);
  return out;
}

// Fills the key with 16 consecutive byte values, so Cipher(1) holds 1 to 16 and Cipher(2) holds 2
// to 17. Different arguments therefore give different keys, which the wrong-key case relies on.
TVLRCryptoInfo Cipher(uint8_t key_byte, TVLRCryptoAlgorithm algorithm = craRijndael_128,
                      TVLRCryptoMode mode = acmCBC) {
  TVLRCryptoInfo info;
  info.CryptoAlgorithm = algorithm;
  info.CryptoMode = mode;
  info.KeyInfo.KeySize = 16;
  for (int i = 0; i < 16; ++i) info.KeyInfo.Key[i] = static_cast<uint8_t>(key_byte + i);
  return info;
}

class PackingTest : public codecs_testing::TStreamTest {
 protected:
  // A manager block holding bytes, as the packing routines' callers have.
  static void* Block(const TBytes& bytes) {
    // An empty vector still asks for one byte. The caller has to release the block with Free
    // unless an unpack call has set the pointer to null.
    void* block = MemoryManager()->GetMem(static_cast<int64_t>(std::max<size_t>(bytes.size(), 1)));
    std::memcpy(block, bytes.data(), bytes.size());
    return block;
  }
  static TBytes Bytes(const void* block, int32_t size) {
    const auto* p = static_cast<const uint8_t*>(block);
    return TBytes(p, p + size);
  }
  static void Free(void*& block) { MemoryManager()->FreeAndNilMem(block); }
};

TEST_F(PackingTest, BufferLayoutsAndRoundTrips) {
  const TBytes data = codecs_testing::MakeText(1000, 17);
  const TVLRCryptoInfo plain;
  const TVLRCryptoInfo cipher = Cipher(1);
  const struct {
    const char* name;
    TVLRCompressionAlgorithm algorithm;
    // Held by reference so that the branch below can recognise the plain case by its address; a
    // copy in the struct would never equal &plain.
    const TVLRCryptoInfo& crypto;
  } cases[] = {{"compression only", acaZLIB, plain}, {"cipher only", acaNone, cipher}, {"both", acaZLIB, cipher}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    void* input = Block(data);
    void* packed = nullptr;
    int32_t packed_size = 0;
    CompressAndEncryptBuffer(c.crypto, c.algorithm, 1, packed_size, packed, 1000, input);
    ASSERT_NE(packed, input);
    // Copied out first, because the unpack call further down replaces the packed block.
    const TBytes stored = Bytes(packed, packed_size);
    // Compression alone stores the plain size in 4 bytes, low byte first (1000 = 0x03E8), followed
    // by the zlib stream. There is no checksum in this layout.
    if (c.algorithm == acaZLIB && &c.crypto == &plain) {
      EXPECT_EQ(TBytes(stored.begin(), stored.begin() + 4), (TBytes{0xE8, 0x03, 0x00, 0x00}));
      EXPECT_EQ(Inflate(stored.data() + 4, stored.size() - 4, 1000), data);
    } else {
      // With a cipher the first 4 bytes are a checksum, itself not enciphered, and the rest is the
      // enciphered body. The checksum covers the body as it was before enciphering, so decryption
      // has to come first.
      TBytes body(stored.begin() + 4, stored.end());
      DecryptBuffer(c.crypto, body.data(), static_cast<int32_t>(body.size()));
      EXPECT_EQ(Int32At(stored.data()), static_cast<int32_t>(EngineCrc(body.data(), body.size())));
      if (c.algorithm == acaNone) {
        // 4 checksum bytes plus 1000 data bytes: the cipher adds no padding, although 1000 is not
        // a multiple of 16.
        EXPECT_EQ(packed_size, 1004);
        EXPECT_EQ(body, data);
      } else {
        // With both, the deciphered body has the compression-only layout: 4 bytes of plain size,
        // then the zlib stream. The checksum therefore covers compressed bytes, not the original
        // text.
        EXPECT_EQ(Int32At(body.data()), 1000);
        EXPECT_EQ(Inflate(body.data() + 4, body.size() - 4, 1000), data);
      }
    }
    // Goes in as the packed size and comes out as the plain size, while packed is switched to the
    // plain data.
    int32_t size = packed_size;
    ASSERT_TRUE(DecryptAndDecompressBuffer(c.crypto, c.algorithm, 1, size, packed));
    EXPECT_EQ(Bytes(packed, size), data);
    Free(packed);
    Free(input);
  }
}

TEST_F(PackingTest, NothingToPackHandsBackTheInput) {
  TBytes data{1, 2, 3};
  void* packed = nullptr;
  int32_t packed_size = 0;
  // With neither step the result is the input pointer itself, not a copy. A caller that frees both
  // pointers would free the same memory twice, so it has to compare them first.
  CompressAndEncryptBuffer(TVLRCryptoInfo(), acaNone, 0, packed_size, packed, 3, data.data());
  EXPECT_EQ(packed, data.data());
  EXPECT_EQ(packed_size, 3);
  CompressAndEncryptBuffer(Cipher(1), acaZLIB, 6, packed_size, packed, 0, data.data());
  EXPECT_EQ(packed_size, 0);

  void* buffer = Block(data);
  int32_t size = 3;
  EXPECT_TRUE(DecryptAndDecompressBuffer(TVLRCryptoInfo(), acaNone, 0, size, buffer));
  EXPECT_EQ(Bytes(buffer, size), data);
  size = 0;
  // A size of 0 counts as success even with a cipher and compression set, and the pointer comes
  // back null, so nothing is left to free here.
  EXPECT_TRUE(DecryptAndDecompressBuffer(Cipher(1), acaZLIB, 6, size, buffer));
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, 0);
}

TEST_F(PackingTest, AnyFlippedBitFailsACipherOnlyBufferAndKeepsIt) {
  const TBytes data = codecs_testing::MakeText(40, 2);
  const TVLRCryptoInfo cipher = Cipher(9, craBlowfish, acmCTS);
  void* packed = nullptr;
  int32_t packed_size = 0;
  CompressAndEncryptBuffer(cipher, acaNone, 0, packed_size, packed, 40, const_cast<uint8_t*>(data.data()));
  const TBytes stored = Bytes(packed, packed_size);
  Free(packed);
  // Starts at bit 32, the first bit after the 4-byte checksum, so each flip hits the enciphered
  // body.
  for (size_t bit = 32; bit < stored.size() * 8; ++bit) {
    SCOPED_TRACE(bit);
    TBytes flipped = stored;
    // Bit 37, for example, is byte 4 with mask 1 << 5 = 0x20.
    flipped[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
    void* buffer = Block(flipped);
    void* const before = buffer;
    int32_t size = packed_size;
    ASSERT_FALSE(DecryptAndDecompressBuffer(cipher, acaNone, 0, size, buffer));
    // On this failure the caller still owns the same block. Its content must be the enciphered
    // bytes as they came in, even though the checksum can only be tested against deciphered data.
    EXPECT_EQ(buffer, before);
    EXPECT_EQ(size, packed_size);
    EXPECT_EQ(Bytes(buffer, size), flipped);
    Free(buffer);
  }
}

TEST_F(PackingTest, DamagedBuffersGiveFalse) {
  const TBytes data = codecs_testing::MakeText(5000, 4);
  void* packed = nullptr;
  int32_t packed_size = 0;
  CompressAndEncryptBuffer(Cipher(1), acaZLIB, 6, packed_size, packed, 5000, const_cast<uint8_t*>(data.data()));
  const TBytes both = Bytes(packed, packed_size);
  Free(packed);
  CompressAndEncryptBuffer(TVLRCryptoInfo(), acaZLIB, 6, packed_size, packed, 5000, const_cast<uint8_t*>(data.data()));
  const TBytes compressed = Bytes(packed, packed_size);
  Free(packed);
  TBytes wrong_size = compressed;
  // 5000 is 0x1388 and its low byte comes first, so replacing 0x88 with 0x87 lowers the size field
  // by one and leaves the compressed bytes intact.
  wrong_size[0] = 0x87;  // 4,999 bytes claimed
  TBytes cut = compressed;
  cut.resize(cut.size() - 3);

  // keeps_buffer tells the two kinds of failure apart. Input with a cipher that is too short to
  // hold any data keeps its block: 8 bytes are just the checksum and size field, 4 bytes just the
  // checksum. A wrong key with compression, and each compression-only failure listed, gives a null
  // pointer and size 0.
  const struct {
    const char* name;
    TBytes bytes;
    TVLRCryptoInfo crypto;
    TVLRCompressionAlgorithm algorithm;
    bool keeps_buffer;
  } cases[] = {
      {"wrong key", both, Cipher(2), acaZLIB, false},
      {"eight bytes with both", TBytes(both.begin(), both.begin() + 8), Cipher(1), acaZLIB, true},
      {"three bytes, cipher only", {1, 2, 3}, Cipher(1), acaNone, true},
      {"four bytes, cipher only", {1, 2, 3, 4}, Cipher(1), acaNone, true},
      {"one byte, compression only", {7}, TVLRCryptoInfo(), acaZLIB, false},
      {"four bytes, compression only", {0xE8, 3, 0, 0}, TVLRCryptoInfo(), acaZLIB, false},
      {"size field other than the data", wrong_size, TVLRCryptoInfo(), acaZLIB, false},
      {"compressed bytes cut short", cut, TVLRCryptoInfo(), acaZLIB, false},
      {"negative size field", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}, TVLRCryptoInfo(), acaZLIB, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    void* buffer = Block(c.bytes);
    int32_t size = static_cast<int32_t>(c.bytes.size());
    EXPECT_FALSE(DecryptAndDecompressBuffer(c.crypto, c.algorithm, 6, size, buffer));
    // The test frees the block only where the call left it; in the other cases the pointer is
    // already null.
    if (c.keeps_buffer) {
      EXPECT_EQ(Bytes(buffer, size), c.bytes);
      Free(buffer);
    } else {
      EXPECT_EQ(buffer, nullptr);
      EXPECT_EQ(size, 0);
    }
  }
}

TEST_F(PackingTest, ArgumentsOutOfRangeAndFailedCompressionRaise) {
  TBytes data(100, 1);
  TVLRCryptoInfo bad_algorithm = Cipher(1);
  bad_algorithm.CryptoAlgorithm = static_cast<TVLRCryptoAlgorithm>(13);
  TVLRCryptoInfo bad_mode = Cipher(1);
  bad_mode.CryptoMode = static_cast<TVLRCryptoMode>(9);
  // Each case has one bad argument, and packing and unpacking report it under separate codes,
  // 12246 against 12250 for the algorithm. The message ends with the code, so it is built from
  // pack_code below.
  const struct {
    TVLRCryptoInfo crypto;
    TVLRCompressionAlgorithm algorithm;
    uint8_t mode;
    int32_t pack_code, unpack_code;
    const char* message;
  } cases[] = {
      {TVLRCryptoInfo(), static_cast<TVLRCompressionAlgorithm>(4), 1, 12246, 12250,
       "Error - invalid compression algorithm = 4"},
      {TVLRCryptoInfo(), acaZLIB, 10, 12247, 12251, "Error - invalid compression mode = 10"},
      {bad_algorithm, acaZLIB, 1, 12248, 12252, "Error - invalid crypto algorithm = 13"},
      {bad_mode, acaZLIB, 1, 12249, 12253, "Error - invalid crypto mode = 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    void* packed = nullptr;
    int32_t size = 100;
    EXPECT_EQ(Failure([&] { CompressAndEncryptBuffer(c.crypto, c.algorithm, c.mode, size, packed, 100, data.data()); }),
              std::make_pair(c.pack_code, std::string(c.message) + " - Native error: " + std::to_string(c.pack_code)));
    // This is vector memory, not a manager block. It can be passed here because the arguments are
    // refused before the buffer is released or replaced.
    void* buffer = data.data();
    EXPECT_EQ(FailureCode([&] { DecryptAndDecompressBuffer(c.crypto, c.algorithm, c.mode, size, buffer); }),
              c.unpack_code);
  }
  // PPM refuses mode 0: no packed buffer is made from nothing.
  void* packed = nullptr;
  // Starts at -1 so that the OutSize = 0 in the expected message cannot be this initial value.
  int32_t packed_size = -1;
  EXPECT_EQ(Failure([&] { CompressAndEncryptBuffer(TVLRCryptoInfo(), acaPPM, 0, packed_size, packed, 100, data.data()); }),
            std::make_pair(12254, std::string("Compress buffer failed. CompAlg = 3, CompMode = 0, InSize = 100, OutSize "
                                              "= 0 - Native error: 12254")));
  EXPECT_EQ(packed, nullptr);
}

class StreamPackingTest : public PackingTest {
 protected:
  // Packs FSource from position into a new stream.
  TBytes Pack(const TVLRCryptoInfo& crypto, TVLRCompressionAlgorithm algorithm, int32_t block_size,
              int64_t position = 0) {
    // Packing moves the source position, and WriteAll leaves it at the end, so it is set before
    // each run.
    FSource.SetPosition(position);
    TMemoryStream target;
    CompressAndEncryptStream(crypto, algorithm, 6, Recorder(), target, FSource, block_size);
    return AllBytes(target);
  }
  TBytes Unpack(const TVLRCryptoInfo& crypto, TVLRCompressionAlgorithm algorithm, int32_t block_size,
                const TBytes& packed) {
    TMemoryStream source;
    WriteAll(source, packed);
    // Writing left the position at the end; without the rewind there would be nothing to unpack.
    source.SetPosition(0);
    TVLRMemoryStream target;
    DecryptAndDecompressStream(crypto, algorithm, 6, Recorder(), target, source, block_size);
    return AllBytes(target);
  }
  // The handler captures this, so it must not outlive the fixture. Pack and Unpack both use it,
  // and their reports land in the same list.
  TVLRProgressEvent Recorder() {
    return [this](TStream&, double percent, bool& abort) {
      FReports.push_back(percent);
      abort = FAbort;
    };
  }

  // Percentages such as 102400 / 250000 * 100 need not be exact in a double, so they are rounded
  // to six decimals before being compared with literals.
  std::vector<double> Reports() const {
    std::vector<double> rounded;
    for (double r : FReports) rounded.push_back(std::round(r * 1e6) / 1e6);
    return rounded;
  }

  TVLRMemoryStream FSource;
  std::vector<double> FReports;
  bool FAbort = false;
};

TEST_F(StreamPackingTest, CompressedBlocksHaveTheirHeaders) {
  const TBytes data = codecs_testing::MakeText(250000, 5);
  WriteAll(FSource, data);
  for (const TVLRCryptoInfo& crypto : {TVLRCryptoInfo(), Cipher(3)}) {
    SCOPED_TRACE(crypto.CryptoAlgorithm);
    // The Unpack at the end of the previous pass has added its own reports.
    FReports.clear();
    const TBytes packed = Pack(crypto, acaZLIB, 102400);
    // One report at the start, one after each of the three blocks and one at the end, which is why
    // 100 appears twice.
    EXPECT_EQ(Reports(), (std::vector<double>{0, 40.96, 81.92, 100, 100}));
    size_t at = 0, from = 0;
    // 250000 bytes make two full blocks of 102400 and a rest of 45200.
    for (int32_t expected : {102400, 102400, 45200}) {
      ASSERT_LE(at + 8, packed.size());
      // Each block has an 8-byte header that is not enciphered: the compressed size, then the
      // plain size. The first tells how far to step to the next header.
      const int32_t compressed_size = Int32At(&packed[at]);
      EXPECT_EQ(Int32At(&packed[at + 4]), expected);
      TBytes body(packed.begin() + at + 8, packed.begin() + at + 8 + compressed_size);
      // Runs for the default TVLRCryptoInfo too, where it has to leave the bytes as they are for
      // Inflate to succeed.
      DecryptBuffer(crypto, body.data(), compressed_size);
      EXPECT_EQ(Inflate(body.data(), body.size(), expected), TBytes(data.begin() + from, data.begin() + from + expected));
      at += 8 + static_cast<size_t>(compressed_size);
      from += static_cast<size_t>(expected);
    }
    // Nothing may follow the last block: the stream has no trailer.
    EXPECT_EQ(at, packed.size());
    EXPECT_EQ(Unpack(crypto, acaZLIB, 102400, packed), data);
  }
}

TEST_F(StreamPackingTest, CipherOnlyAndPlainStreams) {
  const TBytes data = codecs_testing::MakeRandom(250000, 6);
  WriteAll(FSource, data);
  const TVLRCryptoInfo cipher = Cipher(4, craTwofish_128, acmCTS);
  const TBytes packed = Pack(cipher, acaNone, 102400);
  // Cipher-only streams have no headers or checksums. Nothing in them marks the block borders, so
  // unpacking needs the block size used for packing.
  EXPECT_EQ(packed.size(), data.size());
  // Each block is enciphered alone.
  TBytes second(packed.begin() + 102400, packed.begin() + 204800);
  DecryptBuffer(cipher, second.data(), 102400);
  EXPECT_TRUE(std::equal(second.begin(), second.end(), data.begin() + 102400));
  EXPECT_EQ(Unpack(cipher, acaNone, 102400, packed), data);

  // Neither: the whole source from its first byte, whatever its position.
  EXPECT_EQ(Pack(TVLRCryptoInfo(), acaNone, 1000, 5000), data);
  EXPECT_EQ(Unpack(TVLRCryptoInfo(), acaNone, 1000, data), data);
  // Otherwise from the source's position.
  EXPECT_EQ(Unpack(TVLRCryptoInfo(), acaZLIB, 1000, Pack(TVLRCryptoInfo(), acaZLIB, 1000, 5000)),
            TBytes(data.begin() + 5000, data.end()));
}

TEST_F(StreamPackingTest, AnAbortAtTheStartWritesNothing) {
  WriteAll(FSource, codecs_testing::MakeText(10000, 1));
  FAbort = true;
  // Covers all four combinations of compression and cipher, including the plain copy. The handler
  // is asked at 0 percent before anything is written, and after an abort no closing 100 is
  // reported.
  for (TVLRCompressionAlgorithm algorithm : {acaNone, acaZLIB}) {
    for (const TVLRCryptoInfo& crypto : {TVLRCryptoInfo(), Cipher(1)}) {
      FReports.clear();
      EXPECT_TRUE(Pack(crypto, algorithm, 1000).empty());
      EXPECT_EQ(FReports, (std::vector<double>{0}));
    }
  }
}

TEST_F(StreamPackingTest, StreamErrorsNameTheirPlace) {
  const TBytes data = codecs_testing::MakeText(3000, 1);
  WriteAll(FSource, data);
  const TBytes packed = Pack(TVLRCryptoInfo(), acaZLIB, 1000);
  const int32_t first = Int32At(packed.data());
  // Returns a copy of the packed stream with one header field of the first block overwritten:
  // offset 0 is the compressed size, offset 4 the plain size.
  auto with = [&](size_t offset, int32_t value) {
    TBytes damaged = packed;
    std::memcpy(&damaged[offset], &value, 4);
    return damaged;
  };
  TBytes flipped = packed;
  // Skips the 8-byte header and damages the middle of the first block's compressed bytes.
  flipped[8 + static_cast<size_t>(first) / 2] ^= 0x21;
  // The codes follow the step that fails: 11366 for reading a header, 11367 for a compressed size
  // that is 0 or more than the stream can supply, 11370 for a plain size outside the block size or
  // a failed decompression. A claim of 999 is within the block size but too small for the 1000
  // bytes stored.
  const struct {
    const char* name;
    TBytes bytes;
    int32_t code;
  } cases[] = {
      {"header cut short", TBytes(packed.begin(), packed.begin() + 5), 11366},
      {"compressed bytes cut short", TBytes(packed.begin(), packed.end() - 1), 11367},
      {"compressed size past the end", with(0, 0x7FFFFFFF), 11367},
      {"compressed size 0", with(0, 0), 11367},
      {"damaged compressed bytes", flipped, 11370},
      {"more plain bytes than a block", with(4, 1001), 11370},
      {"fewer plain bytes than stored", with(4, 999), 11370},
      {"negative plain size", with(4, -1), 11370},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FailureCode([&] { Unpack(TVLRCryptoInfo(), acaZLIB, 1000, c.bytes); }), c.code);
  }
  // A block that decompresses completely to fewer bytes than its header says.
  TBytes short_block = packed;
  std::memcpy(&short_block[4], "\xE9\x03\x00\x00", 4);  // 1,001
  // Unpacks with a block size of 2000, so the claim of 1001 passes the limit that gave 11370
  // above. Decompression then succeeds with 1000 bytes, and the mismatch with the header is what
  // raises 11371.
  EXPECT_EQ(Failure([&] { Unpack(TVLRCryptoInfo(), acaZLIB, 2000, short_block); }),
            std::make_pair(11371, std::string("Decompress buffer failed. UncompSize = 1000, Header.UncompSize = 1001 - "
                                              "Native error: 11371")));

  for (int32_t block_size : {0, -1}) {
    SCOPED_TRACE(block_size);
    EXPECT_EQ(Failure([&] { Pack(Cipher(1), acaNone, block_size); }),
              std::make_pair(11372, "Stream block size = " + std::to_string(block_size) +
                                        " is not allowed - Native error: 11372"));
    EXPECT_EQ(FailureCode([&] { Unpack(TVLRCryptoInfo(), acaZLIB, block_size, packed); }), 11373);
    // The plain copy refuses the block size under a different code than the enciphered route
    // above.
    EXPECT_EQ(FailureCode([&] { Pack(TVLRCryptoInfo(), acaNone, block_size); }), 10418);
  }
  FSource.SetPosition(0);
  TMemoryStream target;
  // The stream counterpart of the refused PPM mode 0, with its own code instead of 12254. The
  // empty handler shows that progress reports are optional.
  EXPECT_EQ(FailureCode([&] { CompressAndEncryptStream(TVLRCryptoInfo(), acaPPM, 0, {}, target, FSource, 1000); }),
            11369);
  // A limit of 4 is below the 8 bytes of a block header, so not even the first header fits.
  codecs_testing::TLimitedStream short_target(4);
  FSource.SetPosition(0);
  EXPECT_EQ(FailureCode([&] { CompressAndEncryptStream(TVLRCryptoInfo(), acaZLIB, 6, {}, short_target, FSource, 1000); }),
            11362);
}

}  // namespace
}  // namespace vlr
