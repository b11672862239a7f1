/*
 * Shared behaviour of the operators in a query tree. Each operator owns up to two children and a
 * list of field links; a link leads to a dataset field, a child's link or an expression. Name
 * lookup runs down the tree and maps the children's link numbers back to own links, unhiding them
 * on the way if asked. SetResultFields uses it to turn the select list into FResultFieldsOrder, a
 * list of link numbers. GetFieldValue later follows the links down until a dataset or an
 * expression answers. Links refer to each other by number, so new ones are appended at the end.
 */
#include "dbengine/sql/vlr_ao.h"

#include <utility>

#include "dbengine/components/vlr_data_set.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/sql/vlr_distinct_row_set.h"
#include "dbengine/sql/vlr_fields.h"
#include "dbengine/sql/vlr_sql_messages.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_field_def.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"

namespace vlr {

namespace vlr_ao {

// Column and table names compare without case.
bool NamesEqual(WideStringView a, WideStringView b) { return AnsiSameText(a, b); }

bool IsAllFields(WideStringView field_name) { return field_name == u"*"; }

// A qualifier matches a link of the table or alias; none matches any.
bool QualifierMatches(const TVLRFieldLink& link, WideStringView table_name) {
  return table_name.empty() || NamesEqual(link.TableName, table_name) || NamesEqual(link.TableAlias, table_name);
}

}  // namespace vlr_ao

// Duplicates the expression as well, so both links own one each. The case flag and the operator
// are set on the new expression explicitly. CopyExpression has to return null for a null Expr,
// because the branch below reads Expr.
TVLRFieldLink TVLRFieldLink::Copy() const {
  TVLRFieldLink copy = CopyWithoutExpression();
  copy.Expr = CopyExpression(Expr.get());
  if (copy.Expr != nullptr) {
    copy.Expr->SetCaseInsensitive(Expr->CaseInsensitive());
    if (AO != nullptr) copy.Expr->AssignAO(AO);
  }
  return copy;
}

TVLRFieldLink TVLRFieldLink::CopyWithoutExpression() const {
  TVLRFieldLink copy;
  copy.AssignWithoutExpression(*this);
  return copy;
}

// Leaves this link's own Expr untouched but does copy IsExpression, so a fresh link filled this
// way can be marked as an expression and hold none. A field added to the link belongs here and in
// SameWithoutExpression.
void TVLRFieldLink::AssignWithoutExpression(const TVLRFieldLink& source) {
  FieldName = source.FieldName;
  DisplayName = source.DisplayName;
  OriginalFieldName = source.OriginalFieldName;
  TableName = source.TableName;
  TableAlias = source.TableAlias;
  FieldType = source.FieldType;
  FieldPrecision = source.FieldPrecision;
  FieldSize = source.FieldSize;
  BLOBCompressionAlgorithm = source.BLOBCompressionAlgorithm;
  BLOBCompressionMode = source.BLOBCompressionMode;
  BLOBBlockSize = source.BLOBBlockSize;
  AO = source.AO;
  Dataset = source.Dataset;
  IsHidden = source.IsHidden;
  FieldNo = source.FieldNo;
  IsExpression = source.IsExpression;
  IsAggregate = source.IsAggregate;
}

// Names are compared exactly here, unlike in name lookup: a change of case alone makes the links
// differ.
bool TVLRFieldLink::SameWithoutExpression(const TVLRFieldLink& source) const {
  // The numbers first: a link a run changed mostly differs there.
  return FieldType == source.FieldType && FieldPrecision == source.FieldPrecision && FieldSize == source.FieldSize &&
         BLOBCompressionAlgorithm == source.BLOBCompressionAlgorithm &&
         BLOBCompressionMode == source.BLOBCompressionMode && BLOBBlockSize == source.BLOBBlockSize &&
         AO == source.AO && Dataset == source.Dataset && IsHidden == source.IsHidden && FieldNo == source.FieldNo &&
         IsExpression == source.IsExpression && IsAggregate == source.IsAggregate &&
         FieldName == source.FieldName && DisplayName == source.DisplayName &&
         OriginalFieldName == source.OriginalFieldName &&
         TableName == source.TableName && TableAlias == source.TableAlias;
}

TVLRAO::TVLRAO(TVLRBaseSession* session, TVLRSQLParams* params, WideStringView table_name,
               WideStringView table_alias, std::unique_ptr<TVLRAO> left_ao, std::unique_ptr<TVLRAO> right_ao)
    : FTableName(table_name),
      FTableAlias(table_alias),
      FResultFieldsOrder(0, 16, 4096),
      LSession(session),
      LParams(params),
      FLeftAO(std::move(left_ao)),
      FRightAO(std::move(right_ao)) {}

TVLRAO::~TVLRAO() = default;

// Takes ownership; null removes the filter. The operator's case setting is handed over at this
// moment.
void TVLRAO::SetFilter(std::unique_ptr<TVLRExpression> filter) {
  FFilterExpr = std::move(filter);
  if (FFilterExpr != nullptr) FFilterExpr->SetCaseInsensitive(FCaseInsensitive);
}

void TVLRAO::SetResultTable(bool in_memory, WideStringView table_name, AnsiStringView database_name) {
  FResultInMemory = in_memory;
  FResultTableName = WideString(table_name);
  FResultDatabaseName = AnsiString(database_name);
}

void TVLRAO::SetTopRowCount(int32_t first_row_no, int32_t top_row_count) {
  FTopRowCount = top_row_count;
  // Only a negative first row is replaced: -1 becomes 1, while 0 and 5 stay as given.
  FFirstRowNo = first_row_no < 0 ? 1 : first_row_no;
}

// Without a filter every row passes, even when FNotFilterExpression is set; the inversion applies
// only to a filter's result.
bool TVLRAO::IsRecordAccepted() {
  if (FFilterExpr == nullptr) return true;
  const bool result = FFilterExpr->GetResult();
  return FNotFilterExpression ? !result : result;
}

// Marks the whole subtree and implies parametrized; SetParametrized walks the same way but leaves
// FSubQuery alone.
void TVLRAO::SetupSubQuery() {
  FSubQuery = true;
  FParametrized = true;
  if (FLeftAO != nullptr) FLeftAO->SetupSubQuery();
  if (FRightAO != nullptr) FRightAO->SetupSubQuery();
}

void TVLRAO::SetParametrized() {
  FParametrized = true;
  if (FLeftAO != nullptr) FLeftAO->SetParametrized();
  if (FRightAO != nullptr) FRightAO->SetParametrized();
}

// The returned number is the link's lasting handle. Appending may move the links, so a reference
// to one must not be held across this call.
int32_t TVLRAO::AddFieldLink(TVLRFieldLink link) {
  FFieldLinks.push_back(std::move(link));
  return FieldCount() - 1;
}

WideString TVLRAO::GenerateExpressionName() { return AnsiToWide(GenerateUniqueName("Expr")); }

// ---- name resolution ----

int32_t TVLRAO::FieldExists(WideStringView field_name, WideStringView table_name, bool unhide,
                            TVLRIntegerArray* field_numbers, bool unhide_children_only) {
  // A table answers only to its own name or alias, so a foreign qualifier ends the search here.
  // Other operators pass the qualifier on to their children.
  if (FIsAOTable && !table_name.empty() && !vlr_ao::NamesEqual(table_name, FTableName) &&
      !vlr_ao::NamesEqual(table_name, FTableAlias)) {
    return 0;
  }
  if (vlr_ao::IsAllFields(field_name)) return FieldExistsAll(table_name, unhide, field_numbers, unhide_children_only);
  return FieldExistsByName(field_name, table_name, unhide, field_numbers, unhide_children_only);
}

// Records one matching link and unhides it if allowed. The result is what Add reported, and false
// without an array; FieldExistsByName counts its own match by it.
bool TVLRAO::TakeOwnMatch(int32_t link_no, bool unhide, TVLRIntegerArray* field_numbers, bool unhide_children_only,
                          bool allow_unhide) {
  bool appended = false;
  if (field_numbers != nullptr) appended = field_numbers->Add(link_no);
  if (allow_unhide && unhide && !unhide_children_only) MutableFieldLink(link_no).IsHidden = false;
  return appended;
}

int32_t TVLRAO::ChildMatches(TVLRAO* child, WideStringView field_name, WideStringView table_name, bool unhide,
                             TVLRIntegerArray* field_numbers, bool unhide_children_only) {
  if (child == nullptr) return 0;
  TVLRIntegerArray child_numbers(0, 16, 4096);
  // The child numbers its own links, so its matches go into a separate array. It gets false for
  // unhide_children_only: that flag spares only the operator first asked, and everything below is
  // unhidden.
  const int32_t count = child->FieldExists(field_name, table_name, unhide, &child_numbers, false);
  for (int32_t i = 0; i < child_numbers.ItemCount(); ++i) {
    const int32_t child_no = child_numbers.Items(i);
    for (int32_t link_no = 0; link_no < FieldCount(); ++link_no) {
      const TVLRFieldLink& link = FFieldLinks[static_cast<size_t>(link_no)];
      // Translates a child's number into own numbers. If the child reports 2, each link here with
      // that child as AO and FieldNo 2 is taken, copies included.
      if (link.AO == child && link.FieldNo == child_no) {
        TakeOwnMatch(link_no, unhide, field_numbers, unhide_children_only, true);
      }
    }
  }
  // This is the child's count, whether or not a link here carries the match.
  return count;
}

// Searches the left child, then the right, then the own links, so matches through the left child
// are recorded first.
int32_t TVLRAO::FieldExistsByName(WideStringView field_name, WideStringView table_name, bool unhide,
                                  TVLRIntegerArray* field_numbers, bool unhide_children_only) {
  int32_t count = ChildMatches(FLeftAO.get(), field_name, table_name, unhide, field_numbers, unhide_children_only);
  count += ChildMatches(FRightAO.get(), field_name, table_name, unhide, field_numbers, unhide_children_only);
  for (int32_t link_no = 0; link_no < FieldCount(); ++link_no) {
    const TVLRFieldLink& link = FFieldLinks[static_cast<size_t>(link_no)];
    const bool name_matches = vlr_ao::NamesEqual(link.FieldName, field_name) ||
                              (!link.DisplayName.empty() && vlr_ao::NamesEqual(link.DisplayName, field_name));
    if (!name_matches || !vlr_ao::QualifierMatches(link, table_name)) continue;
    if (TakeOwnMatch(link_no, unhide, field_numbers, unhide_children_only, true)) ++count;
    // Only the first own link that fits is considered, even if it was not counted.
    break;
  }
  return count;
}

// Expands a star, counting links of this operator and not the children's matches. The first pass
// takes a table's links, fitting expressions and columns from the left child; the second takes
// those from the right, so left columns precede right ones.
int32_t TVLRAO::FieldExistsAll(WideStringView table_name, bool unhide, TVLRIntegerArray* field_numbers,
                               bool unhide_children_only) {
  auto child_columns = [&](TVLRAO* child, TVLRIntegerArray& numbers) {
    if (child != nullptr) child->FieldExists(u"*", table_name, unhide, &numbers, false);
  };
  TVLRIntegerArray left_numbers(0, 16, 4096);
  TVLRIntegerArray right_numbers(0, 16, 4096);
  child_columns(FLeftAO.get(), left_numbers);
  child_columns(FRightAO.get(), right_numbers);
  // A grouping operator shows its own columns by its own rules.
  const bool allow_unhide = !FIsAOGroupBy;
  int32_t count = 0;
  auto take = [&](int32_t link_no) {
    TakeOwnMatch(link_no, unhide, field_numbers, unhide_children_only, allow_unhide);
    ++count;
  };
  for (int32_t link_no = 0; link_no < FieldCount(); ++link_no) {
    const TVLRFieldLink& link = FFieldLinks[static_cast<size_t>(link_no)];
    const bool taken = FIsAOTable || (link.IsExpression && vlr_ao::NamesEqual(table_name, FTableName)) ||
                       (link.AO != nullptr && link.AO == FLeftAO.get() && left_numbers.IsValueExists(link.FieldNo));
    if (taken) take(link_no);
  }
  if (FRightAO != nullptr) {
    for (int32_t link_no = 0; link_no < FieldCount(); ++link_no) {
      const TVLRFieldLink& link = FFieldLinks[static_cast<size_t>(link_no)];
      if (link.AO == FRightAO.get() && right_numbers.IsValueExists(link.FieldNo)) take(link_no);
    }
  }
  return count;
}

// ---- output columns ----

int32_t TVLRAO::AppendOutputLink(int32_t link_no) {
  // A link can stand in the output only once, since DisplayName is kept per link. With links 0 to
  // 2, "a, a AS b" on link 0 first appends 0; the second time link 0 is copied to link 3, giving
  // the order 0, 3 and room for both names.
  if (FResultFieldsOrder.IsValueExists(link_no)) link_no = AddFieldLink(FFieldLinks[static_cast<size_t>(link_no)].Copy());
  FResultFieldsOrder.Append(link_no);
  return link_no;
}

// Moves the expression out of the select item, which is left without one. An item that came
// without an expression gets a new one, so the link's Expr is set when its type and size are read.
void TVLRAO::AddExpressionColumn(TVLRSelectListItem& item) {
  TVLRFieldLink link;
  link.Expr = std::move(item.ValueExpr);
  if (link.Expr == nullptr) link.Expr = std::make_unique<TVLRExpression>(LSession, LParams);
  link.Expr->AssignAO(this);
  link.FieldName = item.Pseudonym.empty() ? GenerateExpressionName() : item.Pseudonym;
  link.DisplayName = link.FieldName;
  link.OriginalFieldName = link.FieldName;
  link.FieldType = link.Expr->GetDataType();
  link.FieldSize = link.Expr->GetDataSize();
  link.FieldPrecision = link.Expr->GetPrecision();
  if (IsBLOBAdvancedFieldType(link.FieldType)) link.BLOBBlockSize = kDefaultBLOBBlockSize;
  link.AO = this;
  link.IsExpression = true;
  link.IsAggregate = link.Expr->IsAggregated();
  if (link.IsAggregate) FAggregateExpressionsExists = true;
  FResultFieldsOrder.Append(AddFieldLink(std::move(link)));
}

void TVLRAO::AddResultColumn(const TVLRSelectListItem& item, bool several_items) {
  const WideString name = item.AllFields ? WideString(u"*") : item.FieldName;
  TVLRIntegerArray found(0, 16, 4096);
  if (FieldExists(name, item.TableName, true, &found, false) == 0 || found.ItemCount() == 0) {
    RaiseVLR(10305, SSqlCannotFindField, {name});
  }
  // A named column uses the first match and ignores further ones, so no ambiguity is reported
  // here; a star uses them all.
  const int32_t taken = item.AllFields ? found.ItemCount() : 1;
  for (int32_t i = 0; i < taken; ++i) {
    const int32_t link_no = found.Items(i);
    // Keeps a star from repeating computed columns next to it. For "a+b AS c, *" over a table with
    // links 0 to 2, c becomes link 3 and the star finds 0 to 3; skipping 3 gives the order 3, 0,
    // 1, 2. A star standing alone keeps expressions.
    if (item.AllFields && several_items && FFieldLinks[static_cast<size_t>(link_no)].IsExpression) continue;
    const int32_t used = AppendOutputLink(link_no);
    if (item.AllFields) continue;
    MutableFieldLink(used).DisplayName = item.Pseudonym.empty() ? item.FieldName : item.Pseudonym;
  }
}

void TVLRAO::SetResultFields(TVLRSelectListItems& select_list, bool distinct) {
  if (select_list.empty()) {
    // An empty select list means every column; the matches go straight into the output order.
    FieldExists(u"*", u"", true, &FResultFieldsOrder, false);
  } else {
    const bool several_items = select_list.size() > 1;
    for (TVLRSelectListItem& item : select_list) {
      if (item.IsExpression) {
        AddExpressionColumn(item);
      } else {
        AddResultColumn(item, several_items);
      }
    }
  }
  // Columns from a star were given no display name above, so they fall back to their field name.
  for (int32_t i = 0; i < FResultFieldsOrder.ItemCount(); ++i) {
    TVLRFieldLink& link = MutableFieldLink(FResultFieldsOrder.Items(i));
    if (link.DisplayName.empty()) link.DisplayName = link.FieldName;
  }
  if (distinct) FDistinctApplied = true;
  FResultFieldCount = FResultFieldsOrder.ItemCount();
}

int32_t TVLRAO::GetFirstResultFieldNo() const {
  return FResultFieldsOrder.ItemCount() == 0 ? -1 : FResultFieldsOrder.Items(0);
}

// Gives the number in the link's source rather than the link number, or -1 without output columns.
int32_t TVLRAO::GetFirstResultDatasetFieldNo() const {
  const int32_t link_no = GetFirstResultFieldNo();
  return link_no < 0 ? -1 : FieldLink(link_no).FieldNo;
}

// ---- column attributes and values ----

WideString TVLRAO::GetFieldName(int32_t field_no, bool apply_order_by) {
  if (field_no < 0 || field_no >= FieldCount()) RaiseVLR(10306, SSqlInvalidFieldNumber, {field_no, FieldCount()});
  const TVLRFieldLink& link = FieldLink(field_no);
  if (link.Dataset != nullptr) {
    // Links number the table's fields whatever the dataset shows.
    TVLRCursor* cursor = link.Dataset->Handle();
    if (cursor != nullptr) return cursor->FieldDefs().GetDef(link.FieldNo)->Name();
    // Without an open cursor there are no field definitions to ask, so the name stored in the link
    // serves.
    return link.FieldName;
  }
  // Recursion stops at a link that has no child behind it; apply_order_by stops it at once and
  // keeps this operator's own name.
  if (apply_order_by || link.AO == nullptr || link.AO == this || link.IsExpression) return link.FieldName;
  return link.AO->GetFieldName(link.FieldNo, false);
}

WideString TVLRAO::GetResultFieldName(int32_t field_no) const {
  if (field_no < 0 || field_no >= FieldCount()) return WideString();
  const TVLRFieldLink& link = FieldLink(field_no);
  return link.DisplayName.empty() ? link.FieldName : link.DisplayName;
}

// Overwrites each stored name with the one found at its source; a nameless column gets a generated
// name.
void TVLRAO::NameFieldsFromSources() {
  for (int32_t i = 0; i < FieldCount(); ++i) {
    WideString name = GetFieldName(i, false);
    if (name.empty()) name = GenerateExpressionName();
    MutableFieldLink(i).FieldName = std::move(name);
  }
}

TVLRAdvancedFieldType TVLRAO::GetFieldType(int32_t field_no) {
  if (field_no < 0 || field_no >= FieldCount()) RaiseVLR(10376, SSqlInvalidFieldNumber, {field_no, FieldCount()});
  return FieldLink(field_no).FieldType;
}

int32_t TVLRAO::GetFieldSize(int32_t field_no) {
  if (field_no < 0 || field_no >= FieldCount()) RaiseVLR(10377, SSqlInvalidFieldNumber, {field_no, FieldCount()});
  return FieldLink(field_no).FieldSize;
}

int32_t TVLRAO::GetFieldPrecision(int32_t field_no) {
  if (field_no < 0 || field_no >= FieldCount()) RaiseVLR(10378, SSqlInvalidFieldNumber, {field_no, FieldCount()});
  return FieldLink(field_no).FieldPrecision;
}

void TVLRAO::GetFieldValue(TVLRVariant& value, int32_t field_no, bool copy, bool access_to_hidden) {
  if (field_no < 0 || field_no >= FieldCount()) RaiseVLR(10307, SSqlInvalidFieldNumber, {field_no, FieldCount()});
  // Set first, so each early return below yields NULL.
  value.SetNull();
  const TVLRFieldLink& link = FieldLink(field_no);
  // Aggregates still deliver a value when all other fields are null. This return precedes the
  // hidden check, so a hidden field raises nothing here.
  if (FAllFieldsNull && !link.IsAggregate) return;
  if (link.Dataset == nullptr && link.AO == nullptr) RaiseVLR(10309, SSqlInvalidFieldLink, {FTableName, field_no});
  if (link.IsHidden && !access_to_hidden) {
    RaiseVLR(10310, SSqlCannotAccessHiddenField, {FTableName, link.FieldName, link.DisplayName, field_no});
  }
  if (link.IsExpression) {
    // A materialized root has let its expressions go: its rows are read
    // from the result table.
    if (link.Expr == nullptr) return;
    if (TVLRVariant* result = link.Expr->GetValue(true); result != nullptr) value.Assign(result, copy);
    return;
  }
  if (link.Dataset != nullptr) {
    link.Dataset->GetFieldValue(value, link.FieldNo, true, copy);
    return;
  }
  // A side flagged as null has no current row to read, so its columns stay NULL without asking the
  // child.
  if ((FLeftAONull && link.AO == FLeftAO.get()) || (FRightAONull && link.AO == FRightAO.get())) return;
  // The hidden check is repeated at each operator below, which is why lookup unhides links down
  // the tree as well.
  link.AO->GetFieldValue(value, link.FieldNo, copy, access_to_hidden);
}

}  // namespace vlr
