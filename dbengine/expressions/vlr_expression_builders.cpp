// The conditions the engine builds without SQL text: Locate (with values,
// or with parameters filled for each search) and the two foreign-key
// conditions. Every value taken from a row or from the caller is copied
// into its constant.
#include <vector>

#include "dbengine/expressions/vlr_expr_node_boolean.h"
#include "dbengine/expressions/vlr_expr_node_comparison.h"
#include "dbengine/expressions/vlr_expr_node_const.h"
#include "dbengine/expressions/vlr_expr_node_field.h"
#include "dbengine/expressions/vlr_expr_node_variable.h"
#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/expressions/vlr_expressions_messages.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/tables/vlr_constraint_def.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_index_def.h"

namespace vlr {

namespace expression_builders {

// Collects what SplitNameList finds in the name list. ParseForLocate reads Items by position, so
// the order of the names decides which value each one gets.
struct TNames {
  std::vector<WideString> Items;
  void Add(const WideString& name) { Items.push_back(name); }
};

// The values of a Locate: one value, or the elements of an array.
int32_t ValueCount(const Variant& key_values) {
  // Only the first dimension of an array counts, so an empty array gives 0. Anything that is not
  // an array is one value, a null included.
  return key_values.IsArray() ? static_cast<int32_t>(key_values.Array().Bound(0).Elements) : 1;
}

// index counts from 0 and has to stay below ValueCount. A single value ignores it.
Variant ValueAt(const Variant& key_values, int32_t index) {
  return key_values.IsArray() ? key_values.Array().GetElement(static_cast<uint32_t>(index)) : key_values;
}

// A constant holding a copy of value, wide text stored as ANSI when it can.
std::unique_ptr<TVLRExprNodeConst> ConstantOf(TVLRExpression* parent_expr, const TVLRVariant& value) {
  auto constant = std::make_unique<TVLRExprNodeConst>(parent_expr);
  constant->SetDataValue(value);
  // The narrowing works on the constant's own copy, after the value is set, so the caller's value
  // keeps its wide text.
  constant->Value().ConvertWideStringToAnsiStringIfNotUnicode();
  return constant;
}

// Going through TVLRVariant sends caller values down the same path as row values, so both get the
// same narrowing of wide text.
std::unique_ptr<TVLRExprNodeConst> ConstantOf(TVLRExpression* parent_expr, const Variant& value) {
  TVLRVariant converted;
  converted.SetAsVariant(value);
  return ConstantOf(parent_expr, converted);
}

}  // namespace expression_builders

using namespace expression_builders;

// Session and flags stay as they were, so each builder sets the three flags itself before it makes
// a node. Because the old tree goes first, a builder that raises afterwards leaves no stale
// condition behind.
void TVLRExpression::StartCondition(TVLRCursor& cursor) {
  FRootExprNode.reset();
  LCursor = &cursor;
}

// The three flags are read from the expression when the node is made. Both ParseForLocate forms
// therefore set them before the first call; changing them later does not pass through here again.
TVLRExprNodePtr TVLRExpression::LocateComparison(TVLRCursor& cursor, WideStringView field_name,
                                                 TVLRExprNodePtr value_node) {
  auto column = std::make_unique<TVLRExprNodeField>(this, &cursor, field_name, u"");
  return std::make_unique<TVLRExprNodeComparison>(this, doEQ, std::move(column), std::move(value_node), F3ValueLogic,
                                                  FCaseInsensitive, FPartialKey);
}

// With two key columns, the first call makes an AND node with one child and the second appends to
// it. A single column is also the last one, so it becomes the root itself. If the caller skips a
// null first column, the second arrives as the last with no root and stands alone; if it skips the
// last one, the AND node keeps its single child.
void TVLRExpression::AddKeyComparison(TVLRExprNodePtr comparison, bool last_column, bool and_case_insensitive) {
  if (FRootExprNode == nullptr && !last_column) {
    FRootExprNode =
        std::make_unique<TVLRExprNodeBoolean>(this, doAND, std::move(comparison), and_case_insensitive, false);
    return;
  }
  AddNodeWithAnd(std::move(comparison), and_case_insensitive);
}

void TVLRExpression::ParseForLocate(TVLRCursor& cursor, WideStringView field_names, const Variant& key_values,
                                    bool case_insensitive, bool partial_key) {
  StartCondition(cursor);
  F3ValueLogic = false;
  FCaseInsensitive = case_insensitive || cursor.CaseInsensitive();
  FPartialKey = partial_key;
  TNames names;
  SplitNameList(field_names, names);
  const auto name_count = static_cast<int32_t>(names.Items.size());
  const int32_t value_count = ValueCount(key_values);
  // The counts are compared first, so an empty name list with one value raises 30112. Only an
  // empty list with an empty array gets as far as 12389.
  if (name_count != value_count) RaiseVLR(30112, SLocateCountsDiffer, {name_count, value_count});
  if (name_count == 0) RaiseVLR(12389, SEmptyStringPassed);
  TVLRExprNodePtr root;
  if (name_count == 1) {
    root = LocateComparison(cursor, names.Items[0], ConstantOf(this, ValueAt(key_values, 0)));
  } else {
    root = std::make_unique<TVLRExprNodeBoolean>(this, doAND, true, false);
    for (int32_t i = 0; i < name_count; ++i) {
      root->AddChild(
          LocateComparison(cursor, names.Items[static_cast<size_t>(i)], ConstantOf(this, ValueAt(key_values, i))));
    }
  }
  // The tree grows in a local and is moved in when complete, so a field name that raises leaves
  // the expression empty. Constant types are prepared last because that step needs each constant
  // beside its column.
  FRootExprNode = std::move(root);
  FRootExprNode->PrepareConstTypes();
}

void TVLRExpression::ParseForLocate(TVLRCursor& cursor, const TVLRWideStringList& field_names_list,
                                    bool case_insensitive, bool partial_key) {
  StartCondition(cursor);
  F3ValueLogic = false;
  FCaseInsensitive = case_insensitive || cursor.CaseInsensitive();
  FPartialKey = partial_key;
  const int32_t name_count = field_names_list.Count();
  if (name_count == 0) RaiseVLR(12390, SEmptyStringPassed);
  // The variable has no name and is found by its index alone, so parameter i must stay in step
  // with field i. The tree can then serve many searches, with SetLocateParams changing only the
  // values.
  auto parameter = [this](int32_t i) { return std::make_unique<TVLRExprNodeVariable>(this, u"", nullptr, i); };
  TVLRExprNodePtr root;
  if (name_count == 1) {
    root = LocateComparison(cursor, field_names_list.GetStrings(0), parameter(0));
  } else {
    root = std::make_unique<TVLRExprNodeBoolean>(this, doAND, FCaseInsensitive, false);
    for (int32_t i = 0; i < name_count; ++i) {
      root->AddChild(LocateComparison(cursor, field_names_list.GetStrings(i), parameter(i)));
    }
  }
  FRootExprNode = std::move(root);
  FRootExprNode->PrepareConstTypes();
}

void TVLRExpression::SetLocateParams(const Variant& key_values) {
  if (LParams == nullptr) RaiseVLR(12391, SExprNilPointerOccured);
  const int32_t value_count = ValueCount(key_values);
  if (LParams->Count() != value_count) RaiseVLR(12392, SLocateCountsDiffer, {LParams->Count(), value_count});
  for (int32_t i = 0; i < value_count; ++i) {
    TVLRSQLParam& param = LParams->Items(i);
    // This has to be read before SetAsVariant, which can change the parameter's type. A parameter
    // that was not wide is cast back to bftChar when a wide value made it so; one that was already
    // wide stays wide.
    const bool was_wide = param.IsWideStringDataType();
    param.SetAsVariant(ValueAt(key_values, i));
    if (!was_wide && param.IsWideStringDataType()) param.Cast(bftChar);
  }
}

void TVLRExpression::PrepareForeignKeyCheck(TVLRCursor& parent_cursor, TVLRCursor& child_cursor,
                                            const TVLRIndexDef& primary_index,
                                            const TVLRConstraintDefForeignKeyAction& constraint_def) {
  StartCondition(parent_cursor);
  F3ValueLogic = false;
  FCaseInsensitive = child_cursor.CaseInsensitive();
  FPartialKey = false;
  const auto count = static_cast<int32_t>(constraint_def.Columns.size());
  for (int32_t i = 0; i < count; ++i) {
    // Column i of the constraint is paired with column i of the primary index, so both must list
    // the key in the same order. The child column is found by object id, the parent column by
    // name.
    const TVLRConstraintColumn& key_column = constraint_def.Columns[static_cast<size_t>(i)];
    TVLRVariant value;
    child_cursor.GetFieldValue(value, child_cursor.FieldDefs().GetDefNumberByObjectId(key_column.ColumnObjectID), true,
                               true);
    // A null value adds nothing: the parent is found by the other columns.
    if (value.IsNull()) continue;
    auto column =
        std::make_unique<TVLRExprNodeField>(this, &parent_cursor, primary_index.GetIndexColumn(i).FieldName(), u"");
    AddKeyComparison(std::make_unique<TVLRExprNodeComparison>(this, doEQ, std::move(column), ConstantOf(this, value),
                                                              false, FCaseInsensitive, false),
                     i == count - 1, FCaseInsensitive);
  }
  // The tree is absent when each key value was null, and then there is nothing to prepare.
  if (FRootExprNode != nullptr) FRootExprNode->PrepareConstTypes();
}

void TVLRExpression::PrepareForeignKeyActionFilter(TVLRCursor& child_cursor, TVLRCursor& parent_cursor,
                                                   const TVLRIndexDef& primary_index,
                                                   const TVLRConstraintDefForeignKeyAction& action_def) {
  StartCondition(child_cursor);
  F3ValueLogic = action_def.MatchType() == cfkmtPartial;
  FCaseInsensitive = false;
  FPartialKey = false;
  const auto count = static_cast<int32_t>(action_def.Columns.size());
  for (int32_t i = 0; i < count; ++i) {
    TVLRVariant value;
    const WideString& key_name = primary_index.GetIndexColumn(i).FieldName();
    parent_cursor.GetFieldValue(value, parent_cursor.FieldDefs().GetDefNumberByName(key_name), true, true);
    // For a parent key (1, NULL), a partial match builds two comparisons, the second against a
    // null constant. The other match types build only the first, which then sits alone under its
    // AND node.
    if (value.IsNull() && !F3ValueLogic) continue;
    auto column = std::make_unique<TVLRExprNodeField>(this, &child_cursor,
                                                      action_def.Columns[static_cast<size_t>(i)].ColumnName, u"");
    AddKeyComparison(std::make_unique<TVLRExprNodeComparison>(this, doEQ, std::move(column), ConstantOf(this, value),
                                                              F3ValueLogic, false, false),
                     i == count - 1, false);
  }
  if (FRootExprNode != nullptr) FRootExprNode->PrepareConstTypes();
}

}  // namespace vlr
