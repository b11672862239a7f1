// A dataset that keeps its rows in memory, for the framework's tests: it
// implements the record-buffer protocol and records every protocol call, so
// that a test can check both what the dataset shows and how the framework
// drove it. Never part of a product library.
//
// Rows: a record image (per field definition one present byte, then the
// value in its native form; a BLOB field's value is an index into a pool of
// byte strings, -1 for none) and a row id that serves as bookmark (4 bytes).
// A record buffer holds the image, the id, the bookmark flag, then the
// calculated-field area.
//
// Besides the protocol it offers what the framework leaves to descendants:
// a key (SetKey, field writes, GotoKey on one key field), a master range
// (rows whose DetailField equals the master's field), OnFilterRecord
// filtering, Locate/Lookup, record numbers, bookmark checks and BLOB streams.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/data_link.h"
#include "platform/db/data_set.h"

class TDataSource;

class TTestMemoryDataSet : public TDataSet {
 public:
  struct TColumn {
    WideString Name;
    TFieldType DataType;
    int32_t Size = 0;
    bool Required = false;
  };

  explicit TTestMemoryDataSet(std::vector<TColumn> columns);
  ~TTestMemoryDataSet() override;
  const char* ClassName() const override { return "TTestMemoryDataSet"; }

  // The protocol calls since the last ClearCalls, by name ("GetRecord(next)").
  std::vector<std::string> Calls;
  void ClearCalls() { Calls.clear(); }
  // Row ids in storage order; the ids of the buffered records; the active
  // one's place and bookmark flag.
  std::vector<int32_t> RowIds() const;
  std::vector<int32_t> WindowIds() const;
  int32_t ActiveIndex() const { return ActiveRecord(); }
  TBookmarkFlag ActiveFlag();
  int32_t WindowSize() const { return BufferCount(); }
  int32_t ActiveRowId() const;
  // A field's value in the row at index (storage order), read as the
  // filter state reads it.
  Variant RowValue(int32_t index, WideStringView field_name);

  // Key search on KeyField: SetKey enters dsSetKey with a cleared key,
  // field writes fill it, GotoKey moves to the first row with that value.
  WideString KeyField;
  void SetKey();
  bool GotoKey();
  void Post() override;

  // Master range: the rows whose DetailField equals the master's field
  // (MasterFields names it).
  void SetMasterSource(TDataSource* source);
  void SetMasterFields(WideStringView names) { FMasterLink.SetFieldNames(names); }
  TDataSource* GetDataSource() const override;
  WideString DetailField;

  bool Locate(WideStringView key_fields, const Variant& key_values, TLocateOptions options) override;
  Variant Lookup(WideStringView key_fields, const Variant& key_values, WideStringView result_fields) override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  int32_t CompareBookmarks(const TBookmark& b1, const TBookmark& b2) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  bool GetFieldData(TField* field, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  using TDataSet::GetFieldData;
  using TDataSet::SetFieldData;

 protected:
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  void GetBookmarkData(TRecordBuffer buffer, void* data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode get_mode, bool do_check) override;
  int32_t GetRecordSize() override { return FImageSize; }
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalCancel() override { Calls.push_back("InternalCancel"); }
  void InternalClose() override;
  void InternalDelete() override;
  void InternalEdit() override { Calls.push_back("InternalEdit"); }
  void InternalFirst() override;
  void InternalGotoBookmark(const void* bookmark) override;
  void InternalInitFieldDefs() override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalInsert() override { Calls.push_back("InternalInsert"); }
  void InternalLast() override;
  void InternalOpen() override;
  void InternalPost() override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  bool IsCursorOpen() const override { return FCursorOpen; }
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) override;
  void SetBookmarkData(TRecordBuffer buffer, const void* data) override;
  void InitRecord(TRecordBuffer buffer) override;
  void ClearCalcFields(TRecordBuffer buffer) override;
  int32_t GetRecordCount() override;
  int32_t GetRecNo() override;
  void SetRecNoValue(int32_t value) override;

 private:
  struct TRow {
    int32_t Id;
    std::vector<uint8_t> Image;
  };
  class TBlobStream;

  TRecordBuffer RecordBufferOfState();
  uint8_t* SlotOf(TRecordBuffer buffer, const TField& field);
  int32_t IdOf(TRecordBuffer buffer) const;
  int32_t IndexOfId(int32_t id) const;
  bool Visible(int32_t index);
  void FillBuffer(TRecordBuffer buffer, int32_t index);
  // Runs read with the row's image as the record of state dsFilter.
  template <class F>
  auto WithRow(int32_t index, F read);
  int32_t FindRow(WideStringView key_fields, const Variant& key_values, TLocateOptions options);
  void MasterChanged();
  void MasterDisabled();
  int32_t InsertRow(TRecordBuffer buffer, int32_t position);

  std::vector<TColumn> FColumns;
  std::vector<int32_t> FSlotOffsets;  // per field definition
  int32_t FImageSize = 0;
  std::vector<TRow> FRows;
  std::vector<std::vector<uint8_t>> FBlobs;
  int32_t FNextId = 1;
  int32_t FCursor = -1;  // -1 before the first row, FRows.size() after the last
  bool FCursorOpen = false;
  std::vector<uint8_t> FKeyBuffer;
  TRecordBuffer FFilterBuffer = nullptr;
  TMasterDataLink FMasterLink{this};
  bool FRangeActive = false;
  WideString FRangeValue;
};
