#include "dbengine/codecs/vlr_ppmd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbengine/codecs/vlr_compression.h"
#include "dbengine/codecs/vlr_ppmd_internal.h"
#include "dbengine/codecs/vlr_ppmd_model.h"
#include "tests/dbengine/codecs/compression_test_data.h"

namespace vlr {
namespace {

using codecs_testing::MakeRandom;
using codecs_testing::MakeRun;
using codecs_testing::MakeText;
using codecs_testing::TBytes;

TBytes Compress(const TBytes& in, uint8_t mode) {
  TVLRHeapBuffer out;
  int32_t out_size = 0;
  if (!CompressBuffer(acaPPM, mode, in.data(), static_cast<int32_t>(in.size()), out, out_size)) return {};
  return TBytes(out.get(), out.get() + out_size);
}

TBytes Decompress(const TBytes& in, int32_t expected) {
  TBytes out(static_cast<size_t>(expected));
  const int32_t n = PpmDecompress(in.data(), static_cast<int32_t>(in.size()), out.data(), expected);
  out.resize(static_cast<size_t>(n));
  return out;
}

uint32_t HeaderWord(const TBytes& stream) {
  uint32_t word = 0;
  std::memcpy(&word, stream.data(), sizeof word);
  return word;
}

TEST(PpmCoderTest, HeaderWordNamesOrderAndMemoryOfEachMode) {
  const uint32_t words[9] = {0x6011, 0x6022, 0x6063, 0x60F4, 0x61D6, 0x61D7, 0x62C9, 0x663C, 0x663F};
  const TBytes text = MakeText(2000, 1);
  for (uint8_t mode = 1; mode <= 9; ++mode) {
    SCOPED_TRACE(mode);
    const TBytes stream = Compress(text, mode);
    ASSERT_GE(stream.size(), 8u);
    EXPECT_EQ(HeaderWord(stream), words[mode - 1]);
  }
  const TBytes mode9 = Compress(text, 9);
  EXPECT_EQ(TBytes(mode9.begin(), mode9.begin() + 4), (TBytes{0x3F, 0x66, 0x00, 0x00}));
}

// Worked through by hand from the coding rules: the escape from the start
// context "after 0", 'A' among the 255 unmasked order-0 symbols, the end of
// the data out of order 0, one byte normalized out and the 4 flush bytes.
TEST(PpmCoderTest, OneByteInputCodesToHandDerivedBytes) {
  const TBytes in = {'A'};
  const TBytes stream = Compress(in, 1);
  EXPECT_EQ(stream, (TBytes{0x11, 0x60, 0x00, 0x00, 0x5F, 0x27, 0xA8, 0x2D, 0x00}));
  EXPECT_EQ(Decompress(stream, 1), in);
}

// Stored data must keep decoding: these pin the coded form of short inputs.
TEST(PpmCoderTest, ShortInputsKeepTheirStoredForm) {
  const struct {
    std::string input;
    uint8_t mode;
    TBytes stream;
  } cases[] = {
      {"ABAB", 1, {0x11, 0x60, 0x00, 0x00, 0x5E, 0x8A, 0xEF, 0x2D, 0x8C, 0xAF, 0x00, 0x00}},
      {"a", 1, {0x11, 0x60, 0x00, 0x00, 0x7A, 0x1A, 0x21, 0x6D, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const TBytes in(c.input.begin(), c.input.end());
    EXPECT_EQ(Compress(in, c.mode), c.stream);
    EXPECT_EQ(Decompress(c.stream, static_cast<int32_t>(in.size())), in);
  }
}

TEST(PpmCoderTest, RoundTripsAtEveryMode) {
  const struct {
    const char* name;
    TBytes data;
  } inputs[] = {
      {"text", MakeText(60000, 2)},
      {"random", MakeRandom(12000, 3)},
      {"run", MakeRun(150000, 0x41)},
      {"zeros", MakeRun(5000, 0)},
  };
  for (const auto& input : inputs) {
    for (uint8_t mode = 1; mode <= 9; ++mode) {
      SCOPED_TRACE(std::string(input.name) + " mode " + std::to_string(mode));
      const TBytes stream = Compress(input.data, mode);
      ASSERT_FALSE(stream.empty());
      EXPECT_EQ(Decompress(stream, static_cast<int32_t>(input.data.size())), input.data);
    }
  }
}

TEST(PpmCoderTest, LargestBlockOfTextRoundTripsAtMode9) {
  const TBytes text = MakeText(1572864, 4);
  const TBytes stream = Compress(text, 9);
  ASSERT_FALSE(stream.empty());
  EXPECT_EQ(HeaderWord(stream), 0x663Fu);
  EXPECT_LT(stream.size(), text.size() / 2);
  EXPECT_EQ(Decompress(stream, static_cast<int32_t>(text.size())), text);
}

// Text with every fourth 16 KiB of random bytes fills the 2 MB model of mode 1
// several times; both sides must restart at the same symbol.
TEST(PpmCoderTest, ModelRestartAtMode1StillDecodesExactly) {
  TBytes data = MakeText(1572864, 5);
  const TBytes noise = MakeRandom(data.size(), 6);
  for (size_t i = 0; i < data.size(); ++i)
    if ((i / 16384) % 4 == 3) data[i] = noise[i];

  ppmd::TVLRPpmdModel encoder_model(2, 2);
  ASSERT_TRUE(encoder_model.Ok());
  encoder_model.Start();
  TBytes stream(static_cast<size_t>(PpmCompressBound(static_cast<int32_t>(data.size()))));
  const int32_t written = ppmd::EncodeSymbols(encoder_model, data.data(), static_cast<int32_t>(data.size()),
                                              stream.data(), stream.data() + stream.size());
  ASSERT_GT(written, 0);
  EXPECT_GT(encoder_model.Starts(), 1u);

  ppmd::TVLRPpmdModel decoder_model(2, 2);
  decoder_model.Start();
  TBytes back(data.size());
  ppmd::TPpmOutput out(back.data(), static_cast<int32_t>(back.size()));
  EXPECT_EQ(ppmd::DecodeSymbols(decoder_model, stream.data(), stream.data() + written, out),
            static_cast<int32_t>(data.size()));
  EXPECT_EQ(decoder_model.Starts(), encoder_model.Starts());
  EXPECT_EQ(back, data);
}

// The stored header allows orders 1 to 16; order 1 codes each byte after
// the one before it, and its model learns without restarting.
TEST(PpmCoderTest, OrderOneRoundTripsBothWays) {
  const struct {
    const char* name;
    TBytes data;
    int32_t memory_mb;
  } cases[] = {
      {"text", MakeText(60000, 11), 1},
      {"random", MakeRandom(20000, 12), 1},
      {"one run", MakeRun(5000, 'x'), 1},
      {"one byte", {'A'}, 1},
      {"long text", MakeText(200000, 13), 1},
      {"text, largest memory", MakeText(5000, 14), 256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto size = static_cast<int32_t>(c.data.size());
    TBytes stream(static_cast<size_t>(PpmCompressBound(size)));
    const int32_t written =
        PpmCompress(c.data.data(), size, stream.data(), static_cast<int32_t>(stream.size()), 1, c.memory_mb);
    ASSERT_GT(written, 0);
    stream.resize(static_cast<size_t>(written));
    EXPECT_EQ(HeaderWord(stream), 0x6000u + static_cast<uint32_t>(c.memory_mb - 1) * 16);
    EXPECT_EQ(Decompress(stream, size), c.data);
  }
  // Text compresses at order 1 with a single model start.
  const TBytes text = MakeText(60000, 11);
  ppmd::TVLRPpmdModel model(1, 8);
  ASSERT_TRUE(model.Ok());
  model.Start();
  TBytes stream(static_cast<size_t>(PpmCompressBound(60000)));
  const int32_t written =
      ppmd::EncodeSymbols(model, text.data(), 60000, stream.data(), stream.data() + stream.size());
  EXPECT_GT(written, 0);
  EXPECT_LT(written, 60000 * 3 / 4);
  EXPECT_EQ(model.Starts(), 1u);
  EXPECT_EQ(PpmCompress(text.data(), 60000, stream.data(), static_cast<int32_t>(stream.size()), 0, 8), 0);
  EXPECT_EQ(PpmCompress(text.data(), 60000, stream.data(), static_cast<int32_t>(stream.size()), 17, 8), 0);
}

TEST(PpmCoderTest, SameInputTwiceGivesSameBytes) {
  const TBytes text = MakeText(30000, 7);
  for (uint8_t mode : {1, 5, 9}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(Compress(text, mode), Compress(text, mode));
  }
}

TEST(PpmCoderTest, HeaderTheEngineDoesNotWriteDecodesToNothing) {
  const TBytes text = MakeText(3000, 8);
  const TBytes stream = Compress(text, 1);
  const struct {
    const char* why;
    uint32_t word;
  } cases[] = {
      {"variant H", 0x7011},
      {"variant F", 0x5011},
      {"high bits set", 0x00016011},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TBytes changed = stream;
    std::memcpy(changed.data(), &c.word, sizeof c.word);
    TBytes out(text.size());
    EXPECT_EQ(PpmDecompress(changed.data(), static_cast<int32_t>(changed.size()), out.data(),
                            static_cast<int32_t>(out.size())),
              0);
  }
  TBytes out(16);
  EXPECT_EQ(PpmDecompress(stream.data(), 3, out.data(), 16), 0);
}

// The encoder is given its buffer: output that would not fit fails cleanly and
// leaves every byte past the buffer alone.
TEST(PpmCoderTest, EncoderNeverWritesPastItsBuffer) {
  const TBytes random = MakeRandom(3000, 9);
  TBytes full(static_cast<size_t>(PpmCompressBound(3000)));
  const int32_t needed = PpmCompress(random.data(), 3000, full.data(), static_cast<int32_t>(full.size()), 2, 2);
  ASSERT_GT(needed, 3000);
  ASSERT_LE(needed, PpmCompressBound(3000));
  for (int32_t size : {needed, needed - 1, needed - 5, 3000, 10, 4, 3}) {
    SCOPED_TRACE(size);
    TBytes out(static_cast<size_t>(needed) + 64, 0xCC);
    const int32_t written = PpmCompress(random.data(), 3000, out.data(), size, 2, 2);
    EXPECT_EQ(written, size == needed ? needed : 0);
    for (size_t i = static_cast<size_t>(std::max(size, 0)); i < out.size(); ++i) ASSERT_EQ(out[i], 0xCC) << i;
  }
}

TEST(PpmCoderTest, DecoderRequiresTheEndOfDataAfterTheExpectedSize) {
  const TBytes text = MakeText(1000, 10);
  const TBytes stream = Compress(text, 3);
  EXPECT_EQ(Decompress(stream, 1000), text);
  EXPECT_TRUE(Decompress(stream, 999).empty());
  EXPECT_TRUE(Decompress(stream, 1).empty());
  EXPECT_EQ(Decompress(stream, 5000), text);
}

// Truncated and damaged streams: the decoder stays inside its buffers (the
// sanitizers watch) and never reports more than the expected size.
TEST(PpmCoderTest, DamagedInputStaysInsideItsBuffers) {
  const TBytes text = MakeText(4000, 11);
  const TBytes stream = Compress(text, 2);
  std::mt19937 gen(12);
  int restored = 0;
  for (int round = 0; round < 300; ++round) {
    TBytes damaged = stream;
    if (round % 3 == 0) {
      damaged.resize(4 + gen() % (stream.size() - 4));
    } else {
      const int flips = 1 + static_cast<int>(gen() % 4);
      for (int k = 0; k < flips; ++k) damaged[4 + gen() % (damaged.size() - 4)] ^= static_cast<uint8_t>(1 + gen() % 255);
    }
    TBytes out(text.size());
    const int32_t n =
        PpmDecompress(damaged.data(), static_cast<int32_t>(damaged.size()), out.data(), static_cast<int32_t>(out.size()));
    ASSERT_GE(n, 0);
    ASSERT_LE(n, static_cast<int32_t>(text.size()));
    if (n == static_cast<int32_t>(text.size()) && out == text) ++restored;
  }
  // Only damage in the last flush bytes, which carry no information, can leave the data intact.
  EXPECT_LT(restored, 30);
}

// The rescale keeps the context's escape count: the total minus the
// frequencies of all states. Expected values worked through by hand.
TEST(PpmRescaleTest, KeepsTheEscapeCountOfAllStates) {
  auto states_of = [](std::initializer_list<std::pair<uint8_t, uint8_t>> list) {
    TBytes s;
    for (const auto& [symbol, freq] : list) s.insert(s.end(), {symbol, freq, 0, 0, 0, 0});
    return s;
  };
  TBytes s = states_of({{1, 129}, {2, 10}, {3, 1}, {4, 1}});
  EXPECT_EQ(ppmd::EscapeCountForRescale(146, s.data(), 4), 5);

  const struct {
    const char* name;
    TBytes states;
    uint32_t found;
    uint32_t total;
    bool round_up;
    uint32_t count;
    uint32_t new_total;
    TBytes order_and_freqs;  // symbol, frequency pairs after the rescale
  } cases[] = {
      // Escape count 5 -> 72 + 5 - 2 (from the front state alone it would be 17 -> 81).
      {"round up", states_of({{1, 10}, {2, 125}, {3, 1}, {4, 1}}), 1, 142, true, 4, 75, {2, 65, 1, 5, 3, 1, 4, 1}},
      // Two states fall to 0: escape count 5 + 2 -> 69 + 7 - 3.
      {"round down", states_of({{1, 10}, {2, 125}, {3, 1}, {4, 1}}), 1, 142, false, 2, 73, {2, 64, 1, 5}},
      // Stable order by falling frequency: c (15) moves past a (10) and b (2); b stays before d.
      {"order", states_of({{1, 20}, {2, 3}, {3, 30}, {4, 3}, {5, 125}}), 4, 190, true, 5, 99,
       {5, 65, 3, 15, 1, 10, 2, 2, 4, 2}},
      // One state left: 64 halved while the escape count 15 halves past 1 -> 8.
      {"one left", states_of({{1, 125}, {2, 1}, {3, 1}}), 0, 140, false, 1, 0, {1, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TBytes states = c.states;
    const ppmd::TRescaleResult r = ppmd::RescaleStates(states.data(), static_cast<uint32_t>(states.size() / 6),
                                                       c.found, c.total, c.round_up);
    EXPECT_EQ(r.Count, c.count);
    if (c.count > 1) {
      EXPECT_EQ(r.Total, c.new_total);
    }
    TBytes got;
    for (uint32_t i = 0; i < r.Count; ++i) got.insert(got.end(), {states[i * 6], states[i * 6 + 1]});
    EXPECT_EQ(got, c.order_and_freqs);
  }
}

// The escape-count rule compresses text markedly better than counting the
// front state alone.
TEST(PpmRescaleTest, TextAtMode1CompressesAsThisVariantShould) {
  const TBytes text = MakeText(400000, 13);
  const TBytes stream = Compress(text, 1);
  ASSERT_FALSE(stream.empty());
  // This variant: 49%; counting the front state alone: 56%.
  EXPECT_LT(stream.size(), text.size() * 52 / 100);
}

}  // namespace
}  // namespace vlr
