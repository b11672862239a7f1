/*
 * Drives TCodec from password to ciphertext and back, over strings, streams and files, and pins
 * its key derivation, error texts and abort behaviour. Configure points a codec at the fixture's
 * registry and names the algorithms by id; the codec looks them up there and derives the key from
 * the password. With the block ciphers used here a message is eight nonce bytes followed by
 * ciphertext as long as the plaintext, which is where the sizes in the tests come from. Tests that
 * compare exact output replace the nonce source for a scope.
 */
#include "container-config/ciphers/codec.h"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "container-config/ciphers/aes.h"
#include "container-config/ciphers/base64.h"
#include "container-config/ciphers/base64_converter.h"
#include "container-config/ciphers/blowfish.h"
#include "container-config/ciphers/nonce_source.h"
#include "container-config/ciphers/random_stream.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"
#include "test_support.h"

namespace {

// Low byte first, so u'A' becomes 41 00. The codec takes password characters as key material in
// this layout.
Bytes Utf16(const WideString& text) {
  Bytes out;
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

Bytes Sha1Of(const Bytes& data) {
  Bytes digest(20);
  SHA1(data.data(), data.size(), digest.data());
  return digest;
}

// Nonces from the random stream seeded with 0x0123456789ABCDEF: the first
// is EF CD AB 89 67 45 23 01.
class SeededNonces {
 public:
  SeededNonces() : scope_([this](void* buffer, size_t count) { stream_.Read(buffer, static_cast<int32_t>(count)); }) {
    stream_.UseSeed(0x0123456789ABCDEF);
  }

 private:
  // Declared before scope_, so it is built first and is still there until the handler that reads
  // it has been withdrawn.
  TRandomStream stream_;
  TNonceSourceScope scope_;
};

class CodecTest : public ::testing::Test {
 protected:
  // Block ciphers run behind the stream-to-block adapter in CBC mode, so a caller varies just the
  // cipher and the password. The codec keeps a pointer to library_, which outlives codecs local to
  // a test body.
  void Configure(TCodec& codec, const WideString& block_cipher, const WideString& password) {
    codec.SetCryptoLibrary(&library_);
    codec.SetChainModeId(u"native.CBC");
    codec.SetStreamCipherId(u"native.StreamToBlock");
    codec.SetBlockCipherId(block_cipher);
    codec.SetPassword(password);
  }
  // Encrypt and Decrypt each use a new codec, so a round trip through them proves that the message
  // and the password are enough and no state is carried over.
  AnsiString Encrypt(const WideString& cipher, const WideString& password, const WideString& text) {
    TCodec codec;
    Configure(codec, cipher, password);
    return codec.EncryptString(text);
  }
  WideString Decrypt(const WideString& cipher, const WideString& password, const AnsiString& text) {
    TCodec codec;
    Configure(codec, cipher, password);
    return codec.DecryptString(text);
  }
  // Returns the key as the codec stores it, derived from the password without encrypting anything
  // first. The layout depends on the cipher.
  Bytes StoredKey(const WideString& cipher, const WideString& password) {
    TCodec codec;
    Configure(codec, cipher, password);
    TMemoryStream store;
    codec.SaveKeyToStream(store);
    return BytesOf(store);
  }

  TCryptographicLibrary library_;
};

TEST_F(CodecTest, KnownAnswerEnvelopes) {
  // The texts fall below, on and above one block: 4, 16 and 18 bytes for AES, 4, 8 and 10 bytes
  // for the ciphers with 8-byte blocks. Nothing is padded: u"ABCDEFGHI" gives 8 + 18 = 26 bytes
  // before base64. The ninth password character switches AES-128 from using the password directly
  // to hashing it.
  const struct {
    const char16_t* cipher;
    const char16_t* password;
    const char16_t* text;
    const char* base64;
  } cases[] = {
      {u"native.AES-128", u"ABCDEFGH", u"Hi", "782riWdFIwGvm+xt"},
      {u"native.AES-128", u"ABCDEFGH", u"ABCDEFGH", "782riWdFIwG7CcT/qp2QzeuweFWRD5bZ"},
      {u"native.AES-128", u"ABCDEFGH", u"ABCDEFGHI", "782riWdFIwEauT8A3uj/AQkmoLMxs9inuwk="},
      {u"native.AES-128", u"ABCDEFGHI", u"Hi", "782riWdFIwGuFd7Y"},
      {u"native.Blowfish", u"pw", u"Hi", "782riWdFIwGpIlu6"},
      {u"native.Blowfish", u"pw", u"Hell", "782riWdFIwGyQ4/E0jsG3A=="},
      {u"native.Blowfish", u"pw", u"Hello", "782riWdFIwFYrbwalGpmvrJD"},
      {u"native.3DES.2", u"ABCDEFGH", u"Hi", "782riWdFIwGlcOgU"},
      {u"native.3DES.2", u"ABCDEFGH", u"Hell", "782riWdFIwFo3z6Yhu6E2w=="},
      {u"native.3DES.2", u"ABCDEFGH", u"Hello", "782riWdFIwFJZXOMqaX55Wjf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.cipher) + " " + U8(c.text));
    {
      // Built anew for each case, so each message gets the first nonce of the seeded stream.
      // Decryption runs outside the block because it takes the nonce from the message.
      SeededNonces nonces;
      EXPECT_EQ(Encrypt(c.cipher, c.password, c.text), c.base64);
    }
    EXPECT_EQ(Decrypt(c.cipher, c.password, c.base64), c.text);
  }
}

TEST_F(CodecTest, PasswordToKeyFollowsTheSeedRange) {
  const WideString eight = u"ABCDEFGH", nine = u"ABCDEFGHI", one = u"x";
  // Eight characters are 16 bytes, exactly an AES-128 key, and are used unchanged.
  EXPECT_EQ(StoredKey(u"native.AES-128", eight), Utf16(eight));
  // Nine characters are 18 bytes and do not fit, so the key is the first 16 of the 20 digest
  // bytes. A password that is too short, such as the 2 bytes of u"x", is hashed in the same way.
  const Bytes nine_digest = Sha1Of(Utf16(nine));
  EXPECT_EQ(StoredKey(u"native.AES-128", nine), Bytes(nine_digest.begin(), nine_digest.begin() + 16));
  const Bytes one_digest = Sha1Of(Utf16(one));
  EXPECT_EQ(StoredKey(u"native.AES-128", one), Bytes(one_digest.begin(), one_digest.begin() + 16));

  // Blowfish: 1 to 56 key bytes; the stored key starts with its length.
  const WideString p28(28, u'q'), p29(29, u'q');
  // 28 characters are 56 bytes, the longest key accepted, so they are stored unhashed after the
  // length byte.
  Bytes key28 = StoredKey(u"native.Blowfish", p28);
  EXPECT_EQ(key28[0], 56);
  EXPECT_EQ(Bytes(key28.begin() + 1, key28.begin() + 57), Utf16(p28));
  Bytes key29 = StoredKey(u"native.Blowfish", p29);
  // 58 bytes exceed the range. The 20-byte digest lies within it and is therefore stored whole,
  // not cut as for AES.
  EXPECT_EQ(key29[0], 20);
  EXPECT_EQ(Bytes(key29.begin() + 1, key29.begin() + 21), Sha1Of(Utf16(p29)));
}

TEST_F(CodecTest, EveryCipherRoundTripsTextsAroundTheBlockSizes) {
  for (const char16_t* cipher : {u"native.AES-128", u"native.3DES.2", u"native.Blowfish", u"native.AES-256", u"native.DES"}) {
    // One codec serves the whole series, so each call must also leave it ready for the next.
    TCodec codec;
    Configure(codec, cipher, u"correct horse");
    // 0 to 20 characters are 0 to 40 bytes, which passes the 8-byte and 16-byte block limits more
    // than once.
    for (size_t n = 0; n <= 20; ++n) {
      SCOPED_TRACE(U8(cipher) + " " + std::to_string(n));
      WideString text;
      for (size_t i = 0; i < n; ++i) text += static_cast<char16_t>(u'a' + i);
      const AnsiString encrypted = codec.EncryptString(text);
      TMemoryStream raw;
      DecodeBase64ToStream(encrypted, raw);
      // Empty text stays empty, without even a nonce. Otherwise the nonce adds 8 bytes: 5
      // characters give 18.
      EXPECT_EQ(raw.GetSize(), n == 0 ? 0 : static_cast<int64_t>(8 + 2 * n));
      EXPECT_EQ(codec.DecryptString(encrypted), text);
    }
    const WideString long_text = W(std::string(3000, 'z') + " Grüße, 日本語 😀");
    EXPECT_EQ(codec.DecryptString(codec.EncryptString(long_text)), long_text);
  }
}

TEST_F(CodecTest, OddDecryptedOutputDropsTheLastByte) {
  TCodec codec;
  Configure(codec, u"native.AES-128", u"pw");
  const AnsiString three_bytes = codec.EncryptAnsiString("abc");
  EXPECT_EQ(codec.DecryptAnsiString(three_bytes), "abc");
  // Read as UTF-16, the bytes 61 62 63 hold one whole character, 0x6261; the 63 is left over.
  EXPECT_EQ(codec.DecryptString(three_bytes), WideString(1, static_cast<char16_t>('a' | ('b' << 8))));
}

TEST_F(CodecTest, FailuresRaiseTheirTexts) {
  TCodec no_password;
  // Setting an empty password raises nothing; the failure comes with the first use. The texts are
  // compared letter by letter, so rewording one in the codec breaks this test.
  Configure(no_password, u"native.AES-128", u"");
  EXPECT_EQ(Message([&] { no_password.EncryptString(u"x"); }), "TSimpleCodec.Begin_EncryptMemory - Wrong mode.");
  EXPECT_EQ(Message([&] { no_password.DecryptString("AAAAAAAAAAAA"); }), "TSimpleCodec.Begin_DecryptMemory - Wrong mode.");
  TCodec unknown;
  // An unknown id is accepted by the setter too, but leads to a different text than a missing
  // password.
  Configure(unknown, u"native.Rot13", u"pw");
  EXPECT_EQ(Message([&] { unknown.EncryptString(u"x"); }), "TSimpleCodec.Begin_EncryptMemory - Algorithms not set.");
  EXPECT_EQ(Message([&] { unknown.GetCodecIntf().Init(u""); }), "TSimpleCodec.Init - No password.");
  TSimpleCodec engine;
  EXPECT_EQ(Message([&] { engine.Reset(); }), "TSimpleCodec.Init - Reset when not intialized.");
  EXPECT_EQ(Message([&] { engine.EncryptMemory("a", 1); }), "TSimpleCodec.EncryptMemory - Wrong mode.");
  EXPECT_EQ(Message([&] { engine.End_DecryptMemory(); }), "TSimpleCodec.End_DecryptMemory - Wrong mode.");
  // Finding the text at position 0 checks just its beginning, so the rest of the message may vary.
  EXPECT_EQ(Message([&] { engine.SetAdvancedOptions2({TSymetricEncryptionOption::optUseGivenIV}); })
                .rfind("Advanced options are still in development and not yet available", 0),
            0u);
  TCodec running;
  Configure(running, u"native.AES-128", u"pw");
  TMemoryStream out;
  // From here until End_EncryptMemory the codec is busy. The two refused calls must not disturb
  // the run, which still ends in cmIdle.
  running.Begin_EncryptMemory(out);
  EXPECT_EQ(Message([&] { running.GetCodecIntf().SetBlockCipher(nullptr); }),
            "TSimpleCodec.Init - Cannot set Cipher whilst enc/decrypting.");
  EXPECT_EQ(Message([&] { running.Begin_EncryptMemory(out); }), "TSimpleCodec.Begin_EncryptMemory - Wrong mode.");
  running.End_EncryptMemory();
  EXPECT_EQ(running.Mode(), TCodecMode::cmIdle);
}

TEST_F(CodecTest, ChangingTheCipherIdResolvesAndDerivesAgain) {
  TCodec codec;
  Configure(codec, u"native.AES-128", u"secret");
  const AnsiString aes = codec.EncryptString(u"text");
  EXPECT_EQ(codec.Cipher(), u"[AES-128]");
  EXPECT_EQ(codec.ChainMode(), u"CBC *");
  // The password is not set again, yet the key has to change: u"secret" is 12 bytes, which
  // Blowfish takes as they are, while AES-128 needs 16 and uses the digest. The fresh codecs below
  // confirm both keys.
  codec.SetBlockCipherId(u"native.Blowfish");
  const AnsiString blowfish = codec.EncryptString(u"text");
  EXPECT_EQ(codec.Cipher(), u"[Blowfish]");
  EXPECT_EQ(Decrypt(u"native.Blowfish", u"secret", blowfish), u"text");
  EXPECT_EQ(Decrypt(u"native.AES-128", u"secret", aes), u"text");
}

TEST_F(CodecTest, WrongPasswordGivesGarbledTextOfTheRightLength) {
  const AnsiString encrypted = Encrypt(u"native.AES-128", u"right", u"a secret text");
  const WideString garbled = Decrypt(u"native.AES-128", u"wrong", encrypted);
  // A wrong password raises no error. The length follows from the message size, 26 bytes after the
  // nonce, so callers cannot tell failure by it.
  EXPECT_EQ(garbled.size(), 13u);
  EXPECT_NE(garbled, u"a secret text");
}

TEST_F(CodecTest, RegistryChangesAndRemovalDropTheAlgorithms) {
  TCodec codec;
  {
    // Lives in an inner block so that it is destroyed before the codec using it.
    TCryptographicLibrary own;
    codec.SetCryptoLibrary(&own);
    codec.SetChainModeId(u"native.CBC");
    codec.SetStreamCipherId(u"native.StreamToBlock");
    codec.SetBlockCipherId(u"native.AES-128");
    codec.SetPassword(u"pw");
    EXPECT_EQ(codec.Mode(), TCodecMode::cmIdle);
    own.RegisterBlockCipher(std::make_shared<TBlowFish>());
    EXPECT_EQ(codec.Mode(), TCodecMode::cmUnitialized);  // dropped; resolved again on use
    EXPECT_FALSE(codec.EncryptString(u"x").empty());
  }
  // The dying registry has told the codec, which cleared its pointer instead of keeping one to a
  // destroyed object.
  EXPECT_EQ(codec.CryptoLibrary(), nullptr);
  EXPECT_EQ(Message([&] { codec.EncryptString(u"x"); }), "TSimpleCodec.Begin_EncryptMemory - Wrong mode.");
}

TEST_F(CodecTest, ProgressHandlersCanAbort) {
  TCodec codec;
  Configure(codec, u"native.AES-128", u"pw");
  int calls = 0;
  codec.SetOnProgress([&](void* sender, int64_t) {
    EXPECT_EQ(sender, &codec);
    ++calls;
    return false;
  });
  TMemoryStream plain = StreamOf(RandomBytes(3000, 1)), cipher;
  codec.EncryptStream(plain, cipher);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(codec.isUserAborted());
  // The first report comes after 1024 bytes, and returning false there stops the work with 1976
  // bytes unread.
  EXPECT_EQ(codec.CountBytesProcessed(), 1024);
  EXPECT_EQ(cipher.GetSize(), 8 + 1024 - 16);  // the last full block is still held back

  // 513 characters are 1026 bytes, just over one step, so the abort leaves work undone and the
  // result is empty.
  EXPECT_EQ(codec.EncryptString(WideString(513, u'x')), "");
  // Only the final report says stop: the reset after it keeps the result.
  codec.SetOnProgress([&](void*, int64_t count) { return count < 2 * 600; });
  const AnsiString kept = codec.EncryptString(WideString(600, u'x'));
  EXPECT_FALSE(kept.empty());
  codec.SetOnProgress(nullptr);
  EXPECT_EQ(codec.DecryptString(kept), WideString(600, u'x'));
}

TEST_F(CodecTest, StreamsAndStatistics) {
  // Installed before the codec works, so that start and end of a run fall on the same instant.
  TFakeClock clock;
  TCodec codec;
  Configure(codec, u"native.3DES.2", u"pw");
  TMemoryStream empty, nothing;
  codec.EncryptStream(empty, nothing);
  EXPECT_EQ(nothing.GetSize(), 0);
  const Bytes data = RandomBytes(5000, 2);
  TMemoryStream plain = StreamOf(data), cipher, back;
  codec.EncryptStream(plain, cipher);
  EXPECT_EQ(cipher.GetSize(), 5008);
  // Both counters refer to the 5000 plaintext bytes; the 8 nonce bytes are left out.
  EXPECT_EQ(codec.EstimatedWorkLoad(), 5000);
  EXPECT_EQ(codec.CountBytesProcessed(), 5000);
  // The target comes first here, and cipher is not rewound after being written, so the codec must
  // start from its beginning itself.
  codec.DecryptStream(back, cipher);
  EXPECT_EQ(BytesOf(back), data);
  EXPECT_EQ(codec.Speed(), -1);  // no time passed on the fake clock
}

class CodecFileTest : public CodecTest {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's files.
    dir_ = std::filesystem::temp_directory_path() / ("h8_codec_file_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  WideString Name(const std::string& leaf) const { return W((dir_ / leaf).string()); }
  void WriteFile(const std::string& leaf, const Bytes& data) const {
    // The temporary stream is closed at the end of the statement, so the data is in the file
    // before a codec opens it.
    std::ofstream(dir_ / leaf, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  Bytes ReadFile(const std::string& leaf) const {
    std::ifstream in(dir_ / leaf, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path dir_;
};

TEST_F(CodecFileTest, FilesRoundTripAndAnExistingTargetIsCutFirst) {
  TCodec codec;
  Configure(codec, u"native.Blowfish", u"pw");
  const Bytes data = RandomBytes(2000, 3);
  WriteFile("plain", data);
  // Old content to be replaced: appending to it would give 2108 bytes instead of 2008.
  WriteFile("cipher", Bytes(100, 0xAA));
  codec.EncryptFile(Name("plain"), Name("cipher"));
  EXPECT_EQ(ReadFile("cipher").size(), 2008u);
  EXPECT_EQ(codec.EstimatedWorkLoad(), 2000);
  codec.DecryptFile(Name("again"), Name("cipher"));
  EXPECT_EQ(ReadFile("again"), data);
  EXPECT_EQ(Message([&] { codec.EncryptFile(u"", Name("cipher")); }),
            "TSimpleCodec.EncryptFile - plaintext filename parameter was empty.");
  EXPECT_EQ(Message([&] { codec.EncryptFile(Name("plain"), u""); }),
            "TSimpleCodec.EncryptFile - ciphertext filename parameter was empty.");
  EXPECT_THROW(codec.EncryptFile(Name("missing"), Name("cipher")), EFOpenError);
}

TEST_F(CodecFileTest, AFileIsNeverWorkedOntoItself) {
  TCodec codec;
  Configure(codec, u"native.AES-128", u"pw");
  const Bytes data = RandomBytes(300, 4);
  WriteFile("doc", data);
  // A hard link is a second name for the same file, so comparing paths, even normalised ones,
  // would not catch it.
  std::filesystem::create_hard_link(dir_ / "doc", dir_ / "link");
  for (const std::string& other : {std::string("doc"), std::string("./doc"), std::string("link")}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(Message([&] { codec.EncryptFile(Name("doc"), Name(other)); }),
              "TSimpleCodec.EncryptFile - plaintext and ciphertext are the same file.");
    EXPECT_EQ(Message([&] { codec.DecryptFile(Name(other), Name("doc")); }),
              "TSimpleCodec.DecryptFile - plaintext and ciphertext are the same file.");
    // The refusal must come before the target is opened for writing, since cutting it would
    // destroy the source as well.
    EXPECT_EQ(ReadFile("doc"), data);
  }
}

// A key-less custom cipher that copies its input: the codec salts messages
// of ciphers that do not declare afDoesNotNeedSalt.
class TCopyEncryptor : public IStreamEncryptor, public IStreamDecryptor {
 public:
  explicit TCopyEncryptor(TStream& out) : out_(out) {}
  // A count of 0 asks for the whole source stream, not for nothing. As no input is held back, the
  // End methods have nothing to flush.
  void Encrypt(TStream& in) override { out_.CopyFrom(in, 0); }
  void End_Encrypt() override {}
  void Decrypt(TStream& in) override { out_.CopyFrom(in, 0); }
  void End_Decrypt() override {}
  void Reset() override {}

 private:
  TStream& out_;
};

TEST_F(CodecTest, CiphersThatNeedSaltGetEightFreshBytesInFront) {
  library_.CustomCipher().SetProgId(u"copy");
  library_.CustomCipher().SetSeedByteSize(-1);
  library_.OnCustomCipherStart_Encrypt = [](TCryptographicLibrary&, TSymetricKey&, TStream& out) {
    return std::unique_ptr<IStreamEncryptor>(std::make_unique<TCopyEncryptor>(out));
  };
  library_.OnCustomCipherStart_Decrypt = [](TCryptographicLibrary&, TSymetricKey&, TStream& out) {
    return std::unique_ptr<IStreamDecryptor>(std::make_unique<TCopyEncryptor>(out));
  };
  TCodec codec;
  codec.SetCryptoLibrary(&library_);
  // A stream cipher of its own needs neither a block cipher nor a chain mode, so those ids stay
  // unset.
  codec.SetStreamCipherId(u"copy");
  codec.SetPassword(u"unused");
  TNonceSourceScope salt([](void* buffer, size_t count) { std::memset(buffer, 0x53, count); });
  const AnsiString encrypted = codec.EncryptAnsiString("data");
  TMemoryStream raw;
  DecodeBase64ToStream(encrypted, raw);
  // Eight salt bytes 53, then 64 61 74 61 for "data". Decryption has to drop the first eight
  // again.
  EXPECT_EQ(ToHex(BytesOf(raw)), "535353535353535364617461");
  EXPECT_EQ(codec.DecryptAnsiString(encrypted), "data");
}

TEST_F(CodecTest, TheBase64ConverterIsNotEncodedTwice) {
  TCodec codec;
  codec.SetCryptoLibrary(&library_);
  codec.SetStreamCipherId(u"native.base64");
  codec.SetPassword(u"unused");
  // Six bytes give 8 base64 characters. A second encoding would make 12 of them, and a salt in
  // front would also lengthen the result.
  EXPECT_EQ(codec.EncryptAnsiString("foobar"), "Zm9vYmFy");
  EXPECT_EQ(codec.DecryptAnsiString("Zm9vYmFy"), "foobar");
}

}  // namespace
