/*
 * Encodes short byte strings as text and decodes them again, comparing with fixed results. Each
 * format is reached through its shared Class() object and holds no message state, so calls need no
 * order. IsValid and Decode are tested apart because they do not accept the same input.
 */
#include "dbengine/codecs/vlr_crypto_format.h"

#include <gtest/gtest.h>

#include "platform/rtl/text.h"

namespace vlr {
namespace {

TEST(CryptoFormatTest, HexEncodesUpperCaseAndDecodesPrefixesAndCase) {
  const TCryptoFormat& hex = TFormat_HEX::Class();
  // The length is given because the zero byte would otherwise end the literal.
  EXPECT_EQ(hex.Encode(AnsiString("\x00\xAB", 2)), "00AB");
  struct Case {
    const char* text;
    AnsiString bytes;
  } cases[] = {
      {"00ab", AnsiString("\x00\xAB", 2)}, {"$00AB", AnsiString("\x00\xAB", 2)}, {"0X1F", "\x1F"},
      {"ABC", "\xAB"},                     {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // An odd last digit is dropped: "ABC" gives the single byte AB.
    EXPECT_EQ(hex.Decode(AnsiStringView(c.text)), c.bytes);
  }
}

TEST(CryptoFormatTest, HexRefusesSeparatorsThatIsValidAccepts) {
  const TCryptoFormat& hex = TFormat_HEX::Class();
  EXPECT_TRUE(hex.IsValid("00 AB"));
  EXPECT_FALSE(hex.IsValid("00GAB"));
  try {
    hex.Decode(AnsiStringView("00 AB"));
    ADD_FAILURE() << "no exception";
  } catch (const ECryptoException& e) {
    EXPECT_EQ(U8(e.Message()), "Input is not an valid HEX format.");
  }
}

TEST(CryptoFormatTest, Mime64IsStandardBase64AndDecodesLeniently) {
  const TCryptoFormat& mime = TFormat_MIME64::Class();
  EXPECT_EQ(mime.Encode("abc"), "YWJj");
  EXPECT_EQ(mime.Encode("ab"), "YWI=");
  EXPECT_EQ(mime.Encode("a"), "YQ==");
  EXPECT_EQ(mime.Encode(""), "");
  EXPECT_EQ(mime.Decode(AnsiStringView("YW Jj")), "abc");
  EXPECT_EQ(mime.Decode(AnsiStringView("YWJj\r\n")), "abc");
  // Decoding ends at the first padding sign, so the second group is ignored.
  EXPECT_EQ(mime.Decode(AnsiStringView("YQ==YWJj")), "a");
  EXPECT_EQ(mime.Decode(AnsiStringView("")), "");
  EXPECT_TRUE(mime.IsValid("YWJj\r\n"));
  EXPECT_FALSE(mime.IsValid("YW.J"));
  // Indexes 60 to 63 hold the last four digits and 64 the padding sign.
  EXPECT_EQ(static_cast<const TFormat_HEX&>(mime).CharTable().substr(60, 5), "89+/=");
}

TEST(CryptoFormatTest, CopyAndNoneAreTheSame) {
  // A null format class stands for plain copying.
  EXPECT_EQ(FormatOf(nullptr).Encode(AnsiString("\x01\x02", 2)), AnsiString("\x01\x02", 2));
  EXPECT_TRUE(TFormat_Copy::Class().IsValid(""));
  EXPECT_FALSE(TCryptoFormat().IsValid("x"));
}

}  // namespace
}  // namespace vlr
