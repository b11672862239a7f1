// Deciphers arbitrary bytes under arbitrary crypto parameters and checks a
// stored crypto header against them, as an open does with a file's header
// and a user's key (a wrong key included). The input is: algorithm byte,
// mode byte, a flag byte (bit 0: password, bit 1: use the vector), a key
// length byte, the key or password, 268 header bytes when there are enough,
// then the data. The routines may raise only EVLRException (unknown
// algorithm or mode) and ECryptoException (ECB with a partial block);
// deciphering then enciphering must give the data back, and Rijndael must
// decipher alike on the tables and on the processor's AES instructions.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dbengine/codecs/vlr_cipher_rijndael_internal.h"
#include "dbengine/codecs/vlr_crypto_info.h"
#include "dbengine/codecs/vlr_crypto_object.h"
#include "dbengine/foundation/vlr_exception.h"
#include "fuzz/fuzz_target.h"

namespace crypto_buffer_fuzzer {

void FuzzOne(const uint8_t* data, size_t size) {
  if (size < 4) return;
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
    if (info.CryptoAlgorithm == vlr::craRijndael_128 || info.CryptoAlgorithm == vlr::craRijndael_256) {
      // The tables give what the processor's AES instructions gave.
      std::string by_tables(reinterpret_cast<const char*>(data + pos), size - pos);
      const vlr::TRijndaelCodeScope tables(vlr::TRijndaelCode::kTables);
      vlr::DecryptBuffer(info, by_tables.data(), static_cast<int32_t>(by_tables.size()));
      VLR_FUZZ_CHECK(by_tables == buffer);
    }
    vlr::EncryptBuffer(info, buffer.data(), static_cast<int32_t>(buffer.size()));
    VLR_FUZZ_CHECK(std::memcmp(buffer.data(), data + pos, buffer.size()) == 0);
  } catch (const vlr::EVLRException&) {
  } catch (const vlr::ECryptoException&) {
  }
}

// A header and a page enciphered by the writers under a key or a password,
// for a spread of algorithms and modes.
std::vector<TFuzzSeed> Seeds() {
  struct TCase {
    const char* Name;
    vlr::TVLRCryptoAlgorithm Algorithm;
    vlr::TVLRCryptoMode Mode;
    bool Password;
    bool UseVector;
  };
  static constexpr TCase kCases[] = {
      {"rijndael128-cts-password", vlr::craRijndael_128, vlr::acmCTS, true, false},
      {"rijndael256-cbc-key", vlr::craRijndael_256, vlr::acmCBC, false, true},
      {"blowfish-cfb-password", vlr::craBlowfish, vlr::acmCFB, true, false},
      {"twofish256-ofb-key", vlr::craTwofish_256, vlr::acmOFB, false, false},
      {"square-ecb-key", vlr::craSquare, vlr::acmECB, false, false},
      {"des3-24-cfb8-password", vlr::craDES_Triple_24, vlr::acmCFB8, true, true},
  };
  static constexpr char kSecret[] = "fuzz seed key 0123456789";
  const auto key_length = static_cast<uint8_t>(sizeof(kSecret) - 1);
  std::vector<TFuzzSeed> seeds;
  for (const TCase& c : kCases) {
    vlr::TVLRCryptoInfo info;
    info.CryptoAlgorithm = c.Algorithm;
    info.CryptoMode = c.Mode;
    info.UseInitVector = c.UseVector;
    if (c.Password) {
      info.Password = std::string_view(kSecret, key_length);
    } else {
      std::memcpy(info.KeyInfo.Key, kSecret, key_length);
      info.KeyInfo.KeySize = key_length;
    }
    std::memcpy(info.InitVector, kSecret, std::min<size_t>(key_length, sizeof(info.InitVector)));
    info.InitVectorSize = static_cast<uint16_t>(key_length * 3);
    vlr::TVLRCryptoHeader header{};
    vlr::MakeCryptoHeader(info, header);
    std::vector<uint8_t> page(64);
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 7);
    vlr::EncryptBuffer(info, page.data(), static_cast<int32_t>(page.size()));

    std::vector<uint8_t> input = {c.Algorithm, c.Mode, static_cast<uint8_t>((c.Password ? 1 : 0) | (c.UseVector ? 2 : 0)),
                                  key_length};
    input.insert(input.end(), kSecret, kSecret + key_length);
    const auto* raw = reinterpret_cast<const uint8_t*>(&header);
    input.insert(input.end(), raw, raw + sizeof(header));
    input.insert(input.end(), page.begin(), page.end());
    seeds.push_back({c.Name, std::move(input)});
  }
  return seeds;
}

}  // namespace crypto_buffer_fuzzer

VLR_FUZZ_TARGET(crypto_buffer, crypto_buffer_fuzzer::FuzzOne, crypto_buffer_fuzzer::Seeds)
