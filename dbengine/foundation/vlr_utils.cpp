/*
 * Gives the engine layers tick and wait arithmetic, unique names, hash mixing, table list sorting
 * and wide-text comparison. The routines keep no state of their own and rely on the platform's
 * clock, random generator and locale. The wait level is built on the tick difference, and the
 * table sort on the locale comparison, so a change to either helper also changes its user.
 */
#include "vlr_utils.h"

#include <cstring>
#include <utility>

#include "platform/rtl/clock.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/random.h"
#include "platform/rtl/text.h"
#include "platform/rtl/threads.h"
#include "vlr_exception.h"
#include "vlr_messages.h"
#include "vlr_quick_sort_internal.h"

namespace vlr {

uint32_t GetTickCountMs() { return ::GetTickCount(); }

uint32_t GetTickCountDiff(uint32_t now, uint32_t start) {
  if (now >= start) return now - start;
  // Example of a wrap: start 0xFFFFFFF0 and now 0x10 give 0x0F + 1 + 0x10 = 32 ticks.
  return (0xFFFFFFFFu - start + 1) + now;
}

uint8_t GetWaitLevel(uint32_t start, uint32_t max_wait) {
  if (max_wait == 0) return 255;
  const uint32_t elapsed = GetTickCountDiff(GetTickCountMs(), start);
  if (elapsed < 2) return 0;
  if (elapsed >= max_wait) return 255;
  // The added 1 keeps the quotient below 255, the level reserved for a wait that is used up. With
  // max_wait 1000 the divisor is 1000 / 255 + 1 = 4, so 999 elapsed ticks give level 249.
  if (max_wait >= 256) return static_cast<uint8_t>(elapsed / (max_wait / 255 + 1));
  return static_cast<uint8_t>(elapsed);
}

uint32_t GetLockWaitTime(const TVLRLockParams& lock_params) {
  const int64_t total = lock_params.Delay == 0
                            ? static_cast<int64_t>(lock_params.RetryCount)
                            : static_cast<int64_t>(lock_params.RetryCount) * lock_params.Delay;
  // The product is formed in 64 bits, so a result that does not fit 32 bits is noticed here
  // instead of being cut by the cast.
  if (total < 0 || total > 0xFFFFFFFFll) throw ERangeError(SRangeError);
  return static_cast<uint32_t>(total);
}

AnsiString GenerateUniqueName(AnsiStringView prefix) {
  const uint32_t r1 = static_cast<uint32_t>(Random(2147483647));
  const uint32_t t1 = GetTickCountMs();
  const uint32_t r2 = static_cast<uint32_t>(Random(2147483647));
  const uint32_t t2 = GetTickCountMs();
  // Threads that draw the same number in the same tick still get different names, because the
  // thread id is appended unmixed.
  return AnsiString(prefix) + std::to_string(r1 ^ t1 ^ r2 ^ t2) + "_" + std::to_string(GetCurrentThreadId());
}

uint32_t CombineHashValues(uint32_t hash, uint32_t value, uint8_t index) {
  // P[3], P[2], P[1], P[0] per row: the byte of value that meets byte k.
  static constexpr uint8_t kPermutation[12][4] = {
      {0, 1, 2, 3}, {0, 3, 1, 2}, {3, 1, 2, 0}, {2, 3, 1, 0}, {2, 0, 3, 1}, {2, 1, 0, 3},
      {3, 0, 2, 1}, {1, 3, 0, 2}, {1, 0, 3, 2}, {0, 3, 2, 1}, {2, 1, 3, 0}, {1, 0, 2, 3}};
  const uint8_t* row = kPermutation[index % 12];
  uint32_t result = 0;
  for (int k = 3; k >= 0; --k) {
    const uint32_t hash_byte = (hash >> (8 * k)) & 0xFF;
    // Rows are written from the top byte down, hence 3 - k. With index 0, hash 0 and value
    // 0x11223344, the top byte takes value byte 0 (0x44), the next one byte 1 (0x33), and the
    // result is 0x44332211.
    const uint32_t value_byte = (value >> (8 * row[3 - k])) & 0xFF;
    result |= (hash_byte ^ value_byte) << (8 * k);
  }
  return result;
}

namespace {

// Works on positions through the three callbacks. Whole entries are swapped, so a table's comment,
// state and creation date move with its name.
void QuickSortTableInfo(TVLRTableInfoArray& info, int32_t l, int32_t r) {
  QuickSortFollowingPivot(
      l, r, [&info](int32_t a, int32_t b) { return CompareWide(info[a].TableName, info[b].TableName, false); },
      [&info](int32_t a, int32_t b) { std::swap(info[a], info[b]); },
      [&info](int32_t i, int32_t j, int32_t lo, int32_t hi) {
        RaiseVLR(12131, SSortingErrorTableInfo, {i, j, lo, hi, static_cast<int32_t>(info.size())});
      });
}

}  // namespace

void SortTableInfoArray(TVLRTableInfoArray& info, int32_t l, int32_t r) {
  if (info.size() < 2) return;
  // Bounds outside the list, or a range of fewer than two entries, leave the list as it is without
  // an error.
  if (l < 0 || r >= static_cast<int32_t>(info.size()) || l >= r) return;
  QuickSortTableInfo(info, l, r);
}

int32_t PCharLength(const char* p) { return p == nullptr ? 0 : static_cast<int32_t>(std::strlen(p)); }

WideString UpperCaseWide(WideStringView s) { return LocaleUpperCaseWide(s); }
WideString LowerCaseWide(WideStringView s) { return LocaleLowerCaseWide(s); }

bool SameNameWithoutCase(WideStringView a, WideStringView b) {
  // Upper case maps character by character: compared in place, names are
  // matched at every look-up without upper-cased copies.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Equal units skip the locale calls, so names written in the same case are compared without
    // any case mapping.
    if (a[i] != b[i] && LocaleUpperChar(a[i]) != LocaleUpperChar(b[i])) return false;
  }
  return true;
}

int32_t CompareWide(WideStringView s1, WideStringView s2, bool case_sensitive) {
  return LocaleCompareWide(s1, s2, case_sensitive);
}

}  // namespace vlr
