// The framework's OLE errors: EOleError for a container's own failures
// ("OLE control activation failed"), EOleSysError for a failing result code
// of an OLE or automation call (OleCheck), which is also the automation
// error a failing method of a dispatch interface raises.
#pragma once

#include "platform/com/com_interfaces.h"
#include "platform/rtl/exception.h"

VLR_DECLARE_EXCEPTION(EOleError, Exception);

class EOleSysError : public EOleError {
 public:
  // The message names the code in hexadecimal ("OLE error 80004005").
  explicit EOleSysError(HRESULT code);
  const char* ClassName() const override { return "EOleSysError"; }
  HRESULT ErrorCode() const { return FErrorCode; }

 private:
  HRESULT FErrorCode;
};

// Raises EOleSysError for a failure code; returns the code otherwise.
HRESULT OleCheck(HRESULT result);
