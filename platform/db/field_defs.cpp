/*
 * Turns column definitions into fields and keeps the list of definitions in step with its dataset.
 * Update has the dataset fill the list, and CreateField then makes a field from one definition and
 * joins it to the dataset, while MadeLike tells whether an existing field could be reused for it.
 * Changes to the list pass through Changed, which holds them back inside a BeginUpdate bracket and
 * drops them while the dataset reads or loads. The counters FUpdateCount and FReading carry that
 * state, so brackets may nest.
 */
#include "platform/db/field_defs.h"

#include <memory>

#include "platform/db/blob_fields.h"
#include "platform/db/boolean_field.h"
#include "platform/db/bytes_fields.h"
#include "platform/db/data_set.h"
#include "platform/db/database_error.h"
#include "platform/db/date_time_fields.h"
#include "platform/db/db_consts.h"
#include "platform/db/fields.h"
#include "platform/db/numeric_fields.h"
#include "platform/db/string_fields.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"
#include "platform/rtl/sysutils.h"

namespace {

// The field class of each dataset field type; nullptr for a type without one.
std::unique_ptr<TField> NewFieldOfType(TFieldType type) {
  // Where several types share a class, the type goes to the constructor so that DataType still
  // tells them apart. A type such as ftCursor ends in nullptr, which CreateField turns into an
  // error.
  switch (type) {
    case ftString:
    case ftFixedChar: return std::make_unique<TStringField>(type);
    case ftWideString:
    case ftFixedWideChar: return std::make_unique<TWideStringField>(type);
    case ftGuid: return std::make_unique<TGuidField>();
    case ftSmallint: return std::make_unique<TSmallintField>();
    case ftInteger: return std::make_unique<TIntegerField>();
    case ftWord: return std::make_unique<TWordField>();
    case ftShortint: return std::make_unique<TShortintField>();
    case ftByte: return std::make_unique<TByteField>();
    case ftLongWord: return std::make_unique<TLongWordField>();
    case ftAutoInc: return std::make_unique<TAutoIncField>();
    case ftLargeint: return std::make_unique<TLargeintField>();
    case ftFloat: return std::make_unique<TFloatField>();
    case ftCurrency: return std::make_unique<TCurrencyField>();
    case ftBoolean: return std::make_unique<TBooleanField>();
    case ftDate: return std::make_unique<TDateField>();
    case ftTime: return std::make_unique<TTimeField>();
    case ftDateTime: return std::make_unique<TDateTimeField>();
    case ftTimeStamp: return std::make_unique<TSQLTimeStampField>();
    case ftBytes: return std::make_unique<TBytesField>();
    case ftVarBytes: return std::make_unique<TVarBytesField>();
    case ftBlob:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary: return std::make_unique<TBlobField>(type);
    case ftMemo:
    case ftFmtMemo: return std::make_unique<TMemoField>(type);
    case ftWideMemo: return std::make_unique<TWideMemoField>();
    case ftGraphic: return std::make_unique<TGraphicField>();
    default: return nullptr;
  }
}

// Types whose fields take their size from the definition.
bool IsSizedFieldType(TFieldType type) {
  // ftGuid is not listed although its buffer depends on Size: a GUID field keeps the size its
  // class gives it.
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar:
    case ftBytes:
    case ftVarBytes: return true;
    default: return false;
  }
}

}  // namespace

TField& TFieldDef::CreateField(TDataSet& data_set, TComponent* owner) const {
  std::unique_ptr<TField> field = NewFieldOfType(DataType);
  if (!field) DatabaseError(Format(SUnknownFieldType, {Name}), &data_set);
  if (IsSizedFieldType(DataType)) field->SetSize(Size);
  // The name must be set before SetDataSet, because joining the list is where duplicate names are
  // refused and the name is indexed.
  field->SetFieldName(Name);
  field->Required = Required;
  // Taken before the move below empties the pointer. Until then the unique_ptr owns the field, so
  // an exception from a setter destroys it.
  TField& result = *field;
  result.SetDataSet(&data_set);
  (owner != nullptr ? owner : &data_set)->InsertComponent(std::move(field));
  return result;
}

// Names compare exactly here, unlike in IndexOf: a field "Id" is not like a definition "ID".
bool TFieldDef::MadeLike(const TField& field) const {
  // The type picks the class (NewFieldOfType); a size the definition does
  // not give stays the class's, as the caller knows (StillAsMade).
  return field.DataType() == DataType && field.FieldName() == Name &&
         (!IsSizedFieldType(DataType) || field.Size() == Size) && field.Required == Required;
}

TFieldDef& TFieldDefs::AddFieldDef() {
  FItems.push_back(std::make_unique<TFieldDef>());
  // Counted after the insertion, so the first definition gets 1. Changed runs while the definition
  // is still blank, so callers that fill it, like Add, open a bracket first.
  FItems.back()->FFieldNo = Count();
  Changed();
  return *FItems.back();
}

TFieldDef& TFieldDefs::Add(WideStringView name, TFieldType data_type, int32_t size, bool required) {
  BeginUpdate();
  TFieldDef& def = AddFieldDef();
  def.Name = WideString(name);
  def.DataType = data_type;
  def.Size = size;
  def.Required = required;
  EndUpdate();
  return def;
}

void TFieldDefs::Clear() {
  if (FItems.empty()) return;
  FItems.clear();
  Changed();
}

void TFieldDefs::Assign(const TFieldDefs& source) {
  // Clearing the list would otherwise destroy the definitions about to be copied.
  if (&source == this) return;
  BeginUpdate();
  FItems.clear();
  for (const auto& item : source.FItems) {
    TFieldDef& def = AddFieldDef();
    def.Name = item->Name;
    def.DataType = item->DataType;
    def.Size = item->Size;
    def.Required = item->Required;
    def.Fixed = item->Fixed;
  }
  // Needed for an empty source, where no AddFieldDef records the change. With three definitions
  // Changed runs four times, yet EndUpdate tells the dataset once.
  Changed();
  EndUpdate();
}

int32_t TFieldDefs::IndexOf(WideStringView name) const {
  ++field_name_lookups::tCount;
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (AnsiSameText(FItems[i]->Name, name)) return static_cast<int32_t>(i);
  }
  return -1;
}

TFieldDef& TFieldDefs::Find(WideStringView name) const {
  const int32_t index = IndexOf(name);
  if (index < 0) DatabaseError(Format(SFieldNotFound, {name}), FDataSet);
  return *FItems[static_cast<size_t>(index)];
}

void TFieldDefs::Update() {
  if (FUpdated || FDataSet == nullptr) return;
  // Keeps the definitions added by InitFieldDefs from coming back as DefChanged. The guard lowers
  // the count on an exception too; FUpdated then stays false and the next Update reads again.
  ++FReading;
  struct TDone {
    int32_t& Reading;
    ~TDone() { --Reading; }
  } done{FReading};
  FDataSet->InitFieldDefs();
  FUpdated = true;
}

void TFieldDefs::EndUpdate() {
  // Only the outermost EndUpdate reports, and one without a BeginUpdate does nothing. The count is
  // already 0 here, so Changed no longer defers.
  if (FUpdateCount > 0 && --FUpdateCount == 0 && FChangedInUpdate) {
    FChangedInUpdate = false;
    Changed();
  }
}

void TFieldDefs::Changed() {
  if (FUpdateCount > 0) {
    FChangedInUpdate = true;
    return;
  }
  if (FReading > 0 || FDataSet == nullptr || FDataSet->ComponentState().Contains(csLoading)) return;
  FDataSet->DefChanged();
}
