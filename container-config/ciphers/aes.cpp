/*
 * Expands an AES key into round-key words and runs the cipher over single 16-byte blocks. The
 * S-boxes and multiplication tables are worked out at compile time from field arithmetic, so the
 * round steps are plain table lookups. TAES checks the key size and creates both keys and codecs;
 * a TAESKey expands its schedule on construction, and a codec copies that schedule and walks it
 * forwards to encrypt or backwards to decrypt. Each block passes through the codec's State member,
 * so one codec cannot serve two threads at once.
 */
#include "aes.h"

#include <cstring>

#include "cipher_internal.h"
#include "platform/rtl/format.h"
#include "platform/rtl/sysutils.h"

namespace {

// Multiplies in GF(2^8) by shift and add, where adding is XOR. When doubling pushes out the top
// bit, 0x1B folds it back: GfMul(0x80, 2) gives 0x1B.
constexpr uint8_t GfMul(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  while (b != 0) {
    if (b & 1) product ^= a;
    a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
    b >>= 1;
  }
  return product;
}

// The cast drops the bits shifted above the byte: 0x81 rotated by 1 is 0x103 before it and 0x03
// after.
constexpr uint8_t RotateLeft8(uint8_t v, int n) { return static_cast<uint8_t>((v << n) | (v >> (8 - n))); }

// The S-box of FIPS 197 section 5.1.1: the multiplicative inverse in GF(2^8)
// followed by the affine transformation; computed here instead of typed in.
// The inverse comes from powers of the generator 3 (exp and log tables).
constexpr std::array<uint8_t, 256> MakeSBox() {
  std::array<uint8_t, 256> exp{}, log{};
  uint8_t power = 1;
  for (int i = 0; i < 255; ++i) {
    exp[i] = power;
    log[power] = static_cast<uint8_t>(i);
    power = GfMul(power, 3);
  }
  std::array<uint8_t, 256> box{};
  for (int x = 0; x < 256; ++x) {
    // 0 has no inverse and maps to itself. The modulo matters for x = 1, whose log is 0: index 255
    // was never filled, while index 0 holds the right answer, 1.
    const uint8_t inverse = x == 0 ? 0 : exp[(255 - log[x]) % 255];
    box[x] = static_cast<uint8_t>(inverse ^ RotateLeft8(inverse, 1) ^ RotateLeft8(inverse, 2) ^
                                  RotateLeft8(inverse, 3) ^ RotateLeft8(inverse, 4) ^ 0x63);
  }
  return box;
}

// Works only because the box is a permutation: each output value occurs once, so every slot gets
// filled.
constexpr std::array<uint8_t, 256> Invert(const std::array<uint8_t, 256>& box) {
  std::array<uint8_t, 256> inverse{};
  for (int x = 0; x < 256; ++x) inverse[box[x]] = static_cast<uint8_t>(x);
  return inverse;
}

constexpr std::array<uint8_t, 256> MakeMulTable(uint8_t factor) {
  std::array<uint8_t, 256> table{};
  for (int x = 0; x < 256; ++x) table[x] = GfMul(static_cast<uint8_t>(x), factor);
  return table;
}

constexpr std::array<uint8_t, 256> kSBox = MakeSBox();
constexpr std::array<uint8_t, 256> kInvSBox = Invert(kSBox);
constexpr std::array<uint8_t, 256> kMul2 = MakeMulTable(2);
constexpr std::array<uint8_t, 256> kMul3 = MakeMulTable(3);
constexpr std::array<uint8_t, 256> kMul9 = MakeMulTable(9);
constexpr std::array<uint8_t, 256> kMul11 = MakeMulTable(11);
constexpr std::array<uint8_t, 256> kMul13 = MakeMulTable(13);
constexpr std::array<uint8_t, 256> kMul14 = MakeMulTable(14);
// Stops the build if the computed box is wrong: 0 tests the affine constant alone, 0x53 the
// inverse as well.
static_assert(kSBox[0x00] == 0x63 && kSBox[0x53] == 0xED, "FIPS 197 figure 7");

uint32_t SubWord(uint32_t w) {
  return (uint32_t{kSBox[w >> 24]} << 24) | (uint32_t{kSBox[(w >> 16) & 0xFF]} << 16) |
         (uint32_t{kSBox[(w >> 8) & 0xFF]} << 8) | kSBox[w & 0xFF];
}

using TState = std::array<uint8_t, 16>;  // byte r + 4c is row r, column c

// The highest byte of a key word goes to row 0, matching the big-endian loading of the key.
void AddRoundKey(TState& s, const uint32_t* round_key) {
  for (int c = 0; c < 4; ++c) {
    const uint32_t k = round_key[c];
    s[4 * c] ^= static_cast<uint8_t>(k >> 24);
    s[4 * c + 1] ^= static_cast<uint8_t>(k >> 16);
    s[4 * c + 2] ^= static_cast<uint8_t>(k >> 8);
    s[4 * c + 3] ^= static_cast<uint8_t>(k);
  }
}

// Row r moves by r columns, left to encrypt and right to decrypt: column 0 of row 1 comes from
// column 1 or column 3. Substituting and shifting can share one pass because the substitution
// ignores a byte's position.
void SubBytesShiftRows(TState& s, const std::array<uint8_t, 256>& box, bool inverse) {
  // The copy is needed because the loop overwrites bytes that later columns still have to read.
  const TState in = s;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      const int from = inverse ? (c + 4 - r) % 4 : (c + r) % 4;
      s[r + 4 * c] = box[in[r + 4 * from]];
    }
  }
}

void MixColumns(TState& s) {
  for (int c = 0; c < 4; ++c) {
    uint8_t* a = &s[4 * c];
    // All four bytes are saved first, since each output depends on the whole old column.
    const uint8_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
    a[0] = kMul2[a0] ^ kMul3[a1] ^ a2 ^ a3;
    a[1] = a0 ^ kMul2[a1] ^ kMul3[a2] ^ a3;
    a[2] = a0 ^ a1 ^ kMul2[a2] ^ kMul3[a3];
    a[3] = kMul3[a0] ^ a1 ^ a2 ^ kMul2[a3];
  }
}

// Multiplies by the inverse matrix of MixColumns, so applying one after the other restores the
// column.
void InvMixColumns(TState& s) {
  for (int c = 0; c < 4; ++c) {
    uint8_t* a = &s[4 * c];
    const uint8_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
    a[0] = kMul14[a0] ^ kMul11[a1] ^ kMul13[a2] ^ kMul9[a3];
    a[1] = kMul9[a0] ^ kMul14[a1] ^ kMul11[a2] ^ kMul13[a3];
    a[2] = kMul13[a0] ^ kMul9[a1] ^ kMul14[a2] ^ kMul11[a3];
    a[3] = kMul11[a0] ^ kMul13[a1] ^ kMul9[a2] ^ kMul14[a3];
  }
}

bool ValidKeySize(int32_t key_size) { return key_size == 128 || key_size == 192 || key_size == 256; }

}  // namespace

// The key size must already be 128, 192 or 256, as TAES ensures: the buffer holds 32 bytes, and w
// holds the 60 words that 256 bits need (Nk 8, Nr 14). A 128-bit key fills 44.
TAESKey::TAESKey(int32_t key_size, TStream& seed)
    : FKeySize(key_size), Nk(key_size / 32), Nr(key_size / 32 + 6), FCols(4 * (key_size / 32 + 6) + 4) {
  uint8_t bytes[32];
  seed.ReadBuffer(bytes, Nk * 4);
  for (int i = 0; i < Nk; ++i) w[i] = LoadBigEndian32(bytes + 4 * i);
  SecureZero(bytes, sizeof bytes);
  uint8_t rcon = 1;
  for (int i = Nk; i < FCols; ++i) {
    uint32_t temp = w[i - 1];
    if (i % Nk == 0) {
      // The first word of each group of Nk is rotated by one byte, substituted and XORed with a
      // round constant in its top byte. The constant doubles each time: 1, 2, 4 and so on to 0x80,
      // then 0x1B and 0x36.
      temp = SubWord((temp << 8) | (temp >> 24)) ^ (uint32_t{rcon} << 24);
      rcon = GfMul(rcon, 2);
    } else if (Nk > 6 && i % Nk == 4) {
      // Only 256-bit keys get this extra substitution, halfway through each group of 8 words (i =
      // 12, 20, 28 and so on).
      temp = SubWord(temp);
    }
    w[i] = w[i - Nk] ^ temp;
  }
}

TAESKey::~TAESKey() { Burn(); }

// The first Nk schedule words are the key itself, so writing them is enough for LoadKeyFromStream
// to rebuild the rest. After Burn they are zeros.
void TAESKey::SaveToStream(TStream& stream) {
  uint8_t bytes[32];
  // Nk is 4, 6 or 8 (TAES takes no other key size); the bound says so where
  // the buffer is written.
  const int32_t words = std::min<int32_t>(Nk, sizeof bytes / 4);
  for (int i = 0; i < words; ++i) StoreBigEndian32(bytes + 4 * i, w[i]);
  stream.WriteBuffer(bytes, words * 4);
  SecureZero(bytes, sizeof bytes);
}

void TAESKey::Burn() { SecureZero(w.data(), sizeof w); }

TAES::TAES(int32_t key_size) : FKeySize(key_size) {
  if (!ValidKeySize(key_size)) throw Exception(u"Invalid key size for AES.");
}

WideString TAES::ProgId() const { return Format(u"native.AES-%d", {FKeySize}); }

TAlgorithmicFeatureSet TAES::Features() const {
  TAlgorithmicFeatureSet features{TAlgorithmicFeature::afOpenSourceSoftware,
                                  TAlgorithmicFeature::afDisplayNameOnKeySize};
  if (FKeySize == 256) features.Include(TAlgorithmicFeature::afStar);
  return features;
}

WideString TAES::DefinitionURL() const { return u"FIPS 197, Advanced Encryption Standard (AES)"; }

// The seed bytes are the key, unchanged, so generating and loading do the same work.
std::unique_ptr<TSymetricKey> TAES::GenerateKey(TStream& seed) { return std::make_unique<TAESKey>(FKeySize, seed); }

std::unique_ptr<TSymetricKey> TAES::LoadKeyFromStream(TStream& store) {
  return std::make_unique<TAESKey>(FKeySize, store);
}

std::unique_ptr<IBlockCodec> TAES::MakeBlockCodec(const TSymetricKey& key) {
  // A key of another class makes the reference cast throw std::bad_cast.
  return std::make_unique<TAESBlockCodec>(dynamic_cast<const TAESKey&>(key));
}

// FIPS 197 appendix C, the example of this key size.
AnsiString TAES::SelfTest_Key() const {
  // Two hex digits make a byte, so the key takes size ÷ 4 characters: 32 for 128 bits, 64 for 256.
  return AnsiString("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F").substr(0, FKeySize / 4);
}

AnsiString TAES::SelfTest_Plaintext() const { return "00112233445566778899AABBCCDDEEFF"; }

AnsiString TAES::SelfTest_Ciphertext() const {
  switch (FKeySize) {
    case 128: return "69C4E0D86A7B0430D8CDB78070B4C55A";
    case 192: return "DDA97CA4864CDFE06EAF70A0EC0D7191";
    default: return "8EA2B7CA516745BFEAFC49904B496089";
  }
}

TAESBlockCodec::TAESBlockCodec(const TAESKey& key) : FSchedule(key.w), Nr(key.Nr) {}

TAESBlockCodec::~TAESBlockCodec() {
  Burn();
  SecureZero(FSchedule.data(), sizeof FSchedule);
}

// Clears only the working block. The schedule stays until destruction, so the codec can still
// process blocks afterwards.
void TAESBlockCodec::Burn() { SecureZero(State.data(), State.size()); }

void TAESBlockCodec::Encrypt_Block(const TMemoryStream& plaintext, TMemoryStream& ciphertext) {
  std::memcpy(State.data(), BlockIn(plaintext, 16), 16);
  AddRoundKey(State, &FSchedule[0]);
  for (int round = 1; round < Nr; ++round) {
    SubBytesShiftRows(State, kSBox, false);
    MixColumns(State);
    AddRoundKey(State, &FSchedule[4 * round]);
  }
  // The last round leaves out MixColumns, so it stands outside the loop.
  SubBytesShiftRows(State, kSBox, false);
  AddRoundKey(State, &FSchedule[4 * Nr]);
  std::memcpy(BlockOut(ciphertext, 16), State.data(), 16);
}

void TAESBlockCodec::Decrypt_Block(TMemoryStream& plaintext, const TMemoryStream& ciphertext) {
  std::memcpy(State.data(), BlockIn(ciphertext, 16), 16);
  AddRoundKey(State, &FSchedule[4 * Nr]);
  for (int round = Nr - 1; round >= 1; --round) {
    SubBytesShiftRows(State, kInvSBox, true);
    AddRoundKey(State, &FSchedule[4 * round]);
    // Comes after AddRoundKey, the reverse of encryption's order, which lets decryption use the
    // same schedule untransformed.
    InvMixColumns(State);
  }
  SubBytesShiftRows(State, kInvSBox, true);
  AddRoundKey(State, &FSchedule[0]);
  std::memcpy(BlockOut(plaintext, 16), State.data(), 16);
}
