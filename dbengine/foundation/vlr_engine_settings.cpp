/*
 * Keeps each process-wide setting in its own atomic, read and written through small functions.
 * Relaxed ordering makes each single value whole but orders nothing else, so a reader must not
 * conclude from one setting that other data is already visible. Encryption use combines a flag
 * that stays set with a count of open databases; either one makes the answer true.
 */
#include "vlr_engine_settings.h"

#include <algorithm>
#include <atomic>

namespace vlr {

namespace {
std::atomic<bool> g_encryption_in_use{false};
std::atomic<int32_t> g_encrypted_databases{0};
std::atomic<bool> g_design_mode{false};
std::atomic<int32_t> g_max_memory_page_count{1000};
std::atomic<int64_t> g_sort_memory_bound{kDefaultSortMemoryBound};
std::atomic<int64_t> g_temporary_row_memory_bound{kDefaultTemporaryRowMemoryBound};
}  // namespace

bool EncryptionInUse() {
  return g_encryption_in_use.load(std::memory_order_relaxed) || g_encrypted_databases.load(std::memory_order_relaxed) > 0;
}
void MarkEncryptionInUse() { g_encryption_in_use.store(true, std::memory_order_relaxed); }
void ResetEncryptionInUse() { g_encryption_in_use.store(false, std::memory_order_relaxed); }
void BeginEncryptedDatabaseUse() { g_encrypted_databases.fetch_add(1, std::memory_order_relaxed); }
// An unmatched call would take the count below zero, and the next encrypted database opened would
// then no longer make it positive.
void EndEncryptedDatabaseUse() { g_encrypted_databases.fetch_sub(1, std::memory_order_relaxed); }

bool DesignMode() { return g_design_mode.load(std::memory_order_relaxed); }
void SetDesignMode(bool value) { g_design_mode.store(value, std::memory_order_relaxed); }

int32_t MaxMemoryPageCount() { return g_max_memory_page_count.load(std::memory_order_relaxed); }
void SetMaxMemoryPageCount(int32_t value) { g_max_memory_page_count.store(value, std::memory_order_relaxed); }

int64_t SortMemoryBound() { return g_sort_memory_bound.load(std::memory_order_relaxed); }
void SetSortMemoryBound(int64_t value) {
  // Smaller requests are raised, so 1000 is stored as 4096 and readers need no check of their own.
  g_sort_memory_bound.store(std::max<int64_t>(value, 4096), std::memory_order_relaxed);
}

int64_t TemporaryRowMemoryBound() { return g_temporary_row_memory_bound.load(std::memory_order_relaxed); }
void SetTemporaryRowMemoryBound(int64_t value) {
  // Zero is a valid bound here; only negative values are changed.
  g_temporary_row_memory_bound.store(std::max<int64_t>(value, 0), std::memory_order_relaxed);
}

}  // namespace vlr
