// A small cursor over a table held in memory, for the table layer's tests:
// rows are record images in insertion order (the record id's PageNo is the
// row's position), BLOB values are kept per row and field, and navigation
// is physical order. It implements what the base class's own operations
// rely on; the rest raises std::logic_error.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "dbengine/tables/vlr_cursor.h"

namespace vlr::test_support {

// The cursor operations a test cursor does not offer: each raises
// std::logic_error, so a test that reaches one fails at once. The test
// cursors derive from it and override what they offer.
class TTestCursorBase : public TVLRCursor {
 public:
  void CreateTable(TVLRFieldDefs*, TVLRIndexDefs*, TVLRConstraintDefs*) override { NotHere(); }
  void DeleteTable(bool) override { NotHere(); }
  void EmptyTable() override { NotHere(); }
  void RenameTable(WideStringView) override { NotHere(); }
  bool RepairTable(AnsiString&, TVLRBaseSession*, TVLRConstraintDefs*) override { NotHere(); }
  void AddForeignKey(TVLRConstraintDefForeignKey&) override { NotHere(); }
  void DeleteConstraint(WideStringView, bool, bool) override { NotHere(); }
  void LoadTableFromStream(TStream&) override { NotHere(); }
  void SaveTableToStream(TStream&, TVLRCompressionAlgorithm, uint8_t, int32_t, bool, bool) override { NotHere(); }
  WideString ExportTableToSQL(bool, bool, bool, bool, bool, bool, bool, bool) override { NotHere(); }
  void AddIndex(TVLRIndexDef&) override { NotHere(); }
  void DeleteIndex(WideStringView) override { NotHere(); }
  void DeleteAllIndexes() override { NotHere(); }
  WideString FindIndex(const TVLRWideStringList*, const TVLRWideStringList*, const TVLRWideStringList*) override {
    NotHere();
  }
  void SetRecNo(int64_t) override { NotHere(); }
  int64_t GetRecNo() override { NotHere(); }
  void InternalEdit() override { NotHere(); }
  void InternalCancel(bool) override { NotHere(); }
  void InternalPost(bool) override { NotHere(); }
  void InternalDelete() override { NotHere(); }
  int64_t DeleteVisibleRecords() override { NotHere(); }
  int64_t UpdateVisibleRecords(const TVLRWideStringList&, std::span<TVLRVariant* const>, bool,
                               const TVLRRowValues& = {}) override {
    NotHere();
  }
  void DisableRecordBitmap() override { NotHere(); }
  void ApplyProjection(const TVLRWideStringList&, const TVLRWideStringList&) override { NotHere(); }
  void ActivateFilters(WideStringView, bool, bool) override { NotHere(); }
  bool Locate(WideStringView, const Variant&, bool, bool) override { NotHere(); }
  bool FindKey(TVLRSearchCondition) override { NotHere(); }
  void ResetRange() override { NotHere(); }
  void ApplyRange(void*, void*, int32_t, int32_t, bool, bool) override { NotHere(); }
  void SetSQLFilter(IVLRExpression*) override { NotHere(); }
  int64_t LastAutoincValue(int32_t) override { NotHere(); }
  void SetLastAutoincValue(int64_t, int32_t) override { NotHere(); }
  TVLRTableState GetTableState() override { NotHere(); }
  void LockTable(bool) override { NotHere(); }
  void UnlockTable(bool) override { NotHere(); }
  TVLRStream* InternalCreateBlobStream(bool, int32_t, TVLRBLOBOpenMode) override { NotHere(); }
  void InternalCloseBLOB(int32_t) override { NotHere(); }

 protected:
  [[noreturn]] static void NotHere();
};

class TTestCursor : public TTestCursorBase {
 public:
  TTestCursor() = default;
  ~TTestCursor() override;

  // Takes copies of the definitions (each may be null), lays the record out
  // with a calculated area of CalculatedSize bytes, shows every field (or
  // the visible fields SetVisibleFields chose) and makes the current and
  // edit buffers. Positioned before the first row.
  void OpenTableByFieldDefs(TVLRFieldDefs* field_defs, TVLRIndexDefs* index_defs,
                            TVLRConstraintDefs* constraint_defs) override;
  void InternalInitFieldDefs() override;
  void CloseTable() override;

  // Which fields of the full list the caller sees, in the caller's order
  // (before opening; default: all, in order).
  void SetVisibleFields(std::vector<int32_t> field_numbers) { FVisibleFieldNumbers = std::move(field_numbers); }
  int32_t CalculatedSize = 0;

  // Appends the record image of CurrentRecordBuffer as a new row; its number.
  int32_t AppendCurrentRecord();
  void DeleteRow(int32_t row);
  void SetBLOB(int32_t row, int32_t field_no, std::vector<uint8_t> bytes);
  // The next BLOB stream made fails its first read.
  bool FailNextBLOBRead = false;
  // The next BLOB stream made claims 4 GiB.
  bool NextBLOBIsHuge = false;
  int32_t BLOBCloseCount = 0;
  int32_t DeactivateFiltersCount = 0;

  bool IsTemporaryTable() override { return FTemporary; }
  bool IsMemoryTable() override { return FInMemory; }
  bool IsRecordExists() override;
  int64_t GetRecordCount() override;
  TVLRGetRecordResult GetRecordBuffer(TVLRGetRecordMode get_record_mode) override;
  void DeactivateFilters() override;
  TVLRStream* InternalCreateBlobStream(bool to_insert, int32_t field_no, TVLRBLOBOpenMode open_mode) override;
  void InternalCloseBLOB(int32_t field_no) override;
  void ClearBLOBStreams(bool write_only) override;


 private:
  bool IsLiveRow(int64_t row) const;
  void ReadRow(int32_t row);

  struct TRow {
    std::vector<uint8_t> Image;
    std::map<int32_t, std::vector<uint8_t>> BLOBs;
    bool Deleted = false;
  };
  std::vector<TRow> FRows;
  std::vector<int32_t> FVisibleFieldNumbers;
  std::vector<int32_t> FBLOBStreamFields;  // the field of each of BLOBStreams()
};

}  // namespace vlr::test_support
