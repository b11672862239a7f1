// Expressions for the table layer's tests: a conjunction of comparisons of
// fields with constant values, evaluated on a record buffer of the cursor
// they were made for, and the two foreign-key condition builders in that
// form. TTestEngineFactories installs these stand-ins, with TTestCursor and
// TTestSession, as the engine's factories for one scope.
//
// The comparisons follow the engine's rules for a condition: a NULL on
// either side makes every comparison false but <>, which it makes true
// (three-valued logic), values of two types compare in their common type,
// text with case. The foreign-key conditions skip null key values, except
// that a partial match compares them (and so finds no child then).
//
// A higher layer's test program can give every test expression a mirror:
// the same condition built in that layer's real expression, evaluated
// beside it (a row where the two disagree fails the test) and lending its
// comparisons to index scans. The table layer's tests then run on the real
// expression without the table layer linking it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dbengine/foundation/vlr_scan_search_condition.h"
#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/tables/vlr_cursor_blob_stream.h"
#include "dbengine/tables/vlr_engine_factories.h"
#include "dbengine/tables/vlr_expression_interface.h"

namespace vlr::test_support {

enum class TTestOperator { Equal, NotEqual, Lower, LowerEqual, Greater, GreaterEqual };

// One condition of a test expression: field op value, or_null letting a
// NULL field pass.
struct TTestCondition {
  WideString FieldName;
  TTestOperator Op;
  const TVLRVariant* Value;
  bool OrNull;
};

// Makes a test expression's mirror: the expression of the conditions on
// cursor's fields, or, for cursor null and no conditions, an empty one that
// the foreign-key builders then fill.
using TTestExpressionMirrorFactory =
    std::function<std::unique_ptr<IVLRExpression>(TVLRCursor* cursor, const std::vector<TTestCondition>& conditions)>;
// Installs the factory (an empty one uninstalls) for the expressions made
// from now on; returns the one it replaces.
TTestExpressionMirrorFactory SetTestExpressionMirror(TTestExpressionMirrorFactory factory);

class TTestExpression : public IVLRExpression, public IVLRScanExpression {
 public:
  // Conditions name fields of cursor's FieldDefs.
  explicit TTestExpression(TVLRCursor* cursor = nullptr) : FCursor(cursor) {}

  // Field op value; with or_null a NULL field passes too.
  void AddCondition(WideStringView field_name, TTestOperator op, const TVLRVariant& value, bool or_null = false);
  int32_t ConditionCount() const { return static_cast<int32_t>(FConditions.size()); }
  void SetIncompatible(bool value) { FIncompatible = value; }
  TVLRCursor* Cursor() const { return FCursor; }

  void AssignCursorBuffer(void* record_buffer) override;
  // With a mirror, std::logic_error when it answers otherwise.
  bool GetResult() override;
  // With a mirror, what is left of it (index scans may have taken parts).
  bool IsEmpty() const override;
  bool IsIncompatible() const override;
  void PrepareForeignKeyCheck(TVLRCursor& parent_cursor, TVLRCursor& child_cursor, const TVLRIndexDef& primary_index,
                              const TVLRConstraintDefForeignKeyAction& constraint_def) override;
  void PrepareForeignKeyActionFilter(TVLRCursor& child_cursor, TVLRCursor& parent_cursor,
                                     const TVLRIndexDef& primary_index,
                                     const TVLRConstraintDefForeignKeyAction& action_def) override;
  // The mirror's parts go to index scans and come back; without a mirror
  // nothing is taken.
  void ExtractIndexScanConditions(const TVLRIndexDefs& index_defs, TVLRScanSearchConditionArray& scan_conditions,
                                  TVLRExtractedConditionsInfo& extracted_conditions_info) override;
  void AddNode(TVLRExprNode* node) override;
  IVLRExpression* Mirror() const { return FMirror.get(); }

 private:
  struct TCondition {
    int32_t FieldNo;
    WideString FieldName;
    TTestOperator Op;
    std::unique_ptr<TVLRVariant> Value;
    bool OrNull;
  };
  bool Passes(const TCondition& condition) const;
  // A new mirror of the conditions, when a factory is installed.
  void MirrorConditions();
  // A new, empty mirror for a foreign-key builder; null without a factory.
  IVLRExpression* EmptyMirror();

  TVLRCursor* FCursor;
  uint8_t* FRecordBuffer = nullptr;
  std::vector<TCondition> FConditions;
  bool FIncompatible = false;
  std::unique_ptr<IVLRExpression> FMirror;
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
