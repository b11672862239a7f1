// Reads arbitrary text as each text form of the cipher library and its older
// codec layer, and as a saved generator state. Readers may raise only their
// documented exceptions (ECryptoException, EStringFormat, ERandom); the
// bytes a text form or string format reads must come back unchanged after
// writing them out and reading them again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/codecs/vlr_crypto_format.h"
#include "dbengine/codecs/vlr_random.h"
#include "dbengine/codecs/vlr_string_format.h"
#include "fuzz/fuzz_target.h"

namespace codec_text_fuzzer {

constexpr int32_t kStringFormats[] = {1, 16, 1016, 4196, 21845, 22616};

const vlr::TCryptoFormat* const kCryptoFormats[] = {&vlr::TFormat_HEX::Class(), &vlr::TFormat_MIME64::Class()};

void FuzzOne(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const vlr::TCryptoFormat* format : kCryptoFormats) {
    try {
      (void)format->IsValid(text);
      const AnsiString bytes = format->Decode(AnsiStringView(text));
      VLR_FUZZ_CHECK(format->Decode(format->Encode(bytes)) == bytes);
    } catch (const vlr::ECryptoException&) {
    }
  }
  for (int32_t id : kStringFormats) {
    try {
      const AnsiString bytes = vlr::FormatToBytes(text.data(), static_cast<int32_t>(text.size()), id);
      const AnsiString again = vlr::BytesToFormat(bytes.data(), static_cast<int32_t>(bytes.size()), id);
      VLR_FUZZ_CHECK(vlr::FormatToBytes(again.data(), static_cast<int32_t>(again.size()), id) == bytes);
    } catch (const vlr::EStringFormat&) {
    }
  }
  try {
    vlr::TRandom_LFSR lfsr("", 2032, false);
    lfsr.SetState(text);
    uint8_t out[16];
    lfsr.Buffer(out, sizeof(out));
  } catch (const vlr::ERandom&) {
  }
}

// Texts the writers make: each format's text of a few bytes, and a state.
std::vector<TFuzzSeed> Seeds() {
  static constexpr char kBytes[] = "fuzz seed \x01\x02\xfe\xff";
  const int32_t length = sizeof(kBytes) - 1;
  std::vector<TFuzzSeed> seeds;
  seeds.push_back({"hex", FuzzBytes(vlr::TFormat_HEX::Class().Encode(kBytes, length))});
  seeds.push_back({"mime64", FuzzBytes(vlr::TFormat_MIME64::Class().Encode(kBytes, length))});
  for (int32_t id : kStringFormats) {
    seeds.push_back({"format-" + std::to_string(id), FuzzBytes(vlr::BytesToFormat(kBytes, length, id))});
  }
  vlr::TRandom_LFSR lfsr("", 2032, false);
  lfsr.Seed(kBytes, length);
  seeds.push_back({"lfsr-state", FuzzBytes(lfsr.GetState())});
  return seeds;
}

}  // namespace codec_text_fuzzer

VLR_FUZZ_TARGET(codec_text, codec_text_fuzzer::FuzzOne, codec_text_fuzzer::Seeds)
