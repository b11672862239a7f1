/*
 * Turns the parsed column and key definitions into what a table component needs. The parsing
 * methods fill the shared lists, CreateTableComponent then produces a table whose field
 * definitions come from them, and AddPrimaryKeyIndex and AddUniqueIndexes write the keys into
 * index definitions that the caller passes in. Those two are separate steps: CreateTableComponent
 * itself adds neither indexes nor foreign keys. Column settings travel with flags, so a setting
 * absent from the statement leaves the field definition's own value in place.
 */
#include "dbengine/sql/vlr_ddl_table_manipulation.h"

#include <utility>

#include "dbengine/components/vlr_adv_field_def.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/sql/vlr_sql_messages.h"
#include "platform/db/index_defs.h"
#include "platform/rtl/text.h"

namespace vlr {

namespace ddl_table_manipulation {

// base with a suffix GenerateUniqueName draws, drawn again while an index
// of the table has the name.
WideString UniqueIndexName(const TIndexDefs& index_defs, const WideString& base) {
  WideString name;
  do {
    // The base is kept and only the suffix is drawn again, so the name still shows which columns
    // it came from.
    name = base + AnsiToWide(GenerateUniqueName(""));
  } while (index_defs.IndexOf(name) >= 0);
  return name;
}

// Joins with commas, unlike the semicolons used for foreign key columns.
void AppendListItem(WideString& list, const WideString& item) {
  if (!list.empty()) list += u",";
  list += item;
}

}  // namespace ddl_table_manipulation

TVLRDDLTableManipulation::TVLRDDLTableManipulation(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                                                   TVLRStoredFunction* stored_function)
    : TVLRSQLCommand(lexer, database_params, stored_function),
      FUniqueFields(std::make_unique<TVLRWideStringList>(0, 100, 10)) {
  // Keeps a copy of the command's first token; with a null lexer or an empty command FFirstToken
  // is left as it was.
  if (lexer != nullptr && lexer->CurrentCommand().NumTokens() > 0) FFirstToken = lexer->CurrentCommand().Tokens[0];
}

TVLRDDLTableManipulation::~TVLRDDLTableManipulation() = default;

void TVLRDDLTableManipulation::Parse() { CheckStatementEnd(); }

void TVLRDDLTableManipulation::Assign(const TVLRSQLCommand* source) {
  TVLRSQLCommand::Assign(source);
  const auto& ddl = static_cast<const TVLRDDLTableManipulation&>(*source);
  // The collection is dropped when the source has none, so foreign keys from an earlier state of
  // this object do not survive the copy.
  if (ddl.FForeignKeyDefs != nullptr) {
    ForeignKeys().Assign(*ddl.FForeignKeyDefs);
  } else {
    FForeignKeyDefs.reset();
  }
  FSQLFieldDefs.Assign(ddl.FSQLFieldDefs);
  FPrimaryIndexName = ddl.FPrimaryIndexName;
  FPrimaryKeyFields = ddl.FPrimaryKeyFields;
  FUniqueFields->Assign(*ddl.FUniqueFields);
  bLeftParethesis = ddl.bLeftParethesis;
  FComment = ddl.FComment;
  FFirstToken = ddl.FFirstToken;
}

std::unique_ptr<TVLRTable> TVLRDDLTableManipulation::CreateTableComponent() {
  CloseKeptTables();
  std::unique_ptr<TVLRTable> table = TVLRSQLCommand::CreateTableComponent();
  // The definitions are cleared before filling, so the component holds just the statement's
  // columns, in the order they were parsed.
  table->AdvFieldDefs().Clear();
  table->IndexDefs().Clear();
  table->ForeignKeyDefs().Clear();
  for (int32_t i = 0; i < FSQLFieldDefs.GetCount(); ++i) {
    ApplySQLFieldDef(table->AdvFieldDefs().AddFieldDef(), FSQLFieldDefs.GetDef(i));
  }
  return table;
}

void TVLRDDLTableManipulation::ApplySQLFieldDef(TVLRAdvFieldDef& field_def, const TSQLFieldDef& sql_field_def) {
  const TSQLFieldDef& d = sql_field_def;
  field_def.Name = d.FieldName;
  // Each value is copied only when its flag says the statement gave it. A new option therefore
  // needs both its flag set in the parser and a line here.
  if (d.newFieldType) field_def.DataType = d.FieldType;
  if (d.newLength) field_def.Size = d.Length;
  if (d.newRequired) field_def.Required = d.Required;
  if (d.newAutoincIncrement) field_def.AutoincIncrement = d.AutoincIncrement;
  // The parsed INITIALVALUE is held as AutoincLastValue and becomes the field's initial value
  // here.
  if (d.newAutoincLastValue) field_def.AutoincInitialValue = d.AutoincLastValue;
  if (d.newAutoincMinValue) field_def.AutoincMinValue = d.AutoincMinValue;
  if (d.newAutoincMaxValue) field_def.AutoincMaxValue = d.AutoincMaxValue;
  if (d.newAutoincCycled) field_def.AutoincCycled = d.AutoincCycled;
  if (d.newBlobBlockSize) field_def.BlobBlockSize = d.BlobBlockSize;
  if (d.newBlobCompressionAlgorithm) field_def.BlobCompressionAlgorithm = d.BlobCompressionAlgorithm;
  if (d.newBlobCompressionMode) field_def.BlobCompressionMode = d.BlobCompressionMode;
  if (d.newDefaultValue) field_def.DefaultValue().Assign(&d.DefaultValue, true);
  if (d.newMinValue) field_def.MinValue().Assign(&d.MinValue, true);
  if (d.newMaxValue) field_def.MaxValue().Assign(&d.MaxValue, true);
}

// Does nothing when no key was declared. Column-level and table-level PRIMARY KEY share one list,
// so at most one index is added.
void TVLRDDLTableManipulation::AddPrimaryKeyIndex(TIndexDefs& index_defs) {
  if (FPrimaryKeyFields.empty()) return;
  WideString name = FPrimaryIndexName;
  // A declared name is used as written, without a check against index_defs. Otherwise a key on ID
  // and NAME starts from "C_PK$ID$NAME" and gets a generated suffix.
  if (name.empty()) {
    WideString base = u"C_PK";
    for (const TVLRIndexField& field : FPrimaryKeyFields) base += u"$" + field.FieldName;
    name = ddl_table_manipulation::UniqueIndexName(index_defs, base);
  }
  WideString fields;
  WideString desc_fields;
  WideString case_ins_fields;
  for (const TVLRIndexField& field : FPrimaryKeyFields) {
    ddl_table_manipulation::AppendListItem(fields, field.FieldName);
    if (field.desc) ddl_table_manipulation::AppendListItem(desc_fields, field.FieldName);
    if (field.nocase) ddl_table_manipulation::AppendListItem(case_ins_fields, field.FieldName);
  }
  TIndexDef& def = index_defs.Add(name, fields, TIndexOptions{ixPrimary});
  def.DescFields = desc_fields;
  def.CaseInsFields = case_ins_fields;
}

// Adds one index per column marked UNIQUE, e.g. "C_Unique$EMAIL" plus a suffix. Each name is
// checked against the indexes already added, including those from earlier passes.
void TVLRDDLTableManipulation::AddUniqueIndexes(TIndexDefs& index_defs) {
  for (int32_t i = 0; i < FUniqueFields->Count(); ++i) {
    const WideString field = FUniqueFields->GetStrings(i);
    const WideString name = ddl_table_manipulation::UniqueIndexName(index_defs, u"C_Unique$" + field);
    index_defs.Add(name, field, TIndexOptions{ixUnique});
  }
}

}  // namespace vlr
