/*
 * Turns failing result codes into exceptions that keep the code and show it in hexadecimal.
 */
#include "platform/ole/ole_errors.h"

#include "platform/rtl/format.h"

EOleSysError::EOleSysError(HRESULT code)
    : EOleError(Format(u"OLE error %.8X", {static_cast<uint32_t>(code)})), FErrorCode(code) {}

HRESULT OleCheck(HRESULT result) {
  if (!Succeeded(result)) throw EOleSysError(result);
  return result;
}
