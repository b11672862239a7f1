/*
 * Checks the SHA-1 wrapper and the Base64 routines against published vectors and OpenSSL. A hash
 * runs from Begin_Hash through UpdateMemory calls to End_Hash, after which HashOutputValue holds
 * the digest; the calls for strings, streams and files do the whole run at once. The Base64 part
 * covers encoding, the decoder's rules for padding and foreign characters, and a converter that
 * does the same work on a text fed in pieces.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>

#include "container-config/ciphers/base64.h"
#include "container-config/ciphers/base64_converter.h"
#include "container-config/ciphers/sha1.h"
#include "container-config/ciphers/simple_hash.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"
#include "test_support.h"

namespace {

std::string DigestHex(TSimpleHash& hash) { return ToHex(BytesOf(hash.HashOutputValue())); }

class SimpleHashTest : public ::testing::Test {
 protected:
  // The algorithm must be set before hashing starts; Begin_Hash raises without one.
  void SetUp() override { hash_.SetHash(std::make_shared<TSHA1>()); }
  TSimpleHash hash_;
};

TEST_F(SimpleHashTest, Sha1ReproducesFips180) {
  // The 56-character message needs a second block, since SHA-1 padding adds at least 9 bytes and
  // 56 + 9 is more than 64. The million letters fill exactly 15625 blocks before padding.
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {{"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
               {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
               {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
               {std::string(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.size());
    hash_.HashAnsiString(c.message);
    EXPECT_EQ(DigestHex(hash_), c.digest);
  }
  TSHA1_Hasher hasher;
  std::string digest = hasher.SelfTestDigest();
  // The hasher's own digest text may contain blanks, which DigestHex does not write.
  std::erase(digest, ' ');
  hash_.HashAnsiString(hasher.SelfTestInput());
  EXPECT_EQ(DigestHex(hash_), digest);
}

TEST_F(SimpleHashTest, EveryLengthAroundTheBlockBoundariesAgreesWithTheOracle) {
  const Bytes data = RandomBytes(300, 17);
  // Goes past four 64-byte blocks and includes 55 and 56, where the padding starts to need another
  // block. Pieces of 7 do not divide 64, so the first boundary falls inside the tenth piece. For n
  // = 0 there is no UpdateMemory call at all.
  for (size_t n = 0; n <= 300; ++n) {
    SCOPED_TRACE(n);
    hash_.Begin_Hash();
    // Fed in uneven pieces so that blocks fill across calls.
    for (size_t at = 0; at < n; at += 7) hash_.UpdateMemory(data.data() + at, static_cast<int32_t>(std::min<size_t>(7, n - at)));
    hash_.End_Hash();
    Bytes expected(20);
    SHA1(data.data(), n, expected.data());
    EXPECT_EQ(BytesOf(hash_.HashOutputValue()), expected);
  }
}

TEST_F(SimpleHashTest, HashStringUsesUtf16LittleEndianBytes) {
  hash_.HashString(u"abc");
  const Bytes utf16 = {'a', 0, 'b', 0, 'c', 0};
  Bytes expected(20);
  SHA1(utf16.data(), utf16.size(), expected.data());
  EXPECT_EQ(BytesOf(hash_.HashOutputValue()), expected);
  // The digest stream is left at its start, ready for reading.
  EXPECT_EQ(hash_.HashOutputValue().Position(), 0);
}

TEST_F(SimpleHashTest, StreamsAndFilesHashTheirWholeContent) {
  const Bytes data = RandomBytes(1000, 3);
  Bytes expected(20);
  SHA1(data.data(), data.size(), expected.data());
  TMemoryStream stream = StreamOf(data);
  stream.SetPosition(500);  // rewound first
  hash_.HashStream(stream);
  EXPECT_EQ(BytesOf(hash_.HashOutputValue()), expected);

  const auto path = std::filesystem::temp_directory_path() / "h8_simple_hash_test.bin";
  // The temporary file stream closes at the end of this statement, so the content is on disk
  // before HashFile opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), 1000);
  hash_.HashFile(W(path.string()));
  EXPECT_EQ(BytesOf(hash_.HashOutputValue()), expected);
  EXPECT_EQ(FileSizeOf(W(path.string())), 1000);
  std::filesystem::remove(path);
  // A file that does not exist has size 0 and raises nothing.
  EXPECT_EQ(FileSizeOf(W(path.string())), 0);
}

TEST_F(SimpleHashTest, ProgressCanAbortAndMisuseRaises) {
  std::vector<int64_t> reports;
  // The return value decides whether hashing goes on. 64 is below 128 and continues; 128 is not
  // and aborts, so the rest of the 1000 bytes gives no further report and the output stays empty.
  hash_.SetOnProgress([&](void* sender, int64_t count) {
    EXPECT_EQ(sender, &hash_);
    reports.push_back(count);
    return count < 128;
  });
  hash_.HashAnsiString(std::string(1000, 'x'));
  EXPECT_EQ(reports, (std::vector<int64_t>{64, 128}));
  EXPECT_TRUE(hash_.isUserAborted());
  EXPECT_FALSE(hash_.isHashing());
  EXPECT_EQ(hash_.HashOutputValue().Size(), 0);

  try {
    // The abort has already ended the run, so more data is refused just as if Begin_Hash had not
    // been called.
    hash_.UpdateMemory("a", 1);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"TSimpleHash.UpdateMemory - hashing not started.");
  }
  TSimpleHash bare;
  try {
    bare.Begin_Hash();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"TSimpleHash.Begin_Hash - without undefined hash algorithm.");
  }
}

TEST(Base64Test, Rfc4648Vectors) {
  // Lengths 0 to 6 go twice through the padding cycle: one byte over gives two padding characters,
  // two bytes over give one.
  const struct {
    const char* input;
    const char* encoded;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    TMemoryStream in = StreamOf(Ascii(c.input));
    EXPECT_EQ(EncodeStreamBase64(in), c.encoded);
    TMemoryStream out;
    DecodeBase64ToStream(c.encoded, out);
    EXPECT_EQ(BytesOf(out), Ascii(c.input));
  }
}

TEST(Base64Test, TrailingCharactersAndCharactersAfterPaddingAreIgnored) {
  // Decoding goes by groups of four. An incomplete last group is dropped, so "Zm9vYmF" gives
  // "foo". Padding ends its own group only: "Zg==" gives "f" and the next group "Zm8=" still gives
  // "fo". A single character before the padding carries 6 bits, too few for a byte.
  const struct {
    const char* text;
    const char* bytes;
  } cases[] = {{"Zm9vY", "foo"}, {"Zm9vYm", "foo"}, {"Zm9vYmF", "foo"}, {"Zg=A", "f"}, {"Zg==Zm8=", "ffo"}, {"Z===", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TMemoryStream out;
    DecodeBase64ToStream(c.text, out);
    EXPECT_EQ(BytesOf(out), Ascii(c.bytes));
  }
}

TEST(Base64Test, CharactersOutsideTheAlphabetAreRefused) {
  // Line breaks and blanks are refused too, not skipped. The byte 0xFF is negative where char is
  // signed, so it also tests how the decoder looks characters up.
  for (const char* text : {"Zm9v\r\nZm9v", "Zm 9", "Zm9v!A==", "\xFFZm9"}) {
    SCOPED_TRACE(text);
    TMemoryStream out;
    try {
      DecodeBase64ToStream(text, out);
      FAIL();
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), u"Invalid Base64 text.");
    }
  }
}

TEST(Base64Test, RandomDataRoundTripsAndAgreesWithTheOracle) {
  for (size_t n = 0; n < 80; ++n) {
    SCOPED_TRACE(n);
    const Bytes data = RandomBytes(n, static_cast<uint32_t>(n));
    TMemoryStream in = StreamOf(data);
    const AnsiString text = EncodeStreamBase64(in);
    // Each started group of 3 bytes gives 4 characters, so n = 4 gives 8. EVP_EncodeBlock adds a
    // closing zero, which needs the extra byte and is cut off afterwards.
    std::string oracle(4 * ((n + 2) / 3) + 1, '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(oracle.data()), data.data(), static_cast<int>(n));
    oracle.resize(4 * ((n + 2) / 3));
    EXPECT_EQ(text, oracle);
    TMemoryStream out;
    DecodeBase64ToStream(text, out);
    EXPECT_EQ(BytesOf(out), data);
  }
}

TEST(Base64Test, ByteStringsAndStreams) {
  TMemoryStream s;
  // The explicit length keeps the zero byte inside the string. Reading begins at the current
  // position, so position 1 leaves two bytes.
  ByteStringToStream(std::string("a\0b", 3), s);
  s.SetPosition(1);
  EXPECT_EQ(StreamToByteString(s), std::string("\0b", 2));
}

TEST(Base64ConverterTest, EncodesInGroupsLikeTheWholeMessage) {
  TBase64Converter converter;
  EXPECT_EQ(converter.Features().Bits(), (1u << 0) | (1u << 9));
  EXPECT_EQ(converter.SeedByteSize(), -1);
  TMemoryStream seed;
  auto key = converter.GenerateKey(seed);
  const Bytes data = RandomBytes(1000, 21);
  TMemoryStream whole = StreamOf(data);
  const AnsiString expected = EncodeStreamBase64(whole);

  TMemoryStream encoded;
  auto encryptor = converter.Start_Encrypt(*key, encoded);
  // 137 is 45 groups of three and 2 bytes, so pieces end inside a group. The encryptor has to
  // carry those bytes into the next call, or padding would appear in the middle of the text.
  for (size_t at = 0; at < data.size(); at += 137) {
    TMemoryStream chunk = StreamOf(Bytes(data.begin() + at, data.begin() + std::min<size_t>(at + 137, data.size())));
    encryptor->Encrypt(chunk);
  }
  encryptor->End_Encrypt();
  // StreamToByteString reads from the current position, which is at the end after writing.
  encoded.SetPosition(0);
  EXPECT_EQ(StreamToByteString(encoded), expected);

  TMemoryStream decoded;
  auto decryptor = converter.Start_Decrypt(*key, decoded);
  TMemoryStream text = StreamOf(Ascii(expected));
  decryptor->Decrypt(text);
  decryptor->End_Decrypt();
  EXPECT_EQ(BytesOf(decoded), data);
}

}  // namespace
