/*
 * Converts field, index and foreign key definitions between the framework's lists, the components'
 * advanced definitions and the engine's own. The engine keeps NOT NULL, minimum and maximum,
 * primary and unique keys as constraints, while the other side keeps them as field attributes or
 * index options, so several conversions make two passes: fields first, then the constraints that
 * refer to them. Index columns are checked against field definitions, so those must be filled
 * before indexes are converted. Column names travel as one semicolon-separated string on the
 * component side and as separate columns in the engine. No state is kept between calls.
 */
#include "dbengine/components/vlr_definition_conversions.h"

#include <memory>
#include <utility>
#include <vector>

#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_field_types.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/rtl/sysutils.h"

namespace vlr {

// Helpers of this file only.
namespace defconv {

// The text of a GUID in braces.
constexpr int32_t kGuidSize = 38;
// The size a text column of the component definitions gets when none is
// given.
constexpr int32_t kDefaultStringSize = 20;

// The advanced type and size of a framework definition.
void EngineTypeOf(const TFieldDef& def, TVLRAdvancedFieldType& type, int32_t& size) {
  // A GUID is stored as text, so its own Size is ignored: 36 digits and hyphens plus two braces
  // make the 38 characters.
  if (def.DataType == ftGuid) {
    type = aftChar;
    size = kGuidSize;
    return;
  }
  type = FieldTypeToAdvancedFieldType(def.DataType);
  size = def.Size;
}

// A value with no case of its own becomes the default match type instead of raising, here and in
// the reverse conversion.
TVLRConstraintForeignKeyMatchType ToEngine(TVLRForeignKeyMatchType value) {
  switch (value) {
    case fkmtFull: return cfkmtFull;
    case fkmtPartial: return cfkmtPartial;
    default: return cfkmtDefault;
  }
}

TVLRForeignKeyMatchType FromEngine(TVLRConstraintForeignKeyMatchType value) {
  switch (value) {
    case cfkmtFull: return fkmtFull;
    case cfkmtPartial: return fkmtPartial;
    default: return fkmtDefault;
  }
}

// No action has its own case because it is a different setting from the default; folding it into
// the default branch would lose it on the way to the engine and back.
TVLRConstraintForeignKeyAction ToEngine(TVLRForeignKeyAction value) {
  switch (value) {
    case fkaCascade: return cfkaCascade;
    case fkaSetNull: return cfkaSetNull;
    case fkaSetDefault: return cfkaSetDefault;
    case fkaNoAction: return cfkaNoAction;
    default: return cfkaDefault;
  }
}

TVLRForeignKeyAction FromEngine(TVLRConstraintForeignKeyAction value) {
  switch (value) {
    case cfkaCascade: return fkaCascade;
    case cfkaSetNull: return fkaSetNull;
    case cfkaSetDefault: return fkaSetDefault;
    case cfkaNoAction: return fkaNoAction;
    default: return fkaDefault;
  }
}

// Whether the list holds name (compared upper-cased).
bool ListHasName(const TVLRWideStringList& list, WideStringView name) {
  // The sought name is upper-cased once, ahead of the loop, so only the list entries are converted
  // on each pass.
  const WideString upper_name = UpperCaseWide(name);
  for (int32_t i = 0; i < list.Count(); ++i) {
    if (UpperCaseWide(list.GetStrings(i)) == upper_name) return true;
  }
  return false;
}

// Reverses SplitFieldList: A and B give "A;B", and no names give an empty text. The round trip
// holds for names without a comma, a semicolon or outer blanks, since splitting treats those as
// separators or trims them.
WideString JoinNames(const std::vector<WideString>& names) {
  WideString text;
  for (const WideString& name : names) {
    if (!text.empty()) text += u';';
    text += name;
  }
  return text;
}

// Whether a column of an index over these definitions may be named name.
bool IsDefinedField(WideStringView name, const TFieldDefs* field_defs, const TVLRAdvFieldDefs* adv_field_defs) {
  // Either list may be null and is then passed over. With both null no name is accepted, so an
  // index conversion needs at least one of them.
  return (field_defs != nullptr && FieldDefsHasName(*field_defs, name)) ||
         (adv_field_defs != nullptr && adv_field_defs->IndexOf(name) >= 0);
}

// Fills one engine index from a framework index and raises on a missing name, an empty field list
// or a column that neither field list knows. The column check runs inside the loop, after
// engine_def has been partly filled, so after an exception the caller must drop engine_def.
void IndexDefToEngineIndexDef(const TIndexDef& def, TVLRIndexDef& engine_def, const TFieldDefs* field_defs,
                              const TVLRAdvFieldDefs* adv_field_defs) {
  if (def.Name.empty()) RaiseVLR(20048, SInvalidIndexName, {u""});
  if (def.Fields.empty()) RaiseVLR(20049, SCompCannotFindIndexField, {u""});
  engine_def.SetName(def.Name);
  engine_def.SetIndexType(itBTree);
  engine_def.SetUnique(def.Options.Contains(ixUnique));
  engine_def.SetPrimary(def.Options.Contains(ixPrimary));
  TVLRWideStringList fields(0, 100, 10);
  TVLRWideStringList descending(0, 100, 10);
  TVLRWideStringList case_insensitive(0, 100, 10);
  SplitFieldList(fields, def.Fields);
  SplitFieldList(descending, def.DescFields);
  SplitFieldList(case_insensitive, def.CaseInsFields);
  // The option covers the whole index only when no columns are listed. For fields "A;B" with
  // ixDescending, an empty DescFields makes both columns descending, while DescFields "B" makes
  // only B so. A column listed there is descending even without the option. Case insensitivity
  // follows the same rule.
  const bool all_descending = def.Options.Contains(ixDescending) && descending.Count() == 0;
  const bool all_case_insensitive = def.Options.Contains(ixCaseInsensitive) && case_insensitive.Count() == 0;
  // The count is set before the loop because GetIndexColumn reaches the columns by position.
  engine_def.SetColumnCount(fields.Count());
  for (int32_t i = 0; i < fields.Count(); ++i) {
    const WideString name = fields.GetStrings(i);
    if (!IsDefinedField(name, field_defs, adv_field_defs)) RaiseVLR(20050, SCompCannotFindIndexField, {name});
    TVLRIndexColumn& column = engine_def.GetIndexColumn(i);
    column.SetFieldName(name);
    // The flags are looked up by name, not by position, so DescFields may list its columns in
    // another order than Fields. A name there that is not an index column has no effect.
    column.SetDescending(all_descending || ListHasName(descending, name));
    column.SetCaseInsensitive(all_case_insensitive || ListHasName(case_insensitive, name));
  }
}

}  // namespace defconv

// Carries over name, type and size only. Required is not passed on, because the engine holds it as
// a NOT NULL constraint and this conversion has no constraint list to put it in.
void FieldDefsToEngineFieldDefs(const TFieldDefs& field_defs, TVLRFieldDefs& engine_field_defs) {
  engine_field_defs.Clear();
  for (int32_t i = 0; i < field_defs.Count(); ++i) {
    const TFieldDef& def = field_defs[i];
    TVLRAdvancedFieldType type = aftUnknown;
    int32_t size = 0;
    defconv::EngineTypeOf(def, type, size);
    TVLRFieldDef& engine_def = *engine_field_defs.AddCreated();
    engine_def.SetName(def.Name);
    engine_def.SetFieldDefDataType(type, size);
  }
}

// The advanced definitions have a Required attribute of their own, so unlike the engine conversion
// above this one keeps it.
void FieldDefsToAdvFieldDefs(const TFieldDefs& field_defs, TVLRAdvFieldDefs& adv_field_defs) {
  adv_field_defs.Clear();
  for (int32_t i = 0; i < field_defs.Count(); ++i) {
    const TFieldDef& def = field_defs[i];
    TVLRAdvancedFieldType type = aftUnknown;
    int32_t size = 0;
    defconv::EngineTypeOf(def, type, size);
    adv_field_defs.Add(def.Name, type, size, def.Required);
  }
}

// Narrows the definitions to what the framework can hold: autoincrement settings, default values,
// bounds and BLOB settings are dropped, so converting back does not restore them.
void AdvFieldDefsToFieldDefs(const TVLRAdvFieldDefs& adv_field_defs, TFieldDefs& field_defs) {
  field_defs.Clear();
  for (int32_t i = 0; i < adv_field_defs.Count(); ++i) {
    const TVLRAdvFieldDef& def = adv_field_defs.Defs(i);
    field_defs.Add(def.Name, AdvancedFieldTypeToFieldType(def.DataType), def.Size, def.Required);
  }
}

// Builds the engine fields and, unless fields_only is set, the constraints implied by the field
// attributes and by index_defs. Primary and unique constraints come from index_defs alone, so the
// engine indexes must be converted before this call. Both target lists are cleared even with
// fields_only, which then leaves constraint_defs empty.
void AdvFieldDefsToEngineDefs(const TVLRAdvFieldDefs& adv_field_defs, TVLRFieldDefs& field_defs,
                              const TVLRIndexDefs& index_defs, TVLRConstraintDefs& constraint_defs,
                              bool fields_only) {
  field_defs.Clear();
  constraint_defs.Clear();
  for (int32_t i = 0; i < adv_field_defs.Count(); ++i) {
    const TVLRAdvFieldDef& def = adv_field_defs.Defs(i);
    TVLRFieldDef& engine_def = *field_defs.AddCreated();
    engine_def.SetName(def.Name);
    int32_t size = def.Size;
    // A text column with size 0 or below gets 20 characters, while a given size such as 50 stays.
    // BLOB types are excepted even when they are text based, and keep the size they came with.
    if (size < 1 && IsStringBaseFieldType(def.DataType) && !IsBLOBAdvancedFieldType(def.DataType)) {
      size = defconv::kDefaultStringSize;
    }
    engine_def.SetFieldDefDataType(def.DataType, size);
    engine_def.SetAutoincIncrement(def.AutoincIncrement);
    engine_def.SetAutoincInitialValue(def.AutoincInitialValue);
    engine_def.SetAutoincMinValue(def.AutoincMinValue);
    engine_def.SetAutoincMaxValue(def.AutoincMaxValue);
    engine_def.SetAutoincCycled(def.AutoincCycled);
    engine_def.DefaultValue().Assign(&def.DefaultValue(), true);
    engine_def.SetBLOBCompressionAlgorithm(CompressionAlgorithmToEngine(def.BlobCompressionAlgorithm));
    engine_def.SetBLOBCompressionMode(def.BlobCompressionMode);
    engine_def.SetBLOBBlockSize(def.BlobBlockSize);
  }
  if (fields_only) return;
  for (int32_t i = 0; i < adv_field_defs.Count(); ++i) {
    const TVLRAdvFieldDef& def = adv_field_defs.Defs(i);
    // Constraints name their column here, while the way back in EngineDefsToAdvFieldDefs finds it
    // by ColumnObjectID.
    if (def.Required) constraint_defs.AddNotNull()->SetColumnName(def.Name);
    // One check carries both bounds, and one bound is enough to create it. A required field with
    // minimum 1 and no maximum therefore yields two constraints: a NOT NULL, and a check whose
    // maximum is null.
    if (!def.MinValue().IsNull() || !def.MaxValue().IsNull()) {
      TVLRConstraintDefCheck& check = *constraint_defs.AddCheck();
      check.SetColumnName(def.Name);
      check.MinValue().Assign(&def.MinValue(), true);
      check.MaxValue().Assign(&def.MaxValue(), true);
    }
  }
  for (int32_t i = 0; i < index_defs.Count(); ++i) IndexDefToConstraintDef(*index_defs.GetIndexDef(i), constraint_defs);
}

// Adds the constraint that an index stands for and returns it, or returns null and adds nothing
// when the index is neither primary nor unique. The index's name and object id are copied into the
// constraint to tie the two together.
TVLRConstraintDef* IndexDefToConstraintDef(const TVLRIndexDef& index_def, TVLRConstraintDefs& constraint_defs) {
  TVLRConstraintDefUnique* constraint = nullptr;
  // Primary is tested first, so an index flagged both primary and unique gives one primary key and
  // no second constraint.
  if (index_def.Primary()) {
    constraint = constraint_defs.AddPK();
  } else if (index_def.Unique()) {
    constraint = constraint_defs.AddUnique();
  } else {
    return nullptr;
  }
  constraint->SetName(index_def.Name());
  constraint->SetIndexName(index_def.Name());
  constraint->SetIndexObjectID(index_def.ObjectID());
  for (int32_t c = 0; c < index_def.ColumnCount(); ++c) {
    constraint->Columns.push_back({index_def.GetIndexColumn(c).FieldName(), -1});
  }
  return constraint;
}

// Rebuilds the advanced definitions: fields first with Required off, then NOT NULL and check
// constraints switched back into attributes. A position found in lookup_defs is used directly as
// an index into the new list, so lookup_defs must hold the same fields in the same order as
// field_defs. An unresolved column raises and leaves adv_field_defs partly filled.
void EngineDefsToAdvFieldDefs(const TVLRFieldDefs& field_defs, const TVLRFieldDefs& lookup_defs,
                              const TVLRConstraintDefs& constraint_defs, TVLRAdvFieldDefs& adv_field_defs) {
  adv_field_defs.Clear();
  for (int32_t i = 0; i < field_defs.Count(); ++i) {
    const TVLRFieldDef& def = *field_defs.GetDef(i);
    TVLRAdvFieldDef& adv_def = adv_field_defs.Add(def.Name(), def.AdvancedFieldType(), def.FieldSize(), false);
    adv_def.AutoincIncrement = def.AutoincIncrement();
    adv_def.AutoincInitialValue = def.AutoincInitialValue();
    adv_def.AutoincMinValue = def.AutoincMinValue();
    adv_def.AutoincMaxValue = def.AutoincMaxValue();
    adv_def.AutoincCycled = def.AutoincCycled();
    adv_def.BlobCompressionAlgorithm = EngineToCompressionAlgorithm(def.BLOBCompressionAlgorithm());
    adv_def.BlobCompressionMode = def.BLOBCompressionMode();
    adv_def.BlobBlockSize = def.BLOBBlockSize();
    adv_def.DefaultValue().Assign(&def.DefaultValue(), true);
  }
  for (int32_t i = 0; i < constraint_defs.Count(); ++i) {
    const TVLRConstraintDef& constraint = *constraint_defs.GetDef(i);
    switch (constraint.ConstraintType()) {
      case ctNotNull:
      case ctCheck: {
        // The casts here and below are unchecked and rely on ConstraintType telling the real
        // class.
        const auto& column = static_cast<const TVLRConstraintDefColumn&>(constraint);
        const int32_t field_no = lookup_defs.GetDefNumberByObjectId(column.ColumnObjectID());
        // A lookup list longer than the fields would point past them.
        if (field_no < 0 || field_no >= adv_field_defs.Count()) {
          RaiseVLR(constraint.ConstraintType() == ctNotNull ? 30032 : 30031, SFieldNumberNotFound,
                   {column.ColumnObjectID()});
        }
        TVLRAdvFieldDef& adv_def = adv_field_defs.Defs(field_no);
        if (constraint.ConstraintType() == ctNotNull) {
          adv_def.Required = true;
        } else {
          const auto& check = static_cast<const TVLRConstraintDefCheck&>(constraint);
          // Both bounds are assigned together, so with several checks on one column the last in
          // the list decides.
          adv_def.MinValue().Assign(&check.MinValue(), true);
          adv_def.MaxValue().Assign(&check.MaxValue(), true);
        }
        break;
      }
      // Keys have no counterpart among the field attributes and are skipped on purpose. An
      // unlisted constraint type raises, so a new type must be given a case here.
      case ctPK:
      case ctFK:
      case ctUnique:
      case ctFKAction: break;
      default: RaiseVLR(30039, SNotImplementedYet);
    }
  }
}

void EngineDefsToFieldDefs(const TVLRFieldDefs& engine_field_defs, const TVLRConstraintDefs& constraint_defs,
                           TFieldDefs& field_defs) {
  field_defs.Clear();
  for (int32_t i = 0; i < engine_field_defs.Count(); ++i) {
    const TVLRFieldDef& def = *engine_field_defs.GetDef(i);
    field_defs.Add(def.Name(), AdvancedFieldTypeToFieldType(def.AdvancedFieldType()), def.FieldSize(), false);
  }
  for (int32_t i = 0; i < constraint_defs.Count(); ++i) {
    const TVLRConstraintDef& constraint = *constraint_defs.GetDef(i);
    if (constraint.ConstraintType() != ctNotNull) continue;
    // The lookup runs over the list that field_defs was just built from, one for one, so a found
    // position needs no upper limit check. A column that is not found is passed over here, where
    // the advanced conversion raises.
    const int32_t field_no = engine_field_defs.GetDefNumberByObjectId(
        static_cast<const TVLRConstraintDefNotNull&>(constraint).ColumnObjectID());
    if (field_no >= 0) field_defs[field_no].Required = true;
  }
}

void ForeignKeyDefToConstraintDef(const TVLRForeignKeyDef& foreign_key_def,
                                  TVLRConstraintDefForeignKey& constraint_def) {
  TVLRWideStringList columns(0, 100, 10);
  SplitFieldList(columns, foreign_key_def.Columns);
  // Checked before the first setter, so a key without columns raises while constraint_def is still
  // unchanged.
  if (columns.Count() == 0) {
    RaiseVLR(11418, SForeignKeyWithoutColumns, {foreign_key_def.Name, foreign_key_def.ReferencedTableName});
  }
  constraint_def.SetName(foreign_key_def.Name);
  constraint_def.SetReferencedTableName(foreign_key_def.ReferencedTableName);
  constraint_def.SetMatchType(defconv::ToEngine(foreign_key_def.MatchType));
  constraint_def.SetDeleteAction(defconv::ToEngine(foreign_key_def.DeleteAction));
  constraint_def.SetUpdateAction(defconv::ToEngine(foreign_key_def.UpdateAction));
  constraint_def.SetObjectID(-1);
  // Emptied first, so a constraint that already had columns does not keep them ahead of the new
  // ones. The order of the names is kept.
  constraint_def.Columns.clear();
  for (int32_t i = 0; i < columns.Count(); ++i) constraint_def.Columns.push_back({columns.GetStrings(i), -1});
}

// Appends to constraint_defs without clearing it, so the keys can join constraints already made
// from fields and indexes. AdvFieldDefsToEngineDefs clears that list and has to run before this.
void ForeignKeyDefsToConstraintDefs(const TVLRForeignKeyDefs& foreign_key_defs,
                                    TVLRConstraintDefs& constraint_defs) {
  for (int32_t i = 0; i < foreign_key_defs.Count(); ++i) {
    ForeignKeyDefToConstraintDef(*foreign_key_defs.Defs(i), *constraint_defs.AddFK());
  }
}

// With clear off the keys are added behind those already listed. Constraints of other types are
// skipped.
void ConstraintDefsToForeignKeyDefs(const TVLRConstraintDefs& constraint_defs, TVLRForeignKeyDefs& foreign_key_defs,
                                    bool clear) {
  if (clear) foreign_key_defs.Clear();
  for (int32_t i = 0; i < constraint_defs.Count(); ++i) {
    const TVLRConstraintDef& constraint = *constraint_defs.GetDef(i);
    if (constraint.ConstraintType() != ctFK) continue;
    const auto& key = static_cast<const TVLRConstraintDefForeignKey&>(constraint);
    std::vector<WideString> columns;
    for (const TVLRConstraintColumn& column : key.Columns) columns.push_back(column.ColumnName);
    foreign_key_defs.Add(key.Name(), defconv::JoinNames(columns), key.ReferencedTableName(),
                         defconv::FromEngine(key.MatchType()), defconv::FromEngine(key.DeleteAction()),
                         defconv::FromEngine(key.UpdateAction()));
  }
}

// Redirects the keys that point to a renamed table. The comparison ignores case, so old name
// "orders" also matches "Orders", and the new name is stored exactly as given. Key names and
// columns stay as they are.
void RenameReferencedTableInForeignKeys(WideStringView old_name, WideStringView new_name,
                                        TVLRForeignKeyDefs& foreign_key_defs) {
  const WideString upper_old_name = UpperCaseWide(old_name);
  for (int32_t i = 0; i < foreign_key_defs.Count(); ++i) {
    TVLRForeignKeyDef& def = *foreign_key_defs.Defs(i);
    if (UpperCaseWide(def.ReferencedTableName) == upper_old_name) def.ReferencedTableName = WideString(new_name);
  }
}

void IndexDefsToEngineIndexDefs(const TIndexDefs& index_defs, TVLRIndexDefs& engine_index_defs,
                                const TFieldDefs* field_defs, const TVLRAdvFieldDefs* adv_field_defs) {
  engine_index_defs.Clear();
  for (int32_t i = 0; i < index_defs.Count(); ++i) {
    // Each index is built completely before the list takes ownership. If its conversion raises,
    // the half-built one is freed and only the earlier indexes remain in the list.
    auto engine_def = std::make_unique<TVLRIndexDef>();
    defconv::IndexDefToEngineIndexDef(index_defs[i], *engine_def, field_defs, adv_field_defs);
    engine_index_defs.Add(std::move(engine_def));
  }
}

// Direction and case are written as column lists, never as the index-wide options. Column A
// ascending and B descending give Fields "A;B" and DescFields "B". An index with both descending
// gives DescFields "A;B", which converts back to the same flags.
void EngineIndexDefsToIndexDefs(const TVLRIndexDefs& engine_index_defs, TIndexDefs& index_defs) {
  index_defs.Clear();
  for (int32_t i = 0; i < engine_index_defs.Count(); ++i) {
    const TVLRIndexDef& engine_def = *engine_index_defs.GetIndexDef(i);
    std::vector<WideString> fields, descending, case_insensitive;
    for (int32_t c = 0; c < engine_def.ColumnCount(); ++c) {
      const TVLRIndexColumn& column = engine_def.GetIndexColumn(c);
      fields.push_back(column.FieldName());
      if (column.Descending()) descending.push_back(column.FieldName());
      if (column.CaseInsensitive()) case_insensitive.push_back(column.FieldName());
    }
    TIndexOptions options;
    if (engine_def.Primary()) options.Include(ixPrimary);
    if (engine_def.Unique()) options.Include(ixUnique);
    TIndexDef& def = index_defs.Add(engine_def.Name(), defconv::JoinNames(fields), options);
    def.DescFields = defconv::JoinNames(descending);
    def.CaseInsFields = defconv::JoinNames(case_insensitive);
  }
}

bool FieldDefsHasName(const TFieldDefs& field_defs, WideStringView name) {
  const WideString upper_name = UpperCaseWide(name);
  for (int32_t i = 0; i < field_defs.Count(); ++i) {
    if (UpperCaseWide(field_defs[i].Name) == upper_name) return true;
  }
  return false;
}

// Splits a list separated by semicolons or commas and trims each name: "A, B;C" gives A, B and C.
// An empty text gives an empty list, which callers use to detect missing columns.
void SplitFieldList(TVLRWideStringList& list, WideStringView field_list) {
  // The separators are rewritten in a copy because a view cannot be changed.
  WideString text(field_list);
  for (char16_t& c : text) {
    if (c == u',') c = u';';
  }
  list.Clear();
  size_t start = 0;
  // An empty piece between separators is kept and a trailing separator adds none: "A;;B" gives A,
  // an empty name and B, while for "A;" start reaches 2, the length of the text, and the loop ends
  // after A.
  while (start < text.size()) {
    size_t end = text.find(u';', start);
    if (end == WideString::npos) end = text.size();
    list.Add(Trim(WideStringView(text).substr(start, end - start)));
    start = end + 1;
  }
}

}  // namespace vlr
