// TBase64Converter: Base64 presented as a key-less stream cipher
// ("native.base64"); encryption encodes, decryption decodes. A codec whose
// stream cipher offers IisBase64Converter takes its output as the text
// itself instead of Base64-encoding it a second time.
#pragma once

#include "cipher_interfaces.h"

// Marker: the stream cipher is the Base64 converter.
class IisBase64Converter {
 public:
  virtual ~IisBase64Converter() = default;
};

// The key of algorithms that need none.
class TDummyKey : public TSymetricKey {
 public:
  void SaveToStream(TStream&) override {}
  void Burn() override {}
};

class TBase64Converter : public IStreamCipher, public IisBase64Converter {
 public:
  WideString DisplayName() const override { return u"Base64"; }
  WideString ProgId() const override { return u"native.base64"; }
  TAlgorithmicFeatureSet Features() const override;
  WideString DefinitionURL() const override { return u"RFC 4648, The Base16, Base32, and Base64 Data Encodings"; }
  WideString WikipediaReference() const override { return u"Base64"; }
  std::unique_ptr<TSymetricKey> GenerateKey(TStream&) override { return std::make_unique<TDummyKey>(); }
  std::unique_ptr<TSymetricKey> LoadKeyFromStream(TStream&) override { return std::make_unique<TDummyKey>(); }
  int32_t SeedByteSize() const override { return -1; }
  std::shared_ptr<IStreamCipher> Parameterize(IBlockCipherSelector*) override { return nullptr; }
  std::unique_ptr<IStreamEncryptor> Start_Encrypt(TSymetricKey& key, TStream& ciphertext) override;
  std::unique_ptr<IStreamDecryptor> Start_Decrypt(TSymetricKey& key, TStream& plaintext) override;
};

// One message: encodes in groups of 300 bytes (400 characters, never padded
// inside the message) or decodes in groups of 400 characters; the final
// shorter group is processed at the end of the message.
class TBase64Conv : public IStreamEncryptor, public IStreamDecryptor {
 public:
  TBase64Conv(TStream& output, bool encoding);
  ~TBase64Conv() override;
  void Encrypt(TStream& plaintext) override { Consume(plaintext); }
  void End_Encrypt() override { Flush(); }
  void Decrypt(TStream& ciphertext) override { Consume(ciphertext); }
  void End_Decrypt() override { Flush(); }
  void Reset() override;

 private:
  void Consume(TStream& input);
  void ProcessGroup();
  void Flush();

  TMemoryStream FInBuffer;
  int32_t FInBufferLen;  // a full group: 300 bytes or 400 characters
  TStream& FOutStream;
  bool FEncoding;
};
