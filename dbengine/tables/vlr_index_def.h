// Index definitions and their collection: which columns an index orders by,
// in which direction and case rule, and where its B-tree starts.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/tables/vlr_meta_object_def.h"

namespace vlr {

class TVLRWideStringList;

// Stored in index definitions: DO NOT CHANGE THESE VALUES.
enum TVLRIndexType : uint8_t { itBTree = 0, itAnotherOne = 1 };

// One column of an index. The flags keep the byte they were stored with.
class TVLRIndexColumn {
 public:
  const WideString& FieldName() const { return FFieldName; }
  // Also sets NameCRC.
  void SetFieldName(WideStringView value);
  uint32_t NameCRC() const { return FNameCRC; }
  bool Descending() const { return FDescending != 0; }
  void SetDescending(bool value) { FDescending = value ? 1 : 0; }
  bool CaseInsensitive() const { return FCaseInsensitive != 0; }
  void SetCaseInsensitive(bool value) { FCaseInsensitive = value ? 1 : 0; }

  // FieldName WS (10358), Descending UInt8 (10360), CaseInsensitive UInt8
  // (10361); write codes 10354, 10356, 10357.
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  void Assign(const TVLRIndexColumn& source);

 private:
  WideString FFieldName;
  uint32_t FNameCRC = 0;
  uint8_t FDescending = 0;
  uint8_t FCaseInsensitive = 0;
};

class TVLRIndexDef : public TVLRMetaObjectDef {
 public:
  TVLRIndexDef() : TVLRMetaObjectDef(0) {}

  const char* ClassName() const override { return "TVLRIndexDef"; }
  void Assign(const TVLRMetaObjectDef& source) override;
  // After the base part: IndexType, Unique, Primary UInt8, ColumnCount
  // Int32, RootPageNo Int32, the columns. Temporary becomes false. Columns
  // are created as they are read, so a damaged count costs no memory.
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) const override;

  int32_t ColumnCount() const { return static_cast<int32_t>(FIndexColumns.size()); }
  // Grows with empty columns at the end or frees the columns past value;
  // ERangeError for a negative count.
  void SetColumnCount(int32_t value);
  // ERangeError outside 0 .. ColumnCount - 1.
  TVLRIndexColumn& GetIndexColumn(int32_t index) const;
  // The first column named field_name (CRC, then the name without case),
  // or -1.
  int32_t FindField(WideStringView field_name) const;
  // Columns named by field_names; a column is descending exactly when its
  // entry in asc_desc_list is "DESC" and case-insensitive exactly when its
  // entry in case_sensitivity_list is "NO_CASE" (both compared with case).
  // 10278 / 10279 when a list's count differs from field_names'.
  void AssignByNames(const TVLRWideStringList& field_names, const TVLRWideStringList& asc_desc_list,
                     const TVLRWideStringList& case_sensitivity_list);

  TVLRIndexType IndexType() const { return FIndexType; }
  void SetIndexType(TVLRIndexType value) { FIndexType = value; }
  bool Unique() const { return FUnique != 0; }
  void SetUnique(bool value) { FUnique = value ? 1 : 0; }
  bool Primary() const { return FPrimary != 0; }
  void SetPrimary(bool value) { FPrimary = value ? 1 : 0; }
  int32_t RootPageNo() const { return FRootPageNo.load(std::memory_order_relaxed); }
  void SetRootPageNo(int32_t value) { FRootPageNo.store(value, std::memory_order_relaxed); }
  // A temporary index is never written to a stream.
  bool Temporary() const { return FTemporary != 0; }
  void SetTemporary(bool value) { FTemporary = value ? 1 : 0; }

 private:
  TVLRIndexType FIndexType = itBTree;
  std::vector<std::unique_ptr<TVLRIndexColumn>> FIndexColumns;
  uint8_t FUnique = 0;
  uint8_t FPrimary = 0;
  // The one field a row's write changes (under its table's guard), while a
  // cursor opening the table beside it copies the definitions.
  std::atomic<int32_t> FRootPageNo{-1};
  uint8_t FTemporary = 0;
};

class TVLRIndexDefs : public TVLRMetaObjectDefs {
 public:
  const char* ClassName() const override { return "TVLRIndexDefs"; }
  TVLRMetaObjectDef* InternalAddCreated() override;
  // The count (10159), then each definition, appended once read.
  void LoadFromStream(TStream& stream) override;
  // The count of non-temporary definitions (10343), then those.
  void SaveToStream(TStream& stream) const override;
  virtual TVLRIndexDef* GetIndexDef(int32_t index) const {
    return static_cast<TVLRIndexDef*>(TVLRMetaObjectDefs::GetDef(index));
  }
  virtual void SetIndexDef(int32_t index, std::unique_ptr<TVLRIndexDef> value) {
    TVLRMetaObjectDefs::SetDef(index, std::move(value));
  }

  TVLRIndexDef* AddCreated() { return static_cast<TVLRIndexDef*>(InternalAddCreated()); }
  TVLRIndexDef* GetIndexDefByName(WideStringView name) const { return static_cast<TVLRIndexDef*>(GetDefByName(name)); }

  // The object id of the first index whose leading columns are the given
  // fields (names compared upper-cased) with the asked directions and case
  // rules ("ASC"/"DESC", "CASE"/"NO_CASE"; any other text accepts both);
  // -1 when none. Null lists raise 10389 / 10390 / 10391; counts that
  // differ from field_names' raise 10276 / 10277.
  int32_t FindIndex(const TVLRWideStringList* field_names, const TVLRWideStringList* asc_desc_list,
                    const TVLRWideStringList* case_sensitivity_list) const;
  bool IsIndexExists(const TVLRWideStringList* field_names, const TVLRWideStringList* asc_desc_list,
                     const TVLRWideStringList* case_sensitivity_list) const {
    return FindIndex(field_names, asc_desc_list, case_sensitivity_list) != -1;
  }
  // The first primary index, or null.
  TVLRIndexDef* FindPrimaryIndex() const;
};

}  // namespace vlr
