// The components' own column definitions: a table's columns in the engine's
// types with what the framework's field definitions cannot carry (default
// value, CHECK limits, auto-increment sequence, BLOB compression). A dataset
// keeps them as its current and its restructure definitions; table creation
// and the definition conversions (vlr_definition_conversions.h) read and
// write them, and the SQL layer builds them for its data-definition
// statements.
//
// Not thread-safe: the dataset or statement that owns a list uses it from
// one thread at a time.
// REQUIRES: the engine's memory manager is acquired while a definition
// holds a value (its three TVLRVariant).
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "dbengine/components/vlr_compression_algorithm.h"
#include "dbengine/foundation/vlr_field_types.h"
#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/tables/vlr_field_def.h"
#include "platform/rtl/types.h"

namespace vlr {

class TVLRAdvFieldDef {
 public:
  TVLRAdvFieldDef() = default;
  TVLRAdvFieldDef(const TVLRAdvFieldDef&) = delete;
  TVLRAdvFieldDef& operator=(const TVLRAdvFieldDef&) = delete;

  // Copies every setting; the three values as full copies.
  void Assign(const TVLRAdvFieldDef& source);

  WideString Name;
  TVLRAdvancedFieldType DataType = aftUnknown;
  bool Required = false;
  int32_t Size = 0;
  int64_t AutoincIncrement = 1;
  int64_t AutoincInitialValue = 0;
  int64_t AutoincMinValue = 0;
  int64_t AutoincMaxValue = std::numeric_limits<int64_t>::max();
  bool AutoincCycled = false;
  TCompressionAlgorithm BlobCompressionAlgorithm = caNone;
  uint8_t BlobCompressionMode = 0;  // 0 .. 9
  int32_t BlobBlockSize = kDefaultBLOBBlockSize;

  // Owned values; null (of bftUnknown) when not set.
  TVLRVariant& DefaultValue() { return FDefaultValue; }
  const TVLRVariant& DefaultValue() const { return FDefaultValue; }
  TVLRVariant& MinValue() { return FMinValue; }
  const TVLRVariant& MinValue() const { return FMinValue; }
  TVLRVariant& MaxValue() { return FMaxValue; }
  const TVLRVariant& MaxValue() const { return FMaxValue; }

 private:
  TVLRVariant FDefaultValue;
  TVLRVariant FMinValue;
  TVLRVariant FMaxValue;
};

// An ordered list of owned definitions.
class TVLRAdvFieldDefs {
 public:
  TVLRAdvFieldDefs() = default;
  TVLRAdvFieldDefs(const TVLRAdvFieldDefs&) = delete;
  TVLRAdvFieldDefs& operator=(const TVLRAdvFieldDefs&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FDefsList.size()); }
  // EListError "List index out of bounds (%d)" outside 0 .. Count - 1.
  TVLRAdvFieldDef& Defs(int32_t index) const;
  // Frees the definition at index and puts def there (the same EListError).
  void SetDefs(int32_t index, std::unique_ptr<TVLRAdvFieldDef> def);

  // Appends a definition with the defaults.
  TVLRAdvFieldDef& AddFieldDef();
  TVLRAdvFieldDef& Add(WideStringView name, TVLRAdvancedFieldType data_type, int32_t size, bool required);
  // 30349 "Field '%s' not found" when no definition has the name.
  void DeleteFieldDef(WideStringView field_name);
  // Names match when their upper-cased forms are equal; the first match,
  // or -1.
  int32_t IndexOf(WideStringView name) const;
  // Null when absent.
  TVLRAdvFieldDef* Find(WideStringView name) const;
  // Some definition is a varchar (aftString or aftWideString).
  bool IsVarcharExists() const;
  void Clear() { FDefsList.clear(); }
  void Swap(TVLRAdvFieldDefs& other) noexcept { FDefsList.swap(other.FDefsList); }
  // Clears, then appends a copy of each of source's definitions in order.
  void Assign(const TVLRAdvFieldDefs& source);

 private:
  std::vector<std::unique_ptr<TVLRAdvFieldDef>> FDefsList;
};

}  // namespace vlr
