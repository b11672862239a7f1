// The per-message objects of the block-to-stream adapter: the nonce-bearing
// encryptor and decryptor.
//
// The envelope (a stored format; b = block length, h = min(b, 8) header
// bytes, n = plaintext length, r = n mod b):
//   offset 0   h bytes  the first h bytes of an 8-byte random nonce, in clear
//   offset h   n bytes  the body, exactly as long as the plaintext
// n = 0 gives an empty envelope (no header either). IV = the h nonce bytes
// followed by b - h zeros. The body is CFB 8-bit for 0 < n < b; plain CBC for
// n = k·b; for n = k·b + r (k ≥ 1, 0 < r < b) CBC up to block k − 1, then
// C* = E((P(k+1) ‖ X[r..b−1]) ⊕ S) followed by X[0..r−1], where X = E(Pk ⊕ S)
// and S is the chaining value before block k. This stealing is not one of
// the CBC-CS1/2/3 variants; stored texts depend on it exactly.
//
// The most recent full block is always held back until a further block
// completes or the message ends, so that the last two blocks are available
// for the stealing. Output never depends on how the input is split.
#pragma once

#include <memory>

#include "cipher_interfaces.h"
#include "desalination_write_stream.h"

class TBlockChainLink;

class TEncryptorDecryptor {
 public:
  // The key must be the block cipher's; the output stream is not owned.
  TEncryptorDecryptor(TSymetricKey& key, std::shared_ptr<IBlockChainingModel> chaining,
                      std::shared_ptr<IBlockCipher> block_cipher, TStream& output, bool encrypting);
  virtual ~TEncryptorDecryptor();
  TEncryptorDecryptor(const TEncryptorDecryptor&) = delete;
  TEncryptorDecryptor& operator=(const TEncryptorDecryptor&) = delete;

 protected:
  // Processes count bytes of source through the chain state into the
  // emission stream (a whole block unless the mode works byte by byte).
  void EmitBlock(const TMemoryStream& source, int32_t count);
  // Moves the stream's bytes from its start into the block buffers, emitting
  // a held block whenever a further full block completes.
  void Absorb(TStream& source);
  // Ends the message: emits what is held, with stealing when needed.
  void FinishMessage();
  void EnsureChainState(IBlockChainingModel& mode);
  void ResetState();
  void RestoreModeFlags();

  std::shared_ptr<IBlockChainingModel> FChaining;
  TMemoryStream FEmitBuffer;
  std::unique_ptr<TMemoryStream> FBuffer;
  std::unique_ptr<TMemoryStream> F2ndBuffer;  // the held block
  bool Fis2ndBufferFull = false;
  int32_t FBlockLen;
  std::unique_ptr<IBlockCodec> FCodec;
  std::shared_ptr<IBlockCipher> FBlockCipher;
  int32_t FLenBuffer = 0;
  std::unique_ptr<TBlockChainLink> FChainState;
  TMemoryStream FIV;
  int64_t FDataCount = 0;
  bool FisShortMessage = true;
  bool FisAutoXOR = false;
  bool Fis8bitMode = false;
  bool FisEncrypting;
  TStream* FEmissionStream;  // not owned
  int32_t FIVSeedLen;        // h
  int32_t FSaltLen;          // s = 8 - h
};

class TNoncibleEncryptor : public TEncryptorDecryptor, public IStreamEncryptor {
 public:
  TNoncibleEncryptor(TSymetricKey& key, std::shared_ptr<IBlockChainingModel> chaining,
                     std::shared_ptr<IBlockCipher> block_cipher, TStream& ciphertext);
  ~TNoncibleEncryptor() override;
  void Encrypt(TStream& plaintext) override;
  void End_Encrypt() override;
  void Reset() override;

 private:
  void StartMessage();

  TStream& FCipherText;
  TMemoryStream FNonce;
  bool FisAddingSalt = false;
};

class TNoncibleDecryptor : public TEncryptorDecryptor, public IStreamDecryptor {
 public:
  TNoncibleDecryptor(TSymetricKey& key, std::shared_ptr<IBlockChainingModel> chaining,
                     std::shared_ptr<IBlockCipher> block_cipher, TStream& plaintext);
  ~TNoncibleDecryptor() override;
  void Decrypt(TStream& ciphertext) override;
  void End_Decrypt() override;
  void Reset() override;

 private:
  TStream& FPlainText;
  std::unique_ptr<TDesalinationWriteStream> FSaltAbsorber;
  int32_t FIVExpected;  // header bytes still expected
};
