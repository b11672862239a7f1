// The Windows locale table of the texts object: each language identifier
// the system may report, with the interface language token it maps to ("" for
// a locale that maps to none; those fall back to English).
#pragma once

#include <cstdint>
#include <span>

struct TLocaleLanguage {
  uint16_t LangId;
  const char16_t* Token;
};

// 206 entries: 110 with a token, 96 without.
std::span<const TLocaleLanguage> WindowsLocaleTable();
