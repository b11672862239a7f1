// The message of the framework's database error a body raises, for the
// component tests that check the texts the components raise that way.
#pragma once

#include <functional>
#include <string>

#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

namespace vlr::components_test {

// The message (UTF-8) of the EDatabaseError body raises; "" for none.
inline std::string DatabaseErrorText(const std::function<void()>& body) {
  try {
    body();
  } catch (const EDatabaseError& e) {
    return WideToUtf8(e.Message());
  }
  return "";
}

}  // namespace vlr::components_test
