// Date-time tokens: a date-time written as nine base-62 digits, mixed with
// random salt characters and enciphered under a key text. The log writer
// decodes such a token to decide whether its restricted debug lines are on.
//
// Payload (base-62, most significant digit first): second (1), day (1),
// month (1), milliseconds (2), hour (1), year (2), minute (1). Years above
// 3843 do not fit two digits and wrap.
#pragma once

#include <cstdint>

#include "platform/rtl/types.h"

// 9 + salt_length base-62 characters. The key must hold at least one base-62
// digit; otherwise raises EArgumentException.
WideString EncodeDateTimeText(WideStringView key, int32_t salt_length, TDateTime value);
// The date-time, or 0 when the token cannot be decoded (also for a key
// without base-62 digits).
TDateTime DecodeDateTimeText(WideStringView token, WideStringView key, int32_t salt_length);

// Interleaving of the payload and the salt (exposed for tests).
WideString MixTexts(WideStringView a, WideStringView b);
