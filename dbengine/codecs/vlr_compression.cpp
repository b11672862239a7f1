/*
 * Compresses and decompresses whole in-memory blocks with zlib, bzip2 or PPM. The two stream
 * libraries sit behind wrappers of the same shape, so one template loop drives either: Init once,
 * the input set once, fresh output room before each step, until the library reports the stream
 * end. PPM skips that loop and works from a size bound when compressing and from the expected size
 * when decompressing. Output gathers in a TVLRBlockBuffer, which grows only if it owns its memory,
 * and Deliver then hands an owned block over to a TVLRHeapBuffer.
 */
#include "dbengine/codecs/vlr_compression.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "dbengine/codecs/vlr_compression_internal.h"
#include "dbengine/codecs/vlr_ppmd.h"
#include "dbengine/foundation/vlr_engine_settings.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/sysutils.h"

namespace vlr {
namespace {

// Sizes are reported as int32_t, so output stops here; this also keeps the casts to the libraries'
// 32-bit counters lossless.
constexpr size_t kMaxOutput = static_cast<size_t>(std::numeric_limits<int32_t>::max());
constexpr size_t kGrowStep = 256;
constexpr size_t kFirstOutput = 64 * 1024;

// Indexed by TVLRCompressionAlgorithm.
constexpr const char* kAlgorithmNames[] = {"NONE", "ZLIB", "BZIP", "PPM"};

// PPM model order and memory (MB) by mode 1 to 9.
struct TPpmParams {
  int32_t Order;
  int32_t MemoryMB;
};
constexpr TPpmParams kPpmParams[9] = {{2, 2},  {3, 3},  {4, 7},   {5, 16},  {7, 30},
                                      {8, 30}, {10, 45}, {13, 100}, {16, 100}};

// 0 stays 0, 1 and 256 give 256, 257 gives 512.
size_t RoundUp256(size_t n) { return (n + 255) / 256 * 256; }

// Ok only means that the library may be called again, not that it moved; RunStream compares the
// counters to find out.
enum class TStep { Ok, End, Error };

// The four library streams behind one face: Step runs deflate or
// BZ2_bzCompress with the finish flag, or inflate or BZ2_bzDecompress.
class TZlibStream {
 public:
  explicit TZlibStream(bool compress) : FCompress(compress) {}
  // The library's end call must match the direction of its init call and may follow only a
  // successful one, hence FOpen.
  ~TZlibStream() {
    if (!FOpen) return;
    if (FCompress)
      deflateEnd(&FStream);
    else
      inflateEnd(&FStream);
  }
  bool Init(int level) {
    // Window bits of 15 select the zlib wrapper with its header and Adler-32 trailer; negative
    // values would mean raw deflate and larger ones gzip.
    const int rc = FCompress ? deflateInit2(&FStream, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY)
                             : inflateInit2(&FStream, 15);
    FOpen = rc == Z_OK;
    return FOpen;
  }
  // The cast is needed because next_in may be declared non-const; zlib only reads through it. The
  // input must outlive the stepping, as no copy is made.
  void SetInput(const uint8_t* p, uint32_t n) {
    FStream.next_in = const_cast<Bytef*>(p);
    FStream.avail_in = n;
  }
  void SetOutput(uint8_t* p, uint32_t n) {
    FStream.next_out = p;
    FStream.avail_out = n;
  }
  uint32_t AvailIn() const { return FStream.avail_in; }
  uint32_t AvailOut() const { return FStream.avail_out; }
  TStep Step() {
    int rc = 0;
    if (FCompress) {
      rc = deflate(&FStream, Z_FINISH);
    } else {
      // With Z_FINISH a block that ends in the room given is inflated without
      // a window copy of its output; one that needs more room goes on as
      // with Z_NO_FLUSH, and Z_BUF_ERROR then only says that it has not
      // ended (RunStream tells progress from a stall).
      rc = inflate(&FStream, Z_FINISH);
      if (rc == Z_BUF_ERROR) rc = Z_OK;
    }
    // Any other code is an error, including Z_NEED_DICT: a stream that asks for a preset
    // dictionary cannot be decoded here.
    return rc == Z_STREAM_END ? TStep::End : rc == Z_OK ? TStep::Ok : TStep::Error;
  }

 private:
  // Zeroed because the init calls read the allocator fields, where null selects the library's own
  // allocator; inflateInit2 also looks at next_in and avail_in.
  z_stream FStream{};
  bool FCompress;
  bool FOpen = false;
};

class TBzipStream {
 public:
  explicit TBzipStream(bool compress) : FCompress(compress) {}
  ~TBzipStream() {
    if (!FOpen) return;
    if (FCompress)
      BZ2_bzCompressEnd(&FStream);
    else
      BZ2_bzDecompressEnd(&FStream);
  }
  // block_size_100k is ignored when decompressing.
  bool Init(int block_size_100k) {
    // The zeros mean no verbosity and the default work factor when compressing, and no verbosity
    // and the faster, more memory-hungry method when decompressing.
    const int rc = FCompress ? BZ2_bzCompressInit(&FStream, block_size_100k, 0, 0)
                             : BZ2_bzDecompressInit(&FStream, 0, 0);
    FOpen = rc == BZ_OK;
    return FOpen;
  }
  void SetInput(const uint8_t* p, uint32_t n) {
    FStream.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(p));
    FStream.avail_in = n;
  }
  void SetOutput(uint8_t* p, uint32_t n) {
    FStream.next_out = reinterpret_cast<char*>(p);
    FStream.avail_out = n;
  }
  uint32_t AvailIn() const { return FStream.avail_in; }
  uint32_t AvailOut() const { return FStream.avail_out; }
  TStep Step() {
    // Once BZ_FINISH has been given, bzip2 requires the remaining input to stay untouched until
    // BZ_STREAM_END, so SetInput must not be called between steps. BZ_FINISH_OK means that output
    // is still pending.
    const int rc = FCompress ? BZ2_bzCompress(&FStream, BZ_FINISH) : BZ2_bzDecompress(&FStream);
    if (rc == BZ_STREAM_END) return TStep::End;
    return rc == BZ_OK || rc == BZ_FINISH_OK ? TStep::Ok : TStep::Error;
  }

 private:
  bz_stream FStream{};
  bool FCompress;
  bool FOpen = false;
};

// At the output limit: the stream may still end without another byte.
template <class TStream>
bool EndsWithoutMoreOutput(TStream& stream) {
  // Room for one byte beyond the limit tells the two cases apart. With a limit of 100 and 100
  // bytes out, a stream that only has its trailer left ends with the spare byte unused and passes;
  // a 101st byte lands in spare and fails.
  uint8_t spare;
  for (;;) {
    stream.SetOutput(&spare, 1);
    const uint32_t in_before = stream.AvailIn();
    const TStep step = stream.Step();
    if (step == TStep::End) return stream.AvailOut() == 1;
    if (step == TStep::Error || stream.AvailOut() == 0 || stream.AvailIn() == in_before) return false;
  }
}

// Runs the stream over its whole input until the library reports the stream
// end, into at most limit bytes of buffer, doubling the room (by at least
// grow_step) as the output needs. A stream that stops making progress
// (truncated input) fails instead of growing.
template <class TStream>
bool RunStream(TStream& stream, TVLRBlockBuffer& buffer, size_t grow_step, size_t limit, size_t& produced) {
  produced = 0;
  for (;;) {
    // A reused buffer can be larger than this value needs, so the limit caps the room as well as
    // the growth.
    const size_t room = std::min(buffer.Capacity(), limit);
    stream.SetOutput(buffer.Data() + produced, static_cast<uint32_t>(room - produced));
    const uint32_t in_before = stream.AvailIn();
    const uint32_t out_before = stream.AvailOut();
    const TStep step = stream.Step();
    produced = room - stream.AvailOut();
    buffer.MarkUsed(produced);
    if (step == TStep::End) return true;
    if (step == TStep::Error) return false;
    if (stream.AvailOut() == 0) {
      if (room >= limit) return EndsWithoutMoreOutput(stream);
      // Only the produced bytes must survive the move. This fails for a buffer that does not own
      // its memory, since that one cannot grow.
      if (!buffer.Reserve(std::min(room + std::max(room, grow_step), limit), produced)) return false;
    } else if (stream.AvailIn() == in_before && stream.AvailOut() == out_before) {
      return false;
    }
  }
}

template <class TStream>
bool CompressStream(int level, const uint8_t* in, int32_t in_size, TVLRHeapBuffer& out_buffer,
                    int32_t& out_size) {
  TStream stream(true);
  if (!stream.Init(level)) return false;
  const size_t in_bytes = static_cast<size_t>(in_size);
  TVLRBlockBuffer buffer;
  // Room for the input plus a tenth plus 12 bytes: 1,000 bytes give 1,112, rounded up to 1,280.
  // Too low a guess only costs another Reserve in RunStream.
  if (!buffer.Reserve(std::min(RoundUp256(in_bytes + in_bytes / 10 + 12), kMaxOutput), 0)) return false;
  stream.SetInput(in, static_cast<uint32_t>(in_size));
  size_t produced;
  if (!RunStream(stream, buffer, kGrowStep, kMaxOutput, produced)) return false;
  return buffer.Deliver(produced, out_buffer, out_size);
}

// Into out, from its start, at most expected bytes (0: unknown).
template <class TStream>
bool DecompressStream(const uint8_t* in, int32_t in_size, int32_t expected, TVLRBlockBuffer& out,
                      int32_t& out_size) {
  TStream stream(false);
  if (!stream.Init(0)) return false;
  // Sets both the first reservation and the smallest growth. For 1,000 bytes in and 1,000,000
  // expected, the step is 1,024; an empty buffer starts at 65,536, doubles to 524,288 and is then
  // capped at 1,000,000.
  const size_t in_step = RoundUp256(static_cast<size_t>(in_size));
  const size_t limit = expected > 0 ? static_cast<size_t>(expected) : kMaxOutput;
  // The expected size comes from a stored header: the buffer grows with the
  // output towards it instead of reserving it, so a damaged size reserves
  // nothing the data does not fill.
  if (out.Capacity() == 0 && !out.Reserve(std::min(limit, std::max(in_step * 4, kFirstOutput)), 0)) return false;
  stream.SetInput(in, static_cast<uint32_t>(in_size));
  size_t produced;
  // Output shorter than expected still succeeds, so a caller that needs the exact size must
  // compare out_size itself.
  if (!RunStream(stream, out, in_step, limit, produced) || produced == 0 || produced > kMaxOutput) return false;
  out_size = static_cast<int32_t>(produced);
  return true;
}

bool PpmCompressBuffer(uint8_t mode, const uint8_t* in, int32_t in_size, TVLRHeapBuffer& out_buffer,
                       int32_t& out_size) {
  // Mode 0 has no PPM parameters and would index before the table.
  if (mode < 1 || mode > 9) return false;
  const int32_t bound = PpmCompressBound(in_size);
  TVLRBlockBuffer buffer;
  if (bound == 0 || !buffer.Reserve(static_cast<size_t>(bound), 0)) return false;
  std::memset(buffer.Data(), 0, static_cast<size_t>(bound));
  // Mode 7 takes entry 6: order 10 with 45 MB.
  const TPpmParams& params = kPpmParams[mode - 1];
  const int32_t written = PpmCompress(in, in_size, buffer.Data(), bound, params.Order, params.MemoryMB);
  buffer.MarkUsed(static_cast<size_t>(bound));
  // A result of 0 or below is refused by Deliver: a negative one becomes a size_t far above
  // kMaxOutput.
  return buffer.Deliver(static_cast<size_t>(written), out_buffer, out_size);
}

}  // namespace

bool CompressBuffer(TVLRCompressionAlgorithm algorithm, uint8_t mode, const void* in_buffer, int32_t in_size,
                    TVLRHeapBuffer& out_buffer, int32_t& out_size) {
  out_size = 0;
  // Frees what the caller's buffer held before the input is read, so in_buffer must not point into
  // out_buffer.
  out_buffer.reset();
  if (in_size <= 0 || in_buffer == nullptr) return false;
  const auto* in = static_cast<const uint8_t*>(in_buffer);
  bool done = false;
  switch (algorithm) {
    case acaZLIB:
      done = CompressStream<TZlibStream>(mode, in, in_size, out_buffer, out_size);
      break;
    case acaBZIP:
      done = CompressStream<TBzipStream>(mode, in, in_size, out_buffer, out_size);
      break;
    case acaPPM:
      done = PpmCompressBuffer(mode, in, in_size, out_buffer, out_size);
      break;
    default:
      break;
  }
  if (!done) {
    out_buffer.reset();
    out_size = 0;
  }
  return done;
}

TVLRBlockBuffer::~TVLRBlockBuffer() { Release(); }

// Memory that is not owned is left alone, neither wiped nor freed. Only the first FUsed bytes are
// wiped, so the count must cover whatever was written. Afterwards the buffer is empty and can be
// reserved again.
void TVLRBlockBuffer::Release() {
  if (!FOwned || FData == nullptr) return;
  if (EncryptionInUse()) SecureZero(FData, FUsed);
  std::free(FData);
  FData = nullptr;
  FCapacity = FUsed = 0;
}

// Capacity never shrinks here. On failure the old block and its bytes stay valid.
bool TVLRBlockBuffer::Reserve(size_t size, size_t keep) {
  if (size <= FCapacity) return true;
  if (!FOwned) return false;
  keep = std::min(keep, FCapacity);
  if (!EncryptionInUse()) {
    // With FData null this acts as malloc. It carries over the whole old block, so keep plays no
    // part on this path.
    void* moved = std::realloc(FData, size);
    if (moved == nullptr) return false;
    FData = static_cast<uint8_t*>(moved);
    FCapacity = size;
    return true;
  }
  // realloc would free the old bytes unwiped.
  auto* moved = static_cast<uint8_t*>(std::malloc(size));
  if (moved == nullptr) return false;
  if (keep > 0) std::memcpy(moved, FData, keep);
  // Must come after the copy, since it wipes and frees the old block, and before the fields are
  // set, since it clears them.
  Release();
  FData = moved;
  FCapacity = size;
  FUsed = keep;
  return true;
}

bool TVLRBlockBuffer::Deliver(size_t used, TVLRHeapBuffer& out_buffer, int32_t& out_size) {
  if (!FOwned || used == 0 || used > kMaxOutput || used > FCapacity) return false;
  // Gives back the unused tail. If realloc fails, the old block is still valid and is delivered at
  // its full capacity.
  if (used < FCapacity) {
    if (void* cut = std::realloc(FData, used); cut != nullptr) FData = static_cast<uint8_t*>(cut);
  }
  // Ownership passes here; the fields are cleared next so that the destructor does not free the
  // block a second time.
  out_buffer.reset(FData);
  out_size = static_cast<int32_t>(used);
  FData = nullptr;
  FCapacity = FUsed = 0;
  return true;
}

// Leaves the bytes in out, which lets a caller reuse one buffer for many blocks or decode into
// fixed memory. After a failure out may hold partial output.
bool DecompressInto(TVLRCompressionAlgorithm algorithm, const void* in_buffer, int32_t in_size, int32_t expected,
                    TVLRBlockBuffer& out, int32_t& out_size) {
  out_size = 0;
  if (in_size <= 0 || in_buffer == nullptr || expected < 0) return false;
  const auto* in = static_cast<const uint8_t*>(in_buffer);
  switch (algorithm) {
    case acaZLIB:
      return DecompressStream<TZlibStream>(in, in_size, expected, out, out_size);
    case acaBZIP:
      return DecompressStream<TBzipStream>(in, in_size, expected, out, out_size);
    case acaPPM:
      // The decoder needs the expected size: without it the data has no end.
      if (expected == 0) return false;
      out_size = PpmDecompressInto(in, in_size, expected, out);
      return out_size > 0;
    default:
      return false;
  }
}

bool DecompressBuffer(TVLRCompressionAlgorithm algorithm, const void* in_buffer, int32_t in_size,
                      TVLRHeapBuffer& out_buffer, int32_t& out_size) {
  out_buffer.reset();
  TVLRBlockBuffer out;
  int32_t decoded = 0;
  // The incoming out_size serves as the expected size and is replaced only when Deliver succeeds;
  // decoded carries the real size between the two calls.
  const bool done = DecompressInto(algorithm, in_buffer, in_size, out_size, out, decoded) &&
                    out.Deliver(static_cast<size_t>(decoded), out_buffer, out_size);
  if (!done) {
    out_buffer.reset();
    out_size = 0;
  }
  return done;
}

TVLRCompressionAlgorithm GetCompressionAlgorithmByName(AnsiStringView name) {
  const AnsiString upper = LocaleUpperCaseAnsi(name);
  // The position in kAlgorithmNames is the enum value, so both must keep the same order. An
  // unknown name and "NONE" give the same result, and a caller cannot tell them apart.
  for (uint8_t i = 0; i <= acaPPM; ++i)
    if (upper == kAlgorithmNames[i]) return static_cast<TVLRCompressionAlgorithm>(i);
  return acaNone;
}

AnsiString GetCompressionAlgorithmName(TVLRCompressionAlgorithm algorithm) {
  // Keeps a value cast from a raw byte, such as 4, from reading past the name table.
  if (algorithm > acaPPM) throw ERangeError(SRangeError);
  return kAlgorithmNames[algorithm];
}

}  // namespace vlr
