/*
 * Overwrites a text's characters before emptying it, at once or only while EncryptionInUse() is
 * true, and tests whether a text has characters that do not fit in one byte.
 */
#include "vlr_wipe_routines.h"

#include <algorithm>

#include "platform/rtl/sysutils.h"
#include "vlr_engine_settings.h"

namespace vlr {

namespace {

bool ShouldWipe(bool only_if_encryption_in_use) { return !only_if_encryption_in_use || EncryptionInUse(); }

}  // namespace

void WipeAnsiString(AnsiString& s, bool only_if_encryption_in_use) {
  if (ShouldWipe(only_if_encryption_in_use) && !s.empty()) SecureFill(s.data(), s.size(), 0xFF);
  s.clear();
}

void WipeWideString(WideString& s, bool only_if_encryption_in_use) {
  if (ShouldWipe(only_if_encryption_in_use) && !s.empty()) {
    // The length is in bytes: 5 code units fill 10.
    SecureFill(s.data(), s.size() * sizeof(char16_t), 0xFF);
  }
  s.clear();
}

bool HasWideChars(WideStringView s) {
  return std::any_of(s.begin(), s.end(), [](char16_t c) { return c > 0xFF; });
}

}  // namespace vlr
