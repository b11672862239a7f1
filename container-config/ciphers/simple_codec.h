// TSimpleCodec: the codec engine. It holds a stream cipher (with, for the
// block-to-stream adapter, a block cipher and a chaining mode), derives a key
// from a password and runs the per-message state machine over memory blocks,
// streams, files and strings. One thread at a time.
//
//   cmUnitialized --Init/InitA/InitFromKey/InitFromStream--> cmIdle
//   cmIdle --Begin_EncryptMemory--> cmEncrypting --End_EncryptMemory/Reset--> cmIdle
//   cmIdle --Begin_DecryptMemory--> cmDecrypting --End_DecryptMemory/Reset--> cmIdle
//   any --Burn(true), algorithm change, start of Init...--> cmUnitialized
//
// Password to key: n = the password's UTF-16LE byte length, clamped into the
// cipher's seed range (exactly SeedByteSize unless the cipher declares a
// range); when n fits, the bytes themselves are the seed, else the SHA-1
// digest of them, cut or repeated to the range. Stored cipher texts depend
// on this rule.
#pragma once

#include <functional>
#include <memory>

#include "cipher_interfaces.h"
#include "desalination_write_stream.h"
#include "simple_hash.h"

class TCodec;

// Sender and bytes processed so far; returns true to go on.
using TOnEncDecProgress = std::function<bool(void* sender, int64_t count)>;

// DO NOT CHANGE THE ORDER: the values are the design's enumeration order.
enum class TCodecMode : uint8_t { cmUnitialized = 0, cmIdle = 1, cmEncrypting = 2, cmDecrypting = 3 };

class TSimpleCodec : public IBlockCipherSelectorEx2 {
 public:
  // Chunks of data fed to the stream cipher, and the salt length.
  static constexpr int32_t kChunkSize = 1024;
  static constexpr int32_t kSaltLength = 8;

  TSimpleCodec();
  ~TSimpleCodec() override;
  TSimpleCodec(const TSimpleCodec&) = delete;
  TSimpleCodec& operator=(const TSimpleCodec&) = delete;

  // Algorithms: the same object again does nothing; during a message raises
  // "TSimpleCodec.Init - Cannot set Cipher whilst enc/decrypting."; when
  // idle the key is burnt first.
  void SetStreamCipher(std::shared_ptr<IStreamCipher> cipher);
  void SetBlockCipher(std::shared_ptr<IBlockCipher> cipher);
  void SetChainMode(std::shared_ptr<IBlockChainingModel> mode);
  TCodecMode Mode() const { return FMode; }
  const std::shared_ptr<IStreamCipher>& GetStreamCipher() const { return FStreamCipher; }
  std::shared_ptr<IBlockCipher> GetBlockCipher() override { return FBlockCipher; }
  std::shared_ptr<IBlockChainingModel> GetChainMode() override { return FChainMode; }
  const TOnEncDecProgress& GetOnProgress() const { return FOnProgress; }
  void SetOnProgress(TOnEncDecProgress handler) { FOnProgress = std::move(handler); }
  uint32_t GetAsymetricKeySizeInBits() const { return FAsymetricKeySizeInBits; }
  void SetAsymetricKeySizeInBits(uint32_t bits);
  TSymetricKey* Key() const { return FKey.get(); }
  // The display text of the (parameterized) stream cipher and block cipher.
  WideString GetCipherDisplayName();

  void Init(WideStringView password);
  void InitA(AnsiStringView password);
  void SaveKeyToStream(TStream& store);
  void InitFromStream(TStream& store);
  void InitFromKey(std::unique_ptr<TSymetricKey> key);
  void Reset();
  void Burn(bool include_key);
  bool isAsymetric() const;

  void Begin_EncryptMemory(TStream& ciphertext);
  void EncryptMemory(const void* data, int32_t length);
  void End_EncryptMemory();
  void Begin_DecryptMemory(TStream& plaintext);
  void DecryptMemory(const void* data, int32_t length);
  void End_DecryptMemory();

  void EncryptStream(TStream& plaintext, TStream& ciphertext);
  void DecryptStream(TStream& plaintext, TStream& ciphertext);
  // Refuse to work a file onto itself (it would be emptied before it is
  // read); another existing target is cut to 0 bytes first.
  void EncryptFile(const WideString& plaintext_file, const WideString& ciphertext_file);
  void DecryptFile(const WideString& plaintext_file, const WideString& ciphertext_file);
  // UTF-16LE bytes of the text in; Base64 text of the envelope out.
  AnsiString EncryptString(WideStringView plaintext);
  // An odd last byte of the decrypted output is dropped.
  WideString DecryptString(AnsiStringView ciphertext);
  AnsiString EncryptAnsiString(AnsiStringView plaintext);
  AnsiString DecryptAnsiString(AnsiStringView ciphertext);

  bool GetAborted() const { return FisUserAborted; }
  void SetAborted(bool aborted) { FisUserAborted = aborted; }
  TSymetricEncryptionOptionSet GetAdvancedOptions2() override { return FAdvancedOptions2; }
  void SetAdvancedOptions2(TSymetricEncryptionOptionSet options);

  // The object named as sender in progress events (IEventOrigin).
  void SetEventOrigin(void* sender) { FSender = sender; }
  void SetOwner(TCodec* owner) { FCompOwner = owner; }

 private:
  void CheckCanChangeAlgorithm();
  void AlgorithmChanged();
  IStreamCipher* ParameterizedStreamCipher();
  void ResetForInit(bool check_asymetric);
  void DeriveKey(const std::vector<uint8_t>& password_bytes, const std::function<void()>& hash_password);
  void CheckAlgorithmsSet(const char16_t* message) const;
  bool NeedsSalt();
  void Feed(const void* data, int32_t length, bool encrypting);
  void ReportProgress();
  void PumpStream(TStream& source, void (TSimpleCodec::*step)(const void*, int32_t));
  void AbandonMessage();
  void ForgetMessageObjects();
  // After a whole job (also a failed one): no message is left running and
  // no object stays bound to the job's own streams.
  void EndJob();
  AnsiString OutputText(TMemoryStream& output);
  void DecodeInput(AnsiStringView text, TMemoryStream& input);

  TCodecMode FMode = TCodecMode::cmUnitialized;
  std::shared_ptr<IStreamCipher> FStreamCipher;
  std::shared_ptr<IBlockCipher> FBlockCipher;
  std::shared_ptr<IBlockChainingModel> FChainMode;
  std::shared_ptr<IStreamCipher> FParameterizedStreamCipher;
  TOnEncDecProgress FOnProgress;
  void* FSender;
  std::unique_ptr<TSymetricKey> FKey;
  std::unique_ptr<IStreamEncryptor> FEnc;
  std::unique_ptr<IStreamDecryptor> FDec;
  std::unique_ptr<TSimpleHash> FPasswordHasherObject;
  int64_t FXtextCount = 0;
  bool FisUserAborted = false;
  TStream* FOutput = nullptr;  // not owned; compared by identity only
  TMemoryStream FBuffer;
  TDesalinationWriteStream FDesalination{nullptr, kSaltLength};
  bool FisSalting = false;
  uint32_t FAsymetricKeySizeInBits = 1024;
  TCodec* FCompOwner = nullptr;
  TSymetricEncryptionOptionSet FAdvancedOptions2;
};
