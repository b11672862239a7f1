/*
 * Checks the engine's exception and the wrapper that converts other exceptions into it. Each
 * message ends with the native error code, which NativeError also returns as a number. Formatting
 * problems must not raise a second error while the first is being built, so a bad argument list
 * still gives a usable message. WrapForeignErrors runs a function, passes its result or an engine
 * error through, and turns other exceptions into engine errors.
 */
#include "dbengine/foundation/vlr_exception.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/rtl/exception.h"

namespace vlr {
namespace {

TEST(EVLRExceptionTest, MessageEndsWithTheFiveDigitCode) {
  // Five digits is a minimum width: 123456 keeps all six, and the minus sign of -5 is not counted
  // among the zero-padded digits.
  const struct {
    int32_t code;
    const char16_t* text;
    const char16_t* expected;
  } cases[] = {
      {30001, u"Invalid pointer", u"Invalid pointer - Native error: 30001"},
      {2156, u"x", u"x - Native error: 02156"},
      {123456, u"x", u"x - Native error: 123456"},
      {-5, u"x", u"x - Native error: -00005"},
      {0, u"", u" - Native error: 00000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const EVLRException e(c.code, c.text);
    EXPECT_EQ(e.Message(), c.expected);
    EXPECT_EQ(e.NativeError(), c.code);
  }
}

TEST(EVLRExceptionTest, FormattingConstructorDegradesInsteadOfRaising) {
  // A missing argument or one of the wrong type leaves the format text as it is, with a note
  // appended. Surplus arguments are ignored without a note.
  const struct {
    const char16_t* format;
    std::initializer_list<TVarRec> args;
    const char16_t* expected;
  } cases[] = {
      {u"Invalid index %d, count = %d", {5, 3}, u"Invalid index 5, count = 3 - Native error: 11611"},
      {u"Invalid index %d, count = %d", {5},
       u"Invalid index %d, count = %d Arguments are invalid! - Native error: 11611"},
      {u"Invalid index %d", {u"text"}, u"Invalid index %d Arguments are invalid! - Native error: 11611"},
      {u"No placeholders", {1, 2}, u"No placeholders - Native error: 11611"},
      {u"Extra %d", {1, 2}, u"Extra 1 - Native error: 11611"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::u16string(c.format).size());
    EXPECT_EQ(EVLRException(11611, c.format, c.args).Message(), c.expected);
  }
}

TEST(EVLRExceptionTest, WrapperPassesEngineErrorsAndWrapsOthers) {
  try {
    // The explicit return type is needed because a body that only throws would otherwise be
    // deduced as returning void.
    WrapForeignErrors(30015, u"GetMem error: %s", []() -> int { throw EOutOfMemory(u"Out of memory"); });
    FAIL();
  } catch (const EVLRException& e) {
    EXPECT_EQ(e.NativeError(), 30015);
    EXPECT_EQ(e.Message(), u"GetMem error: Out of memory - Native error: 30015");
  }
  try {
    WrapForeignErrors(30015, u"GetMem error: %s", []() -> int { RaiseVLR(30004, u"inner"); });
    FAIL();
  } catch (const EVLRException& e) {
    // The inner code 30004 survives; wrapping again would have replaced it with 30015.
    EXPECT_EQ(e.NativeError(), 30004);
  }
  try {
    WrapForeignErrors(1, u"E: %s", []() -> int { throw std::runtime_error("std"); });
    FAIL();
  } catch (const EVLRException& e) {
    // Standard exceptions are wrapped as well, with the text of what() filling the placeholder.
    EXPECT_EQ(e.Message(), u"E: std - Native error: 00001");
  }
  EXPECT_EQ(WrapForeignErrors(1, u"%s", [] { return 7; }), 7);
}

}  // namespace
}  // namespace vlr
