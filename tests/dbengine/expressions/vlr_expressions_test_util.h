// Helpers of the expressions layer's tests: values and leaf nodes made in
// one call, a cursor over a small table, and TTestAO, a stand-in for the
// SQL layer's plan operators (result columns with current values, join
// kind, inputs, filter).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/expressions/vlr_ao_interface.h"
#include "dbengine/expressions/vlr_expr_node_const.h"
#include "dbengine/expressions/vlr_expr_node_field.h"
#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/foundation/vlr_integer_array.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/tables/vlr_field_def.h"
#include "tests/dbengine/tables/support/vlr_test_cursor.h"
#include "tests/dbengine/tables/support/vlr_test_session.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr::expressions_test {

using test_util::Failure;
using test_util::FailureCode;

// Holds the engine's memory manager for a test.
class ExpressionsTest : public ::testing::Test {
 protected:
  TMemoryManagerUsage FMemory;
};

// Values of the engine's types, owned by the caller.
inline std::unique_ptr<TVLRVariant> Int(int32_t v) {
  auto value = std::make_unique<TVLRVariant>(bftSignedInt32);
  value->SetAsInteger(v);
  return value;
}
inline std::unique_ptr<TVLRVariant> Typed(TVLRBaseFieldType type, int64_t v) {
  auto value = std::make_unique<TVLRVariant>(type);
  value->SetAsInt64(v);
  return value;
}
inline std::unique_ptr<TVLRVariant> Dbl(double v) {
  auto value = std::make_unique<TVLRVariant>(bftDouble);
  value->SetAsDouble(v);
  return value;
}
// ANSI text (bftVarchar); empty text is null.
inline std::unique_ptr<TVLRVariant> Text(const char* v, TVLRBaseFieldType type = bftVarchar) {
  auto value = std::make_unique<TVLRVariant>(type);
  value->SetAsString(v);
  return value;
}
inline std::unique_ptr<TVLRVariant> Wide(const char16_t* v) {
  auto value = std::make_unique<TVLRVariant>(bftWideVarchar);
  value->SetAsWideString(v);
  return value;
}
inline std::unique_ptr<TVLRVariant> Null(TVLRBaseFieldType type = bftUnknown) {
  return std::make_unique<TVLRVariant>(type);
}
// A date by its stored day number (1 = 1 January of year 1).
inline std::unique_ptr<TVLRVariant> Date(int32_t day) {
  auto value = std::make_unique<TVLRVariant>(bftDate);
  value->SetAsVLRDate(day);
  return value;
}
inline std::unique_ptr<TVLRVariant> Bool(bool v) {
  auto value = std::make_unique<TVLRVariant>(bftLogical);
  value->SetAsBoolean(v);
  return value;
}

// A constant node holding a copy of value.
inline std::unique_ptr<TVLRExprNodeConst> Const(const std::unique_ptr<TVLRVariant>& value,
                                                TVLRExpression* parent = nullptr) {
  auto node = std::make_unique<TVLRExprNodeConst>(parent);
  node->SetDataValue(*value);
  return node;
}

struct TFieldSpec {
  const char16_t* Name;
  TVLRAdvancedFieldType Type = aftInteger;
  int32_t Size = 0;
};

// A test cursor over fields of those types, open, its current record all
// NULL.
inline void OpenCursor(test_support::TTestCursor& cursor, std::initializer_list<TFieldSpec> fields) {
  TVLRFieldDefs defs;
  for (const TFieldSpec& field : fields) {
    TVLRFieldDef* def = defs.AddCreated();
    def->SetName(field.Name);
    def->SetFieldDefDataType(field.Type, field.Size);
  }
  cursor.OpenTableByFieldDefs(&defs, nullptr, nullptr);
}

// Writes value (null for NULL) into field field_no of the cursor's current
// record.
inline void SetField(test_support::TTestCursor& cursor, int32_t field_no, const std::unique_ptr<TVLRVariant>& value) {
  TVLRVariant copy;
  copy.Assign(value.get(), true);
  cursor.SetFieldValue(copy, field_no, true, nullptr);
}

// A test session with its list of session variables, as the local session
// makes it.
class TVariablesSession : public test_support::TTestSession {
 public:
  TVariablesSession() { FSessionVariables = std::make_unique<TVLRSQLParams>(); }
};

// One result column of a stand-in operator.
struct TTestColumn {
  WideString Table;
  WideString Name;
  TVLRAdvancedFieldType Type = aftInteger;
  int32_t Size = 0;
  std::unique_ptr<TVLRVariant> Value = std::make_unique<TVLRVariant>(bftSignedInt32);
};

// A plan operator of the tests: a table source (columns of one table, a
// source dataset with those fields and an optional cursor), a join over two
// inputs (its columns are theirs, left then right) or a grouping operator
// over one input. Names compare without case; FieldExists counts every
// matching column (with field numbers given, as expressions ask).
class TTestAO : public IVLRAO {
 public:
  // A table source of table with those columns.
  TTestAO(const WideString& table, std::initializer_list<const char16_t*> columns);
  // A join of the kind over left and right (owned).
  TTestAO(TVLRJoinType join_type, std::unique_ptr<TTestAO> left, std::unique_ptr<TTestAO> right);
  // A grouping operator over input (owned).
  explicit TTestAO(std::unique_ptr<TTestAO> input);
  virtual ~TTestAO() = default;

  int32_t FieldExists(WideStringView field_name, WideStringView table_name, bool unhide,
                      TVLRIntegerArray* field_numbers, bool unhide_children_only) override;
  TVLRAdvancedFieldType GetFieldType(int32_t field_no) override { return Column(field_no).Type; }
  int32_t GetFieldSize(int32_t field_no) override { return Column(field_no).Size; }
  int32_t GetFieldPrecision(int32_t) override { return 0; }
  void GetFieldValue(TVLRVariant& value, int32_t field_no, bool copy, bool access_to_hidden) override;
  bool SourceDatasetFieldExists(WideStringView field_name) override;
  TVLRCursor* SourceCursor() override { return FSourceCursor; }
  bool IsJoin() override { return FIsJoin; }
  TVLRJoinType JoinType() override { return FJoinType; }
  IVLRAO* LeftAO() override { return FLeft.get(); }
  IVLRAO* RightAO() override { return FRight.get(); }
  TVLRExpression* FilterExpr() override { return FFilter.get(); }
  void SetFilter(std::unique_ptr<TVLRExpression> filter) override { FFilter = std::move(filter); }
  bool CaseInsensitive() override { return false; }
  TVLRBaseSession* Session() override { return nullptr; }
  TVLRSQLParams* Params() override { return nullptr; }

  TTestColumn& Column(int32_t field_no);
  // The column's value in the current row (copied).
  void SetValue(WideStringView name, const std::unique_ptr<TVLRVariant>& value);
  TTestAO* Left() const { return FLeft.get(); }
  TTestAO* Right() const { return FRight.get(); }
  // A text of the filter's parts (see Describe), "-" without filter.
  std::string FilterText() const;
  void SetSourceCursor(TVLRCursor* cursor) { FSourceCursor = cursor; }
  // What the columns asked with unhide_children_only saw unhidden.
  int32_t UnhideRequests = 0;

 private:
  std::vector<TTestColumn*> Columns();
  std::vector<TTestColumn> FOwnColumns;
  bool FIsJoin = false;
  TVLRJoinType FJoinType = ajtCross;
  std::unique_ptr<TTestAO> FLeft;
  std::unique_ptr<TTestAO> FRight;
  std::unique_ptr<TVLRExpression> FFilter;
  TVLRCursor* FSourceCursor = nullptr;
};

// A readable text of a tree: a column "t.c", a constant its value (NULL for
// null), a comparison or predicate "(a op b)", AND/OR "(a AND b AND c)".
std::string Describe(const TVLRExprNode* node);
inline std::string Describe(const TVLRExpression& expression) {
  return expression.RootExprNode() == nullptr ? "-" : Describe(expression.RootExprNode());
}

}  // namespace vlr::expressions_test
