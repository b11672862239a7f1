// The plain zlib calls the benchmarks set beside the engine's: one block
// through deflate or inflate (zlib format) into an output buffer the caller
// made; false when the call does not finish the stream.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vlr::bench {

inline bool RawDeflate(int level, const uint8_t* in, size_t in_size, std::vector<uint8_t>& out) {
  z_stream s{};
  deflateInit2(&s, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
  s.next_in = const_cast<Bytef*>(in);
  s.avail_in = static_cast<uInt>(in_size);
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  const bool done = deflate(&s, Z_FINISH) == Z_STREAM_END;
  deflateEnd(&s);
  return done;
}

inline bool RawInflate(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size) {
  z_stream s{};
  inflateInit2(&s, 15);
  s.next_in = const_cast<Bytef*>(in);
  s.avail_in = static_cast<uInt>(in_size);
  s.next_out = out;
  s.avail_out = static_cast<uInt>(out_size);
  const bool done = inflate(&s, Z_FINISH) == Z_STREAM_END;
  inflateEnd(&s);
  return done;
}

inline bool RawInflate(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  return RawInflate(in.data(), in.size(), out.data(), out.size());
}

}  // namespace vlr::bench
