// TVLRAOJoin: the scan of one child's result table with an equality filter
// on the other's per scan row, and FULL OUTER's second phase.
#include <algorithm>
#include <utility>

#include "dbengine/components/vlr_table.h"
#include "dbengine/expressions/vlr_expr_node_boolean.h"
#include "dbengine/expressions/vlr_expr_node_comparison.h"
#include "dbengine/expressions/vlr_expr_node_const.h"
#include "dbengine/expressions/vlr_expr_node_field.h"
#include "dbengine/foundation/vlr_field_types.h"
#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/sql/vlr_ao_join.h"
#include "dbengine/sql/vlr_ao_table.h"
#include "dbengine/sql/vlr_distinct_row_set.h"
#include "dbengine/sql/vlr_sql_messages.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_field_data.h"
#include "dbengine/tables/vlr_field_def.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/sysutils.h"

namespace vlr {

namespace ao_join_execution {

// The column's name in the result table a child's link reads.
WideString ResultColumnName(TVLRAO& child, int32_t child_link_no, const WideString& fallback) {
  const TVLRFieldLink& link = child.FieldLink(child_link_no);
  TVLRTable* table = child.ResultDataset();
  if (link.Dataset == nullptr || link.Dataset != table || table == nullptr || table->Handle() == nullptr) {
    return fallback;
  }
  // Links read a dataset by its field numbers, projected or not.
  const TVLRFieldDefs& defs = table->Handle()->FieldDefs();
  if (link.FieldNo < 0 || link.FieldNo >= defs.Count()) return fallback;
  return defs.GetDef(link.FieldNo)->Name();
}

bool HasVarcharColumn(TVLRCursor& cursor) {
  const TVLRFieldDefs& defs = cursor.VisibleFieldDefs();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    if (IsVarcharAdvancedFieldType(defs.GetDef(i)->AdvancedFieldType())) return true;
  }
  return false;
}

// A key's hash with one more column's value: the hashed rows and the probe
// must combine alike to meet in one bucket.
uint32_t WithKeyHash(uint32_t hash, const TVLRVariant& value, bool case_insensitive) {
  return (hash ^ ValueHashOf(value, case_insensitive)) * 16777619u + 0x9E3779B9u;
}

// Whether a value hashes as the key column's type does: the same type, or
// any two numbers (1 = 1.0 share a hash).
bool HashesAsKeyType(const TVLRVariant& value, TVLRBaseFieldType type) {
  return value.DataType() == type || (value.IsNumericDataType() && IsNumericBaseFieldType(type));
}

}  // namespace ao_join_execution

using ao_join_execution::ResultColumnName;

int64_t TVLRAOJoin::WeightedRecordCount(TVLRTable* table) const {
  int64_t count = table->RecordCount();
  TVLRCursor* cursor = table->Handle();
  // Disk tables with varchar columns read slowly: scanning them costs more.
  if (!table->GetInMemory() && cursor != nullptr && !cursor->IsTemporaryTable() &&
      ao_join_execution::HasVarcharColumn(*cursor)) {
    count *= 5;
  }
  return count;
}

void TVLRAOJoin::ChooseScanSide() {
  TVLRTable* left = FLeftAO->ResultDataset();
  TVLRTable* right = FRightAO->ResultDataset();
  // A streamed child has no table: it is the side scanned.
  if (FLeftAO->Streamed() || FRightAO->Streamed()) {
    FScanLeft = FLeftAO->Streamed();
  } else if (FJoinType == ajtLeftOuter) {
    FScanLeft = true;
  } else if (FJoinType == ajtRightOuter) {
    FScanLeft = false;
  } else {
    const bool left_indexed = HasUsableIndex(left, true, FFieldNames1);
    const bool right_indexed = HasUsableIndex(right, false, FFieldNames2);
    if (left_indexed != right_indexed) {
      FScanLeft = right_indexed;
    } else {
      FScanLeft = WeightedRecordCount(left) <= WeightedRecordCount(right);
    }
  }
  FScanAO = FScanLeft ? FLeftAO.get() : FRightAO.get();
  FFilterTable = FScanLeft ? right : left;
}

void TVLRAOJoin::PrepareJoin() {
  if (FHashedSide != TScanSide::None) {
    SetNullSide(false, false);
    FScanLeft = FHashedSide == TScanSide::Right;
    FScanAO = FScanLeft ? FLeftAO.get() : FRightAO.get();
    FFilterTable = nullptr;
    FKeySearch = false;
    FKeyRunActive = false;
    FFilterApplied = false;
    BuildRowHash();
    return;
  }
  // A child's result table may name a column otherwise than its link.
  for (int32_t k = 0; k < FFields1.ItemCount(); ++k) {
    FFieldNames1[k] = ResultColumnName(*FLeftAO, FieldLink(FFields1.Items(k)).FieldNo, FFieldNames1[k]);
    FFieldNames2[k] = ResultColumnName(*FRightAO, FieldLink(FFields2.Items(k)).FieldNo, FFieldNames2[k]);
  }
  SetNullSide(false, false);
  ChooseScanSide();
  BuildJoinFilter();
  FFilterApplied = false;
  FKeyRunActive = false;
  FFilterTable->Handle()->SetRandomOrder(true);
  PrepareKeySearch();
  FScannedRecords.clear();
}

void TVLRAOJoin::PrepareKeySearch() {
  FKeySearch = false;
  TVLRCursor* cursor = FFilterTable->Handle();
  // A filtered or ranged searched table lists its visible rows for any
  // step past a key: the equality filter serves it better.
  if (cursor == nullptr || cursor->IsViewRestricted() || cursor->FilterRecord) return;
  const std::vector<WideString>& names = FScanLeft ? FFieldNames2 : FFieldNames1;
  const TVLRIntegerArray& fields = FScanLeft ? FFields2 : FFields1;
  TIndexDefs& index_defs = FFilterTable->IndexDefs();
  index_defs.Update();
  int32_t chosen = -1;
  for (int32_t i = 0; i < index_defs.Count(); ++i) {
    const TIndexDef& index = index_defs.Items(i);
    if (index.Options.Contains(ixExpression)) continue;
    const WideString first = ao_join::FirstIndexField(index.Fields);
    for (size_t k = 0; k < names.size(); ++k) {
      if (!AnsiSameText(first, names[k])) continue;
      const int32_t field_no = cursor->FieldDefs().GetDefNumberByName(first);
      if (field_no < 0) continue;
      const TVLRFieldDef& def = *cursor->FieldDefs().GetDef(field_no);
      if (IsBLOBBaseFieldType(def.BaseFieldType())) continue;
      if (IsStringBaseFieldType(FieldLink(fields.Items(static_cast<int32_t>(k))).FieldType)) {
        // The index must compare text as the join does.
        const bool index_ignores_case = index.Options.Contains(ixCaseInsensitive) ||
                                        ao_join::ListHoldsName(index.CaseInsFields, first);
        if (index_ignores_case != FCaseInsensitive) continue;
      }
      const bool unique = (index.Options.Contains(ixUnique) || index.Options.Contains(ixPrimary)) &&
                          index.Fields.find(u';') == WideString::npos;
      // A unique index on the column alone is best: one partner at most.
      if (chosen >= 0 && (FKeyUnique || !unique)) continue;
      chosen = i;
      FKeyColumn = static_cast<int32_t>(k);
      FKeyFieldNo = field_no;
      FKeyFieldType = def.BaseFieldType();
      FKeyUnique = unique;
    }
  }
  if (chosen < 0) return;
  const WideString index_name = index_defs.Items(chosen).Name;
  if (!AnsiSameText(FFilterTable->GetIndexName(), index_name)) {
    if (!FIndexChanged) {
      FSavedIndexName = FFilterTable->GetIndexName();
      FSavedIndexFieldNames = FFilterTable->GetIndexFieldNames();
      FIndexChanged = true;
    }
    FFilterTable->SetIndexName(index_name);
  }
  FKeyBuffer.assign(static_cast<size_t>(cursor->KeyBufferSize()), 0);
  FKeySearch = true;
}

void TVLRAOJoin::BuildJoinFilter() {
  FTempFilterExpr = std::make_unique<TVLRExpression>(LSession, LParams);
  FTempFilterExpr->SetCaseInsensitive(FCaseInsensitive);
  TVLRExpression* expression = FTempFilterExpr.get();
  TVLRCursor* cursor = FFilterTable->Handle();
  auto root = std::make_unique<TVLRExprNodeBoolean>(expression, doAND, FCaseInsensitive, false);
  FConstList.clear();
  FEqualityList.clear();
  const std::vector<WideString>& names = FScanLeft ? FFieldNames2 : FFieldNames1;
  for (const WideString& name : names) {
    auto constant = std::make_unique<TVLRExprNodeConst>(expression);
    FConstList.push_back(constant.get());
    auto field = std::make_unique<TVLRExprNodeField>(expression, cursor, name, cursor->TableName());
    auto equality = std::make_unique<TVLRExprNodeComparison>(expression, doEQ, std::move(constant), std::move(field),
                                                             true, FCaseInsensitive, false);
    FEqualityList.push_back(equality.get());
    root->AddChild(std::move(equality));
  }
  expression->SetRoot(std::move(root));
  expression->AssignCursor(cursor);
}

bool TVLRAOJoin::SetJoinFilterValues() {
  const TVLRIntegerArray& fields = FScanLeft ? FFields1 : FFields2;
  TVLRVariant& value = FJoinValue;
  for (int32_t k = 0; k < fields.ItemCount(); ++k) {
    GetFieldValue(value, fields.Items(k), true, true);
    // A NULL equals nothing: the row has no partner.
    if (value.IsNull()) return false;
    FConstList[static_cast<size_t>(k)]->SetDataValue(value);
  }
  return true;
}

bool TVLRAOJoin::ApplyJoinFilter() {
  if (FFilterTableEmpty) return false;
  TVLRCursor* cursor = FFilterTable->Handle();
  cursor->SetFilterExpression(FTempFilterExpr.get());
  FFilterApplied = true;
  cursor->DisableRecordBitmap();
  FFilterTable->First();
  return !FFilterTable->Eof();
}

void TVLRAOJoin::ResetJoinFilter() {
  if (!FFilterApplied || FFilterTable == nullptr) return;
  TVLRCursor* cursor = FFilterTable->Handle();
  cursor->DisableRecordBitmap();
  cursor->SetFilterExpression(nullptr);
  FFilterTable->First();
  FFilterApplied = false;
}

void TVLRAOJoin::SetNullSide(bool filter_side_null, bool scan_side_null) {
  SetLeftAONull(FScanLeft ? scan_side_null : filter_side_null);
  SetRightAONull(FScanLeft ? filter_side_null : scan_side_null);
}

bool TVLRAOJoin::FilterRowMatches(bool key_only) {
  FTempFilterExpr->AssignCursorBuffer(FFilterTable->ActiveBuffer());
  if (key_only) return FEqualityList[static_cast<size_t>(FKeyColumn)]->GetBooleanValue();
  return FTempFilterExpr->GetResult();
}

TVLRAOJoin::TKeySearch TVLRAOJoin::SearchPartnerByKey() {
  const TVLRIntegerArray& fields = FScanLeft ? FFields1 : FFields2;
  TVLRVariant& value = FProbeValue;
  GetFieldValue(value, fields.Items(FKeyColumn), true, true);
  if (value.IsNull()) return TKeySearch::None;
  // Only a value of the column's own type compares as the index orders.
  if (value.DataType() != FKeyFieldType) return TKeySearch::Unfit;
  TVLRCursor* cursor = FFilterTable->Handle();
  uint8_t* key = FKeyBuffer.data();
  cursor->InternalInitKeyBuffer(key);
  // The cursor casts the value it writes (a text cut to the column): the
  // key serves only when it reads back equal to the value.
  TVLRVariant& key_value = FProbeKeyValue;
  key_value.Assign(&value, true);
  try {
    cursor->SetFieldValue(key_value, FKeyFieldNo, true, key);
  } catch (const Exception&) {
    return TKeySearch::Unfit;
  }
  if (IsFieldNull(key, FKeyFieldNo)) return TKeySearch::Unfit;
  const TVLRFieldDef& def = *cursor->FieldDefs().GetDef(FKeyFieldNo);
  TVLRVariant stored(def.BaseFieldType());
  stored.SetData(key + def.MemoryOffset(), def.MemoryDataSize(), def.BaseFieldType(), false);
  if (stored.Compare(value, true, FCaseInsensitive, false) != cmprEqual) return TKeySearch::Unfit;
  // The constants serve the test of each row the key leads to.
  if (!SetJoinFilterValues()) return TKeySearch::None;
  ResetJoinFilter();
  if (!FFilterTable->GotoKeyBuffer(key, 1)) return TKeySearch::None;
  return TKeySearch::Found;
}

bool TVLRAOJoin::SeekKeyPartner(bool advance) {
  SetNullSide(false, false);
  for (;; advance = true) {
    if (advance) {
      // A unique index holds one row of the key.
      if (FKeyUnique) return false;
      FFilterTable->Next();
      if (FFilterTable->Eof()) return false;
    }
    // The index keeps the rows of one key together: the first row whose
    // key column differs ends them.
    if (!FilterRowMatches(true)) return false;
    // With one join column the key's equality is the whole filter.
    if (FEqualityList.size() > 1 && !FilterRowMatches(false)) continue;
    if (FPartnerCondition == nullptr || FPartnerCondition->GetResult()) {
      if (FJoinType == ajtFullOuter) MarkFilterRecordScanned();
      return true;
    }
  }
}

bool TVLRAOJoin::FindFirstPartner() {
  FKeyRunActive = false;
  if (FHashedAO != nullptr) return FindFirstHashPartner();
  if (FFilterTableEmpty) return false;
  if (FKeySearch) {
    switch (SearchPartnerByKey()) {
      case TKeySearch::None:
        return false;
      case TKeySearch::Found:
        FKeyRunActive = true;
        return SeekKeyPartner(false);
      case TKeySearch::Unfit:
        break;
    }
  }
  return SetJoinFilterValues() && ApplyJoinFilter() && SeekPartner(false);
}

bool TVLRAOJoin::SeekPartner(bool advance) {
  if (advance) FFilterTable->Next();
  SetNullSide(false, false);
  for (; !FFilterTable->Eof(); FFilterTable->Next()) {
    if (FPartnerCondition == nullptr || FPartnerCondition->GetResult()) {
      if (FJoinType == ajtFullOuter) MarkFilterRecordScanned();
      return true;
    }
  }
  return false;
}

void TVLRAOJoin::StartScanRow() {
  for (; !FScanAO->GetEof(); FScanAO->Next()) {
    SetNullSide(false, false);
    // The filter stays on between scan rows: the next row's key replaces
    // the constants, and a row without partner reads the other side null.
    if (FindFirstPartner()) return;
    if (FOuterJoin) {
      SetNullSide(true, false);
      return;
    }
  }
  if (FJoinType == ajtFullOuter) {
    StartScanningRestRecords();
  } else {
    FAtEnd = true;
  }
}

void TVLRAOJoin::RestoreFilterTableIndex() {
  if (!FIndexChanged) return;
  FIndexChanged = false;
  if (FSavedIndexFieldNames.empty()) {
    FFilterTable->SetIndexName(FSavedIndexName);
  } else {
    FFilterTable->SetIndexFieldNames(FSavedIndexFieldNames);
  }
}

void TVLRAOJoin::StartScanningRestRecords() {
  ResetJoinFilter();
  FKeyRunActive = false;
  // The unpaired rows come in the searched table's own order.
  RestoreFilterTableIndex();
  FScanningRestRecords = true;
  SetNullSide(false, true);
  FFilterTable->First();
  SkipScannedRecords();
}

void TVLRAOJoin::SkipScannedRecords() {
  while (!FFilterTable->Eof() && FScannedRecords.count(FFilterTable->GetBookmark()) > 0) FFilterTable->Next();
}

// GCC 12 takes the length of the bookmarks' byte compare, which the set's
// insert inlines, for one beyond any object; the bookmarks' sizes bound it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
void TVLRAOJoin::MarkFilterRecordScanned() { FScannedRecords.insert(FFilterTable->GetBookmark()); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void TVLRAOJoin::InternalFirst() {
  FAtEnd = false;
  if (FDekart) {
    FLeftAO->First();
    FRightAO->First();
    return;
  }
  PrepareJoin();
  FScanningRestRecords = false;
  FScanAO->First();
  if (FHashedAO != nullptr) {
    // Nothing pairs with no kept row.
    if (FHashedRows == 0) {
      FAtEnd = true;
      return;
    }
    StartScanRow();
    return;
  }
  FFilterTable->First();
  FFilterTableEmpty = FFilterTable->Eof();
  // Nothing pairs with an empty table: an inner join reads no scan row.
  if (FInnerJoin && FFilterTableEmpty) {
    FAtEnd = true;
    return;
  }
  StartScanRow();
}

void TVLRAOJoin::InternalNext() {
  if (FDekart) {
    FRightAO->Next();
    if (FRightAO->GetEof()) {
      FLeftAO->Next();
      if (!FLeftAO->GetEof()) FRightAO->First();
    }
    return;
  }
  if (FAtEnd) return;
  if (FScanningRestRecords) {
    FFilterTable->Next();
    SkipScannedRecords();
    return;
  }
  if (FHashedAO != nullptr ? SeekHashPartner(true)
                            : FKeyRunActive ? SeekKeyPartner(true) : FFilterApplied && SeekPartner(true)) {
    return;
  }
  FScanAO->Next();
  StartScanRow();
}

bool TVLRAOJoin::InternalEof() {
  if (FDekart) return FLeftAO->GetEof() || FRightAO->GetEof();
  if (FAtEnd) return true;
  if (FScanningRestRecords) return FFilterTable->Eof();
  return FScanAO->GetEof();
}

void TVLRAOJoin::ClearRowHash() {
  FHashedAO = nullptr;
  FHashRow = kNoRow;
  FHashedValues.clear();
  FHashedWidth = 0;
  FHashedRows = 0;
  FHashedKeyColumns.clear();
  FHashedStored.clear();
  FHashedKeyTypes.clear();
  FRowHashes.clear();
  FBucketFirst.clear();
  FRowNext.clear();
  FProbeValues.clear();
  FHashMixedTypes = false;
}

void TVLRAOJoin::BuildRowHash() {
  ClearRowHash();
  TVLRAO* hashed = FScanLeft ? FRightAO.get() : FLeftAO.get();
  const TVLRIntegerArray& fields = FScanLeft ? FFields2 : FFields1;
  const size_t key_count = static_cast<size_t>(fields.ItemCount());
  for (size_t k = 0; k < key_count; ++k) {
    FHashedKeyColumns.push_back(FieldLink(fields.Items(static_cast<int32_t>(k))).FieldNo);
    FProbeValues.emplace_back();
  }
  FHashedKeyTypes.assign(key_count, bftUnknown);
  FHashedWidth = static_cast<size_t>(hashed->FieldCount());
  // Only the columns the statement shows are read: a column it never
  // names may not have been loaded with the row.
  FHashedStored.assign(FHashedWidth, false);
  for (size_t i = 0; i < FHashedWidth; ++i) FHashedStored[i] = !hashed->FieldLink(static_cast<int32_t>(i)).IsHidden;
  for (const int32_t column : FHashedKeyColumns) FHashedStored[static_cast<size_t>(column)] = true;
  std::vector<uint32_t> bucket_last;
  TVLRVariant value;
  for (hashed->First(); !hashed->GetEof(); hashed->Next()) {
    // A row with a NULL in its key pairs with nothing.
    bool null_key = false;
    for (const int32_t column : FHashedKeyColumns) {
      hashed->GetFieldValue(value, column, false, true);
      if (value.IsNull()) {
        null_key = true;
        break;
      }
    }
    if (null_key) continue;
    const size_t first = FHashedValues.size();
    for (size_t i = 0; i < FHashedWidth; ++i) {
      TVLRVariant& kept = FHashedValues.emplace_back();
      if (!FHashedStored[i]) continue;
      hashed->GetFieldValue(value, static_cast<int32_t>(i), true, true);
      kept.Assign(&value, true);
    }
    uint32_t hash = 0;
    for (size_t k = 0; k < key_count; ++k) {
      const TVLRVariant& key = FHashedValues[first + static_cast<size_t>(FHashedKeyColumns[k])];
      TVLRBaseFieldType& type = FHashedKeyTypes[k];
      if (type == bftUnknown) type = key.DataType();
      if (!ao_join_execution::HashesAsKeyType(key, type)) FHashMixedTypes = true;
      hash = ao_join_execution::WithKeyHash(hash, key, FCaseInsensitive);
    }
    FRowHashes.push_back(hash);
    ++FHashedRows;
  }
  size_t buckets = 16;
  while (buckets < 2 * static_cast<size_t>(FHashedRows)) buckets *= 2;
  FBucketFirst.assign(buckets, kNoRow);
  bucket_last.assign(buckets, kNoRow);
  FRowNext.assign(FHashedRows, kNoRow);
  for (uint32_t row = 0; row < FHashedRows; ++row) {
    const size_t bucket = FRowHashes[row] & (buckets - 1);
    if (bucket_last[bucket] == kNoRow) {
      FBucketFirst[bucket] = row;
    } else {
      FRowNext[bucket_last[bucket]] = row;
    }
    bucket_last[bucket] = row;
  }
  FHashedAO = hashed;
}

bool TVLRAOJoin::FindFirstHashPartner() {
  FHashRow = kNoRow;
  if (FHashedRows == 0) return false;
  const TVLRIntegerArray& fields = FScanLeft ? FFields1 : FFields2;
  TVLRVariant value;
  // Values of the key columns' own types meet in one bucket when equal;
  // any other search reads every row.
  FProbeByChain = !FHashMixedTypes;
  uint32_t hash = 0;
  for (size_t k = 0; k < FProbeValues.size(); ++k) {
    GetFieldValue(value, fields.Items(static_cast<int32_t>(k)), true, true);
    if (value.IsNull()) return false;
    FProbeValues[k].Assign(&value, true);
    const TVLRBaseFieldType type = FHashedKeyTypes[k];
    if (!ao_join_execution::HashesAsKeyType(value, type)) FProbeByChain = false;
    hash = ao_join_execution::WithKeyHash(hash, value, FCaseInsensitive);
  }
  FProbeHash = hash;
  FHashRow = FProbeByChain ? FBucketFirst[hash & (FBucketFirst.size() - 1)] : 0;
  return SeekHashPartner(false);
}

uint32_t TVLRAOJoin::NextHashCandidate(uint32_t row) const {
  if (FProbeByChain) return FRowNext[row];
  return row + 1 < FHashedRows ? row + 1 : kNoRow;
}

bool TVLRAOJoin::HashedRowMatches(uint32_t row) const {
  if (FProbeByChain && FRowHashes[row] != FProbeHash) return false;
  const size_t first = static_cast<size_t>(row) * FHashedWidth;
  for (size_t k = 0; k < FProbeValues.size(); ++k) {
    // As the join's equality compares: the searched row's column first.
    const TVLRVariant& stored = FHashedValues[first + static_cast<size_t>(FHashedKeyColumns[k])];
    if (stored.Compare(FProbeValues[k], true, FCaseInsensitive, false) != cmprEqual) return false;
  }
  return true;
}

bool TVLRAOJoin::SeekHashPartner(bool advance) {
  SetNullSide(false, false);
  uint32_t row = FHashRow;
  if (advance && row != kNoRow) row = NextHashCandidate(row);
  for (; row != kNoRow; row = NextHashCandidate(row)) {
    if (HashedRowMatches(row)) {
      FHashRow = row;
      return true;
    }
  }
  FHashRow = kNoRow;
  return false;
}

void TVLRAOJoin::GetFieldValue(TVLRVariant& value, int32_t field_no, bool copy, bool access_to_hidden) {
  if (FHashRow != kNoRow && field_no >= 0 && field_no < FieldCount() && !FAllFieldsNull) {
    const TVLRFieldLink& link = FieldLink(field_no);
    if (link.AO != nullptr && link.AO == FHashedAO && link.Dataset == nullptr && !link.IsExpression &&
        (access_to_hidden || !link.IsHidden)) {
      if (!FHashedStored[static_cast<size_t>(link.FieldNo)]) {
        RaiseVLR(10310, SSqlCannotAccessHiddenField, {FTableName, link.FieldName, link.DisplayName, field_no});
      }
      value.Assign(&FHashedValues[static_cast<size_t>(FHashRow) * FHashedWidth + static_cast<size_t>(link.FieldNo)],
                   copy);
      return;
    }
  }
  TVLRAO::GetFieldValue(value, field_no, copy, access_to_hidden);
}

int64_t TVLRAOJoin::InternalGetRecordCount() {
  if (FLeftAO == nullptr || FRightAO == nullptr) return 0;
  const int64_t left = FLeftAO->GetRecordCount();
  const int64_t right = FRightAO->GetRecordCount();
  if (FDekart) return left * right;
  if (FOuterJoin) {
    if (left == 0) return right;
    if (right == 0) return left;
    return 0;
  }
  return left > 0 && right > 0 ? std::max(left, right) : 0;
}

void TVLRAOJoin::ReleaseMaterializationBuffers() {
  // A streamed child's filter and index stay on its tables until its rows
  // are all read, which is now.
  for (TVLRAO* child : {FLeftAO.get(), FRightAO.get()}) {
    if (child != nullptr && child->Streamed()) static_cast<TVLRAOJoin*>(child)->ReleaseMaterializationBuffers();
  }
  // Children released after the fill took their tables and filters along.
  if (FLeftAO != nullptr && FRightAO != nullptr && FFilterTable != nullptr && FFilterTable->GetActive()) {
    ResetJoinFilter();
    FFilterTable->Handle()->SetRandomOrder(false);
    RestoreFilterTableIndex();
  }
  FIndexChanged = false;
  FKeySearch = false;
  FKeyRunActive = false;
  FKeyBuffer.clear();
  FFilterApplied = false;
  FTempFilterExpr.reset();
  FConstList.clear();
  FEqualityList.clear();
  FScannedRecords.clear();
  ClearRowHash();
  FFilterTable = nullptr;
  FScanAO = nullptr;
  TVLRAO::ReleaseMaterializationBuffers();
}

}  // namespace vlr
