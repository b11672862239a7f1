// The string ciphers: a UTF-16 text and a password in, the Base64 text of
// the cipher library's nonce envelope (CBC over the chosen block cipher) out.
// Every call sets up its own registry and codec; no state survives a call.
//
// The form is unauthenticated and its password-to-key step is weak (the raw
// UTF-16 bytes, or one unsalted SHA-1 of them); it is kept because stored
// configuration values and the authoring side depend on it.
#pragma once

#include "platform/rtl/types.h"

inline constexpr char16_t kCipherIdBlowfish[] = u"native.Blowfish";
inline constexpr char16_t kCipherId3DES[] = u"native.3DES.2";
inline constexpr char16_t kCipherIdAES[] = u"native.AES-128";

// Raises what the registry or the codec raises.
AnsiString EncryptStringWith(WideStringView text, WideStringView password, WideStringView cipher_id);
// Never raises: a failure writes the error line "Error dec " + cipher id with
// the error, and gives an empty text. A wrong password gives garbled text.
WideString DecryptStringWith(AnsiStringView cipher_text, WideStringView password, WideStringView cipher_id);

AnsiString EncryptBlowfish(WideStringView text, WideStringView password);
WideString DecryptBlowfish(AnsiStringView cipher_text, WideStringView password);
AnsiString Encrypt3DES(WideStringView text, WideStringView password);
WideString Decrypt3DES(AnsiStringView cipher_text, WideStringView password);
AnsiString EncryptAES(WideStringView text, WideStringView password);
WideString DecryptAES(AnsiStringView cipher_text, WideStringView password);
