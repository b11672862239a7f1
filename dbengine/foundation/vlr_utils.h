// Small routines shared by the engine's layers: tick arithmetic and the wait
// level of fair locking, lock wait budgets, unique names, name lists, hash
// folding, sorting table lists and locale-aware wide-text helpers.
#pragma once

#include <cstdint>

#include "platform/rtl/sysutils.h"
#include "platform/rtl/types.h"
#include "vlr_lock_params.h"
#include "vlr_table_info.h"

namespace vlr {

uint32_t GetTickCountMs();
// Now - Start, allowing for one wrap of the 32-bit counter.
uint32_t GetTickCountDiff(uint32_t now, uint32_t start);
// 0..255: how long a waiter has waited relative to max_wait; 255 when
// max_wait is 0 or used up.
uint8_t GetWaitLevel(uint32_t start, uint32_t max_wait);
// RetryCount * Delay (RetryCount when Delay is 0); ERangeError when negative
// or beyond 32 bits.
uint32_t GetLockWaitTime(const TVLRLockParams& lock_params);
// Prefix + decimal (R1 xor T1 xor R2 xor T2) + "_" + thread id.
AnsiString GenerateUniqueName(AnsiStringView prefix);

// Splits "a; b,,c" at ";" and "," into trimmed names (empty parts skipped; a
// part of blanks only becomes an empty name); a text without a separator is
// added whole and unchanged. List needs Add(const WideString&).
template <class List>
void SplitNameList(WideStringView text, List& list) {
  if (text.find_first_of(u";,") == WideStringView::npos) {
    list.Add(WideString(text));
    return;
  }
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(u";,", start);
    if (end == WideStringView::npos) end = text.size();
    if (end > start) list.Add(Trim(text.substr(start, end - start)));
    start = end + 1;
  }
}

// Byte k of the result is byte k of hash xor a byte of value chosen by a
// permutation picked by index mod 12.
uint32_t CombineHashValues(uint32_t hash, uint32_t value, uint8_t index);

// Sorts entries l..r by TableName, ignoring case by the locale. Raises 12131
// when a pass makes no progress (an inconsistent comparison).
void SortTableInfoArray(TVLRTableInfoArray& info, int32_t l, int32_t r);

// Bytes before the terminating zero; 0 for null.
int32_t PCharLength(const char* p);
WideString UpperCaseWide(WideStringView s);
WideString LowerCaseWide(WideStringView s);
// Whether two names are one but for case (by the locale's upper case).
bool SameNameWithoutCase(WideStringView a, WideStringView b);
// <0, 0, >0 by the locale.
int32_t CompareWide(WideStringView s1, WideStringView s2, bool case_sensitive);

}  // namespace vlr
