/*
 * Supplies random bytes through one replaceable source, falling back to the operating system when
 * none is set.
 */
#include "nonce_source.h"

#include <utility>

#include "platform/rtl/random.h"

namespace {

TNonceSource& Source() {
  // Constructed on first use, so it is ready even during static initialization elsewhere.
  static TNonceSource source;
  return source;
}

}  // namespace

void NonceBytes(void* buffer, size_t count) {
  if (Source()) {
    Source()(buffer, count);
  } else {
    OsRandomBytes(buffer, count);
  }
}

TNonceSourceScope::TNonceSourceScope(TNonceSource source) : FSaved(std::exchange(Source(), std::move(source))) {}

TNonceSourceScope::~TNonceSourceScope() { Source() = std::move(FSaved); }
