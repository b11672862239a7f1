// The interfaces of the cipher library: the identity every algorithm answers,
// keys, block codecs, block ciphers, chaining modes, stream ciphers with their
// per-message encryptors and decryptors, and hash descriptors.
//
// Ownership: algorithms (ciphers, modes, hashes) are shared and stateless and
// are held by std::shared_ptr; per-message objects (keys, encryptors,
// decryptors, chain links, hashers) have one owner and are held by
// std::unique_ptr. Whether an object offers a further interface is asked with
// dynamic_cast. Errors raise Exception with a fixed English text that begins
// with the class and operation name.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/rtl/set.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"

// Properties an algorithm declares. Values are bit numbers of the feature
// set; the block-to-stream adapter's set must come to 10369. Values 1, 4, 5
// and 6 belong to members that no algorithm of this system declares.
enum class TAlgorithmicFeature : uint8_t {
  afOpenSourceSoftware = 0,
  afCompressor = 2,
  afCryptographicallyWeak = 3,
  afStar = 7,
  afForRunTimeOnly = 8,
  afConverter = 9,
  afNotImplementedYet = 10,
  afBlockAdapter = 11,
  afDisplayNameOnKeySize = 12,
  afDoesNotNeedSalt = 13,
  afAsymetric = 14,
};
using TAlgorithmicFeatureSet = TSet<TAlgorithmicFeature>;

// What a chaining mode tells the block-to-stream adapter.
enum class TChainingFeature : uint8_t {
  chfNoIV = 0,        // bit value 1: no initialisation vector (ECB)
  chfStreaming = 1,   // bit value 2: a partial final block needs no padding
  chfXorOutput = 2,   // bit value 4: block output is a key stream to XOR in
  chfByteWise = 3,    // bit value 8: works byte by byte (8-bit operations)
};
using TChainingFeatureSet = TSet<TChainingFeature>;

enum class TSymetricEncryptionOption : uint8_t {
  optUseGivenIV = 0,                 // bit value 1
  optOpenSSL_CompatibilityMode = 1,  // bit value 2
};
using TSymetricEncryptionOptionSet = TSet<TSymetricEncryptionOption>;

// The identity every algorithm answers.
class ICryptoGraphicAlgorithm {
 public:
  virtual ~ICryptoGraphicAlgorithm() = default;
  virtual WideString DisplayName() const = 0;
  virtual WideString ProgId() const = 0;
  virtual TAlgorithmicFeatureSet Features() const = 0;
  virtual WideString DefinitionURL() const = 0;
  virtual WideString WikipediaReference() const = 0;
};

// A key made for one cipher. Burn zero-fills every key byte the object holds.
class TSymetricKey {
 public:
  virtual ~TSymetricKey() = default;
  virtual void SaveToStream(TStream& stream) = 0;
  virtual void Burn() = 0;
};

// The admissible range of a seed length (the design's IntegerRange attribute).
struct IntegerRange {
  int32_t FMin = 0;
  int32_t FMax = 0;
};

// Names the object whose declared ranges the codec reads. The design reads
// an attribute on that object's SeedByteSize; here the object answers it.
class IControlObject {
 public:
  virtual ~IControlObject() = default;
  virtual const IControlObject* ControlObject() const = 0;
  // The range declared on SeedByteSize, when the object's class declares one.
  virtual std::optional<IntegerRange> SeedByteRange() const { return std::nullopt; }
};

// One block cipher bound to one key. Block buffers are memory streams of
// exactly one block; plaintext and ciphertext may be the same buffer.
class IBlockCodec {
 public:
  virtual ~IBlockCodec() = default;
  virtual void Encrypt_Block(const TMemoryStream& plaintext, TMemoryStream& ciphertext) = 0;
  // The plaintext buffer is the output.
  virtual void Decrypt_Block(TMemoryStream& plaintext, const TMemoryStream& ciphertext) = 0;
  virtual void Reset() = 0;
  virtual void Burn() = 0;
};

class IBlockCipher : public ICryptoGraphicAlgorithm {
 public:
  // Raises EReadError when the seed has fewer bytes than the cipher needs.
  virtual std::unique_ptr<TSymetricKey> GenerateKey(TStream& seed) = 0;
  virtual std::unique_ptr<TSymetricKey> LoadKeyFromStream(TStream& store) = 0;
  virtual int32_t BlockSize() const = 0;     // bits
  virtual int32_t KeySize() const = 0;       // bits
  virtual int32_t SeedByteSize() const = 0;  // bytes
  // REQUIRES: key was made by this cipher (its own key class).
  virtual std::unique_ptr<IBlockCodec> MakeBlockCodec(const TSymetricKey& key) = 0;
  // Hexadecimal texts of one known-answer vector (informational).
  virtual AnsiString SelfTest_Key() const = 0;
  virtual AnsiString SelfTest_Plaintext() const = 0;
  virtual AnsiString SelfTest_Ciphertext() const = 0;
};

class TBlockChainLink;

class IBlockChainingModel : public ICryptoGraphicAlgorithm {
 public:
  virtual std::unique_ptr<TBlockChainLink> Start_Encrypt(const TMemoryStream& iv, IBlockCodec& codec) = 0;
  virtual std::unique_ptr<TBlockChainLink> Start_Decrypt(const TMemoryStream& iv, IBlockCodec& codec) = 0;
  virtual TChainingFeatureSet ChainingFeatures() const = 0;
};

// Through a selector a stream cipher asks its user for the block cipher and
// the chaining mode to bind itself to.
class IBlockCipherSelector {
 public:
  virtual ~IBlockCipherSelector() = default;
  virtual std::shared_ptr<IBlockCipher> GetBlockCipher() = 0;
  virtual std::shared_ptr<IBlockChainingModel> GetChainMode() = 0;
};

class IBlockCipherSelectorEx2 : public IBlockCipherSelector {
 public:
  virtual TSymetricEncryptionOptionSet GetAdvancedOptions2() = 0;
};

// Per-message objects of a stream cipher.
class IStreamEncryptor {
 public:
  virtual ~IStreamEncryptor() = default;
  // Consumes the whole plaintext stream from position 0.
  virtual void Encrypt(TStream& plaintext) = 0;
  virtual void End_Encrypt() = 0;
  virtual void Reset() = 0;
};

class IStreamDecryptor {
 public:
  virtual ~IStreamDecryptor() = default;
  virtual void Decrypt(TStream& ciphertext) = 0;
  virtual void End_Decrypt() = 0;
  virtual void Reset() = 0;
};

class IStreamCipher : public ICryptoGraphicAlgorithm {
 public:
  virtual std::unique_ptr<TSymetricKey> GenerateKey(TStream& seed) = 0;
  virtual std::unique_ptr<TSymetricKey> LoadKeyFromStream(TStream& store) = 0;
  // Bytes of seed the key needs; -1 when the cipher needs no key.
  virtual int32_t SeedByteSize() const = 0;
  // A cipher bound to what the selector offers, or empty to use this one.
  virtual std::shared_ptr<IStreamCipher> Parameterize(IBlockCipherSelector* selector) = 0;
  // The key and the output stream must outlive the returned object.
  virtual std::unique_ptr<IStreamEncryptor> Start_Encrypt(TSymetricKey& key, TStream& ciphertext) = 0;
  virtual std::unique_ptr<IStreamDecryptor> Start_Decrypt(TSymetricKey& key, TStream& plaintext) = 0;
};

// One running hash.
class IHasher {
 public:
  virtual ~IHasher() = default;
  // Consumes exactly one block from the start of the stream's memory.
  virtual void ProcessBlock(const TMemoryStream& block) = 0;
  // The source holds the final partial block; its position is the number of
  // valid bytes. Writes the digest into digest from 0 and leaves it at 0.
  virtual void Finish(const TMemoryStream& source, TMemoryStream& digest) = 0;
  virtual void Burn() = 0;
  virtual AnsiString SelfTestInput() const = 0;
  virtual AnsiString SelfTestDigest() const = 0;
};

class IHashDsc : public ICryptoGraphicAlgorithm {
 public:
  virtual int32_t DigestBits() const = 0;
  virtual int32_t BlockBits() const = 0;
  virtual std::unique_ptr<IHasher> NewHasher() = 0;
};
