/*
 * Checks that a moment can be written as a short text under a key and a salt length, and read back
 * from it. Reading needs the same key and salt length as writing; otherwise the result is 0 or
 * some other value. The fixture replaces the random source with a fixed sequence, so each run sees
 * the same numbers. MixTexts, which merges two texts, is checked on its own.
 */
#include "support/date_time_token.h"

#include <gtest/gtest.h>

#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/random.h"
#include "platform/rtl/text.h"

namespace {

class DateTimeTokenTest : public ::testing::Test {
 protected:
  DateTimeTokenTest() {
    // The function uses the fixture's state through this, so it must not stay installed longer
    // than the fixture lives; the destructor takes it out again. The unsigned arithmetic wraps at
    // 32 bits.
    SetRandomSource([this] { return state = state * 1664525u + 1013904223u; });
  }
  ~DateTimeTokenTest() override { SetRandomSource(nullptr); }
  // GoogleTest builds a new fixture for each test, so every test starts from this seed.
  uint32_t state = 12345;
};

TEST_F(DateTimeTokenTest, RoundTripsToTheMillisecond) {
  // Before 1899-12-30 a time of day counts away from zero (1850 below).
  const TDateTime moments[] = {EncodeDateTime(2015, 11, 6, 14, 3, 22, 999), EncodeDateTime(1, 1, 1, 0, 0, 0, 0),
                               EncodeDateTime(3843, 12, 31, 23, 59, 59, 0), EncodeDateTime(2024, 2, 29, 12, 0, 0, 1),
                               EncodeDateTime(1850, 6, 1, 12, 30, 0, 500)};
  const struct {
    const char16_t* key;
    int32_t salt;
  } setups[] = {{u"k3y", 3}, {u"a", 0}, {u"Long-Key_with*Symbols", 7}, {u"12345", 9}, {u"xy", 20}};
  for (const auto& s : setups) {
    for (TDateTime t : moments) {
      SCOPED_TRACE(U8(s.key) + " " + std::to_string(s.salt) + " " + std::to_string(t));
      const WideString token = EncodeDateTimeText(s.key, s.salt, t);
      // Nine characters plus one for each unit of salt: 12 for a salt of 3, 29 for a salt of 20.
      EXPECT_EQ(token.size(), 9u + s.salt);
      EXPECT_DOUBLE_EQ(DecodeDateTimeText(token, s.key, s.salt), t);
    }
  }
  EXPECT_EQ(EncodeDateTimeText(u"k3y", 3, moments[0]).size(), 12u);
}

TEST_F(DateTimeTokenTest, WrongKeyOrSaltLengthDoesNotGiveTheMoment) {
  const TDateTime t = EncodeDateTime(2015, 11, 6, 14, 3, 22, 500);
  const WideString token = EncodeDateTimeText(u"secret", 3, t);
  EXPECT_EQ(DecodeDateTimeText(token, u"secret", 4), 0);
  // A wrong key need not give 0, only something other than the moment.
  EXPECT_NE(DecodeDateTimeText(token, u"other", 3), t);
  EXPECT_EQ(DecodeDateTimeText(u"", u"secret", 3), 0);
  EXPECT_EQ(DecodeDateTimeText(u"!!!!!!!!!!!!", u"secret", 3), 0);
}

TEST_F(DateTimeTokenTest, AKeyWithoutBase62DigitsIsRefused) {
  EXPECT_THROW(EncodeDateTimeText(u"", 3, 42000.5), EArgumentException);
  EXPECT_THROW(EncodeDateTimeText(u"-_*", 3, 42000.5), EArgumentException);
  const WideString token = EncodeDateTimeText(u"k", 3, 42000.5);
  // Reading with an unusable key returns 0, where writing throws.
  EXPECT_EQ(DecodeDateTimeText(token, u"", 3), 0);
  EXPECT_EQ(DecodeDateTimeText(token, u"-_*", 3), 0);
}

TEST_F(DateTimeTokenTest, MixSpreadsTheShorterText) {
  const struct {
    const char16_t *a, *b, *mixed;
  } cases[] = {
      {u"abcdefghi", u"", u"abcdefghi"},
      {u"abcdefghi", u"XYZ", u"abXcdYefZghi"},                    // after every 9 / 4 = 2 characters
      {u"abc", u"XYZ", u"aXZbYc"},                                // Interleave(Interleave(abc, XY), Z)
      {u"ab", u"XY", u"aYXb"},                                    // Interleave(Interleave(ab, X), Y)
      {u"abcdefghi", u"123456789", u"a1b2c3d49e5f6g7h8i"},  // the last of b after 17 / 2 = 8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.a) + "/" + U8(c.b));
    EXPECT_EQ(MixTexts(c.a, c.b), c.mixed);
  }
  // The second text is the longer one here, and no character is lost: 9 + 12 = 21.
  EXPECT_EQ(MixTexts(u"abcdefghi", u"BBBBBBBBBBBB").size(), 21u);
}

}  // namespace
