/*
 * Checks encoding and decoding of hexadecimal and MIME64 text with fixed pairs and with round
 * trips over all byte values. Decoding and validity are tested apart because they disagree on
 * purpose: text with separators is valid HEX yet does not decode, while MIME64 decodes text that
 * its validity check rejects.
 */
#include "dbengine/foundation/vlr_text_formats.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/text.h"

namespace vlr {
namespace {

// The length comes from the view and not from a closing null, so zero bytes inside the data are
// encoded too.
AnsiString Hex(AnsiStringView bytes) { return HEXEncode(bytes.data(), static_cast<int32_t>(bytes.size())); }
AnsiString Mime(AnsiStringView bytes) { return MIME64Encode(bytes.data(), static_cast<int32_t>(bytes.size())); }

TEST(HEXFormatTest, EncodesUpperCaseHighNibbleFirst) {
  EXPECT_EQ(Hex(std::string("\x00\xAB", 2)), "00AB");
  EXPECT_EQ(Hex("A\xFF"), "41FF");
  EXPECT_EQ(Hex(""), "");
  // A negative length counts as empty and the buffer is not encoded.
  EXPECT_EQ(HEXEncode("x", -1), "");
}

TEST(HEXFormatTest, Decodes) {
  const struct {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"00AB", std::string("\x00\xAB", 2)},
      {"00ab", std::string("\x00\xAB", 2)},
      {"$00AB", std::string("\x00\xAB", 2)},
      {"0X1F", "\x1F"},              // the mark restarts the output
      {"1FX20$3", "\x20"},           // only the first mark counts; lone digit dropped
      {"ABC", "\xAB"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HEXDecode(c.text), c.bytes);
  }
}

TEST(HEXFormatTest, SeparatorsAreValidButDoNotDecode) {
  // Case matters for the mark: "0x1F" is refused here, although "0X1F" decodes above.
  for (const char* text : {"00 AB", "0x1F", "12-34", "1\n2", "GG"}) {
    SCOPED_TRACE(text);
    AnsiString bytes = "old";
    EXPECT_FALSE(TryHEXDecode(text, bytes));
    try {
      HEXDecode(text);
      FAIL() << "decoded";
    } catch (const ETextFormatError& e) {
      EXPECT_EQ(U8(e.Message()), "Input is not an valid HEX format.");
    }
  }
  EXPECT_TRUE(HEXIsValid("00 AB"));
  EXPECT_TRUE(HEXIsValid("{0x1F}, h;"));
  EXPECT_FALSE(HEXIsValid("GG"));
  // The explicit length keeps the zero byte in the text; as a plain literal it would be cut to "0"
  // and the case would be lost.
  EXPECT_FALSE(HEXIsValid(std::string("0\0", 2)));
}

TEST(MIME64FormatTest, PublishedVectors) {
  // RFC 4648, section 10.
  const struct {
    const char* bytes;
    const char* text;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"A\xFF", "Qf8="}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Mime(c.bytes), c.text);
    EXPECT_EQ(MIME64Decode(c.text), c.bytes);
  }
}

TEST(MIME64FormatTest, DecodingIsLenient) {
  // Unknown characters are skipped and the first = ends the data, so "garbage" adds nothing.
  // Missing padding is accepted: YWI holds 18 bits, enough for two bytes, while one left-over
  // symbol has only 6.
  const struct {
    const char* text;
    const char* bytes;
  } cases[] = {
      {"YW Jj", "abc"},  {"YWJj\r\n", "abc"}, {"YQ==garbage", "a"}, {"YWI", "ab"},
      {"YWJjY", "abc"},  // a last single symbol gives nothing
      {"Y\x80W!Jj", "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MIME64Decode(c.text), c.bytes);
  }
  EXPECT_TRUE(MIME64IsValid("YW Jj\r\n"));
  EXPECT_FALSE(MIME64IsValid("YW!Jj"));
}

TEST(TextFormatsTest, EveryByteRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // The lengths leave 1, 2 and 0 bytes after whole groups of three, which covers both kinds of
  // MIME64 padding and none.
  for (size_t length : {size_t{1}, size_t{2}, size_t{3}, size_t{255}, size_t{256}}) {
    SCOPED_TRACE(length);
    const std::string bytes = all.substr(256 - length);
    EXPECT_EQ(HEXDecode(Hex(bytes)), bytes);
    EXPECT_EQ(MIME64Decode(Mime(bytes)), bytes);
  }
}

}  // namespace
}  // namespace vlr
