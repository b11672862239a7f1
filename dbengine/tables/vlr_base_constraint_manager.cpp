#include "dbengine/tables/vlr_base_constraint_manager.h"

#include <string>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/tables/vlr_base_field_manager.h"
#include "dbengine/tables/vlr_database_data.h"
#include "dbengine/tables/vlr_table_data.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/rtl/random.h"
#include "platform/rtl/text.h"

namespace vlr {

void TVLRBaseConstraintManager::LoadFromStream(TStream &stream) {
  FConstraintDefs.LoadFromStream(stream);
  if (FConstraintDefs.Count() > 0)
    FEmpty = false;
}

void TVLRBaseConstraintManager::SaveToStream(TStream &stream) const {
  FConstraintDefs.SaveToStream(stream);
}

int32_t TVLRBaseConstraintManager::FieldObjectID(WideStringView field_name,
                                                 int32_t error_code) const {
  const TVLRFieldDef *field =
      FTableData->FieldManager()->FieldDefs().GetFieldDefByName(field_name);
  if (field == nullptr)
    RaiseVLR(error_code, SFieldNotFound, {field_name});
  return field->ObjectID();
}

void TVLRBaseConstraintManager::LinkIndexConstraint(
    TVLRConstraintDefUnique &constraint_def, int32_t index_error,
    int32_t field_error) {
  const TVLRIndexDef *index =
      FTableData->IndexManager()->IndexDefs().GetIndexDefByName(
          constraint_def.IndexName());
  if (index == nullptr)
    RaiseVLR(index_error, SConstraintIndexNotFound,
             {constraint_def.IndexName()});
  constraint_def.SetIndexObjectID(index->ObjectID());
  for (TVLRConstraintColumn &column : constraint_def.Columns)
    column.ColumnObjectID = FieldObjectID(column.ColumnName, field_error);
}

void TVLRBaseConstraintManager::LinkObjectId(
    TVLRConstraintDef &constraint_def) {
  switch (constraint_def.ConstraintType()) {
  case ctPK:
    LinkIndexConstraint(static_cast<TVLRConstraintDefUnique &>(constraint_def),
                        30325, 30331);
    break;
  case ctUnique:
    LinkIndexConstraint(static_cast<TVLRConstraintDefUnique &>(constraint_def),
                        30326, 30332);
    break;
  case ctFK:
    for (TVLRConstraintColumn &column :
         static_cast<TVLRConstraintDefForeignKey &>(constraint_def).Columns)
      column.ColumnObjectID = FieldObjectID(column.ColumnName, 11419);
    break;
  case ctNotNull:
  case ctCheck: {
    auto &column_def = static_cast<TVLRConstraintDefColumn &>(constraint_def);
    column_def.SetColumnObjectID(FieldObjectID(column_def.ColumnName(), 30027));
    break;
  }
  case ctFKAction:
    break;
  default:
    RaiseVLR(30037, SNotImplementedYet);
  }
}

void TVLRBaseConstraintManager::LinkObjectIds() {
  for (int32_t i = 0; i < FConstraintDefs.Count(); ++i)
    LinkObjectId(*FConstraintDefs.GetDef(i));
  FEmpty = FConstraintDefs.Count() == 0;
}

WideString TVLRBaseConstraintManager::FreeName(const WideString &base) const {
  WideString name = base;
  while (FConstraintDefs.GetDefByName(name) != nullptr)
    name = base + Utf8ToWide(std::to_string(Random(65535)));
  return name;
}

void TVLRBaseConstraintManager::FillConstraintAutoNames() {
  for (int32_t i = 0; i < FConstraintDefs.Count(); ++i) {
    TVLRConstraintDef &def = *FConstraintDefs.GetDef(i);
    if (!def.Name().empty())
      continue;
    WideString base;
    switch (def.ConstraintType()) {
    case ctFK:
    case ctFKAction:
      base = AnsiToWide(GenerateUniqueName("FOREIGN_KEY_"));
      break;
    case ctNotNull:
      base = u"$C_NotNull$" +
             static_cast<TVLRConstraintDefColumn &>(def).ColumnName();
      break;
    case ctCheck:
      base = u"$C_Check$" +
             static_cast<TVLRConstraintDefColumn &>(def).ColumnName();
      break;
    default:
      RaiseVLR(30038, SNotImplementedYet);
    }
    def.SetName(FreeName(base));
  }
}

void TVLRBaseConstraintManager::AddConstraintFromIndex(
    const TVLRIndexDef &index_def) {
  TVLRConstraintDefUnique *def = nullptr;
  if (index_def.Primary()) {
    def = FConstraintDefs.AddPK();
  } else if (index_def.Unique()) {
    def = FConstraintDefs.AddUnique();
  } else {
    return;
  }
  def->SetName(index_def.Name());
  def->SetIndexName(index_def.Name());
  def->SetIndexObjectID(index_def.ObjectID());
  for (int32_t c = 0; c < index_def.ColumnCount(); ++c)
    def->Columns.push_back({index_def.GetIndexColumn(c).FieldName(), 0});
  def->SetObjectID(FTableData->DatabaseData()->GetNewObjectId());
  LinkObjectId(*def);
  FEmpty = false;
}

void TVLRBaseConstraintManager::DeleteConstraintForIndexID(int32_t index_id) {
  for (int32_t i = 0; i < FConstraintDefs.Count(); ++i) {
    const TVLRConstraintDef &def = *FConstraintDefs.GetDef(i);
    if ((def.ConstraintType() == ctPK || def.ConstraintType() == ctUnique) &&
        static_cast<const TVLRConstraintDefUnique &>(def).IndexObjectID() ==
            index_id) {
      FConstraintDefs.Delete(i);
      break;
    }
  }
  FEmpty = FConstraintDefs.Count() == 0;
}

TVLRConstraintDefForeignKeyAction *
TVLRBaseConstraintManager::AddForeignKeyAction(
    const TVLRConstraintDefForeignKeyAction &foreign_key,
    WideStringView referenced_table_name, int32_t referenced_table_object_id) {
  WideString name = foreign_key.Name() + u"_Action";
  while (FConstraintDefs.GetDefByName(name) != nullptr)
    name = AnsiToWide(
        GenerateUniqueName(WideToAnsi(foreign_key.Name() + u"_Action_")));
  TVLRConstraintDefForeignKeyAction *action = FConstraintDefs.AddFKAction();
  action->SetName(name);
  action->SetObjectID(FTableData->DatabaseData()->GetNewObjectId());
  action->SetReferencedTableName(referenced_table_name);
  action->SetReferencedTableObjectID(referenced_table_object_id);
  action->SetReferencedFKName(foreign_key.Name());
  action->SetReferencedFKObjectID(foreign_key.ObjectID());
  action->Columns = foreign_key.Columns;
  action->SetDeleteAction(foreign_key.DeleteAction());
  action->SetUpdateAction(foreign_key.UpdateAction());
  action->SetMatchType(foreign_key.MatchType());
  FEmpty = false;
  return action;
}

} // namespace vlr
