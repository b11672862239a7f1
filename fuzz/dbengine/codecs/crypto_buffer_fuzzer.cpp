// Deciphers arbitrary bytes under arbitrary crypto parameters and checks a
// stored crypto header against them, as an open does with a file's header
// and a user's key. The input is: algorithm byte, mode byte, a flag byte
// (bit 0: password, bit 1: use the vector), a key length byte, the key or
// password, 268 header bytes when there are enough, then the data.
// The routines may raise only EVLRException (unknown algorithm or mode) and
// EDECException (ECB with a partial block); deciphering then enciphering
// must give the data back. Any crash, sanitizer report or abort is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dbengine/codecs/vlr_crypto_info.h"
#include "dbengine/codecs/vlr_crypto_object.h"
#include "dbengine/foundation/vlr_exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  vlr::TVLRCryptoInfo info;
  info.CryptoAlgorithm = static_cast<vlr::TVLRCryptoAlgorithm>(data[0] % 16);
  info.CryptoMode = static_cast<vlr::TVLRCryptoMode>(data[1] % 12);
  info.UseInitVector = (data[2] & 2) != 0;
  const size_t key_length = std::min<size_t>(data[3], size - 4);
  const uint8_t* key = data + 4;
  if (data[2] & 1) {
    info.Password = std::string_view(reinterpret_cast<const char*>(key), key_length);
  } else {
    std::memcpy(info.KeyInfo.Key, key, std::min<size_t>(key_length, sizeof(info.KeyInfo.Key)));
    info.KeyInfo.KeySize = static_cast<uint16_t>(key_length);  // may exceed the key array
  }
  std::memcpy(info.InitVector, key, std::min<size_t>(key_length, sizeof(info.InitVector)));
  info.InitVectorSize = static_cast<uint16_t>(key_length * 3);
  size_t pos = 4 + key_length;
  try {
    if (size - pos >= sizeof(vlr::TVLRCryptoHeader)) {
      vlr::TVLRCryptoHeader header;
      std::memcpy(&header, data + pos, sizeof(header));
      (void)vlr::IsCryptoHeaderValid(header, info);
      pos += sizeof(header);
    }
    std::string buffer(reinterpret_cast<const char*>(data + pos), size - pos);
    vlr::DecryptBuffer(info, buffer.data(), static_cast<int32_t>(buffer.size()));
    vlr::EncryptBuffer(info, buffer.data(), static_cast<int32_t>(buffer.size()));
    if (std::memcmp(buffer.data(), data + pos, buffer.size()) != 0) std::abort();
  } catch (const vlr::EVLRException&) {
  } catch (const vlr::EDECException&) {
  }
  return 0;
}
