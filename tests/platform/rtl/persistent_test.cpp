/*
 * Checks that Assign, on a class that does not override it, raises EConvertError with the source's
 * class name first and the destination's second.
 */
#include "platform/rtl/persistent.h"

#include <gtest/gtest.h>

#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

namespace {

class TNamed : public TPersistent {
 public:
  const char* ClassName() const override { return "TNamed"; }
};

TEST(PersistentTest, BaseAssignRefusesWithBothClassNames) {
  TNamed dest;
  TPersistent source;
  try {
    dest.Assign(source);
    ADD_FAILURE() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(U8(e.Message()), "Cannot assign a TPersistent to a TNamed");
  }
}

}  // namespace
