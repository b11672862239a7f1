// TDataSet: fields, their binding, calculated and lookup fields, and the
// conversion between the native and the field forms of a value.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/db/blob_fields.h"
#include "platform/db/data_set.h"
#include "platform/db/database_error.h"
#include "platform/db/db_consts.h"
#include "platform/db/name_index.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/format.h"
#include "platform/rtl/sysutils.h"

namespace data_set_fields {

constexpr double kMSecsPerDay = 86400000.0;

// Types that a field and a definition may differ in and still bind: the
// fixed and the variable text forms, the auto-increment and plain integer,
// the memo kinds and the binary BLOB kinds.
int TypeFamily(TFieldType type) {
  switch (type) {
    case ftString:
    case ftFixedChar: return 1;
    case ftWideString:
    case ftFixedWideChar: return 2;
    case ftInteger:
    case ftAutoInc: return 3;
    case ftMemo:
    case ftFmtMemo: return 4;
    case ftBlob:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftGraphic: return 5;
    default: return 100 + type;
  }
}

WideString TypeText(TFieldType type) { return Format(u"TFieldType(%d)", {static_cast<int32_t>(type)}); }

std::vector<WideString> SplitNames(WideStringView names) {
  std::vector<WideString> result;
  size_t start = 0;
  while (start <= names.size()) {
    size_t end = names.find(u';', start);
    if (end == WideStringView::npos) end = names.size();
    const WideString name = Trim(names.substr(start, end - start));
    if (!name.empty()) result.push_back(name);
    start = end + 1;
  }
  return result;
}

// Native forms need at most 16 bytes beside the field's own size.
constexpr size_t kMinConvertBuffer = 16;

}  // namespace data_set_fields

void TDataSet::CreateFields() {
  // A field made here binds to its definition without looking its name up
  // again: no earlier definition has a name the same without regard to
  // case, or its field would have been found.
  struct TForgetCheck {
    bool& Checked;
    ~TForgetCheck() { Checked = false; }
  } forget{FFields.FNextNameChecked};
  if (TakeBackSpareFields()) return;
  FreeSpareFields();
  if (FSpareRoomWanted) FSpareFields.reserve(static_cast<size_t>(FFieldDefs->Count()));
  for (int32_t i = 0; i < FFieldDefs->Count(); ++i) {
    const TFieldDef& def = FFieldDefs->Items(i);
    if (FFields.FindField(def.Name) != nullptr) continue;
    // The list need not look for the name again as the field joins it.
    FFields.FNextNameChecked = true;
    TField& field = def.CreateField(*this);
    field.FMadeFromDef = i;
    field.FMadeByDataSet = true;
  }
}

TField& TDataSet::SpareField(size_t index) const { return static_cast<TField&>(*FSpareFields[index]); }

bool TDataSet::TakeBackSpareFields() {
  const size_t count = static_cast<size_t>(FFieldDefs->Count());
  if (FSpareFields.empty() || FSpareFields.size() != count || FFields.Count() != 0) return false;
  // Nothing reaches a field set aside: one still as made at the close is
  // still so, and needs only the definition's name, type and size.
  for (size_t i = 0; i < count; ++i) {
    const TField& spare = SpareField(i);
    if (!spare.FMadeByDataSet || !FFieldDefs->Items(static_cast<int32_t>(i)).MadeLike(spare)) return false;
  }
  try {
    // The names were apart in the list the fields left, and are the
    // definitions' still: they join unchecked, and the index of their
    // names comes back whole.
    FFields.FList.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      TField& field = SpareField(i);
      FFields.FList.push_back(&field);
      field.FDataSet = this;
      field.FMadeFromDef = static_cast<int32_t>(i);
    }
    InsertComponents(FSpareFields);
    FFields.TakeBackNames(FSpareNames);
  } catch (...) {
    // Those joined go with the failed open; the rest leave the list first.
    for (const std::unique_ptr<TComponent>& spare : FSpareFields) {
      if (!spare) continue;
      auto& field = static_cast<TField&>(*spare);
      field.FDataSet = nullptr;
      FFields.Remove(&field);
    }
    FreeSpareFields();
    throw;
  }
  return true;
}

bool TDataSet::SetFieldsAside() {
  std::vector<TField*>& list = FFields.FList;
  const size_t count = list.size();
  const auto owned = static_cast<size_t>(ComponentCount());
  if (count == 0 || count > owned || FSpareFields.capacity() < count) return false;
  for (size_t i = 0; i < count; ++i) {
    const TField* field = list[i];
    if (Components(static_cast<int32_t>(owned - count + i)) != field || !field->FMadeByDataSet ||
        !field->StillAsMade()) {
      return false;
    }
  }
  // Unindexed while they leave, the index of their names kept for the
  // open that takes them back.
  FFields.SetNamesAside(FSpareNames);
  if (RemoveLastComponents(count, FSpareFields) != count) {
    // A notification moved the components: those detached go, unlisted
    // first, and the rest as DestroyFields frees them.
    for (const std::unique_ptr<TComponent>& spare : FSpareFields) {
      auto& field = static_cast<TField&>(*spare);
      field.FDataSet = nullptr;
      FFields.Remove(&field);
    }
    FreeSpareFields();
    return false;
  }
  for (TField* field : list) field->FDataSet = nullptr;
  list.clear();
  return true;
}

void TDataSet::DestroyFields(bool set_aside) {
  FreeSpareFields();
  if (set_aside && SetFieldsAside()) return;
  // In place, without a list of its own: closing a dataset must not need
  // memory, or a close that fails for want of it would leave fields behind.
  // Last first, as an owner frees its components: each removal then shifts
  // neither list.
  // (A freed field's end may take others with it: the index is bounded
  // anew at each step.)
  bool all_aside = set_aside;
  for (size_t i = FFields.FList.size(); i > 0; i = std::min(i - 1, FFields.FList.size())) {
    TField* field = FFields.FList[i - 1];
    if (field->GetOwner() != this) continue;
    field->FDataSet = nullptr;
    FFields.Remove(field);
    std::unique_ptr<TComponent> owned = RemoveComponent(field);
    if (!all_aside || !owned || !field->FMadeByDataSet || !field->StillAsMade()) {
      all_aside = false;
      continue;
    }
    if (FSpareFields.size() == FSpareFields.capacity()) {
      // The next open that makes fields takes the room.
      FSpareRoomWanted = true;
      all_aside = false;
      continue;
    }
    FSpareFields.push_back(std::move(owned));
  }
  // Taken back all or none, in list order.
  if (all_aside) {
    std::reverse(FSpareFields.begin(), FSpareFields.end());
  } else {
    FreeSpareFields();
  }
}

void TDataSet::BindFields(bool binding) {
  FCalcFieldsSize = 0;
  // The definitions by name, indexed once when there are more than a few:
  // a walk of them per field would take time quadratic in the fields. Only
  // a field not made from a definition looks its own up, so the index is
  // made at the first such field.
  TNameIndex<int32_t> defs;
  const bool indexed = binding && static_cast<size_t>(FFieldDefs->Count()) >= TFields::kIndexedFrom;
  bool defs_indexed = false;
  auto index_defs = [&] {
    if (std::exchange(defs_indexed, true)) return;
    for (int32_t i = 0; i < FFieldDefs->Count(); ++i) defs.Insert(FFieldDefs->Items(i).Name, i);
  };
  for (TField* field : FFields.FList) {
    const int32_t made_from = std::exchange(field->FMadeFromDef, -1);
    if (!binding) {
      field->FFieldNo = 0;
      field->FOffset = 0;
      continue;
    }
    if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) {
      int32_t index = -1;
      if (made_from >= 0 && made_from < FFieldDefs->Count()) {
        index = made_from;
      } else if (indexed && (index_defs(), defs.Exact(field->FieldName()))) {
        const int32_t* found = defs.Find(field->FieldName());
        if (found != nullptr) index = *found;
      } else {
        index = FFieldDefs->IndexOf(field->FieldName());
      }
      if (index < 0) DatabaseError(Format(SFieldNotFound, {field->FieldName()}), this);
      const TFieldDef& def = FFieldDefs->Items(index);
      if (def.DataType != field->DataType() &&
          data_set_fields::TypeFamily(def.DataType) != data_set_fields::TypeFamily(field->DataType())) {
        DatabaseError(Format(SFieldTypeMismatch, {field->FieldName(), data_set_fields::TypeText(field->DataType()), data_set_fields::TypeText(def.DataType)}),
                      this);
      }
      field->FFieldNo = def.FieldNo();
      continue;
    }
    if (field->FieldKind() == fkLookup &&
        (field->LookupDataSet == nullptr || field->KeyFields.empty() || field->LookupKeyFields.empty() ||
         field->LookupResultField.empty())) {
      DatabaseError(Format(SLookupInfoError, {field->DisplayName()}), this);
    }
    field->FFieldNo = -1;
    field->FOffset = FCalcFieldsSize;
    FCalcFieldsSize += field->DataSize() + 1;
  }
}

void TDataSet::GetFieldList(std::vector<TField*>& list, WideStringView field_names) const {
  list.clear();
  for (const WideString& name : data_set_fields::SplitNames(field_names)) list.push_back(&FieldByName(name));
}

Variant TDataSet::FieldValues(WideStringView field_names) const {
  std::vector<TField*> fields;
  GetFieldList(fields, field_names);
  if (fields.size() == 1) return fields[0]->AsVariant();
  TSafeArray values(VT_VARIANT, {{static_cast<uint32_t>(fields.size()), 0}});
  for (size_t i = 0; i < fields.size(); ++i) values.PutElement(static_cast<uint32_t>(i), fields[i]->AsVariant());
  return Variant(std::move(values));
}

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (FCalcFieldsSize == 0 && !OnCalcFields) return;
  const TDataSetState old = SetTempState(dsCalcFields);
  FCalcBuffer = buffer;
  struct TRestore {
    TDataSet& DataSet;
    TDataSetState State;
    ~TRestore() { DataSet.RestoreState(State); }
  } restore{*this, old};
  CalculateFields(buffer);
}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
  ClearCalcFields(buffer);
  CalculateLookupFields();
  Fire(OnCalcFields);
}

void TDataSet::CalculateLookupFields() {
  for (TField* field : FFields.FList) {
    if (field->FieldKind() != fkLookup || field->LookupDataSet == nullptr) continue;
    if (!field->LookupDataSet->GetActive()) continue;
    const Variant keys = FieldValues(field->KeyFields);
    if (keys.VarType() == VT_NULL) continue;
    const Variant value = field->LookupDataSet->Lookup(field->LookupKeyFields, keys, field->LookupResultField);
    field->SetAsVariant(value);
  }
}

bool TDataSet::GetFieldData(TField* field, void* buffer, bool native_format) {
  if (native_format || buffer == nullptr) return GetFieldData(field, buffer);
  std::vector<uint8_t> native(std::max(static_cast<size_t>(field->DataSize()), data_set_fields::kMinConvertBuffer), 0);
  if (!GetFieldData(field, native.data())) return false;
  DataConvert(field, native.data(), buffer, false);
  return true;
}

void TDataSet::SetFieldData(TField* field, const void* buffer, bool native_format) {
  if (native_format || buffer == nullptr) {
    SetFieldData(field, buffer);
    return;
  }
  std::vector<uint8_t> native(std::max(static_cast<size_t>(field->DataSize()), data_set_fields::kMinConvertBuffer), 0);
  DataConvert(field, buffer, native.data(), true);
  SetFieldData(field, native.data());
}

void TDataSet::DataConvert(TField* field, const void* source, void* dest, bool to_native) {
  switch (field->DataType()) {
    case ftDate:
    case ftTime: {
      if (to_native) {
        TDateTime value = 0;
        std::memcpy(&value, source, sizeof(value));
        const TTimeStamp stamp = DateTimeToTimeStamp(value);
        const int32_t part = field->DataType() == ftDate ? stamp.Date : stamp.Time;
        std::memcpy(dest, &part, sizeof(part));
      } else {
        int32_t part = 0;
        std::memcpy(&part, source, sizeof(part));
        const TDateTime value = field->DataType() == ftDate ? TimeStampToDateTime(TTimeStamp{0, part})
                                                            : part / data_set_fields::kMSecsPerDay;
        std::memcpy(dest, &value, sizeof(value));
      }
      return;
    }
    case ftDateTime: {
      if (to_native) {
        TDateTime value = 0;
        std::memcpy(&value, source, sizeof(value));
        const TTimeStamp stamp = DateTimeToTimeStamp(value);
        const double msecs = stamp.Date * data_set_fields::kMSecsPerDay + stamp.Time;
        std::memcpy(dest, &msecs, sizeof(msecs));
      } else {
        double msecs = 0;
        std::memcpy(&msecs, source, sizeof(msecs));
        const double days = std::trunc(msecs / data_set_fields::kMSecsPerDay);
        // A damaged value must not turn into a day number out of range.
        if (!std::isfinite(days) || std::fabs(days) > 2147483647.0) throw EConvertError(SDateEncodeError);
        const TTimeStamp stamp{static_cast<int32_t>(msecs - days * data_set_fields::kMSecsPerDay), static_cast<int32_t>(days)};
        const TDateTime value = TimeStampToDateTime(stamp);
        std::memcpy(dest, &value, sizeof(value));
      }
      return;
    }
    default: std::memcpy(dest, source, static_cast<size_t>(field->DataSize()));
  }
}

void TDataSet::FreeFieldBuffers() {
  for (TField* field : FFields.FList) {
    if (field->IsBlob()) static_cast<TBlobField*>(field)->Modified = false;
  }
}
