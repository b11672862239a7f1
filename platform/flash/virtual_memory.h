// The system's virtual memory functions over mmap, mprotect and munmap, the
// instruction-cache flush, and the process's working-set limits.
//
// Allocations are made below 2 GiB where the platform allows it (MAP_32BIT
// on x86-64), as a 32-bit process's would lie, so that an address that a
// 32-bit image stores in one of its own fields stays whole. The platform
// keeps, per allocation, each page's state and protection, which
// VirtualQuery reports. A guard page (PAGE_GUARD) is recorded as such but
// has no POSIX counterpart: underneath it has the protection without the
// guard.
//
// What is not provided: reserving at a chosen address (an address given to
// VirtualAlloc must lie in an allocation made here), and queries of memory
// not allocated here (VirtualQuery answers 0).
//
// Thread safety: every function takes the platform's allocation lock.
#pragma once

#include <vector>

#include "platform/flash/win32_types.h"

inline constexpr DWORD MEM_COMMIT = 0x1000;
inline constexpr DWORD MEM_RESERVE = 0x2000;
inline constexpr DWORD MEM_DECOMMIT = 0x4000;
inline constexpr DWORD MEM_RELEASE = 0x8000;
inline constexpr DWORD MEM_PRIVATE = 0x20000;

inline constexpr DWORD PAGE_NOACCESS = 0x01;
inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD PAGE_READWRITE = 0x04;
inline constexpr DWORD PAGE_EXECUTE = 0x10;
inline constexpr DWORD PAGE_EXECUTE_READ = 0x20;
inline constexpr DWORD PAGE_EXECUTE_READWRITE = 0x40;
inline constexpr DWORD PAGE_GUARD = 0x100;

struct MEMORY_BASIC_INFORMATION {
  uintptr_t BaseAddress = 0;     // the queried page
  uintptr_t AllocationBase = 0;
  DWORD AllocationProtect = 0;
  SIZE_T RegionSize = 0;         // from BaseAddress over the pages alike
  DWORD State = 0;               // MEM_COMMIT or MEM_RESERVE
  DWORD Protect = 0;             // 0 for reserved pages
  DWORD Type = 0;                // MEM_PRIVATE
};

// Without an address: a new allocation (MEM_RESERVE, with MEM_COMMIT also
// committed; MEM_COMMIT alone counts as both). With an address: commits the
// pages of the range inside an existing allocation. nullptr on failure.
void* VirtualAlloc(void* address, SIZE_T size, DWORD allocation_type, DWORD protect);
// MEM_RELEASE (size 0, the allocation's base) or MEM_DECOMMIT of a range.
BOOL VirtualFree(void* address, SIZE_T size, DWORD free_type);
// The range must be committed pages of one allocation.
BOOL VirtualProtect(void* address, SIZE_T size, DWORD new_protect, DWORD* old_protect);
// sizeof(MEMORY_BASIC_INFORMATION), or 0 for memory not allocated here.
SIZE_T VirtualQuery(const void* address, MEMORY_BASIC_INFORMATION* info, SIZE_T length);

// The pseudo handle of the current process.
HANDLE GetCurrentProcess();
BOOL FlushInstructionCache(HANDLE process, const void* address, SIZE_T size);

// The working-set limits have no POSIX counterpart: the call is recorded
// and succeeds.
struct TWorkingSetCall {
  HANDLE Process;
  SIZE_T Minimum;
  SIZE_T Maximum;
};
BOOL SetProcessWorkingSetSize(HANDLE process, SIZE_T minimum, SIZE_T maximum);
std::vector<TWorkingSetCall> WorkingSetCalls();
void ClearWorkingSetCalls();
