/*
 * Emulates page-wise reserve, commit, protect and release on anonymous private mappings. Each
 * mapping has an Allocation in g_allocations, whose Pages record the state and protection of its
 * pages. Later calls locate it with FindRange, which turns an address range into page indexes, and
 * change it with SetPages, which updates the kernel first and the record second. The helpers take
 * no lock themselves, so the public functions hold g_virtual_memory_lock across both lookup and
 * change.
 */
#include "platform/flash/virtual_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace {

// The defaults describe a reserved page, so Page{} serves both a fresh reservation and a decommit.
struct Page {
  DWORD State = MEM_RESERVE;
  DWORD Protect = 0;
};

struct Allocation {
  SIZE_T Size = 0;
  DWORD AllocationProtect = 0;
  std::vector<Page> Pages;
};

std::mutex g_virtual_memory_lock;
std::map<uintptr_t, Allocation> g_allocations;  // by base
std::vector<TWorkingSetCall> g_working_set_calls;

SIZE_T PageSize() {
  static const SIZE_T size = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
  return size;
}

// The POSIX protection of a page protection; false for an unknown one.
bool ToProt(DWORD protect, int& prot) {
  // Exactly one base protection must remain once the guard bit is masked off: 0 or a combination
  // such as PAGE_READONLY | PAGE_READWRITE is refused.
  switch (protect & ~PAGE_GUARD) {
    case PAGE_NOACCESS: prot = PROT_NONE; return true;
    case PAGE_READONLY: prot = PROT_READ; return true;
    case PAGE_READWRITE: prot = PROT_READ | PROT_WRITE; return true;
    case PAGE_EXECUTE: prot = PROT_EXEC; return true;
    case PAGE_EXECUTE_READ: prot = PROT_READ | PROT_EXEC; return true;
    case PAGE_EXECUTE_READWRITE: prot = PROT_READ | PROT_WRITE | PROT_EXEC; return true;
    default: return false;
  }
}

// The allocation holding [address, address + size), with the index of its
// first page and the page count; nullptr when the range leaves it.
Allocation* FindRange(uintptr_t address, SIZE_T size, uintptr_t& base, size_t& first, size_t& count) {
  // upper_bound finds the first allocation that starts beyond the address, so only the one before
  // it can hold the address.
  auto it = g_allocations.upper_bound(address);
  if (it == g_allocations.begin()) return nullptr;
  --it;
  base = it->first;
  Allocation& a = it->second;
  // Compares by subtraction, since address + size could wrap around and pass the check.
  if (address - base >= a.Size || size > a.Size - (address - base)) return nullptr;
  const SIZE_T page = PageSize();
  first = (address - base) / page;
  // A size of 0 counts as one byte, so at least one page is covered. With 4096-byte pages, offset
  // 4000 and size 200 give end 4200, first 0 and count (4200 + 4095) / 4096 = 2: both pages
  // touched are included.
  const SIZE_T end = size == 0 ? address - base + 1 : address - base + size;
  count = (end + page - 1) / page - first;
  return &a;
}

void* Map(SIZE_T size, int prot) {
#ifdef MAP_32BIT
  void* low = mmap(nullptr, size, prot, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (low != MAP_FAILED) return low;
#endif
  // Reached when no low mapping is to be had; the address may then need more than 32 bits.
  void* any = mmap(nullptr, size, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return any == MAP_FAILED ? nullptr : any;
}

void* Allocate(SIZE_T size, DWORD type, DWORD protect) {
  int prot;
  if (size == 0 || !ToProt(protect, prot)) return nullptr;
  const SIZE_T page = PageSize();
  // Keeps the rounding below from wrapping to a far too small size. With 4096-byte pages, 5000
  // rounds up to 8192.
  if (size > SIZE_MAX - page) return nullptr;
  const SIZE_T rounded = (size + page - 1) / page * page;
  const bool commit = (type & MEM_COMMIT) != 0;
  // Reserved pages are mapped without access, so touching one faults until it is committed. The
  // requested protection must be valid even then, as it is kept as AllocationProtect.
  void* memory = Map(rounded, commit ? prot : PROT_NONE);
  if (!memory) return nullptr;
  Allocation a;
  a.Size = rounded;
  a.AllocationProtect = protect;
  a.Pages.assign(rounded / page, commit ? Page{MEM_COMMIT, protect} : Page{});
  g_allocations.emplace(reinterpret_cast<uintptr_t>(memory), std::move(a));
  return memory;
}

bool SetPages(Allocation& a, uintptr_t base, size_t first, size_t count, Page state, int prot) {
  const SIZE_T page = PageSize();
  // The record changes only after mprotect succeeds, so a failed call leaves Pages as it was.
  if (mprotect(reinterpret_cast<void*>(base + first * page), count * page, prot) != 0) return false;
  for (size_t i = first; i < first + count; ++i) a.Pages[i] = state;
  return true;
}

}  // namespace

void* VirtualAlloc(void* address, SIZE_T size, DWORD allocation_type, DWORD protect) {
  std::lock_guard guard(g_virtual_memory_lock);
  if (address == nullptr) {
    if ((allocation_type & (MEM_RESERVE | MEM_COMMIT)) == 0) return nullptr;
    return Allocate(size, allocation_type, protect);
  }
  int prot;
  uintptr_t base;
  size_t first, count;
  Allocation* a = FindRange(reinterpret_cast<uintptr_t>(address), size, base, first, count);
  if (!a || (allocation_type & MEM_COMMIT) == 0 || !ToProt(protect, prot)) return nullptr;
  // mprotect keeps the contents, so committing pages that are already committed only changes their
  // protection.
  if (!SetPages(*a, base, first, count, Page{MEM_COMMIT, protect}, prot)) return nullptr;
  // The start of the first page, not the address passed: with 4096-byte pages, base + 5000 returns
  // base + 4096.
  return reinterpret_cast<void*>(base + first * PageSize());
}

BOOL VirtualFree(void* address, SIZE_T size, DWORD free_type) {
  std::lock_guard guard(g_virtual_memory_lock);
  const uintptr_t at = reinterpret_cast<uintptr_t>(address);
  if (free_type == MEM_RELEASE) {
    auto it = g_allocations.find(at);
    if (it == g_allocations.end() || size != 0) return FALSE;
    // The length comes from the record, because the caller has to pass size 0.
    munmap(address, it->second.Size);
    g_allocations.erase(it);
    return TRUE;
  }
  uintptr_t base;
  size_t first, count;
  Allocation* a = FindRange(at, size, base, first, count);
  if (free_type != MEM_DECOMMIT || !a) return FALSE;
  if (!SetPages(*a, base, first, count, Page{}, PROT_NONE)) return FALSE;
  // Removing access alone would keep the old bytes. On Linux this drops them, so pages committed
  // again read as zero.
  madvise(reinterpret_cast<void*>(base + first * PageSize()), count * PageSize(), MADV_DONTNEED);
  return TRUE;
}

BOOL VirtualProtect(void* address, SIZE_T size, DWORD new_protect, DWORD* old_protect) {
  std::lock_guard guard(g_virtual_memory_lock);
  int prot;
  uintptr_t base;
  size_t first, count;
  Allocation* a = FindRange(reinterpret_cast<uintptr_t>(address), size, base, first, count);
  if (!a || !ToProt(new_protect, prot)) return FALSE;
  // Checks the whole range before changing anything, so one reserved page makes the call fail with
  // no page altered.
  for (size_t i = first; i < first + count; ++i) {
    if (a->Pages[i].State != MEM_COMMIT) return FALSE;
  }
  // Read before SetPages overwrites it. When the range has mixed protections, only the first
  // page's is reported.
  const DWORD previous = a->Pages[first].Protect;
  if (!SetPages(*a, base, first, count, Page{MEM_COMMIT, new_protect}, prot)) return FALSE;
  if (old_protect) *old_protect = previous;
  return TRUE;
}

SIZE_T VirtualQuery(const void* address, MEMORY_BASIC_INFORMATION* info, SIZE_T length) {
  if (!info || length < sizeof(MEMORY_BASIC_INFORMATION)) return 0;
  std::lock_guard guard(g_virtual_memory_lock);
  uintptr_t base;
  size_t first, count;
  Allocation* a = FindRange(reinterpret_cast<uintptr_t>(address), 1, base, first, count);
  if (!a) return 0;
  // Extends forward only. If pages 0 to 2 are alike and page 3 differs, a query in page 1 reports
  // a region of two pages starting at page 1.
  size_t end = first + 1;
  const Page& p = a->Pages[first];
  while (end < a->Pages.size() && a->Pages[end].State == p.State && a->Pages[end].Protect == p.Protect) ++end;
  const SIZE_T page = PageSize();
  *info = MEMORY_BASIC_INFORMATION{base + first * page, base, a->AllocationProtect, (end - first) * page,
                                   p.State, p.Protect, MEM_PRIVATE};
  return sizeof(MEMORY_BASIC_INFORMATION);
}

HANDLE GetCurrentProcess() { return static_cast<HANDLE>(-1); }

BOOL FlushInstructionCache(HANDLE, const void* address, SIZE_T size) {
  if (address != nullptr) {
    char* begin = static_cast<char*>(const_cast<void*>(address));
    // On processors such as ARM, newly written code needs this before it can be run reliably; x86
    // keeps its caches coherent in hardware.
    __builtin___clear_cache(begin, begin + size);
  }
  return TRUE;
}

BOOL SetProcessWorkingSetSize(HANDLE process, SIZE_T minimum, SIZE_T maximum) {
  std::lock_guard guard(g_virtual_memory_lock);
  // The limits are stored as given, without a check that minimum is below maximum.
  g_working_set_calls.push_back({process, minimum, maximum});
  return TRUE;
}

std::vector<TWorkingSetCall> WorkingSetCalls() {
  std::lock_guard guard(g_virtual_memory_lock);
  return g_working_set_calls;
}

void ClearWorkingSetCalls() {
  std::lock_guard guard(g_virtual_memory_lock);
  g_working_set_calls.clear();
}
