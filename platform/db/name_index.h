// A hash index of the names of a list (fields, field definitions), found as
// AnsiSameText matches them, so that a list of thousands of names is built
// and searched in time linear in its length.
//
// AnsiSameText matches two names of printable ASCII by their letters folded
// to upper case, and any other name by the locale's collation, which may
// ignore characters or join letters. The index therefore keeps only names of
// printable ASCII (by their folded letters); the names it cannot keep are
// counted, and while there are any, or for a name it cannot keep, the owner
// walks its list as before (Exact says when the index's answer is final).
//
// It does not own the names: the owner inserts and erases a value under the
// name it has while it is listed. Not thread-safe, as its list is not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "platform/rtl/types.h"

namespace name_index_internal {

inline char16_t FoldAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - (u'a' - u'A')) : c; }

// Names the index keeps: not empty, printable ASCII only.
inline bool Indexable(WideStringView name) {
  if (name.empty()) return false;
  for (const char16_t c : name) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

struct TFoldedHash {
  using is_transparent = void;
  size_t operator()(WideStringView name) const {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a over the folded letters
    for (const char16_t c : name) hash = (hash ^ FoldAscii(c)) * 1099511628211ull;
    return static_cast<size_t>(hash);
  }
};

struct TFoldedEqual {
  using is_transparent = void;
  bool operator()(WideStringView a, WideStringView b) const {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
  }
};

}  // namespace name_index_internal

template <class TValue>
class TNameIndex {
 public:
  // Lists value under name. A name already listed keeps its first value
  // (the first match of a walk); a name the index cannot keep is counted.
  void Insert(WideStringView name, TValue value) {
    if (!name_index_internal::Indexable(name)) {
      ++FUnindexed;
      return;
    }
    FNames.try_emplace(WideString(name), value);
  }
  // Forgets value, listed under name; another value under the same name
  // stays.
  void Erase(WideStringView name, TValue value) {
    if (!name_index_internal::Indexable(name)) {
      --FUnindexed;
      return;
    }
    const auto it = FNames.find(name);
    if (it != FNames.end() && it->second == value) FNames.erase(it);
  }
  // Moves value from old_name to new_name; when the new entry cannot be
  // made, the old one stays.
  void Rename(WideStringView old_name, WideStringView new_name, TValue value) {
    if (name_index_internal::Indexable(old_name) && name_index_internal::TFoldedEqual()(old_name, new_name)) return;
    Insert(new_name, value);
    Erase(old_name, value);
  }
  void Clear() {
    FNames.clear();
    FUnindexed = 0;
  }
  // Whether Find's answer for name is the walk's: name is one the index
  // keeps, and so is every listed name.
  bool Exact(WideStringView name) const { return FUnindexed == 0 && name_index_internal::Indexable(name); }
  // The value under name; nullptr when none. REQUIRES: Exact(name).
  const TValue* Find(WideStringView name) const {
    const auto it = FNames.find(name);
    return it == FNames.end() ? nullptr : &it->second;
  }

 private:
  std::unordered_map<WideString, TValue, name_index_internal::TFoldedHash, name_index_internal::TFoldedEqual>
      FNames;
  int32_t FUnindexed = 0;
};
