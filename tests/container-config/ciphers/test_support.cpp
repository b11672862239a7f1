/*
 * Supplies the cipher tests with conversions between bytes, hexadecimal text and memory streams,
 * and with two ways to encrypt one block: through a codec under test, or through OpenSSL as the
 * oracle. The random data is reproducible from its seed.
 */
#include "test_support.h"

#include <openssl/aes.h>
#include <openssl/blowfish.h>
#include <openssl/des.h>

#include <cstring>
#include <random>
#include <stdexcept>

#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

std::string Message(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    // Exceptions of other types are not caught and pass on to the caller.
    return U8(e.Message());
  }
  return "(nothing raised)";
}

Bytes Hex(std::string_view text) {
  Bytes out;
  // Holds the high digit until its partner arrives, or -1 between bytes. For "2B" it holds 2, then
  // 2 * 16 + 11 gives 43.
  int pending = -1;
  for (char c : text) {
    if (c == ' ') continue;
    const int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (v < 0) throw std::invalid_argument("bad hex");
    if (pending < 0) {
      pending = v;
    } else {
      out.push_back(static_cast<uint8_t>(pending * 16 + v));
      pending = -1;
    }
  }
  return out;
}

std::string ToHex(const Bytes& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

Bytes Ascii(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes RandomBytes(size_t n, uint32_t seed) {
  // The standard fixes the output of mt19937, so a seed gives the same bytes on each platform. A
  // distribution object would not promise that.
  std::mt19937 engine(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(engine());
  return out;
}

TMemoryStream StreamOf(const Bytes& bytes) {
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  // Writing leaves the position at the end; readers expect to start at the first byte.
  s.SetPosition(0);
  return s;
}

// Copies the whole content whatever the position is, and does not move it.
Bytes BytesOf(const TMemoryStream& stream) { return Bytes(stream.Memory(), stream.Memory() + stream.Size()); }

Bytes EncryptBlock(IBlockCodec& codec, const Bytes& block) {
  TMemoryStream in = StreamOf(block), out;
  codec.Encrypt_Block(in, out);
  return BytesOf(out);
}

Bytes DecryptBlock(IBlockCodec& codec, const Bytes& block) {
  TMemoryStream in = StreamOf(block), out;
  // The output comes first here, the reverse of Encrypt_Block.
  codec.Decrypt_Block(out, in);
  return BytesOf(out);
}

std::unique_ptr<IBlockCodec> CodecFor(IBlockCipher& cipher, const Bytes& seed) {
  TMemoryStream s = StreamOf(seed);
  auto key = cipher.GenerateKey(s);
  return cipher.MakeBlockCodec(*key);
}

namespace {

void DesSchedule(const uint8_t* key, DES_key_schedule& schedule) {
  DES_cblock block;
  std::memcpy(block, key, 8);
  // The unchecked form accepts random keys without testing parity bits or weak keys.
  DES_set_key_unchecked(&block, &schedule);
}

}  // namespace

// Expects exactly one block and a key that fits the cipher: 8, 16 or 24 bytes for the three DES
// forms.
Bytes OracleEncryptBlock(OracleCipher cipher, const Bytes& key, const Bytes& block) {
  Bytes out(block.size());
  switch (cipher) {
    case OracleCipher::AES: {
      AES_KEY k;
      // OpenSSL wants the length in bits; 16 bytes become 128 and select AES-128.
      AES_set_encrypt_key(key.data(), static_cast<int>(key.size() * 8), &k);
      AES_encrypt(block.data(), out.data(), &k);
      break;
    }
    case OracleCipher::DES:
    case OracleCipher::TripleDES2:
    case OracleCipher::TripleDES3: {
      DES_key_schedule k1, k2, k3;
      DesSchedule(key.data(), k1);
      if (cipher != OracleCipher::DES) {
        DesSchedule(key.data() + 8, k2);
        // The two-key form uses its first 8 bytes again as the third key.
        DesSchedule(key.data() + (cipher == OracleCipher::TripleDES3 ? 16 : 0), k3);
      }
      DES_cblock in, result;
      std::memcpy(in, block.data(), 8);
      if (cipher == OracleCipher::DES) {
        DES_ecb_encrypt(&in, &result, &k1, DES_ENCRYPT);
      } else {
        DES_ecb3_encrypt(&in, &result, &k1, &k2, &k3, DES_ENCRYPT);
      }
      std::memcpy(out.data(), result, 8);
      break;
    }
    case OracleCipher::Blowfish: {
      BF_KEY k;
      BF_set_key(&k, static_cast<int>(key.size()), key.data());
      BF_ecb_encrypt(block.data(), out.data(), &k, BF_ENCRYPT);
      break;
    }
  }
  return out;
}
