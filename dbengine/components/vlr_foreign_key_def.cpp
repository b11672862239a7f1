/*
 * Keeps foreign-key definitions in an ordered list that owns them, and finds them by position or
 * by name. Lookup by name is a linear scan in IndexOf, on which Find and the deletion by name
 * rest, so among equal names they reach the first. Adding checks nothing: a duplicate or empty
 * name is accepted. References handed out survive growth of the list, because the vector moves
 * only the owning pointers, and end when their definition is deleted, replaced or cleared.
 */
#include "dbengine/components/vlr_foreign_key_def.h"

#include <utility>

#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/rtl/exception.h"

namespace vlr {

void TVLRForeignKeyDef::Assign(const TPersistent& source) {
  const auto* def = dynamic_cast<const TVLRForeignKeyDef*>(&source);
  if (def == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  if (def == this) return;
  Name = def->Name;
  DeleteAction = def->DeleteAction;
  UpdateAction = def->UpdateAction;
  MatchType = def->MatchType;
  ReferencedTableName = def->ReferencedTableName;
  Columns = def->Columns;
}

TVLRForeignKeyDef* TVLRForeignKeyDefs::Defs(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return FDefsList[static_cast<size_t>(index)].get();
}

// Takes ownership of def and keeps the count and order of the list. def must not be null, since
// IndexOf dereferences each entry it passes.
void TVLRForeignKeyDefs::SetDefs(int32_t index, std::unique_ptr<TVLRForeignKeyDef> def) {
  CheckListIndex(index, Count());
  FDefsList[static_cast<size_t>(index)] = std::move(def);
}

TVLRForeignKeyDef& TVLRForeignKeyDefs::AddForeignKeyDef() {
  FDefsList.push_back(std::make_unique<TVLRForeignKeyDef>());
  return *FDefsList.back();
}

TVLRForeignKeyDef& TVLRForeignKeyDefs::Add(WideStringView name, WideStringView columns,
                                           WideStringView referenced_table_name, TVLRForeignKeyMatchType match_type,
                                           TVLRForeignKeyAction delete_action, TVLRForeignKeyAction update_action) {
  TVLRForeignKeyDef& def = AddForeignKeyDef();
  def.Name = WideString(name);
  def.Columns = WideString(columns);
  def.ReferencedTableName = WideString(referenced_table_name);
  def.MatchType = match_type;
  def.DeleteAction = delete_action;
  def.UpdateAction = update_action;
  return def;
}

void TVLRForeignKeyDefs::DeleteForeignKeyDef(WideStringView name) {
  const int32_t index = IndexOf(name);
  if (index < 0) RaiseVLR(11396, SCannotFindForeignKey, {name});
  FDefsList.erase(FDefsList.begin() + index);
}

void TVLRForeignKeyDefs::Delete(int32_t index) {
  if (index < 0 || index >= Count()) RaiseVLR(11397, SInvalidItemNumber, {index, Count()});
  // Later definitions move down by one: after deleting index 0 of three, the former 1 and 2 are 0
  // and 1.
  FDefsList.erase(FDefsList.begin() + index);
}

int32_t TVLRForeignKeyDefs::IndexOf(WideStringView name) const {
  const WideString upper_name = UpperCaseWide(name);
  for (size_t i = 0; i < FDefsList.size(); ++i) {
    if (UpperCaseWide(FDefsList[i]->Name) == upper_name) return static_cast<int32_t>(i);
  }
  return -1;
}

TVLRForeignKeyDef* TVLRForeignKeyDefs::Find(WideStringView name) const {
  const int32_t index = IndexOf(name);
  return index < 0 ? nullptr : FDefsList[static_cast<size_t>(index)].get();
}

void TVLRForeignKeyDefs::Assign(const TPersistent& source) {
  const auto* defs = dynamic_cast<const TVLRForeignKeyDefs*>(&source);
  if (defs == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  // Without this check the Clear below would empty the source too, and a list assigned to itself
  // would lose its definitions.
  if (defs == this) return;
  Clear();
  for (const auto& def : defs->FDefsList) AddForeignKeyDef().Assign(*def);
}

}  // namespace vlr
