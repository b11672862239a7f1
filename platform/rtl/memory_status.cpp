/*
 * Reports available physical memory from a replaceable source, or from the kernel when none is
 * set.
 */
#include "memory_status.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include <sys/sysinfo.h>

namespace {

std::mutex g_source_lock;
std::function<int64_t()> g_source;

// "MemAvailable" counts reclaimable caches as well, as the platform's
// available physical memory does; kernels without it report free memory.
int64_t SystemAvailableMemory() {
  if (FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    // Stays -1 until the line is found, so a reported 0 kB still counts as an answer.
    long long kib = -1;
    while (std::fgets(line, sizeof line, f)) {
      if (std::sscanf(line, "MemAvailable: %lld kB", &kib) == 1) break;
    }
    std::fclose(f);
    if (kib >= 0) return static_cast<int64_t>(kib) * 1024;
  }
  struct sysinfo info;
  if (sysinfo(&info) != 0) return 0;
  return static_cast<int64_t>(info.freeram) * info.mem_unit;
}

}  // namespace

int64_t GetAvailablePhysicalMemory() {
  std::function<int64_t()> source;
  {
    std::lock_guard<std::mutex> guard(g_source_lock);
    // Copied under the lock but called after its release, so a slow source holds up no other
    // caller and may itself replace the source.
    source = g_source;
  }
  return source ? source() : SystemAvailableMemory();
}

void SetAvailablePhysicalMemorySource(std::function<int64_t()> source) {
  std::lock_guard<std::mutex> guard(g_source_lock);
  g_source = std::move(source);
}
