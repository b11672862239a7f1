/*
 * Writes a text as upper-case hex digits, permutes them, appends a two-digit check, permutes again
 * and replaces each symbol through a keyed alphabet; unscrambling runs the stages backwards. Both
 * directions share the constant tables, so a change to one stage has to be matched in its inverse.
 * The check covers the permuted digits, and unscrambling compares it before decoding them. No
 * state is kept between calls.
 */
#include "scrambler.h"

#include <array>
#include <cstdint>

#include "platform/rtl/sysutils.h"
#include "support/log_calls.h"
#include "support/number_helpers.h"

namespace {

// ---- fixed tables ----------------------------------------------------------
// Changing any of them makes every stored scrambled text unreadable.

constexpr int kMaxPermuted = 127;  // blocks of 64 + 32 + ... + 1

// Block permutation of length n (a power of two): position p (0-based) moves
// to (5p + 3) mod n, a bijection because 5 is odd.
constexpr int PermutedPosition(int p, int n) { return (5 * p + 3) % n; }

// The 36 symbols of the substitution, each once.
constexpr char16_t kAlphabet[] = u"Q7M2XK9FA0ZR4WC8TJ1NV5HB3DLG6YESPUIO";
constexpr std::array<int32_t, 7> kKey = {11, -7, 23, 5, -17, 29, 3};

constexpr int32_t kSumStart = 7919;
constexpr int32_t kSumDivisor = 13;
constexpr int32_t kDigitStart = 101;
constexpr std::array<int32_t, 3> kPositionFactor = {3, 7, 1};  // repeats with period 3
constexpr std::array<int32_t, 36> kWeights = {17, 3,  29, 11, 5,  23, 13, 7,  31, 19, 2,  37,
                                              41, 43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 89,
                                              97, 14, 22, 26, 34, 38, 46, 58, 62, 74, 82, 86};

// The literal's end mark takes part in the loop, hence the break. The final comparison fixes the
// length at 36, so that Mod36 results index the whole alphabet.
constexpr bool AlphabetIsComplete() {
  for (char16_t c : u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ") {
    if (c == 0) break;
    int count = 0;
    for (int i = 0; i < 36; ++i) count += kAlphabet[i] == c;
    if (count != 1) return false;
  }
  return kAlphabet[36] == 0;
}
static_assert(AlphabetIsComplete(), "the substitution alphabet must hold every digit and letter once");

// ---- stages ----------------------------------------------------------------

// Splits the text into blocks of 64, 32, ... 1 and moves each block's
// characters (forward) or moves them back (backward).
WideString PermuteBlocks(WideStringView text, bool forward) {
  if (text.size() > kMaxPermuted) {
    LogErrorOut(false, kErrorClassInternal, u"String too long.", u"#hkfile009");
    text = text.substr(0, kMaxPermuted);
  }
  WideString result(text.size(), u' ');
  size_t start = 0;
  // With at most 127 characters, each block size occurs at most once: 10 characters split into 8 +
  // 2. In a block of 4, positions 0, 1, 2, 3 move to 3, 0, 1, 2.
  for (int n = 64; n >= 1; n /= 2) {
    if (text.size() - start < static_cast<size_t>(n)) continue;
    for (int p = 0; p < n; ++p) {
      const int q = PermutedPosition(p, n);
      if (forward) {
        result[start + q] = text[start + p];
      } else {
        result[start + p] = text[start + q];
      }
    }
    start += n;
  }
  return result;
}

WideString Reverse(WideStringView text) { return WideString(text.rbegin(), text.rend()); }

WideString ForwardPermutation(WideStringView text) { return Reverse(PermuteBlocks(text, true)); }

WideString BackwardPermutation(WideStringView text) { return PermuteBlocks(Reverse(text), false); }

// Weights the characters by position, divides the sum, then weights the quotient's decimal digits.
// For "A": 7919 + 65 = 7984, / 13 = 614; 101 + 7 * 13 + 1 * 3 + 3 * 5 = 210 = 5 * 36 + 30, written
// "5U". The modulus 1296 is 36 * 36, so two digits suffice.
WideString Check(WideStringView text) {
  uint32_t c1 = static_cast<uint32_t>(kSumStart);
  for (size_t i = 0; i < text.size(); ++i) c1 += static_cast<uint32_t>(i + 1) * text[i];
  const WideString t = IntToStr(static_cast<int32_t>(c1) / kSumDivisor);
  uint32_t c2 = static_cast<uint32_t>(kDigitStart);
  for (size_t j = 0; j < t.size(); ++j) {
    const int32_t digit = NrOf(WideStringView(&t[j], 1));
    if (digit < 0) continue;  // the minus sign of a wrapped sum
    c2 += static_cast<uint32_t>(kPositionFactor[(j + 1) % kPositionFactor.size()] * kWeights[digit]);
  }
  return UpperCase(IntToBase36(static_cast<int32_t>(c2 % 1296), 2));
}

// A C++ remainder keeps the sign of a negative value, so -2 needs the added 36 to become 34.
int32_t Mod36(int32_t v) { return ((v % 36) + 36) % 36; }

int32_t KeyAt(size_t position) { return kKey[position % kKey.size()]; }

// The first character uses kKey[1], -7: "5" gives 5 - 7 = -2, then 34, the symbol "I".
// Unsubstitute goes back with 34 + 7 = 41, then 5.
WideString Substitute(WideStringView text) {
  WideString result;
  for (size_t i = 0; i < text.size(); ++i) {
    const int32_t v = NrOf(text.substr(i, 1));
    result += kAlphabet[Mod36(v + KeyAt(i + 1))];
  }
  return result;
}

WideString Unsubstitute(WideStringView text) {
  static const WideStringView alphabet(kAlphabet, 36);
  WideString result;
  for (size_t i = 0; i < text.size(); ++i) {
    // A character outside the alphabet counts as -1 and still yields a symbol, so the length is
    // kept and the check in UnscrambleString decides.
    const size_t d = alphabet.find(text[i]);
    const int32_t digit = d == WideStringView::npos ? -1 : static_cast<int32_t>(d);
    result += UpperCase(CharOf(Mod36(digit - KeyAt(i + 1))));
  }
  return result;
}

}  // namespace

WideString ScrambleString(WideStringView text) {
  if (text.empty()) return u"";
  const WideString p1 = ForwardPermutation(UpperCase(StrToHexText(text)));
  const WideString t = p1 + Check(p1);
  const WideString k2 = Check(t);
  const WideString u = k2.substr(1, 1) + ForwardPermutation(t) + k2.substr(0, 1);
  return UpperCase(Substitute(u));
}

WideString UnscrambleString(WideStringView text) {
  if (text.empty()) return u"";
  // The two outer check characters and the inner check need four characters.
  if (text.size() < 4) return kScrambleErrorText;
  const WideString u = Unsubstitute(text);
  const WideString t = BackwardPermutation(WideStringView(u).substr(1, u.size() - 2));
  if (t.size() < 2) return kScrambleErrorText;
  const WideString p1 = t.substr(0, t.size() - 2);
  if (Check(p1) != UpperCase(t.substr(t.size() - 2))) return kScrambleErrorText;
  return HexTextToStr(BackwardPermutation(p1));
}
