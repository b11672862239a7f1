// TRandomStream: the cipher library's process-wide pseudo-random byte stream,
// a 64-bit linear congruential generator (Knuth's MMIX multiplier
// 6364136223846793005, increment 1) seeded from the operating system. Its
// output is the little-endian bytes of successive states, each state used
// whole. Not a source of secrets: nonces and salts come from NonceBytes
// (nonce_source.h).
//
// Not synchronized: use it from one thread, or guard it yourself.
#pragma once

#include <cstdint>

#include "platform/rtl/streams.h"

class TRandomStream : public TStream {
 public:
  // The process-wide instance, created on first call.
  static TRandomStream& Instance();

  // Becomes the process-wide instance when there is none; seeds itself.
  TRandomStream();
  ~TRandomStream() override;
  TRandomStream(const TRandomStream&) = delete;
  TRandomStream& operator=(const TRandomStream&) = delete;

  // Reseeds from the operating system's random source (the processor's
  // time-stamp counter when that fails), then steps once.
  void Randomize();
  // The next 8 bytes read are the seed's own bytes, little-endian; the
  // generator steps from it afterwards.
  void UseSeed(int64_t seed);

  // Fills count bytes; a count of 0 or less reads nothing and returns 0.
  int32_t Read(void* buffer, int32_t count) override;
  // Accepts and discards the bytes.
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return 0; }
  void SetSize(int64_t) override {}

 private:
  void Crunch();

  int64_t FValue = 0;
  int64_t FBuffer = 0;
  int32_t FAvail = 0;  // unread bytes of FBuffer, 0 to 8
};

// The library's shut-down step: frees the instance that Instance created.
void FinalizeRandomStream();
