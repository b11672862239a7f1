// TVLRSecretString: an ANSI string for passwords and other secrets. Its bytes
// are overwritten with 0xFF (the engine's string wipe) before its memory is
// given up, on assignment as on destruction, and it never leaves a copy in
// memory it has freed. Never log one.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/rtl/types.h"

namespace vlr {

class TVLRSecretString {
 public:
  TVLRSecretString() = default;
  TVLRSecretString(AnsiStringView text) { Assign(text); }  // NOLINT: implicit, as the platform's strings
  TVLRSecretString(const char* text) : TVLRSecretString(AnsiStringView(text)) {}  // NOLINT
  TVLRSecretString(const TVLRSecretString& other) { Assign(other.View()); }
  TVLRSecretString(TVLRSecretString&& other) noexcept;
  TVLRSecretString& operator=(const TVLRSecretString& other);
  TVLRSecretString& operator=(TVLRSecretString&& other) noexcept;
  TVLRSecretString& operator=(AnsiStringView text);
  TVLRSecretString& operator=(const char* text) { return *this = AnsiStringView(text); }
  ~TVLRSecretString() { Wipe(); }

  AnsiStringView View() const { return {FData.get(), FSize}; }
  const char* data() const { return FData.get(); }
  size_t size() const { return FSize; }
  bool empty() const { return FSize == 0; }
  // Overwrites the characters with 0xFF and empties the string.
  void Wipe();

  friend bool operator==(const TVLRSecretString& a, const TVLRSecretString& b) { return a.View() == b.View(); }

 private:
  void Assign(AnsiStringView text);

  std::unique_ptr<char[]> FData;
  size_t FSize = 0;
};

}  // namespace vlr
