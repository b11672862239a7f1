// The case tables of the function nodes' tests: each case builds a node,
// evaluates it and checks the value (its text and base type), the declared
// type and size; a copy of the node (MakeCopy) must give the same value, so
// every class's copy is checked on every case.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>

#include "dbengine/expressions/vlr_expr_node.h"
#include "dbengine/foundation/vlr_exception.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr::expressions_test {

// "NULL" or the value's text.
inline std::string Shown(const TVLRVariant& value) { return value.IsNull() ? "NULL" : U8(value.GetAsWideString()); }

struct TFunctionCase {
  const char* What;
  std::function<TVLRExprNodePtr()> Build;
  const char* Value;             // Shown of the result
  TVLRBaseFieldType ValueType;   // the result's base type
  TVLRAdvancedFieldType Declared;
  int32_t Size;
};

// The declared type and size are asked first, as a statement asks them
// for its result columns before it reads a row.
inline void CheckFunctionCase(const TFunctionCase& c) {
  SCOPED_TRACE(c.What);
  TVLRExprNodePtr node = c.Build();
  try {
    EXPECT_EQ(static_cast<int>(node->GetDataType()), static_cast<int>(c.Declared));
    EXPECT_EQ(node->GetDataSize(), c.Size);
    const TVLRVariant& value = *node->GetDataValue();
    EXPECT_EQ(Shown(value), c.Value);
    EXPECT_EQ(static_cast<int>(value.DataType()), static_cast<int>(c.ValueType));
    TVLRExprNodePtr copy = node->MakeCopy(nullptr);
    EXPECT_STREQ(copy->ClassName(), node->ClassName());
    const TVLRVariant& copied = *copy->GetDataValue();
    EXPECT_EQ(Shown(copied), c.Value) << "copy";
    EXPECT_EQ(static_cast<int>(copied.DataType()), static_cast<int>(c.ValueType)) << "copy";
  } catch (const Exception& e) {
    ADD_FAILURE() << "raised: " << U8(e.Message());
  }
}

inline void CheckFunctionCases(std::span<const TFunctionCase> cases) {
  for (const TFunctionCase& c : cases) CheckFunctionCase(c);
}

struct TFunctionFailure {
  const char* What;
  std::function<void()> Run;
  int32_t Code;
  std::string Message;  // the message up to " - Native error"
};

inline void CheckFunctionFailures(std::span<const TFunctionFailure> cases) {
  for (const TFunctionFailure& c : cases) {
    SCOPED_TRACE(c.What);
    const auto [code, message] = test_util::Failure(c.Run);
    EXPECT_EQ(code, c.Code);
    EXPECT_EQ(message.substr(0, message.find(" - Native error")), c.Message);
  }
}

}  // namespace vlr::expressions_test
