/*
 * Checks how ReadPictureHeader finds a picture's kind and size from its first bytes, and how
 * TPicture loads from a stream. The samples come from the builders in picture_bytes.h; With and
 * PngSaying patch single fields of them, so a refused case differs from an accepted one in a known
 * place. The offsets used here follow the layout those builders write and must change with it.
 */
#include "platform/ui/picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/text.h"
#include "tests/platform/ui/support/picture_bytes.h"

namespace picture_test {

using Bytes = std::vector<uint8_t>;
using namespace ui_test;

// Works on its own copy, so a shared sample such as jpeg stays intact for the next case; at()
// throws on an offset past the end.
Bytes With(Bytes bytes, size_t at, std::initializer_list<uint8_t> changed) {
  for (const uint8_t b : changed) bytes.at(at++) = b;
  return bytes;
}

// A PNG whose IHDR says what the caller wants, with a CRC that fits it.
Bytes PngSaying(uint32_t length, uint32_t width, uint32_t height) {
  // The CRC covers the chunk type and data, bytes 12 to 28, so changing the length in bytes 8 to
  // 11 leaves it fitting: a length of 14 is refused for itself, not for the CRC.
  Bytes bytes = PngBytes(width, height);
  bytes[8] = static_cast<uint8_t>(length >> 24);
  bytes[9] = static_cast<uint8_t>(length >> 16);
  bytes[10] = static_cast<uint8_t>(length >> 8);
  bytes[11] = static_cast<uint8_t>(length);
  return bytes;
}

// Reason is null for an accepted picture; a refused one expects a size of 0 by 0.
struct TCase {
  const char* Name;
  Bytes Data;
  TPictureFormat Format;  // None: refused
  int32_t Width, Height;
  const char16_t* Reason;
};

TEST(PictureHeader, SizesOfEachKindAndRefusals) {
  // The 16 bytes of the application segment include its length field, so it spans 4 to 19. The
  // frame's first 0xFF is at 20, its length at 23 and its height at 26, which are the offsets
  // patched below.
  const Bytes jpeg = JpegBytes(500, 380);
  // An unmatched signature expects SUnknownPictureFormat, a matched one with a bad field
  // SDamagedPictureHeader. The patched PNG width turns 0x1F4 (500) into 0x9F4 (2548), plausible in
  // itself, so only the CRC gives it away.
  const TCase cases[] = {
      {"png", PngBytes(500, 380), TPictureFormat::PNG, 500, 380, nullptr},
      {"png at the largest size", PngBytes(0x7FFFFFFF, 1), TPictureFormat::PNG, 0x7FFFFFFF, 1, nullptr},
      {"gif", GifBytes(1, 65535), TPictureFormat::GIF, 1, 65535, nullptr},
      {"gif87a", With(GifBytes(3, 4), 4, {'7'}), TPictureFormat::GIF, 3, 4, nullptr},
      {"bmp", BmpBytes(640, 480), TPictureFormat::BMP, 640, 480, nullptr},
      {"bmp top down", BmpBytes(640, -480), TPictureFormat::BMP, 640, 480, nullptr},
      {"bmp core header", BmpBytes(32, 16, 12), TPictureFormat::BMP, 32, 16, nullptr},
      {"bmp v5 header", BmpBytes(7, 9, 124), TPictureFormat::BMP, 7, 9, nullptr},
      {"jpeg", jpeg, TPictureFormat::JPEG, 500, 380, nullptr},
      {"jpeg behind a large segment", JpegBytes(20, 10, 60000), TPictureFormat::JPEG, 20, 10, nullptr},
      {"progressive jpeg", JpegBytes(20, 10, 16, 0xC2), TPictureFormat::JPEG, 20, 10, nullptr},

      {"empty", {}, TPictureFormat::None, 0, 0, SUnknownPictureFormat},
      {"text", {'h', 'e', 'l', 'l', 'o'}, TPictureFormat::None, 0, 0, SUnknownPictureFormat},
      {"tiff", {'I', 'I', '*', 0, 8, 0, 0, 0}, TPictureFormat::None, 0, 0, SUnknownPictureFormat},
      {"png signature damaged", With(PngBytes(5, 5), 4, {0x0A}), TPictureFormat::None, 0, 0, SUnknownPictureFormat},

      {"png with another width than its CRC", With(PngBytes(500, 380), 16, {0, 0, 9}), TPictureFormat::None, 0, 0,
       SDamagedPictureHeader},
      {"png IHDR longer", PngSaying(14, 5, 5), TPictureFormat::None, 0, 0, SDamagedPictureHeader},
      {"png first chunk not IHDR", With(PngBytes(5, 5), 12, {'I', 'D', 'A', 'T'}), TPictureFormat::None, 0, 0,
       SDamagedPictureHeader},
      {"png width 0", PngBytes(0, 5), TPictureFormat::None, 0, 0, SDamagedPictureHeader},
      {"png height beyond 2^31 - 1", PngBytes(5, 0x80000000u), TPictureFormat::None, 0, 0, SDamagedPictureHeader},
      {"gif of no size", GifBytes(0, 7), TPictureFormat::None, 0, 0, SDamagedPictureHeader},
      {"bmp header of an unknown size", BmpBytes(5, 5, 30), TPictureFormat::None, 0, 0, SDamagedPictureHeader},
      {"bmp header larger than any", BmpBytes(5, 5, 200), TPictureFormat::None, 0, 0, SDamagedPictureHeader},
      {"bmp negative width", BmpBytes(-5, 5), TPictureFormat::None, 0, 0, SDamagedPictureHeader},
      {"bmp height 0", BmpBytes(5, 0), TPictureFormat::None, 0, 0, SDamagedPictureHeader},
      {"bmp height -2^31", BmpBytes(5, INT32_MIN), TPictureFormat::None, 0, 0, SDamagedPictureHeader},
      {"bmp core width 0", BmpBytes(0, 5, 12), TPictureFormat::None, 0, 0, SDamagedPictureHeader},
      {"jpeg segment length 1", With(jpeg, 4, {0, 1}), TPictureFormat::None, 0, 0, SDamagedPictureHeader},
      {"jpeg segment past the end", With(jpeg, 4, {0xFF, 0xF0}), TPictureFormat::None, 0, 0,
       SDamagedPictureHeader},
      {"jpeg frame too short", With(jpeg, 23, {0, 7}), TPictureFormat::None, 0, 0, SDamagedPictureHeader},
      {"jpeg height 0", With(jpeg, 26, {0, 0}), TPictureFormat::None, 0, 0, SDamagedPictureHeader},
      {"jpeg without a frame before its scan", JpegBytes(5, 5, 16, 0xC4), TPictureFormat::None, 0, 0,
       SDamagedPictureHeader},
      {"jpeg garbage between segments", With(jpeg, 20, {0x12}), TPictureFormat::None, 0, 0, SDamagedPictureHeader},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // No case expects this value, so an accepted picture passes only if the reader itself sets the
    // reason to null.
    const char16_t* reason = u"unset";
    const TPictureHeader header = ReadPictureHeader(c.Data, reason);
    EXPECT_EQ(header.Format, c.Format);
    EXPECT_EQ(header.Width, c.Width);
    EXPECT_EQ(header.Height, c.Height);
    // Compares the texts rather than the pointers, and keeps null out of the conversion.
    EXPECT_EQ(reason == nullptr ? std::string("none") : WideToUtf8(reason),
              c.Reason == nullptr ? std::string("none") : WideToUtf8(c.Reason));
  }
}

// Every header cut short anywhere before its end is refused: what the
// reader needs lies past the data.
TEST(PictureHeader, TruncatedHeadersAreRefused) {
  // PNG needs 8 + 4 + 4 + 13 + 4 = 33 bytes, its CRC included; BMP needs the 14-byte file header
  // plus 40 or 12; JPEG needs 34, through the end of the frame segment.
  const struct {
    const char* Name;
    Bytes Data;
    size_t HeaderEnd;  // the bytes the size depends on
  } samples[] = {
      {"png", PngBytes(9, 9), 33},
      {"gif", GifBytes(9, 9), 10},
      {"bmp", BmpBytes(9, 9), 54},
      {"bmp core", BmpBytes(9, 9, 12), 26},
      {"jpeg", JpegBytes(9, 9), 4 + 16 + 3 + 11},
  };
  for (const auto& s : samples) {
    for (size_t size = 0; size < s.HeaderEnd; ++size) {
      SCOPED_TRACE(std::string(s.Name) + " cut to " + std::to_string(size));
      // Starts as null, the reverse of the test above, so a refusal has to set it.
      const char16_t* reason = nullptr;
      EXPECT_EQ(ReadPictureHeader({s.Data.data(), size}, reason).Format, TPictureFormat::None);
      EXPECT_NE(reason, nullptr);
    }
    // Exactly HeaderEnd bytes must be accepted, which proves that the loop above stopped just one
    // byte short of enough.
    const char16_t* reason = u"unset";
    EXPECT_NE(ReadPictureHeader({s.Data.data(), s.HeaderEnd}, reason).Format, TPictureFormat::None) << s.Name;
  }
}

TEST(Picture, LoadsFromTheStreamsPositionAndEmptiesOnFailure) {
  TMemoryStream stream;
  const Bytes prefix = {1, 2, 3};
  const Bytes png = PngBytes(500, 380);
  stream.WriteBuffer(prefix.data(), 3);
  stream.WriteBuffer(png.data(), static_cast<int32_t>(png.size()));
  // Writing left the position at the end; the PNG starts right after the 3 prefix bytes.
  stream.SetPosition(3);
  TPicture picture;
  EXPECT_TRUE(picture.Empty());
  picture.LoadFromStream(stream);
  EXPECT_EQ(picture.Format(), TPictureFormat::PNG);
  EXPECT_EQ(picture.Width(), 500);
  EXPECT_EQ(picture.Height(), 380);

  stream.SetPosition(0);  // the prefix is no picture
  // Caught by hand so that the message can be checked; ADD_FAILURE lets the checks below run even
  // if nothing was thrown.
  try {
    picture.LoadFromStream(stream);
    ADD_FAILURE() << "loaded";
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.Message(), SUnknownPictureFormat);
  }
  // The picture held the 500 by 380 PNG until the failed load, so its old content must have been
  // dropped.
  EXPECT_TRUE(picture.Empty());
  EXPECT_EQ(picture.Width(), 0);
}

}  // namespace picture_test
