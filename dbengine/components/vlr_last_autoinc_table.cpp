/*
 * Opens a table on construction and keeps it open for the life of the object, answering where a
 * named column is, what type it has and what its last autoinc value is. A caller resolves the name
 * with FindColumn first and passes the number to LastAutoincValue. A failed open throws from the
 * constructor, so no object comes back.
 */
#include "dbengine/components/vlr_last_autoinc_table.h"

#include "dbengine/components/vlr_table.h"

namespace vlr {

namespace last_autoinc_table {

class TLastAutoincTable : public IVLRLastAutoincTable {
 public:
  explicit TLastAutoincTable(const TVLRLastAutoincTableParams& params) {
    FTable.SetSessionName(params.SessionName);
    FTable.SetInMemory(params.InMemory);
    if (!params.DatabaseName.empty()) FTable.SetDatabaseName(params.DatabaseName);
    FTable.SetTableName(params.TableName);
    FTable.SetReadOnly(true);
    FTable.Open();
  }

  bool FindColumn(WideStringView column_name, int32_t& field_no, TVLRAdvancedFieldType& field_type) override {
    const TVLRFieldDefs& defs = FTable.VLRFieldDefs();
    field_no = defs.GetDefNumberByName(column_name);
    // On false, field_no is already overwritten with the negative result, while field_type keeps
    // its old value.
    if (field_no < 0) return false;
    field_type = defs.GetDef(field_no)->AdvancedFieldType();
    return true;
  }

  int64_t LastAutoincValue(int32_t field_no) override { return FTable.LastAutoincValue(field_no); }

 private:
  TVLRTable FTable;
};

}  // namespace last_autoinc_table

std::unique_ptr<IVLRLastAutoincTable> OpenLastAutoincTable(const TVLRLastAutoincTableParams& params) {
  return std::make_unique<last_autoinc_table::TLastAutoincTable>(params);
}

}  // namespace vlr
