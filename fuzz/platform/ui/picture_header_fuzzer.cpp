// Reads the picture header of arbitrary bytes, as the splash picture is read
// from a container. What matters: no read outside the data, a refusal is an
// EInvalidGraphic, and a header that is read has a kind and a positive size,
// the same whether read from the bytes or loaded from a stream.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "platform/ui/picture.h"
#include "tests/platform/ui/support/picture_bytes.h"

namespace picture_header_fuzzer {

void FuzzOne(const uint8_t* data, size_t size) {
  const char16_t* reason = nullptr;
  const TPictureHeader header = ReadPictureHeader({data, size}, reason);
  VLR_FUZZ_CHECK((reason == nullptr) == (header.Format != TPictureFormat::None));
  if (reason == nullptr) VLR_FUZZ_CHECK(header.Width > 0 && header.Height > 0);

  TMemoryStream stream;
  if (size > 0) stream.WriteBuffer(data, static_cast<int32_t>(size));
  stream.SetPosition(0);
  TPicture picture;
  try {
    picture.LoadFromStream(stream);
    VLR_FUZZ_CHECK(reason == nullptr);
  } catch (const EInvalidGraphic&) {
    VLR_FUZZ_CHECK(reason != nullptr);
  }
  VLR_FUZZ_CHECK(picture.Format() == header.Format && picture.Width() == header.Width &&
                 picture.Height() == header.Height);
}

std::vector<TFuzzSeed> Seeds() {
  using namespace ui_test;
  return {
      {"png", PngBytes(500, 380)},
      {"gif", GifBytes(320, 200)},
      {"bmp-info", BmpBytes(640, -480)},
      {"bmp-core", BmpBytes(32, 16, 12)},
      {"jpeg", JpegBytes(500, 380)},
      {"jpeg-progressive", JpegBytes(64, 48, 300, 0xC2)},
  };
}

}  // namespace picture_header_fuzzer

VLR_FUZZ_TARGET(picture_header, picture_header_fuzzer::FuzzOne, picture_header_fuzzer::Seeds)
