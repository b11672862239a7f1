// The base exception of the system and the run-time library's small error
// classes. Every exception the system raises derives from Exception; the
// class name is what the error reports and the global handler print.
#pragma once

#include <exception>
#include <string>

#include "types.h"

class Exception : public std::exception {
 public:
  explicit Exception(WideString message);
  ~Exception() override = default;

  const WideString& Message() const { return FMessage; }
  void SetMessage(WideString message);
  // The platform's class name ("Exception", "EConvertError", ...).
  virtual const char* ClassName() const { return "Exception"; }
  // UTF-8 form of the message.
  const char* what() const noexcept override { return FUtf8.c_str(); }

 private:
  WideString FMessage;
  std::string FUtf8;
};

// The message of any exception: Message() of the system's own, what() (as
// UTF-8) of any other.
WideString ExceptionMessage(const std::exception& error);

#define VLR_DECLARE_EXCEPTION(Name, Base)                          \
  class Name : public Base {                                       \
   public:                                                         \
    using Base::Base;                                              \
    const char* ClassName() const override { return #Name; }       \
  }

VLR_DECLARE_EXCEPTION(EAbort, Exception);
VLR_DECLARE_EXCEPTION(EConvertError, Exception);
VLR_DECLARE_EXCEPTION(EListError, Exception);
VLR_DECLARE_EXCEPTION(EInvalidPointer, Exception);
VLR_DECLARE_EXCEPTION(EOutOfMemory, Exception);
VLR_DECLARE_EXCEPTION(EAccessViolation, Exception);
VLR_DECLARE_EXCEPTION(EControlC, Exception);
VLR_DECLARE_EXCEPTION(EStackOverflow, Exception);
VLR_DECLARE_EXCEPTION(EExternalException, Exception);
VLR_DECLARE_EXCEPTION(ENotSupportedException, Exception);
VLR_DECLARE_EXCEPTION(EArgumentException, Exception);
VLR_DECLARE_EXCEPTION(EDatabaseError, Exception);

VLR_DECLARE_EXCEPTION(EStreamError, Exception);
VLR_DECLARE_EXCEPTION(EReadError, EStreamError);
VLR_DECLARE_EXCEPTION(EWriteError, EStreamError);
VLR_DECLARE_EXCEPTION(EFCreateError, EStreamError);
VLR_DECLARE_EXCEPTION(EFOpenError, EStreamError);

// Integer arithmetic errors.
VLR_DECLARE_EXCEPTION(EIntError, Exception);
VLR_DECLARE_EXCEPTION(EDivByZero, EIntError);
VLR_DECLARE_EXCEPTION(ERangeError, EIntError);
VLR_DECLARE_EXCEPTION(EIntOverflow, EIntError);

// Floating-point errors; never raised by hardware traps, always by an
// explicit check of the operands.
VLR_DECLARE_EXCEPTION(EMathError, Exception);
VLR_DECLARE_EXCEPTION(EInvalidOp, EMathError);
VLR_DECLARE_EXCEPTION(EZeroDivide, EMathError);
VLR_DECLARE_EXCEPTION(EOverflow, EMathError);
VLR_DECLARE_EXCEPTION(EUnderflow, EMathError);

// An operating-system call failed; ErrorCode is errno.
class EOSError : public Exception {
 public:
  EOSError(WideString message, int error_code)
      : Exception(std::move(message)), ErrorCode(error_code) {}
  const char* ClassName() const override { return "EOSError"; }
  int ErrorCode;
};

// The run-time library's standard message texts.
inline constexpr char16_t SReadError[] = u"Stream read error";
inline constexpr char16_t SWriteError[] = u"Stream write error";
inline constexpr char16_t SFCreateError[] = u"Cannot create file \"%s\". %s";
inline constexpr char16_t SFOpenError[] = u"Cannot open file \"%s\". %s";
inline constexpr char16_t SListIndexError[] = u"List index out of bounds (%d)";
inline constexpr char16_t SRangeError[] = u"Range check error";
inline constexpr char16_t SIntOverflow[] = u"Integer overflow";
inline constexpr char16_t SDivByZero[] = u"Division by zero";
inline constexpr char16_t SZeroDivide[] = u"Floating point division by zero";
inline constexpr char16_t SOverflow[] = u"Floating point overflow";
inline constexpr char16_t SUnderflow[] = u"Floating point underflow";
inline constexpr char16_t SInvalidOp[] = u"Invalid floating point operation";
inline constexpr char16_t SInvalidInteger[] = u"'%s' is not a valid integer value";
inline constexpr char16_t SInvalidBoolean[] = u"'%s' is not a valid boolean value";
inline constexpr char16_t SInvalidFloat[] = u"'%s' is not a valid floating point value";
inline constexpr char16_t SInvalidDate[] = u"'%s' is not a valid date";
inline constexpr char16_t SInvalidTime[] = u"'%s' is not a valid time";
inline constexpr char16_t SInvalidDateTime[] = u"'%s' is not a valid date and time";
inline constexpr char16_t SDateEncodeError[] = u"Invalid argument to date encode";
inline constexpr char16_t STimeEncodeError[] = u"Invalid argument to time encode";
inline constexpr char16_t SInvalidFormat[] = u"Format '%s' invalid or incompatible with argument";
inline constexpr char16_t SArgumentMissing[] = u"No argument for format '%s'";
inline constexpr char16_t SOutOfMemory[] = u"Out of memory";
inline constexpr char16_t SInvalidPointer[] = u"Invalid pointer operation";

// Raises EListError SListIndexError unless 0 <= index < count.
void CheckListIndex(int32_t index, int32_t count);
