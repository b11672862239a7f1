/*
 * Checks VirtualAlloc, VirtualProtect, VirtualQuery and VirtualFree on real memory that the test
 * writes to. A block goes from reserved to committed and back, page by page, and Query reads the
 * state after a step. Requests that don't fit a known block are expected to fail without a result.
 */
#include "platform/flash/virtual_memory.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

MEMORY_BASIC_INFORMATION Query(const void* address) {
  MEMORY_BASIC_INFORMATION info;
  // VirtualQuery answers the number of bytes it filled in, so a full structure means the address
  // belongs to a known block.
  EXPECT_EQ(VirtualQuery(address, &info, sizeof info), sizeof info);
  return info;
}

TEST(VirtualMemory, ReserveCommitProtectQueryRelease) {
  auto* memory = static_cast<uint8_t*>(VirtualAlloc(nullptr, 0x3800, MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(memory, nullptr);
  // Below 2 GiB, where a 32-bit image's fields can name it.
  EXPECT_LT(reinterpret_cast<uintptr_t>(memory), 0x80000000u);
  MEMORY_BASIC_INFORMATION info = Query(memory + 0x10);
  EXPECT_EQ(info.BaseAddress, reinterpret_cast<uintptr_t>(memory));
  EXPECT_EQ(info.State, MEM_RESERVE);
  EXPECT_EQ(info.RegionSize, 0x4000u);  // whole pages

  // The range 0x1004 to 0x1014 lies within the second page; the commit widens to that whole page
  // and answers its start, 0x1000.
  EXPECT_EQ(VirtualAlloc(memory + 0x1004, 0x10, MEM_COMMIT, PAGE_READWRITE), memory + 0x1000);
  // The last byte of the page is far beyond the 0x10 bytes asked for, so the write works only if
  // the whole page was committed.
  memory[0x1FFF] = 5;
  info = Query(memory + 0x1000);
  EXPECT_EQ(info.State, MEM_COMMIT);
  EXPECT_EQ(info.Protect, PAGE_READWRITE);
  // A region ends where the state changes: the next page is still reserved, so it is one page
  // long.
  EXPECT_EQ(info.RegionSize, 0x1000u);
  EXPECT_EQ(info.AllocationBase, reinterpret_cast<uintptr_t>(memory));

  DWORD old = 0;
  EXPECT_EQ(VirtualProtect(memory + 0x1000, 1, PAGE_EXECUTE_READ, &old), TRUE);
  EXPECT_EQ(old, PAGE_READWRITE);
  EXPECT_EQ(memory[0x1FFF], 5);
  EXPECT_EQ(VirtualProtect(memory, 0x2000, PAGE_READWRITE, &old), FALSE);  // page 0 is only reserved
  EXPECT_EQ(VirtualFree(memory + 0x1000, 0x1000, MEM_DECOMMIT), TRUE);
  EXPECT_EQ(Query(memory + 0x1000).State, MEM_RESERVE);
  EXPECT_EQ(VirtualFree(memory + 0x1000, 0, MEM_RELEASE), FALSE);  // not the base
  EXPECT_EQ(VirtualFree(memory, 0, MEM_RELEASE), TRUE);
  EXPECT_EQ(VirtualQuery(memory, &info, sizeof info), 0u);
}

TEST(VirtualMemory, GuardIsRecordedAndUnknownRequestsFail) {
  auto* memory = static_cast<uint8_t*>(VirtualAlloc(nullptr, 0x2000, MEM_COMMIT, PAGE_READWRITE | PAGE_GUARD));
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(Query(memory).Protect, PAGE_READWRITE | PAGE_GUARD);
  EXPECT_EQ(Query(memory).RegionSize, 0x2000u);
  EXPECT_EQ(VirtualAlloc(nullptr, 0x1000, MEM_COMMIT, 0x7777), nullptr);
  EXPECT_EQ(VirtualAlloc(nullptr, 0, MEM_COMMIT, PAGE_READWRITE), nullptr);
  // Starts one page into a two-page block and asks for two, so it would end at 0x3000 where the
  // block ends at 0x2000.
  EXPECT_EQ(VirtualAlloc(memory + 0x1000, 0x2000, MEM_COMMIT, PAGE_READWRITE), nullptr);  // past the end
  int local = 0;
  EXPECT_EQ(VirtualAlloc(&local, 4, MEM_COMMIT, PAGE_READWRITE), nullptr);
  EXPECT_EQ(VirtualFree(memory, 0, MEM_RELEASE), TRUE);
}

}  // namespace
