/*
 * Checks that the physical memory query gives a positive amount, follows a replacement source, and
 * drops it again on nullptr.
 */
#include "platform/rtl/memory_status.h"

#include <gtest/gtest.h>

namespace {

TEST(MemoryStatusTest, SystemReportsSomeMemoryAndTestsCanReplaceIt) {
  EXPECT_GT(GetAvailablePhysicalMemory(), 0);
  SetAvailablePhysicalMemorySource([] { return int64_t{123456}; });
  EXPECT_EQ(GetAvailablePhysicalMemory(), 123456);
  SetAvailablePhysicalMemorySource(nullptr);
  EXPECT_NE(GetAvailablePhysicalMemory(), 123456);
}

}  // namespace
