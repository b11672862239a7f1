// Allocation faults for this test program alone: operator new in all its
// forms is replaced here, so no other program's allocator changes. While a
// TAllocFaultScope is armed on a thread, that thread's allocations are
// counted and the chosen one fails (std::bad_alloc; the nothrow forms answer
// null); every other allocation, of that thread or another, takes its
// memory from malloc and gives it back with free, so AddressSanitizer still
// sees every block. The engine's memory manager allocates with malloc
// itself: its blocks are neither counted nor failed.
#pragma once

#include <cstdint>

namespace vlr::oom_test {

// Counts the calling thread's allocations from its construction on and
// fails the fail_at-th of them (1: the next one; 0: none). Only that one
// fails: the code that handles the failure may allocate again. Scopes do
// not nest.
class TAllocFaultScope {
 public:
  explicit TAllocFaultScope(int64_t fail_at = 0);
  ~TAllocFaultScope();
  TAllocFaultScope(const TAllocFaultScope&) = delete;
  TAllocFaultScope& operator=(const TAllocFaultScope&) = delete;

  // Allocations counted so far.
  int64_t Count() const;
  // The chosen allocation was reached and failed.
  bool Failed() const;
};

}  // namespace vlr::oom_test
