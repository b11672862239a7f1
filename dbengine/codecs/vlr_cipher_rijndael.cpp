/*
 * Expands an AES key and enciphers or deciphers 16-byte blocks, either with lookup tables or with
 * the processor's AES instructions. InitKey must run first: it sets FRounds and writes an
 * enciphering and a deciphering schedule into the User() area, in one byte layout that both code
 * paths read. The single-block methods choose a path on each call, while the chained methods work
 * only with the AES instructions and otherwise return false.
 */
#include "vlr_cipher_rijndael.h"

#include <algorithm>
#include <cstring>

#include "vlr_cipher_rijndael_internal.h"
#include "vlr_crypto_cipher_internal.h"

namespace vlr {

namespace {

// The state is four little-endian column words (byte 0 of the block is row 0
// of column 0), so row r of a column is its byte r.
struct TRijndaelTables {
  uint8_t S[256];
  uint8_t Si[256];
  uint32_t Te[4][256];
  uint32_t Td[4][256];
  uint8_t Rcon[10];

  TRijndaelTables() {
    uint8_t exp[256], log[256] = {};
    uint8_t x = 1;
    for (int i = 0; i < 255; ++i) {  // powers of the generator 3 in GF(2^8) mod 0x11B
      exp[i] = x;
      log[x] = static_cast<uint8_t>(i);
      // Multiplies by 3, as x plus 2x, where addition in this field is XOR.
      x = static_cast<uint8_t>(x ^ XTime(x));
    }
    for (int i = 0; i < 256; ++i) {
      // The inverse of 3^n is 3^(255 - n). Zero has no inverse and maps to 0; the remainder
      // matters for i = 1, whose log is 0, because exp[255] is never filled.
      const uint8_t inv = i == 0 ? 0 : exp[(255 - log[i]) % 255];
      uint8_t s = inv;
      // XORs the inverse with its four left rotations. For i = 1 this gives 0x1F, and the constant
      // then makes S[1] = 0x7C.
      for (int k = 1; k <= 4; ++k) s ^= static_cast<uint8_t>(inv << k | inv >> (8 - k));
      S[i] = static_cast<uint8_t>(s ^ 0x63);
      Si[S[i]] = static_cast<uint8_t>(i);
    }
    // Needs a second loop: Si is filled in the order of S values, so it is complete only once the
    // first loop has ended.
    for (int i = 0; i < 256; ++i) {
      const uint8_t s = S[i], si = Si[i];
      // One S-box output times the MixColumns factors 2, 1, 1, 3, row 0 in the low byte: i = 0 has
      // s = 0x63 and gives 0xA56363C6.
      const uint32_t e = Mul(s, 2) | uint32_t{s} << 8 | uint32_t{s} << 16 | Mul(s, 3) << 24;
      const uint32_t d = Mul(si, 14) | Mul(si, 9) << 8 | Mul(si, 13) << 16 | Mul(si, 11) << 24;
      for (int k = 0; k < 4; ++k) {
        Te[k][i] = Rotl(e, 8 * k);
        Td[k][i] = Rotl(d, 8 * k);
      }
    }
    uint8_t r = 1;
    for (uint8_t& c : Rcon) {
      c = r;
      r = XTime(r);
    }
  }

  // Doubles a field element; when the top bit is shifted out, the reduction XORs 0x1B, so 0x80
  // becomes 0x1B.
  static uint8_t XTime(uint8_t a) { return static_cast<uint8_t>(a << 1 ^ (a & 0x80 ? 0x1B : 0)); }
  static uint32_t Mul(uint8_t a, uint8_t b) {
    uint8_t p = 0;
    for (; b != 0; b >>= 1, a = XTime(a)) {
      if (b & 1) p ^= a;
    }
    return p;
  }
};

const TRijndaelTables& RijndaelTables() {
  static const TRijndaelTables tables;
  return tables;
}

// Sized for the longest schedule, 4 * (14 + 1) words, so the offset is the same for every key
// length. Both halves together fill the 480 bytes named in Context().
constexpr int kRijndaelDecryptKeys = 60;  // word offset of the decryption schedule

namespace aes = rijndael_aes_instructions;

// Asked anew on each call, because a TRijndaelCodeScope can change the choice while a cipher
// object exists.
bool UseAesInstructions() { return RijndaelCode() != TRijndaelCode::kTables; }

inline uint32_t SubWord(const TRijndaelTables& t, uint32_t w) {
  if (UseAesInstructions()) return aes::SubWord(w);
  return uint32_t{t.S[w & 0xFF]} | uint32_t{t.S[w >> 8 & 0xFF]} << 8 | uint32_t{t.S[w >> 16 & 0xFF]} << 16 |
         uint32_t{t.S[w >> 24]} << 24;
}

// InvMixColumns of one round-key word: the inverse tables undo the S-box.
inline uint32_t InvMixWord(const TRijndaelTables& t, uint32_t w) {
  return t.Td[0][t.S[w & 0xFF]] ^ t.Td[1][t.S[w >> 8 & 0xFF]] ^ t.Td[2][t.S[w >> 16 & 0xFF]] ^
         t.Td[3][t.S[w >> 24]];
}

// InvMixColumns of one 16-byte round key.
void InvMixRoundKey(const TRijndaelTables& t, const uint8_t* in, uint8_t* out) {
  if (UseAesInstructions()) {
    aes::InvMixColumns(in, out);
    return;
  }
  for (int c = 0; c < 4; ++c) SetWord(out, c, InvMixWord(t, Word(in, c)));
}

}  // namespace

void TCipher_Rijndael::InitKey(const void* key, int32_t size) {
  const TRijndaelTables& t = RijndaelTables();
  uint8_t material[32] = {};
  const int32_t used = std::min(size, 32);
  if (used > 0) std::memcpy(material, key, static_cast<size_t>(used));
  // Twenty bytes of material give nk = 6, so 12 rounds and 52 schedule words, with the last four
  // key bytes zero. A size of 0 or less gives an all-zero 16-byte key.
  const int nk = used <= 16 ? 4 : used <= 24 ? 6 : 8;
  FRounds = nk + 6;
  uint8_t* w = User();
  const int total = 4 * (FRounds + 1);
  for (int i = 0; i < nk; ++i) SetWord(w, i, LoadLE32(material + 4 * i));
  for (int i = nk; i < total; ++i) {
    uint32_t temp = Word(w, i - 1);
    if (i % nk == 0) {
      // In a little-endian word, rotating right by 8 moves row 0 to row 3, as the key expansion
      // asks, and the round constant lands in row 0.
      temp = SubWord(t, Rotr(temp, 8)) ^ t.Rcon[i / nk - 1];
    } else if (nk > 6 && i % nk == 4) {
      // Only 32-byte keys get this extra substitution, halfway through each group of eight words.
      temp = SubWord(t, temp);
    }
    SetWord(w, i, Word(w, i - nk) ^ temp);
  }
  // The equivalent inverse cipher: round keys in reverse order, the inner
  // ones passed through InvMixColumns.
  for (int r = 0; r <= FRounds; ++r) {
    const uint8_t* k = w + 16 * (FRounds - r);
    uint8_t* d = w + 4 * kRijndaelDecryptKeys + 16 * r;
    // The table rounds and AESDEC apply InvMixColumns before adding the round key, so the inner
    // keys must be transformed too. The first and last keys are added without that step and stay
    // as they are.
    if (r != 0 && r != FRounds) {
      InvMixRoundKey(t, k, d);
    } else {
      std::memcpy(d, k, 16);
    }
  }
  WipeBuffer(material, sizeof(material));
}

void TCipher_Rijndael::EncodeBlocks(const void* source, void* dest, int32_t) {
  if (UseAesInstructions()) {
    aes::EncryptBlock(User(), FRounds, static_cast<const uint8_t*>(source), static_cast<uint8_t*>(dest));
    return;
  }
  const TRijndaelTables& t = RijndaelTables();
  const auto& T0 = t.Te[0];
  const auto& T1 = t.Te[1];
  const auto& T2 = t.Te[2];
  const auto& T3 = t.Te[3];
  const uint8_t* rk = User();
  const auto* in = static_cast<const uint8_t*>(source);
  uint32_t s0 = LoadLE32(in) ^ Word(rk, 0);
  uint32_t s1 = LoadLE32(in + 4) ^ Word(rk, 1);
  uint32_t s2 = LoadLE32(in + 8) ^ Word(rk, 2);
  uint32_t s3 = LoadLE32(in + 12) ^ Word(rk, 3);
  for (int r = 1; r < FRounds; ++r) {
    rk += 16;
    // Each lookup does SubBytes and MixColumns for one byte; taking row r from column c + r does
    // ShiftRows. The results go to t0 to t3 because all four need the old state.
    const uint32_t t0 = T0[s0 & 0xFF] ^ T1[s1 >> 8 & 0xFF] ^ T2[s2 >> 16 & 0xFF] ^ T3[s3 >> 24] ^ Word(rk, 0);
    const uint32_t t1 = T0[s1 & 0xFF] ^ T1[s2 >> 8 & 0xFF] ^ T2[s3 >> 16 & 0xFF] ^ T3[s0 >> 24] ^ Word(rk, 1);
    const uint32_t t2 = T0[s2 & 0xFF] ^ T1[s3 >> 8 & 0xFF] ^ T2[s0 >> 16 & 0xFF] ^ T3[s1 >> 24] ^ Word(rk, 2);
    const uint32_t t3 = T0[s3 & 0xFF] ^ T1[s0 >> 8 & 0xFF] ^ T2[s1 >> 16 & 0xFF] ^ T3[s2 >> 24] ^ Word(rk, 3);
    s0 = t0, s1 = t1, s2 = t2, s3 = t3;
  }
  rk += 16;
  const uint8_t* S = t.S;
  auto* out = static_cast<uint8_t*>(dest);
  // The final round has no MixColumns, so it takes plain S-box bytes instead of the Te tables.
  auto last = [S](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return uint32_t{S[a & 0xFF]} | uint32_t{S[b >> 8 & 0xFF]} << 8 | uint32_t{S[c >> 16 & 0xFF]} << 16 |
           uint32_t{S[d >> 24]} << 24;
  };
  StoreLE32(out, last(s0, s1, s2, s3) ^ Word(rk, 0));
  StoreLE32(out + 4, last(s1, s2, s3, s0) ^ Word(rk, 1));
  StoreLE32(out + 8, last(s2, s3, s0, s1) ^ Word(rk, 2));
  StoreLE32(out + 12, last(s3, s0, s1, s2) ^ Word(rk, 3));
}

// The count is in 16-byte blocks. A false result means that neither dest nor feedback was touched.
// With running_xor the feedback gathers the XOR of all cipher blocks instead of holding just the
// latest.
bool TCipher_Rijndael::EncodeChainedBlocks(const uint8_t* source, uint8_t* dest, int32_t count, uint8_t* feedback,
                                           bool running_xor) {
  if (!UseAesInstructions()) return false;
  aes::EncryptChained(User(), FRounds, source, dest, static_cast<size_t>(count), feedback, running_xor);
  return true;
}

bool TCipher_Rijndael::EncodeChainedMessages(uint8_t* const* messages, int32_t message_count, int32_t count,
                                             uint8_t* feedback, bool running_xor) {
  if (!UseAesInstructions()) return false;
  uint8_t vector[16];
  // Every message starts from the same vector, but feedback is overwritten as messages finish.
  // Without the copy, the ninth message would start from the end of the eighth.
  std::memcpy(vector, feedback, sizeof vector);
  aes::EncryptChainedMessages(User(), FRounds, messages, static_cast<size_t>(message_count),
                              static_cast<size_t>(count), vector, feedback, running_xor);
  return true;
}

bool TCipher_Rijndael::DecodeChainedBlocks(const uint8_t* source, uint8_t* dest, int32_t count, uint8_t* feedback,
                                           uint8_t* last_cipher, bool running_xor) {
  // Read once, so that the test below and the choice of the wide code rest on the same value.
  const TRijndaelCode code = RijndaelCode();
  if (code == TRijndaelCode::kTables) return false;
  aes::DecryptChained(User() + 4 * kRijndaelDecryptKeys, FRounds, source, dest, static_cast<size_t>(count), feedback,
                      last_cipher, running_xor, code == TRijndaelCode::kVectorAesInstructions);
  return true;
}

void TCipher_Rijndael::DecodeBlocks(const void* source, void* dest, int32_t) {
  if (UseAesInstructions()) {
    aes::DecryptBlock(User() + 4 * kRijndaelDecryptKeys, FRounds, static_cast<const uint8_t*>(source),
                      static_cast<uint8_t*>(dest));
    return;
  }
  const TRijndaelTables& t = RijndaelTables();
  const auto& T0 = t.Td[0];
  const auto& T1 = t.Td[1];
  const auto& T2 = t.Td[2];
  const auto& T3 = t.Td[3];
  const uint8_t* rk = User() + 4 * kRijndaelDecryptKeys;
  const auto* in = static_cast<const uint8_t*>(source);
  uint32_t s0 = LoadLE32(in) ^ Word(rk, 0);
  uint32_t s1 = LoadLE32(in + 4) ^ Word(rk, 1);
  uint32_t s2 = LoadLE32(in + 8) ^ Word(rk, 2);
  uint32_t s3 = LoadLE32(in + 12) ^ Word(rk, 3);
  for (int r = 1; r < FRounds; ++r) {
    rk += 16;
    // Rows shift the opposite way from EncodeBlocks: row r comes from column c - r, so column 0
    // reads s0, s3, s2, s1.
    const uint32_t t0 = T0[s0 & 0xFF] ^ T1[s3 >> 8 & 0xFF] ^ T2[s2 >> 16 & 0xFF] ^ T3[s1 >> 24] ^ Word(rk, 0);
    const uint32_t t1 = T0[s1 & 0xFF] ^ T1[s0 >> 8 & 0xFF] ^ T2[s3 >> 16 & 0xFF] ^ T3[s2 >> 24] ^ Word(rk, 1);
    const uint32_t t2 = T0[s2 & 0xFF] ^ T1[s1 >> 8 & 0xFF] ^ T2[s0 >> 16 & 0xFF] ^ T3[s3 >> 24] ^ Word(rk, 2);
    const uint32_t t3 = T0[s3 & 0xFF] ^ T1[s2 >> 8 & 0xFF] ^ T2[s1 >> 16 & 0xFF] ^ T3[s0 >> 24] ^ Word(rk, 3);
    s0 = t0, s1 = t1, s2 = t2, s3 = t3;
  }
  rk += 16;
  const uint8_t* Si = t.Si;
  auto* out = static_cast<uint8_t*>(dest);
  auto last = [Si](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return uint32_t{Si[a & 0xFF]} | uint32_t{Si[b >> 8 & 0xFF]} << 8 | uint32_t{Si[c >> 16 & 0xFF]} << 16 |
           uint32_t{Si[d >> 24]} << 24;
  };
  StoreLE32(out, last(s0, s3, s2, s1) ^ Word(rk, 0));
  StoreLE32(out + 4, last(s1, s0, s3, s2) ^ Word(rk, 1));
  StoreLE32(out + 8, last(s2, s1, s0, s3) ^ Word(rk, 2));
  StoreLE32(out + 12, last(s3, s2, s1, s0) ^ Word(rk, 3));
}

}  // namespace vlr
