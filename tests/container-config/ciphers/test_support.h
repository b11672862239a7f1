// Helpers for the cipher library's tests: hexadecimal texts, block buffers,
// and the OpenSSL oracle (tests only) for the standard ciphers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "container-config/ciphers/cipher_interfaces.h"
#include "platform/rtl/streams.h"

using Bytes = std::vector<uint8_t>;

// The message of what the action raises, or "(nothing raised)".
std::string Message(const std::function<void()>& action);

// Accepts blanks between digits.
Bytes Hex(std::string_view text);
std::string ToHex(const Bytes& bytes);
Bytes Ascii(std::string_view text);
Bytes RandomBytes(size_t n, uint32_t seed);

TMemoryStream StreamOf(const Bytes& bytes);
Bytes BytesOf(const TMemoryStream& stream);

// One block through a codec.
Bytes EncryptBlock(IBlockCodec& codec, const Bytes& block);
Bytes DecryptBlock(IBlockCodec& codec, const Bytes& block);
std::unique_ptr<IBlockCodec> CodecFor(IBlockCipher& cipher, const Bytes& seed);

// The oracle: ECB on one block with OpenSSL's own implementation.
enum class OracleCipher { AES, DES, TripleDES2, TripleDES3, Blowfish };
Bytes OracleEncryptBlock(OracleCipher cipher, const Bytes& key, const Bytes& block);
