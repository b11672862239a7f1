// Constraint definitions (NOT NULL, CHECK, UNIQUE, primary key, foreign key
// and the foreign-key action kept by the referenced table) and their
// collection.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/tables/vlr_meta_object_def.h"

namespace vlr {

struct TVLRItemCodes;

// Stored before each constraint definition: DO NOT CHANGE THESE VALUES.
enum TVLRConstraintType : uint8_t {
  ctPK = 0,
  ctFK = 1,
  ctUnique = 2,
  ctNotNull = 3,
  ctCheck = 4,
  ctFKAction = 5,
};

// Stored in foreign-key definitions: DO NOT CHANGE THESE VALUES.
enum TVLRConstraintForeignKeyAction : uint8_t {
  cfkaDefault = 0,
  cfkaCascade = 1,
  cfkaSetNull = 2,
  cfkaSetDefault = 3,
  cfkaNoAction = 4,
};

// Stored in foreign-key definitions: DO NOT CHANGE THESE VALUES.
enum TVLRConstraintForeignKeyMatchType : uint8_t {
  cfkmtDefault = 0,
  cfkmtFull = 1,
  cfkmtPartial = 2,
};

// A foreign key named with this prefix (any case) references a table's
// temporary copy: when the copy takes the table's name, the key drops it.
inline constexpr char16_t kTemporaryForeignKeyPrefix[] = u"VLRFKTNP_";

struct TVLRConstraintColumn {
  WideString ColumnName;
  int32_t ColumnObjectID = 0;

  friend bool operator==(const TVLRConstraintColumn&, const TVLRConstraintColumn&) = default;
};

class TVLRConstraintDef : public TVLRMetaObjectDef {
 public:
  const char* ClassName() const override { return "TVLRConstraintDef"; }
  // Name, object id and type.
  void Assign(const TVLRMetaObjectDef& source) override;

  TVLRConstraintType ConstraintType() const { return FConstraintType; }
  // A foreign key, of the referencing table (ctFK) or kept by the referenced
  // one (ctFKAction).
  bool IsForeignKey() const { return FConstraintType == ctFK || FConstraintType == ctFKAction; }

 protected:
  TVLRConstraintDef(TVLRConstraintType constraint_type, int32_t object_id)
      : TVLRMetaObjectDef(object_id), FConstraintType(constraint_type) {}

  TVLRConstraintType FConstraintType;
};

// A constraint on one column: the base of NOT NULL and CHECK.
class TVLRConstraintDefColumn : public TVLRConstraintDef {
 public:
  // Also the column.
  void Assign(const TVLRMetaObjectDef& source) override;
  void SetNames(WideStringView column_name) { FColumnName = WideString(column_name); }

  const WideString& ColumnName() const { return FColumnName; }
  void SetColumnName(WideStringView value) { FColumnName = WideString(value); }
  int32_t ColumnObjectID() const { return FColumnObjectID; }
  void SetColumnObjectID(int32_t value) { FColumnObjectID = value; }

 protected:
  explicit TVLRConstraintDefColumn(TVLRConstraintType constraint_type) : TVLRConstraintDef(constraint_type, 0) {}
  // ColumnObjectID Int32, then ColumnName WS, with the kind's codes.
  void LoadColumn(TStream& stream, const TVLRItemCodes& id_codes, const TVLRItemCodes& name_codes);
  void SaveColumn(TStream& stream, const TVLRItemCodes& id_codes, const TVLRItemCodes& name_codes) const;

 private:
  WideString FColumnName;
  int32_t FColumnObjectID = 0;
};

class TVLRConstraintDefNotNull : public TVLRConstraintDefColumn {
 public:
  TVLRConstraintDefNotNull() : TVLRConstraintDefColumn(ctNotNull) {}

  const char* ClassName() const override { return "TVLRConstraintDefNotNull"; }
  // After the base part: ColumnObjectID Int32, ColumnName WS.
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) const override;
};

class TVLRConstraintDefCheck : public TVLRConstraintDefColumn {
 public:
  TVLRConstraintDefCheck() : TVLRConstraintDefColumn(ctCheck) {}

  const char* ClassName() const override { return "TVLRConstraintDefCheck"; }
  // Also the bounds, as value copies.
  void Assign(const TVLRMetaObjectDef& source) override;
  // After the base part: ColumnObjectID Int32, ColumnName WS, MinValue and
  // MaxValue variants.
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) const override;

  // Owned bounds; null when open.
  TVLRVariant& MinValue() { return FMinValue; }
  const TVLRVariant& MinValue() const { return FMinValue; }
  TVLRVariant& MaxValue() { return FMaxValue; }
  const TVLRVariant& MaxValue() const { return FMaxValue; }

 private:
  TVLRVariant FMinValue;
  TVLRVariant FMaxValue;
};

class TVLRConstraintDefUnique : public TVLRConstraintDef {
 public:
  TVLRConstraintDefUnique() : TVLRConstraintDef(ctUnique, -1) {}

  const char* ClassName() const override { return "TVLRConstraintDefUnique"; }
  void Assign(const TVLRMetaObjectDef& source) override;
  // After the base part: IndexObjectID Int32, IndexName WS, ColumnCount
  // Int32, per column ColumnObjectID Int32 and ColumnName WS.
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) const override;

  const WideString& IndexName() const { return FIndexName; }
  void SetIndexName(WideStringView value) { FIndexName = WideString(value); }
  int32_t IndexObjectID() const { return FIndexObjectID; }
  void SetIndexObjectID(int32_t value) { FIndexObjectID = value; }

  std::vector<TVLRConstraintColumn> Columns;

 protected:
  explicit TVLRConstraintDefUnique(TVLRConstraintType constraint_type) : TVLRConstraintDef(constraint_type, -1) {}

 private:
  WideString FIndexName;
  int32_t FIndexObjectID = 0;
};

class TVLRConstraintDefPrimary : public TVLRConstraintDefUnique {
 public:
  TVLRConstraintDefPrimary() : TVLRConstraintDefUnique(ctPK) {}

  const char* ClassName() const override { return "TVLRConstraintDefPrimary"; }
};

// Kept by the referenced table: which table and foreign key refer to it and
// what a delete or update of a referenced row does to the referring rows.
class TVLRConstraintDefForeignKeyAction : public TVLRConstraintDef {
 public:
  TVLRConstraintDefForeignKeyAction() : TVLRConstraintDef(ctFKAction, -1) {}

  const char* ClassName() const override { return "TVLRConstraintDefForeignKeyAction"; }
  void Assign(const TVLRMetaObjectDef& source) override;
  // After the base part: ReferencedTableName WS, ReferencedTableObjectID
  // Int32, ReferencedFKName WS, ReferencedFKObjectID Int32, DeleteAction,
  // UpdateAction, MatchType UInt8, ColumnCount Int32, per column
  // ColumnObjectID Int32 and ColumnName WS.
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) const override;

  const WideString& ReferencedTableName() const { return FReferencedTableName; }
  void SetReferencedTableName(WideStringView value) { FReferencedTableName = WideString(value); }
  int32_t ReferencedTableObjectID() const { return FReferencedTableObjectID; }
  void SetReferencedTableObjectID(int32_t value) { FReferencedTableObjectID = value; }
  const WideString& ReferencedFKName() const { return FReferencedFKName; }
  void SetReferencedFKName(WideStringView value) { FReferencedFKName = WideString(value); }
  int32_t ReferencedFKObjectID() const { return FReferencedFKObjectID; }
  void SetReferencedFKObjectID(int32_t value) { FReferencedFKObjectID = value; }
  TVLRConstraintForeignKeyAction DeleteAction() const { return FDeleteAction; }
  void SetDeleteAction(TVLRConstraintForeignKeyAction value) { FDeleteAction = value; }
  TVLRConstraintForeignKeyAction UpdateAction() const { return FUpdateAction; }
  void SetUpdateAction(TVLRConstraintForeignKeyAction value) { FUpdateAction = value; }
  TVLRConstraintForeignKeyMatchType MatchType() const { return FMatchType; }
  void SetMatchType(TVLRConstraintForeignKeyMatchType value) { FMatchType = value; }

  std::vector<TVLRConstraintColumn> Columns;

 protected:
  explicit TVLRConstraintDefForeignKeyAction(TVLRConstraintType constraint_type)
      : TVLRConstraintDef(constraint_type, -1) {}

 private:
  WideString FReferencedTableName;
  int32_t FReferencedTableObjectID = 0;
  WideString FReferencedFKName;
  int32_t FReferencedFKObjectID = 0;
  TVLRConstraintForeignKeyAction FDeleteAction = cfkaDefault;
  TVLRConstraintForeignKeyAction FUpdateAction = cfkaDefault;
  TVLRConstraintForeignKeyMatchType FMatchType = cfkmtDefault;
};

// Kept by the referencing table.
class TVLRConstraintDefForeignKey : public TVLRConstraintDefForeignKeyAction {
 public:
  TVLRConstraintDefForeignKey() : TVLRConstraintDefForeignKeyAction(ctFK) {}

  const char* ClassName() const override { return "TVLRConstraintDefForeignKey"; }
};

class TVLRConstraintDefs : public TVLRMetaObjectDefs {
 public:
  const char* ClassName() const override { return "TVLRConstraintDefs"; }
  // Per definition its ConstraintType UInt8 (10220), then the definition,
  // appended before it is read; 30316 for an unknown type.
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) const override;
  // Clears, then copies each of source's definitions into a new one of its
  // kind (30035 for an unknown kind); no duplicate-name check.
  void Assign(const TVLRMetaObjectDefs& source) override;
  // Also recomputes the two foreign-key flags.
  void Delete(int32_t index) override;

  TVLRConstraintDef* GetDef(int32_t index) const {
    return static_cast<TVLRConstraintDef*>(TVLRMetaObjectDefs::GetDef(index));
  }
  void SetDef(int32_t index, std::unique_ptr<TVLRConstraintDef> def) {
    TVLRMetaObjectDefs::SetDef(index, std::move(def));
  }

  TVLRConstraintDefNotNull* AddNotNull();
  TVLRConstraintDefCheck* AddCheck();
  TVLRConstraintDefPrimary* AddPK();
  TVLRConstraintDefUnique* AddUnique();
  // Also sets ForeignKeysExists.
  TVLRConstraintDefForeignKey* AddFK();
  // Also sets ForeignKeysActionsExists.
  TVLRConstraintDefForeignKeyAction* AddFKAction();
  // Removes every foreign-key and foreign-key-action definition, appending
  // a copy of each foreign key (not action) to dest when given.
  void ExtractForeignKeys(TVLRConstraintDefs* dest);

  bool ForeignKeysExists() const { return FForeignKeysExists; }
  bool ForeignKeysActionsExists() const { return FForeignKeysActionsExists; }
  // A table that drops its links clears them (the definitions stay).
  void SetForeignKeysExists(bool value) { FForeignKeysExists = value; }
  void SetForeignKeysActionsExists(bool value) { FForeignKeysActionsExists = value; }
  // Some foreign-key action does something other than "no action" on an
  // update (a delete) of a referenced row.
  bool ForeignKeysActionsUpdateExists() const;
  bool ForeignKeysActionsDeleteExists() const;

 private:
  // A new empty definition of that kind through its Add operation; null for
  // an unknown kind.
  TVLRConstraintDef* AddOfType(TVLRConstraintType constraint_type);

  bool FForeignKeysExists = false;
  bool FForeignKeysActionsExists = false;
};

}  // namespace vlr
