// Named text variables: an ordered list of name/value pairs and the
// replacement of marker + name by the value in texts.
//
// Names (and, for GetVarForValue, values) are matched with A to Z folded
// only; replacement in texts is case-sensitive and runs item by item in list
// order, so an earlier item wins where one name is a prefix of another.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/string_list.h"
#include "platform/rtl/types.h"

class TNamedVars;

class TNamedVar {
 public:
  // The collection's item constructor: use TNamedVars::Add.
  TNamedVar() = default;
  void SetVar(WideStringView name, WideStringView value);
  void Assign(const TNamedVar& other);

  WideString VarName;
  WideString Value;
};

class TNamedVars {
 public:
  TNamedVars() = default;
  TNamedVars(const TNamedVars&) = delete;
  TNamedVars& operator=(const TNamedVars&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Appends an empty item; the collection owns it.
  TNamedVar* Add();
  // REQUIRES: 0 <= index < Count(); otherwise EListError.
  TNamedVar* GetItem(int32_t index) const;
  void SetItem(int32_t index, const TNamedVar& item);
  void Clear() { FItems.clear(); }

  WideString GetVal(WideStringView name) const;
  WideString GetVal(WideStringView name, WideStringView fallback) const;
  WideString GetVarForValue(WideStringView value) const;
  // Updates the first item of that name (taking the new spelling) or appends.
  void SetVar(WideStringView name, WideStringView value);
  bool ExistsVar(WideStringView name) const;
  // In every line that contains "$", "$" + name becomes the value.
  bool ReplaceInStringlist(TStringList& list) const;
  // marker + name becomes the value; the source unchanged when the marker
  // does not occur.
  WideString ReplaceAllInString(WideStringView source, WideStringView marker) const;
  void Assign(const TNamedVars& other);

 private:
  const TNamedVar* Find(WideStringView name) const;

  std::vector<std::unique_ptr<TNamedVar>> FItems;
};
