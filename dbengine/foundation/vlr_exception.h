// EVLRException: the database engine's only exception type. Its message is
// the text from the engine's message table followed by " - Native error: "
// and the code of the raising place in at least five digits.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>

#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"
#include "platform/rtl/text.h"

namespace vlr {

class EVLRException : public Exception {
 public:
  EVLRException(int32_t native_error_code, WideStringView error_msg);
  // Formats msg with args first; a format that does not fit its arguments
  // gives msg + " Arguments are invalid!" and never raises.
  EVLRException(int32_t native_error_code, WideStringView msg, std::initializer_list<TVarRec> args);

  const char* ClassName() const override { return "EVLRException"; }
  int32_t NativeError() const { return FNativeError; }

 private:
  int32_t FNativeError;
};

[[noreturn]] void RaiseVLR(int32_t code, WideStringView msg);
[[noreturn]] void RaiseVLR(int32_t code, WideStringView msg, std::initializer_list<TVarRec> args);

// Runs body; an EVLRException passes through unchanged, any other exception
// is raised again as EVLRException(code, format) with the caught message as
// the format's one argument ("GetMem error: %s").
template <class Body>
auto WrapForeignErrors(int32_t code, WideStringView format, Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const EVLRException&) {
    throw;
  } catch (const std::exception& e) {
    RaiseVLR(code, format, {ExceptionMessage(e)});
  }
}

}  // namespace vlr
