// Rijndael on the processor's AES instructions (Intel's AES-NI: AESENC,
// AESENCLAST, AESDEC, AESDECLAST, AESIMC; and VAES, the same on 256-bit
// vectors), chosen at run time. Every function here is compiled for those
// instructions alone and runs only after the processor was asked for them.
#include <atomic>
#include <cstring>

#include "vlr_cipher_rijndael_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define VLR_HAS_AES_CODE 1
#define VLR_AES_TARGET __attribute__((target("aes,sse2")))
#define VLR_VAES_TARGET __attribute__((target("aes,vaes,avx2")))
#else
#define VLR_HAS_AES_CODE 0
#endif

namespace vlr {

namespace {

struct TProcessorCodes {
  bool Aes = false;
  bool VectorAes = false;
};

TProcessorCodes DetectCodes() {
  TProcessorCodes codes;
#if VLR_HAS_AES_CODE
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return codes;
  codes.Aes = (c & bit_AES) != 0 && (d & bit_SSE2) != 0;
  // 256-bit registers need the system to save them (OSXSAVE, and XCR0's SSE
  // and AVX state bits).
  if (!codes.Aes || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return codes;
  unsigned xcr0_low = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  if ((xcr0_low & 6) != 6) return codes;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return codes;
  codes.VectorAes = (b & bit_AVX2) != 0 && (c & bit_VAES) != 0;
#endif
  return codes;
}

const TProcessorCodes& Codes() {
  static const TProcessorCodes codes = DetectCodes();
  return codes;
}

TRijndaelCode WidestCode() {
  if (Codes().VectorAes) return TRijndaelCode::kVectorAesInstructions;
  return Codes().Aes ? TRijndaelCode::kAesInstructions : TRijndaelCode::kTables;
}

std::atomic<TRijndaelCode>& ChosenCode() {
  static std::atomic<TRijndaelCode> code{WidestCode()};
  return code;
}

}  // namespace

bool ProcessorHasCode(TRijndaelCode code) {
  switch (code) {
    case TRijndaelCode::kTables: return true;
    case TRijndaelCode::kAesInstructions: return Codes().Aes;
    case TRijndaelCode::kVectorAesInstructions: return Codes().VectorAes;
  }
  return false;
}

TRijndaelCode RijndaelCode() { return ChosenCode().load(std::memory_order_relaxed); }

TRijndaelCodeScope::TRijndaelCodeScope(TRijndaelCode code) : FPrevious(RijndaelCode()), FForced(ProcessorHasCode(code)) {
  if (FForced) ChosenCode().store(code, std::memory_order_relaxed);
}

TRijndaelCodeScope::~TRijndaelCodeScope() { ChosenCode().store(FPrevious, std::memory_order_relaxed); }

namespace rijndael_aes_instructions {

#if VLR_HAS_AES_CODE

namespace {

VLR_AES_TARGET inline __m128i Key(const uint8_t* round_keys, int round) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(round_keys + 16 * round));
}

VLR_AES_TARGET inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

VLR_AES_TARGET inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Blocks deciphered side by side: AESDEC takes several cycles to give its
// result but starts a new one every cycle.
constexpr size_t kLanes = 8;

}  // namespace

VLR_AES_TARGET void EncryptBlock(const uint8_t* round_keys, int rounds, const uint8_t* in, uint8_t* out) {
  __m128i state = _mm_xor_si128(Load(in), Key(round_keys, 0));
  for (int r = 1; r < rounds; ++r) state = _mm_aesenc_si128(state, Key(round_keys, r));
  Store(out, _mm_aesenclast_si128(state, Key(round_keys, rounds)));
}

VLR_AES_TARGET void DecryptBlock(const uint8_t* round_keys, int rounds, const uint8_t* in, uint8_t* out) {
  __m128i state = _mm_xor_si128(Load(in), Key(round_keys, 0));
  for (int r = 1; r < rounds; ++r) state = _mm_aesdec_si128(state, Key(round_keys, r));
  Store(out, _mm_aesdeclast_si128(state, Key(round_keys, rounds)));
}

// Each block waits for the one before: the chain allows no overlap.
VLR_AES_TARGET void EncryptChained(const uint8_t* round_keys, int rounds, const uint8_t* in, uint8_t* out,
                                   size_t count, uint8_t* feedback, bool running_xor) {
  __m128i f = Load(feedback);
  for (size_t i = 0; i < count; ++i) {
    __m128i s = _mm_xor_si128(_mm_xor_si128(Load(in + 16 * i), f), Key(round_keys, 0));
    for (int r = 1; r < rounds; ++r) s = _mm_aesenc_si128(s, Key(round_keys, r));
    const __m128i y = _mm_aesenclast_si128(s, Key(round_keys, rounds));
    Store(out + 16 * i, y);
    f = running_xor ? _mm_xor_si128(f, y) : y;
  }
  Store(feedback, f);
}

VLR_AES_TARGET void EncryptChainedMessages(const uint8_t* round_keys, int rounds, uint8_t* const* messages,
                                           size_t message_count, size_t count, const uint8_t* vector,
                                           uint8_t* last_feedback, bool running_xor) {
  size_t m = 0;
  for (; m + kLanes <= message_count; m += kLanes) {
    uint8_t* const* lane = messages + m;
    __m128i f[kLanes];
    for (size_t k = 0; k < kLanes; ++k) f[k] = Load(vector);
    for (size_t i = 0; i < count; ++i) {
      __m128i s[kLanes];
      const __m128i first = Key(round_keys, 0);
      for (size_t k = 0; k < kLanes; ++k) s[k] = _mm_xor_si128(_mm_xor_si128(Load(lane[k] + 16 * i), f[k]), first);
      for (int r = 1; r < rounds; ++r) {
        const __m128i key = Key(round_keys, r);
        for (size_t k = 0; k < kLanes; ++k) s[k] = _mm_aesenc_si128(s[k], key);
      }
      const __m128i last = Key(round_keys, rounds);
      for (size_t k = 0; k < kLanes; ++k) {
        const __m128i y = _mm_aesenclast_si128(s[k], last);
        Store(lane[k] + 16 * i, y);
        f[k] = running_xor ? _mm_xor_si128(f[k], y) : y;
      }
    }
    Store(last_feedback, f[kLanes - 1]);
  }
  // Fewer messages than lanes are left: one after another.
  for (; m < message_count; ++m) {
    std::memcpy(last_feedback, vector, 16);
    EncryptChained(round_keys, rounds, messages[m], messages[m], count, last_feedback, running_xor);
  }
}

namespace {

VLR_AES_TARGET void DecryptChainedNarrow(const uint8_t* round_keys, int rounds, const uint8_t* in, uint8_t* out,
                                         size_t count, uint8_t* feedback, uint8_t* last_cipher, bool running_xor) {
  __m128i f = Load(feedback);
  __m128i y_last = Load(last_cipher);
  size_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    // All cipher blocks are read before any plain block is written: in
    // place they are the same memory.
    __m128i y[kLanes], s[kLanes];
    const __m128i first = Key(round_keys, 0);
    for (size_t k = 0; k < kLanes; ++k) {
      y[k] = Load(in + 16 * (i + k));
      s[k] = _mm_xor_si128(y[k], first);
    }
    for (int r = 1; r < rounds; ++r) {
      const __m128i key = Key(round_keys, r);
      for (size_t k = 0; k < kLanes; ++k) s[k] = _mm_aesdec_si128(s[k], key);
    }
    const __m128i last = Key(round_keys, rounds);
    for (size_t k = 0; k < kLanes; ++k) {
      Store(out + 16 * (i + k), _mm_xor_si128(_mm_aesdeclast_si128(s[k], last), f));
      f = running_xor ? _mm_xor_si128(f, y[k]) : y[k];
    }
    y_last = y[kLanes - 1];
  }
  for (; i < count; ++i) {
    const __m128i y = Load(in + 16 * i);
    __m128i s = _mm_xor_si128(y, Key(round_keys, 0));
    for (int r = 1; r < rounds; ++r) s = _mm_aesdec_si128(s, Key(round_keys, r));
    Store(out + 16 * i, _mm_xor_si128(_mm_aesdeclast_si128(s, Key(round_keys, rounds)), f));
    f = running_xor ? _mm_xor_si128(f, y) : y;
    y_last = y;
  }
  Store(feedback, f);
  Store(last_cipher, y_last);
}

VLR_VAES_TARGET inline __m256i WideKey(const uint8_t* round_keys, int round) {
  return _mm256_broadcastsi128_si256(Key(round_keys, round));
}

// Two blocks per vector, 16 blocks at a time; the rest through the narrow code.
VLR_VAES_TARGET void DecryptChainedWide(const uint8_t* round_keys, int rounds, const uint8_t* in, uint8_t* out,
                                        size_t count, uint8_t* feedback, uint8_t* last_cipher, bool running_xor) {
  constexpr size_t kPairs = 8;
  __m128i f = Load(feedback);
  size_t i = 0;
  for (; i + 2 * kPairs <= count; i += 2 * kPairs) {
    __m256i s[kPairs];
    const __m256i first = WideKey(round_keys, 0);
    for (size_t k = 0; k < kPairs; ++k) {
      s[k] = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 16 * (i + 2 * k))), first);
    }
    for (int r = 1; r < rounds; ++r) {
      const __m256i key = WideKey(round_keys, r);
      for (size_t k = 0; k < kPairs; ++k) s[k] = _mm256_aesdec_epi128(s[k], key);
    }
    const __m256i last = WideKey(round_keys, rounds);
    for (size_t k = 0; k < kPairs; ++k) {
      // The pair's cipher blocks are read again before its plain blocks
      // overwrite them (in place); those of the pairs before are gone, and
      // the feedback carries what is needed of them.
      const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 16 * (i + 2 * k)));
      const __m128i y0 = _mm256_castsi256_si128(y);
      const __m128i y1 = _mm256_extracti128_si256(y, 1);
      const __m128i f1 = running_xor ? _mm_xor_si128(f, y0) : y0;
      const __m256i mask = _mm256_inserti128_si256(_mm256_castsi128_si256(f), f1, 1);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * (i + 2 * k)),
                          _mm256_xor_si256(_mm256_aesdeclast_epi128(s[k], last), mask));
      f = running_xor ? _mm_xor_si128(f1, y1) : y1;
      if (k == kPairs - 1) Store(last_cipher, y1);
    }
  }
  Store(feedback, f);
  if (i < count) {
    DecryptChainedNarrow(round_keys, rounds, in + 16 * i, out + 16 * i, count - i, feedback, last_cipher,
                         running_xor);
  }
}

}  // namespace

void DecryptChained(const uint8_t* round_keys, int rounds, const uint8_t* in, uint8_t* out, size_t count,
                    uint8_t* feedback, uint8_t* last_cipher, bool running_xor, bool wide) {
  if (wide) {
    DecryptChainedWide(round_keys, rounds, in, out, count, feedback, last_cipher, running_xor);
  } else {
    DecryptChainedNarrow(round_keys, rounds, in, out, count, feedback, last_cipher, running_xor);
  }
}

// With all four columns equal, ShiftRows moves nothing, so AESENCLAST with a
// zero round key is SubBytes of each column.
VLR_AES_TARGET uint32_t SubWord(uint32_t word) {
  const __m128i columns = _mm_set1_epi32(static_cast<int>(word));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_aesenclast_si128(columns, _mm_setzero_si128())));
}

VLR_AES_TARGET void InvMixColumns(const uint8_t* in, uint8_t* out) { Store(out, _mm_aesimc_si128(Load(in))); }

#else

// Never called: such processors have none of the AES codes.
void EncryptBlock(const uint8_t*, int, const uint8_t*, uint8_t*) {}
void DecryptBlock(const uint8_t*, int, const uint8_t*, uint8_t*) {}
void EncryptChained(const uint8_t*, int, const uint8_t*, uint8_t*, size_t, uint8_t*, bool) {}
void EncryptChainedMessages(const uint8_t*, int, uint8_t* const*, size_t, size_t, const uint8_t*, uint8_t*, bool) {}
void DecryptChained(const uint8_t*, int, const uint8_t*, uint8_t*, size_t, uint8_t*, uint8_t*, bool, bool) {}
uint32_t SubWord(uint32_t word) { return word; }
void InvMixColumns(const uint8_t*, uint8_t*) {}

#endif

}  // namespace rijndael_aes_instructions
}  // namespace vlr

// The files compiled after this one in the same batch must not see them.
#undef VLR_HAS_AES_CODE
#undef VLR_AES_TARGET
#undef VLR_VAES_TARGET
