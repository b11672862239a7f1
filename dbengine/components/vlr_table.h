// TVLRTable: the dataset component of one table of a database. It opens its
// cursor on TableName (vlr_table.cpp: properties, opening, definitions,
// index selection, table information) and searches and restricts it by the
// current index (vlr_table_keys.cpp: key editing, FindKey / FindNearest /
// GotoKey / GotoNearest, ranges, the master-detail link).
//
// Index selection: IndexName names an index; IndexFieldNames names the
// fields of one (";"-separated) and the index found for them is used. The
// two exclude each other: setting one clears the other.
//
// Key editing: SetKey, EditKey, SetRangeStart / End and EditRangeStart /
// End put the dataset in the key-editing state on one of the key buffers
// (vlr_data_set.h), where only the current index's fields can be written;
// Post commits the key and returns to browsing.
//
// Ownership, threads: as TVLRDataSet; the master link is the table's own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dbengine/components/vlr_component_types.h"
#include "dbengine/components/vlr_data_set.h"
#include "platform/db/data_link.h"
#include "platform/rtl/variant.h"

class TDataSource;
class TStringList;

namespace vlr {

class TVLRTable;

using TVLRTableProgress =
    std::function<void(TVLRTable& sender, double progress, TVLRTableOperation operation, bool& abort)>;

class TVLRTable : public TVLRDataSet {
 public:
  // IsTable, not temporary, MemoryTableAllocBy 1000. A constructor that is
  // given an owner expects to be inserted into it (TVLRTable::Create).
  explicit TVLRTable(TComponent* owner = nullptr);
  ~TVLRTable() override;
  // A table made on and owned by owner.
  static TVLRTable& Create(TComponent& owner);
  const char* ClassName() const override { return "TVLRTable"; }

  // ---- properties ----
  const WideString& GetTableName() const { return FTableName; }
  // While read or designed only stored; otherwise CheckInactive when it
  // differs.
  void SetTableName(WideStringView value);
  const WideString& GetComment() const { return FComment; }
  void SetComment(WideStringView value) { FComment = WideString(value); }
  bool GetExclusive() const { return FExclusive; }
  void SetExclusive(bool value);
  // CheckInactive; true also sets DatabaseName "TEMP_" + the thread's id.
  void SetTemporary(bool value);
  int32_t GetMemoryTableAllocBy() const { return FMemoryTableAllocBy; }
  void SetMemoryTableAllocBy(int32_t value) { FMemoryTableAllocBy = value; }
  // Empty when the index was chosen by its fields.
  WideString GetIndexName() const { return FFieldsIndex ? WideString() : FIndexName; }
  void SetIndexName(WideStringView value);
  WideString GetIndexFieldNames() const { return FFieldsIndex ? FIndexName : WideString(); }
  void SetIndexFieldNames(WideStringView value);
  // "Circular datalinks are not allowed" for a source that leads back here.
  void SetMasterSource(TDataSource* value);
  TDataSource* GetMasterSource() const { return FMasterLink.DataSource(); }
  const WideString& GetMasterFields() const { return FMasterLink.FieldNames(); }
  void SetMasterFields(WideStringView value) { FMasterLink.SetFieldNames(value); }
  // The cursor is open, or the database has the table.
  bool Exists();

  // ---- index fields ----
  // "Field index out of range" outside 0 .. IndexFieldCount - 1; "Cannot
  // access index field '%s'" when the dataset has no field object for it.
  TField& GetIndexField(int32_t index);
  void SetIndexField(int32_t index, const TField& value) { GetIndexField(index).Assign(value); }
  void GetIndexNames(TStringList& list);
  void GetTableNames(TStringList& list);
  // The name of an index over the fields (11382 without a cursor).
  WideString FindIndex(const TVLRWideStringList& field_names, const TVLRWideStringList& asc_desc_list,
                       const TVLRWideStringList& case_sensitivity_list);

  // ---- keys and ranges (vlr_table_keys.cpp) ----
  // The lookup key set to values for the leading index columns, then
  // GotoKey / GotoNearest.
  bool FindKey(const std::vector<Variant>& values);
  void FindNearest(const std::vector<Variant>& values);
  // The record of the lookup key (10290); the scroll events only when found.
  bool GotoKey();
  // The first record at (KeyExclusive: after) the lookup key, else the last
  // record (10291); no scroll events.
  void GotoNearest();
  void SetKey();
  void EditKey();
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  void SetRange(const std::vector<Variant>& start_values, const std::vector<Variant>& end_values);
  // Moves to the first record when the range changed.
  void ApplyRange();
  void CancelRange();
  // Applies the range keys when they differ from the current range (10296).
  bool SetCursorRange();
  // The key buffer being edited: "Dataset not in edit or insert mode"
  // outside key editing (10282 - 10285 without a cursor).
  bool GetKeyExclusive();
  void SetKeyExclusive(bool value);
  int32_t GetKeyFieldCount();
  void SetKeyFieldCount(int32_t value);

  // ---- auto-increment values, table information ----
  // The cursor's last value of the field (-1 without a cursor).
  int64_t LastAutoincValue(int32_t field_index);
  int64_t LastAutoincValue(WideStringView field_name);
  // CheckActive without a cursor.
  void SetLastAutoincValue(int64_t value, int32_t field_index);
  void SetLastAutoincValue(int64_t value, WideStringView field_name);
  TVLRTableState GetTableState();
  // Only "TABLES", neither open nor existing.
  bool IsSystemTable();
  // OnProgress with the table as sender.
  void DoProgress(double progress, TVLRTableOperation operation, bool& abort);

  // ---- framework operations ----
  void Post() override;
  void DataEvent(TDataEvent event, intptr_t info) override;
  void DefChanged() override { SetStoreDefs(true); }
  TDataSource* GetDataSource() const override { return FMasterLink.DataSource(); }
  void InitFieldDefs() override;
  // Reads the definitions through a cursor of their own while closed.
  void UpdateIndexDefs() override;

  TVLRTableProgress OnProgress;

 protected:
  void DoOnNewRecord() override;
  TVLRCursor* CreateCursorHandle() override;
  // Applies the master's range.
  void PrepareOpenedCursor() override { CheckMasterRange(); }

 private:
  // "Missing TableName property" for a table that is not temporary.
  void CheckTableName();
  // A new cursor of the database's session on TableName, opened.
  std::unique_ptr<TVLRCursor> OpenTableCursor();
  std::unique_ptr<TVLRCursor> CreateTableCursor();
  void ReadTableDefinitions();
  // The engine index of an index name or, by_fields, of a field list;
  // the index definitions are read first (from cursor when given).
  WideString ResolveIndexName(WideStringView name, bool by_fields, TVLRCursor* cursor);
  void SetIndex(WideStringView value, bool by_fields);
  void SelectCursorIndex(WideStringView index_name);
  // The key state on one key buffer.
  void SetKeyBuffer(TVLRKeyIndex key_index, bool clear);
  void SetKeyFields(TVLRKeyIndex key_index, const std::vector<Variant>& values);
  void CheckSetKeyMode();
  void SetLinkRange(const std::vector<TField*>& master_fields);
  void CheckMasterRange();
  void MasterChanged();
  void MasterDisabled();
  // Attaches the database for work on the closed table; false when none.
  template <class Work>
  auto WithDatabase(Work work);

  WideString FTableName;
  WideString FComment;
  bool FExclusive = false;
  WideString FIndexName;
  bool FFieldsIndex = false;
  TMasterDataLink FMasterLink{this};
  int32_t FMemoryTableAllocBy = 1000;
};

}  // namespace vlr
