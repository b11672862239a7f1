// Fault injection for the file handles of file_handle.h, for the tests of
// the storage layer: fail the N-th open, read, write, size query, truncate,
// flush, lock, unlock or close from now on, before any byte moves, or let a
// write put only its first bytes into the file before it fails.
//
// Built only where tests are (VLR_FILE_FAULTS, set with VLR_BUILD_TESTS);
// elsewhere the handles' check is a constant and costs nothing.
//
//   TFileFaultScope faults;
//   faults.Arm({TFileOperation::Write, 3});       // the third write fails (EIO)
//   faults.Arm({TFileOperation::Write, 1, 1, ENOSPC, 100});  // 100 bytes, then ENOSPC
//   ... faults.Count(TFileOperation::Read) reads were attempted ...
//
// Process-wide, over every handle; one scope at a time. Thread-safe.
#pragma once

#include <cerrno>
#include <cstdint>
#include <initializer_list>

enum class TFileOperation : uint8_t { Open, Read, Write, Size, Truncate, Flush, Lock, Unlock, Close };
inline constexpr int kFileOperationCount = 9;

struct TFileFault {
  TFileOperation Operation = TFileOperation::Read;
  int32_t Nth = 1;       // the N-th operation of this kind after arming (1: the next)
  int32_t Times = 1;     // how many of them fail in a row
  int Error = EIO;       // what the failing operations answer
  int64_t ShortBytes = -1;  // writes: bytes that reach the file before the failure
};

#ifdef VLR_FILE_FAULTS

class TFileFaultScope {
 public:
  TFileFaultScope();
  TFileFaultScope(std::initializer_list<TFileFault> faults);
  ~TFileFaultScope();
  TFileFaultScope(const TFileFaultScope&) = delete;
  TFileFaultScope& operator=(const TFileFaultScope&) = delete;

  void Arm(const TFileFault& fault);
  // Operations of the kind attempted since the scope began, failed ones too.
  int64_t Count(TFileOperation operation) const;
  // Handles opened from now on place their share locks as byte locks (as on
  // network file systems), whatever their file system.
  void ShareLocksAsByteLocks(bool on);
};

namespace file_faults_internal {
// Counts the operation; answers the injected error (0: none). For a failing
// write, short_bytes receives the bytes to write first (-1: none).
int Check(TFileOperation operation, int64_t* short_bytes = nullptr);
bool ShareLocksAsByteLocks();
// A flush that passed its check does not wait for the disk: the tests kill
// processes but never cut the power, and the waits would cost every test
// that writes a database file. VLR_REAL_FLUSHES in the environment keeps
// them.
bool SkipFlushes();
}  // namespace file_faults_internal

#else

namespace file_faults_internal {
constexpr int Check(TFileOperation, int64_t* = nullptr) { return 0; }
constexpr bool ShareLocksAsByteLocks() { return false; }
constexpr bool SkipFlushes() { return false; }
}  // namespace file_faults_internal

#endif
