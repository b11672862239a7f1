/*
 * Counts file operations by kind while a scope is active, and picks the error an operation must
 * answer. Arm turns a fault's relative position into an absolute count, which Check compares with
 * the running count under the same mutex. Construction clears counts and faults before raising the
 * active flag; destruction lowers the flags before clearing.
 */
#include "platform/win/file_faults.h"

#ifdef VLR_FILE_FAULTS

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

struct TArmedFault {
  TFileFault Fault;
  int64_t FirstFailing = 0;  // counts of the kind at which the fault starts
};

struct TFaultState {
  std::mutex Guard;
  std::array<int64_t, kFileOperationCount> Counts{};  // guarded by Guard
  std::vector<TArmedFault> Armed;                     // guarded by Guard
};

TFaultState& State() {
  static TFaultState state;
  return state;
}

// Off outside a scope, so that handles of other tests pay only this load.
std::atomic<bool> g_active{false};
std::atomic<bool> g_share_locks_as_byte_locks{false};

size_t IndexOf(TFileOperation operation) { return static_cast<size_t>(operation); }

void Reset() {
  TFaultState& state = State();
  std::lock_guard<std::mutex> guard(state.Guard);
  state.Counts.fill(0);
  state.Armed.clear();
}

}  // namespace

TFileFaultScope::TFileFaultScope() {
  Reset();
  g_active.store(true);
}

TFileFaultScope::TFileFaultScope(std::initializer_list<TFileFault> faults) : TFileFaultScope() {
  for (const TFileFault& fault : faults) Arm(fault);
}

TFileFaultScope::~TFileFaultScope() {
  g_active.store(false);
  g_share_locks_as_byte_locks.store(false);
  Reset();
}

void TFileFaultScope::Arm(const TFileFault& fault) {
  TFaultState& state = State();
  std::lock_guard<std::mutex> guard(state.Guard);
  // With 4 writes already counted, Nth 3 stores 7, so the seventh write is the first to fail.
  state.Armed.push_back({fault, state.Counts[IndexOf(fault.Operation)] + fault.Nth});
}

int64_t TFileFaultScope::Count(TFileOperation operation) const {
  TFaultState& state = State();
  std::lock_guard<std::mutex> guard(state.Guard);
  return state.Counts[IndexOf(operation)];
}

void TFileFaultScope::ShareLocksAsByteLocks(bool on) { g_share_locks_as_byte_locks.store(on); }

namespace file_faults_internal {

int Check(TFileOperation operation, int64_t* short_bytes) {
  // Set before the early return, so the caller reads -1 whenever no fault applies.
  if (short_bytes != nullptr) *short_bytes = -1;
  if (!g_active.load(std::memory_order_relaxed)) return 0;
  TFaultState& state = State();
  std::lock_guard<std::mutex> guard(state.Guard);
  const int64_t count = ++state.Counts[IndexOf(operation)];
  for (const TArmedFault& armed : state.Armed) {
    if (armed.Fault.Operation != operation) continue;
    // The window is half-open: FirstFailing 7 with Times 2 fails counts 7 and 8, and 9 passes.
    // When windows overlap, the fault armed first wins.
    if (count < armed.FirstFailing || count >= armed.FirstFailing + armed.Fault.Times) continue;
    if (short_bytes != nullptr) *short_bytes = armed.Fault.ShortBytes;
    return armed.Fault.Error;
  }
  return 0;
}

bool ShareLocksAsByteLocks() { return g_share_locks_as_byte_locks.load(std::memory_order_relaxed); }

bool SkipFlushes() {
  // Read once per process, so later changes to the environment have no effect; a variable set to
  // an empty value still counts as set.
  static const bool skip = std::getenv("VLR_REAL_FLUSHES") == nullptr;
  return skip;
}

}  // namespace file_faults_internal

#endif
