#include "tests/dbengine/tables/support/vlr_test_expression.h"

#include <stdexcept>
#include <utility>

#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_field_data.h"
#include "tests/dbengine/tables/support/vlr_test_blob_stream.h"
#include "tests/dbengine/tables/support/vlr_test_cursor.h"
#include "tests/dbengine/tables/support/vlr_test_session.h"

namespace vlr::test_support {

namespace {

int32_t FieldNumber(const TVLRCursor& cursor, WideStringView field_name) {
  const int32_t field_no = cursor.FieldDefs().GetDefNumberByName(field_name);
  if (field_no < 0) throw std::logic_error("no such field in the test expression's cursor");
  return field_no;
}

// The value of a field of the cursor's current record, copied.
std::unique_ptr<TVLRVariant> CurrentValue(TVLRCursor& cursor, WideStringView field_name) {
  auto value = std::make_unique<TVLRVariant>();
  cursor.GetFieldValue(*value, FieldNumber(cursor, field_name), true, true);
  return value;
}

}  // namespace

void TTestExpression::AddCondition(WideStringView field_name, TTestOperator op, const TVLRVariant& value,
                                   bool or_null) {
  if (FCursor == nullptr) throw std::logic_error("the test expression has no cursor");
  auto copy = std::make_unique<TVLRVariant>();
  copy->Assign(&value, true);
  FConditions.push_back(TCondition{FieldNumber(*FCursor, field_name), op, std::move(copy), or_null});
}

bool TTestExpression::Passes(const TCondition& condition) const {
  const TVLRFieldDef& def = *FCursor->FieldDefs().GetDef(condition.FieldNo);
  if (IsFieldNull(FRecordBuffer, condition.FieldNo)) return condition.OrNull;
  if (condition.Value->IsNull()) return false;
  TVLRVariant field;
  field.SetData(FRecordBuffer + def.MemoryOffset(), def.MemoryDataSize(), def.BaseFieldType(), true);
  const TVLRCompareResult result = field.Compare(*condition.Value, false, false, false);
  switch (condition.Op) {
    case TTestOperator::Equal:
      return result == cmprEqual;
    case TTestOperator::NotEqual:
      return result != cmprEqual;
    case TTestOperator::Lower:
      return result == cmprLower;
    case TTestOperator::LowerEqual:
      return result == cmprLower || result == cmprEqual;
    case TTestOperator::Greater:
      return result == cmprGreater;
    case TTestOperator::GreaterEqual:
      return result == cmprGreater || result == cmprEqual;
  }
  return false;
}

bool TTestExpression::GetResult() {
  if (FRecordBuffer == nullptr) throw std::logic_error("the test expression has no record buffer");
  for (const TCondition& condition : FConditions) {
    if (!Passes(condition)) return false;
  }
  return true;
}

void TTestExpression::PrepareForeignKeyCheck(TVLRCursor& parent_cursor, TVLRCursor& child_cursor,
                                             const TVLRIndexDef& primary_index,
                                             const TVLRConstraintDefForeignKeyAction& constraint_def) {
  FCursor = &parent_cursor;
  FConditions.clear();
  for (int32_t i = 0; i < primary_index.ColumnCount(); ++i) {
    const auto value = CurrentValue(child_cursor, constraint_def.Columns.at(static_cast<size_t>(i)).ColumnName);
    AddCondition(primary_index.GetIndexColumn(i).FieldName(), TTestOperator::Equal, *value);
  }
}

void TTestExpression::PrepareForeignKeyActionFilter(TVLRCursor& child_cursor, TVLRCursor& parent_cursor,
                                                    const TVLRIndexDef& primary_index,
                                                    const TVLRConstraintDefForeignKeyAction& action_def) {
  FCursor = &child_cursor;
  FConditions.clear();
  const bool partial = action_def.MatchType() == cfkmtPartial;
  for (int32_t i = 0; i < primary_index.ColumnCount(); ++i) {
    const auto value = CurrentValue(parent_cursor, primary_index.GetIndexColumn(i).FieldName());
    AddCondition(action_def.Columns.at(static_cast<size_t>(i)).ColumnName, TTestOperator::Equal, *value, partial);
  }
}

TTestEngineFactories::TTestEngineFactories()
    : FCursors(SetLocalCursorFactory([] { return std::make_unique<TTestCursor>(); })),
      FSessions(SetLocalSessionFactory([] { return std::make_unique<TTestSession>(); })),
      FExpressions(SetExpressionFactory([](TVLRBaseSession*) { return std::make_unique<TTestExpression>(); })),
      FBLOBStreams(SetLocalBLOBStreamFactory([](std::unique_ptr<TVLRBLOBEngineStream> engine_stream, TVLRCursor* cursor,
                                                TVLRBLOBOpenMode open_mode, int32_t field_no) {
        return std::make_unique<TTestLocalBLOBStream>(std::move(engine_stream), cursor, open_mode, field_no);
      })) {}

TTestEngineFactories::~TTestEngineFactories() {
  SetLocalCursorFactory(std::move(FCursors));
  SetLocalSessionFactory(std::move(FSessions));
  SetExpressionFactory(std::move(FExpressions));
  SetLocalBLOBStreamFactory(std::move(FBLOBStreams));
}

}  // namespace vlr::test_support
