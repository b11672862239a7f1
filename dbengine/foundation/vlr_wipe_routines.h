// Overwriting texts before they are released, so that names and values of an
// encrypted database do not linger in freed memory.
#pragma once

#include "platform/rtl/types.h"

namespace vlr {

// Unless only_if_encryption_in_use is set while EncryptionInUse() is false,
// every byte of the text's characters is overwritten with 0xFF; then the text
// is emptied either way.
void WipeAnsiString(AnsiString& s, bool only_if_encryption_in_use);
void WipeWideString(WideString& s, bool only_if_encryption_in_use);

// True when some code unit has a non-zero high byte (a character above
// U+00FF); false for the empty text.
bool HasWideChars(WideStringView s);

}  // namespace vlr
