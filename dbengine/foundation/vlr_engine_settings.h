// The engine's process-wide settings and flags. Start values are set by the
// engine's start-up; the flags may be read from any thread.
#pragma once

#include <cstdint>

#include "platform/rtl/types.h"

namespace vlr {

// An encrypted database is (or was) in use in this process: freed value and
// container buffers are wiped while it is set. It only ever goes from false to
// true while the process runs (a plain database opened next to an encrypted
// one must not turn the wiping off); ResetEncryptionInUse is for start-up and
// tests only.
bool EncryptionInUse();
void MarkEncryptionInUse();
void ResetEncryptionInUse();
// Encrypted databases open in this process: EncryptionInUse answers true
// while any is, whatever ResetEncryptionInUse did. Every Begin is matched by
// one End.
void BeginEncryptedDatabaseUse();
void EndEncryptedDatabaseUse();

// Set by the dataset components when one is created inside a design environment.
bool DesignMode();
void SetDesignMode(bool value);

// Page budget of the storage layer: how many 4096-byte pages a temporary page
// manager keeps in memory before it spills. 1000 until the first
// AcquireMemoryManager sets it from the free physical memory.
int32_t MaxMemoryPageCount();
void SetMaxMemoryPageCount(int32_t value);

// The bytes a sort of query rows (ORDER BY, the input of grouping) keeps its
// rows and their keys in; past it each sorted run goes to a temporary file
// and the runs are merged when the rows are read. At least 4096.
inline constexpr int64_t kDefaultSortMemoryBound = int64_t{64} * 1024 * 1024;
int64_t SortMemoryBound();
void SetSortMemoryBound(int64_t value);

// The bytes of rows one temporary table (a query's result) keeps in memory;
// its later rows go to its record file. Its first block of rows is always
// in memory.
inline constexpr int64_t kDefaultTemporaryRowMemoryBound = int64_t{64} * 1024 * 1024;
int64_t TemporaryRowMemoryBound();
void SetTemporaryRowMemoryBound(int64_t value);

inline constexpr int32_t kDefaultMaxSessionCount = 405;
// An internal file marked compressed is stored compressed only above this size.
inline constexpr int32_t kInternalFileCompressionThreshold = 1433;
// Maximum wait of the fair reader/writer locks, in milliseconds.
inline constexpr uint32_t kMaxFairLockWaitMs = 40960;

}  // namespace vlr
