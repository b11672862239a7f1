/*
 * Ties a table's constraint definitions to its fields and indexes and tests row images against
 * them. Definitions arrive from a stream, from an index or as the action record of a foreign key.
 * Linking turns the names in them into object ids, and the row checks look fields and indexes up
 * by those ids alone, so a definition built from names must be linked before CheckConstraints
 * meets it. Duplicate and foreign key lookups are left to the table object. A violation is raised
 * as an error; a normal return means the row passed.
 */
#include "dbengine/tables/vlr_base_constraint_manager.h"

#include <string>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/tables/vlr_base_field_manager.h"
#include "dbengine/tables/vlr_database_data.h"
#include "dbengine/tables/vlr_field_data.h"
#include "dbengine/tables/vlr_table_data.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/rtl/random.h"
#include "platform/rtl/text.h"

namespace vlr {

void TVLRBaseConstraintManager::LoadFromStream(TStream &stream) {
  FConstraintDefs.LoadFromStream(stream);
}

void TVLRBaseConstraintManager::SaveToStream(TStream &stream) const {
  FConstraintDefs.SaveToStream(stream);
}

// The caller passes the error code, so one lookup serves every constraint kind and the code still
// tells which kind failed. The dereference at the end relies on RaiseVLR not returning.
int32_t TVLRBaseConstraintManager::FieldObjectID(WideStringView field_name,
                                                 int32_t error_code) const {
  const TVLRFieldDef *field =
      FTableData->FieldManager()->FieldDefs().GetFieldDefByName(field_name);
  if (field == nullptr)
    RaiseVLR(error_code, SFieldNotFound, {field_name});
  return field->ObjectID();
}

// Shared by primary key and unique constraints, which differ here only in their error codes. The
// index is looked up before the columns, so a missing index is reported first.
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
  // The kind decides which class the definition is cast to, so ConstraintType must match the
  // object's real class.
  switch (constraint_def.ConstraintType()) {
  case ctPK:
    LinkIndexConstraint(static_cast<TVLRConstraintDefUnique &>(constraint_def),
                        30325, 30331);
    break;
  case ctUnique:
    LinkIndexConstraint(static_cast<TVLRConstraintDefUnique &>(constraint_def),
                        30326, 30332);
    break;
  // Links the columns on this table's side only; the referenced table is not looked up.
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
  // An action record's columns come, ids included, from the foreign key of another table. Looking
  // their names up among this table's fields would fail or hit the wrong field.
  case ctFKAction:
    break;
  default:
    RaiseVLR(30037, SNotImplementedYet);
  }
}

void TVLRBaseConstraintManager::LinkObjectIds() {
  for (int32_t i = 0; i < FConstraintDefs.Count(); ++i)
    LinkObjectId(*FConstraintDefs.GetDef(i));
}

// Each try appends to base, not to the last try: with "A" taken it may test "A17" and then "A502",
// never "A17502".
WideString TVLRBaseConstraintManager::FreeName(const WideString &base) const {
  WideString name = base;
  while (FConstraintDefs.GetDefByName(name) != nullptr)
    name = base + Utf8ToWide(std::to_string(Random(65535)));
  return name;
}

void TVLRBaseConstraintManager::FillConstraintAutoNames() {
  for (int32_t i = 0; i < FConstraintDefs.Count(); ++i) {
    TVLRConstraintDef &def = *FConstraintDefs.GetDef(i);
    // A name already given is kept, so a repeated call changes nothing for it.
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
    // Set at once, so later rounds see the name as taken. Two unnamed checks on column Age become
    // "$C_Check$Age" and the same text with a number behind it.
    def.SetName(FreeName(base));
  }
}

void TVLRBaseConstraintManager::AddConstraintFromIndex(
    const TVLRIndexDef &index_def) {
  TVLRConstraintDefUnique *def = nullptr;
  // Primary is tested first, so an index that is both primary and unique yields only a primary
  // key. An index that is neither yields no constraint.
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
  // The 0 is a placeholder for the column's object id, which LinkObjectId fills in below.
  for (int32_t c = 0; c < index_def.ColumnCount(); ++c)
    def->Columns.push_back({index_def.GetIndexColumn(c).FieldName(), 0});
  def->SetObjectID(FTableData->DatabaseData()->GetNewObjectId());
  // Looks the index up again by name, so it must already be among the index manager's definitions;
  // otherwise this raises 30325 or 30326.
  LinkObjectId(*def);
}

void TVLRBaseConstraintManager::DeleteConstraintForIndexID(int32_t index_id) {
  for (int32_t i = 0; i < FConstraintDefs.Count(); ++i) {
    const TVLRConstraintDef &def = *FConstraintDefs.GetDef(i);
    // The kind is tested before the cast, as only these two kinds carry an index id.
    if ((def.ConstraintType() == ctPK || def.ConstraintType() == ctUnique) &&
        static_cast<const TVLRConstraintDefUnique &>(def).IndexObjectID() ==
            index_id) {
      // The loop has to stop here: def refers to the deleted entry and the later ones may have
      // moved. So one constraint at most goes per call, and an id without a match changes nothing.
      FConstraintDefs.Delete(i);
      break;
    }
  }
}

TVLRConstraintDefForeignKeyAction *
TVLRBaseConstraintManager::AddForeignKeyAction(
    const TVLRConstraintDefForeignKeyAction &foreign_key,
    WideStringView referenced_table_name, int32_t referenced_table_object_id) {
  // A foreign key FK1 gives "FK1_Action"; while that is taken, generated names starting with
  // "FK1_Action_" are tried instead.
  WideString name = foreign_key.Name() + u"_Action";
  while (FConstraintDefs.GetDefByName(name) != nullptr)
    name = AnsiToWide(
        GenerateUniqueName(WideToAnsi(foreign_key.Name() + u"_Action_")));
  TVLRConstraintDefForeignKeyAction *action = FConstraintDefs.AddFKAction();
  action->SetName(name);
  action->SetObjectID(FTableData->DatabaseData()->GetNewObjectId());
  action->SetReferencedTableName(referenced_table_name);
  action->SetReferencedTableObjectID(referenced_table_object_id);
  // The name and object id lead back to the foreign key, so it must have both before this call.
  action->SetReferencedFKName(foreign_key.Name());
  action->SetReferencedFKObjectID(foreign_key.ObjectID());
  action->Columns = foreign_key.Columns;
  action->SetDeleteAction(foreign_key.DeleteAction());
  action->SetUpdateAction(foreign_key.UpdateAction());
  action->SetMatchType(foreign_key.MatchType());
  return action;
}

// ---- checking a row ----------------------------------------------------------

const TVLRFieldDef &
TVLRBaseConstraintManager::FieldByObjectID(int32_t object_id,
                                           int32_t error_code,
                                           int32_t &field_no) const {
  const TVLRFieldDefs &fields = FTableData->FieldManager()->FieldDefs();
  // The field's number is handed back too, because IsFieldNull works by number while the
  // definition gives the offset and size.
  field_no = fields.GetDefNumberByObjectId(object_id);
  if (field_no < 0)
    RaiseVLR(error_code, SFieldNumberNotFound, {object_id});
  return *fields.GetDef(field_no);
}

void TVLRBaseConstraintManager::CheckUniqueKey(
    const TVLRConstraintDefUnique &constraint_def, int32_t session_id,
    const void *new_record_buffer, const void *old_record_buffer,
    bool to_insert, const TVLRRecordID &current_record_id) {
  const bool primary = constraint_def.ConstraintType() == ctPK;
  if (primary) {
    // Nulls are refused before the duplicate lookup, so a null key part reports 30330 and not a
    // duplicate. A unique constraint skips this loop and leaves nulls to IsUniqueConstraintFailed.
    for (const TVLRConstraintColumn &column : constraint_def.Columns) {
      int32_t field_no = 0;
      const TVLRFieldDef &field =
          FieldByObjectID(column.ColumnObjectID, 30329, field_no);
      if (IsFieldNull(new_record_buffer, field_no))
        RaiseVLR(30330, SConstraintValueCannotBeNull,
                 {constraint_def.Name(), field.Name()});
    }
  }
  if (!FTableData->IsUniqueConstraintFailed(
          session_id, constraint_def.IndexObjectID(), new_record_buffer,
          old_record_buffer, to_insert, current_record_id))
    return;
  if (primary)
    RaiseVLR(30319, SPrimaryKeyDuplicate, {constraint_def.Name()});
  RaiseVLR(30320, SUniqueDuplicate, {constraint_def.Name()});
}

void TVLRBaseConstraintManager::CheckRange(
    const TVLRConstraintDefCheck &constraint_def,
    const void *new_record_buffer) const {
  int32_t field_no = 0;
  const TVLRFieldDef &field =
      FieldByObjectID(constraint_def.ColumnObjectID(), 30028, field_no);
  // A null passes whatever the bounds are, and the field's bytes are not read for it.
  if (IsFieldNull(new_record_buffer, field_no))
    return;
  TVLRVariant value;
  value.SetData(const_cast<uint8_t *>(static_cast<const uint8_t *>(
                                          new_record_buffer)) +
                    field.MemoryOffset(),
                field.MemoryDataSize(), field.BaseFieldType(), false);
  // The bound on the left: as typed values compare, the two meet at their
  // common type, case-sensitive and ascending, as key parts do.
  const TVLRVariant &min_value = constraint_def.MinValue();
  // The bound itself is allowed: with a minimum of 1, the value 1 compares equal and passes, while
  // for 0 the bound is greater and 30029 is raised. A null bound means no limit on that side.
  if (!min_value.IsNull() &&
      min_value.Compare(value, false, false, false) == cmprGreater)
    RaiseVLR(30029, SCheckBelowMinimum,
             {constraint_def.Name(), field.Name(), min_value.GetAsWideString()});
  // The mirror case: with a maximum of 10, the value 10 passes, and for 11 the bound is lower,
  // which raises 30030.
  const TVLRVariant &max_value = constraint_def.MaxValue();
  if (!max_value.IsNull() &&
      max_value.Compare(value, false, false, false) == cmprLower)
    RaiseVLR(30030, SCheckAboveMaximum,
             {constraint_def.Name(), field.Name(), max_value.GetAsWideString()});
}

void TVLRBaseConstraintManager::CheckConstraints(
    TVLRCursor &cursor, int32_t session_id, const void *new_record_buffer,
    const void *old_record_buffer, bool to_insert,
    const TVLRRecordID &current_record_id, bool skip_fk_check) {
  // The first violation raises and ends the loop, so a row that breaks several constraints reports
  // the one defined first.
  for (int32_t i = 0; i < FConstraintDefs.Count(); ++i) {
    const TVLRConstraintDef &def = *FConstraintDefs.GetDef(i);
    switch (def.ConstraintType()) {
    case ctPK:
    case ctUnique:
      CheckUniqueKey(static_cast<const TVLRConstraintDefUnique &>(def),
                     session_id, new_record_buffer, old_record_buffer,
                     to_insert, current_record_id);
      break;
    case ctFK:
      // The flag is tested first, which spares the lookup when the check is skipped. Unlike the
      // other kinds, this one is given the cursor and not new_record_buffer.
      if (!skip_fk_check &&
          FTableData->IsForeignKeyConstraintFailed(
              cursor, static_cast<const TVLRConstraintDefForeignKey &>(def)))
        RaiseVLR(11420, SForeignKeyViolated,
                 {def.Name(), FTableData->TableName()});
      break;
    case ctNotNull: {
      int32_t field_no = 0;
      const TVLRFieldDef &field = FieldByObjectID(
          static_cast<const TVLRConstraintDefNotNull &>(def).ColumnObjectID(),
          30024, field_no);
      if (IsFieldNull(new_record_buffer, field_no))
        RaiseVLR(30026, SConstraintValueCannotBeNull,
                 {def.Name(), field.Name()});
      break;
    }
    case ctCheck:
      CheckRange(static_cast<const TVLRConstraintDefCheck &>(def),
                 new_record_buffer);
      break;
    // Describes what follows from changes to referenced rows and sets no condition on the row
    // image itself.
    case ctFKAction:
      break;
    // An unknown kind raises, so a row is not accepted with a constraint left untested.
    default:
      RaiseVLR(30036, SNotImplementedYet);
    }
  }
}

} // namespace vlr
