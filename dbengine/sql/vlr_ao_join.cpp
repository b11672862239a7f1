/*
 * Sets up a join before it runs. The constructor merges both children's columns into one link
 * list, resolves the join columns into pairs of link numbers and plans which child is scanned and
 * how the other is searched: by an existing index, a temporary one or a hash. Execute turns that
 * plan into streaming settings on children that are joins themselves. FFields1, FFields2 and the
 * two name lists are parallel: entry k of each belongs to pair k, the left child's in the first
 * lists and the right child's in the second. FieldExists answers name lookups over the merged
 * list, with the FROM order or the rule for common columns applied.
 */
#include "dbengine/sql/vlr_ao_join.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_field_types.h"
#include "dbengine/sql/vlr_ao_table.h"
#include "dbengine/sql/vlr_sql_messages.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/rtl/sysutils.h"

namespace vlr {

namespace ao_join {

// The first column of an index's ";"-separated list.
WideString FirstIndexField(const WideString& fields) {
  const size_t end = fields.find(u';');
  return end == WideString::npos ? fields : fields.substr(0, end);
}

bool ListHoldsName(const WideString& list, WideStringView name) {
  size_t start = 0;
  // The comparison includes the end, so an empty list or a trailing separator still has its empty
  // last part tested. For "A;B" the parts start at 0 and 2, and the next start, 4, ends the loop.
  while (start <= list.size()) {
    size_t end = list.find(u';', start);
    if (end == WideString::npos) end = list.size();
    if (AnsiSameText(WideStringView(list).substr(start, end - start), name)) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace ao_join

TVLRAOJoin::TVLRAOJoin(TVLRBaseSession* session, TVLRSQLParams* params, std::unique_ptr<TVLRAO> left_ao,
                       std::unique_ptr<TVLRAO> right_ao, TVLRJoinType join_type, bool is_natural, bool is_using,
                       const TVLRSelectListItems& field_list1, const TVLRSelectListItems& field_list2,
                       bool case_insensitive)
    : TVLRAO(session, params, u"", u"", std::move(left_ao), std::move(right_ao)),
      FIsNatural(is_natural),
      FUsing(is_using),
      FJoinType(join_type),
      FFields1(0, 16, 4096),
      FFields2(0, 16, 4096) {
  // Needed before PlanIndexes, which picks indexes by this case rule.
  FCaseInsensitive = case_insensitive;
  FInnerJoin = join_type == ajtInner;
  FDekart = join_type == ajtCross;
  FOuterJoin = join_type == ajtLeftOuter || join_type == ajtRightOuter || join_type == ajtFullOuter;
  // The lists are walked in pairs later, so they must be equally long. CROSS and NATURAL do not
  // read them.
  if (!FDekart && !FIsNatural && field_list1.size() != field_list2.size()) {
    RaiseVLR(10330, SDifferentListsLength, {static_cast<int32_t>(field_list1.size()),
                                            static_cast<int32_t>(field_list2.size())});
  }
  // The order of the steps matters: the join columns are looked up among the links, and the
  // planning reads the resolved pairs. With 3 left and 2 right columns, links 0 to 2 are the left
  // child's and 3 to 4 the right child's.
  AddChildLinks(FLeftAO.get());
  AddChildLinks(FRightAO.get());
  if (!FDekart) {
    if (FIsNatural) {
      ResolveNaturalColumns();
    } else {
      ResolveJoinColumns(field_list1, field_list2);
    }
  }
  NameFieldsFromSources();
  if (!FDekart) PlanIndexes();
  FIsMaterialized = false;
}

// The children go first: their tables may still hold this join's filter.
TVLRAOJoin::~TVLRAOJoin() {
  FLeftAO.reset();
  FRightAO.reset();
}

void TVLRAOJoin::AddChildLinks(TVLRAO* child) {
  for (int32_t i = 0; i < child->FieldCount(); ++i) {
    const TVLRFieldLink& source = child->FieldLink(i);
    TVLRFieldLink link;
    link.AO = child;
    link.FieldNo = i;
    // An alias given in the child replaces the column's own name here, so lookups in this join go
    // by the alias.
    link.FieldName = source.DisplayName.empty() ? source.FieldName : source.DisplayName;
    link.OriginalFieldName = link.FieldName;
    link.TableName = source.TableName;
    link.TableAlias = source.TableAlias;
    link.FieldType = source.FieldType;
    link.FieldSize = source.FieldSize;
    link.FieldPrecision = source.FieldPrecision;
    link.IsHidden = source.IsHidden;
    link.BLOBCompressionAlgorithm = source.BLOBCompressionAlgorithm;
    link.BLOBCompressionMode = source.BLOBCompressionMode;
    link.BLOBBlockSize = source.BLOBBlockSize;
    AddFieldLink(std::move(link));
  }
}

void TVLRAOJoin::ResolveNaturalColumns() {
  // Pairs come in the right child's column order. With left columns ID, Name (links 0, 1) and
  // right columns Name, ID (links 2, 3), the pairs are (1, 2) and (0, 3).
  for (int32_t right_no = 0; right_no < FieldCount(); ++right_no) {
    if (FieldLink(right_no).AO != FRightAO.get()) continue;
    for (int32_t left_no = 0; left_no < FieldCount(); ++left_no) {
      if (FieldLink(left_no).AO != FLeftAO.get()) continue;
      const WideString name = FieldLink(left_no).FieldName;
      if (!AnsiSameText(name, FieldLink(right_no).FieldName)) continue;
      FFields1.Append(left_no);
      FFields2.Append(right_no);
      MutableFieldLink(left_no).IsHidden = false;
      MutableFieldLink(right_no).IsHidden = false;
      // Called for the unhiding in the children; the results are not needed.
      FLeftAO->FieldExists(name, u"", true, nullptr, false);
      FRightAO->FieldExists(name, FieldLink(right_no).TableName, true, nullptr, false);
    }
  }
  // Without a common name the join is refused and does not turn into a cross join.
  if (FFields1.ItemCount() == 0) RaiseVLR(10333, SSqlEmptyFieldList, {0});
  for (int32_t k = 0; k < FFields1.ItemCount(); ++k) {
    FFieldNames1.push_back(FieldLink(FFields1.Items(k)).FieldName);
    FFieldNames2.push_back(FieldLink(FFields2.Items(k)).FieldName);
  }
}

void TVLRAOJoin::ResolveJoinColumns(const TVLRSelectListItems& field_list1, const TVLRSelectListItems& field_list2) {
  // One link per item: a pair list stays aligned even when a column is in
  // several pairs.
  const auto resolve = [this](const TVLRSelectListItems& items, TVLRIntegerArray& fields, int32_t code) {
    for (size_t i = 0; i < items.size(); ++i) {
      TVLRIntegerArray found(0, 16, 4096);
      // The base lookup is named explicitly: for a USING join this class's own FieldExists leaves
      // out columns already in FFields2, which fills up during this loop.
      const int32_t count = TVLRAO::FieldExists(items[i].FieldName, items[i].TableName, true, &found, false);
      if (count == 0 || found.ItemCount() == 0) {
        RaiseVLR(code, SSqlInvalidJoinField, {items[i].TableName, items[i].FieldName, static_cast<int32_t>(i), count});
      }
      // When a name matches several links, the first one found is taken.
      fields.Append(found.Items(0));
    }
  };
  resolve(field_list1, FFields1, 10331);
  resolve(field_list2, FFields2, 10332);
  if (FFields1.ItemCount() == 0) RaiseVLR(10333, SSqlEmptyFieldList, {0});
  for (int32_t k = 0; k < FFields1.ItemCount(); ++k) {
    int32_t no1 = FFields1.Items(k);
    int32_t no2 = FFields2.Items(k);
    if (FieldLink(no1).AO == FieldLink(no2).AO) {
      RaiseVLR(10334, SSqlJoinFieldsFromSameTable, {FieldLink(no1).FieldName, FieldLink(no2).FieldName, no1, no2});
    }
    // A condition may name the right child first. With links 0 to 2 on the left and 3 to 4 on the
    // right, the pair (4, 1) is turned into (1, 4). Testing one side is enough, since pairs from a
    // single child were refused above.
    if (FieldLink(no1).AO == FRightAO.get()) {
      std::swap(no1, no2);
      FFields1.Items(k) = no1;
      FFields2.Items(k) = no2;
    }
    // The child's own column name is kept, not the alias the link may carry, because it is
    // compared with the column names of the child's indexes.
    FFieldNames1.push_back(FLeftAO->FieldLink(FieldLink(no1).FieldNo).FieldName);
    FFieldNames2.push_back(FRightAO->FieldLink(FieldLink(no2).FieldNo).FieldName);
  }
}

bool TVLRAOJoin::HasUsableIndex(TVLRTable* dataset, bool left, const std::vector<WideString>& names) const {
  if (dataset == nullptr || !dataset->GetActive()) return false;
  const TVLRIntegerArray& fields = left ? FFields1 : FFields2;
  TIndexDefs& index_defs = dataset->IndexDefs();
  // The definitions are refreshed before they are counted, so that the plan sees the table's
  // present indexes.
  index_defs.Update();
  for (int32_t i = 0; i < index_defs.Count(); ++i) {
    const TIndexDef& index = index_defs.Items(i);
    // Only the leading column counts: an index on "A;B" serves a join on A but not one on B alone.
    const WideString first = ao_join::FirstIndexField(index.Fields);
    for (size_t k = 0; k < names.size(); ++k) {
      if (!AnsiSameText(first, names[k])) continue;
      if (IsStringBaseFieldType(FieldLink(fields.Items(static_cast<int32_t>(k))).FieldType)) {
        // The key search serves only an index of the comparison's case rule.
        const bool index_ignores_case =
            index.Options.Contains(ixCaseInsensitive) || ao_join::ListHoldsName(index.CaseInsFields, first);
        // A wrong case rule rules out this pair only; the remaining join columns are still tried
        // against the same index.
        if (index_ignores_case != FCaseInsensitive) continue;
      }
      return true;
    }
  }
  return false;
}

bool TVLRAOJoin::SourceHasUsableIndex(TVLRAO* child, bool left) const {
  auto* table = dynamic_cast<TVLRAOTable*>(child);
  // A child that is no table operator, such as a join, fails the cast and so reports no index of
  // its own.
  if (table == nullptr || table->SystemTable()) return false;
  return HasUsableIndex(table->SourceDataset(), left, left ? FFieldNames1 : FFieldNames2);
}

void TVLRAOJoin::RequestTemporaryIndex(TVLRAO* child, bool left) {
  const TVLRIntegerArray& fields = left ? FFields1 : FFields2;
  std::vector<TVLRResultIndexColumn> columns;
  for (int32_t k = 0; k < fields.ItemCount(); ++k) {
    const TVLRFieldLink& link = FieldLink(fields.Items(k));
    TVLRResultIndexColumn column;
    // The index is built on the child's result, so it takes the child's column number and result
    // name, not this join's link number.
    column.LinkNo = link.FieldNo;
    column.Name = child->GetResultFieldName(link.FieldNo);
    // Case matters for strings only. The temporary index thus follows the same case rule that
    // HasUsableIndex asks of existing ones.
    column.CaseInsensitive = FCaseInsensitive && IsStringBaseFieldType(link.FieldType);
    columns.push_back(std::move(column));
  }
  child->RequestResultIndex(std::move(columns));
}

void TVLRAOJoin::PlanIndexes() {
  switch (FJoinType) {
    case ajtInner:
      // An inner join may search either side, and the side with the index is searched while the
      // other is scanned. When both have one, the left is searched.
      if (SourceHasUsableIndex(FLeftAO.get(), true)) {
        FPlannedScanSide = TScanSide::Right;
      } else if (SourceHasUsableIndex(FRightAO.get(), false)) {
        FPlannedScanSide = TScanSide::Left;
      } else {
        // The join below is scanned and streamed; the single input is
        // searched.
        const bool search_right = FLeftAO->IsJoin() && !FRightAO->IsJoin();
        // For (A join B) join C, C is searched and the lower join scanned. With two plain inputs,
        // or two joins, the left is searched and the right scanned.
        TVLRAO& searched = search_right ? *FRightAO : *FLeftAO;
        FPlannedScanSide = search_right ? TScanSide::Left : TScanSide::Right;
        // A child with computed or BLOB columns cannot be kept in memory and gets a temporary
        // index instead.
        if (CanBeHashed(searched)) {
          FHashedSide = search_right ? TScanSide::Right : TScanSide::Left;
          for (TVLRAO* child : {FLeftAO.get(), FRightAO.get()}) {
            if (auto* table = dynamic_cast<TVLRAOTable*>(child)) table->SetReadByColumnNumbers(true);
          }
        } else {
          RequestTemporaryIndex(&searched, !search_right);
        }
      }
      break;
    case ajtFullOuter:
      // One index on either side is enough. The scan side stays None on both paths, so Execute
      // sets no streaming for this join type.
      if (SourceHasUsableIndex(FLeftAO.get(), true) || SourceHasUsableIndex(FRightAO.get(), false)) return;
      RequestTemporaryIndex(FLeftAO.get(), true);
      break;
    case ajtLeftOuter:
      // The left rows must all appear, so the left is scanned whatever indexes it has, and only an
      // index on the right is of use. RIGHT OUTER below is the mirror image.
      if (!SourceHasUsableIndex(FRightAO.get(), false)) RequestTemporaryIndex(FRightAO.get(), false);
      FPlannedScanSide = TScanSide::Left;
      break;
    case ajtRightOuter:
      if (!SourceHasUsableIndex(FLeftAO.get(), true)) RequestTemporaryIndex(FLeftAO.get(), true);
      FPlannedScanSide = TScanSide::Right;
      break;
    default:
      break;
  }
}

bool TVLRAOJoin::CanBeHashed(TVLRAO& child) {
  if (child.FieldCount() == 0) return false;
  for (int32_t i = 0; i < child.FieldCount(); ++i) {
    const TVLRFieldLink& link = child.FieldLink(i);
    if (link.IsExpression || link.Expr != nullptr || IsBLOBAdvancedFieldType(link.FieldType)) return false;
  }
  return true;
}

bool TVLRAOJoin::CanBeStreamed() const {
  // A streamed join keeps no result of its own, so anything that works on its finished rows, such
  // as a filter, DISTINCT, TOP or an index, rules streaming out.
  return FFilterExpr == nullptr && !FDistinctApplied && !IsTopSet() && FResultTableName.empty() &&
         !FResultIndexWanted && !FFirstRowDecides;
}

void TVLRAOJoin::Execute(bool is_root) {
  TVLRAO* scanned = FPlannedScanSide == TScanSide::Left    ? FLeftAO.get()
                    : FPlannedScanSide == TScanSide::Right ? FRightAO.get()
                                                           : nullptr;
  // A null pointer or a child that is no join fails the cast and is left as it is.
  if (auto* child = dynamic_cast<TVLRAOJoin*>(scanned)) child->SetStreamed(child->CanBeStreamed());
  // The hash takes the searched join's rows once, as they are made.
  TVLRAO* hashed = FHashedSide == TScanSide::Left    ? FLeftAO.get()
                   : FHashedSide == TScanSide::Right ? FRightAO.get()
                                                     : nullptr;
  if (auto* child = dynamic_cast<TVLRAOJoin*>(hashed)) child->SetStreamed(child->CanBeStreamed());
  // Comes last, so that the streaming settings are in place when execution starts.
  TVLRAO::Execute(is_root);
}

void TVLRAOJoin::SetPartnerCondition(std::unique_ptr<TVLRExpression> condition) {
  // The join takes ownership; passing null removes an earlier condition.
  FPartnerCondition = std::move(condition);
  if (FPartnerCondition == nullptr) return;
  FPartnerCondition->SetCaseInsensitive(FCaseInsensitive);
  // Bound now, while the children can still show the columns it reads.
  FPartnerCondition->AssignAO(this);
}

void TVLRAOJoin::KeepColumnOrderOf(const std::vector<TVLRAO*>& items) {
  // Links that cannot be traced to a listed item keep the rank past the last item and sort behind
  // all of them.
  FLinkRanks.assign(FFieldLinks.size(), static_cast<int32_t>(items.size()));
  for (size_t link_no = 0; link_no < FFieldLinks.size(); ++link_no) {
    // Down the joins of the list to the item the column comes from.
    const TVLRAO* ao = this;
    int32_t no = static_cast<int32_t>(link_no);
    // For FROM A, B, C joined as (C join A) join B, a column of A first leads to the inner join,
    // which is no listed item. The walk goes on there with the link's FieldNo, reaches A and gives
    // rank 0. It ends without a rank at a link that has no operator below it.
    while (ao != nullptr) {
      const TVLRFieldLink& link = ao->FieldLink(no);
      const auto item = std::find(items.begin(), items.end(), link.AO);
      if (item != items.end()) {
        FLinkRanks[link_no] = static_cast<int32_t>(item - items.begin());
        break;
      }
      ao = link.AO;
      no = link.FieldNo;
    }
  }
}

int32_t TVLRAOJoin::FieldExists(WideStringView field_name, WideStringView table_name, bool unhide,
                                TVLRIntegerArray* field_numbers, bool unhide_children_only) {
  if (!FLinkRanks.empty() && field_numbers != nullptr) {
    TVLRIntegerArray found(0, 16, 4096);
    // The numbers go to a local array first, so only this lookup's columns are sorted and those
    // already in the caller's array keep their places.
    const int32_t count = TVLRAO::FieldExists(field_name, table_name, unhide, &found, unhide_children_only);
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i < found.ItemCount(); ++i) numbers.push_back(found.Items(i));
    // Links added after the order was kept (expression columns) stay last.
    const auto rank = [this](int32_t link_no) {
      return static_cast<size_t>(link_no) < FLinkRanks.size() ? FLinkRanks[static_cast<size_t>(link_no)] : INT32_MAX;
    };
    // The sort is stable, so columns of one item keep the order they were found in. With ranks 2,
    // 0, 0, 1 for links 0 to 3, the result is 1, 2, 3, 0.
    std::stable_sort(numbers.begin(), numbers.end(), [&](int32_t a, int32_t b) { return rank(a) < rank(b); });
    for (const int32_t link_no : numbers) field_numbers->Add(link_no);
    return count;
  }
  // A qualified name or "*" can still reach the right child's copy of a common column; only a bare
  // name is narrowed to the left one.
  if ((!FIsNatural && !FUsing) || field_name == u"*" || !table_name.empty()) {
    return TVLRAO::FieldExists(field_name, table_name, unhide, field_numbers, unhide_children_only);
  }
  TVLRIntegerArray found(0, 16, 4096);
  TVLRAO::FieldExists(field_name, table_name, unhide, &found, unhide_children_only);
  int32_t count = 0;
  for (int32_t i = 0; i < found.ItemCount(); ++i) {
    // With the common column ID at links 0 and 3, the base lookup finds both. Link 3 is in
    // FFields2 and is dropped, so the count is 1 and the name is not ambiguous.
    if (FFields2.IsValueExists(found.Items(i))) continue;
    if (field_numbers != nullptr) field_numbers->Add(found.Items(i));
    ++count;
  }
  return count;
}

void TVLRAOJoin::EnumerateExpressions(const TVLRExpressionVisitor& visit) {
  TVLRAO::EnumerateExpressions(visit);
  // This condition is held by the join itself, so the base class's walk does not reach it. Left
  // out here, a visitor that adjusts expressions would miss it.
  if (FPartnerCondition != nullptr) visit(*FPartnerCondition, *this);
}

}  // namespace vlr
