// The PPM coder's context model (PPMd variant G): contexts and states in the
// unit heap, information inheritance for new contexts, secondary escape
// estimation and the binary-context probabilities. Internal to the PPM coder:
// the encoder and decoder loops in vlr_ppmd.cpp drive it symbol by symbol and
// make the same calls in the same order, so both sides see the same model.
//
// Records in the heap (little-endian, references as 32-bit heap offsets):
//   context, 12 bytes   0  u16  symbol count (0 = placeholder, see below)
//                       2  u16  frequency total      } symbol count >= 2
//                       4  u32  states array         }
//                       2  6    the single state     } symbol count 0 or 1
//                       8  u32  suffix (null for order 0)
//   state, 6 bytes      0  u8   symbol
//                       1  u8   frequency
//                       2  u32  successor context (or null)
// A placeholder context stands for a position of the input that no context
// has been made for yet: its single state records the symbol that followed
// and, as successor, the next placeholder.
#pragma once

#include <cstdint>
#include <cstring>

#include "dbengine/codecs/vlr_ppmd_allocator.h"

namespace vlr {
namespace ppmd {

inline constexpr uint32_t kMinOrder = 1;
inline constexpr uint32_t kMaxOrder = 16;
inline constexpr uint32_t kStateSize = 6;
// A state array frequency above this rescales its context.
inline constexpr uint32_t kMaxFreq = 124;
// The binary contexts' probabilities are 14-bit fractions.
inline constexpr uint32_t kBinTotalBits = 14;
inline constexpr uint32_t kBinScale = 1u << kBinTotalBits;

inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, sizeof v); }
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

// Context fields.
inline uint32_t NumStats(const uint8_t* ctx) { return Load16(ctx); }
inline void SetNumStats(uint8_t* ctx, uint32_t n) { Store16(ctx, static_cast<uint16_t>(n)); }
inline uint32_t SummFreq(const uint8_t* ctx) { return Load16(ctx + 2); }
inline void SetSummFreq(uint8_t* ctx, uint32_t v) { Store16(ctx + 2, static_cast<uint16_t>(v)); }
inline uint32_t StatsRef(const uint8_t* ctx) { return Load32(ctx + 4); }
inline void SetStatsRef(uint8_t* ctx, uint32_t ref) { Store32(ctx + 4, ref); }
inline uint32_t SuffixRef(const uint8_t* ctx) { return Load32(ctx + 8); }
inline void SetSuffixRef(uint8_t* ctx, uint32_t ref) { Store32(ctx + 8, ref); }
inline uint8_t* OneState(uint8_t* ctx) { return ctx + 2; }

// State fields.
inline uint8_t Symbol(const uint8_t* st) { return st[0]; }
inline uint8_t Freq(const uint8_t* st) { return st[1]; }
inline void SetFreq(uint8_t* st, uint32_t f) { st[1] = static_cast<uint8_t>(f); }
inline uint32_t SuccessorRef(const uint8_t* st) { return Load32(st + 2); }
inline void SetSuccessorRef(uint8_t* st, uint32_t ref) { Store32(st + 2, ref); }
inline void SetState(uint8_t* st, uint8_t symbol, uint32_t freq, uint32_t successor) {
  st[0] = symbol;
  st[1] = static_cast<uint8_t>(freq);
  Store32(st + 2, successor);
}
inline void SwapStates(uint8_t* a, uint8_t* b) {
  uint8_t t[kStateSize];
  std::memcpy(t, a, kStateSize);
  std::memcpy(a, b, kStateSize);
  std::memcpy(b, t, kStateSize);
}

// The escape count that a rescale keeps (halved) in the new total: the total
// minus the frequencies of all states, taken before they are halved. Counting
// only the front state's frequency would also decode, but it is not this
// variant and it compresses markedly worse.
int32_t EscapeCountForRescale(uint32_t total, const uint8_t* states, uint32_t count);

struct TRescaleResult {
  uint32_t Count;    // states left; 1 means the context becomes a one-state context
  uint32_t Total;    // new frequency total (when Count >= 2)
};

// Rescales a state array in place: moves the found state to the front, adds 4
// to it and to the total, halves every frequency (rounding up when round_up),
// orders the states by falling frequency (stable) and drops those that fell to
// 0. When one state is left, its frequency has been halved further as the
// escape count requires.
TRescaleResult RescaleStates(uint8_t* states, uint32_t count, uint32_t found_index, uint32_t total,
                             bool round_up);

// Thrown when the model meets a state that valid coding cannot produce; the
// coding call then fails instead of reading outside the heap.
struct TVLRPpmdModelFault {};

struct TVLRSeeContext {
  uint16_t Summ;
  uint8_t Shift;
  uint8_t Count;
};

class TVLRPpmdModel {
 public:
  // REQUIRES: kMinOrder <= order <= kMaxOrder, 1 <= memory_mb <= 256.
  TVLRPpmdModel(uint32_t order, uint32_t memory_mb);
  bool Ok() const { return FAlloc.Ok(); }
  // Builds the initial model; also the restart when memory runs out.
  void Start();

  uint8_t* Ptr(uint32_t ref) const { return FAlloc.Ptr(ref); }
  uint8_t* MinContext() const { return FMinContext; }
  uint8_t* Stats(const uint8_t* ctx) const { return FAlloc.Ptr(StatsRef(ctx)); }
  uint8_t* FoundState() const { return FFoundState; }
  uint32_t NumMasked() const { return FNumMasked; }
  bool IsMasked(uint8_t symbol) const { return FCharMask[symbol] == FEscCount; }
  // How often the model was started: 1 + the restarts after running out of memory.
  uint32_t Starts() const { return FStarts; }

  // A one-state minimum context: its probability cell, then one of the two
  // outcomes (the interval is [0, bs) for the state, [bs, kBinScale) else).
  uint16_t& BinSumm();
  void BinFound(uint16_t& bs);
  void BinEscape(uint16_t& bs);

  // The first coding in a context of two or more states.
  void FirstStateFound(uint8_t* state);   // the first state held the symbol
  void LaterStateFound(uint8_t* state);   // another state held it
  void AllStatesEscaped();

  // After an escape: moves to the next suffix that has unmasked states;
  // false when the order-0 context has been left (the end of the data).
  bool EscapeToSuffix();
  // Coding among the unmasked states of the minimum context.
  TVLRSeeContext* MakeEscFreq(uint32_t& esc_freq);
  void MaskedStateFound(TVLRSeeContext* see, uint8_t* state);
  void MaskedEscape(TVLRSeeContext* see, uint32_t scale);

  // After a found symbol: moves to its successor or updates the model.
  void AfterFound();

 private:
  // How successor creation starts: from the found state (order fall still
  // above 0), from its suffix state (order fall just reached 0) or two orders
  // below (order fall already 0).
  enum class TCreateMode { kWithFoundState, kUpToMaxOrder, kAtMaxOrder };

  uint8_t* FindState(uint8_t* ctx, uint8_t symbol);
  void Rescale();
  void UpdateModel();
  uint8_t* UpdateSuffixState(uint8_t symbol, uint32_t fs_freq);
  bool AddSymbolToContexts(uint8_t symbol, uint32_t freq, uint32_t successor);
  uint32_t InheritedFreq(uint8_t* pc, uint8_t symbol);
  bool CreateSuccessors(TCreateMode mode, uint8_t* suffix_state);
  void ResetTables();

  TVLRPpmdAllocator FAlloc;
  uint32_t FMaxOrder;
  uint32_t FStarts = 0;
  uint8_t* FMinContext = nullptr;
  uint8_t* FMaxContext = nullptr;
  uint8_t* FFoundState = nullptr;
  uint32_t FPending = 0;  // the newest placeholder context
  uint32_t FOrderFall = 0;
  uint32_t FPrevSuccess = 0;
  uint32_t FInitEsc = 0;
  uint32_t FNumMasked = 0;
  uint8_t FEscCount = 0;
  uint8_t FCharMask[256] = {};
  uint16_t FBinSumm[128][16] = {};
  TVLRSeeContext FSee[43][8] = {};
  TVLRSeeContext FDummySee = {};
};

}  // namespace ppmd
}  // namespace vlr
