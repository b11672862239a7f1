// Message table of the engine's cipher library, page encryption and crypto
// parameters. Texts keep their original spelling: users and logs see them.
#pragma once

namespace vlr {

// Cipher library (raised as ECryptoException).
inline constexpr char16_t SCryptoClassIdentityInUse[] =
    u"Another class \"%s\" with the same identity as \"%s\" has already been registered.";
inline constexpr char16_t SCipherStateInvalid[] = u"Cipher is not in valid state for this action";
inline constexpr char16_t SCipherAlreadyPadded[] = u"Cipher has already been padded, cannot process message";
inline constexpr char16_t SCipherMessageLength[] = u"Message length for %s must be a multiple of %d bytes";
inline constexpr char16_t SCipherMACModeInvalid[] = u"Invalid Cipher mode to compute MAC";
inline constexpr char16_t SHashNotInitialized[] = u"Hash must be initialized";
inline constexpr char16_t SHashTooManyBits[] = u"Hash function have to many bits processed";

// The older codec layer (EProtection, ERandom, EStringFormat).
inline constexpr char16_t SProtectionCircular[] =
    u"Circular Protection detected, Protection Object is invalid.";
inline constexpr char16_t SRandomDataInvalid[] = u"Invalid Random Data detected.";
inline constexpr char16_t SRandomDataProtected[] = u"Random Data are protected.";
inline constexpr char16_t SStringFormatExists[] = u"String Format \"%d\" not exists.";
inline constexpr char16_t SStringFormatInvalid[] = u"Input is not an valid %s Format.";

// Page and buffer encryption (EVLRException 10027, 10028).
inline constexpr char16_t SUnknownCryptoAlgorithm[] = u"Error - unknown crypto algorithm = %d";
inline constexpr char16_t SUnknownCryptoMode[] = u"Error - unknown crypto mode = %d";

// Crypto parameters (EVLRException 10717 to 10723, 11984, 11985).
inline constexpr char16_t SInvalidInitVectorIndex[] =
    u"Error setting InitVector, invalid index = %d. Index should be >= 0 and < %d";
inline constexpr char16_t SInvalidKeySize[] =
    u"Error setting Key, invalid KeySize = %d. KeySize should be >= 0 and < %d";
inline constexpr char16_t SInvalidKeyIndex[] =
    u"Error setting Key, invalid index = %d. Index should be >= 0 and < %d";

}  // namespace vlr
