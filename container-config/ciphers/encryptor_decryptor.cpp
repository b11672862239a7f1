/*
 * Turns a block cipher and a chaining mode into a message encryptor and decryptor that accept
 * input in pieces of any size. Absorb collects bytes into FBuffer, keeps the latest full block in
 * F2ndBuffer and sends older ones through EmitBlock; FinishMessage then handles the last one or
 * two blocks. The IV must be complete before the first block is emitted, because the chain state
 * is created from it at that moment. Ending a message also resets the object for the next one.
 */
#include "encryptor_decryptor.h"

#include <algorithm>
#include <cstring>

#include "block_buffers.h"
#include "block_chain_link.h"
#include "cfb_8bit.h"

namespace {

constexpr int32_t kNonceLength = 8;

bool Has(const IBlockChainingModel& mode, TChainingFeature feature) { return mode.ChainingFeatures().Contains(feature); }

}  // namespace

// Members are initialized in declaration order, so FBlockLen and FCodec use block_cipher before
// FBlockCipher moves it away; declaring FBlockCipher earlier would leave them a null pointer. A
// 16-byte block gives 8 header bytes and no salt, a 4-byte block 4 of each.
TEncryptorDecryptor::TEncryptorDecryptor(TSymetricKey& key, std::shared_ptr<IBlockChainingModel> chaining,
                                         std::shared_ptr<IBlockCipher> block_cipher, TStream& output,
                                         bool encrypting)
    : FChaining(std::move(chaining)),
      FBuffer(std::make_unique<TMemoryStream>()),
      F2ndBuffer(std::make_unique<TMemoryStream>()),
      FBlockLen(block_cipher->BlockSize() / 8),
      FCodec(block_cipher->MakeBlockCodec(key)),
      FBlockCipher(std::move(block_cipher)),
      FisEncrypting(encrypting),
      FEmissionStream(&output),
      FIVSeedLen(std::min(FBlockLen, kNonceLength)),
      FSaltLen(kNonceLength - std::min(FBlockLen, kNonceLength)) {
  FBuffer->SetSize(FBlockLen);
  F2ndBuffer->SetSize(FBlockLen);
  FEmitBuffer.SetSize(FBlockLen);
  RestoreModeFlags();
}

TEncryptorDecryptor::~TEncryptorDecryptor() {
  // The chain state was started on FCodec, so it is burned and released while the codec is still
  // intact.
  if (FChainState) FChainState->Burn();
  FChainState.reset();
  WipeStream(FBuffer.get());
  WipeStream(F2ndBuffer.get());
  WipeStream(&FEmitBuffer);
  WipeStream(&FIV);
  FCodec->Burn();
}

void TEncryptorDecryptor::RestoreModeFlags() {
  const bool streaming = Has(*FChaining, TChainingFeature::chfStreaming);
  FisAutoXOR = streaming && Has(*FChaining, TChainingFeature::chfXorOutput);
  Fis8bitMode = streaming && Has(*FChaining, TChainingFeature::chfByteWise) && !Has(*FChaining, TChainingFeature::chfNoIV);
}

// Only the first call in a message has an effect. The mode passed then governs the message until
// ResetState drops the state.
void TEncryptorDecryptor::EnsureChainState(IBlockChainingModel& mode) {
  if (FChainState) return;
  FChainState = FisEncrypting ? mode.Start_Encrypt(FIV, *FCodec) : mode.Start_Decrypt(FIV, *FCodec);
}

void TEncryptorDecryptor::EmitBlock(const TMemoryStream& source, int32_t count) {
  if (Fis8bitMode) {
    const uint8_t* in = source.Memory();
    uint8_t* out = FEmitBuffer.Memory();
    for (int32_t i = 0; i < count; ++i) out[i] = FisEncrypting ? FChainState->Encrypt_8bit(in[i]) : FChainState->Decrypt_8bit(in[i]);
  } else if (FisEncrypting) {
    FChainState->Encrypt_Block(source, FEmitBuffer);
  } else {
    FChainState->Decrypt_Block(FEmitBuffer, source);
  }
  // For these modes the chain state's output is combined with the source to give the final text.
  if (FisAutoXOR) XorInto(&FEmitBuffer, &source);
  FEmissionStream->WriteBuffer(FEmitBuffer.Memory(), count);
}

// On return FBuffer is never full. With 8-byte blocks, 20 bytes of input emit block 1, leave block
// 2 held and keep 4 bytes in FBuffer.
void TEncryptorDecryptor::Absorb(TStream& source) {
  for (;;) {
    if (FLenBuffer == FBlockLen) {
      if (!Fis2ndBufferFull) {
        // Swapping the pointers makes the full block the held one without copying; the old held
        // buffer is free to be overwritten, as it has already been emitted or was never filled.
        std::swap(FBuffer, F2ndBuffer);
        Fis2ndBufferFull = true;
        FLenBuffer = 0;
      } else {
        EnsureChainState(*FChaining);
        EmitBlock(*F2ndBuffer, FBlockLen);
        Fis2ndBufferFull = false;
      }
      continue;
    }
    const int32_t n = source.Read(FBuffer->Memory() + FLenBuffer, FBlockLen - FLenBuffer);
    if (n <= 0) return;
    FLenBuffer += n;
    FDataCount += n;
    if (FLenBuffer == FBlockLen) FisShortMessage = false;
  }
}

// Needs FDataCount above 0: the FLenBuffer == 0 branch relies on a held block being there.
void TEncryptorDecryptor::FinishMessage() {
  std::shared_ptr<IBlockChainingModel> mode = FChaining;
  // No full block exists to steal from, so a byte-wise mode takes over. That is still possible
  // because no block has been emitted and hence no chain state exists.
  if (FisShortMessage && !Has(*mode, TChainingFeature::chfStreaming)) {
    mode = std::make_shared<TCFB_8Bit>();
    Fis8bitMode = Has(*mode, TChainingFeature::chfByteWise) && Has(*mode, TChainingFeature::chfStreaming);
  }
  FisAutoXOR = Has(*mode, TChainingFeature::chfStreaming) && Has(*mode, TChainingFeature::chfXorOutput);
  EnsureChainState(*mode);
  if (FLenBuffer == 0) {
    EmitBlock(*F2ndBuffer, FBlockLen);
    return;
  }
  if (Has(*mode, TChainingFeature::chfStreaming)) {
    if (Fis2ndBufferFull) EmitBlock(*F2ndBuffer, FBlockLen);
    EmitBlock(*FBuffer, FLenBuffer);
    return;
  }
  // Ciphertext stealing: both final blocks chain with the same value S, so
  // the second is processed by a clone taken before the first.
  const int32_t r = FLenBuffer, tail = FBlockLen - r;
  std::unique_ptr<TBlockChainLink> clone = FChainState->Clone();
  try {
    if (FisEncrypting) {
      // With b = 8 and r = 3, bytes 3 to 7 of X fill up the 3 plaintext bytes in FBuffer. C* (8
      // bytes) and X[0..2] are then written, 11 bytes for 11 bytes of input.
      FChainState->Encrypt_Block(*F2ndBuffer, FEmitBuffer);                        // X
      std::memcpy(FBuffer->Memory() + r, FEmitBuffer.Memory() + r, static_cast<size_t>(tail));  // Y
      clone->Encrypt_Block(*FBuffer, *F2ndBuffer);                                 // C*
    } else {
      // Decrypting C* yields the short last plaintext followed by the tail of X. That tail
      // completes the r bytes of X in FBuffer, and the clone can then decrypt X. FEmitBuffer still
      // holds the short plaintext, which is why it is written second.
      FChainState->Decrypt_Block(FEmitBuffer, *F2ndBuffer);                        // Y from C*
      std::memcpy(FBuffer->Memory() + r, FEmitBuffer.Memory() + r, static_cast<size_t>(tail));  // X
      clone->Decrypt_Block(*F2ndBuffer, *FBuffer);                                 // Pk
    }
    FEmissionStream->WriteBuffer(F2ndBuffer->Memory(), FBlockLen);
    FEmissionStream->WriteBuffer(FEmitBuffer.Memory(), r);
  } catch (...) {
    clone->Burn();
    throw;
  }
  clone->Burn();
}

void TEncryptorDecryptor::ResetState() {
  ZeroStream(FBuffer.get());
  ZeroStream(F2ndBuffer.get());
  ZeroStream(&FEmitBuffer);
  FCodec->Reset();
  FLenBuffer = 0;
  FDataCount = 0;
  Fis2ndBufferFull = false;
  FisShortMessage = true;
  if (FChainState) FChainState->Burn();
  FChainState.reset();
  // FinishMessage may have switched the flags to the short-message mode, so they are derived again
  // from FChaining.
  RestoreModeFlags();
}

TNoncibleEncryptor::TNoncibleEncryptor(TSymetricKey& key, std::shared_ptr<IBlockChainingModel> chaining,
                                       std::shared_ptr<IBlockCipher> block_cipher, TStream& ciphertext)
    : TEncryptorDecryptor(key, std::move(chaining), std::move(block_cipher), ciphertext, true),
      FCipherText(ciphertext) {}

TNoncibleEncryptor::~TNoncibleEncryptor() { WipeStream(&FNonce); }

void TNoncibleEncryptor::StartMessage() {
  FNonce.SetSize(kNonceLength);
  FillStreamRandom(&FNonce);
  FIV.SetSize(FBlockLen);
  ZeroStream(&FIV);
  // The rest of the IV stays zero: a 16-byte block gets 8 nonce bytes and 8 zeros.
  std::memcpy(FIV.Memory(), FNonce.Memory(), static_cast<size_t>(FIVSeedLen));
  FCipherText.WriteBuffer(FNonce.Memory(), FIVSeedLen);
  if (FSaltLen == 0) return;
  // A block shorter than the nonce: the nonce bytes that do not fit the
  // header go in front of the plaintext.
  FisAddingSalt = true;
  // FDataCount is still 0 here, so without FisAddingSalt the nested Encrypt would call
  // StartMessage again without end. The salt then counts as message data, in FDataCount as well.
  try {
    TMemoryStream salt;
    salt.WriteBuffer(FNonce.Memory() + FIVSeedLen, FSaltLen);
    Encrypt(salt);
    WipeStream(&salt);
  } catch (...) {
    FisAddingSalt = false;
    throw;
  }
  FisAddingSalt = false;
  WipeStream(&FNonce);
}

void TNoncibleEncryptor::Encrypt(TStream& plaintext) {
  plaintext.SetPosition(0);
  // Empty input does not start a message, so no header is written until the first byte of
  // plaintext arrives.
  if (FDataCount == 0 && !FisAddingSalt && plaintext.GetSize() > 0) StartMessage();
  Absorb(plaintext);
}

void TNoncibleEncryptor::End_Encrypt() {
  if (FDataCount > 0) FinishMessage();
  Reset();
}

void TNoncibleEncryptor::Reset() {
  ResetState();
  ZeroStream(&FIV);
  WipeStream(&FNonce);
}

TNoncibleDecryptor::TNoncibleDecryptor(TSymetricKey& key, std::shared_ptr<IBlockChainingModel> chaining,
                                       std::shared_ptr<IBlockCipher> block_cipher, TStream& plaintext)
    : TEncryptorDecryptor(key, std::move(chaining), std::move(block_cipher), plaintext, false),
      FPlainText(plaintext),
      FIVExpected(FIVSeedLen) {
  // The encryptor put FSaltLen nonce bytes in front of the plaintext; routing the output through
  // the absorber removes them again.
  if (FSaltLen > 0) {
    FSaltAbsorber = std::make_unique<TDesalinationWriteStream>(&FPlainText, FSaltLen);
    FEmissionStream = FSaltAbsorber.get();
  }
}

TNoncibleDecryptor::~TNoncibleDecryptor() = default;

void TNoncibleDecryptor::Decrypt(TStream& ciphertext) {
  ciphertext.SetPosition(0);
  // The header may be spread over several calls: after 3 of 8 bytes, FIVExpected stays at 5 and
  // the next call appends to FIV. No ciphertext is absorbed until it reaches 0.
  while (FIVExpected > 0) {
    uint8_t header[kNonceLength];
    const int32_t n = ciphertext.Read(header, FIVExpected);
    if (n <= 0) return;
    FIV.Seek(0, TSeekOrigin::soEnd);
    FIV.WriteBuffer(header, n);
    FIVExpected -= n;
    if (FIVExpected == 0 && FIV.Size() < FBlockLen) {
      const int64_t filled = FIV.Size();
      FIV.SetSize(FBlockLen);
      std::memset(FIV.Memory() + filled, 0, static_cast<size_t>(FBlockLen - filled));
    }
  }
  Absorb(ciphertext);
}

void TNoncibleDecryptor::End_Decrypt() {
  if (FDataCount > 0) FinishMessage();
  Reset();
}

void TNoncibleDecryptor::Reset() {
  ResetState();
  WipeStream(&FIV);
  FIVExpected = FIVSeedLen;
  // The absorber counts its volume down as it drops bytes, so it must be refilled for the next
  // message.
  if (FSaltAbsorber) FSaltAbsorber->SetSaltVolume(FSaltLen);
}
