/*
 * Generates a repeatable pseudo-random byte stream from a 64-bit state. Read hands out the current
 * state byte by byte and calls Crunch for the next one as soon as the last byte is gone, so FAvail
 * is above 0 between calls. The first object constructed registers itself in gInstance.
 */
#include "random_stream.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "platform/rtl/exception.h"
#include "platform/rtl/random.h"

namespace {

constexpr uint64_t kMultiplier = 6364136223846793005ull;  // 0x5851F42D4C957F2D

TRandomStream* gInstance = nullptr;
std::unique_ptr<TRandomStream> gOwnedInstance;

}  // namespace

TRandomStream& TRandomStream::Instance() {
  // The constructor sets gInstance; gOwnedInstance only keeps the object alive.
  if (gInstance == nullptr) gOwnedInstance = std::make_unique<TRandomStream>();
  return *gInstance;
}

TRandomStream::TRandomStream() {
  if (gInstance == nullptr) gInstance = this;
  Randomize();
}

TRandomStream::~TRandomStream() {
  if (gInstance == this) gInstance = nullptr;
}

void TRandomStream::Randomize() {
  uint64_t seed = 0;
  try {
    OsRandomBytes(&seed, sizeof seed);
  } catch (const EOSError&) {
    // Any 64-bit high-resolution counter serves when the source fails.
    seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  FValue = static_cast<int64_t>(seed);
  Crunch();
}

void TRandomStream::UseSeed(int64_t seed) {
  FValue = seed;
  FBuffer = seed;
  FAvail = 8;
}

void TRandomStream::Crunch() {
  // The product is computed unsigned because it must wrap modulo 2^64, and signed overflow is
  // undefined.
  FValue = static_cast<int64_t>(static_cast<uint64_t>(FValue) * kMultiplier + 1);
  FBuffer = FValue;
  FAvail = 8;
}

int32_t TRandomStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t wanted = count;
  while (wanted > 0) {
    const int32_t n = std::min(FAvail, wanted);
    uint64_t bits = static_cast<uint64_t>(FBuffer);
    for (int32_t i = 0; i < n; ++i) {
      *out++ = static_cast<uint8_t>(bits);
      bits >>= 8;
    }
    FAvail -= n;
    wanted -= n;
    if (FAvail > 0) {
      // Keeps the unread bytes at the low end: after UseSeed(0x0102), reading one byte returns 02
      // and the next read starts with 01.
      FBuffer = static_cast<int64_t>(bits);
    } else {
      Crunch();
    }
  }
  return count;
}

int32_t TRandomStream::Write(const void*, int32_t count) { return count; }

int64_t TRandomStream::Seek(int64_t, TSeekOrigin) { return 0; }

void FinalizeRandomStream() { gOwnedInstance.reset(); }
