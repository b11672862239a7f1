// Deciphers arbitrary texts with the engine's block ciphers in every mode, as
// the SQL functions and the codec layer do with texts from outside (a wrong
// key included). The input is: a cipher byte (modulo 10), a mode byte
// (modulo 9), a format byte (modulo 3: raw, HEX, MIME64), a key length byte,
// the key, a vector length byte, the vector, then the text. DecodeBinary and
// DecodeStream may raise only ECryptoException (a partial block in ECB) and
// ETextFormatError (a malformed HEX text). The stream form, which works in
// pieces, must give the same bytes as the whole-buffer form, and enciphering
// them again from the same vector must give the stored bytes back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/codecs/vlr_cipher_blowfish.h"
#include "dbengine/codecs/vlr_cipher_des.h"
#include "dbengine/codecs/vlr_cipher_rijndael.h"
#include "dbengine/codecs/vlr_cipher_square.h"
#include "dbengine/codecs/vlr_cipher_twofish.h"
#include "dbengine/codecs/vlr_crypto_format.h"
#include "dbengine/codecs/vlr_memory_stream.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_text_formats.h"
#include "fuzz/fuzz_target.h"

namespace cipher_text_fuzzer {

constexpr int kCipherCount = 10;

std::unique_ptr<vlr::TCryptoCipher> MakeCipher(uint8_t choice) {
  switch (choice % kCipherCount) {
    case 0: return std::make_unique<vlr::TCipher_Rijndael>();
    case 1: return std::make_unique<vlr::TCipher_Blowfish>();
    case 2: return std::make_unique<vlr::TCipher_Twofish>();
    case 3: return std::make_unique<vlr::TCipher_Square>();
    case 4: return std::make_unique<vlr::TCipher_1DES>();
    case 5: return std::make_unique<vlr::TCipher_2DES>();
    case 6: return std::make_unique<vlr::TCipher_3DES>();
    case 7: return std::make_unique<vlr::TCipher_2DDES>();
    case 8: return std::make_unique<vlr::TCipher_3DDES>();
    default: return std::make_unique<vlr::TCipher_3TDES>();
  }
}

vlr::TCryptoFormatClass FormatOf(uint8_t choice) {
  switch (choice % 3) {
    case 1: return &vlr::TFormat_HEX::Class();
    case 2: return &vlr::TFormat_MIME64::Class();
    default: return nullptr;
  }
}

struct TInput {
  uint8_t Cipher = 0;
  vlr::TCipherMode Mode = vlr::cmCTSx;
  vlr::TCryptoFormatClass Format = nullptr;
  std::string_view Key;
  std::string_view Vector;
  std::string_view Text;
};

// Takes a length byte and that many bytes (fewer at the end of the input).
std::string_view TakeCounted(std::string_view& rest) {
  if (rest.empty()) return {};
  const size_t n = std::min<size_t>(static_cast<uint8_t>(rest[0]), rest.size() - 1);
  const std::string_view part = rest.substr(1, n);
  rest.remove_prefix(1 + n);
  return part;
}

bool Parse(const uint8_t* data, size_t size, TInput& input) {
  if (size < 3) return false;
  input.Cipher = data[0];
  input.Mode = static_cast<vlr::TCipherMode>(data[1] % 9);
  input.Format = FormatOf(data[2]);
  std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
  input.Key = TakeCounted(rest);
  input.Vector = TakeCounted(rest);
  input.Text = rest;
  return true;
}

std::unique_ptr<vlr::TCryptoCipher> Keyed(const TInput& input) {
  std::unique_ptr<vlr::TCryptoCipher> cipher = MakeCipher(input.Cipher);
  cipher->SetMode(input.Mode);
  cipher->Init(input.Key, input.Vector);
  return cipher;
}

void FuzzOne(const uint8_t* data, size_t size) {
  static vlr::TMemoryManagerUsage usage;
  TInput input;
  if (!Parse(data, size, input)) return;
  AnsiString stored;
  AnsiString plain;
  try {
    stored = vlr::FormatOf(input.Format).Decode(input.Text);
    plain = Keyed(input)->DecodeBinary(input.Text, input.Format);
  } catch (const vlr::ECryptoException&) {
    return;
  } catch (const vlr::ETextFormatError&) {
    return;
  }
  VLR_FUZZ_CHECK(plain.size() == stored.size());

  vlr::TVLRMemoryStream source;
  FuzzFill(source, stored.data(), stored.size());
  vlr::TVLRMemoryStream dest;
  Keyed(input)->DecodeStream(source, dest, -1);
  VLR_FUZZ_CHECK(dest.GetSize() == static_cast<int64_t>(plain.size()));
  VLR_FUZZ_CHECK(plain.empty() || std::equal(plain.begin(), plain.end(), static_cast<const char*>(dest.Buffer())));

  VLR_FUZZ_CHECK(Keyed(input)->EncodeBinary(plain) == stored);
}

// Texts the writer enciphered, for each cipher, in a spread of modes and
// formats; lengths around the block sizes and past the stream's piece size.
std::vector<TFuzzSeed> Seeds() {
  static vlr::TMemoryManagerUsage usage;
  struct TCase {
    uint8_t Cipher;
    vlr::TCipherMode Mode;
    uint8_t Format;
    size_t Length;
  };
  static constexpr TCase kCases[] = {
      {0, vlr::cmCTSx, 2, 37}, {1, vlr::cmCBCx, 1, 13},  {2, vlr::cmCFB8, 0, 16}, {3, vlr::cmOFBx, 2, 9000},
      {4, vlr::cmECBx, 1, 24}, {5, vlr::cmCFSx, 0, 31},  {6, vlr::cmOFB8, 2, 5},  {7, vlr::cmCFBx, 1, 40},
      {8, vlr::cmCFS8, 0, 8},  {9, vlr::cmCBCx, 2, 8195},
  };
  static constexpr char kKey[] = "seed key of the database";
  static constexpr char kVector[] = "vector";
  std::vector<TFuzzSeed> seeds;
  for (const TCase& c : kCases) {
    std::string plain(c.Length, '\0');
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>('a' + i % 26);
    TInput input{c.Cipher, c.Mode, FormatOf(c.Format), kKey, kVector, {}};
    const AnsiString text = Keyed(input)->EncodeBinary(plain, input.Format);
    std::vector<uint8_t> bytes = {c.Cipher, c.Mode, c.Format, sizeof(kKey) - 1};
    bytes.insert(bytes.end(), kKey, kKey + sizeof(kKey) - 1);
    bytes.push_back(sizeof(kVector) - 1);
    bytes.insert(bytes.end(), kVector, kVector + sizeof(kVector) - 1);
    bytes.insert(bytes.end(), text.begin(), text.end());
    seeds.push_back({std::string(MakeCipher(c.Cipher)->ClassName()) + "-mode-" + std::to_string(c.Mode), std::move(bytes)});
  }
  return seeds;
}

}  // namespace cipher_text_fuzzer

VLR_FUZZ_TARGET(cipher_text, cipher_text_fuzzer::FuzzOne, cipher_text_fuzzer::Seeds)
