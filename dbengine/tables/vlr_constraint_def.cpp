/*
 * Loads, saves and copies a table's constraint definitions and the list that holds them. A
 * definition is stored as a run of coded items, base class items first, so each load must read in
 * exactly the order its save writes. The list puts a type item before each definition; loading
 * reads it to choose the class through AddOfType, and copying a list takes the same route before
 * calling Assign. The list also keeps two flags, one for foreign keys and one for foreign key
 * actions, which the adders set and Delete works out again.
 */
#include "dbengine/tables/vlr_constraint_def.h"

#include <utility>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/tables/vlr_metadata_format.h"
#include "dbengine/tables/vlr_tables_messages.h"

namespace vlr {

namespace {

// ColumnCount Int32, then per column ColumnObjectID Int32 and ColumnName WS.
// Columns are appended as they are read, so a damaged count costs no memory.
void LoadColumns(std::vector<TVLRConstraintColumn>& columns, TStream& stream, const TVLRItemCodes& count_codes,
                 const TVLRItemCodes& id_codes, const TVLRItemCodes& name_codes) {
  // A count of zero or less leaves the list empty, because the old columns are cleared before the
  // loop.
  const auto count = LoadItem<int32_t>(stream, count_codes);
  columns.clear();
  for (int32_t i = 0; i < count; ++i) {
    TVLRConstraintColumn column;
    column.ColumnObjectID = LoadItem<int32_t>(stream, id_codes);
    column.ColumnName = LoadTextItem(stream, name_codes);
    columns.push_back(std::move(column));
  }
}

void SaveColumns(const std::vector<TVLRConstraintColumn>& columns, TStream& stream, const TVLRItemCodes& count_codes,
                 const TVLRItemCodes& id_codes, const TVLRItemCodes& name_codes) {
  // The count goes first because LoadColumns has nothing else to tell it where the columns end.
  SaveItem(stream, static_cast<int32_t>(columns.size()), count_codes);
  for (const TVLRConstraintColumn& column : columns) {
    SaveItem(stream, column.ColumnObjectID, id_codes);
    SaveTextItem(stream, column.ColumnName, name_codes);
  }
}

}  // namespace

void TVLRConstraintDef::Assign(const TVLRMetaObjectDef& source) {
  TVLRMetaObjectDef::Assign(source);
  // When source is of another class the cast gives null: the base part is still copied and the
  // fields of this class keep their values. The Assign methods below follow the same pattern at
  // each level.
  if (const auto* constraint = dynamic_cast<const TVLRConstraintDef*>(&source)) {
    // The type is copied along with the rest, so the target should already be of the class that
    // belongs to it; AddOfType sees to that when a list is copied.
    FConstraintType = constraint->FConstraintType;
  }
}

void TVLRConstraintDefColumn::Assign(const TVLRMetaObjectDef& source) {
  TVLRConstraintDef::Assign(source);
  if (const auto* column = dynamic_cast<const TVLRConstraintDefColumn*>(&source)) {
    FColumnName = column->FColumnName;
    FColumnObjectID = column->FColumnObjectID;
  }
}

void TVLRConstraintDefColumn::LoadColumn(TStream& stream, const TVLRItemCodes& id_codes,
                                         const TVLRItemCodes& name_codes) {
  // The codes come from the caller, so not-null and check constraints share this layout while each
  // marks the items with its own codes.
  FColumnObjectID = LoadItem<int32_t>(stream, id_codes);
  FColumnName = LoadTextItem(stream, name_codes);
}

void TVLRConstraintDefColumn::SaveColumn(TStream& stream, const TVLRItemCodes& id_codes,
                                         const TVLRItemCodes& name_codes) const {
  SaveItem(stream, FColumnObjectID, id_codes);
  SaveTextItem(stream, FColumnName, name_codes);
}

void TVLRConstraintDefNotNull::LoadFromStream(TStream& stream) {
  TVLRConstraintDef::LoadFromStream(stream);
  LoadColumn(stream, kCodesNotNullColumnID, kCodesNotNullColumnName);
}

void TVLRConstraintDefNotNull::SaveToStream(TStream& stream) const {
  TVLRConstraintDef::SaveToStream(stream);
  SaveColumn(stream, kCodesNotNullColumnID, kCodesNotNullColumnName);
}

void TVLRConstraintDefCheck::Assign(const TVLRMetaObjectDef& source) {
  TVLRConstraintDefColumn::Assign(source);
  if (const auto* check = dynamic_cast<const TVLRConstraintDefCheck*>(&source)) {
    FMinValue.Assign(&check->FMinValue, true);
    FMaxValue.Assign(&check->FMaxValue, true);
  }
}

void TVLRConstraintDefCheck::LoadFromStream(TStream& stream) {
  TVLRConstraintDef::LoadFromStream(stream);
  LoadColumn(stream, kCodesCheckColumnID, kCodesCheckColumnName);
  // Both limits are read by the same call with no codes to tell them apart here, so the minimum
  // must come first, as SaveToStream writes it.
  FMinValue.LoadFromStream(stream);
  FMaxValue.LoadFromStream(stream);
}

void TVLRConstraintDefCheck::SaveToStream(TStream& stream) const {
  TVLRConstraintDef::SaveToStream(stream);
  SaveColumn(stream, kCodesCheckColumnID, kCodesCheckColumnName);
  FMinValue.SaveToStream(stream);
  FMaxValue.SaveToStream(stream);
}

void TVLRConstraintDefUnique::Assign(const TVLRMetaObjectDef& source) {
  TVLRConstraintDef::Assign(source);
  if (const auto* unique = dynamic_cast<const TVLRConstraintDefUnique*>(&source)) {
    FIndexName = unique->FIndexName;
    FIndexObjectID = unique->FIndexObjectID;
    // The vector is copied with its elements, so later changes to one definition's columns do not
    // show in the other.
    Columns = unique->Columns;
  }
}

void TVLRConstraintDefUnique::LoadFromStream(TStream& stream) {
  TVLRConstraintDef::LoadFromStream(stream);
  // Here the object id comes before the name, while the foreign key action below stores the name
  // before the id in both of its pairs.
  FIndexObjectID = LoadItem<int32_t>(stream, kCodesUniqueIndexID);
  FIndexName = LoadTextItem(stream, kCodesUniqueIndexName);
  LoadColumns(Columns, stream, kCodesUniqueColumnCount, kCodesUniqueColumnID, kCodesUniqueColumnName);
}

void TVLRConstraintDefUnique::SaveToStream(TStream& stream) const {
  TVLRConstraintDef::SaveToStream(stream);
  SaveItem(stream, FIndexObjectID, kCodesUniqueIndexID);
  SaveTextItem(stream, FIndexName, kCodesUniqueIndexName);
  SaveColumns(Columns, stream, kCodesUniqueColumnCount, kCodesUniqueColumnID, kCodesUniqueColumnName);
}

void TVLRConstraintDefForeignKeyAction::Assign(const TVLRMetaObjectDef& source) {
  TVLRConstraintDef::Assign(source);
  if (const auto* action = dynamic_cast<const TVLRConstraintDefForeignKeyAction*>(&source)) {
    FReferencedTableName = action->FReferencedTableName;
    FReferencedTableObjectID = action->FReferencedTableObjectID;
    FReferencedFKName = action->FReferencedFKName;
    FReferencedFKObjectID = action->FReferencedFKObjectID;
    FDeleteAction = action->FDeleteAction;
    FUpdateAction = action->FUpdateAction;
    FMatchType = action->FMatchType;
    Columns = action->Columns;
  }
}

void TVLRConstraintDefForeignKeyAction::LoadFromStream(TStream& stream) {
  // The order of items is part of the stored form: the referenced table, the referenced key, the
  // two actions, the match type and last the columns. A change here needs the same change in
  // SaveToStream.
  TVLRConstraintDef::LoadFromStream(stream);
  FReferencedTableName = LoadTextItem(stream, kCodesFKTableName);
  FReferencedTableObjectID = LoadItem<int32_t>(stream, kCodesFKTableID);
  FReferencedFKName = LoadTextItem(stream, kCodesFKName);
  FReferencedFKObjectID = LoadItem<int32_t>(stream, kCodesFKID);
  FDeleteAction = LoadItem<TVLRConstraintForeignKeyAction>(stream, kCodesFKDeleteAction);
  FUpdateAction = LoadItem<TVLRConstraintForeignKeyAction>(stream, kCodesFKUpdateAction);
  FMatchType = LoadItem<TVLRConstraintForeignKeyMatchType>(stream, kCodesFKMatchType);
  LoadColumns(Columns, stream, kCodesFKColumnCount, kCodesFKColumnID, kCodesFKColumnName);
}

void TVLRConstraintDefForeignKeyAction::SaveToStream(TStream& stream) const {
  TVLRConstraintDef::SaveToStream(stream);
  SaveTextItem(stream, FReferencedTableName, kCodesFKTableName);
  SaveItem(stream, FReferencedTableObjectID, kCodesFKTableID);
  SaveTextItem(stream, FReferencedFKName, kCodesFKName);
  SaveItem(stream, FReferencedFKObjectID, kCodesFKID);
  SaveItem(stream, FDeleteAction, kCodesFKDeleteAction);
  SaveItem(stream, FUpdateAction, kCodesFKUpdateAction);
  SaveItem(stream, FMatchType, kCodesFKMatchType);
  SaveColumns(Columns, stream, kCodesFKColumnCount, kCodesFKColumnID, kCodesFKColumnName);
}

TVLRConstraintDefNotNull* TVLRConstraintDefs::AddNotNull() { return AddNew<TVLRConstraintDefNotNull>(); }
TVLRConstraintDefCheck* TVLRConstraintDefs::AddCheck() { return AddNew<TVLRConstraintDefCheck>(); }
TVLRConstraintDefPrimary* TVLRConstraintDefs::AddPK() { return AddNew<TVLRConstraintDefPrimary>(); }
TVLRConstraintDefUnique* TVLRConstraintDefs::AddUnique() { return AddNew<TVLRConstraintDefUnique>(); }

TVLRConstraintDefForeignKey* TVLRConstraintDefs::AddFK() {
  // Set here so that loading and copying, which add through AddOfType, bring the flag up to date
  // without further work.
  FForeignKeysExists = true;
  return AddNew<TVLRConstraintDefForeignKey>();
}

TVLRConstraintDefForeignKeyAction* TVLRConstraintDefs::AddFKAction() {
  // The two queries on actions at the end answer false at once while this flag is unset, so an
  // action definition added without it would go unnoticed.
  FForeignKeysActionsExists = true;
  return AddNew<TVLRConstraintDefForeignKeyAction>();
}

// Goes through the adders instead of calling AddNew itself, because two of them also set the
// list's flags.
TVLRConstraintDef* TVLRConstraintDefs::AddOfType(TVLRConstraintType constraint_type) {
  switch (constraint_type) {
    case ctPK:
      return AddPK();
    case ctFK:
      return AddFK();
    case ctUnique:
      return AddUnique();
    case ctNotNull:
      return AddNotNull();
    case ctCheck:
      return AddCheck();
    case ctFKAction:
      return AddFKAction();
  }
  // Reached for a value that is none of the listed types, such as an unknown number read from a
  // stream. The callers turn the null into their own error.
  return nullptr;
}

void TVLRConstraintDefs::LoadFromStream(TStream& stream) {
  // Both flags start from false and are set again by the adders as the definitions come in.
  FForeignKeysExists = false;
  FForeignKeysActionsExists = false;
  // The base class must run first, since it supplies FLoadedItemCount for the loop.
  TVLRMetaObjectDefs::LoadFromStream(stream);
  for (int32_t i = 0; i < FLoadedItemCount; ++i) {
    const auto constraint_type = LoadItem<TVLRConstraintType>(stream, kCodesConstraintType);
    TVLRConstraintDef* def = AddOfType(constraint_type);
    // The load cannot skip an unknown type, because without the class there is no telling where
    // its items end.
    if (def == nullptr) RaiseVLR(30316, SUnknownConstraintType, {static_cast<int32_t>(constraint_type)});
    def->LoadFromStream(stream);
  }
}

void TVLRConstraintDefs::SaveToStream(TStream& stream) const {
  TVLRMetaObjectDefs::SaveToStream(stream);
  for (int32_t i = 0; i < Count(); ++i) {
    const TVLRConstraintDef* def = GetDef(i);
    // The type is written by the list and not by the definition, since the loader needs it before
    // it has an object to load into.
    SaveItem(stream, def->ConstraintType(), kCodesConstraintType);
    def->SaveToStream(stream);
  }
}

void TVLRConstraintDefs::Assign(const TVLRMetaObjectDefs& source) {
  // Without this test, assigning a list to itself would clear the very definitions it is about to
  // copy.
  if (&source == this) return;
  Clear();
  FForeignKeysExists = false;
  FForeignKeysActionsExists = false;
  for (int32_t i = 0; i < source.Count(); ++i) {
    const TVLRMetaObjectDef* source_def = source.GetDef(i);
    const auto* constraint = dynamic_cast<const TVLRConstraintDef*>(source_def);
    // A source definition that is no constraint and one of unknown type both end as null and raise
    // 30035; the definitions copied before it stay in this list.
    TVLRConstraintDef* def = constraint == nullptr ? nullptr : AddOfType(constraint->ConstraintType());
    if (def == nullptr) RaiseVLR(30035, SNotImplementedYet);
    def->Assign(*source_def);
  }
}

void TVLRConstraintDefs::Delete(int32_t index) {
  TVLRMetaObjectDefs::Delete(index);
  // The flags are worked out from what remains, since another definition of the same type may be
  // left: with two ctFK entries, deleting one keeps FForeignKeysExists true.
  FForeignKeysExists = false;
  FForeignKeysActionsExists = false;
  for (int32_t i = 0; i < Count(); ++i) {
    if (GetDef(i)->ConstraintType() == ctFK) FForeignKeysExists = true;
    if (GetDef(i)->ConstraintType() == ctFKAction) FForeignKeysActionsExists = true;
  }
}

// Takes the definitions for which IsForeignKey holds out of this list. Those of type ctFK are
// copied to dest first, the others are dropped, and with a null dest all of them are just removed.
void TVLRConstraintDefs::ExtractForeignKeys(TVLRConstraintDefs* dest) {
  int32_t i = 0;
  while (i < Count()) {
    const TVLRConstraintDef* def = GetDef(i);
    if (!def->IsForeignKey()) {
      ++i;
      continue;
    }
    // The copy must come before Delete, as def points at the entry that is about to go.
    if (def->ConstraintType() == ctFK && dest != nullptr) dest->AddFK()->Assign(*def);
    // The index stays where it is because the next definition moves into this place. With a
    // primary key followed by two foreign keys, index 1 is deleted twice and the loop ends with
    // one entry left.
    Delete(i);
  }
}

namespace {

// Tells whether some foreign key action definition has an action other than cfkaNoAction;
// action_of picks which of its actions is looked at.
template <class Action>
bool AnyActionDoes(const TVLRConstraintDefs& defs, Action action_of) {
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const auto* action = dynamic_cast<const TVLRConstraintDefForeignKeyAction*>(defs.GetDef(i));
    // The type is tested besides the class, so an object of this class that carries another type
    // does not count.
    if (action != nullptr && action->ConstraintType() == ctFKAction && action_of(*action) != cfkaNoAction) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool TVLRConstraintDefs::ForeignKeysActionsUpdateExists() const {
  // The flag only says that action definitions exist and saves the walk when there are none. Their
  // actions must still be read, since all may be cfkaNoAction.
  if (!FForeignKeysActionsExists) return false;
  return AnyActionDoes(*this, [](const TVLRConstraintDefForeignKeyAction& a) { return a.UpdateAction(); });
}

bool TVLRConstraintDefs::ForeignKeysActionsDeleteExists() const {
  // Update and delete are answered apart: a single definition with a delete action and
  // cfkaNoAction for update gives true here and false above.
  if (!FForeignKeysActionsExists) return false;
  return AnyActionDoes(*this, [](const TVLRConstraintDefForeignKeyAction& a) { return a.DeleteAction(); });
}

}  // namespace vlr
