/*
 * Checks the text that ExceptionMessage takes from an exception and the bounds check that raises
 * EListError.
 */
#include "platform/rtl/exception.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace {

TEST(ExceptionTest, MessageOfOwnAndForeignExceptions) {
  // The system's own: the wide message, not a round trip through UTF-8.
  EXPECT_EQ(ExceptionMessage(EConvertError(u"Gr\u00f6\u00dfe \U0001F600")), u"Gr\u00f6\u00dfe \U0001F600");
  // Any other: what() read as UTF-8.
  EXPECT_EQ(ExceptionMessage(std::runtime_error("caf\xc3\xa9")), u"caf\u00e9");
}

TEST(ExceptionTest, CheckListIndexAcceptsOnlyIndexesInsideTheList) {
  EXPECT_NO_THROW(CheckListIndex(0, 1));
  EXPECT_NO_THROW(CheckListIndex(2, 3));
  struct Case {
    int32_t index, count;
    const char16_t* message;
  };
  // Valid indexes run from 0 to count - 1, so the count itself is refused and an empty list
  // refuses even 0.
  const Case cases[] = {
      {-1, 3, u"List index out of bounds (-1)"},
      {3, 3, u"List index out of bounds (3)"},
      {0, 0, u"List index out of bounds (0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    try {
      CheckListIndex(c.index, c.count);
      // Records the failure without leaving the loop, so the remaining rows still run.
      ADD_FAILURE() << "no exception";
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

}  // namespace
