// A picture of the kinds the program shows (the splash picture): PNG, GIF,
// BMP or JPEG data. Headless nothing is decoded or drawn; what is read is
// the header, which gives the kind, the width and the height. Data of any
// other kind, or whose header is cut short or cannot be true, fails the load.
//
// The header of each kind (sizes in pixels, byte order as the format has it):
//   PNG   signature 89 50 4E 47 0D 0A 1A 0A; the first chunk is IHDR:
//         length 13 (32-bit big-endian), "IHDR", width and height (32-bit
//         big-endian, 1 to 2^31 - 1), ..., its CRC-32 over type and data
//   GIF   "GIF87a" or "GIF89a", then the logical screen's width and height
//         (16-bit little-endian, not 0)
//   BMP   "BM", 12 more bytes of file header, then the bitmap header: its size
//         (32-bit little-endian); 12: width and height 16-bit, 40 or more
//         (up to 124): width and height 32-bit signed, a negative height
//         meaning rows top down (its size counts); width above 0, height
//         not 0
//   JPEG  FF D8 FF; then marker segments (FF, a marker, a 16-bit big-endian
//         length counting itself), the first start-of-frame segment (markers
//         C0 to CF but C4, C8 and CC) giving height and width (16-bit
//         big-endian, not 0) after a precision byte; a scan or the end before
//         it is a damaged header
//
// Thread safety: a picture is used by one thread at a time.
#pragma once

#include <cstdint>
#include <span>

#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"

VLR_DECLARE_EXCEPTION(EInvalidGraphic, Exception);

inline constexpr char16_t SUnknownPictureFormat[] = u"Unknown picture format";
inline constexpr char16_t SDamagedPictureHeader[] = u"Damaged picture header";

enum class TPictureFormat : uint8_t { None, PNG, GIF, BMP, JPEG };

struct TPictureHeader {
  TPictureFormat Format = TPictureFormat::None;
  int32_t Width = 0;
  int32_t Height = 0;
};

// The header of the data (above); Format None when the data is of no known
// kind, and an error message (SUnknownPictureFormat or
// SDamagedPictureHeader) in reason whenever the header cannot be used.
TPictureHeader ReadPictureHeader(std::span<const uint8_t> data, const char16_t*& reason);

class TPicture {
 public:
  // Reads the stream from its position to its end. EInvalidGraphic (the
  // picture is then empty) for data no header can be read from; the
  // stream's own errors pass.
  void LoadFromStream(TStream& stream);
  void Clear() { FHeader = {}; }

  bool Empty() const { return FHeader.Format == TPictureFormat::None; }
  TPictureFormat Format() const { return FHeader.Format; }
  int32_t Width() const { return FHeader.Width; }
  int32_t Height() const { return FHeader.Height; }

 private:
  TPictureHeader FHeader;
};
