/*
 * Builds an engine error's message in two stages, first filling the arguments into the text and
 * then appending the code, and keeps the bare number for NativeError.
 */
#include "vlr_exception.h"

namespace vlr {

namespace {

WideString WithCode(WideString text, int32_t code) {
  // The precision pads with zeros: 201 becomes 00201, while 123456 keeps its six digits.
  return text + u" - Native error: " + Format(u"%.5d", {code});
}

WideString FormatOrMark(WideStringView msg, std::initializer_list<TVarRec> args) {
  try {
    return Format(msg, args);
  } catch (const std::exception&) {
    // An exception leaving here would replace the error being reported, so the unformatted text is
    // used instead.
    return WideString(msg) + u" Arguments are invalid!";
  }
}

}  // namespace

EVLRException::EVLRException(int32_t native_error_code, WideStringView error_msg)
    : Exception(WithCode(WideString(error_msg), native_error_code)), FNativeError(native_error_code) {}

EVLRException::EVLRException(int32_t native_error_code, WideStringView msg,
                             std::initializer_list<TVarRec> args)
    : Exception(WithCode(FormatOrMark(msg, args), native_error_code)), FNativeError(native_error_code) {}

void RaiseVLR(int32_t code, WideStringView msg) { throw EVLRException(code, msg); }

void RaiseVLR(int32_t code, WideStringView msg, std::initializer_list<TVarRec> args) {
  throw EVLRException(code, msg, args);
}

}  // namespace vlr
