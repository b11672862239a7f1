/*
 * Evaluates a list of field comparisons, joined by AND, on a record buffer and keeps an optional
 * second expression beside it whose answers must agree. Conditions need a cursor first, and
 * AssignCursorBuffer has to run before GetResult, which reads the row from that buffer. The
 * factory for the second expression is shared by all test expressions under one mutex, while each
 * expression owns the mirror it was given. The foreign-key builders fill the list from the other
 * cursor's current record. The scope object at the end swaps the engine's factories and puts the
 * old ones back.
 */
#include "tests/dbengine/tables/support/vlr_test_expression.h"

#include <mutex>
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

// A function-local static is built on first use, so the lock also works for a mirror installed
// during static initialization.
std::mutex& MirrorLock() {
  static std::mutex lock;
  return lock;
}

// The reference is unguarded: callers hold MirrorLock for as long as they use it.
TTestExpressionMirrorFactory& MirrorFactory() {
  static TTestExpressionMirrorFactory factory;
  return factory;
}

// Returns a copy so that the factory runs with the lock released; one that calls
// SetTestExpressionMirror itself would otherwise deadlock.
TTestExpressionMirrorFactory CurrentMirrorFactory() {
  const std::lock_guard<std::mutex> hold(MirrorLock());
  return MirrorFactory();
}

}  // namespace

TTestExpressionMirrorFactory SetTestExpressionMirror(TTestExpressionMirrorFactory factory) {
  const std::lock_guard<std::mutex> hold(MirrorLock());
  return std::exchange(MirrorFactory(), std::move(factory));
}

void TTestExpression::AddCondition(WideStringView field_name, TTestOperator op, const TVLRVariant& value,
                                   bool or_null) {
  if (FCursor == nullptr) throw std::logic_error("the test expression has no cursor");
  auto copy = std::make_unique<TVLRVariant>();
  // The condition owns its variant because it is read long after this call; the foreign-key
  // builders pass a value that dies with each loop turn.
  copy->Assign(&value, true);
  FConditions.push_back(
      TCondition{FieldNumber(*FCursor, field_name), WideString(field_name), op, std::move(copy), or_null});
  MirrorConditions();
}

// Each added condition builds a new mirror from the whole list. That mirror has not seen a buffer
// assigned earlier, so AssignCursorBuffer belongs after the last AddCondition.
void TTestExpression::MirrorConditions() {
  const TTestExpressionMirrorFactory factory = CurrentMirrorFactory();
  if (!factory) return;
  std::vector<TTestCondition> conditions;
  for (const TCondition& c : FConditions) conditions.push_back({c.FieldName, c.Op, c.Value.get(), c.OrNull});
  FMirror = factory(FCursor, conditions);
}

IVLRExpression* TTestExpression::EmptyMirror() {
  const TTestExpressionMirrorFactory factory = CurrentMirrorFactory();
  // Replaces the mirror that the AddCondition calls left behind. FMirror keeps ownership, so the
  // returned pointer holds only until the next mirror is built.
  FMirror = factory ? factory(nullptr, {}) : nullptr;
  return FMirror.get();
}

void TTestExpression::AssignCursorBuffer(void* record_buffer) {
  // Only the pointer is kept, so the buffer must stay alive until the last GetResult on it.
  FRecordBuffer = static_cast<uint8_t*>(record_buffer);
  if (FMirror) FMirror->AssignCursorBuffer(record_buffer);
}

bool TTestExpression::IsEmpty() const { return FMirror ? FMirror->IsEmpty() : FConditions.empty(); }

bool TTestExpression::IsIncompatible() const { return FIncompatible || (FMirror && FMirror->IsIncompatible()); }

void TTestExpression::ExtractIndexScanConditions(const TVLRIndexDefs& index_defs,
                                                 TVLRScanSearchConditionArray& scan_conditions,
                                                 TVLRExtractedConditionsInfo& extracted_conditions_info) {
  // The cast gives null both without a mirror and for a mirror that is no scan expression; the
  // output arguments then stay untouched.
  if (auto* scan = dynamic_cast<IVLRScanExpression*>(FMirror.get())) {
    scan->ExtractIndexScanConditions(index_defs, scan_conditions, extracted_conditions_info);
  }
}

void TTestExpression::AddNode(TVLRExprNode* node) {
  auto* scan = dynamic_cast<IVLRScanExpression*>(FMirror.get());
  if (scan == nullptr) throw std::logic_error("a test expression without mirror lends no nodes");
  scan->AddNode(node);
}

bool TTestExpression::Passes(const TCondition& condition) const {
  const TVLRFieldDef& def = *FCursor->FieldDefs().GetDef(condition.FieldNo);
  if (IsFieldNull(FRecordBuffer, condition.FieldNo)) {
    // A NULL field passes "<> 5" but fails "= 5" unless the condition was added with or_null.
    return condition.OrNull || condition.Op == TTestOperator::NotEqual;
  }
  // The field has a value here, so or_null plays no part against a null constant.
  if (condition.Value->IsNull()) return condition.Op == TTestOperator::NotEqual;
  TVLRVariant field;
  field.SetData(FRecordBuffer + def.MemoryOffset(), def.MemoryDataSize(), def.BaseFieldType(), true);
  const TVLRCompareResult result = field.Compare(*condition.Value, false, false, false);
  // The result places the field relative to the constant: field 3 against 5 gives cmprLower, which
  // passes <, <= and <>.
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
  // An empty list passes every row.
  bool result = true;
  for (const TCondition& condition : FConditions) {
    if (!Passes(condition)) {
      result = false;
      break;
    }
  }
  // An index scan delivers only rows that meet the parts it took from the
  // mirror, so the rest of the mirror must answer as the whole condition.
  if (FMirror && (FMirror->IsEmpty() ? true : FMirror->GetResult()) != result) {
    // Say the conditions are a = 1 and b = 2 and a scan took a = 1. A row with a = 2 and b = 2
    // fails the full list but passes the remaining mirror, so a scan that delivers a row outside
    // its range also ends here.
    throw std::logic_error("the real expression and the test expression disagree on a row");
  }
  return result;
}

void TTestExpression::PrepareForeignKeyCheck(TVLRCursor& parent_cursor, TVLRCursor& child_cursor,
                                             const TVLRIndexDef& primary_index,
                                             const TVLRConstraintDefForeignKeyAction& constraint_def) {
  // Set before the loop because AddCondition resolves field names against FCursor.
  FCursor = &parent_cursor;
  FConditions.clear();
  for (size_t i = 0; i < constraint_def.Columns.size(); ++i) {
    const auto value = CurrentValue(child_cursor, constraint_def.Columns[i].ColumnName);
    // A null key value adds nothing: the parent is found by the others.
    if (value->IsNull()) continue;
    // Column i of the constraint pairs with column i of the primary index: the condition names the
    // parent's field and carries the child's value.
    AddCondition(primary_index.GetIndexColumn(static_cast<int32_t>(i)).FieldName(), TTestOperator::Equal, *value);
  }
  if (IVLRExpression* mirror = EmptyMirror()) {
    mirror->PrepareForeignKeyCheck(parent_cursor, child_cursor, primary_index, constraint_def);
  }
}

void TTestExpression::PrepareForeignKeyActionFilter(TVLRCursor& child_cursor, TVLRCursor& parent_cursor,
                                                    const TVLRIndexDef& primary_index,
                                                    const TVLRConstraintDefForeignKeyAction& action_def) {
  FCursor = &child_cursor;
  FConditions.clear();
  // A partial match compares every key column, so a child with a NULL key
  // column (or a parent's null value) matches nothing.
  const bool partial = action_def.MatchType() == cfkmtPartial;
  for (size_t i = 0; i < action_def.Columns.size(); ++i) {
    const auto value = CurrentValue(parent_cursor, primary_index.GetIndexColumn(static_cast<int32_t>(i)).FieldName());
    // For a parent key (5, NULL) a partial match adds both comparisons and the second never
    // passes; other match types compare the first column only.
    if (value->IsNull() && !partial) continue;
    AddCondition(action_def.Columns[i].ColumnName, TTestOperator::Equal, *value);
  }
  if (IVLRExpression* mirror = EmptyMirror()) {
    mirror->PrepareForeignKeyActionFilter(child_cursor, parent_cursor, primary_index, action_def);
  }
}

// Each setter returns the factory it replaces, kept here for the destructor. Nested scopes must
// end in reverse order, or an inner one would reinstall the factories of an outer one already
// gone.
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
