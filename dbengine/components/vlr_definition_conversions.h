// The conversions between the three ways the dataset components describe a
// table: the framework's field and index definitions (TFieldDefs,
// TIndexDefs), the components' own (TVLRAdvFieldDefs, TVLRForeignKeyDefs)
// and the engine's metadata (TVLRFieldDefs, TVLRIndexDefs,
// TVLRConstraintDefs). Table creation, definition reading and index and
// foreign-key maintenance go through them.
//
// Types travel through the engine's type table (vlr_field_types.h), whose
// first matching row decides: a framework type comes back as the framework
// type of the first row of its advanced type (ftFixedWideChar as
// ftWideString, every BLOB kind as ftBlob), and ftGuid always becomes a
// fixed char of 38 (the text of a GUID in braces). In the engine a required
// column is a NOT NULL constraint, a column's limits a CHECK constraint, and
// a primary or unique index a PRIMARY KEY or UNIQUE constraint; the
// constraints name their columns and are linked to object ids by the table
// that stores them.
//
// Every routine that fills a list clears it first (ConstraintDefsToForeign-
// KeyDefs when asked) and raises EVLRException with the codes below; a
// failure leaves the target list partly filled.
// REQUIRES: the engine's memory manager is acquired (values are copied).
#pragma once

#include <cstdint>

#include "dbengine/components/vlr_adv_field_def.h"
#include "dbengine/components/vlr_foreign_key_def.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/tables/vlr_constraint_def.h"
#include "dbengine/tables/vlr_field_def.h"
#include "dbengine/tables/vlr_index_def.h"
#include "platform/db/field_defs.h"
#include "platform/db/index_defs.h"

namespace vlr {

// Name, type and size of each definition. 30289 for a framework type the
// type table lacks.
void FieldDefsToEngineFieldDefs(const TFieldDefs& field_defs, TVLRFieldDefs& engine_field_defs);
// Name, type, size and required flag of each definition; 30289 likewise.
void FieldDefsToAdvFieldDefs(const TFieldDefs& field_defs, TVLRAdvFieldDefs& adv_field_defs);
// Name, framework type (ftUnknown where the table has none), size and
// required flag of each definition.
void AdvFieldDefsToFieldDefs(const TVLRAdvFieldDefs& adv_field_defs, TFieldDefs& field_defs);

// A table's engine metadata from the component definitions: one engine
// field per definition with every setting (a text type without a size gets
// 20 characters); unless fields_only, a NOT NULL constraint per required
// column, a CHECK constraint per column with a minimum or a maximum (both
// values), and the constraints of the primary and unique indexes among
// index_defs. field_defs and constraint_defs are cleared first.
void AdvFieldDefsToEngineDefs(const TVLRAdvFieldDefs& adv_field_defs, TVLRFieldDefs& field_defs,
                              const TVLRIndexDefs& index_defs, TVLRConstraintDefs& constraint_defs,
                              bool fields_only);
// Appends a PRIMARY KEY constraint for a primary index, a UNIQUE constraint
// for a unique one, named after the index and over its columns, and
// returns it; null (nothing added) for any other index.
TVLRConstraintDef* IndexDefToConstraintDef(const TVLRIndexDef& index_def, TVLRConstraintDefs& constraint_defs);

// The component definitions of engine fields and their NOT NULL and CHECK
// constraints. A constraint's column is found by its object id in
// lookup_defs, whose positions are those of field_defs (a table's own
// definitions serve as both): 30032 (NOT NULL) or 30031 (CHECK) "Field #%d
// not found" when it is not there. Key and foreign-key constraints are
// skipped; a constraint of another kind raises 30039 "Not implemented yet".
void EngineDefsToAdvFieldDefs(const TVLRFieldDefs& field_defs, const TVLRFieldDefs& lookup_defs,
                              const TVLRConstraintDefs& constraint_defs, TVLRAdvFieldDefs& adv_field_defs);
// Name, framework type and size of each engine field; a field is required
// when a NOT NULL constraint names its object id (others are ignored).
void EngineDefsToFieldDefs(const TVLRFieldDefs& engine_field_defs, const TVLRConstraintDefs& constraint_defs,
                           TFieldDefs& field_defs);

// An engine foreign-key constraint (object id -1, columns unresolved) from a
// component definition. 11418 when its column list names no column.
void ForeignKeyDefToConstraintDef(const TVLRForeignKeyDef& foreign_key_def,
                                  TVLRConstraintDefForeignKey& constraint_def);
// Appends one foreign-key constraint per definition, in order.
void ForeignKeyDefsToConstraintDefs(const TVLRForeignKeyDefs& foreign_key_defs,
                                    TVLRConstraintDefs& constraint_defs);
// Appends a definition per foreign-key constraint (columns joined with
// ";"), after clearing the list when clear is set.
void ConstraintDefsToForeignKeyDefs(const TVLRConstraintDefs& constraint_defs, TVLRForeignKeyDefs& foreign_key_defs,
                                    bool clear);
// Every definition referencing old_name (compared upper-cased) references
// new_name.
void RenameReferencedTableInForeignKeys(WideStringView old_name, WideStringView new_name,
                                        TVLRForeignKeyDefs& foreign_key_defs);

// The engine indexes of framework index definitions. Each needs a name
// (20048 "Invalid index name '%s'") and fields (20049 "Cannot find index
// field '%s'"), and every field must be defined in field_defs or in
// adv_field_defs (either may be null): 20050 with the name otherwise. A
// column is descending when the descending-fields list names it, or when
// the options hold ixDescending and that list is empty; case-insensitive
// likewise with its list and ixCaseInsensitive.
void IndexDefsToEngineIndexDefs(const TIndexDefs& index_defs, TVLRIndexDefs& engine_index_defs,
                                const TFieldDefs* field_defs, const TVLRAdvFieldDefs* adv_field_defs);
// Framework index definitions of engine indexes: fields, descending fields
// and case-insensitive fields as ";"-joined names, ixPrimary and ixUnique.
void EngineIndexDefsToIndexDefs(const TVLRIndexDefs& engine_index_defs, TIndexDefs& index_defs);

// Whether a definition is named name (compared upper-cased).
bool FieldDefsHasName(const TFieldDefs& field_defs, WideStringView name);
// The names of a field list in order: "," separates as ";" does, each name
// trimmed (an empty part is an empty name, a final separator adds none).
// The list is cleared first.
void SplitFieldList(TVLRWideStringList& list, WideStringView field_list);

}  // namespace vlr
