/*
 * Combines the rows of two child operators without copying them into a table of its own: its
 * output links are pointed at whichever child supplies the current row. The constructor pairs the
 * children's columns into two parallel lists, which drive all later reading. A plain union walks
 * one child and then the other, while the other two operations load one child into a set and
 * filter the scan of the other against it. InternalFirst must run before InternalNext or
 * InternalEof, since it positions both children and, for the set operations, chooses their roles
 * and builds the set.
 */
#include "dbengine/sql/vlr_ao_union.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_field_types.h"
#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/foundation/vlr_variant_conversions.h"
#include "dbengine/sql/vlr_ao_join.h"
#include "dbengine/sql/vlr_ao_table.h"
#include "dbengine/sql/vlr_distinct_row_set.h"
#include "dbengine/sql/vlr_sql_messages.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"

namespace vlr {

namespace ao_union {

WideString OperatorClassName(const TVLRAO* ao) {
  if (dynamic_cast<const TVLRAOTable*>(ao) != nullptr) return u"TVLRAOTable";
  if (dynamic_cast<const TVLRAOJoin*>(ao) != nullptr) return u"TVLRAOJoin";
  if (dynamic_cast<const TVLRAOUnion*>(ao) != nullptr) return u"TVLRAOUnion";
  return u"TVLRAO";
}

// An operator's identity as 8 hexadecimal digits.
WideString OperatorIdentity(const TVLRAO* ao) {
  char text[32];
  // The cast keeps the low 32 bits of the pointer, so on a 64-bit platform this labels an operator
  // in an error message and cannot be turned back into an address.
  std::snprintf(text, sizeof text, "%08" PRIX32, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ao)));
  return AnsiToWide(text);
}

}  // namespace ao_union

TVLRAOUnion::TVLRAOUnion(TVLRBaseSession* session, TVLRSQLParams* params, std::unique_ptr<TVLRAO> left_ao,
                         std::unique_ptr<TVLRAO> right_ao, TVLRUnionType union_type, bool corresponding,
                         bool distinct, const std::vector<WideString>* by_names, bool case_insensitive)
    : TVLRAO(session, params, u"", u"", std::move(left_ao), std::move(right_ao)),
      FUnionType(union_type),
      FFields1(0, 16, 4096),
      FFields2(0, 16, 4096) {
  FCaseInsensitive = case_insensitive;
  FDistinctOnUnion = distinct;
  FCorresponding = corresponding;
  // The flags above must be set first: the pairing reads FCorresponding and FDistinctOnUnion.
  // ApplyDistinct follows, once the output columns exist.
  BuildUnionFields(by_names);
  if (distinct) ApplyDistinct();
}

// Defined here because the header only forward-declares TVLRDistinctRowSet, and destroying the
// unique_ptr needs the complete type.
TVLRAOUnion::~TVLRAOUnion() = default;

void TVLRAOUnion::BuildUnionFields(const std::vector<WideString>* by_names) {
  TVLRAO& left = *FLeftAO;
  TVLRAO& right = *FRightAO;
  // A child's output links are the leading ResultFieldCount entries of its order, or the whole
  // order when that count is zero. A child with no order at all offers its links that are not
  // hidden.
  const auto output = [](TVLRAO& child) {
    std::vector<int32_t> links;
    const int32_t count = child.ResultFieldCount() > 0 ? child.ResultFieldCount() : child.ResultFieldsOrder().ItemCount();
    for (int32_t i = 0; i < count; ++i) links.push_back(child.ResultFieldsOrder().Items(i));
    if (links.empty()) {
      for (int32_t i = 0; i < child.FieldCount(); ++i) {
        if (!child.FieldLink(i).IsHidden) links.push_back(i);
      }
    }
    return links;
  };
  const std::vector<int32_t> left_links = output(left);
  const std::vector<int32_t> right_links = output(right);
  if (by_names != nullptr) {
    if (by_names->empty()) RaiseVLR(10337, SSqlEmptyFieldList, {0});
    const auto find = [](TVLRAO& child, const std::vector<int32_t>& links, const WideString& name) {
      for (int32_t link_no : links) {
        if (AnsiSameText(child.GetResultFieldName(link_no), name)) return link_no;
      }
      return -1;
    };
    for (const WideString& name : *by_names) {
      const int32_t left_no = find(left, left_links, name);
      const int32_t right_no = find(right, right_links, name);
      // A listed name missing on either side is skipped without an error; only when no pair
      // remains does 10339 follow below.
      if (left_no >= 0 && right_no >= 0) AddUnionColumn(left_no, right_no);
    }
  } else {
    if (left_links.empty()) {
      RaiseVLR(11985, SSqlUnionLeftWithoutColumns, {static_cast<int32_t>(FUnionType), u"TVLRAOUnion",
                                                    ao_union::OperatorClassName(&left),
                                                    ao_union::OperatorIdentity(&left)});
    }
    if (right_links.empty()) {
      RaiseVLR(11986, SSqlUnionRightWithoutColumns, {static_cast<int32_t>(FUnionType), u"TVLRAOUnion",
                                                     ao_union::OperatorClassName(&right),
                                                     ao_union::OperatorIdentity(&right)});
    }
    // Surplus columns of the wider child are ignored: 5 columns against 3 give pairs 0 to 2.
    const size_t n = std::min(left_links.size(), right_links.size());
    for (size_t i = 0; i < n; ++i) {
      if (!FCorresponding) {
        AddUnionColumn(left_links[i], right_links[i]);
        continue;
      }
      const WideString name = left.GetResultFieldName(left_links[i]);
      for (int32_t right_no : right_links) {
        if (right.GetResultFieldName(right_no) == name) {
          AddUnionColumn(left_links[i], right_no);
          // The first right column of that name wins, so a left column yields at most one pair.
          break;
        }
      }
    }
  }
  if (FFields1.ItemCount() != FFields2.ItemCount()) {
    RaiseVLR(10338, SDifferentListsLength, {FFields1.ItemCount(), FFields2.ItemCount()});
  }
  // Reached with no pairs when no names matched or when AddUnionColumn turned every pair down.
  if (FFields1.ItemCount() == 0) RaiseVLR(10339, SSqlEmptyFieldList, {0});
  FResultFieldCount = FResultFieldsOrder.ItemCount();
}

void TVLRAOUnion::AddUnionColumn(int32_t left_no, int32_t right_no) {
  const TVLRFieldLink& left = FLeftAO->FieldLink(left_no);
  const TVLRFieldLink& right = FRightAO->FieldLink(right_no);
  const TVLRAdvancedFieldType common = GetCommonAdvancedFieldType(left.FieldType, right.FieldType);
  if (common == aftUnknown) return;
  if (!(FUnionType == autUnion && FDistinctOnUnion) && !IsScalarAdvancedFieldType(left.FieldType)) return;
  TVLRFieldLink link;
  link.FieldName = FLeftAO->GetResultFieldName(left_no);
  link.DisplayName = link.FieldName;
  link.TableName = left.TableName;
  link.TableAlias = left.TableAlias;
  // The common type holds the values of both sides (an integer column
  // beside a double one would cut the right side's fractions).
  link.FieldType = common;
  link.BLOBCompressionAlgorithm = left.BLOBCompressionAlgorithm;
  link.BLOBCompressionMode = left.BLOBCompressionMode;
  // Sizes are widened to fit either side: lengths 10 and 30 give 30.
  link.FieldSize = std::max(left.FieldSize, right.FieldSize);
  link.FieldPrecision = std::max(left.FieldPrecision, right.FieldPrecision);
  link.BLOBBlockSize = std::max(left.BLOBBlockSize, right.BLOBBlockSize);
  // The link starts on the left child; ShowSide later redirects it without changing its type or
  // sizes.
  link.AO = FLeftAO.get();
  link.FieldNo = left_no;
  // These three lists grow together, so index i means the same output column in each. ShowSide and
  // the set reads rely on that.
  FResultFieldsOrder.Append(AddFieldLink(std::move(link)));
  FFields1.Append(left_no);
  FFields2.Append(right_no);
}

void TVLRAOUnion::ShowSide(bool left) {
  TVLRAO* child = left ? FLeftAO.get() : FRightAO.get();
  const TVLRIntegerArray& fields = left ? FFields1 : FFields2;
  for (int32_t i = 0; i < fields.ItemCount(); ++i) {
    TVLRFieldLink& link = MutableFieldLink(FResultFieldsOrder.Items(i));
    link.AO = child;
    link.FieldNo = fields.Items(i);
  }
  FShowLeft = left;
}

void TVLRAOUnion::PrepareSetOperation() {
  // EXCEPT has to scan the left child, whose rows it outputs. INTERSECT keeps the smaller child in
  // the set: with 100 left and 10 right records it scans the left, and with equal counts the
  // right.
  const bool scan_left = FUnionType == autExcept || FRightAO->GetRecordCount() < FLeftAO->GetRecordCount();
  FScanAO = scan_left ? FLeftAO.get() : FRightAO.get();
  FSearchAO = scan_left ? FRightAO.get() : FLeftAO.get();
  const TVLRIntegerArray& fields = scan_left ? FFields2 : FFields1;
  FSearchRows = std::make_unique<TVLRDistinctRowSet>(FCaseInsensitive);
  std::vector<TVLRVariant> values(static_cast<size_t>(fields.ItemCount()));
  std::vector<const TVLRVariant*> row;
  // The pointers stay valid because values is never resized after this; each pass of the loop
  // below refills the same variants.
  for (const TVLRVariant& value : values) row.push_back(&value);
  for (FSearchAO->First(); !FSearchAO->GetEof(); FSearchAO->Next()) {
    for (int32_t i = 0; i < fields.ItemCount(); ++i) {
      FSearchAO->GetFieldValue(values[static_cast<size_t>(i)], fields.Items(i), false, true);
    }
    FSearchRows->Add(row);
  }
  // Also sets FShowLeft, by which IsInSearchSet picks the scan child's field list.
  ShowSide(scan_left);
  FScanValues.clear();
  FScanRow.clear();
  for (int32_t i = 0; i < FFields1.ItemCount(); ++i) {
    // Each variant is allocated separately, so the pointers in FScanRow survive the growth of
    // FScanValues.
    FScanValues.push_back(std::make_unique<TVLRVariant>());
    FScanRow.push_back(FScanValues.back().get());
  }
}

bool TVLRAOUnion::IsInSearchSet() {
  if (FSearchRows->Count() == 0) return false;
  const TVLRIntegerArray& fields = FShowLeft ? FFields1 : FFields2;
  for (int32_t i = 0; i < fields.ItemCount(); ++i) {
    TVLRVariant& value = *FScanValues[static_cast<size_t>(i)];
    // Each row starts from an empty value, as a new one would.
    value.Clear(bftUnknown);
    value.SetMaxStrLen(0);
    FScanAO->GetFieldValue(value, fields.Items(i), false, true);
  }
  return FSearchRows->Contains(FScanRow);
}

void TVLRAOUnion::SkipToQualifyingRecord() {
  // INTERSECT stops on a row in the set, EXCEPT on one outside it. With left rows 1, 2, 2, 3 and
  // right row 2, the scan gives 2, 2 for INTERSECT and 1, 3 for EXCEPT.
  const bool wanted = FUnionType == autIntersect;
  while (!FScanAO->GetEof() && IsInSearchSet() != wanted) FScanAO->Next();
}

void TVLRAOUnion::InternalFirst() {
  FLeftAO->First();
  FRightAO->First();
  if (FUnionType == autUnion) {
    // The right child is shown at once only if the left is empty and the right is not; with both
    // empty the links stay on the left.
    ShowSide(!FLeftAO->GetEof() || FRightAO->GetEof());
    return;
  }
  PrepareSetOperation();
  FScanAO->First();
  // An INTERSECT with an empty set is already at its end, and skipping would read the whole scan
  // child for no match.
  if (!InternalEof()) SkipToQualifyingRecord();
}

void TVLRAOUnion::InternalNext() {
  if (FUnionType == autUnion) {
    if (FShowLeft) {
      FLeftAO->Next();
      // The right child has stood on its first row since InternalFirst, so switching sides needs
      // no move; a Next here would lose that row.
      if (FLeftAO->GetEof() && !FRightAO->GetEof()) ShowSide(false);
    } else {
      FRightAO->Next();
    }
    return;
  }
  FScanAO->Next();
  SkipToQualifyingRecord();
}

bool TVLRAOUnion::InternalEof() {
  if (FUnionType == autUnion) return FLeftAO->GetEof() && FRightAO->GetEof();
  if (FScanAO->GetEof()) return true;
  // Nothing can intersect an empty set, so the end is reported even while the scan child still has
  // rows. EXCEPT with an empty set outputs every scanned row.
  return FUnionType == autIntersect && FSearchRows->Count() == 0;
}

void TVLRAOUnion::ReleaseMaterializationBuffers() {
  FSearchRows.reset();
  // FScanRow points into FScanValues, so it is emptied before its targets go. A set operation
  // needs InternalFirst again before further reading, as that rebuilds the set and the buffers.
  FScanRow.clear();
  FScanValues.clear();
  TVLRAO::ReleaseMaterializationBuffers();
}

}  // namespace vlr
