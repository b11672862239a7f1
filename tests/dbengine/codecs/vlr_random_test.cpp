/*
 * Checks the generators, the CRC and the coding built on them by comparing outputs, since two
 * generators in the same state must give the same bytes. Draw is the common probe: it pulls bytes
 * and so advances the generator, which makes the order of draws matter in each comparison. State
 * travels as text through GetState and SetState or as bytes through a stream, and damaged,
 * protected or foreign state must be refused. The last tests encode and then decode with one
 * generator and expect the original data back.
 */
#include "dbengine/codecs/vlr_random.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/rtl/streams.h"
#include "platform/rtl/text.h"

namespace vlr {
namespace {

// Advances the generator by n bytes, so two calls on one generator give successive pieces of its
// output. n must not be negative, as it becomes the string's size.
AnsiString Draw(TRandom& random, int32_t n) {
  AnsiString out(static_cast<size_t>(n), '\0');
  random.Buffer(out.data(), n);
  return out;
}

TEST(ProtectionTest, CRC16IsArc) {
  struct Case {
    const char* text;
    uint16_t crc;
  } cases[] = {{"123456789", 0xBB3D}, {"", 0}, {"a", 0xE8C1}, {"abc", 0x9738},
               {"The quick brown fox jumps over the lazy dog", 0xFCDF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CRC16Buffer(0, c.text, static_cast<int32_t>(std::strlen(c.text))), c.crc);
  }
}

TEST(ProtectionTest, ACircularChainIsRefused) {
  auto first = std::make_shared<TProtection>();
  auto second = std::make_shared<TProtection>(first);
  try {
    // second already points to first, so this call would close the loop. It must throw and leave
    // first without a protection.
    first->SetProtection(second);
    ADD_FAILURE() << "no exception";
  } catch (const EProtection& e) {
    EXPECT_EQ(U8(e.Message()), "Circular Protection detected, Protection Object is invalid.");
  }
  EXPECT_EQ(first->GetProtection(), nullptr);
}

TEST(RandomLFSRTest, SizeRequestsPickTheTableRows) {
  struct Case {
    int32_t request, bits;
  } cases[] = {{2032, 2032}, {5000, 2032}, {100, 96}, {10, 128}, {0, 128}, {32, 32}, {127, 120}};
  // A request between two rows goes down to the lower one (100 gives 96, 127 gives 120) and one
  // above the largest gives 2032. Requests of 10 and 0 give 128, not the smallest row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    TRandom_LFSR random("", c.request, false);
    EXPECT_EQ(random.Size(), c.bits);
  }
  // The base class has no table: it reports 32 whatever size is asked for.
  TRandom base("", 1000, false);
  EXPECT_EQ(base.Size(), 32);
}

TEST(RandomLFSRTest, BufferFillsFromTheEnd) {
  TRandom_LFSR bytewise("password", 2032, false), whole("password", 2032, false);
  AnsiString expected;
  // Each new byte goes to the front, so the fourth byte drawn ends up first. That equals one
  // four-byte draw only if Buffer writes its last byte first.
  for (int i = 0; i < 4; ++i) expected.insert(expected.begin(), Draw(bytewise, 1)[0]);
  EXPECT_EQ(Draw(whole, 4), expected);
  EXPECT_EQ(whole.Count(), 4);
}

TEST(RandomLFSRTest, SeedsFromThePasswordRepeatAndFromTheTimeDiffer) {
  for (int32_t size : {32, 128, 2032}) {
    SCOPED_TRACE(size);
    TRandom_LFSR a("password", size, false), b("password", size, false), c("other", size, false);
    const AnsiString first = Draw(a, 64);
    EXPECT_EQ(Draw(b, 64), first);
    EXPECT_NE(Draw(c, 64), first);
    // a and b have drawn equally and are still in step here, so only the reseeding without a
    // password can make their next bytes differ.
    a.Seed(nullptr, -1);
    b.Seed(nullptr, -1);
    EXPECT_NE(Draw(a, 64), Draw(b, 64));
  }
}

TEST(RandomTest, IntStaysInItsRange) {
  TRandom_LFSR random("range", 128, false);
  for (int i = 0; i < 200; ++i) {
    // The bound itself is included. A positive bound gives 0 to 10, a negative one gives both
    // signs, -10 to 10.
    const int32_t up = random.Int(10);
    EXPECT_GE(up, 0);
    EXPECT_LE(up, 10);
    const int32_t down = random.Int(-10);
    EXPECT_GE(down, -10);
    EXPECT_LE(down, 10);
  }
}

TEST(RandomTest, StateTextContinuesTheSameOutput) {
  auto scrambler = std::make_shared<TRandom>("chain", 32, false);
  struct Case {
    const char* name;
    // restored starts from another seed, and in the LFSR case from another size (128 against
    // 2032), so SetState must replace both.
    std::unique_ptr<TRandom> saved, restored;
  } cases[] = {
      {"LCG", std::make_unique<TRandom>("a", 32, false), std::make_unique<TRandom>("b", 32, false)},
      {"LFSR", std::make_unique<TRandom_LFSR>("a", 2032, false), std::make_unique<TRandom_LFSR>("b", 128, false)},
      {"LFSR chained", std::make_unique<TRandom_LFSR>("a", 200, false, scrambler),
       std::make_unique<TRandom_LFSR>("b", 200, false, scrambler)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Moves saved away from its starting point, so a state that held only the seed would not pass.
    Draw(*c.saved, 10);
    const AnsiString state = c.saved->GetState();
    const AnsiString next = Draw(*c.saved, 50);
    c.restored->SetState(state);
    EXPECT_EQ(Draw(*c.restored, 50), next);
    // saved has drawn 10 bytes more than restored, so the counts agree only if the count is
    // restored too.
    EXPECT_EQ(c.restored->Count(), c.saved->Count());

    AnsiString changed = state;
    // The choice guarantees a real change: an 'A' becomes 'B' and anything else becomes 'A'.
    changed[10] = changed[10] == 'A' ? 'B' : 'A';
    try {
      c.restored->SetState(changed);
      ADD_FAILURE() << "no exception";
    } catch (const ERandom& e) {
      EXPECT_EQ(U8(e.Message()), "Invalid Random Data detected.");
    }
  }
  TRandom_LFSR unchained("x", 200, false);
  TRandom_LFSR chained("x", 200, false, scrambler);
  try {
    // State written under a protection cannot be read by a generator that has none, even with the
    // same seed and size.
    unchained.SetState(chained.GetState());
    ADD_FAILURE() << "no exception";
  } catch (const ERandom& e) {
    EXPECT_EQ(U8(e.Message()), "Random Data are protected.");
  }
}

TEST(RandomTest, SaveAndLoadThroughAStream) {
  TRandom_LFSR saved("stream", 2032, false), loaded("", 32, false);
  Draw(saved, 3);
  TMemoryStream stream;
  saved.SaveToStream(stream);
  const AnsiString head(reinterpret_cast<const char*>(stream.Memory()), 10);
  EXPECT_EQ(head.substr(0, 4), "LFSR");
  EXPECT_EQ(head.substr(8, 2), "\r\n");
  stream.SetPosition(0);
  loaded.LoadFromStream(stream);
  EXPECT_EQ(Draw(loaded, 20), Draw(saved, 20));

  // The same bytes are offered to the base class, which must refuse state that is marked as LFSR.
  stream.SetPosition(0);
  TRandom other("", 32, false);
  EXPECT_THROW(other.LoadFromStream(stream), EAbort);
}

TEST(RandomTest, CodesBuffersAndStringsBothWays) {
  auto random = std::make_shared<TRandom_LFSR>("coder", 128, false);
  AnsiString data = "some data to code";
  random->CodeBuffer(data.data(), static_cast<int32_t>(data.size()), paEncode);
  EXPECT_NE(data, "some data to code");
  // Nothing is reseeded between the two calls, so decoding must work from the same starting state
  // as encoding did.
  random->CodeBuffer(data.data(), static_cast<int32_t>(data.size()), paDecode);
  EXPECT_EQ(data, "some data to code");

  // Format 16 is hexadecimal, so the 8 coded bytes become 16 digits. Decoding needs the same
  // format number.
  const AnsiString text = random->CodeAnsiString("a string", paEncode, 16);
  EXPECT_EQ(text.size(), 16u);
  EXPECT_EQ(random->CodeAnsiString(text, paDecode, 16), "a string");

  AnsiString unchanged = "calc only";
  random->CodeBuffer(unchanged.data(), 9, paCalc);
  EXPECT_EQ(unchanged, "calc only");
}

TEST(RandomTest, CodeStreamInPlace) {
  TRandom random("in place", 32, false);
  TMemoryStream stream;
  AnsiString data(10000, 'p');
  stream.WriteBuffer(data.data(), 10000);
  // With no target the stream is rewritten in place. Neither call rewinds it first, although the
  // write above left the position at the end.
  random.CodeStream(&stream, nullptr, -1, paEncode);
  EXPECT_EQ(stream.GetSize(), 10000);
  random.CodeStream(&stream, nullptr, -1, paDecode);
  EXPECT_EQ(AnsiString(reinterpret_cast<const char*>(stream.Memory()), 10000), data);
}

}  // namespace
}  // namespace vlr
