// Index definitions: name, the indexed fields (";"-separated), the fields in
// descending order and those compared without regard to case, and options.
// A dataset that has indexes owns a list; Update asks the dataset to read it
// (UpdateIndexDefs) unless it is up to date.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/set.h"
#include "platform/rtl/types.h"

class TDataSet;

enum TIndexOption : uint8_t { ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression, ixNonMaintained };
using TIndexOptions = TSet<TIndexOption>;

class TIndexDef {
 public:
  TIndexDef() = default;
  TIndexDef(const TIndexDef&) = default;
  TIndexDef& operator=(const TIndexDef&) = default;

  WideString Name;
  WideString Fields;
  WideString DescFields;
  WideString CaseInsFields;
  TIndexOptions Options;
};

class TIndexDefs {
 public:
  explicit TIndexDefs(TDataSet* data_set) : FDataSet(data_set) {}
  TIndexDefs(const TIndexDefs&) = delete;
  TIndexDefs& operator=(const TIndexDefs&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // REQUIRES: 0 <= index < Count(); otherwise EListError.
  TIndexDef& Items(int32_t index) const;
  TIndexDef& operator[](int32_t index) const { return Items(index); }
  TIndexDef& AddIndexDef();
  TIndexDef& Add(WideStringView name, WideStringView fields, TIndexOptions options);
  void Clear();
  void Delete(int32_t index);
  void Assign(const TIndexDefs& source);
  // Names compared without regard to case; -1 when none.
  int32_t IndexOf(WideStringView name) const;
  // EDatabaseError "Index '%s' not found".
  TIndexDef& Find(WideStringView name) const;
  // The first index (not an expression index) whose fields are fields, or
  // else begin with them; with case_insensitive only indexes with that
  // option. nullptr when none.
  TIndexDef* GetIndexForFields(WideStringView fields, bool case_insensitive) const;
  // As GetIndexForFields (any case); EDatabaseError "No index for fields
  // '%s'" when none.
  TIndexDef& FindIndexForFields(WideStringView fields) const;

  bool Updated() const { return FUpdated; }
  void SetUpdated(bool value) { FUpdated = value; }
  // The dataset's UpdateIndexDefs, unless Updated.
  void Update();

 private:
  TDataSet* FDataSet;
  std::vector<std::unique_ptr<TIndexDef>> FItems;
  bool FUpdated = false;
};

// A new list (the caller's, bound to no dataset) of copies of the
// definitions whose options share one with types, or of all of them when
// types is empty: the indexes a provider asks for.
std::unique_ptr<TIndexDefs> SelectIndexDefs(const TIndexDefs& source, TIndexOptions types);
