// The system's memory status: how much physical memory is available. A test
// can replace the source so that results do not depend on the machine.
#pragma once

#include <cstdint>
#include <functional>

// Bytes of physical memory available to new allocations without swapping.
int64_t GetAvailablePhysicalMemory();
// Replaces the source; empty restores the system's.
void SetAvailablePhysicalMemorySource(std::function<int64_t()> source);
