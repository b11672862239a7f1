/*
 * Turns a password, a stored key or a key object into FKey, then encrypts or decrypts messages
 * with the chosen ciphers. FMode gates the order of calls: an Init method brings it to cmIdle, a
 * Begin_ method binds FEnc or FDec to the output stream, the memory calls push data through Feed
 * in chunks, and the End_ method finishes the message and returns to cmIdle with the key kept.
 * Changing an algorithm while idle discards the key. A progress handler can set FisUserAborted,
 * which stops the feeding and makes the End_ method abandon the message.
 */
#include "simple_codec.h"

#include <algorithm>
#include <vector>

#include "base64_converter.h"
#include "block_buffers.h"
#include "codec.h"
#include "cryptographic_library.h"
#include "nonce_source.h"
#include "platform/rtl/exception.h"
#include "sha1.h"

namespace {

using TCodecFeature = TAlgorithmicFeature;

bool Usable(const ICryptoGraphicAlgorithm* algorithm) {
  return algorithm != nullptr && !algorithm->Features().Contains(TCodecFeature::afNotImplementedYet);
}

}  // namespace

TSimpleCodec::TSimpleCodec() : FSender(this), FPasswordHasherObject(std::make_unique<TSimpleHash>()) {
  FPasswordHasherObject->SetHash(std::make_shared<TSHA1>());
}

TSimpleCodec::~TSimpleCodec() { Burn(true); }

void TSimpleCodec::CheckCanChangeAlgorithm() {
  if (FMode == TCodecMode::cmEncrypting || FMode == TCodecMode::cmDecrypting) {
    throw Exception(u"TSimpleCodec.Init - Cannot set Cipher whilst enc/decrypting.");
  }
  // The key was made by the cipher that is about to be replaced, so it goes too and the caller
  // must run an Init method again.
  if (FMode == TCodecMode::cmIdle) Burn(true);
}

// The cached parameterized cipher was built from the old settings and FEnc and FDec from that
// cipher, so all of them are dropped together.
void TSimpleCodec::AlgorithmChanged() {
  FParameterizedStreamCipher.reset();
  ForgetMessageObjects();
}

void TSimpleCodec::SetStreamCipher(std::shared_ptr<IStreamCipher> cipher) {
  if (cipher == FStreamCipher) return;
  CheckCanChangeAlgorithm();
  FStreamCipher = std::move(cipher);
  AlgorithmChanged();
}

void TSimpleCodec::SetBlockCipher(std::shared_ptr<IBlockCipher> cipher) {
  if (cipher == FBlockCipher) return;
  CheckCanChangeAlgorithm();
  FBlockCipher = std::move(cipher);
  AlgorithmChanged();
}

void TSimpleCodec::SetChainMode(std::shared_ptr<IBlockChainingModel> mode) {
  if (mode == FChainMode) return;
  CheckCanChangeAlgorithm();
  FChainMode = std::move(mode);
  AlgorithmChanged();
}

void TSimpleCodec::SetAsymetricKeySizeInBits(uint32_t bits) {
  if (bits == FAsymetricKeySizeInBits) return;
  if (FMode == TCodecMode::cmEncrypting || FMode == TCodecMode::cmDecrypting) {
    throw Exception(u"TSimpleCodec.AsymetricKeySizeInBits - Cannot set parameter whilst enc/decrypting.");
  }
  if (FMode == TCodecMode::cmIdle) Burn(true);
  FAsymetricKeySizeInBits = bits;
}

void TSimpleCodec::SetAdvancedOptions2(TSymetricEncryptionOptionSet options) {
  if (options == FAdvancedOptions2) return;
  if (FMode == TCodecMode::cmEncrypting || FMode == TCodecMode::cmDecrypting) {
    throw Exception(u"TSimpleCodec.Init - Cannot set Cipher whilst enc/decrypting.");
  }
  if (!options.Empty()) {
    throw Exception(
        u"Advanced options are still in development and not yet available.\n"
        u"They are planned for a later release.\n"
        u"Until then, use the empty set of options.");
  }
  FAdvancedOptions2 = options;
  FParameterizedStreamCipher.reset();
}

// Builds the cipher on first use and caches it until an algorithm change, Reset, Burn or an
// abandoned message drops it. A cipher whose Parameterize yields nothing is used as it is; the
// result is null only when no stream cipher is set.
IStreamCipher* TSimpleCodec::ParameterizedStreamCipher() {
  if (!FParameterizedStreamCipher && FStreamCipher) {
    FParameterizedStreamCipher = FStreamCipher->Parameterize(this);
    if (!FParameterizedStreamCipher) FParameterizedStreamCipher = FStreamCipher;
  }
  return FParameterizedStreamCipher.get();
}

WideString TSimpleCodec::GetCipherDisplayName() {
  const IStreamCipher* cipher = ParameterizedStreamCipher();
  return TCryptographicLibrary::ComputeCipherDisplayName(cipher, FBlockCipher.get());
}

bool TSimpleCodec::isAsymetric() const {
  return FStreamCipher != nullptr && FStreamCipher->Features().Contains(TCodecFeature::afAsymetric);
}

// FOutput is cleared with the objects because a later stream could be allocated at the same
// address and be mistaken for the old one.
void TSimpleCodec::ForgetMessageObjects() {
  FEnc.reset();
  FDec.reset();
  FOutput = nullptr;
}

void TSimpleCodec::EndJob() {
  if (FMode == TCodecMode::cmEncrypting || FMode == TCodecMode::cmDecrypting) AbandonMessage();
  ForgetMessageObjects();
}

// Common start of the Init methods. The message objects are reset while FMode still tells which
// one is active. The asymmetric check comes last, so when it throws, the old key is already gone
// and the mode is cmUnitialized.
void TSimpleCodec::ResetForInit(bool check_asymetric) {
  if (FEnc && FMode == TCodecMode::cmEncrypting) FEnc->Reset();
  if (FDec && FMode == TCodecMode::cmDecrypting) FDec->Reset();
  FMode = TCodecMode::cmUnitialized;
  FXtextCount = 0;
  FisUserAborted = false;
  ForgetMessageObjects();
  if (FKey) FKey->Burn();
  FKey.reset();
  if (check_asymetric && isAsymetric()) {
    throw Exception(u"TSimpleCodec.Init - Asymetric codecs are not initialized by string.");
  }
}

// Turns the password's bytes into a seed of the cipher's admissible length
// and the seed into the key.
void TSimpleCodec::DeriveKey(const std::vector<uint8_t>& password_bytes, const std::function<void()>& hash_password) {
  try {
    IStreamCipher* cipher = ParameterizedStreamCipher();
    WipeStream(&FBuffer);
    const int32_t seed_size = cipher != nullptr ? cipher->SeedByteSize() : -1;
    // A seed size of -1 skips the password altogether: FBuffer stays empty and GenerateKey gets no
    // seed bytes.
    if (seed_size != -1) {
      IntegerRange range{seed_size, seed_size};
      if (const auto* control = dynamic_cast<const IControlObject*>(cipher)) {
        if (auto declared = control->ControlObject()->SeedByteRange()) range = *declared;
      }
      const int32_t n = static_cast<int32_t>(password_bytes.size());
      // The clamp returns n unchanged only when n lies within the range. With a range of 16 to 32,
      // a 20-byte password is the seed itself, while one of 10 or 40 bytes is hashed.
      if (std::clamp(n, range.FMin, range.FMax) == n) {
        FBuffer.WriteBuffer(password_bytes.data(), n);
      } else {
        hash_password();
        TMemoryStream& digest = FPasswordHasherObject->HashOutputValue();
        if (digest.Size() == 0) throw Exception(u"TSimpleCodec.Init - Hash failed.");
        const int64_t length = std::clamp<int64_t>(digest.Size(), range.FMin, range.FMax);
        // The index wraps around the digest. With 20 digest bytes, a fixed seed size of 32 takes
        // all 20 and then the first 12 again, and a size of 16 takes just the first 16.
        for (int64_t i = 0; i < length; ++i) FBuffer.WriteBuffer(digest.Memory() + i % digest.Size(), 1);
      }
    }
    if (cipher != nullptr) {
      FBuffer.SetPosition(0);
      FKey = cipher->GenerateKey(FBuffer);
    }
    // A cipher that makes no key of its own still gets a key object, so
    // that no message ever starts without one.
    if (!FKey) FKey = std::make_unique<TDummyKey>();
  } catch (...) {
    // The hasher still holds a digest of the password and FBuffer the seed, so both are wiped on
    // the failing path as well as on the normal one.
    FPasswordHasherObject->Burn();
    WipeStream(&FBuffer);
    throw;
  }
  FPasswordHasherObject->Burn();
  WipeStream(&FBuffer);
  if (!FisUserAborted) FMode = TCodecMode::cmIdle;
}

void TSimpleCodec::Init(WideStringView password) {
  if (password.empty()) throw Exception(u"TSimpleCodec.Init - No password.");
  ResetForInit(true);
  std::vector<uint8_t> bytes(password.size() * 2);
  for (size_t i = 0; i < password.size(); ++i) {
    // Splitting by shifts gives low byte first on every host: 0x0041 becomes 41 00. The same
    // layout is used in HashString, so both routes to a seed start from the same bytes.
    bytes[2 * i] = static_cast<uint8_t>(password[i]);
    bytes[2 * i + 1] = static_cast<uint8_t>(password[i] >> 8);
  }
  try {
    DeriveKey(bytes, [&] { FPasswordHasherObject->HashString(password); });
  } catch (...) {
    ZeroBytes(bytes.data(), bytes.size());
    throw;
  }
  ZeroBytes(bytes.data(), bytes.size());
}

void TSimpleCodec::InitA(AnsiStringView password) {
  if (password.empty()) throw Exception(u"TSimpleCodec.Init - No password.");
  ResetForInit(true);
  std::vector<uint8_t> bytes(password.begin(), password.end());
  try {
    DeriveKey(bytes, [&] { FPasswordHasherObject->HashAnsiString(password); });
  } catch (...) {
    ZeroBytes(bytes.data(), bytes.size());
    throw;
  }
  ZeroBytes(bytes.data(), bytes.size());
}

void TSimpleCodec::SaveKeyToStream(TStream& store) {
  if (FKey) FKey->SaveToStream(store);
}

void TSimpleCodec::InitFromStream(TStream& store) {
  ResetForInit(false);
  IStreamCipher* cipher = ParameterizedStreamCipher();
  if (cipher != nullptr) FKey = cipher->LoadKeyFromStream(store);
  if (!FKey) FKey = std::make_unique<TDummyKey>();
  FMode = TCodecMode::cmIdle;
}

// Takes ownership of the key. A null key is replaced by a TDummyKey, because the Begin_ methods
// dereference FKey without a check.
void TSimpleCodec::InitFromKey(std::unique_ptr<TSymetricKey> key) {
  ResetForInit(false);
  FKey = key ? std::move(key) : std::make_unique<TDummyKey>();
  FMode = TCodecMode::cmIdle;
}

// Ends the current message but keeps the key, so another message can begin at once. Dropping the
// parameterized cipher makes the next Begin_ build a new one and new message objects with it.
void TSimpleCodec::Reset() {
  if (FMode == TCodecMode::cmUnitialized) throw Exception(u"TSimpleCodec.Init - Reset when not intialized.");
  if (FEnc) FEnc->Reset();
  if (FDec) FDec->Reset();
  FMode = TCodecMode::cmIdle;
  WipeStream(&FBuffer);
  FisSalting = false;
  FParameterizedStreamCipher.reset();
  FXtextCount = 0;
  FisUserAborted = false;
}

void TSimpleCodec::Burn(bool include_key) {
  // Burn(false) spares the key only if there is one and the codec is initialized; otherwise it
  // acts like Burn(true) and ends in cmUnitialized.
  if (FKey && !include_key && FMode != TCodecMode::cmUnitialized) {
    FMode = TCodecMode::cmIdle;
  } else {
    FMode = TCodecMode::cmUnitialized;
    if (FKey) FKey->Burn();
    FKey.reset();
  }
  FParameterizedStreamCipher.reset();
  ForgetMessageObjects();
  FPasswordHasherObject->Burn();
  FXtextCount = 0;
  FisUserAborted = false;
  FisSalting = false;
  WipeStream(&FBuffer);
  // Detaches the filter from the caller's plaintext stream, which may not outlive this message.
  FDesalination.SetFreshwaterStream(nullptr);
  FDesalination.SetSaltVolume(kSaltLength);
}

void TSimpleCodec::CheckAlgorithmsSet(const char16_t* message) const {
  bool set = Usable(FStreamCipher.get());
  // A block cipher and a chaining mode are required only when the stream cipher is the block
  // adapter; for other stream ciphers they may be unset.
  if (set && FStreamCipher->Features().Contains(TCodecFeature::afBlockAdapter)) {
    set = Usable(FBlockCipher.get()) && Usable(FChainMode.get());
  }
  if (!set) throw Exception(message);
}

// Dereferences the parameterized cipher, so it must run after CheckAlgorithmsSet. Both directions
// decide by this one test and must get the same answer, or decryption would keep the salt in the
// text or cut off real data.
bool TSimpleCodec::NeedsSalt() {
  const TAlgorithmicFeatureSet features = ParameterizedStreamCipher()->Features();
  return !features.Contains(TCodecFeature::afCompressor) && !features.Contains(TCodecFeature::afConverter) &&
         !features.Contains(TCodecFeature::afDoesNotNeedSalt);
}

void TSimpleCodec::Begin_EncryptMemory(TStream& ciphertext) {
  if (FMode != TCodecMode::cmIdle) throw Exception(u"TSimpleCodec.Begin_EncryptMemory - Wrong mode.");
  CheckAlgorithmsSet(u"TSimpleCodec.Begin_EncryptMemory - Algorithms not set.");
  // An encryptor left from an earlier message belongs to the previous parameterized cipher, so it
  // cannot be reused once a new one is built.
  if (!FParameterizedStreamCipher) {
    ParameterizedStreamCipher();
    FEnc.reset();
  }
  FDec.reset();
  if (FEnc && FOutput == &ciphertext) {
    FEnc->Reset();
  } else {
    FEnc = FParameterizedStreamCipher->Start_Encrypt(*FKey, ciphertext);
    if (!FEnc) throw Exception(u"TSimpleCodec.Begin_EncryptMemory - Algorithms not set.");
    FOutput = &ciphertext;
  }
  FMode = TCodecMode::cmEncrypting;
  FXtextCount = 0;
  FisSalting = false;
  FisUserAborted = false;
}

void TSimpleCodec::Begin_DecryptMemory(TStream& plaintext) {
  if (FMode != TCodecMode::cmIdle) throw Exception(u"TSimpleCodec.Begin_DecryptMemory - Wrong mode.");
  CheckAlgorithmsSet(u"TSimpleCodec.Begin_DecryptMemory - Algorithms not set.");
  if (!FParameterizedStreamCipher) {
    ParameterizedStreamCipher();
    FDec.reset();
  }
  FEnc.reset();
  const bool salted = NeedsSalt();
  // Set up anew for each message, also when FDec is reused, because the 8 salt bytes stand at the
  // start of every salted message.
  FDesalination.SetFreshwaterStream(&plaintext);
  FDesalination.SetSaltVolume(kSaltLength);
  if (FDec && FOutput == &plaintext) {
    FDec->Reset();
  } else {
    // With salt, the decryptor writes into FDesalination, which passes on to the plaintext stream;
    // without salt it writes there directly.
    FDec = FParameterizedStreamCipher->Start_Decrypt(*FKey, salted ? static_cast<TStream&>(FDesalination) : plaintext);
    if (!FDec) throw Exception(u"TSimpleCodec.Begin_DecryptMemory - Algorithms not set.");
    FOutput = &plaintext;
  }
  FMode = TCodecMode::cmDecrypting;
  FXtextCount = 0;
  FisSalting = false;
  FisUserAborted = false;
}

void TSimpleCodec::ReportProgress() {
  if (FisUserAborted) return;
  if (FCompOwner != nullptr) FCompOwner->SetCountBytesProcessed(FXtextCount);
  if (FOnProgress && !FOnProgress(FSender, FXtextCount)) FisUserAborted = true;
}

// Works through the data in pieces of at most kChunkSize: 2500 bytes go as 1024, 1024 and 452.
// Progress is reported after the first two only; the report for the last piece is left to
// PumpStream or the End_ method. An abort takes effect between pieces.
void TSimpleCodec::Feed(const void* data, int32_t length, bool encrypting) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (length > 0 && !FisUserAborted) {
    const int32_t n = std::min(length, kChunkSize);
    WipeStream(&FBuffer);
    FBuffer.WriteBuffer(p, n);
    if (encrypting) {
      FEnc->Encrypt(FBuffer);
    } else {
      FDec->Decrypt(FBuffer);
    }
    FXtextCount += n;
    p += n;
    length -= n;
    if (length > 0 && !FisSalting) ReportProgress();
  }
  WipeStream(&FBuffer);
}

void TSimpleCodec::EncryptMemory(const void* data, int32_t length) {
  if (FisUserAborted) return;
  if (FMode != TCodecMode::cmEncrypting) throw Exception(u"TSimpleCodec.EncryptMemory - Wrong mode.");
  // A zero count marks the first data of the message. The salt itself raises the count to 8, so
  // later calls add none, and progress includes it: 100 bytes of plaintext end at 108. An empty
  // message gets no salt.
  if (FXtextCount == 0 && length > 0 && NeedsSalt()) {
    uint8_t salt[kSaltLength];
    NonceBytes(salt, sizeof salt);
    FisSalting = true;
    try {
      Feed(salt, kSaltLength, true);
    } catch (...) {
      FisSalting = false;
      throw;
    }
    FisSalting = false;
  }
  Feed(data, length, true);
}

void TSimpleCodec::DecryptMemory(const void* data, int32_t length) {
  if (FisUserAborted) return;
  if (FMode != TCodecMode::cmDecrypting) throw Exception(u"TSimpleCodec.DecryptMemory - Wrong mode.");
  Feed(data, length, false);
}

// Like Reset, but leaves FisUserAborted and FXtextCount alone, so that callers such as OutputText
// can still see that the message was aborted.
void TSimpleCodec::AbandonMessage() {
  if (FEnc) FEnc->Reset();
  if (FDec) FDec->Reset();
  FMode = TCodecMode::cmIdle;
  WipeStream(&FBuffer);
  FisSalting = false;
  FParameterizedStreamCipher.reset();
}

void TSimpleCodec::End_EncryptMemory() {
  if (FMode == TCodecMode::cmUnitialized || FMode == TCodecMode::cmDecrypting) {
    throw Exception(u"TSimpleCodec.End_EncryptMemory - Wrong mode.");
  }
  // In cmIdle there is no open message, so a repeated End_ call does nothing.
  if (FMode == TCodecMode::cmIdle) return;
  if (FisUserAborted) {
    AbandonMessage();
    return;
  }
  FEnc->End_Encrypt();
  // This last report comes after the cipher has finished. A handler that returns false here no
  // longer stops anything, since Reset clears the abort flag right after.
  ReportProgress();
  Reset();
}

void TSimpleCodec::End_DecryptMemory() {
  if (FMode == TCodecMode::cmUnitialized || FMode == TCodecMode::cmEncrypting) {
    throw Exception(u"TSimpleCodec.End_DecryptMemory - Wrong mode.");
  }
  if (FMode == TCodecMode::cmIdle) return;
  if (FisUserAborted) {
    AbandonMessage();
    return;
  }
  // The decryptor must finish before Reset, which resets FDec and discards the parameterized
  // cipher.
  FDec->End_Decrypt();
  ReportProgress();
  Reset();
}
