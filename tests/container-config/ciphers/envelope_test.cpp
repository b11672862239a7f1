/*
 * Compares the envelopes of the block-mode adapter with ones computed separately from single
 * OpenSSL block encryptions. A non-empty text becomes an 8-byte nonce header followed by cipher
 * text of the same length as the plain text. Pass drives an encryptor or decryptor piece by piece,
 * and FixedNonce replaces the nonce source while it lives, so that the adapter and
 * ReferenceEnvelope start from the same header. The remaining tests cover keys, reuse of an
 * encryptor, binding a cipher through a selector, and the write stream that drops a leading salt.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "container-config/ciphers/aes.h"
#include "container-config/ciphers/blowfish.h"
#include "container-config/ciphers/cbc.h"
#include "container-config/ciphers/cfb_8bit.h"
#include "container-config/ciphers/des.h"
#include "container-config/ciphers/desalination_write_stream.h"
#include "container-config/ciphers/nonce_source.h"
#include "container-config/ciphers/stream_to_block.h"
#include "platform/rtl/exception.h"
#include "test_support.h"

namespace {

// The envelope built from the oracle's single-block encryption and the
// envelope's own formulas; never from the code under test.
Bytes ReferenceEnvelope(OracleCipher oracle, const Bytes& key, size_t b, const Bytes& nonce, const Bytes& plain) {
  // Empty text has no header either: the envelope is 0 bytes, not 8.
  if (plain.empty()) return {};
  auto E = [&](const Bytes& block) { return OracleEncryptBlock(oracle, key, block); };
  auto Xor = [](Bytes a, const Bytes& b2) {
    for (size_t i = 0; i < a.size(); ++i) a[i] ^= b2[i];
    return a;
  };
  Bytes out(nonce.begin(), nonce.begin() + 8);
  Bytes iv(nonce.begin(), nonce.begin() + 8);
  // Zeros fill the start value up to the block size. With 16-byte blocks it is 8 nonce bytes and 8
  // zeros; with 8-byte blocks nothing is added.
  iv.resize(b, 0);
  const size_t n = plain.size();
  // A text shorter than one block has no full block to borrow from, so it is encrypted byte by
  // byte in 8-bit CFB: the first byte of the encrypted register masks the plain byte, then the
  // register shifts by one and takes in the cipher byte.
  if (n < b) {
    Bytes reg = iv;
    for (uint8_t p : plain) {
      const uint8_t c = E(reg)[0] ^ p;
      out.push_back(c);
      reg.erase(reg.begin());
      reg.push_back(c);
    }
    return out;
  }
  const size_t k = n / b, r = n % b;
  // With a remainder, the last full block is kept out of the plain chain because it shares its
  // cipher text with the short tail. For n = 37 and b = 16, k is 2, r is 5 and one block is
  // chained normally.
  const size_t plain_cbc = r == 0 ? k : k - 1;
  Bytes s = iv;
  for (size_t i = 0; i < plain_cbc; ++i) {
    s = E(Xor(Bytes(plain.begin() + i * b, plain.begin() + (i + 1) * b), s));
    out.insert(out.end(), s.begin(), s.end());
  }
  if (r == 0) return out;
  // Cipher text stealing: x encrypts the last full block, and its bytes from r on pad the tail to
  // a full block y. Both x and y are chained to s, not y to x. For n = 37 the output after the
  // header is 16 + 16 + 5 bytes, the last 5 being the start of x; the other 11 bytes of x are
  // recovered by decrypting c_star.
  const Bytes x = E(Xor(Bytes(plain.begin() + (k - 1) * b, plain.begin() + k * b), s));
  Bytes y(plain.begin() + k * b, plain.end());
  y.insert(y.end(), x.begin() + r, x.end());
  const Bytes c_star = E(Xor(y, s));
  out.insert(out.end(), c_star.begin(), c_star.end());
  out.insert(out.end(), x.begin(), x.begin() + r);
  return out;
}

// Pairs a cipher under test with the oracle that must give the same blocks for the same key bytes.
// Both AES sizes share one oracle, which takes the key length from the key itself.
struct CipherCase {
  const char* name;
  std::shared_ptr<IBlockCipher> cipher;
  OracleCipher oracle;
};

std::vector<CipherCase> Ciphers() {
  return {{"AES-128", std::make_shared<TAES>(128), OracleCipher::AES},
          {"AES-256", std::make_shared<TAES>(256), OracleCipher::AES},
          {"3DES.2", std::make_shared<T3DES>(), OracleCipher::TripleDES2},
          {"Blowfish", std::make_shared<TBlowFish>(), OracleCipher::Blowfish}};
}

// Encrypts or decrypts through the adapter, feeding chunks of the given size.
Bytes Pass(TStreamToBlock_Adapter& adapter, TSymetricKey& key, const Bytes& input, size_t chunk, bool encrypt) {
  TMemoryStream output;
  std::unique_ptr<IStreamEncryptor> encryptor;
  std::unique_ptr<IStreamDecryptor> decryptor;
  if (encrypt) {
    encryptor = adapter.Start_Encrypt(key, output);
  } else {
    decryptor = adapter.Start_Decrypt(key, output);
  }
  // The test for at == 0 lets an empty input through once, so the adapter also sees an empty
  // piece. For other input the chunk must be greater than 0, or the loop would not advance.
  for (size_t at = 0; at < input.size() || at == 0; at += chunk) {
    TMemoryStream piece = StreamOf(Bytes(input.begin() + at, input.begin() + std::min(at + chunk, input.size())));
    if (encrypt) {
      encryptor->Encrypt(piece);
    } else {
      decryptor->Decrypt(piece);
    }
    if (input.empty()) break;
  }
  // How the last blocks are encrypted depends on where the text ends, so the output is complete
  // only after the End call.
  if (encrypt) {
    encryptor->End_Encrypt();
  } else {
    decryptor->End_Decrypt();
  }
  return BytesOf(output);
}

// Hands out the same 8 bytes for each nonce drawn during its lifetime and counts the draws. The
// lambda holds this, so the object has to stay where it was built. scope_ is declared last: it is
// installed after nonce_ and draws_ exist and removed before they are destroyed.
class FixedNonce {
 public:
  explicit FixedNonce(Bytes nonce)
      : nonce_(std::move(nonce)), scope_([this](void* buffer, size_t count) {
          // A fatal assertion leaves the lambda before the copy, so a request of another size
          // fails the test without touching the buffer.
          ASSERT_EQ(count, 8u);
          std::memcpy(buffer, nonce_.data(), 8);
          ++draws_;
        }) {}
  int draws() const { return draws_; }

 private:
  Bytes nonce_;
  int draws_ = 0;
  TNonceSourceScope scope_;
};

TEST(EnvelopeTest, EveryLengthMatchesTheReferenceBuiltFromTheOracle) {
  for (const auto& c : Ciphers()) {
    SCOPED_TRACE(c.name);
    // BlockSize counts bits; the lengths below are in bytes.
    const size_t b = static_cast<size_t>(c.cipher->BlockSize() / 8);
    TStreamToBlock_Adapter adapter(c.cipher, std::make_shared<TCBC>(), {});
    // Runs through the short form, whole blocks and each possible remainder: 0 to 83 bytes for
    // 16-byte blocks, 0 to 43 for 8-byte blocks.
    for (size_t n = 0; n <= 5 * b + 3; ++n) {
      SCOPED_TRACE(n);
      // The generator seeds depend on n alone, so a failure can be repeated, and the offsets 1,
      // 1000 and 2000 keep key, nonce and text from sharing one sequence.
      const Bytes seed = RandomBytes(static_cast<size_t>(c.cipher->SeedByteSize()), static_cast<uint32_t>(n + 1));
      const Bytes nonce = RandomBytes(8, static_cast<uint32_t>(n + 1000));
      const Bytes plain = RandomBytes(n, static_cast<uint32_t>(n + 2000));
      TMemoryStream seed_stream = StreamOf(seed);
      auto key = adapter.GenerateKey(seed_stream);
      FixedNonce fixed(nonce);
      // Size plus one feeds the text in a single piece and keeps the chunk above 0 for empty text.
      const Bytes envelope = Pass(adapter, *key, plain, plain.size() + 1, true);
      // The oracle gets the seed directly as its key, so this also checks that GenerateKey uses
      // the seed bytes unchanged.
      EXPECT_EQ(ToHex(envelope), ToHex(ReferenceEnvelope(c.oracle, seed, b, nonce, plain)));
      EXPECT_EQ(envelope.size(), n == 0 ? 0 : n + 8);
      EXPECT_EQ(Pass(adapter, *key, envelope, envelope.size() + 1, false), plain);
    }
  }
}

TEST(EnvelopeTest, ChunkingNeverChangesTheOutput) {
  for (const auto& c : Ciphers()) {
    SCOPED_TRACE(c.name);
    TStreamToBlock_Adapter adapter(c.cipher, std::make_shared<TCBC>(), {});
    TMemoryStream seed = StreamOf(RandomBytes(static_cast<size_t>(c.cipher->SeedByteSize()), 77));
    auto key = adapter.GenerateKey(seed);
    // Without a fixed nonce each encryption would draw its own header and could not be compared
    // with the others.
    FixedNonce fixed(Hex("0011223344556677"));
    // 5 bytes take the short form, 16 are whole blocks, and 37 and 2500 leave remainders of 5 and
    // 4 for both block sizes.
    for (size_t n : {size_t{5}, size_t{16}, size_t{37}, size_t{2500}}) {
      SCOPED_TRACE(n);
      const Bytes plain = RandomBytes(n, static_cast<uint32_t>(n));
      const Bytes whole = Pass(adapter, *key, plain, n, true);
      for (size_t chunk : {size_t{1}, size_t{3}, size_t{8}, size_t{17}, size_t{1024}}) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(Pass(adapter, *key, plain, chunk, true), whole);
        // The header may be split too.
        EXPECT_EQ(Pass(adapter, *key, whole, chunk, false), plain);
      }
    }
  }
}

TEST(EnvelopeTest, EmptyAndHeaderOnlyTextsGiveNothing) {
  TStreamToBlock_Adapter adapter(std::make_shared<TAES>(128), std::make_shared<TCBC>(), {});
  TMemoryStream seed = StreamOf(Bytes(16, 1));
  auto key = adapter.GenerateKey(seed);
  FixedNonce fixed(Bytes(8, 0xEE));
  EXPECT_TRUE(Pass(adapter, *key, Bytes{}, 1, true).empty());
  // Empty text must not even draw a nonce.
  EXPECT_EQ(fixed.draws(), 0);
  // A missing, partial or complete header with no cipher text behind it decrypts to nothing,
  // without raising.
  for (size_t n : {size_t{0}, size_t{3}, size_t{8}}) EXPECT_TRUE(Pass(adapter, *key, Bytes(n, 0x42), 1, false).empty());
}

TEST(EnvelopeTest, FreshNoncesMakeEveryEnvelopeDifferent) {
  TStreamToBlock_Adapter adapter(std::make_shared<TBlowFish>(), std::make_shared<TCBC>(), {});
  TMemoryStream seed = StreamOf(Ascii("password"));
  auto key = adapter.GenerateKey(seed);
  const Bytes plain = Ascii("the same text, twice");
  // No FixedNonce here, so each call draws its header from the default source. The 20 bytes of
  // text leave a remainder of 4 with 8-byte blocks.
  const Bytes a = Pass(adapter, *key, plain, 100, true), b2 = Pass(adapter, *key, plain, 100, true);
  ASSERT_EQ(a.size(), b2.size());
  EXPECT_NE(Bytes(a.begin(), a.begin() + 8), Bytes(b2.begin(), b2.begin() + 8));
  EXPECT_EQ(Pass(adapter, *key, a, 100, false), plain);
  EXPECT_EQ(Pass(adapter, *key, b2, 100, false), plain);
}

TEST(EnvelopeTest, WrongKeyGivesWrongTextOfTheRightLength) {
  TStreamToBlock_Adapter adapter(std::make_shared<TAES>(128), std::make_shared<TCBC>(), {});
  TMemoryStream s1 = StreamOf(Bytes(16, 1)), s2 = StreamOf(Bytes(16, 2));
  auto right = adapter.GenerateKey(s1), wrong = adapter.GenerateKey(s2);
  // One length for each form: short, whole block and remainder. A wrong key raises nothing; it
  // shows only in the garbled text.
  for (size_t n : {size_t{4}, size_t{16}, size_t{21}}) {
    const Bytes plain = RandomBytes(n, 3);
    const Bytes decrypted = Pass(adapter, *wrong, Pass(adapter, *right, plain, n, true), 64, false);
    EXPECT_EQ(decrypted.size(), n);
    EXPECT_NE(decrypted, plain);
  }
}

TEST(EnvelopeTest, AResetEncryptorEncryptsTheNextMessageAsAFreshOne) {
  TStreamToBlock_Adapter adapter(std::make_shared<TAES>(128), std::make_shared<TCBC>(), {});
  TMemoryStream seed = StreamOf(Bytes(16, 9));
  auto key = adapter.GenerateKey(seed);
  FixedNonce fixed(Hex("EFCDAB8967452301"));
  const Bytes long_text = RandomBytes(40, 40);
  TMemoryStream reused;
  auto encryptor = adapter.Start_Encrypt(*key, reused);
  TMemoryStream short_text = StreamOf(Bytes(3, 0x61));
  encryptor->Encrypt(short_text);
  encryptor->End_Encrypt();
  // Taken before the second message is appended to the same output; 8 header bytes and 3 text
  // bytes make 11.
  const int64_t first_size = reused.GetSize();
  TMemoryStream long_stream = StreamOf(long_text);
  encryptor->Encrypt(long_stream);
  encryptor->End_Encrypt();
  const Bytes all = BytesOf(reused);
  EXPECT_EQ(first_size, 11);
  // The second message starts where the first ended. The shared fixed nonce makes it comparable
  // with the output of a new encryptor, so a register or leftover bytes kept from the first
  // message would show here.
  EXPECT_EQ(Bytes(all.begin() + first_size, all.end()), Pass(adapter, *key, long_text, 40, true));
}

TEST(EnvelopeTest, AdapterIdentityAndParameterizing) {
  // Built without a cipher, the adapter is only a prototype: it has no seed size, gives no key and
  // is its own control object.
  TStreamToBlock_Adapter prototype;
  EXPECT_EQ(prototype.ProgId(), u"native.StreamToBlock");
  EXPECT_EQ(prototype.DisplayName(), u"Block mode");
  EXPECT_EQ(prototype.Features().Bits(), 10369u);
  EXPECT_EQ(prototype.SeedByteSize(), -1);
  EXPECT_EQ(prototype.ControlObject(), &prototype);
  TMemoryStream empty;
  EXPECT_EQ(prototype.GenerateKey(empty), nullptr);
  EXPECT_EQ(prototype.Parameterize(nullptr), nullptr);

  struct Selector : IBlockCipherSelectorEx2 {
    std::shared_ptr<IBlockCipher> cipher;
    std::shared_ptr<IBlockChainingModel> mode;
    TSymetricEncryptionOptionSet options;
    std::shared_ptr<IBlockCipher> GetBlockCipher() override { return cipher; }
    std::shared_ptr<IBlockChainingModel> GetChainMode() override { return mode; }
    TSymetricEncryptionOptionSet GetAdvancedOptions2() override { return options; }
  } selector;
  EXPECT_EQ(prototype.Parameterize(&selector), nullptr);  // offers nothing
  auto blowfish = std::make_shared<TBlowFish>();
  selector.cipher = blowfish;
  selector.mode = std::make_shared<TCBC>();
  // Parameterize returns a new adapter that takes its name, seed size and control object from the
  // chosen cipher.
  auto bound = std::dynamic_pointer_cast<TStreamToBlock_Adapter>(prototype.Parameterize(&selector));
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->BlockCipher(), blowfish);
  EXPECT_EQ(bound->DisplayName(), u"Blowfish");
  EXPECT_EQ(bound->SeedByteSize(), 8);
  EXPECT_EQ(bound->ControlObject(), static_cast<const IControlObject*>(blowfish.get()));
  EXPECT_EQ(bound->Parameterize(&selector), nullptr);  // already complete
  EXPECT_EQ(prototype.BlockCipher(), nullptr);           // the prototype is never changed

  selector.options = {TSymetricEncryptionOption::optOpenSSL_CompatibilityMode};
  // The option does not prevent binding or making a key; the refusal comes from Start_Encrypt.
  auto compat = prototype.Parameterize(&selector);
  TMemoryStream seed = StreamOf(Bytes(8, 1)), out;
  auto key = compat->GenerateKey(seed);
  try {
    compat->Start_Encrypt(*key, out);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"OpenSSL Compability mode requires an explicit IV (except ECB mode).");
  }
}

TEST(EnvelopeTest, ConfiguredCfb8ModeStreamsEveryLength) {
  // CFB is the configured mode here, so it also runs for texts of a block or more, where the CBC
  // adapter would chain blocks.
  TStreamToBlock_Adapter adapter(std::make_shared<TAES>(128), std::make_shared<TCFB_8Bit>(), {});
  TMemoryStream seed = StreamOf(Hex("2B7E151628AED2A6ABF7158809CF4F3C"));
  auto key = adapter.GenerateKey(seed);
  // SP 800-38A F.3.7 with an IV whose last 8 bytes are zero is not
  // published; check the round trip and the length over block boundaries.
  for (size_t n : {size_t{1}, size_t{16}, size_t{33}}) {
    const Bytes plain = RandomBytes(n, 5);
    // Chunks of 7 and 5 do not divide the 16-byte block, and 5 also splits the 8-byte header.
    const Bytes envelope = Pass(adapter, *key, plain, 7, true);
    EXPECT_EQ(envelope.size(), n + 8);
    EXPECT_EQ(Pass(adapter, *key, envelope, 5, false), plain);
  }
}

TEST(DesalinationWriteStreamTest, DropsTheSaltThenPassesTheRest) {
  TMemoryStream fresh;
  TDesalinationWriteStream absorber(&fresh, 5);
  // The salt is 5 bytes long: "abc" is dropped whole, then "de", and "fgh" goes through. Dropped
  // bytes still count as written, so the caller sees complete writes.
  EXPECT_EQ(absorber.Write("abc", 3), 3);
  EXPECT_EQ(absorber.Write("defgh", 5), 5);
  EXPECT_EQ(absorber.Write("x", 0), 0);
  EXPECT_EQ(BytesOf(fresh), Ascii("fgh"));
  char buffer[4];
  EXPECT_EQ(absorber.Read(buffer, 4), 0);
  // The size stays 0 although three bytes have reached the target.
  EXPECT_EQ(absorber.GetSize(), 0);
  EXPECT_EQ(absorber.Seek(1, TSeekOrigin::soBeginning), 1);
  TDesalinationWriteStream nowhere(nullptr, 2);
  // Without a target the 2 salt bytes are still counted, but the 2 bytes behind them are not, so 2
  // of 4 are reported.
  EXPECT_EQ(nowhere.Write("abcd", 4), 2);
  EXPECT_EQ(nowhere.Seek(3, TSeekOrigin::soBeginning), 0);
}

}  // namespace
