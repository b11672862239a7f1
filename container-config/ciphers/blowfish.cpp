/*
 * Expands seed bytes into Blowfish's key-dependent tables and runs 8-byte blocks through them.
 * TBlowFish makes or loads a TBlowfishKey, whose tables come from ExpandBlowfishKey or straight
 * from the store, and MakeBlockCodec copies them into a codec. Both directions share the round
 * function F and differ only in the order in which they take the P-array words. Key and codec each
 * zero their own tables on destruction.
 */
#include "blowfish.h"

#include <cstring>

#include "cipher_internal.h"
#include "platform/cipher_tables/blowfish_tables.h"
#include "platform/rtl/sysutils.h"

namespace {

constexpr int32_t kMinKeyBytes = 1;
constexpr int32_t kMaxKeyBytes = 56;

// Each byte of x, from the top, indexes its own S-box: 0x01020304 reads s[0][1], s[1][2], s[2][3]
// and s[3][4]. The sums wrap modulo 2^32; another order of add, XOR and add would give a different
// cipher.
uint32_t F(const TSBox& s, uint32_t x) {
  return ((s[0][x >> 24] + s[1][(x >> 16) & 0xFF]) ^ s[2][(x >> 8) & 0xFF]) + s[3][x & 0xFF];
}

void EncryptHalves(const TSBox& s, const TPBox& p, uint32_t& left, uint32_t& right) {
  uint32_t l = left, r = right;
  for (int i = 0; i < 16; ++i) {
    l ^= p[i];
    r ^= F(s, l);
    std::swap(l, r);
  }
  // Undoes the swap that ended the last round, so that p[16] and p[17] meet the right halves.
  std::swap(l, r);
  r ^= p[16];
  l ^= p[17];
  left = l;
  right = r;
}

void DecryptHalves(const TSBox& s, const TPBox& p, uint32_t& left, uint32_t& right) {
  uint32_t l = left, r = right;
  // Takes the P words backwards, 17 down to 2 and then 1 and 0, which undoes EncryptHalves round
  // by round.
  for (int i = 17; i > 1; --i) {
    l ^= p[i];
    r ^= F(s, l);
    std::swap(l, r);
  }
  std::swap(l, r);
  r ^= p[1];
  l ^= p[0];
  left = l;
  right = r;
}

// The key must not be empty, because k is reduced modulo key.size().
void ExpandBlowfishKey(const std::vector<uint8_t>& key, TSBox& s, TPBox& p) {
  std::memcpy(p.data(), kBlowfishInitialP, sizeof p);
  for (int box = 0; box < 4; ++box) std::memcpy(s[box].data(), kBlowfishInitialS[box], sizeof s[box]);
  size_t k = 0;
  for (uint32_t& word : p) {
    uint32_t mixed = 0;
    for (int i = 0; i < 4; ++i) {
      // Key bytes repeat across word limits: a key A B C gives the words ABCA, BCAB, CABC and so
      // on.
      mixed = (mixed << 8) | key[k];
      k = (k + 1) % key.size();
    }
    word ^= mixed;
  }
  // l and r carry over from call to call, and each call already uses the entries replaced before
  // it. The order is therefore part of the result: 9 calls fill the P-array, then 512 fill the
  // S-boxes.
  uint32_t l = 0, r = 0;
  for (size_t i = 0; i < p.size(); i += 2) {
    EncryptHalves(s, p, l, r);
    p[i] = l;
    p[i + 1] = r;
  }
  for (auto& box : s) {
    for (size_t i = 0; i < box.size(); i += 2) {
      EncryptHalves(s, p, l, r);
      box[i] = l;
      box[i + 1] = r;
    }
  }
}

void WriteWordsLittleEndian(TStream& stream, const uint32_t* words, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(words[i]), static_cast<uint8_t>(words[i] >> 8),
                              static_cast<uint8_t>(words[i] >> 16), static_cast<uint8_t>(words[i] >> 24)};
    stream.WriteBuffer(bytes, 4);
  }
}

void ReadWordsLittleEndian(TStream& stream, uint32_t* words, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint8_t b[4];
    stream.ReadBuffer(b, 4);
    words[i] = uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
  }
}

}  // namespace

// FKeySize is declared before FSeedData, so the size is read before the vector is moved from.
TBlowfishKey::TBlowfishKey(std::vector<uint8_t> key_bytes)
    : FKeySize(static_cast<int32_t>(key_bytes.size())), FSeedData(std::move(key_bytes)) {
  ExpandBlowfishKey(FSeedData, FSBox, FPBox);
}

std::unique_ptr<TBlowfishKey> TBlowfishKey::Load(TStream& store) {
  uint8_t length = 0, flag = 0;
  store.ReadBuffer(&length, 1);
  std::vector<uint8_t> bytes(length);
  store.ReadBuffer(bytes.data(), length);
  store.ReadBuffer(&flag, 1);
  if (flag == 0) {
    if (length == 0) throw Exception(u"Invalid key.");
    return std::make_unique<TBlowfishKey>(std::move(bytes));
  }
  // The unique_ptr owns the key before the tables are read, so when a short stream raises, the
  // destructor still zeroes what had arrived.
  std::unique_ptr<TBlowfishKey> key(new TBlowfishKey());
  key->FKeySize = length;
  key->FSeedData = std::move(bytes);
  ReadWordsLittleEndian(store, &key->FSBox[0][0], 1024);
  ReadWordsLittleEndian(store, key->FPBox.data(), 18);
  return key;
}

TBlowfishKey::~TBlowfishKey() { Burn(); }

void TBlowfishKey::SaveToStream(TStream& stream) {
  // The flag is 1 because the tables follow, which spares Load the expansion. A 16-byte key takes
  // 1 + 16 + 1 + 4096 + 72 = 4186 bytes.
  const uint8_t length = static_cast<uint8_t>(FSeedData.size()), flag = 1;
  stream.WriteBuffer(&length, 1);
  stream.WriteBuffer(FSeedData.data(), length);
  stream.WriteBuffer(&flag, 1);
  WriteWordsLittleEndian(stream, &FSBox[0][0], 1024);
  WriteWordsLittleEndian(stream, FPBox.data(), 18);
}

void TBlowfishKey::Burn() {
  FKeySize = 0;
  SecureZero(FSBox.data(), sizeof FSBox);
  SecureZero(FPBox.data(), sizeof FPBox);
  // Zeroing comes first, since clear() drops the size but need not overwrite the bytes.
  if (!FSeedData.empty()) SecureZero(FSeedData.data(), FSeedData.size());
  FSeedData.clear();
}

WideString TBlowFish::DefinitionURL() const { return u"B. Schneier, Description of a New Variable-Length Key, 64-Bit Block Cipher (Blowfish)"; }

std::unique_ptr<TSymetricKey> TBlowFish::GenerateKey(TStream& seed) {
  const int64_t size = seed.GetSize();
  if (size < kMinKeyBytes || size > kMaxKeyBytes) throw Exception(u"Invalid key size for Blowfish.");
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  seed.SetPosition(0);
  seed.ReadBuffer(bytes.data(), static_cast<int32_t>(size));
  return std::make_unique<TBlowfishKey>(std::move(bytes));
}

std::unique_ptr<TSymetricKey> TBlowFish::LoadKeyFromStream(TStream& store) { return TBlowfishKey::Load(store); }

std::unique_ptr<IBlockCodec> TBlowFish::MakeBlockCodec(const TSymetricKey& key) {
  // The reference cast throws std::bad_cast for a key of another class.
  return std::make_unique<TBlowfishBlockCodec>(dynamic_cast<const TBlowfishKey&>(key));
}

TBlowfishBlockCodec::TBlowfishBlockCodec(const TBlowfishKey& key) : FSBox(key.FSBox), FPBox(key.FPBox) {}

TBlowfishBlockCodec::~TBlowfishBlockCodec() {
  SecureZero(FSBox.data(), sizeof FSBox);
  SecureZero(FPBox.data(), sizeof FPBox);
}

void TBlowfishBlockCodec::Encrypt_Block(const TMemoryStream& plaintext, TMemoryStream& ciphertext) {
  const uint8_t* in = BlockIn(plaintext, 8);
  // Both halves are loaded before BlockOut, which may resize the buffer, so input and output can
  // be one stream.
  uint32_t l = LoadBigEndian32(in), r = LoadBigEndian32(in + 4);
  EncryptHalves(FSBox, FPBox, l, r);
  uint8_t* out = BlockOut(ciphertext, 8);
  StoreBigEndian32(out, l);
  StoreBigEndian32(out + 4, r);
}

void TBlowfishBlockCodec::Decrypt_Block(TMemoryStream& plaintext, const TMemoryStream& ciphertext) {
  const uint8_t* in = BlockIn(ciphertext, 8);
  uint32_t l = LoadBigEndian32(in), r = LoadBigEndian32(in + 4);
  DecryptHalves(FSBox, FPBox, l, r);
  uint8_t* out = BlockOut(plaintext, 8);
  StoreBigEndian32(out, l);
  StoreBigEndian32(out + 4, r);
}
