// TSQLFieldDef: one column as a data-definition statement wrote it. Every
// attribute has a "given" flag beside it (newX), so that ALTER TABLE ...
// MODIFY changes only what the statement names and CREATE TABLE leaves the
// rest at the component's defaults. TSQLFieldDefs owns a list of them;
// TVLRIndexField is one column of a primary key or index with its order
// and case rule.
//
// Not thread-safe: a definition belongs to one statement.
// REQUIRES: the engine's memory manager is acquired while a definition
// holds a value (its three TVLRVariant).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/components/vlr_compression_algorithm.h"
#include "dbengine/foundation/vlr_field_types.h"
#include "dbengine/foundation/vlr_variant.h"
#include "platform/rtl/types.h"

namespace vlr {

class TSQLFieldDef {
 public:
  TSQLFieldDef() = default;
  TSQLFieldDef(const TSQLFieldDef&) = delete;
  TSQLFieldDef& operator=(const TSQLFieldDef&) = delete;

  // Every attribute and flag, the values as full copies; 12187 for null.
  void Assign(const TSQLFieldDef* source);

  WideString FieldName;
  bool newFieldType = false;
  TVLRAdvancedFieldType FieldType = aftUnknown;
  bool newLength = false;
  int32_t Length = 0;
  bool newRequired = false;
  bool Required = false;
  bool newAutoincIncrement = false;
  int64_t AutoincIncrement = 0;
  // The INITIALVALUE.
  bool newAutoincLastValue = false;
  int64_t AutoincLastValue = 0;
  bool newAutoincMinValue = false;
  int64_t AutoincMinValue = 0;
  bool newAutoincMaxValue = false;
  int64_t AutoincMaxValue = 0;
  bool newAutoincCycled = false;
  bool AutoincCycled = false;
  bool newBlobBlockSize = false;
  int32_t BlobBlockSize = 0;
  bool newBlobCompressionAlgorithm = false;
  TCompressionAlgorithm BlobCompressionAlgorithm = caNone;
  bool newBlobCompressionMode = false;
  uint8_t BlobCompressionMode = 0;
  bool newDefaultValue = false;
  TVLRVariant DefaultValue;
  bool newMinValue = false;
  TVLRVariant MinValue;
  bool newMaxValue = false;
  TVLRVariant MaxValue;
  bool newPrimaryKey = false;
  bool PrimaryKey = false;
  bool newUnique = false;
  bool Unique = false;
};

class TSQLFieldDefs {
 public:
  TSQLFieldDefs() = default;
  TSQLFieldDefs(const TSQLFieldDefs&) = delete;
  TSQLFieldDefs& operator=(const TSQLFieldDefs&) = delete;

  // Appends an empty definition (nothing given).
  TSQLFieldDef& AddCreated();
  // REQUIRES: 0 <= index < GetCount().
  TSQLFieldDef& GetDef(int32_t index) const { return *FDefs[static_cast<size_t>(index)]; }
  int32_t GetCount() const { return static_cast<int32_t>(FDefs.size()); }
  void Clear() { FDefs.clear(); }
  // Clears, then appends a copy of each of source's definitions.
  void Assign(const TSQLFieldDefs& source);

 private:
  std::vector<std::unique_ptr<TSQLFieldDef>> FDefs;
};

// One column of a key: its name, descending, compared without regard to
// case.
struct TVLRIndexField {
  WideString FieldName;
  bool desc = false;
  bool nocase = false;
};

}  // namespace vlr
