/*
 * Keeps an ordered list of field definitions and finds them by name without regard to case. The
 * list owns each definition through its own pointer, so a reference from AddFieldDef, Add or Defs
 * survives further additions and ends when that definition is deleted or replaced. Copying a list
 * copies each definition member by member.
 */
#include "dbengine/components/vlr_adv_field_def.h"

#include <utility>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/rtl/exception.h"

namespace vlr {

// Members are copied by hand, so a new one must be added here too, or copied lists lose its value.
void TVLRAdvFieldDef::Assign(const TVLRAdvFieldDef& source) {
  if (&source == this) return;
  Name = source.Name;
  DataType = source.DataType;
  Required = source.Required;
  Size = source.Size;
  FDefaultValue.Assign(&source.FDefaultValue, true);
  FMinValue.Assign(&source.FMinValue, true);
  FMaxValue.Assign(&source.FMaxValue, true);
  BlobCompressionAlgorithm = source.BlobCompressionAlgorithm;
  BlobCompressionMode = source.BlobCompressionMode;
  BlobBlockSize = source.BlobBlockSize;
  AutoincIncrement = source.AutoincIncrement;
  AutoincInitialValue = source.AutoincInitialValue;
  AutoincMinValue = source.AutoincMinValue;
  AutoincMaxValue = source.AutoincMaxValue;
  AutoincCycled = source.AutoincCycled;
}

TVLRAdvFieldDef& TVLRAdvFieldDefs::Defs(int32_t index) const {
  CheckListIndex(index, Count());
  return *FDefsList[static_cast<size_t>(index)];
}

// The former definition at index is destroyed. def must not be null, since the searches
// dereference every entry.
void TVLRAdvFieldDefs::SetDefs(int32_t index, std::unique_ptr<TVLRAdvFieldDef> def) {
  CheckListIndex(index, Count());
  FDefsList[static_cast<size_t>(index)] = std::move(def);
}

TVLRAdvFieldDef& TVLRAdvFieldDefs::AddFieldDef() {
  FDefsList.push_back(std::make_unique<TVLRAdvFieldDef>());
  return *FDefsList.back();
}

// The name is not checked for duplicates; IndexOf finds the first of several equal ones.
TVLRAdvFieldDef& TVLRAdvFieldDefs::Add(WideStringView name, TVLRAdvancedFieldType data_type, int32_t size,
                                       bool required) {
  TVLRAdvFieldDef& def = AddFieldDef();
  def.Name = WideString(name);
  def.DataType = data_type;
  def.Size = size;
  def.Required = required;
  return def;
}

void TVLRAdvFieldDefs::DeleteFieldDef(WideStringView field_name) {
  const int32_t index = IndexOf(field_name);
  if (index < 0) RaiseVLR(30349, SFieldNotFound, {field_name});
  // Definitions behind the deleted one move down by one index.
  FDefsList.erase(FDefsList.begin() + index);
}

int32_t TVLRAdvFieldDefs::IndexOf(WideStringView name) const {
  // Equal upper-cased names are what a CRC match confirmed by the names
  // comes to; the CRC would only save comparisons.
  const WideString upper_name = UpperCaseWide(name);
  for (size_t i = 0; i < FDefsList.size(); ++i) {
    const WideString& def_name = FDefsList[i]->Name;
    // The exact comparison comes first and spares upper-casing a name that is spelled the same.
    if (def_name == name || UpperCaseWide(def_name) == upper_name) return static_cast<int32_t>(i);
  }
  return -1;
}

TVLRAdvFieldDef* TVLRAdvFieldDefs::Find(WideStringView name) const {
  const int32_t index = IndexOf(name);
  return index < 0 ? nullptr : FDefsList[static_cast<size_t>(index)].get();
}

bool TVLRAdvFieldDefs::IsVarcharExists() const {
  for (const auto& def : FDefsList) {
    if (def->DataType == aftString || def->DataType == aftWideString) return true;
  }
  return false;
}

void TVLRAdvFieldDefs::Assign(const TVLRAdvFieldDefs& source) {
  // Without this check, Clear would empty the source before it is copied.
  if (&source == this) return;
  Clear();
  for (const auto& def : source.FDefsList) AddFieldDef().Assign(*def);
}

}  // namespace vlr
