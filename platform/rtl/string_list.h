// The platform's string list: wide texts, each with an optional object
// pointer (never owned), optionally kept sorted.
#pragma once

#include <cstdint>
#include <vector>

#include "persistent.h"
#include "types.h"

enum class TDuplicates : uint8_t { dupIgnore, dupAccept, dupError };

class TStringList : public TPersistent {
 public:
  TStringList() = default;

  const char* ClassName() const override { return "TStringList"; }

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Index checks raise EListError "List index out of bounds (%d)".
  const WideString& Strings(int32_t index) const;
  void SetStrings(int32_t index, const WideString& text);
  const WideString& operator[](int32_t index) const { return Strings(index); }
  void* Objects(int32_t index) const;
  void SetObjects(int32_t index, void* object);

  // Returns the index of the new (or, with dupIgnore, the existing) item.
  int32_t Add(const WideString& text);
  int32_t AddObject(const WideString& text, void* object);
  void Insert(int32_t index, const WideString& text);
  void Delete(int32_t index);
  void Clear() { FItems.clear(); }
  int32_t IndexOf(WideStringView text) const;
  // Binary search of a sorted list: true and the index when found, else the
  // index where it would go.
  bool Find(WideStringView text, int32_t& index) const;
  void Sort();

  // Lines joined with CR LF after each; setting splits at CR LF, CR or LF.
  WideString Text() const;
  void SetText(WideStringView text);

  // "Name=Value" items.
  WideString Names(int32_t index) const;
  WideString ValueFromIndex(int32_t index) const;
  WideString Values(WideStringView name) const;
  void SetValues(WideStringView name, const WideString& value);
  int32_t IndexOfName(WideStringView name) const;

  bool Sorted() const { return FSorted; }
  void SetSorted(bool sorted);
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool value);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates value) { FDuplicates = value; }

  // Compares by the locale, with or without case as CaseSensitive says.
  int CompareStrings(WideStringView a, WideStringView b) const;

 private:
  struct Item {
    WideString text;
    void* object = nullptr;
  };
  void CheckIndex(int32_t index) const;

  std::vector<Item> FItems;
  bool FSorted = false;
  bool FCaseSensitive = false;
  TDuplicates FDuplicates = TDuplicates::dupIgnore;
};
