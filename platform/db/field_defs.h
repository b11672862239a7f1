// Field definitions: what a dataset's records hold, column by column (name,
// type, size, required), from which the default fields are made. The list
// belongs to its dataset; Update reads it through the dataset's
// InitFieldDefs unless it is up to date. Changes made from outside (not
// while the dataset reads them, nor while it is loading) tell the dataset
// (DefChanged), once per BeginUpdate .. EndUpdate bracket.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/db/field_type.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/types.h"

class TComponent;
class TDataSet;
class TField;

class TFieldDef {
 public:
  TFieldDef() = default;

  WideString Name;
  TFieldType DataType = ftUnknown;
  int32_t Size = 0;
  bool Required = false;
  // The framework's faFixed attribute: a string of fixed size.
  bool Fixed = false;
  // 1-based position in the list.
  int32_t FieldNo() const { return FFieldNo; }

  // Makes a field of the class for DataType with this name, size and
  // required flag, joined to data_set's fields and owned by owner (the
  // dataset when nullptr). EDatabaseError for a type without a field class.
  TField& CreateField(TDataSet& data_set, TComponent* owner = nullptr) const;
  // Whether field has what CreateField would give a field it made from
  // this definition (type, the name exactly, size, Required). REQUIRES:
  // nothing set on field since it was made (TField::StillAsMade).
  bool MadeLike(const TField& field) const;

 private:
  friend class TFieldDefs;
  int32_t FFieldNo = 0;
};

class TFieldDefs {
 public:
  explicit TFieldDefs(TDataSet* data_set) : FDataSet(data_set) {}
  TFieldDefs(const TFieldDefs&) = delete;
  TFieldDefs& operator=(const TFieldDefs&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // REQUIRES: 0 <= index < Count(); otherwise EListError.
  TFieldDef& Items(int32_t index) const {
    if (index < 0 || index >= Count()) CheckListIndex(index, Count());
    return *FItems[static_cast<size_t>(index)];
  }
  TFieldDef& operator[](int32_t index) const { return Items(index); }
  TFieldDef& AddFieldDef();
  TFieldDef& Add(WideStringView name, TFieldType data_type, int32_t size = 0, bool required = false);
  void Clear();
  // Copies the definitions of source.
  void Assign(const TFieldDefs& source);
  // Position of the definition of that name, compared without regard to
  // case; -1 when none.
  int32_t IndexOf(WideStringView name) const;
  // EDatabaseError "Field '%s' not found" when none.
  TFieldDef& Find(WideStringView name) const;

  bool Updated() const { return FUpdated; }
  void SetUpdated(bool value) { FUpdated = value; }
  // The dataset's InitFieldDefs, unless Updated; Updated afterwards.
  void Update();

  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();

 private:
  void Changed();

  TDataSet* FDataSet;
  std::vector<std::unique_ptr<TFieldDef>> FItems;
  bool FUpdated = false;
  int32_t FUpdateCount = 0;
  int32_t FReading = 0;
  bool FChangedInUpdate = false;
};
