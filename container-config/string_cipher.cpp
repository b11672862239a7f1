/*
 * Enciphers and deciphers single strings by building a fresh registry and codec for each call and
 * running one operation on them. The named functions only pick the cipher id; the work is done by
 * EncryptStringWith and DecryptStringWith. The two differ on failure: enciphering lets the
 * exception out, deciphering logs it and returns an empty text.
 */
#include "string_cipher.h"

#include <exception>

#include "container-config/ciphers/codec.h"
#include "container-config/ciphers/cryptographic_library.h"
#include "support/log_calls.h"

namespace {

// The registry outlives the codec: the codec is declared after it.
struct TStringCipherSetup {
  TStringCipherSetup(WideStringView password, WideStringView cipher_id) {
    // The codec is handed the address of the sibling member. Members are destroyed in reverse
    // order of declaration, so swapping the two declarations would leave the codec with a dangling
    // pointer while it is destroyed.
    codec.SetCryptoLibrary(&library);
    codec.SetChainModeId(u"native.CBC");
    codec.SetStreamCipherId(u"native.StreamToBlock");
    codec.SetBlockCipherId(WideString(cipher_id));
    codec.SetPassword(WideString(password));
  }
  TCryptographicLibrary library;
  TCodec codec;
};

}  // namespace

AnsiString EncryptStringWith(WideStringView text, WideStringView password, WideStringView cipher_id) {
  TStringCipherSetup setup(password, cipher_id);
  return setup.codec.EncryptString(text);
}

WideString DecryptStringWith(AnsiStringView cipher_text, WideStringView password, WideStringView cipher_id) {
  try {
    // The set-up is inside the try as well, so a failure to select the cipher or set the password
    // ends in the log line too.
    TStringCipherSetup setup(password, cipher_id);
    return setup.codec.DecryptString(cipher_text);
  } catch (const std::exception& error) {
    // The codec's texts name the failed step only; no password or text.
    LogError(u"Error dec " + WideString(cipher_id), error);
    return {};
  }
}

AnsiString EncryptBlowfish(WideStringView text, WideStringView password) {
  return EncryptStringWith(text, password, kCipherIdBlowfish);
}
WideString DecryptBlowfish(AnsiStringView cipher_text, WideStringView password) {
  return DecryptStringWith(cipher_text, password, kCipherIdBlowfish);
}
AnsiString Encrypt3DES(WideStringView text, WideStringView password) {
  return EncryptStringWith(text, password, kCipherId3DES);
}
WideString Decrypt3DES(AnsiStringView cipher_text, WideStringView password) {
  return DecryptStringWith(cipher_text, password, kCipherId3DES);
}
AnsiString EncryptAES(WideStringView text, WideStringView password) {
  return EncryptStringWith(text, password, kCipherIdAES);
}
WideString DecryptAES(AnsiStringView cipher_text, WideStringView password) {
  return DecryptStringWith(cipher_text, password, kCipherIdAES);
}
