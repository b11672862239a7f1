// Reads arbitrary text as each text form of the cipher library and its older
// codec layer, and as a saved generator state. Readers may raise only their
// documented exceptions (EDECException, EStringFormat, ERandom); a text a
// string format accepts must come back unchanged as bytes after writing the
// bytes out and reading them again. Any crash, sanitizer report or abort is
// a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dbengine/codecs/vlr_crypto_format.h"
#include "dbengine/codecs/vlr_random.h"
#include "dbengine/codecs/vlr_string_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const vlr::TCryptoFormat* format : {static_cast<const vlr::TCryptoFormat*>(&vlr::TFormat_HEX::Class()),
                                           static_cast<const vlr::TCryptoFormat*>(&vlr::TFormat_MIME64::Class())}) {
    try {
      (void)format->IsValid(text);
      (void)format->Decode(AnsiStringView(text));
    } catch (const vlr::EDECException&) {
    }
  }
  for (int32_t id : {1, 16, 1016, 4196, 21845, 22616}) {
    try {
      const AnsiString bytes = vlr::FormatToBytes(text.data(), static_cast<int32_t>(text.size()), id);
      const AnsiString again = vlr::BytesToFormat(bytes.data(), static_cast<int32_t>(bytes.size()), id);
      if (vlr::FormatToBytes(again.data(), static_cast<int32_t>(again.size()), id) != bytes) std::abort();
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
  return 0;
}
