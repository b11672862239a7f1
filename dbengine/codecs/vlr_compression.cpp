#include "dbengine/codecs/vlr_compression.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "dbengine/codecs/vlr_ppmd.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/locale.h"

namespace vlr {
namespace {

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

size_t RoundUp256(size_t n) { return (n + 255) / 256 * 256; }

// A malloc'ed buffer that grows and shrinks by realloc and is handed to the
// caller at the end.
class TGrowBuffer {
 public:
  bool Allocate(size_t size, bool zeroed) {
    FData.reset(static_cast<uint8_t*>(zeroed ? std::calloc(size, 1) : std::malloc(size)));
    FSize = FData != nullptr ? size : 0;
    return FData != nullptr;
  }
  bool Resize(size_t size) {
    void* moved = std::realloc(FData.get(), size);
    if (moved == nullptr) return false;
    static_cast<void>(FData.release());
    FData.reset(static_cast<uint8_t*>(moved));
    FSize = size;
    return true;
  }
  uint8_t* Data() const { return FData.get(); }
  size_t Size() const { return FSize; }
  // Hands the first `used` bytes to out_buffer.
  bool Deliver(size_t used, TVLRHeapBuffer& out_buffer, int32_t& out_size) {
    if (used == 0 || used > kMaxOutput) return false;
    if (used < FSize && !Resize(used)) return false;
    out_buffer = std::move(FData);
    out_size = static_cast<int32_t>(used);
    return true;
  }

 private:
  TVLRHeapBuffer FData;
  size_t FSize = 0;
};

enum class TStep { Ok, End, Error };

// The four library streams behind one face: Step runs deflate or
// BZ2_bzCompress with the finish flag, or inflate or BZ2_bzDecompress.
class TZlibStream {
 public:
  explicit TZlibStream(bool compress) : FCompress(compress) {}
  ~TZlibStream() {
    if (!FOpen) return;
    if (FCompress)
      deflateEnd(&FStream);
    else
      inflateEnd(&FStream);
  }
  bool Init(int level) {
    const int rc = FCompress ? deflateInit2(&FStream, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY)
                             : inflateInit2(&FStream, 15);
    FOpen = rc == Z_OK;
    return FOpen;
  }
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
    const int rc = FCompress ? deflate(&FStream, Z_FINISH) : inflate(&FStream, Z_NO_FLUSH);
    return rc == Z_STREAM_END ? TStep::End : rc == Z_OK ? TStep::Ok : TStep::Error;
  }

 private:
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
// end, doubling the output (by at least grow_step) but never past limit. A
// stream that stops making progress (truncated input) fails instead of
// growing.
template <class TStream>
bool RunStream(TStream& stream, TGrowBuffer& buffer, size_t grow_step, size_t limit, size_t& produced) {
  produced = 0;
  for (;;) {
    stream.SetOutput(buffer.Data() + produced, static_cast<uint32_t>(buffer.Size() - produced));
    const uint32_t in_before = stream.AvailIn();
    const uint32_t out_before = stream.AvailOut();
    const TStep step = stream.Step();
    produced = buffer.Size() - stream.AvailOut();
    if (step == TStep::End) return true;
    if (step == TStep::Error) return false;
    if (stream.AvailOut() == 0) {
      if (buffer.Size() >= limit) return EndsWithoutMoreOutput(stream);
      if (!buffer.Resize(std::min(buffer.Size() + std::max(buffer.Size(), grow_step), limit))) return false;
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
  TGrowBuffer buffer;
  if (!buffer.Allocate(std::min(RoundUp256(in_bytes + in_bytes / 10 + 12), kMaxOutput), false)) return false;
  stream.SetInput(in, static_cast<uint32_t>(in_size));
  size_t produced;
  if (!RunStream(stream, buffer, kGrowStep, kMaxOutput, produced)) return false;
  return buffer.Deliver(produced, out_buffer, out_size);
}

template <class TStream>
bool DecompressStream(const uint8_t* in, int32_t in_size, TVLRHeapBuffer& out_buffer, int32_t& out_size) {
  TStream stream(false);
  if (!stream.Init(0)) return false;
  const size_t expected = static_cast<size_t>(out_size);
  const size_t in_step = RoundUp256(static_cast<size_t>(in_size));
  const size_t limit = expected > 0 ? expected : kMaxOutput;
  // The expected size comes from a stored header: the buffer grows with the
  // output towards it instead of reserving it, so a damaged size reserves
  // nothing the data does not fill.
  TGrowBuffer buffer;
  if (!buffer.Allocate(std::min(limit, std::max(in_step * 4, kFirstOutput)), false)) return false;
  stream.SetInput(in, static_cast<uint32_t>(in_size));
  size_t produced;
  if (!RunStream(stream, buffer, in_step, limit, produced)) return false;
  return buffer.Deliver(produced, out_buffer, out_size);
}

bool PpmCompressBuffer(uint8_t mode, const uint8_t* in, int32_t in_size, TVLRHeapBuffer& out_buffer,
                       int32_t& out_size) {
  if (mode < 1 || mode > 9) return false;
  const int32_t bound = PpmCompressBound(in_size);
  TGrowBuffer buffer;
  if (bound == 0 || !buffer.Allocate(static_cast<size_t>(bound), true)) return false;
  const TPpmParams& params = kPpmParams[mode - 1];
  const int32_t written = PpmCompress(in, in_size, buffer.Data(), bound, params.Order, params.MemoryMB);
  return buffer.Deliver(static_cast<size_t>(written), out_buffer, out_size);
}

bool PpmDecompressBuffer(const uint8_t* in, int32_t in_size, TVLRHeapBuffer& out_buffer, int32_t& out_size) {
  // The decoder needs the expected size: without it the data has no end.
  if (out_size <= 0) return false;
  const int32_t decoded = PpmDecompressToHeap(in, in_size, out_size, out_buffer);
  out_size = decoded;
  return decoded > 0;
}

}  // namespace

bool CompressBuffer(TVLRCompressionAlgorithm algorithm, uint8_t mode, const void* in_buffer, int32_t in_size,
                    TVLRHeapBuffer& out_buffer, int32_t& out_size) {
  out_size = 0;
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

bool DecompressBuffer(TVLRCompressionAlgorithm algorithm, const void* in_buffer, int32_t in_size,
                      TVLRHeapBuffer& out_buffer, int32_t& out_size) {
  out_buffer.reset();
  bool done = false;
  if (in_size > 0 && in_buffer != nullptr && out_size >= 0) {
    const auto* in = static_cast<const uint8_t*>(in_buffer);
    switch (algorithm) {
      case acaZLIB:
        done = DecompressStream<TZlibStream>(in, in_size, out_buffer, out_size);
        break;
      case acaBZIP:
        done = DecompressStream<TBzipStream>(in, in_size, out_buffer, out_size);
        break;
      case acaPPM:
        done = PpmDecompressBuffer(in, in_size, out_buffer, out_size);
        break;
      default:
        break;
    }
  }
  if (!done) {
    out_buffer.reset();
    out_size = 0;
  }
  return done;
}

TVLRCompressionAlgorithm GetCompressionAlgorithmByName(AnsiStringView name) {
  const AnsiString upper = LocaleUpperCaseAnsi(name);
  for (uint8_t i = 0; i <= acaPPM; ++i)
    if (upper == kAlgorithmNames[i]) return static_cast<TVLRCompressionAlgorithm>(i);
  return acaNone;
}

AnsiString GetCompressionAlgorithmName(TVLRCompressionAlgorithm algorithm) {
  if (algorithm > acaPPM) throw ERangeError(SRangeError);
  return kAlgorithmNames[algorithm];
}

}  // namespace vlr
