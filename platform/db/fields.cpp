/*
 * Keeps a dataset's fields in order and finds them by position, name or number. Short lists are
 * walked; from kIndexedFrom fields on, a name index runs beside the list, and FIndexed tells
 * whether it is valid. Adding, removing and renaming must therefore update both.
 */
#include "platform/db/fields.h"

#include <algorithm>
#include <utility>

#include "platform/db/data_set.h"
#include "platform/db/database_error.h"
#include "platform/db/db_consts.h"
#include "platform/db/field.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"
#include "platform/rtl/sysutils.h"

TField* TFields::Fields(int32_t index) const {
  CheckListIndex(index, Count());
  return FList[static_cast<size_t>(index)];
}

int32_t TFields::IndexOf(const TField* field) const {
  auto it = std::find(FList.begin(), FList.end(), field);
  return it == FList.end() ? -1 : static_cast<int32_t>(it - FList.begin());
}

int64_t TFields::NameLookups() { return field_name_lookups::tCount; }

TField* TFields::FindField(WideStringView name) const {
  ++field_name_lookups::tCount;
  // Where the index can answer for the name, a miss is final; other names fall through to the
  // walk.
  if (FIndexed && FNames.Exact(name)) {
    TField* const* field = FNames.Find(name);
    return field == nullptr ? nullptr : *field;
  }
  for (TField* field : FList) {
    if (AnsiSameText(field->FieldName(), name)) return field;
  }
  return nullptr;
}

TField& TFields::FieldByName(WideStringView name) const {
  TField* field = FindField(name);
  if (field == nullptr) DatabaseError(Format(SFieldNotFound, {name}), FDataSet);
  return *field;
}

TField* TFields::FieldByNumber(int32_t field_no) const {
  for (TField* field : FList) {
    if (field->FieldNo() == field_no && field->FieldKind() == fkData) return field;
  }
  return nullptr;
}

void TFields::Add(TField* field) {
  // Reset before anything can throw, so the waiver covers a single Add.
  const bool checked = std::exchange(FNextNameChecked, false);
  // Unnamed fields skip the check, so several may be listed.
  if (!checked && !field->FieldName().empty() && FindField(field->FieldName()) != nullptr) {
    DatabaseError(Format(SDuplicateFieldName, {field->FieldName()}), FDataSet);
  }
  FList.push_back(field);
  try {
    if (FIndexed) {
      FNames.Insert(field->FieldName(), field);
    } else if (FList.size() >= kIndexedFrom) {
      // The 16th field is already in the list, so this loop enters it too.
      for (TField* listed : FList) FNames.Insert(listed->FieldName(), listed);
      FIndexed = true;
    }
  } catch (...) {
    // Undoes the insertion, and drops a half-built index so that a later Add can start it afresh.
    FList.pop_back();
    if (!FIndexed) FNames.Clear();
    throw;
  }
}

void TFields::Remove(TField* field) {
  // From the back: a closing dataset frees its fields last first.
  if (!FList.empty() && FList.back() == field) {
    FList.pop_back();
  } else {
    const auto it = std::find(FList.rbegin(), FList.rend(), field);
    if (it == FList.rend()) return;
    // base() points one past the match: for the second of five fields it is position 2, and prev
    // gives 1.
    FList.erase(std::prev(it.base()));
  }
  if (FIndexed) FNames.Erase(field->FieldName(), field);
}

void TFields::SetNamesAside(TNameIndex<TField*>& names) {
  names.Clear();
  if (!FIndexed) return;
  std::swap(names, FNames);
  FIndexed = false;
}

void TFields::TakeBackNames(TNameIndex<TField*>& names) {
  if (names.Empty()) {
    if (FList.size() < kIndexedFrom) return;
    try {
      for (TField* listed : FList) FNames.Insert(listed->FieldName(), listed);
    } catch (...) {
      FNames.Clear();
      throw;
    }
    FIndexed = true;
    return;
  }
  std::swap(names, FNames);
  names.Clear();
  FIndexed = true;
}

void TFields::Rename(TField* field, WideStringView name) {
  // The old entry is found through the field's current name, hence the call before it changes.
  if (FIndexed) FNames.Rename(field->FieldName(), name, field);
}

void TFields::Clear() {
  FList.clear();
  FNames.Clear();
  FIndexed = false;
}
