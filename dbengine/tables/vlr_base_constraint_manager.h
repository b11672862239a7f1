// A table's constraint definitions: loaded and saved with its metadata,
// linked to the object ids of its fields and indexes, named when unnamed,
// and the foreign-key action records a referenced table keeps.
#pragma once

#include <cstdint>

#include "dbengine/tables/vlr_table_manager_interfaces.h"

namespace vlr {

class TVLRFieldDef;
class TVLRTableData;

class TVLRBaseConstraintManager : public IVLRConstraintManager {
public:
  explicit TVLRBaseConstraintManager(TVLRTableData *table_data)
      : FTableData(table_data) {}

  TVLRConstraintDefs &ConstraintDefs() override { return FConstraintDefs; }
  // True while the table has no constraint definitions. Counted, not kept
  // in a flag, so that definitions added or deleted by the table object
  // directly (foreign keys and their actions) count at once.
  bool Empty() const override { return FConstraintDefs.Count() == 0; }

  void LoadFromStream(TStream &stream);
  void SaveToStream(TStream &stream) const;
  // The names in the definition become object ids: for a primary key the
  // index (30325) and the fields (30331), for a unique one 30326 and 30332,
  // for a foreign key the fields (11419), for NOT NULL and CHECK the field
  // (30027). Another kind than these and an action record raises 30037.
  void LinkObjectId(TVLRConstraintDef &constraint_def);
  void LinkObjectIds() override;
  // NOT NULL and CHECK take "$C_NotNull$<column>" and "$C_Check$<column>",
  // foreign keys and action records a unique "FOREIGN_KEY_..." name; a
  // random number is appended while the name is taken. An unnamed primary
  // key or unique constraint raises 30038.
  void FillConstraintAutoNames() override;
  void AddConstraintFromIndex(const TVLRIndexDef &index_def) override;
  void DeleteConstraintForIndexID(int32_t index_id) override;
  // Called on the referenced table's manager: the record of what its row
  // changes must do to the rows of the foreign key's table.
  TVLRConstraintDefForeignKeyAction *
  AddForeignKeyAction(const TVLRConstraintDefForeignKeyAction &foreign_key,
                      WideStringView referenced_table_name,
                      int32_t referenced_table_object_id) override;
  // In definition order: primary key (30329 for a column without field,
  // 30330 for a null, 30319 for a duplicate), foreign key (11420, unless
  // skip_fk_check), unique (30320), NOT NULL (30024, 30026), CHECK (30028;
  // 30029 below the minimum, 30030 above the maximum; a null passes; the
  // bound meets the field's type as typed values compare, 30044 when they
  // cannot). An unknown kind raises 30036.
  void CheckConstraints(TVLRCursor &cursor, int32_t session_id,
                        const void *new_record_buffer,
                        const void *old_record_buffer, bool to_insert,
                        const TVLRRecordID &current_record_id,
                        bool skip_fk_check) override;

private:
  int32_t FieldObjectID(WideStringView field_name, int32_t error_code) const;
  void LinkIndexConstraint(TVLRConstraintDefUnique &constraint_def,
                           int32_t index_error, int32_t field_error);
  // The field with that object id and its number; error_code when none.
  const TVLRFieldDef &FieldByObjectID(int32_t object_id, int32_t error_code,
                                      int32_t &field_no) const;
  void CheckUniqueKey(const TVLRConstraintDefUnique &constraint_def,
                      int32_t session_id, const void *new_record_buffer,
                      const void *old_record_buffer, bool to_insert,
                      const TVLRRecordID &current_record_id);
  void CheckRange(const TVLRConstraintDefCheck &constraint_def,
                  const void *new_record_buffer) const;
  // base, or base followed by a random number, that no definition is named.
  WideString FreeName(const WideString &base) const;

  TVLRConstraintDefs FConstraintDefs;
  TVLRTableData *FTableData;
};

} // namespace vlr
