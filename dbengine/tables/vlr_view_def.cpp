/*
 * Keeps view definitions together with the tables and views each one reads, streams them, and
 * finds or removes the views that depend on a name. Inside a definition the child names and their
 * CRCs are parallel arrays, filled together or rebuilt after a load, and RefersTo relies on equal
 * indexes. The collection builds its searches and both kinds of removal on RefersTo.
 */
#include "dbengine/tables/vlr_view_def.h"

#include <utility>
#include <vector>

#include "dbengine/foundation/vlr_stream_routines.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/tables/vlr_metadata_format.h"
#include "platform/rtl/clock.h"

namespace vlr {

TVLRViewDef::TVLRViewDef(WideStringView name, WideStringView select_statement,
                         const TVLRWideStringList& children_names, const TVLRWideStringList* column_names,
                         bool with_check_option, WideStringView comment)
    : TVLRMetaObjectDef(0),
      FSelectStatement(select_statement),
      FComment(comment),
      FWithCheckOption(with_check_option),
      FCreationDate(Now()) {
  SetName(name);
  for (int32_t i = 0; i < children_names.Count(); ++i) AddChild(children_names.GetStrings(i));
  if (column_names == nullptr) return;
  for (int32_t i = 0; i < column_names->Count(); ++i) FColumnNames.Add(column_names->GetStrings(i));
}

void TVLRViewDef::Assign(const TVLRMetaObjectDef& source) {
  TVLRMetaObjectDef::Assign(source);
  const auto* view = dynamic_cast<const TVLRViewDef*>(&source);
  if (view == nullptr) return;
  FSelectStatement = view->FSelectStatement;
  FWithCheckOption = view->FWithCheckOption;
  // Both child arrays are copied: taking one alone would pair a name with another child's CRC in
  // RefersTo.
  FChildrenCRC.Assign(view->FChildrenCRC);
  FChildrenNames.Assign(&view->FChildrenNames);
  FColumnNames.Assign(&view->FColumnNames);
  FCreationDate = view->FCreationDate;
}

void TVLRViewDef::AddChild(WideStringView name) {
  FChildrenNames.Add(name);
  // The cast keeps the bits: CRC 0xFFFFFFFF is stored as -1, and FindChild and RefersTo cast the
  // same way before they compare.
  FChildrenCRC.Append(static_cast<int32_t>(DefNameCRC(name)));
}

void TVLRViewDef::RebuildChildrenCRC() {
  // Emptied first, or a second load would append behind the old CRCs and break the pairing.
  FChildrenCRC.SetSize(0);
  for (int32_t i = 0; i < FChildrenNames.Count(); ++i) {
    FChildrenCRC.Append(static_cast<int32_t>(DefNameCRC(FChildrenNames.GetString(i))));
  }
}

void TVLRViewDef::LoadFromStream(TStream& stream) {
  TVLRMetaObjectDef::LoadFromStream(stream);
  FSelectStatement = LoadTextItem(stream, kCodesViewSelect);
  FComment = LoadTextItem(stream, kCodesViewComment);
  LoadBooleanFromStream(FWithCheckOption, stream, kCodesViewCheckOption.Read);
  FChildrenNames.LoadFromStream(stream);
  RebuildChildrenCRC();
  FColumnNames.LoadFromStream(stream);
}

// LoadFromStream reads these fields in the same order, so a change here needs its twin there.
void TVLRViewDef::SaveToStream(TStream& stream) const {
  TVLRMetaObjectDef::SaveToStream(stream);
  SaveTextItem(stream, FSelectStatement, kCodesViewSelect);
  SaveTextItem(stream, FComment, kCodesViewComment);
  SaveBooleanToStream(FWithCheckOption, stream, kCodesViewCheckOption.Write);
  FChildrenNames.SaveToStream(stream, false);
  FColumnNames.SaveToStream(stream, false);
}

// Two names can share a CRC, so true is only a hint; RefersTo settles it by comparing the names.
bool TVLRViewDef::FindChild(uint32_t crc) const { return FChildrenCRC.IsValueExists(static_cast<int32_t>(crc)); }

bool TVLRViewDef::RefersTo(WideStringView name) const {
  const auto crc = static_cast<int32_t>(DefNameCRC(name));
  const WideString upper = UpperCaseWide(name);
  for (int32_t i = 0; i < FChildrenCRC.ItemCount(); ++i) {
    if (FChildrenCRC.Items(i) == crc && UpperCaseWide(FChildrenNames.GetString(i)) == upper) return true;
  }
  return false;
}

TVLRMetaObjectDef* TVLRViewDefs::InternalAddCreated() { return AddNew<TVLRViewDef>(); }

void TVLRViewDefs::LoadFromStream(TStream& stream) {
  TVLRMetaObjectDefs::LoadFromStream(stream);
  for (int32_t i = 0; i < FLoadedItemCount; ++i) InternalAddCreated()->LoadFromStream(stream);
}

void TVLRViewDefs::SaveToStream(TStream& stream) const {
  TVLRMetaObjectDefs::SaveToStream(stream);
  for (int32_t i = 0; i < Count(); ++i) GetDef(i)->SaveToStream(stream);
}

bool TVLRViewDefs::FindChildren(WideStringView name) const {
  for (int32_t i = 0; i < Count(); ++i) {
    if (GetDef(i)->RefersTo(name)) return true;
  }
  return false;
}

void TVLRViewDefs::DeleteChildren(WideStringView name) {
  int32_t i = 0;
  while (i < Count()) {
    if (GetDef(i)->RefersTo(name)) {
      // The next view moves down to i, so i advances only when nothing was removed.
      Delete(i);
    } else {
      ++i;
    }
  }
}

void TVLRViewDefs::DeleteDependents(WideStringView name) {
  // A work list that grows while it is walked. With V1 reading T and V2 reading V1, dropping T
  // takes it from {T} to {T, V1} to {T, V1, V2}. Each name added costs the collection a view, so
  // the loop ends even when views read each other.
  std::vector<WideString> removed{WideString(name)};
  for (size_t next = 0; next < removed.size(); ++next) {
    int32_t i = 0;
    while (i < Count()) {
      if (GetDef(i)->RefersTo(removed[next])) {
        // The name is copied before Delete removes the definition that holds it.
        removed.push_back(GetDef(i)->Name());
        Delete(i);
      } else {
        ++i;
      }
    }
  }
}

}  // namespace vlr
