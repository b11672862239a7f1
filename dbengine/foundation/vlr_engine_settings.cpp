#include "vlr_engine_settings.h"

#include <atomic>

namespace vlr {

namespace {
std::atomic<bool> g_encryption_in_use{false};
std::atomic<bool> g_design_mode{false};
}  // namespace

bool EncryptionInUse() { return g_encryption_in_use.load(std::memory_order_relaxed); }
void MarkEncryptionInUse() { g_encryption_in_use.store(true, std::memory_order_relaxed); }
void ResetEncryptionInUse() { g_encryption_in_use.store(false, std::memory_order_relaxed); }

bool DesignMode() { return g_design_mode.load(std::memory_order_relaxed); }
void SetDesignMode(bool value) { g_design_mode.store(value, std::memory_order_relaxed); }

}  // namespace vlr
