/*
 * Compresses and expands bytes with an adaptive context model whose predictions drive a range
 * coder. For each symbol the current context is tried first; an escape moves to its suffix, where
 * symbols already ruled out are masked, until the symbol is found or no context is left. That last
 * case marks the end of the data, so no length is stored. Encoder and decoder must make the same
 * model updates and Normalize calls in the same order, or their models drift apart and the rest
 * decodes wrongly. A four-byte header gives the decoder the order and memory size to build an
 * equal model.
 */
#include "dbengine/codecs/vlr_ppmd.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "dbengine/codecs/vlr_ppmd_internal.h"
#include "dbengine/codecs/vlr_ppmd_model.h"
#include "dbengine/codecs/vlr_ppmd_range_coder.h"

namespace vlr {
namespace {

using namespace ppmd;

constexpr uint32_t kPpmdHeaderSize = 4;
constexpr uint32_t kVariantMark = 0x6000;  // ('G' - 'A') << 12
// The largest size the header's 8-bit field can hold, as it stores the size less 1.
constexpr uint32_t kMaxMemoryMB = 256;

// Codes one symbol (or, for -1, the end of the data) in the model's current
// context and its suffixes.
class TEncoderSide {
 public:
  TEncoderSide(TVLRPpmdModel& model, TVLRRangeEncoder& coder) : FModel(model), FCoder(coder) {}

  // True when the symbol was found; false when the order-0 context was left.
  bool Code(int symbol) {
    CodeFirst(symbol);
    while (FModel.FoundState() == nullptr) {
      // Each escape is a coding step of its own, so the coder is normalized before the next one;
      // TDecoderSide does this at the same point.
      FCoder.Normalize();
      if (!FModel.EscapeToSuffix()) return false;
      CodeMasked(symbol);
    }
    return true;
  }

 private:
  void CodeFirst(int symbol) {
    uint8_t* ctx = FModel.MinContext();
    const uint32_t n = NumStats(ctx);
    if (n == 1) {
      // A context with one state splits kBinScale in two: below bs means found, from bs up means
      // escape. The coder must use bs before BinFound or BinEscape gets it, since the decoder
      // compares against the value from before the update.
      uint16_t& bs = FModel.BinSumm();
      if (Symbol(OneState(ctx)) == symbol) {
        FCoder.EncodeBin(0, bs);
        FModel.BinFound(bs);
      } else {
        FCoder.EncodeBin(bs, kBinScale);
        FModel.BinEscape(bs);
      }
      return;
    }
    // Byte symbols allow at most 256 states, so another count means a broken model. PpmCompress
    // turns the fault into a result of 0.
    if (n == 0 || n > 256) throw TVLRPpmdModelFault{};
    uint8_t* p = FModel.Stats(ctx);
    const uint32_t scale = SummFreq(ctx);
    if (Symbol(p) == symbol) {
      FCoder.Encode(0, Freq(p), scale);
      FModel.FirstStateFound(p);
      return;
    }
    // low adds up the frequencies of the states passed. With frequencies 5, 3, 2 and scale 12, the
    // second state gets 5 to 8 and the escape gets the rest, 10 to 12.
    uint32_t low = Freq(p);
    for (uint32_t i = 1; i < n; ++i) {
      p += kStateSize;
      if (Symbol(p) == symbol) {
        FCoder.Encode(low, low + Freq(p), scale);
        FModel.LaterStateFound(p);
        return;
      }
      low += Freq(p);
    }
    FCoder.Encode(low, scale, scale);
    FModel.AllStatesEscaped();
  }

  void CodeMasked(int symbol) {
    uint32_t esc_freq;
    TVLRSeeContext* see = FModel.MakeEscFreq(esc_freq);
    uint8_t* ctx = FModel.MinContext();
    const uint32_t n = NumStats(ctx);
    uint8_t* p = FModel.Stats(ctx);
    uint8_t* found = nullptr;
    uint32_t low = 0;
    uint32_t sum = 0;
    // The loop goes on after a match because scale needs the sum of all unmasked states. With
    // unmasked frequencies 3 and 2 and esc_freq 2, scale is 7: the states get 0 to 3 and 3 to 5,
    // the escape 5 to 7.
    for (uint32_t i = 0; i < n; ++i, p += kStateSize) {
      if (FModel.IsMasked(Symbol(p))) continue;
      if (Symbol(p) == symbol) {
        found = p;
        low = sum;
      }
      sum += Freq(p);
    }
    const uint32_t scale = sum + esc_freq;
    if (found != nullptr) {
      FCoder.Encode(low, low + Freq(found), scale);
      FModel.MaskedStateFound(see, found);
    } else {
      FCoder.Encode(sum, scale, scale);
      FModel.MaskedEscape(see, scale);
    }
  }

  TVLRPpmdModel& FModel;
  TVLRRangeEncoder& FCoder;
};

// End is the escape out of the last context; Damaged means the range coder refused to give a
// count.
enum class TDecodeResult { Symbol, End, Damaged };

class TDecoderSide {
 public:
  TDecoderSide(TVLRPpmdModel& model, TVLRRangeDecoder& coder) : FModel(model), FCoder(coder) {}

  TDecodeResult Code() {
    if (!CodeFirst()) return TDecodeResult::Damaged;
    while (FModel.FoundState() == nullptr) {
      FCoder.Normalize();
      if (!FModel.EscapeToSuffix()) return TDecodeResult::End;
      if (!CodeMasked()) return TDecodeResult::Damaged;
    }
    return TDecodeResult::Symbol;
  }

 private:
  bool CodeFirst() {
    uint8_t* ctx = FModel.MinContext();
    const uint32_t n = NumStats(ctx);
    uint32_t count;
    if (n == 1) {
      uint16_t& bs = FModel.BinSumm();
      if (!FCoder.GetBinCount(count)) return false;
      if (count < bs) {
        FCoder.Decode(0, bs);
        FModel.BinFound(bs);
      } else {
        FCoder.Decode(bs, kBinScale);
        FModel.BinEscape(bs);
      }
      return true;
    }
    if (n == 0 || n > 256) throw TVLRPpmdModelFault{};
    const uint32_t scale = SummFreq(ctx);
    if (!FCoder.GetCount(scale, count)) return false;
    uint8_t* p = FModel.Stats(ctx);
    uint32_t high = Freq(p);
    if (count < high) {
      FCoder.Decode(0, high);
      FModel.FirstStateFound(p);
      return true;
    }
    // Finds the state whose interval holds count. With frequencies 5 and 3 and count 6, high
    // reaches 8 at the second state, so 5 to 8 is decoded. A count at or above the sum of all
    // states is the escape.
    for (uint32_t i = 1; i < n; ++i) {
      p += kStateSize;
      high += Freq(p);
      if (high > count) {
        FCoder.Decode(high - Freq(p), high);
        FModel.LaterStateFound(p);
        return true;
      }
    }
    FCoder.Decode(high, scale);
    FModel.AllStatesEscaped();
    return true;
  }

  bool CodeMasked() {
    uint32_t esc_freq;
    TVLRSeeContext* see = FModel.MakeEscFreq(esc_freq);
    uint8_t* ctx = FModel.MinContext();
    const uint32_t n = NumStats(ctx);
    uint8_t* p = FModel.Stats(ctx);
    uint32_t unmasked = 0;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i, p += kStateSize) {
      if (FModel.IsMasked(Symbol(p))) continue;
      // Collected so that the search below need not test the mask again. Entries from unmasked on
      // are left over from earlier calls.
      FUnmasked[unmasked++] = p;
      sum += Freq(p);
    }
    const uint32_t scale = sum + esc_freq;
    uint32_t count;
    if (!FCoder.GetCount(scale, count)) return false;
    if (count >= sum) {
      FCoder.Decode(sum, scale);
      FModel.MaskedEscape(see, scale);
      return true;
    }
    uint32_t high = 0;
    // Needs no upper bound: count is below sum here, so high passes it at one of the collected
    // states.
    for (uint32_t i = 0;; ++i) {
      high += Freq(FUnmasked[i]);
      if (high > count) {
        FCoder.Decode(high - Freq(FUnmasked[i]), high);
        FModel.MaskedStateFound(see, FUnmasked[i]);
        return true;
      }
    }
  }

  TVLRPpmdModel& FModel;
  TVLRRangeDecoder& FCoder;
  uint8_t* FUnmasked[256] = {};
};

}  // namespace

namespace ppmd {

int32_t EncodeSymbols(TVLRPpmdModel& model, const uint8_t* in, int32_t in_size, uint8_t* out, uint8_t* out_end) {
  TVLRRangeEncoder coder(out, out_end);
  TEncoderSide side(model, coder);
  // Runs one step past the input to code -1, which matches no state and so escapes from every
  // context. Empty input goes straight to that step, and in is not read.
  for (int32_t pos = 0;; ++pos) {
    if (!side.Code(pos < in_size ? in[pos] : -1)) break;
    model.AfterFound();
    coder.Normalize();
    if (coder.Overflowed()) return 0;
  }
  coder.Flush();
  // Checked again because Flush can write more bytes after the loop's last test.
  if (coder.Overflowed()) return 0;
  return static_cast<int32_t>(coder.Position() - out);
}

bool TPpmOutput::Grow() {
  if (FRoom >= FLimit) return false;
  constexpr int32_t kFirstRoom = 64 * 1024;
  // Room doubles up to the limit: with a limit of 200,000 it goes 65,536, 131,072, 200,000. The
  // 64-bit product keeps the doubling from overflowing.
  const int32_t room = FRoom == 0 ? std::min(FLimit, kFirstRoom)
                                  : static_cast<int32_t>(std::min<int64_t>(int64_t{FRoom} * 2, FLimit));
  FOut.MarkUsed(static_cast<size_t>(FSize));
  if (!FOut.Reserve(static_cast<size_t>(room), static_cast<size_t>(FSize))) return false;
  TakeRoom();
  return FRoom > FSize;
}

int32_t DecodeSymbols(TVLRPpmdModel& model, const uint8_t* in, const uint8_t* in_end, TPpmOutput& out) {
  TVLRRangeDecoder coder(in, in_end);
  TDecoderSide side(model, coder);
  for (;;) {
    const TDecodeResult result = side.Code();
    // Has to be tested before FoundState is used, which is null once the last context has been
    // left.
    if (result == TDecodeResult::End) return out.Size();
    // After the expected size only the end of the data may follow.
    if (result == TDecodeResult::Damaged || !out.Put(Symbol(model.FoundState()))) return -1;
    model.AfterFound();
    coder.Normalize();
  }
}

}  // namespace ppmd

int32_t PpmCompressBound(int32_t in_size) {
  if (in_size < 0) return 0;
  // The input plus a twentieth plus 50 bytes: 1,000 bytes give 1,100. The sum is 64-bit, and a
  // bound that does not fit int32_t is reported as 0.
  const int64_t bound = int64_t{in_size} + in_size / 20 + 50;
  return bound > std::numeric_limits<int32_t>::max() ? 0 : static_cast<int32_t>(bound);
}

int32_t PpmCompress(const uint8_t* in_buffer, int32_t in_size, uint8_t* out_buffer, int32_t out_size,
                    int32_t model_order, int32_t model_memory_mb) {
  if (in_size < 0 || (in_size > 0 && in_buffer == nullptr) || out_buffer == nullptr ||
      out_size < static_cast<int32_t>(kPpmdHeaderSize))
    return 0;
  if (model_order < static_cast<int32_t>(kMinOrder) || model_order > static_cast<int32_t>(kMaxOrder) ||
      model_memory_mb < 1 || model_memory_mb > static_cast<int32_t>(kMaxMemoryMB))
    return 0;
  try {
    TVLRPpmdModel model(static_cast<uint32_t>(model_order), static_cast<uint32_t>(model_memory_mb));
    if (!model.Ok()) return 0;
    // Bits 0 to 3 hold the order less 1, bits 4 to 11 the megabytes less 1, and the mark sits
    // above. Order 6 with 10 MB gives 5 + 144 + 0x6000 = 0x6095.
    const uint32_t header =
        static_cast<uint32_t>(model_order - 1) + static_cast<uint32_t>(model_memory_mb - 1) * 16 + kVariantMark;
    Store32(out_buffer, header);
    model.Start();
    const int32_t written =
        EncodeSymbols(model, in_buffer, in_size, out_buffer + kPpmdHeaderSize, out_buffer + out_size);
    return written > 0 ? written + static_cast<int32_t>(kPpmdHeaderSize) : 0;
  } catch (const TVLRPpmdModelFault&) {
    return 0;
  }
}

namespace {

int32_t Decode(const uint8_t* in_buffer, int32_t in_size, TPpmOutput& out) {
  const uint32_t header = Load32(in_buffer);
  // Compares all bits from 12 up, so a stray high bit is refused as well as another mark.
  if ((header >> 12) != (kVariantMark >> 12)) return 0;
  const uint32_t order = (header & 15) + 1;
  const uint32_t memory_mb = ((header >> 4) & 255) + 1;
  try {
    TVLRPpmdModel model(order, memory_mb);
    if (!model.Ok()) return 0;
    model.Start();
    const int32_t decoded = DecodeSymbols(model, in_buffer + kPpmdHeaderSize, in_buffer + in_size, out);
    // Damage (-1) and empty data (0) both come back as 0, so callers cannot tell them apart by the
    // result.
    return decoded > 0 ? decoded : 0;
  } catch (const TVLRPpmdModelFault&) {
    return 0;
  }
}

}  // namespace

int32_t PpmDecompress(const uint8_t* in_buffer, int32_t in_size, uint8_t* out_buffer, int32_t out_size) {
  if (in_buffer == nullptr || in_size < static_cast<int32_t>(kPpmdHeaderSize) || out_size < 0 ||
      (out_size > 0 && out_buffer == nullptr))
    return 0;
  TPpmOutput out(out_buffer, out_size);
  return Decode(in_buffer, in_size, out);
}

int32_t PpmDecompressInto(const uint8_t* in_buffer, int32_t in_size, int32_t max_size, TVLRBlockBuffer& out_buffer) {
  if (in_buffer == nullptr || in_size < static_cast<int32_t>(kPpmdHeaderSize) || max_size <= 0) return 0;
  // max_size is a limit, not a request for that much memory: Grow enlarges the room in steps as
  // symbols arrive.
  TPpmOutput out(out_buffer, max_size);
  return Decode(in_buffer, in_size, out);
}

}  // namespace vlr
