/*
 * Replaces the global operator new and delete so that a test can make one chosen allocation of its
 * own thread fail. The throwing forms of new go through Allocate or AllocateAligned, which ask
 * FailThisOne before they request memory; the nothrow forms run the same two inside
 * WithoutThrowing. TAllocFaultScope writes and reads the thread-local t_faults, so a scope must be
 * created, queried and destroyed on the thread whose allocations it counts.
 */
#include "tests/dbengine/sql/out_of_memory/vlr_alloc_faults.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace vlr::oom_test {

namespace {

struct TThreadFaults {
  bool Armed;
  int64_t Count;
  int64_t FailAt;
  bool Failed;
};

// Constant-initialised: reading it allocates nothing, also in a new thread.
constinit thread_local TThreadFaults t_faults{};

bool FailThisOne() {
  TThreadFaults& faults = t_faults;
  if (!faults.Armed) return false;
  // Count goes on rising after the failure, so the two are equal only once: with FailAt 3, the
  // third call fails and the fourth compares 4 with 3 and passes. The first call compares 1, so
  // FailAt 0 only counts.
  if (++faults.Count != faults.FailAt) return false;
  faults.Failed = true;
#if defined(__SANITIZE_ADDRESS__)
  // Where the failed allocation was asked for, when a run is being traced.
  if (std::getenv("VLR_OOM_TRACE") != nullptr) __sanitizer_print_stack_trace();
#endif
  return true;
}

void* Allocate(std::size_t size) {
  if (FailThisOne()) throw std::bad_alloc();
  // malloc(0) may return null, which the next line would take for exhausted memory; operator new
  // owes even a zero-size request a non-null pointer.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  if (FailThisOne()) throw std::bad_alloc();
  void* block = nullptr;
  const auto align = static_cast<std::size_t>(alignment);
  // posix_memalign rejects an alignment below the size of a pointer, so 4 becomes 8 on a 64-bit
  // platform. It reports failure through its result.
  if (posix_memalign(&block, align < sizeof(void*) ? sizeof(void*) : align, size == 0 ? 1 : size) != 0) {
    throw std::bad_alloc();
  }
  return block;
}

// An injected fault and a real shortage both arrive here as std::bad_alloc and leave as null. Any
// other exception would end the program, because of noexcept.
template <class Call>
void* WithoutThrowing(Call call) noexcept {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

// Overwrites the whole state, so a second scope on the thread would wipe the first one's count,
// and its end would disarm both.
TAllocFaultScope::TAllocFaultScope(int64_t fail_at) { t_faults = {true, 0, fail_at, false}; }
TAllocFaultScope::~TAllocFaultScope() { t_faults.Armed = false; }
int64_t TAllocFaultScope::Count() const { return t_faults.Count; }
bool TAllocFaultScope::Failed() const { return t_faults.Failed; }

}  // namespace vlr::oom_test

void* operator new(std::size_t size) { return vlr::oom_test::Allocate(size); }
void* operator new[](std::size_t size) { return vlr::oom_test::Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return vlr::oom_test::WithoutThrowing([&] { return vlr::oom_test::Allocate(size); });
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return vlr::oom_test::WithoutThrowing([&] { return vlr::oom_test::Allocate(size); });
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return vlr::oom_test::AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return vlr::oom_test::AllocateAligned(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return vlr::oom_test::WithoutThrowing([&] { return vlr::oom_test::AllocateAligned(size, alignment); });
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return vlr::oom_test::WithoutThrowing([&] { return vlr::oom_test::AllocateAligned(size, alignment); });
}

// free takes blocks from malloc and posix_memalign alike, so each form of delete can ignore size
// and alignment. A new source of memory above would need its counterpart here.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
