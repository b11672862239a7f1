/*
 * Turns the ordered rows of one child into one row per group. The constructor mirrors the child's
 * columns as hidden links, resolves the grouping columns and asks the child for rows in their
 * order; SetResultFields then checks the select list against them. Materialize collects the
 * aggregates and settles whether counting can replace reading before it hands over to the base
 * class. InternalFirst and InternalNext drive ComputeGroup, which reads one row past a group and
 * steps back. The child's cursor is the only row position, so the key values and the aggregates'
 * state are valid just for the group it stands in.
 */
#include "dbengine/sql/vlr_ao_group_by.h"

#include <utility>

#include "dbengine/components/vlr_table.h"
#include "dbengine/expressions/vlr_expr_node_aggregated.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/sql/vlr_sql_messages.h"
#include "platform/rtl/sysutils.h"

namespace vlr {

TVLRAOGroupBy::TVLRAOGroupBy(TVLRBaseSession* session, TVLRSQLParams* params, std::unique_ptr<TVLRAO> child,
                             const TVLRFields* field_list)
    : TVLRAO(session, params, u"", u"", std::move(child), nullptr),
      FAllFields(field_list == nullptr || field_list->Empty()),
      FFields(0, 16, 4096),
      FKeyValue(std::make_unique<TVLRVariant>()) {
  FIsAOGroupBy = true;
  TVLRAO& input = *FLeftAO;
  // Link i stands for child column i, so a link's FieldNo can be passed straight to the child's
  // GetFieldValue.
  for (int32_t i = 0; i < input.FieldCount(); ++i) {
    const TVLRFieldLink& source = input.FieldLink(i);
    TVLRFieldLink link;
    link.FieldName = input.GetResultFieldName(i);
    link.DisplayName = source.DisplayName;
    link.OriginalFieldName = source.OriginalFieldName;
    link.TableName = source.TableName;
    link.TableAlias = source.TableAlias;
    link.FieldType = source.FieldType;
    link.FieldSize = source.FieldSize;
    link.FieldPrecision = source.FieldPrecision;
    link.BLOBCompressionAlgorithm = source.BLOBCompressionAlgorithm;
    link.BLOBCompressionMode = source.BLOBCompressionMode;
    link.BLOBBlockSize = source.BLOBBlockSize;
    link.AO = &input;
    link.FieldNo = i;
    link.IsHidden = true;
    AddFieldLink(std::move(link));
  }
  if (FAllFields) return;
  TVLRIntegerArray child_links(0, 16, 4096);
  for (int32_t i = 0; i < field_list->Count(); ++i) {
    const TVLRSelectListItem& item = (*field_list)[i];
    const int32_t before = FFields.ItemCount();
    const int32_t found = FieldExists(item.FieldName, item.TableName, true, &FFields, false);
    // The new entry must sit at index before: with two columns resolved, before is 2 and the count
    // has to become 3. A name that matches no column or several is refused here.
    if (found != 1 || FFields.ItemCount() != before + 1) {
      RaiseVLR(10343, SSqlInvalidGroupByField, {item.TableName, item.FieldName, i, found});
    }
    // The child is ordered by its own column numbers, hence FieldNo and not the link number.
    // FValues gets one slot per grouping column, at the same index as in FFields.
    child_links.Append(FieldLink(FFields.Items(before)).FieldNo);
    FValues.push_back(std::make_unique<TVLRVariant>());
  }
  // ComputeGroup compares neighbouring rows only. Without this order the keys 1, 2, 1 would come
  // out as three groups instead of two.
  input.OrderRowsByLinks(child_links);
}

TVLRAOGroupBy::~TVLRAOGroupBy() = default;

void TVLRAOGroupBy::SetResultFields(TVLRSelectListItems& select_list, bool) {
  FSingleItem = FAllFields && select_list.size() == 1;
  for (const TVLRSelectListItem& item : select_list) {
    // Expressions and "*" are not checked here; only columns named directly are.
    if (item.IsExpression || item.AllFields) continue;
    bool grouped = false;
    for (int32_t i = 0; i < FFields.ItemCount() && !grouped; ++i) {
      const TVLRFieldLink& link = FieldLink(FFields.Items(i));
      // A column matches by its name or its display name, and its table by real name or alias. An
      // item without a table name matches on the column alone.
      const bool name = AnsiSameText(item.FieldName, link.FieldName) ||
                        (!link.DisplayName.empty() && AnsiSameText(item.FieldName, link.DisplayName));
      const bool table = item.TableName.empty() || AnsiSameText(item.TableName, link.TableName) ||
                         AnsiSameText(item.TableName, link.TableAlias);
      grouped = name && table;
    }
    if (!grouped) RaiseVLR(10342, SSqlFieldNotInGroupBy, {item.TableName, item.FieldName});
  }
  TVLRAO::SetResultFields(select_list, false);
}

std::vector<TVLRExpression*> TVLRAOGroupBy::AggregateExpressions() {
  // The pointers are borrowed: the links and the filter keep ownership, so the list must not
  // outlive them.
  std::vector<TVLRExpression*> expressions;
  for (TVLRFieldLink& link : FFieldLinks) {
    if (link.Expr != nullptr && link.Expr->IsAggregated()) expressions.push_back(link.Expr.get());
  }
  if (FFilterExpr != nullptr && FFilterExpr->IsAggregated()) expressions.push_back(FFilterExpr.get());
  return expressions;
}

bool TVLRAOGroupBy::OnlyCountAll(TVLRExprNode* node) {
  if (node == nullptr || !node->IsAggregated()) return true;
  // The walk stops at an aggregate and does not look into its argument. COUNT(*) + 1 passes, since
  // the constant holds no aggregate; COUNT(*) + SUM(x) fails at its second child.
  if (NodeAs<TVLRExprNodeAggregated>(node) != nullptr) return node->Operator() == doCOUNTALL;
  for (int32_t i = 0; i < node->GetChildrenCount(); ++i) {
    if (!OnlyCountAll(node->GetChild(i))) return false;
  }
  return true;
}

void TVLRAOGroupBy::InitAggregates() {
  for (TVLRExpression* expression : FAggregates) expression->Init();
}

void TVLRAOGroupBy::AccumulateAggregates(int32_t increment) {
  for (TVLRExpression* expression : FAggregates) expression->Accumulate(increment);
}

void TVLRAOGroupBy::Materialize() {
  if (FIsMaterialized) return;
  // Counting stands for reading only when every aggregate evaluated, in
  // the select list and in HAVING, is COUNT(*): the others take each row.
  FAggregates = AggregateExpressions();
  // The loop below can only clear the flag, so an empty list has to be ruled out first: a counting
  // run skips the end test in InternalFirst and would give a row even for an empty child.
  FCountOnly = FSingleItem && !FAggregates.empty();
  for (TVLRExpression* expression : FAggregates) {
    if (!OnlyCountAll(expression->RootExprNode())) FCountOnly = false;
  }
  TVLRAO::Materialize();
}

void TVLRAOGroupBy::ReadGroupKey() {
  for (int32_t i = 0; i < FFields.ItemCount(); ++i) {
    // The value is copied because it must outlast the child's move to the following rows.
    FLeftAO->GetFieldValue(*FValues[static_cast<size_t>(i)], FieldLink(FFields.Items(i)).FieldNo, true, true);
  }
}

bool TVLRAOGroupBy::KeyEqualsGroup() {
  for (int32_t i = 0; i < FFields.ItemCount(); ++i) {
    // FKeyValue is scratch space shared by all key columns. It needs no copy, as it is compared
    // before the cursor moves.
    FLeftAO->GetFieldValue(*FKeyValue, FieldLink(FFields.Items(i)).FieldNo, false, true);
    if (FValues[static_cast<size_t>(i)]->Compare(*FKeyValue, false, false, false) != cmprEqual) return false;
  }
  return true;
}

void TVLRAOGroupBy::ComputeGroup() {
  // The child must stand on the group's first row. For keys A, A, B two rows are accumulated, B is
  // read and left again, and the Next in InternalNext lands on B as the start of the following
  // group.
  InitAggregates();
  ReadGroupKey();
  AccumulateAggregates(1);
  for (;;) {
    FLeftAO->Next();
    // Stepping back is needed only when a row of another group was read; at the end there is none.
    if (FLeftAO->GetEof()) return;
    if (!KeyEqualsGroup()) {
      // The group's last row stays current: plain columns read it.
      FLeftAO->ResultDataset()->Prior();
      return;
    }
    AccumulateAggregates(1);
  }
}

void TVLRAOGroupBy::InternalFirst() {
  FEof = false;
  FAllFieldsNull = false;
  FLeftAO->First();
  if (FCountOnly) {
    InitAggregates();
    // One call stands for all rows: 500 records add 500 at once. An empty child adds 0 and still
    // gives its row, since FEof stays false.
    AccumulateAggregates(static_cast<int32_t>(FLeftAO->GetRecordCount()));
    return;
  }
  if (FLeftAO->GetEof()) {
    if (FAggregates.empty()) {
      FEof = true;
    } else {
      FAllFieldsNull = true;
      InitAggregates();
    }
    return;
  }
  if (FAllFields) {
    InitAggregates();
    for (; !FLeftAO->GetEof(); FLeftAO->Next()) AccumulateAggregates(1);
    return;
  }
  ComputeGroup();
}

void TVLRAOGroupBy::InternalNext() {
  // Both cases have a single result row, so the child is left alone. A counting run ends here too,
  // because FCountOnly implies FAllFields.
  if (FAllFields || FAllFieldsNull) {
    FEof = true;
    return;
  }
  FLeftAO->Next();
  FEof = FLeftAO->GetEof();
  if (!FEof) ComputeGroup();
}

int64_t TVLRAOGroupBy::InternalGetRecordCount() { return FLeftAO != nullptr ? FLeftAO->GetRecordCount() : 0; }

}  // namespace vlr
