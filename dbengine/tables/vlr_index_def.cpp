/*
 * Holds, copies, stores and searches index definitions. A definition owns its columns in key
 * order, and each column keeps a CRC of its name beside the name so that FindField can compare
 * numbers first. Loading and saving walk the same sequence of items, so a change to one needs the
 * same change in the other. The collection leaves temporary definitions out when it writes, and
 * answers which index serves a list of fields, directions and case rules.
 */
#include "dbengine/tables/vlr_index_def.h"

#include <utility>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/tables/vlr_metadata_format.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/rtl/exception.h"

namespace vlr {

// Loading, Assign and AssignByNames all set the name through here, which keeps the CRC in step
// with it; a stale CRC would make FindField miss the column.
void TVLRIndexColumn::SetFieldName(WideStringView value) {
  FFieldName = WideString(value);
  FNameCRC = DefNameCRC(FFieldName);
}

void TVLRIndexColumn::LoadFromStream(TStream& stream) {
  SetFieldName(LoadTextItem(stream, kCodesIndexColumnName));
  FDescending = LoadItem<uint8_t>(stream, kCodesIndexColumnDescending);
  FCaseInsensitive = LoadItem<uint8_t>(stream, kCodesIndexColumnCaseInsensitive);
}

void TVLRIndexColumn::SaveToStream(TStream& stream) const {
  SaveTextItem(stream, FFieldName, kCodesIndexColumnName);
  SaveItem(stream, FDescending, kCodesIndexColumnDescending);
  SaveItem(stream, FCaseInsensitive, kCodesIndexColumnCaseInsensitive);
}

void TVLRIndexColumn::Assign(const TVLRIndexColumn& source) {
  SetFieldName(source.FFieldName);
  FDescending = source.FDescending;
  FCaseInsensitive = source.FCaseInsensitive;
}

void TVLRIndexDef::Assign(const TVLRMetaObjectDef& source) {
  TVLRMetaObjectDef::Assign(source);
  const auto* index = dynamic_cast<const TVLRIndexDef*>(&source);
  // A source of another kind has given its base part by now; the index part of this definition
  // stays as it was.
  if (index == nullptr) return;
  FIndexType = index->FIndexType;
  FUnique = index->FUnique;
  FPrimary = index->FPrimary;
  SetRootPageNo(index->RootPageNo());
  FTemporary = index->FTemporary;
  // Columns are matched in number first and then copied value by value, so two definitions never
  // share a column object.
  SetColumnCount(index->ColumnCount());
  for (int32_t i = 0; i < ColumnCount(); ++i) GetIndexColumn(i).Assign(index->GetIndexColumn(i));
}

void TVLRIndexDef::LoadFromStream(TStream& stream) {
  TVLRMetaObjectDef::LoadFromStream(stream);
  // The stream holds no temporary flag, so an object that is loaded again must drop its old one
  // here.
  FTemporary = 0;
  FIndexType = LoadItem<TVLRIndexType>(stream, kCodesIndexType);
  FUnique = LoadItem<uint8_t>(stream, kCodesIndexUnique);
  FPrimary = LoadItem<uint8_t>(stream, kCodesIndexPrimary);
  // The count precedes the root page number in the stream although the columns follow both, so it
  // waits in a local until the loop.
  const auto column_count = LoadItem<int32_t>(stream, kCodesIndexColumnCount);
  FIndexColumns.clear();
  SetRootPageNo(LoadItem<int32_t>(stream, kCodesIndexRootPageNo));
  for (int32_t i = 0; i < column_count; ++i) {
    auto column = std::make_unique<TVLRIndexColumn>();
    column->LoadFromStream(stream);
    FIndexColumns.push_back(std::move(column));
  }
}

void TVLRIndexDef::SaveToStream(TStream& stream) const {
  TVLRMetaObjectDef::SaveToStream(stream);
  SaveItem(stream, FIndexType, kCodesIndexType);
  SaveItem(stream, FUnique, kCodesIndexUnique);
  SaveItem(stream, FPrimary, kCodesIndexPrimary);
  SaveItem(stream, ColumnCount(), kCodesIndexColumnCount);
  SaveItem(stream, RootPageNo(), kCodesIndexRootPageNo);
  for (const auto& column : FIndexColumns) column->SaveToStream(stream);
}

void TVLRIndexDef::SetColumnCount(int32_t value) {
  if (value < 0) throw ERangeError(SRangeError);
  const auto count = static_cast<size_t>(value);
  // Going from 3 columns to 1 frees columns 1 and 2. Growth moves only the pointers, so references
  // to existing columns stay valid.
  if (count < FIndexColumns.size()) {
    FIndexColumns.resize(count);
    return;
  }
  while (FIndexColumns.size() < count) FIndexColumns.push_back(std::make_unique<TVLRIndexColumn>());
}

// The column can be changed even through a const definition, because constness does not pass
// through the owning pointer.
TVLRIndexColumn& TVLRIndexDef::GetIndexColumn(int32_t index) const {
  if (index < 0 || index >= ColumnCount()) throw ERangeError(SRangeError);
  return *FIndexColumns[static_cast<size_t>(index)];
}

int32_t TVLRIndexDef::FindField(WideStringView field_name) const {
  const uint32_t crc = DefNameCRC(field_name);
  const WideString upper = UpperCaseWide(field_name);
  for (int32_t i = 0; i < ColumnCount(); ++i) {
    const TVLRIndexColumn& column = GetIndexColumn(i);
    // Different names can share a CRC, so a hit is confirmed by the text; the column's name is
    // upper-cased only after the CRC agrees.
    if (column.NameCRC() == crc && UpperCaseWide(column.FieldName()) == upper) return i;
  }
  return -1;
}

void TVLRIndexDef::AssignByNames(const TVLRWideStringList& field_names, const TVLRWideStringList& asc_desc_list,
                                 const TVLRWideStringList& case_sensitivity_list) {
  const int32_t count = field_names.Count();
  if (asc_desc_list.Count() != count) RaiseVLR(10278, SDifferentListsLength, {count, asc_desc_list.Count()});
  if (case_sensitivity_list.Count() != count) {
    RaiseVLR(10279, SDifferentListsLength, {count, case_sensitivity_list.Count()});
  }
  // Reached only when both counts agree, so lists of unequal length leave the old columns
  // untouched.
  SetColumnCount(count);
  for (int32_t i = 0; i < count; ++i) {
    TVLRIndexColumn& column = GetIndexColumn(i);
    column.SetFieldName(field_names.GetStrings(i));
    column.SetDescending(asc_desc_list.GetStrings(i) == u"DESC");
    column.SetCaseInsensitive(case_sensitivity_list.GetStrings(i) == u"NO_CASE");
  }
}

// Creates the element type that the static casts in GetIndexDef and AddCreated rely on.
TVLRMetaObjectDef* TVLRIndexDefs::InternalAddCreated() { return AddNew<TVLRIndexDef>(); }

void TVLRIndexDefs::LoadFromStream(TStream& stream) {
  // Runs first because the loop takes FLoadedItemCount from it. A definition joins the collection
  // only once it is read whole, so a failure leaves no half-read one behind.
  TVLRMetaObjectDefs::LoadFromStream(stream);
  for (int32_t i = 0; i < FLoadedItemCount; ++i) {
    auto def = std::make_unique<TVLRIndexDef>();
    def->LoadFromStream(stream);
    Add(std::move(def));
  }
}

void TVLRIndexDefs::SaveToStream(TStream& stream) const {
  // The count stands before the definitions, so it needs a pass of its own with the same filter as
  // the writing pass. Five definitions with two temporary ones store 3 and then three definitions.
  int32_t stored_count = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    if (!GetIndexDef(i)->Temporary()) ++stored_count;
  }
  SaveItem(stream, stored_count, TVLRItemCodes{kIndexCollectionCountWriteCode, kCodesCollectionCount.Read});
  for (int32_t i = 0; i < Count(); ++i) {
    const TVLRIndexDef* def = GetIndexDef(i);
    if (!def->Temporary()) def->SaveToStream(stream);
  }
}

namespace {

// Whether column serves a field asked for with these direction and case texts.
bool ColumnServes(const TVLRIndexColumn& column, const WideString& upper_name, const WideString& direction,
                  const WideString& case_rule) {
  if (UpperCaseWide(column.FieldName()) != upper_name) return false;
  if (direction == u"ASC" && column.Descending()) return false;
  if (direction == u"DESC" && !column.Descending()) return false;
  if (case_rule == u"CASE" && column.CaseInsensitive()) return false;
  if (case_rule == u"NO_CASE" && !column.CaseInsensitive()) return false;
  return true;
}

}  // namespace

int32_t TVLRIndexDefs::FindIndex(const TVLRWideStringList* field_names, const TVLRWideStringList* asc_desc_list,
                                 const TVLRWideStringList* case_sensitivity_list) const {
  if (field_names == nullptr) RaiseVLR(10389, SNilPointerOccured);
  if (asc_desc_list == nullptr) RaiseVLR(10390, SNilPointerOccured);
  if (case_sensitivity_list == nullptr) RaiseVLR(10391, SNilPointerOccured);
  const int32_t k = field_names->Count();
  if (asc_desc_list->Count() != k) RaiseVLR(10276, SDifferentListsLength, {k, asc_desc_list->Count()});
  if (case_sensitivity_list->Count() != k) {
    RaiseVLR(10277, SDifferentListsLength, {k, case_sensitivity_list->Count()});
  }
  for (int32_t d = 0; d < Count(); ++d) {
    const TVLRIndexDef& def = *GetIndexDef(d);
    // An index may have more columns than asked for: fields (A) are served by an index on (A, B),
    // but (B) is not, since columns are compared from the front. With empty lists the inner loop
    // never runs and the first definition matches.
    if (def.ColumnCount() < k) continue;
    bool matches = true;
    for (int32_t i = 0; i < k && matches; ++i) {
      matches = ColumnServes(def.GetIndexColumn(i), UpperCaseWide(field_names->GetStrings(i)),
                             asc_desc_list->GetStrings(i), case_sensitivity_list->GetStrings(i));
    }
    if (matches) return def.ObjectID();
  }
  return -1;
}

TVLRIndexDef* TVLRIndexDefs::FindPrimaryIndex() const {
  for (int32_t i = 0; i < Count(); ++i) {
    if (GetIndexDef(i)->Primary()) return GetIndexDef(i);
  }
  return nullptr;
}

}  // namespace vlr
