/*
 * Implements DES and Triple DES on 64-bit blocks held in a uint64_t, first byte most significant.
 * A key object reads its native keys from a stream and expands each one into 16 round keys;
 * MakeBlockCodec hands those to a TDESCodec, which runs one or three DesPass calls per block.
 * Encryption and decryption share DesPass and differ in the order in which the round keys are
 * taken. Key objects and codecs wipe the keys they hold when they are destroyed.
 */
#include "des.h"

#include <bit>

#include "cipher_internal.h"
#include "platform/cipher_tables/des_tables.h"
#include "platform/rtl/sysutils.h"

namespace {

// The table must hold each of 1 to 64 exactly once. An entry of 58 at index 0 sets inverse[57] to
// 1, which sends that bit back to where it came from.
constexpr std::array<uint8_t, 64> InverseOf(const uint8_t (&table)[64]) {
  std::array<uint8_t, 64> inverse{};
  for (int i = 0; i < 64; ++i) inverse[table[i] - 1] = static_cast<uint8_t>(i + 1);
  return inverse;
}
constexpr std::array<uint8_t, 64> kFP = InverseOf(kDesIP);

// Output bit i (from the most significant of out_bits) is input bit table[i]
// (from the most significant of in_bits).
uint64_t Permute(uint64_t in, int in_bits, const uint8_t* table, int out_bits) {
  uint64_t out = 0;
  for (int i = 0; i < out_bits; ++i) out = (out << 1) | ((in >> (in_bits - table[i])) & 1);
  return out;
}

uint32_t Feistel(uint32_t r, uint64_t round_key) {
  const uint64_t x = Permute(r, 32, kDesE, 48) ^ round_key;
  uint32_t s = 0;
  for (int box = 0; box < 8; ++box) {
    // The shifts run 42, 36, ... 0, so the top six bits feed the first box. The outer two bits
    // pick the row and the inner four the column: 101101 gives row 3, column 6, hence entry 54.
    const unsigned six = static_cast<unsigned>(x >> (42 - 6 * box)) & 0x3F;
    const unsigned row = ((six >> 4) & 2) | (six & 1);
    const unsigned column = (six >> 1) & 0xF;
    s = (s << 4) | kDesSBoxes[box][row * 16 + column];
  }
  return static_cast<uint32_t>(Permute(s, 32, kDesP, 32));
}

uint64_t DesPass(const TExpandedKey& key, uint64_t block, bool decrypt) {
  const uint64_t permuted = Permute(block, 64, kDesIP, 64);
  uint32_t l = static_cast<uint32_t>(permuted >> 32), r = static_cast<uint32_t>(permuted);
  for (int round = 0; round < 16; ++round) {
    const uint32_t next = l ^ Feistel(r, key[decrypt ? 15 - round : round]);
    l = r;
    r = next;
  }
  // The halves are joined with r on top, which undoes the swap of the last round. Because of this
  // the same loop decrypts when the round keys run from 15 down to 0.
  return Permute((uint64_t{r} << 32) | l, 64, kFP.data(), 64);
}

TExpandedKey ExpandDESKey(uint64_t key) {
  const uint64_t cd = Permute(key, 64, kDesPC1, 56);
  uint32_t c = static_cast<uint32_t>(cd >> 28) & 0x0FFFFFFF, d = static_cast<uint32_t>(cd) & 0x0FFFFFFF;
  TExpandedKey expanded{};
  for (int round = 0; round < 16; ++round) {
    const int n = kDesShifts[round];
    // Each half rotates within 28 bits, and the rotations add up from round to round. With n = 1,
    // 0x8000000 becomes 1: the mask drops the bit pushed past bit 27 and the right shift brings it
    // in at the bottom.
    c = ((c << n) | (c >> (28 - n))) & 0x0FFFFFFF;
    d = ((d << n) | (d >> (28 - n))) & 0x0FFFFFFF;
    expanded[round] = Permute((uint64_t{c} << 28) | d, 56, kDesPC2, 48);
  }
  return expanded;
}

uint64_t ReadKeyBytes(TStream& seed, bool check_parity) {
  uint8_t bytes[8];
  seed.ReadBuffer(bytes, 8);
  uint64_t key = 0;
  for (uint8_t b : bytes) key = (key << 8) | b;
  // The byte buffer is wiped before the parity check because the throw would skip a wipe placed
  // after it.
  SecureZero(bytes, sizeof bytes);
  if (check_parity && !HasDESParity(key)) throw Exception(u"Invalid key.");
  // Parity is set even when it was not checked, so a key made from arbitrary seed bytes passes the
  // check once it has been saved and loaded again.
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
    // Only bits 7 to 1 are counted; the old bit 0 has no influence. 0x02 has one such bit and
    // becomes 0x03, while 0x07 has two and becomes 0x06. The cast is needed because std::popcount
    // takes unsigned types only.
    const uint8_t parity = static_cast<uint8_t>(std::popcount(static_cast<unsigned>(b >> 1)) & 1);
    result = (result << 8) | static_cast<uint8_t>((b & 0xFE) | parity);
  }
  return result;
}

bool HasDESParity(uint64_t key) { return SetDESParity(key) == key; }

TDESKey::TDESKey(TStream& seed, bool check_parity)
    : FNativeKey(ReadKeyBytes(seed, check_parity)), FExpandedKey(ExpandDESKey(FNativeKey)) {}
TDESKey::~TDESKey() { Burn(); }
void TDESKey::SaveToStream(TStream& stream) { WriteKeyBytes(stream, FNativeKey); }
void TDESKey::Burn() { BurnKey(FNativeKey, FExpandedKey); }

// Members are initialized in the order the class declares them, so the first 8 bytes of the stream
// become key 1 and the next 8 key 2, and both are read before either is expanded. SaveToStream
// must write them in this same order.
T3DESKey::T3DESKey(TStream& seed, bool check_parity)
    : FNativeKey1(ReadKeyBytes(seed, check_parity)),
      FNativeKey2(ReadKeyBytes(seed, check_parity)),
      FExpandedKey1(ExpandDESKey(FNativeKey1)),
      FExpandedKey2(ExpandDESKey(FNativeKey2)) {}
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
    : T3DESKey(seed, check_parity),
      FNativeKey3(ReadKeyBytes(seed, check_parity)),
      FExpandedKey3(ExpandDESKey(FNativeKey3)) {}
// The base destructor runs after this one and burns the first two keys again, which merely
// rewrites zeros.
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
  // The reference cast throws std::bad_cast when the key belongs to another cipher.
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
  // This cast needs the three-key class: a plain T3DESKey has no third key and raises
  // std::bad_cast.
  const auto& k = dynamic_cast<const T3DESKey_KO1&>(key);
  return std::make_unique<TDESCodec>(k.FExpandedKey1, k.FExpandedKey2, k.FExpandedKey3);
}

// The two empty schedules are not read while FTriple is false.
TDESCodec::TDESCodec(const TExpandedKey& key) : FCodecKey{key, {}, {}}, FTriple(false) {}
TDESCodec::TDESCodec(const TExpandedKey& k1, const TExpandedKey& k2, const TExpandedKey& k3)
    : FCodecKey{k1, k2, k3}, FTriple(true) {}
TDESCodec::~TDESCodec() { SecureZero(FCodecKey.data(), sizeof FCodecKey); }

void TDESCodec::Encrypt_Block(const TMemoryStream& plaintext, TMemoryStream& ciphertext) {
  uint64_t v = DesPass(FCodecKey[0], LoadBlock(plaintext), false);
  // The middle pass decrypts, so with three equal keys it cancels the first pass and the result
  // equals single DES.
  if (FTriple) v = DesPass(FCodecKey[2], DesPass(FCodecKey[1], v, true), false);
  StoreBlock(ciphertext, v);
}

void TDESCodec::Decrypt_Block(TMemoryStream& plaintext, const TMemoryStream& ciphertext) {
  uint64_t v = LoadBlock(ciphertext);
  // Undoes the encryption passes from last to first: decrypt with the third key, encrypt with the
  // second, then the shared decryption with the first.
  if (FTriple) v = DesPass(FCodecKey[1], DesPass(FCodecKey[2], v, true), false);
  StoreBlock(plaintext, DesPass(FCodecKey[0], v, true));
}
