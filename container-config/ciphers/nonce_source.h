// Fresh bytes for envelope nonces and codec salts. They come from the
// operating system's random source, never from the predictable TRandomStream;
// a test may install its own source to reproduce known answers.
#pragma once

#include <cstddef>
#include <functional>

using TNonceSource = std::function<void(void* buffer, size_t count)>;

void NonceBytes(void* buffer, size_t count);

// Installs a source (empty: the operating system again) for the life of the
// scope. Not synchronized: install it before other threads encrypt.
class TNonceSourceScope {
 public:
  explicit TNonceSourceScope(TNonceSource source);
  ~TNonceSourceScope();
  TNonceSourceScope(const TNonceSourceScope&) = delete;
  TNonceSourceScope& operator=(const TNonceSourceScope&) = delete;

 private:
  TNonceSource FSaved;
};
