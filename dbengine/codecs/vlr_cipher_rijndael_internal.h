// Rijndael's codes: the table code, which runs everywhere, and the
// processor's AES instructions, used where the processor has them. All read
// and write the one key schedule of TCipher_Rijndael (the round keys as in
// the standard, then the equivalent inverse cipher's, InvMixColumns applied
// to the inner ones), so they give identical bytes and a cipher may change
// code between any two calls. The AES instructions take constant time; the
// table code's lookups depend on the data. Internal to the cipher library;
// tests and benchmarks force a code through TRijndaelCodeScope.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vlr {

enum class TRijndaelCode : uint8_t {
  kTables,
  kAesInstructions,        // AES-NI: one block per instruction
  kVectorAesInstructions,  // AES-NI, and VAES on 256-bit vectors (two blocks
                           // per instruction) for deciphering runs of blocks
};

// Whether this processor (and this build) can run the code.
bool ProcessorHasCode(TRijndaelCode code);
// The code every Rijndael call uses: the widest the processor has, unless a
// scope forced another.
TRijndaelCode RijndaelCode();

// Forces a code for all threads while it lives; the previous choice comes
// back when it goes. A code the processor lacks is not taken (Forced() is
// then false, and the choice stays).
class TRijndaelCodeScope {
 public:
  explicit TRijndaelCodeScope(TRijndaelCode code);
  ~TRijndaelCodeScope();
  TRijndaelCodeScope(const TRijndaelCodeScope&) = delete;
  TRijndaelCodeScope& operator=(const TRijndaelCodeScope&) = delete;
  bool Forced() const { return FForced; }

 private:
  TRijndaelCode FPrevious;
  bool FForced;
};

namespace rijndael_aes_instructions {

// REQUIRES for all: ProcessorHasCode(kAesInstructions). Round keys are
// 16-byte blocks one after another, rounds + 1 of them; in and out may be
// the same.
void EncryptBlock(const uint8_t* round_keys, int rounds, const uint8_t* in, uint8_t* out);
void DecryptBlock(const uint8_t* round_keys, int rounds, const uint8_t* in, uint8_t* out);
// CBC (running_xor false) or CTS (true) enciphering of count blocks from in
// to out: Y = E(X ^ F), then F = Y or F = F ^ Y; the 16-byte feedback is
// updated.
void EncryptChained(const uint8_t* round_keys, int rounds, const uint8_t* in, uint8_t* out, size_t count,
                    uint8_t* feedback, bool running_xor);
// EncryptChained of messages, each of count blocks enciphered in place and
// starting from the 16-byte vector, several messages at once: the chain of
// one message allows no overlap, the chains of different ones do. The
// feedback the last message ends with goes to last_feedback.
void EncryptChainedMessages(const uint8_t* round_keys, int rounds, uint8_t* const* messages, size_t message_count,
                            size_t count, const uint8_t* vector, uint8_t* last_feedback, bool running_xor);
// CBC (running_xor false) or CTS (true) deciphering of count blocks from
// in to out, several at once: X = D(Y) ^ F, then F = Y or F = F ^ Y; the
// 16-byte feedback is updated and the last cipher block copied to
// last_cipher. wide: on 256-bit vectors (REQUIRES
// ProcessorHasCode(kVectorAesInstructions)).
void DecryptChained(const uint8_t* round_keys, int rounds, const uint8_t* in, uint8_t* out, size_t count,
                    uint8_t* feedback, uint8_t* last_cipher, bool running_xor, bool wide);
// The S-box applied to each byte of a word.
uint32_t SubWord(uint32_t word);
// InvMixColumns of one 16-byte round key.
void InvMixColumns(const uint8_t* in, uint8_t* out);

}  // namespace rijndael_aes_instructions
}  // namespace vlr
