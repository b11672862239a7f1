// TCodec: the codec component. It knows the algorithms by their ids, looks
// them up in a registry (not owned; watched for changes and removal) when an
// operation first needs them, keeps the password, derives the key through
// its engine (TSimpleCodec) and measures work and time. One thread at a time.
#pragma once

#include <memory>

#include "cryptographic_library.h"
#include "simple_codec.h"

class TCodec : public ICryptographicLibraryWatcher, public ICryptographicLibraryFreeNotification {
 public:
  TCodec();
  ~TCodec() override;
  TCodec(const TCodec&) = delete;
  TCodec& operator=(const TCodec&) = delete;

  // Display texts of the resolved algorithms; empty without them.
  virtual WideString Cipher();
  virtual WideString ChainMode();

  TCryptographicLibrary* CryptoLibrary() const { return FLib; }
  void SetCryptoLibrary(TCryptographicLibrary* library);
  const WideString& StreamCipherId() const { return FStreamCipherId; }
  const WideString& BlockCipherId() const { return FBlockCipherId; }
  const WideString& ChainModeId() const { return FChainId; }
  void SetStreamCipherId(const WideString& id);
  void SetBlockCipherId(const WideString& id);
  void SetChainModeId(const WideString& id);
  // At most one of the two passwords is kept; setting one wipes the other.
  const WideString& Password() const { return FPassword; }
  void SetPassword(const WideString& password);
  const AnsiString& UTF8Password() const { return FUTF8Password; }
  void SetUTF8Password(const AnsiString& password);
  TSymetricEncryptionOptionSet AdvancedOptions2() const;
  void SetAdvancedOptions2(TSymetricEncryptionOptionSet options);
  const TOnEncDecProgress& OnProgress() const { return FCodecObj->GetOnProgress(); }
  void SetOnProgress(TOnEncDecProgress handler) { FCodecObj->SetOnProgress(std::move(handler)); }

  TCodecMode Mode() const { return FCodecObj->Mode(); }
  bool isUserAborted() const { return FCodecObj->GetAborted(); }
  void SetAborted(bool aborted) { FCodecObj->SetAborted(aborted); }
  TSymetricKey* Key();
  int64_t CountBytesProcessed() const { return FCountBytes; }
  void SetCountBytesProcessed(int64_t count) { FCountBytes = count; }
  int64_t EstimatedWorkLoad() const { return FWorkLoad; }
  TDateTime Duration() const { return FDuration; }
  // KiB per second of the last (or running) job; -1 when unknown.
  int32_t Speed() const;

  void SaveKeyToStream(TStream& store);
  void InitFromStream(TStream& store);
  void InitFromKey(std::unique_ptr<TSymetricKey> key);
  void Reset();
  void Burn();

  void Begin_EncryptMemory(TStream& ciphertext);
  void EncryptMemory(const void* data, int32_t length);
  void End_EncryptMemory();
  void Begin_DecryptMemory(TStream& plaintext);
  void DecryptMemory(const void* data, int32_t length);
  void End_DecryptMemory();
  void EncryptStream(TStream& plaintext, TStream& ciphertext);
  void DecryptStream(TStream& plaintext, TStream& ciphertext);
  void EncryptFile(const WideString& plaintext_file, const WideString& ciphertext_file);
  void DecryptFile(const WideString& plaintext_file, const WideString& ciphertext_file);
  AnsiString EncryptString(WideStringView plaintext);
  WideString DecryptString(AnsiStringView ciphertext);
  AnsiString EncryptAnsiString(AnsiStringView plaintext);
  AnsiString DecryptAnsiString(AnsiStringView ciphertext);

  // ICodec_TestAccess: resolves the algorithms and gives the engine.
  TSimpleCodec& GetCodecIntf();

  void ProgIdsChanged() override;
  void CryptographicLibraryFreed(TCryptographicLibrary& library) override;

 private:
  void SetIntfCached(bool cache);
  void DropAlgorithms();
  void StartJob();
  void EndJob();
  template <typename Job>
  auto RunJob(Job job);

  WideString FPassword;
  AnsiString FUTF8Password;
  std::unique_ptr<TSimpleCodec> FCodecObj;
  TCryptographicLibrary* FLib = nullptr;
  WideString FStreamCipherId;
  WideString FBlockCipherId;
  WideString FChainId;
  bool FIntfCached = false;
  int64_t FCountBytes = 0;
  int64_t FWorkLoad = 0;
  TDateTime FDuration = 0;
  TDateTime FStartTime = 0;
};
