// TCryptographicLibrary: the registry of algorithms (stream ciphers, block
// ciphers, chaining modes, hashes). It finds them by id ignoring case, tells
// its watchers (codecs) when the set changes, passes lookups on to child
// registries, carries one custom stream cipher driven by event handlers and
// gives choice lists and display names.
//
// Ownership: the registry holds its algorithms through shared pointers;
// watchers, free-notification listeners, the parent and the children are
// not owned, and each side drops the link when the other is destroyed. One
// thread at a time.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "cipher_interfaces.h"

class TCryptographicLibrary;

// Told when the registry's set of algorithms changes.
class ICryptographicLibraryWatcher {
 public:
  virtual ~ICryptographicLibraryWatcher() = default;
  virtual void ProgIdsChanged() = 0;
};

// Told when a registry it watches is destroyed (the platform's component
// free notification).
class ICryptographicLibraryFreeNotification {
 public:
  virtual ~ICryptographicLibraryFreeNotification() = default;
  virtual void CryptographicLibraryFreed(TCryptographicLibrary& library) = 0;
};

enum class TCryptoLibStringRef : uint8_t {
  cStreamId, sStreamName, cBlockId, cBlockName, cChainId, cChainName, cHashId, cHashName
};

// A read-only list view: the ids or display names of one kind of algorithm,
// in registration order. Search ignores case by the locale.
class TCryptLibStrings {
 public:
  TCryptLibStrings(TCryptoLibStringRef reference, const TCryptographicLibrary& library)
      : FReference(reference), FLib(library) {}
  int32_t Count() const;
  WideString Strings(int32_t index) const;
  int32_t IndexOf(WideStringView text) const;

 private:
  TCryptoLibStringRef FReference;
  const TCryptographicLibrary& FLib;
};

using TOnGenerateKeyFunc = std::function<std::unique_ptr<TSymetricKey>(TCryptographicLibrary& library, TStream& seed)>;
using TOnStart_EncryptFunc = std::function<std::unique_ptr<IStreamEncryptor>(
    TCryptographicLibrary& library, TSymetricKey& key, TStream& ciphertext)>;
using TOnStart_DecryptFunc = std::function<std::unique_ptr<IStreamDecryptor>(
    TCryptographicLibrary& library, TSymetricKey& key, TStream& plaintext)>;

// The registry's one custom stream cipher: its identity is set by the user,
// its behaviour comes from the registry's event handlers. A change of any
// property tells the registry's watchers.
class TCustomStreamCipher {
 public:
  explicit TCustomStreamCipher(TCryptographicLibrary& library) : FLib(library) {}
  const WideString& DisplayName() const { return FDisplayName; }
  const WideString& ProgId() const { return FProgId; }
  TAlgorithmicFeatureSet Features() const { return FFeatures; }
  int32_t SeedByteSize() const { return FSeedByteSize; }
  void SetDisplayName(const WideString& value);
  void SetProgId(const WideString& value);
  void SetFeatures(TAlgorithmicFeatureSet value);
  void SetSeedByteSize(int32_t value);

 private:
  TCryptographicLibrary& FLib;
  WideString FDisplayName;
  WideString FProgId;
  TAlgorithmicFeatureSet FFeatures;
  int32_t FSeedByteSize = 0;
};

// One entry of the cipher choice list: a stream cipher, with a block cipher
// when the stream cipher is a block adapter.
class ICipherChoice {
 public:
  virtual ~ICipherChoice() = default;
  struct TChoiceParams {
    WideString DisplayName;
    bool isBlockCipher = false;
    WideString StreamCipherId;
    WideString BlockCipherId;
  };
  virtual TChoiceParams GetChoiceParams() const = 0;
};

class TCipherChoice : public ICipherChoice, public IBlockCipherSelector {
 public:
  TCipherChoice(std::shared_ptr<IStreamCipher> stream_cipher, std::shared_ptr<IBlockCipher> block_cipher);
  TChoiceParams GetChoiceParams() const override;
  std::shared_ptr<IBlockCipher> GetBlockCipher() override { return FBlockCipher; }
  std::shared_ptr<IBlockChainingModel> GetChainMode() override { return nullptr; }
  const std::shared_ptr<IStreamCipher>& ParamStreamCipher() const { return FParamStreamCipher; }

 private:
  std::shared_ptr<IBlockCipher> FBlockCipher;
  std::shared_ptr<IStreamCipher> FStreamCipher;
  std::shared_ptr<IStreamCipher> FParamStreamCipher;
  WideString FDisplayName;
  bool FisBlockCipher;
};

class TCryptographicLibrary {
 public:
  // Chaining depth limit of parent and child registries.
  static constexpr int32_t kMaxChainDepth = 10;
  // How far registration notices travel up the parents.
  static constexpr int32_t kNoticeStackLimit = 100;

  // Creates the registry with the standard algorithms.
  TCryptographicLibrary();
  virtual ~TCryptographicLibrary();
  TCryptographicLibrary(const TCryptographicLibrary&) = delete;
  TCryptographicLibrary& operator=(const TCryptographicLibrary&) = delete;

  // Lookups by id ignoring case (the custom cipher's id exactly); then each
  // child registry in turn. Empty when no algorithm has the id.
  std::shared_ptr<IStreamCipher> StreamCipherIntfc(WideStringView id) const;
  std::shared_ptr<IBlockCipher> BlockCipherIntfc(WideStringView id) const;
  std::shared_ptr<IBlockChainingModel> BlockChainingModelIntfc(WideStringView id) const;
  std::shared_ptr<IHashDsc> HashIntfc(WideStringView id) const;

  // Adds an algorithm, replacing one with the same id, and tells the
  // watchers; the very same object again changes nothing.
  void RegisterStreamCipher(std::shared_ptr<IStreamCipher> cipher);
  void RegisterBlockCipher(std::shared_ptr<IBlockCipher> cipher);
  void RegisterBlockChainingModel(std::shared_ptr<IBlockChainingModel> mode);
  void RegisterHash(std::shared_ptr<IHashDsc> hash);
  void DeregisterStreamCipher(const std::shared_ptr<IStreamCipher>& cipher);
  void DeregisterBlockCipher(const std::shared_ptr<IBlockCipher>& cipher);
  void DeregisterBlockChainingModel(const std::shared_ptr<IBlockChainingModel>& mode);
  void DeregisterHash(const std::shared_ptr<IHashDsc>& hash);

  void RegisterWatcher(ICryptographicLibraryWatcher* watcher);
  void DegisterWatcher(ICryptographicLibraryWatcher* watcher);
  void AddFreeNotification(ICryptographicLibraryFreeNotification* listener);
  void RemoveFreeNotification(ICryptographicLibraryFreeNotification* listener);
  // Tells the watchers in order, then the parent with stack_limit - 1;
  // nothing when stack_limit is 0 or less.
  virtual void ProgIdsChanged(int32_t stack_limit);

  std::vector<std::shared_ptr<ICipherChoice>> GetCipherChoices() const;
  std::vector<std::shared_ptr<IBlockChainingModel>> GetChainChoices() const;
  std::vector<std::shared_ptr<IHashDsc>> GetHashChoices() const;

  static WideString ComputeCipherDisplayName(const IStreamCipher* stream_cipher, const IBlockCipher* block_cipher);
  static WideString ComputeChainDisplayName(const IBlockChainingModel* mode);
  static WideString ComputeHashDisplayName(const IHashDsc* hash);

  WideString GetStreamCipherDisplayNames(WideStringView id) const;
  WideString GetBlockCipherDisplayNames(WideStringView id) const;
  WideString GetChainModesDisplayNames(WideStringView id) const;
  WideString GetHashDisplayNames(WideStringView id) const;

  TCryptographicLibrary* ParentLibrary() const { return FParentLibrary; }
  // Raises "TCryptographicLibrarys cannot chain more than 10 deep." or
  // "Circular TCryptographicLibrary chaining is prohibited." and then
  // leaves the registry unchanged.
  void SetParentLibrary(TCryptographicLibrary* parent);

  TCustomStreamCipher& CustomCipher() { return *FCustomStreamCipher; }
  TOnGenerateKeyFunc OnCustomCipherGenerateKey;
  TOnStart_EncryptFunc OnCustomCipherStart_Encrypt;
  TOnStart_DecryptFunc OnCustomCipherStart_Decrypt;

  const TCryptLibStrings& Strings(TCryptoLibStringRef reference) const;
  const std::vector<std::shared_ptr<IStreamCipher>>& StreamCiphers() const { return FStreamCiphers; }
  const std::vector<std::shared_ptr<IBlockCipher>>& BlockCiphers() const { return FBlockCiphers; }
  const std::vector<std::shared_ptr<IBlockChainingModel>>& ChainModes() const { return FChainModes; }
  const std::vector<std::shared_ptr<IHashDsc>>& Hashes() const { return FHashes; }

 private:
  friend class TCryptLibStrings;
  template <typename T>
  void Register(std::vector<std::shared_ptr<T>>& list, std::shared_ptr<T> algorithm);
  template <typename T>
  void Deregister(std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& algorithm);
  template <typename T>
  std::shared_ptr<T> Lookup(const std::vector<std::shared_ptr<T>> TCryptographicLibrary::*list,
                            TCryptoLibStringRef view, WideStringView id) const;
  void CollectStreamCiphers(std::vector<std::shared_ptr<IStreamCipher>>& into) const;
  void CollectBlockCiphers(std::vector<std::shared_ptr<IBlockCipher>>& into) const;
  void CollectChainChoices(std::vector<std::shared_ptr<IBlockChainingModel>>& into) const;
  void CollectHashChoices(std::vector<std::shared_ptr<IHashDsc>>& into) const;
  int32_t ChildDepth(int32_t level) const;
  void LeaveParent();

  std::vector<std::shared_ptr<IStreamCipher>> FStreamCiphers;
  std::vector<std::shared_ptr<IBlockCipher>> FBlockCiphers;
  std::vector<std::shared_ptr<IBlockChainingModel>> FChainModes;
  std::vector<std::shared_ptr<IHashDsc>> FHashes;
  std::array<std::unique_ptr<TCryptLibStrings>, 8> FViews;
  std::unique_ptr<TCustomStreamCipher> FCustomStreamCipher;
  std::shared_ptr<IStreamCipher> FCustomCipherIntf;
  std::vector<ICryptographicLibraryWatcher*> FWatchers;
  std::vector<ICryptographicLibraryFreeNotification*> FFreeNotifies;
  bool FisDestroying = false;
  TCryptographicLibrary* FParentLibrary = nullptr;
  std::vector<TCryptographicLibrary*> FChildLibraries;
};
