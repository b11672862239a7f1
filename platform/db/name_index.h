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
// It keeps a copy of each name it lists: the owner inserts and erases a
// value under the name it has while it is listed. Not thread-safe, as its
// list is not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/rtl/types.h"

namespace name_index_internal {

// The names this thread's indexes hashed (NamesHashedByIndexes).
inline constinit thread_local int64_t tHashed = 0;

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
    ++tHashed;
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

// The names the indexes of this thread hashed to list, forget or find
// them: a test seam.
inline int64_t NamesHashedByIndexes() { return name_index_internal::tHashed; }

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
    const size_t hash = name_index_internal::TFoldedHash()(name);
    if (SlotOf(name, hash) != kNone) return;
    // Erased names leave their slots and characters behind until a rebuild.
    if ((FUsed + 1) * 4 > FSlots.size() * 3 || FChars.size() > 2 * FLiveChars + 1024) Rebuild(FLive + 1);
    Place(hash, name, value);
  }
  // Forgets value, listed under name; another value under the same name
  // stays.
  void Erase(WideStringView name, TValue value) {
    if (!name_index_internal::Indexable(name)) {
      --FUnindexed;
      return;
    }
    const size_t found = SlotOf(name, name_index_internal::TFoldedHash()(name));
    if (found == kNone || !(FSlots[found].Value == value)) return;
    FSlots[found].State = kErased;
    --FLive;
    FLiveChars -= FSlots[found].Length;
  }
  // Moves value from old_name to new_name; when the new entry cannot be
  // made, the old one stays.
  void Rename(WideStringView old_name, WideStringView new_name, TValue value) {
    if (name_index_internal::Indexable(old_name) && name_index_internal::TFoldedEqual()(old_name, new_name)) return;
    Insert(new_name, value);
    Erase(old_name, value);
  }
  void Clear() {
    FSlots.clear();
    FChars.clear();
    FUsed = 0;
    FLive = 0;
    FLiveChars = 0;
    FUnindexed = 0;
  }
  // Whether it lists no name, kept or counted.
  bool Empty() const { return FLive == 0 && FUnindexed == 0; }
  // Whether Find's answer for name is the walk's: name is one the index
  // keeps, and so is every listed name.
  bool Exact(WideStringView name) const { return FUnindexed == 0 && name_index_internal::Indexable(name); }
  // The value under name; nullptr when none. REQUIRES: Exact(name).
  const TValue* Find(WideStringView name) const {
    const size_t found = SlotOf(name, name_index_internal::TFoldedHash()(name));
    return found == kNone ? nullptr : &FSlots[found].Value;
  }

 private:
  // The names live one after another in FChars, and the slots, open
  // addressed, point into it: a name listed takes no memory block of its
  // own, the whole index a few that double as it grows.
  enum : uint8_t { kEmpty, kListed, kErased };
  struct TSlot {
    size_t Hash = 0;
    size_t Offset = 0;
    size_t Length = 0;
    TValue Value{};
    uint8_t State = kEmpty;
  };

  WideStringView NameOf(const TSlot& slot) const { return WideStringView(FChars.data() + slot.Offset, slot.Length); }

  static constexpr size_t kNone = static_cast<size_t>(-1);

  // The slot listing name; kNone when none does.
  size_t SlotOf(WideStringView name, size_t hash) const {
    if (FSlots.empty()) return kNone;
    const size_t mask = FSlots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const TSlot& slot = FSlots[i];
      if (slot.State == kEmpty) return kNone;
      if (slot.State == kListed && slot.Hash == hash && name_index_internal::TFoldedEqual()(NameOf(slot), name)) {
        return i;
      }
    }
  }

  // REQUIRES: a free slot (the load stays under three quarters).
  void Place(size_t hash, WideStringView name, TValue value) {
    const size_t mask = FSlots.size() - 1;
    size_t i = hash & mask;
    while (FSlots[i].State == kListed) i = (i + 1) & mask;
    if (FSlots[i].State == kEmpty) ++FUsed;
    TSlot& slot = FSlots[i];
    slot.Hash = hash;
    slot.Offset = FChars.size();
    slot.Length = name.size();
    slot.Value = value;
    slot.State = kListed;
    FChars.append(name);
    ++FLive;
    FLiveChars += name.size();
  }

  // Room for live names (at most half full), the erased ones dropped.
  void Rebuild(size_t live) {
    size_t capacity = 16;
    while (capacity < live * 2) capacity *= 2;
    std::vector<TSlot> slots(capacity);
    WideString chars;
    chars.reserve(FChars.size());
    std::swap(slots, FSlots);
    std::swap(chars, FChars);
    FUsed = 0;
    FLive = 0;
    FLiveChars = 0;
    for (const TSlot& slot : slots) {
      if (slot.State == kListed) Place(slot.Hash, WideStringView(chars.data() + slot.Offset, slot.Length), slot.Value);
    }
  }

  std::vector<TSlot> FSlots;
  WideString FChars;
  size_t FUsed = 0;  // slots listed or erased
  size_t FLive = 0;  // slots listed
  size_t FLiveChars = 0;  // characters of the names listed
  int32_t FUnindexed = 0;
};
