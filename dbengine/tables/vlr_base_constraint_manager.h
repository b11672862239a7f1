// A table's constraint definitions: loaded and saved with its metadata,
// linked to the object ids of its fields and indexes, named when unnamed,
// and the foreign-key action records a referenced table keeps.
#pragma once

#include <cstdint>

#include "dbengine/tables/vlr_table_manager_interfaces.h"

namespace vlr {

class TVLRTableData;

class TVLRBaseConstraintManager : public IVLRConstraintManager {
public:
  explicit TVLRBaseConstraintManager(TVLRTableData *table_data)
      : FTableData(table_data) {}

  TVLRConstraintDefs &ConstraintDefs() override { return FConstraintDefs; }
  // True while the table has no constraint definitions.
  bool Empty() const { return FEmpty; }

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
                      int32_t referenced_table_object_id);

private:
  int32_t FieldObjectID(WideStringView field_name, int32_t error_code) const;
  void LinkIndexConstraint(TVLRConstraintDefUnique &constraint_def,
                           int32_t index_error, int32_t field_error);
  // base, or base followed by a random number, that no definition is named.
  WideString FreeName(const WideString &base) const;

  TVLRConstraintDefs FConstraintDefs;
  TVLRTableData *FTableData;
  bool FEmpty = true;
};

} // namespace vlr
