/*
 * Turns a Windows language identifier into a locale name and that into an English display name
 * through ICU, giving an empty string when a step fails.
 */
#include "locale_info.h"

#include <string_view>

#include <unicode/uloc.h>

WideString GetLocaleEnglishName(uint16_t lang_id) {
  char locale[ULOC_FULLNAME_CAPACITY];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = uloc_getLocaleForLCID(lang_id, locale, sizeof(locale), &status);
  // A result that exactly fills the buffer is only a warning to ICU, yet it lacks the terminator
  // that the calls below rely on.
  if (U_FAILURE(status) || length <= 0 || status == U_STRING_NOT_TERMINATED_WARNING) return u"";
  // The undetermined language is no locale.
  char language[ULOC_LANG_CAPACITY];
  status = U_ZERO_ERROR;
  if (uloc_getLanguage(locale, language, sizeof(language), &status) <= 0 || U_FAILURE(status)) return u"";
  if (std::string_view(language) == "und") return u"";
  UChar name[256];
  status = U_ZERO_ERROR;
  const int32_t size = uloc_getDisplayName(locale, "en", name, 256, &status);
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || size <= 0) return u"";
  return WideString(reinterpret_cast<const char16_t*>(name), static_cast<size_t>(size));
}
