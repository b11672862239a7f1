/*
 * Keeps the characters in one owned heap block beside their length, and sends assignment from
 * another value through Wipe, so that the old bytes are overwritten before their block is freed.
 */
#include "vlr_secret_string.h"

#include <cstring>
#include <utility>

#include "platform/rtl/sysutils.h"

namespace vlr {

// The source's size drops to 0 along with its pointer, so its View is empty and not a null pointer
// with an old length.
TVLRSecretString::TVLRSecretString(TVLRSecretString&& other) noexcept
    : FData(std::move(other.FData)), FSize(std::exchange(other.FSize, 0)) {}

TVLRSecretString& TVLRSecretString::operator=(const TVLRSecretString& other) {
  if (this != &other) Assign(other.View());
  return *this;
}

TVLRSecretString& TVLRSecretString::operator=(TVLRSecretString&& other) noexcept {
  if (this != &other) {
    Wipe();
    FData = std::move(other.FData);
    FSize = std::exchange(other.FSize, 0);
  }
  return *this;
}

TVLRSecretString& TVLRSecretString::operator=(AnsiStringView text) {
  Assign(text);
  return *this;
}

void TVLRSecretString::Wipe() {
  if (FData) SecureFill(FData.get(), FSize, 0xFF);
  FData.reset();
  FSize = 0;
}

void TVLRSecretString::Assign(AnsiStringView text) {
  // The new bytes are copied first: text may be a view of this string.
  std::unique_ptr<char[]> data;
  // Empty text leaves data null. If the allocation throws, the old value is still whole, as Wipe
  // has not run yet.
  if (!text.empty()) {
    data = std::make_unique<char[]>(text.size());
    std::memcpy(data.get(), text.data(), text.size());
  }
  const size_t size = text.size();
  Wipe();
  FData = std::move(data);
  FSize = size;
}

}  // namespace vlr
