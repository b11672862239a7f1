// View definitions and their collection: a view's SELECT text, the tables
// and views it reads (its children) and its column list.
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/foundation/vlr_integer_array.h"
#include "dbengine/foundation/vlr_object_name_array.h"
#include "dbengine/tables/vlr_meta_object_def.h"

namespace vlr {

class TVLRWideStringList;

// REQUIRES: the engine's memory manager is held (the name arrays live in it).
class TVLRViewDef : public TVLRMetaObjectDef {
 public:
  TVLRViewDef() : TVLRMetaObjectDef(0) {}
  // Stamps the creation date with the local date and time; column_names may
  // be null.
  TVLRViewDef(WideStringView name, WideStringView select_statement, const TVLRWideStringList& children_names,
              const TVLRWideStringList* column_names, bool with_check_option, WideStringView comment);

  const char* ClassName() const override { return "TVLRViewDef"; }
  // From a view: everything but the comment.
  void Assign(const TVLRMetaObjectDef& source) override;
  // After the base part: SelectStatement WS, Comment WS, WithCheckOption
  // (0xFF / 0), ChildrenNames and ColumnNames name arrays; the children's
  // CRCs are rebuilt from the names. The creation date is not streamed.
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) const override;

  // Whether crc is among the children's name CRCs.
  bool FindChild(uint32_t crc) const;
  // Whether the view reads the table or view name (CRC, then the name
  // without case).
  bool RefersTo(WideStringView name) const;

  const WideString& SelectStatement() const { return FSelectStatement; }
  void SetSelectStatement(WideStringView value) { FSelectStatement = WideString(value); }
  const WideString& Comment() const { return FComment; }
  void SetComment(WideStringView value) { FComment = WideString(value); }
  bool WithCheckOption() const { return FWithCheckOption; }
  void SetWithCheckOption(bool value) { FWithCheckOption = value; }
  const TVLRIntegerArray& ChildrenCRC() const { return FChildrenCRC; }
  const TVLRObjectNameArray& ChildrenNames() const { return FChildrenNames; }
  // Adds a child and its name CRC.
  void AddChild(WideStringView name);
  TVLRObjectNameArray& ColumnNames() { return FColumnNames; }
  const TVLRObjectNameArray& ColumnNames() const { return FColumnNames; }
  TDateTime CreationDate() const { return FCreationDate; }
  void SetCreationDate(TDateTime value) { FCreationDate = value; }

 private:
  void RebuildChildrenCRC();

  WideString FSelectStatement;
  WideString FComment;
  bool FWithCheckOption = false;
  TVLRIntegerArray FChildrenCRC{0, 10, 100};  // the CRCs' bits as Int32
  TVLRObjectNameArray FChildrenNames;
  TVLRObjectNameArray FColumnNames;
  TDateTime FCreationDate = 0;
};

class TVLRViewDefs : public TVLRMetaObjectDefs {
 public:
  const char* ClassName() const override { return "TVLRViewDefs"; }
  TVLRMetaObjectDef* InternalAddCreated() override;
  // The count, then each definition, appended before it is read.
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) const override;

  TVLRViewDef* GetDef(int32_t index) const { return static_cast<TVLRViewDef*>(TVLRMetaObjectDefs::GetDef(index)); }

  // Whether some view reads name.
  bool FindChildren(WideStringView name) const;
  // Removes the views that read name, in one pass (a view that reads only a
  // removed view stays).
  void DeleteChildren(WideStringView name);
  // Removes the views that read name, then those that read a removed view,
  // and so on: what a cascading drop of name takes with it, so that no view
  // is left reading a view that is gone.
  void DeleteDependents(WideStringView name);
};

}  // namespace vlr
