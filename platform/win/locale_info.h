// Facts about Windows locales by language identifier (the stand-in for
// GetLocaleInfo): the locale's English display name, as the locale service
// (ICU) gives it for the identifier's locale, "German (Germany)" for 0x0407.
#pragma once

#include <cstdint>

#include "platform/rtl/types.h"

// "" when the identifier names no locale the service knows.
WideString GetLocaleEnglishName(uint16_t lang_id);
