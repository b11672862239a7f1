#include "dbengine/codecs/vlr_ppmd_model.h"

#include <array>

namespace vlr {
namespace ppmd {
namespace {

// Initial binary-context probabilities by column: row r starts at
// kBinScale - kInitBinEsc[k] / (r + 2).
constexpr uint16_t kInitBinEsc[16] = {15581, 7999,  22975, 18675, 24571, 21829, 25553, 23965,
                                      25761, 23228, 26162, 24657, 26870, 21659, 27594, 15024};

// Initial escape estimate of a context that gets its second symbol, by the
// binary probability (in 1/16 steps) of the escape that preceded it.
constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

// Binary-context column base by the suffix's symbol count n (index n - 1).
constexpr std::array<uint8_t, 256> kNs2BsIndx = [] {
  std::array<uint8_t, 256> t{};
  for (int n = 1; n <= 256; ++n) t[n - 1] = static_cast<uint8_t>(n <= 6 ? 2 * (n - 1) : n <= 50 ? 12 : 14);
  return t;
}();

// SEE row by the number of unmasked symbols d (index d - 1): rows 0 to 42.
constexpr std::array<uint8_t, 256> kNs2Indx = [] {
  std::array<uint8_t, 256> t{};
  for (int d = 1; d <= 256; ++d) {
    int row = d <= 4 ? d - 1 : d <= 12 ? 4 + (d - 5) / 2 : d <= 44 ? 8 + (d - 13) / 4 : 16 + (d - 45) / 8;
    t[d - 1] = static_cast<uint8_t>(row);
  }
  return t;
}();
static_assert(kNs2Indx[255] == 42);

// The one-state probabilities adapt with a period of 2^7 and an interval of 128.
constexpr uint32_t kPeriodBits = 7;
constexpr uint32_t kInterval = 1u << kPeriodBits;
constexpr uint32_t kMaxBinFreq = 128;

[[noreturn]] void Fault() { throw TVLRPpmdModelFault{}; }

uint32_t BinMean(uint32_t bs) { return (bs + (1u << (kPeriodBits - 2))) >> kPeriodBits; }

}  // namespace

int32_t EscapeCountForRescale(uint32_t total, const uint8_t* states, uint32_t count) {
  int32_t esc = static_cast<int32_t>(total);
  for (uint32_t i = 0; i < count; ++i) esc -= Freq(states + i * kStateSize);
  return esc;
}

TRescaleResult RescaleStates(uint8_t* states, uint32_t count, uint32_t found_index, uint32_t total,
                             bool round_up) {
  uint8_t moved[kStateSize];
  std::memcpy(moved, states + found_index * kStateSize, kStateSize);
  std::memmove(states + kStateSize, states, found_index * kStateSize);
  std::memcpy(states, moved, kStateSize);
  SetFreq(states, Freq(states) + 4);
  total += 4;

  int32_t esc = EscapeCountForRescale(total, states, count);
  const uint32_t adder = round_up ? 1 : 0;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* p = states + i * kStateSize;
    const uint32_t f = (Freq(p) + adder) >> 1;
    SetFreq(p, f);
    sum += f;
    if (i == 0 || f <= Freq(p - kStateSize)) continue;
    // Stable insertion: past the states before it with smaller frequencies.
    std::memcpy(moved, p, kStateSize);
    uint8_t* q = p;
    do {
      std::memcpy(q, q - kStateSize, kStateSize);
      q -= kStateSize;
    } while (q != states && Freq(q - kStateSize) < f);
    std::memcpy(q, moved, kStateSize);
  }

  uint32_t left = count;
  while (left > 1 && Freq(states + (left - 1) * kStateSize) == 0) {
    --left;
    ++esc;
  }
  if (left == 1 && left != count) {
    uint32_t f = Freq(states);
    do {
      f -= f >> 1;
      esc >>= 1;
    } while (esc > 1);
    SetFreq(states, f);
    return {1, 0};
  }
  return {left, static_cast<uint32_t>(static_cast<int32_t>(sum) + esc - (esc >> 1))};
}

TVLRPpmdModel::TVLRPpmdModel(uint32_t order, uint32_t memory_mb)
    : FAlloc(memory_mb), FMaxOrder(order) {}

void TVLRPpmdModel::ResetTables() {
  for (uint32_t r = 0; r < 128; ++r)
    for (uint32_t k = 0; k < 16; ++k)
      FBinSumm[r][k] = static_cast<uint16_t>(kBinScale - kInitBinEsc[k] / (r + 2));
  for (uint32_t i = 0; i < 43; ++i)
    for (auto& see : FSee[i]) see = {static_cast<uint16_t>((4 * i + 10) * 8), 3, 3};
  // Shift 7 keeps the dummy from ever adapting.
  FDummySee = {0, static_cast<uint8_t>(kPeriodBits), 0};
}

void TVLRPpmdModel::Start() {
  ++FStarts;
  FAlloc.Restart();
  std::memset(FCharMask, 0, sizeof FCharMask);
  FEscCount = 1;
  FFoundState = nullptr;

  const uint32_t order0 = FAlloc.AllocContext();
  const uint32_t stats = FAlloc.AllocUnits(128);
  if (order0 == 0 || stats == 0) Fault();
  uint8_t* ctx = Ptr(order0);
  SetNumStats(ctx, 256);
  SetSummFreq(ctx, 257);
  SetStatsRef(ctx, stats);
  SetSuffixRef(ctx, 0);
  for (uint32_t i = 0; i < 256; ++i) SetState(Ptr(stats) + i * kStateSize, static_cast<uint8_t>(i), 1, 0);
  FPrevSuccess = 0;
  FOrderFall = 1;

  // The model begins as if the input were preceded by zero bytes: a chain of
  // one-state contexts for the symbol 0 up to the model order, ending in the
  // pending placeholder.
  uint8_t* state = Ptr(stats);
  uint32_t prev = order0;
  uint32_t last = 0;
  for (uint32_t i = 1; i <= FMaxOrder; ++i) {
    last = FAlloc.AllocContext();
    if (last == 0) Fault();
    uint8_t* c = Ptr(last);
    SetSuffixRef(c, prev);
    SetSuccessorRef(state, last);
    if (i < FMaxOrder) {
      SetNumStats(c, 1);
      SetState(OneState(c), 0, 1, 0);
      state = OneState(c);
      prev = last;
    } else {
      SetNumStats(c, 0);
      SetState(OneState(c), 0, 0, 0);
    }
  }
  FPending = last;
  FMinContext = FMaxContext = Ptr(prev);
  ResetTables();
}

uint8_t* TVLRPpmdModel::FindState(uint8_t* ctx, uint8_t symbol) {
  const uint32_t n = NumStats(ctx);
  if (n == 1) {
    if (Symbol(OneState(ctx)) != symbol) Fault();
    return OneState(ctx);
  }
  if (n == 0 || n > 256) Fault();
  uint8_t* p = Stats(ctx);
  for (uint32_t i = 0; i < n; ++i, p += kStateSize)
    if (Symbol(p) == symbol) return p;
  Fault();
}

uint16_t& TVLRPpmdModel::BinSumm() {
  const uint8_t* st = OneState(FMinContext);
  const uint32_t suffix = SuffixRef(FMinContext);
  if (suffix == 0) Fault();
  const uint32_t suffix_count = NumStats(Ptr(suffix));
  const uint32_t freq = Freq(st);
  if (suffix_count == 0 || suffix_count > 256 || freq == 0 || freq > kMaxBinFreq) Fault();
  return FBinSumm[freq - 1][kNs2BsIndx[suffix_count - 1] + FPrevSuccess];
}

void TVLRPpmdModel::BinFound(uint16_t& bs) {
  uint8_t* st = OneState(FMinContext);
  FFoundState = st;
  if (Freq(st) < kMaxBinFreq) SetFreq(st, Freq(st) + 1);
  bs = static_cast<uint16_t>(bs + kInterval - BinMean(bs));
  FPrevSuccess = 1;
}

void TVLRPpmdModel::BinEscape(uint16_t& bs) {
  const uint8_t* st = OneState(FMinContext);
  bs = static_cast<uint16_t>(bs - BinMean(bs));
  FInitEsc = kExpEscape[bs >> 10];
  FNumMasked = 1;
  FCharMask[Symbol(st)] = FEscCount;
  FPrevSuccess = 0;
  FFoundState = nullptr;
}

void TVLRPpmdModel::FirstStateFound(uint8_t* state) {
  const uint32_t scale = SummFreq(FMinContext);
  FPrevSuccess = 2 * Freq(state) > scale ? 1 : 0;
  SetFreq(state, Freq(state) + 4);
  SetSummFreq(FMinContext, scale + 4);
  FFoundState = state;
  if (Freq(state) > kMaxFreq) Rescale();
}

void TVLRPpmdModel::LaterStateFound(uint8_t* state) {
  FPrevSuccess = 0;
  FFoundState = state;
  SetFreq(state, Freq(state) + 4);
  SetSummFreq(FMinContext, SummFreq(FMinContext) + 4);
  uint8_t* before = state - kStateSize;
  if (Freq(state) > Freq(before)) {
    SwapStates(state, before);
    FFoundState = before;
    if (Freq(before) > kMaxFreq) Rescale();
  }
}

void TVLRPpmdModel::AllStatesEscaped() {
  FPrevSuccess = 0;
  const uint32_t n = NumStats(FMinContext);
  const uint8_t* p = Stats(FMinContext);
  for (uint32_t i = 0; i < n; ++i, p += kStateSize) FCharMask[Symbol(p)] = FEscCount;
  FNumMasked = n;
  FFoundState = nullptr;
}

bool TVLRPpmdModel::EscapeToSuffix() {
  uint32_t hops = 0;
  do {
    if (++hops > kMaxOrder + 1) Fault();
    ++FOrderFall;
    const uint32_t suffix = SuffixRef(FMinContext);
    if (suffix == 0) return false;
    FMinContext = Ptr(suffix);
  } while (NumStats(FMinContext) == FNumMasked);
  // A suffix never has fewer symbols than the contexts above it.
  if (NumStats(FMinContext) < FNumMasked || NumStats(FMinContext) > 256) Fault();
  return true;
}

TVLRSeeContext* TVLRPpmdModel::MakeEscFreq(uint32_t& esc_freq) {
  const uint32_t n = NumStats(FMinContext);
  if (n == 256) {
    esc_freq = 1;
    return &FDummySee;
  }
  const uint32_t suffix = SuffixRef(FMinContext);
  if (suffix == 0) Fault();
  const int32_t d = static_cast<int32_t>(n - FNumMasked);
  const int32_t suffix_extra = static_cast<int32_t>(NumStats(Ptr(suffix))) - static_cast<int32_t>(n);
  const uint32_t column = (d < suffix_extra ? 1 : 0) + 2 * (SummFreq(FMinContext) < 11 * n ? 1 : 0) +
                          4 * (static_cast<int32_t>(FNumMasked) > d ? 1 : 0);
  TVLRSeeContext* see = &FSee[kNs2Indx[d - 1]][column];
  const uint32_t e = see->Summ >> see->Shift;
  see->Summ = static_cast<uint16_t>(see->Summ - e);
  esc_freq = (e & 1023) == 0 ? 1 : (e & 1023);
  return see;
}

void TVLRPpmdModel::MaskedStateFound(TVLRSeeContext* see, uint8_t* state) {
  if (see->Shift < kPeriodBits && --see->Count == 0) {
    see->Summ = static_cast<uint16_t>(see->Summ * 2);
    see->Count = static_cast<uint8_t>(3 << see->Shift++);
  }
  FFoundState = state;
  SetFreq(state, Freq(state) + 4);
  SetSummFreq(FMinContext, SummFreq(FMinContext) + 4);
  if (Freq(state) > kMaxFreq) Rescale();
  ++FEscCount;
}

void TVLRPpmdModel::MaskedEscape(TVLRSeeContext* see, uint32_t scale) {
  const uint32_t n = NumStats(FMinContext);
  const uint8_t* p = Stats(FMinContext);
  for (uint32_t i = 0; i < n; ++i, p += kStateSize) FCharMask[Symbol(p)] = FEscCount;
  see->Summ = static_cast<uint16_t>(see->Summ + scale);
  FNumMasked = n;
  FFoundState = nullptr;
}

void TVLRPpmdModel::AfterFound() {
  const uint32_t successor = SuccessorRef(FFoundState);
  if (FOrderFall == 0 && successor != 0 && NumStats(Ptr(successor)) != 0) {
    FMinContext = FMaxContext = Ptr(successor);
    return;
  }
  UpdateModel();
  if (FEscCount == 0) {
    FEscCount = 1;
    std::memset(FCharMask, 0, sizeof FCharMask);
  }
}

void TVLRPpmdModel::Rescale() {
  uint8_t* ctx = FMinContext;
  const uint32_t n = NumStats(ctx);
  uint8_t* stats = Stats(ctx);
  const auto found_index = static_cast<uint32_t>((FFoundState - stats) / kStateSize);
  const TRescaleResult r = RescaleStates(stats, n, found_index, SummFreq(ctx), FOrderFall != 0);
  const uint32_t old_units = (n + 1) / 2;
  if (r.Count == 1) {
    uint8_t single[kStateSize];
    std::memcpy(single, stats, kStateSize);
    FAlloc.FreeUnits(StatsRef(ctx), old_units);
    SetNumStats(ctx, 1);
    std::memcpy(OneState(ctx), single, kStateSize);
    FFoundState = OneState(ctx);
    return;
  }
  SetSummFreq(ctx, r.Total);
  SetNumStats(ctx, r.Count);
  SetStatsRef(ctx, FAlloc.ShrinkUnits(StatsRef(ctx), old_units, (r.Count + 1) / 2));
  FFoundState = Stats(ctx);
}

// Adds the found symbol to every context from the maximum context down to
// (not including) the minimum context, with the given successor. False when
// a state array cannot grow (the model restarts).
bool TVLRPpmdModel::AddSymbolToContexts(uint8_t symbol, uint32_t fs_freq, uint32_t successor) {
  const uint32_t ns = NumStats(FMinContext);
  // For a one-state minimum context the total field holds its state (symbol +
  // 256 x frequency); the estimate uses the stored field as it stands.
  const uint32_t s0 = SummFreq(FMinContext) - ns - fs_freq + 1;
  uint32_t hops = 0;
  for (uint8_t* pc = FMaxContext; pc != FMinContext;) {
    if (++hops > kMaxOrder + 1) Fault();
    const uint32_t ns1 = NumStats(pc);
    if (ns1 == 1) {
      const uint32_t ref = FAlloc.AllocUnits(1);
      if (ref == 0) return false;
      uint8_t* first = Ptr(ref);
      std::memcpy(first, OneState(pc), kStateSize);
      const uint32_t f = Freq(first) < kMaxFreq / 4 - 1 ? 2 * Freq(first) : kMaxFreq - 4;
      SetFreq(first, f);
      SetStatsRef(pc, ref);
      SetSummFreq(pc, f + FInitEsc + (ns > 3 ? 1 : 0));
    } else {
      if (ns1 == 0 || ns1 >= 256) Fault();
      if ((ns1 & 1) == 0) {
        const uint32_t ref = FAlloc.ExpandUnits(StatsRef(pc), ns1 / 2);
        if (ref == 0) return false;
        SetStatsRef(pc, ref);
      }
      uint32_t total = SummFreq(pc);
      total += 2 * ((4 * ns1 <= ns && total <= 8 * ns1) ? 1 : 0) + (2 * ns1 < ns ? 1 : 0);
      SetSummFreq(pc, total);
    }
    const uint32_t t = SummFreq(pc);
    const uint32_t cf = 2 * fs_freq * (t + 6);
    const uint32_t sf = s0 + t;
    uint32_t freq;
    if (cf < 6 * sf) {
      freq = 1 + (cf > sf ? 1 : 0) + (cf >= 4 * sf ? 1 : 0);
      SetSummFreq(pc, t + 3);
    } else {
      freq = 4 + (cf >= 9 * sf ? 1 : 0) + (cf >= 12 * sf ? 1 : 0) + (cf >= 15 * sf ? 1 : 0);
      SetSummFreq(pc, t + freq);
    }
    SetState(Stats(pc) + ns1 * kStateSize, symbol, freq, successor);
    SetNumStats(pc, ns1 + 1);
    const uint32_t suffix = SuffixRef(pc);
    if (suffix == 0) Fault();
    pc = Ptr(suffix);
  }
  return true;
}

// The frequency a new context's single state inherits from pc, the context
// below it that knows the symbol; 0 when pc is not a real context.
uint32_t TVLRPpmdModel::InheritedFreq(uint8_t* pc, uint8_t symbol) {
  const uint32_t ns = NumStats(pc);
  if (ns == 0) return 0;
  if (ns == 1) return Freq(OneState(pc));
  const uint32_t f = Freq(FindState(pc, symbol)) - 1;
  const uint32_t r = SummFreq(pc) - ns - f;
  if (2 * f <= r) return 1 + (5 * f > r ? 1 : 0);
  if (r == 0) Fault();
  return 1 + (2 * f + 3 * r - 1) / (2 * r);
}

// Makes real contexts for the input position `up` (the found state's
// placeholder successor) along the suffix chain. kWithFoundState: the found
// state gets a new context too; otherwise (order fall 0) `up` itself becomes
// a real context, and kAtMaxOrder starts the walk two orders below the
// minimum context. False when a context cannot be had or the chain is not as
// expected.
bool TVLRPpmdModel::CreateSuccessors(TCreateMode mode, uint8_t* suffix_state) {
  const uint32_t up = SuccessorRef(FFoundState);
  if (up == 0) return false;
  const uint8_t symbol = Symbol(FFoundState);
  uint8_t* pc = FMinContext;
  uint8_t* list[kMaxOrder + 2];
  uint32_t count = 0;
  bool walk = true;
  if (mode == TCreateMode::kWithFoundState) {
    list[count++] = FFoundState;
    walk = SuffixRef(pc) != 0;
  }
  if (walk && mode == TCreateMode::kAtMaxOrder) {
    if (SuffixRef(pc) == 0) return false;
    pc = Ptr(SuffixRef(pc));
  }
  // In a model of order 1 the walk may have to start below the order-0
  // context: there is nothing to walk, and up becomes the order-1 context
  // over the order-0 one.
  if (walk && FMaxOrder == 1 && SuffixRef(pc) == 0) walk = false;
  if (walk) {
    if (SuffixRef(pc) == 0) return false;
    pc = Ptr(SuffixRef(pc));
    uint8_t* q = suffix_state != nullptr ? suffix_state : FindState(pc, symbol);
    for (;;) {
      const uint32_t next = SuccessorRef(q);
      if (next != up) {
        if (next == 0) return false;
        pc = Ptr(next);
        break;
      }
      if (count == kMaxOrder + 2) Fault();
      list[count++] = q;
      if (SuffixRef(pc) == 0) break;
      pc = Ptr(SuffixRef(pc));
      q = FindState(pc, symbol);
    }
  }

  // The new state: what the placeholder recorded, with a frequency inherited
  // from pc.
  uint8_t* up_state = OneState(Ptr(up));
  const uint8_t up_symbol = Symbol(up_state);
  const uint32_t up_successor = SuccessorRef(up_state);
  const uint32_t freq = InheritedFreq(pc, up_symbol);
  if (freq == 0) return false;
  SetFreq(up_state, freq);

  while (count > 0) {
    const uint32_t ref = FAlloc.AllocContext();
    if (ref == 0) return false;
    uint8_t* c = Ptr(ref);
    SetNumStats(c, 1);
    SetState(OneState(c), up_symbol, freq, up_successor);
    SetSuffixRef(c, FAlloc.Ref(pc));
    SetSuccessorRef(list[--count], ref);
    pc = c;
  }
  if (FOrderFall == 0) {
    SetNumStats(Ptr(up), 1);
    SetSuffixRef(Ptr(up), FAlloc.Ref(pc));
  }
  return true;
}

// A symbol found with a low frequency gains in the minimum context's suffix
// too. Returns the suffix's state of the symbol, or null when none was updated.
uint8_t* TVLRPpmdModel::UpdateSuffixState(uint8_t symbol, uint32_t fs_freq) {
  const uint32_t suffix = SuffixRef(FMinContext);
  if (fs_freq >= kMaxFreq / 4 || suffix == 0) return nullptr;
  uint8_t* pc = Ptr(suffix);
  uint8_t* state;
  if (NumStats(pc) == 1) {
    state = OneState(pc);
    if (Symbol(state) != symbol) Fault();
    if (Freq(state) < 32) SetFreq(state, Freq(state) + 1);
    return state;
  }
  if (NumStats(pc) == 0) Fault();
  state = Stats(pc);
  if (Symbol(state) != symbol) {
    state = FindState(pc, symbol);
    if (Freq(state) >= Freq(state - kStateSize)) {
      SwapStates(state, state - kStateSize);
      state -= kStateSize;
    }
  }
  if (Freq(state) < kMaxFreq - 16) {
    SetFreq(state, Freq(state) + 2);
    SetSummFreq(pc, SummFreq(pc) + 2);
  }
  return state;
}

void TVLRPpmdModel::UpdateModel() {
  const uint8_t fs_symbol = Symbol(FFoundState);
  const uint32_t fs_freq = Freq(FFoundState);
  const uint32_t fs_successor = SuccessorRef(FFoundState);

  // 1. The symbol gains in the suffix too.
  uint8_t* suffix_state = UpdateSuffixState(fs_symbol, fs_freq);

  // 2. At the maximum order the placeholder successor becomes a context.
  if (FOrderFall == 0) {
    if (!CreateSuccessors(TCreateMode::kAtMaxOrder, nullptr)) return Start();
    FMinContext = FMaxContext = Ptr(SuccessorRef(FFoundState));
    return;
  }

  // 3. The successor that the new states get.
  --FOrderFall;
  uint32_t new_successor;
  TCreateMode mode;
  if (FOrderFall == 0) {
    new_successor = fs_successor;
    mode = TCreateMode::kUpToMaxOrder;
  } else {
    new_successor = FAlloc.AllocContext();
    if (new_successor == 0) return Start();
    uint8_t* placeholder = Ptr(new_successor);
    SetNumStats(placeholder, 0);
    SetState(OneState(placeholder), 0, 0, 0);
    SetSuffixRef(placeholder, 0);
    mode = TCreateMode::kWithFoundState;
  }
  if (FPending != 0 && NumStats(Ptr(FPending)) == 0) {
    uint8_t* recorded = OneState(Ptr(FPending));
    recorded[0] = fs_symbol;
    SetSuccessorRef(recorded, new_successor);
  }

  // 4. The contexts escaped from learn the symbol.
  if (!AddSymbolToContexts(fs_symbol, fs_freq, new_successor)) return Start();

  // 5. Where coding goes on.
  if (fs_successor == 0) {
    SetSuccessorRef(FFoundState, new_successor);
    ++FOrderFall;
  } else if (NumStats(Ptr(fs_successor)) != 0) {
    FMinContext = Ptr(fs_successor);
  } else if (CreateSuccessors(mode, suffix_state)) {
    FMinContext = Ptr(SuccessorRef(FFoundState));
  } else {
    return Start();
  }
  FMaxContext = FMinContext;
  FPending = new_successor;
}

}  // namespace ppmd
}  // namespace vlr
