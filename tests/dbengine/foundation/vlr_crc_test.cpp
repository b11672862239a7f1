/*
 * Checks the byte CRC against known values and the string hashes built on it. CRC32 takes a start
 * value and applies no inversion, which is why a result can be passed back in to continue over the
 * next piece. The name hashes cover the bytes of the text, upper-cased first when the second
 * argument is true, so names differing only in case share a hash.
 */
#include "dbengine/foundation/vlr_crc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/rtl/locale.h"

namespace vlr {
namespace {

TEST(CRC32Test, KnownValuesWithoutInversion) {
  const struct {
    const char* data;
    uint32_t start;
    uint32_t crc;
  } cases[] = {
      {"123456789", 0, 0x2DFD2D88u},
      {"abc", 0, 0xCA6598D0u},
      {"", 7, 7u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    EXPECT_EQ(CRC32(c.start, c.data, static_cast<int32_t>(std::strlen(c.data))), c.crc);
  }
  // Null data or a length of zero or less hashes nothing, and the start value comes back.
  EXPECT_EQ(CRC32(0, nullptr, 5), 0u);
  EXPECT_EQ(CRC32(7, "abc", 0), 7u);
  EXPECT_EQ(CRC32(7, "abc", -1), 7u);
  // Continuing from a previous result equals one pass.
  EXPECT_EQ(CRC32(CRC32(0, "1234", 4), "56789", 5), 0x2DFD2D88u);
}

TEST(CRC32Test, NameCRCs) {
  EXPECT_EQ(WideStringCRC32(u"abc", false), 0x1C57DB13u);
  EXPECT_EQ(WideStringCRC32(u"abc", true), 0x2E4D55B9u);
  EXPECT_EQ(WideStringCRC32(u"ABC", false), 0x2E4D55B9u);
  EXPECT_EQ(WideStringCRC32(u"", true), 0u);
  EXPECT_EQ(WideStringCRC32(u"Name", true), WideStringCRC32(u"NAME", false));
  EXPECT_EQ(WideStringCRC32(u"\u00e9t\u00e9", true), WideStringCRC32(u"\u00c9T\u00c9", false));
  // A name longer than the hash's piece of text hashes as one pass over the
  // little-endian bytes of its upper-cased text.
  WideString long_name;
  for (int i = 0; i < 150; ++i) long_name += i % 7 == 0 ? u'\u00e9' : static_cast<char16_t>(u'a' + i % 26);
  std::vector<uint8_t> bytes;
  for (const char16_t c : LocaleUpperCaseWide(long_name)) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  EXPECT_EQ(WideStringCRC32(long_name, true), CRC32(0, bytes.data(), static_cast<int32_t>(bytes.size())));
  // One byte per character is hashed here, so the result equals the plain CRC of "abc", while the
  // wide hash of the same letters covers six bytes and differs.
  EXPECT_EQ(AnsiStringCRC32("abc", false), 0xCA6598D0u);
  EXPECT_EQ(AnsiStringCRC32("abc", true), AnsiStringCRC32("ABC", false));
  EXPECT_EQ(AnsiStringCRC32("", false), 0u);
}

}  // namespace
}  // namespace vlr
