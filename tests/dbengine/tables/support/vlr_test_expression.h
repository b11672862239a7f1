// Expressions for the table layer's tests: a conjunction of comparisons of
// fields with constant values, evaluated on a record buffer of the cursor
// they were made for, and the two foreign-key condition builders in that
// form. TTestEngineFactories installs these stand-ins, with TTestCursor and
// TTestSession, as the engine's factories for one scope.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/tables/vlr_cursor_blob_stream.h"
#include "dbengine/tables/vlr_engine_factories.h"
#include "dbengine/tables/vlr_expression_interface.h"

namespace vlr::test_support {

enum class TTestOperator { Equal, NotEqual, Lower, LowerEqual, Greater, GreaterEqual };

class TTestExpression : public IVLRExpression {
 public:
  // Conditions name fields of cursor's FieldDefs.
  explicit TTestExpression(TVLRCursor* cursor = nullptr) : FCursor(cursor) {}

  // Field op value; with or_null a NULL field passes too. A NULL field
  // (without or_null) or a null value never passes.
  void AddCondition(WideStringView field_name, TTestOperator op, const TVLRVariant& value, bool or_null = false);
  int32_t ConditionCount() const { return static_cast<int32_t>(FConditions.size()); }
  void SetIncompatible(bool value) { FIncompatible = value; }
  TVLRCursor* Cursor() const { return FCursor; }

  void AssignCursorBuffer(void* record_buffer) override { FRecordBuffer = static_cast<uint8_t*>(record_buffer); }
  bool GetResult() override;
  bool IsEmpty() const override { return FConditions.empty(); }
  bool IsIncompatible() const override { return FIncompatible; }
  void PrepareForeignKeyCheck(TVLRCursor& parent_cursor, TVLRCursor& child_cursor, const TVLRIndexDef& primary_index,
                              const TVLRConstraintDefForeignKeyAction& constraint_def) override;
  void PrepareForeignKeyActionFilter(TVLRCursor& child_cursor, TVLRCursor& parent_cursor,
                                     const TVLRIndexDef& primary_index,
                                     const TVLRConstraintDefForeignKeyAction& action_def) override;

 private:
  struct TCondition {
    int32_t FieldNo;
    TTestOperator Op;
    std::unique_ptr<TVLRVariant> Value;
    bool OrNull;
  };
  bool Passes(const TCondition& condition) const;

  TVLRCursor* FCursor;
  uint8_t* FRecordBuffer = nullptr;
  std::vector<TCondition> FConditions;
  bool FIncompatible = false;
};

// Installs TTestCursor, TTestSession, TTestExpression and
// TTestLocalBLOBStream as the engine's factories; the previous ones come
// back when the scope ends.
class TTestEngineFactories {
 public:
  TTestEngineFactories();
  ~TTestEngineFactories();
  TTestEngineFactories(const TTestEngineFactories&) = delete;
  TTestEngineFactories& operator=(const TTestEngineFactories&) = delete;

 private:
  TVLRLocalCursorFactory FCursors;
  TVLRLocalSessionFactory FSessions;
  TVLRExpressionFactory FExpressions;
  TVLRLocalBLOBStreamFactory FBLOBStreams;
};

}  // namespace vlr::test_support
