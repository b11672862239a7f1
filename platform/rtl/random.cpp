/*
 * Draws numbers from one process-wide Mersenne Twister or a replacement source, both behind one
 * mutex; OsRandomBytes bypasses them and asks the kernel.
 */
#include "random.h"

#include <cerrno>
#include <chrono>
#include <mutex>
#include <random>

#include <sys/random.h>

#include "exception.h"

namespace {

struct Generator {
  std::mutex lock;
  std::mt19937 engine{0x2545F491u};
  std::function<uint32_t()> source;
};

Generator& Gen() {
  static Generator g;
  return g;
}

uint32_t Next32() {
  Generator& g = Gen();
  std::lock_guard<std::mutex> guard(g.lock);
  // Runs with the lock held: a source that calls back into these functions would lock the
  // non-recursive mutex twice.
  if (g.source) return g.source();
  return static_cast<uint32_t>(g.engine());
}

}  // namespace

int32_t Random(int32_t range) {
  if (range <= 0) return 0;
  // The high half of the 64-bit product is below range: for range 6, a draw of 0x80000000 gives 3.
  return static_cast<int32_t>((static_cast<uint64_t>(Next32()) * static_cast<uint64_t>(range)) >> 32);
}

double RandomFloat() { return Next32() / 4294967296.0; }

void Randomize() {
  const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  SetRandSeed(static_cast<uint32_t>(now ^ (now >> 32)));
}

void SetRandSeed(uint32_t seed) {
  Generator& g = Gen();
  std::lock_guard<std::mutex> guard(g.lock);
  g.engine.seed(seed);
}

void SetRandomSource(std::function<uint32_t()> source) {
  Generator& g = Gen();
  std::lock_guard<std::mutex> guard(g.lock);
  g.source = std::move(source);
}

void OsRandomBytes(void* buffer, size_t size) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ssize_t n = getrandom(p, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EOSError(u"The system's random source failed", errno);
    }
    // getrandom may deliver fewer bytes than asked, so the loop requests the rest.
    p += n;
    size -= static_cast<size_t>(n);
  }
}
