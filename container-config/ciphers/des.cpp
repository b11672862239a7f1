#include "des.h"

#include <bit>

#include "cipher_internal.h"
#include "platform/rtl/sysutils.h"

namespace {

// FIPS 46-3 tables; positions count from 1 at the most significant bit.
constexpr uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                             62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                             57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                             61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr std::array<uint8_t, 64> InverseOf(const uint8_t (&table)[64]) {
  std::array<uint8_t, 64> inverse{};
  for (int i = 0; i < 64; ++i) inverse[table[i] - 1] = static_cast<uint8_t>(i + 1);
  return inverse;
}
constexpr std::array<uint8_t, 64> kFP = InverseOf(kIP);

constexpr uint8_t kE[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                            12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                            22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                              10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                              63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                              14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr uint8_t kSBoxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2, 11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3, 4,  9, 7, 2,  13, 12, 0, 5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6, 9,  11, 5, 0, 14, 7,  11, 10, 4, 13, 1,  5,  8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2, 11, 6,  7,  12, 0, 5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7,  0, 9,  3, 4,
     6,  10, 2,  8,  5,  14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0,  11, 1, 2, 12,
     5,  10, 14, 7,  1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2, 8,  5,  11, 12, 4,  15, 13, 8, 11, 5, 6,  15,
     0,  3,  4,  7,  2,  12, 1,  10, 14, 9, 10, 6,  9,  0,  12, 11, 7,  13, 15, 1, 3,  14,
     5,  2,  8,  4,  3,  15, 0,  6,  10, 1, 13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5, 3,  15, 13, 0,  14, 9,  14, 11, 2, 12, 4,  7,
     13, 1,  5,  0,  15, 10, 3,  9,  8,  6, 4,  2,  1,  11, 10, 13, 7,  8,  15, 9, 12, 5,
     6,  3,  0,  14, 11, 8,  12, 7,  1,  14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2, 7,  12,
     9,  5,  6,  1,  13, 14, 0, 11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0, 4,  10,
     1,  13, 11, 6,  4,  3,  2, 12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9, 7,  5,  10, 6, 1,  13, 0, 11, 7, 4,  9,
     1,  10, 14, 3,  5,  12, 2,  15, 8,  6,  1, 4,  11, 13, 12, 3, 7,  14, 10, 15, 6, 8,
     0,  5,  9,  2,  6,  11, 13, 8,  1,  4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8, 4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,  1,  15, 13, 8,  10, 3,
     7,  4,  12, 5, 6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13,
     15, 3,  5,  8, 2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

// Output bit i (from the most significant of out_bits) is input bit table[i]
// (from the most significant of in_bits).
uint64_t Permute(uint64_t in, int in_bits, const uint8_t* table, int out_bits) {
  uint64_t out = 0;
  for (int i = 0; i < out_bits; ++i) out = (out << 1) | ((in >> (in_bits - table[i])) & 1);
  return out;
}

uint32_t Feistel(uint32_t r, uint64_t round_key) {
  const uint64_t x = Permute(r, 32, kE, 48) ^ round_key;
  uint32_t s = 0;
  for (int box = 0; box < 8; ++box) {
    const unsigned six = static_cast<unsigned>(x >> (42 - 6 * box)) & 0x3F;
    const unsigned row = ((six >> 4) & 2) | (six & 1);
    const unsigned column = (six >> 1) & 0xF;
    s = (s << 4) | kSBoxes[box][row * 16 + column];
  }
  return static_cast<uint32_t>(Permute(s, 32, kP, 32));
}

uint64_t DesPass(const TExpandedKey& key, uint64_t block, bool decrypt) {
  const uint64_t permuted = Permute(block, 64, kIP, 64);
  uint32_t l = static_cast<uint32_t>(permuted >> 32), r = static_cast<uint32_t>(permuted);
  for (int round = 0; round < 16; ++round) {
    const uint32_t next = l ^ Feistel(r, key[decrypt ? 15 - round : round]);
    l = r;
    r = next;
  }
  return Permute((uint64_t{r} << 32) | l, 64, kFP.data(), 64);
}

TExpandedKey ExpandKey(uint64_t key) {
  const uint64_t cd = Permute(key, 64, kPC1, 56);
  uint32_t c = static_cast<uint32_t>(cd >> 28) & 0x0FFFFFFF, d = static_cast<uint32_t>(cd) & 0x0FFFFFFF;
  TExpandedKey expanded{};
  for (int round = 0; round < 16; ++round) {
    const int n = kShifts[round];
    c = ((c << n) | (c >> (28 - n))) & 0x0FFFFFFF;
    d = ((d << n) | (d >> (28 - n))) & 0x0FFFFFFF;
    expanded[round] = Permute((uint64_t{c} << 28) | d, 56, kPC2, 48);
  }
  return expanded;
}

uint64_t ReadKeyBytes(TStream& seed, bool check_parity) {
  uint8_t bytes[8];
  seed.ReadBuffer(bytes, 8);
  uint64_t key = 0;
  for (uint8_t b : bytes) key = (key << 8) | b;
  SecureZero(bytes, sizeof bytes);
  if (check_parity && !HasDESParity(key)) throw Exception(u"Invalid key.");
  return SetDESParity(key);
}

void WriteKeyBytes(TStream& stream, uint64_t key) {
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(key >> (56 - 8 * i));
  stream.WriteBuffer(bytes, 8);
  SecureZero(bytes, sizeof bytes);
}

void BurnKey(uint64_t& native, TExpandedKey& expanded) {
  SecureZero(&native, sizeof native);
  SecureZero(expanded.data(), sizeof expanded);
}

uint64_t LoadBlock(const TMemoryStream& block) {
  const uint8_t* p = BlockIn(block, 8);
  return (uint64_t{LoadBigEndian32(p)} << 32) | LoadBigEndian32(p + 4);
}

void StoreBlock(TMemoryStream& block, uint64_t v) {
  uint8_t* p = BlockOut(block, 8);
  StoreBigEndian32(p, static_cast<uint32_t>(v >> 32));
  StoreBigEndian32(p + 4, static_cast<uint32_t>(v));
}

}  // namespace

uint64_t SetDESParity(uint64_t key) {
  uint64_t result = 0;
  for (int i = 7; i >= 0; --i) {
    const uint8_t b = static_cast<uint8_t>(key >> (8 * i));
    const uint8_t parity = static_cast<uint8_t>(std::popcount(static_cast<unsigned>(b >> 1)) & 1);
    result = (result << 8) | static_cast<uint8_t>((b & 0xFE) | parity);
  }
  return result;
}

bool HasDESParity(uint64_t key) { return SetDESParity(key) == key; }

TDESKey::TDESKey(TStream& seed, bool check_parity)
    : FNativeKey(ReadKeyBytes(seed, check_parity)), FExpandedKey(ExpandKey(FNativeKey)) {}
TDESKey::~TDESKey() { Burn(); }
void TDESKey::SaveToStream(TStream& stream) { WriteKeyBytes(stream, FNativeKey); }
void TDESKey::Burn() { BurnKey(FNativeKey, FExpandedKey); }

T3DESKey::T3DESKey(TStream& seed, bool check_parity)
    : FNativeKey1(ReadKeyBytes(seed, check_parity)),
      FNativeKey2(ReadKeyBytes(seed, check_parity)),
      FExpandedKey1(ExpandKey(FNativeKey1)),
      FExpandedKey2(ExpandKey(FNativeKey2)) {}
T3DESKey::~T3DESKey() { T3DESKey::Burn(); }
void T3DESKey::SaveToStream(TStream& stream) {
  WriteKeyBytes(stream, FNativeKey1);
  WriteKeyBytes(stream, FNativeKey2);
}
void T3DESKey::Burn() {
  BurnKey(FNativeKey1, FExpandedKey1);
  BurnKey(FNativeKey2, FExpandedKey2);
}

T3DESKey_KO1::T3DESKey_KO1(TStream& seed, bool check_parity)
    : T3DESKey(seed, check_parity), FNativeKey3(ReadKeyBytes(seed, check_parity)), FExpandedKey3(ExpandKey(FNativeKey3)) {}
T3DESKey_KO1::~T3DESKey_KO1() { T3DESKey_KO1::Burn(); }
void T3DESKey_KO1::SaveToStream(TStream& stream) {
  T3DESKey::SaveToStream(stream);
  WriteKeyBytes(stream, FNativeKey3);
}
void T3DESKey_KO1::Burn() {
  T3DESKey::Burn();
  BurnKey(FNativeKey3, FExpandedKey3);
}

WideString TDESFamilyCipher::DefinitionURL() const { return u"FIPS 46-3, Data Encryption Standard; SP 800-67"; }

TAlgorithmicFeatureSet TDES::Features() const {
  return {TAlgorithmicFeature::afCryptographicallyWeak, TAlgorithmicFeature::afOpenSourceSoftware};
}
std::unique_ptr<TSymetricKey> TDES::GenerateKey(TStream& seed) { return std::make_unique<TDESKey>(seed, false); }
std::unique_ptr<TSymetricKey> TDES::LoadKeyFromStream(TStream& store) {
  return std::make_unique<TDESKey>(store, true);
}
std::unique_ptr<IBlockCodec> TDES::MakeBlockCodec(const TSymetricKey& key) {
  return std::make_unique<TDESCodec>(dynamic_cast<const TDESKey&>(key).FExpandedKey);
}

TAlgorithmicFeatureSet T3DES::Features() const { return {TAlgorithmicFeature::afOpenSourceSoftware}; }
std::unique_ptr<TSymetricKey> T3DES::GenerateKey(TStream& seed) { return std::make_unique<T3DESKey>(seed, false); }
std::unique_ptr<TSymetricKey> T3DES::LoadKeyFromStream(TStream& store) {
  return std::make_unique<T3DESKey>(store, true);
}
std::unique_ptr<IBlockCodec> T3DES::MakeBlockCodec(const TSymetricKey& key) {
  const auto& k = dynamic_cast<const T3DESKey&>(key);
  return std::make_unique<TDESCodec>(k.FExpandedKey1, k.FExpandedKey2, k.FExpandedKey1);
}

std::unique_ptr<TSymetricKey> T3DES_KO1::GenerateKey(TStream& seed) {
  return std::make_unique<T3DESKey_KO1>(seed, false);
}
std::unique_ptr<TSymetricKey> T3DES_KO1::LoadKeyFromStream(TStream& store) {
  return std::make_unique<T3DESKey_KO1>(store, true);
}
std::unique_ptr<IBlockCodec> T3DES_KO1::MakeBlockCodec(const TSymetricKey& key) {
  const auto& k = dynamic_cast<const T3DESKey_KO1&>(key);
  return std::make_unique<TDESCodec>(k.FExpandedKey1, k.FExpandedKey2, k.FExpandedKey3);
}

TDESCodec::TDESCodec(const TExpandedKey& key) : FCodecKey{key, {}, {}}, FTriple(false) {}
TDESCodec::TDESCodec(const TExpandedKey& k1, const TExpandedKey& k2, const TExpandedKey& k3)
    : FCodecKey{k1, k2, k3}, FTriple(true) {}
TDESCodec::~TDESCodec() { SecureZero(FCodecKey.data(), sizeof FCodecKey); }

void TDESCodec::Encrypt_Block(const TMemoryStream& plaintext, TMemoryStream& ciphertext) {
  uint64_t v = DesPass(FCodecKey[0], LoadBlock(plaintext), false);
  if (FTriple) v = DesPass(FCodecKey[2], DesPass(FCodecKey[1], v, true), false);
  StoreBlock(ciphertext, v);
}

void TDESCodec::Decrypt_Block(TMemoryStream& plaintext, const TMemoryStream& ciphertext) {
  uint64_t v = LoadBlock(ciphertext);
  if (FTriple) v = DesPass(FCodecKey[1], DesPass(FCodecKey[2], v, true), false);
  StoreBlock(plaintext, DesPass(FCodecKey[0], v, true));
}
