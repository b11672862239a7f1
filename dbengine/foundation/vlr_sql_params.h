// Named SQL parameters: TVLRSQLParam is a typed value with a name, and
// TVLRSQLParams the ordered list of them that an SQL command, a routine call
// or a query component hands to the SQL processor.
//
// Stream form of a list (little-endian):
//   field                      size          meaning
//   Count                      4, signed     number of parameters
//   per parameter: NameLength  4, signed     byte length of the name (2 per
//                                            UTF-16 unit)
//   per parameter: Name        NameLength    UTF-16LE units, no terminator
//   per parameter: Value       2, or 6 + n   the value's stream form (see
//                                            vlr_variant.h)
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"
#include "platform/rtl/variant.h"
#include "vlr_variant.h"

namespace vlr {

// A value with a name. The name is found by NameCRC, the CRC of the
// upper-cased name; a replaced or reloaded name is overwritten before its
// memory is released.
class TVLRSQLParam : public TVLRVariant {
 public:
  // An unnamed parameter holding a null bftUnknown.
  TVLRSQLParam() = default;
  ~TVLRSQLParam() override;

  // The name (11191 on a short read), then the value's stream form.
  void LoadFromStream(TStream& stream) override;
  // The name (11193 on a short write), then the value's stream form.
  void SaveToStream(TStream& stream) const override;
  // The value as TVLRVariant::Assign; with assign_name a parameter source's
  // name (and CRC) too.
  void Assign(const TVLRVariant* source, bool copy_data_flag, bool assign_name = false) override;
  // A copy of another parameter's value, name and CRC, known to be one.
  void AssignParam(const TVLRSQLParam& source);

  const WideString& Name() const { return FName; }
  void SetName(WideStringView value);
  uint32_t NameCRC() const { return FNameCRC; }

 private:
  void ReplaceName(WideString value);

  WideString FName;
  uint32_t FNameCRC = 0;
};

// Owns its parameters. Not thread-safe: a list belongs to one command, call
// or component at a time.
class TVLRSQLParams {
 public:
  TVLRSQLParams() = default;
  TVLRSQLParams(const TVLRSQLParams&) = delete;
  TVLRSQLParams& operator=(const TVLRSQLParams&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FParamList.size()); }
  // 11611 "Invalid index %d, count = %d" outside 0 .. Count - 1.
  TVLRSQLParam& Items(int32_t index) const;
  // Frees the parameter at index and stores value in its place; 11610
  // outside 0 .. Count - 1, 12092 for no value.
  void SetItems(int32_t index, std::unique_ptr<TVLRSQLParam> value);

  void Clear();
  // Appends an unnamed bftUnknown parameter.
  TVLRSQLParam* AddCreated();
  // Copies source's parameters with their names and data; 12092 without
  // source.
  void Assign(const TVLRSQLParams* source);

  // By the CRC of the upper-cased name, confirmed by the name itself
  // compared without case, so two names with one CRC never stand for each
  // other. None / -1 when missing.
  TVLRSQLParam* GetParamByName(WideStringView name) const;
  int32_t GetParamIndexByName(WideStringView name) const;
  // Look-ups by name made so far, by every list of the process.
  static int64_t NameLookupCount();
  // Whole lists copied so far (Assign), by every list of the process.
  static int64_t CopyCount();
  // The first parameter with that CRC, or -1.
  int32_t FindByNameCRC(uint32_t name_crc) const;

  // Empty list: VT_NULL; one parameter: its value; more: a one-dimensional
  // array of variants with bounds 0 .. Count - 1.
  Variant GetAsVariant() const;
  // VT_NULL empties the list. An array's first dimension (Low .. High)
  // fills parameters 0 .. High - Low, appending unnamed ones as needed;
  // parameters beyond keep their values. Anything else goes to the first
  // parameter (appended when the list is empty).
  void SetAsVariant(const Variant& value);

  // Count (11189 / 11188 on a short write / read), then each parameter.
  void SaveToStream(TStream& stream) const;
  void LoadFromStream(TStream& stream);

  // CombineHashValues over the values' binary hashes from 0xF37ADE3B, the
  // parameter's index as the byte argument: ERangeError above 256
  // parameters.
  uint32_t GetHashValue() const;

 private:
  void CheckIndex(int32_t index, int32_t code) const;

  std::vector<std::unique_ptr<TVLRSQLParam>> FParamList;
};

}  // namespace vlr
