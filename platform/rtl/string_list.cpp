/*
 * Keeps texts and their object pointers together in one vector and, while sorting is on, places
 * new items in the order CompareStrings gives. Adding and searching then share Find, a binary
 * search that tells both whether a text is present and where a new one belongs. Insert and
 * SetStrings refuse to work on a sorted list, as they could break that order. The name and value
 * methods treat the same items as lines split at the first equals sign.
 */
#include "string_list.h"

#include <algorithm>

#include "exception.h"
#include "locale.h"

namespace {
constexpr char16_t SDuplicateString[] = u"String list does not allow duplicates";
constexpr char16_t SSortedListError[] = u"Operation not allowed on sorted list";
}  // namespace

void TStringList::CheckIndex(int32_t index) const { CheckListIndex(index, Count()); }

const WideString& TStringList::Strings(int32_t index) const {
  CheckIndex(index);
  return FItems[index].text;
}

void TStringList::SetStrings(int32_t index, const WideString& text) {
  if (FSorted) throw EListError(SSortedListError);
  CheckIndex(index);
  FItems[index].text = text;
}

void* TStringList::Objects(int32_t index) const {
  CheckIndex(index);
  return FItems[index].object;
}

void TStringList::SetObjects(int32_t index, void* object) {
  CheckIndex(index);
  FItems[index].object = object;
}

int32_t TStringList::Add(const WideString& text) { return AddObject(text, nullptr); }

// An unsorted list appends without looking for duplicates. When dupIgnore meets an equal text, the
// existing item keeps its own object and the one passed in is dropped.
int32_t TStringList::AddObject(const WideString& text, void* object) {
  int32_t index = Count();
  if (FSorted) {
    if (Find(text, index)) {
      if (FDuplicates == TDuplicates::dupIgnore) return index;
      if (FDuplicates == TDuplicates::dupError) throw EListError(SDuplicateString);
    }
  }
  FItems.insert(FItems.begin() + index, Item{text, object});
  return index;
}

void TStringList::Insert(int32_t index, const WideString& text) {
  if (FSorted) throw EListError(SSortedListError);
  CheckListIndex(index, Count() + 1);  // the end is a place to insert at
  FItems.insert(FItems.begin() + index, Item{text, nullptr});
}

void TStringList::Delete(int32_t index) {
  CheckIndex(index);
  FItems.erase(FItems.begin() + index);
}

int TStringList::CompareStrings(WideStringView a, WideStringView b) const {
  return LocaleCompareWide(a, b, FCaseSensitive);
}

int32_t TStringList::IndexOf(WideStringView text) const {
  if (FSorted) {
    int32_t index;
    return Find(text, index) ? index : -1;
  }
  for (int32_t i = 0; i < Count(); ++i) {
    if (CompareStrings(FItems[i].text, text) == 0) return i;
  }
  return -1;
}

// Relies on the items being in CompareStrings order and does not check it. Looking for "b" in "a",
// "c" ends with low at 1, the place to insert it.
bool TStringList::Find(WideStringView text, int32_t& index) const {
  int32_t low = 0;
  int32_t high = Count() - 1;
  bool found = false;
  while (low <= high) {
    const int32_t mid = (low + high) / 2;
    const int c = CompareStrings(FItems[mid].text, text);
    if (c < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
      if (c == 0) {
        found = true;
        // Puts low above high, which ends the search at this match. With dupAccept the search goes
        // on to the left, to the first of several equal items: "b" in "a", "b", "b", "c" gives 1.
        if (FDuplicates != TDuplicates::dupAccept) low = mid;
      }
    }
  }
  index = low;
  return found;
}

// Equal texts keep their relative order, and objects move with their texts. FSorted is not set, so
// an unsorted list goes on appending afterwards.
void TStringList::Sort() {
  std::stable_sort(FItems.begin(), FItems.end(),
                   [this](const Item& a, const Item& b) { return CompareStrings(a.text, b.text) < 0; });
}

void TStringList::SetSorted(bool sorted) {
  if (sorted && !FSorted) Sort();
  FSorted = sorted;
}

void TStringList::SetCaseSensitive(bool value) {
  FCaseSensitive = value;
  // The comparison may now order the items differently, and a binary search over the old order
  // could miss some.
  if (FSorted) Sort();
}

WideString TStringList::Text() const {
  WideString out;
  for (const Item& item : FItems) {
    out += item.text;
    out += u"\r\n";
  }
  return out;
}

// Lines go through Add, so a sorted list reorders them and applies its duplicate rule. "a", CR,
// LF, LF, "b" gives three items, the middle one empty; a break at the very end adds no empty item.
void TStringList::SetText(WideStringView text) {
  Clear();
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == u'\r' || text[i] == u'\n') {
      Add(WideString(text.substr(start, i - start)));
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) Add(WideString(text.substr(start)));
}

WideString TStringList::Names(int32_t index) const {
  const WideString& s = Strings(index);
  const size_t eq = s.find(u'=');
  return eq == WideString::npos ? WideString() : s.substr(0, eq);
}

// Later equals signs belong to the value: "a=b=c" gives "b=c".
WideString TStringList::ValueFromIndex(int32_t index) const {
  const WideString& s = Strings(index);
  const size_t eq = s.find(u'=');
  return eq == WideString::npos ? WideString() : s.substr(eq + 1);
}

// Scans from the start even in a sorted list and passes over items without an equals sign.
int32_t TStringList::IndexOfName(WideStringView name) const {
  for (int32_t i = 0; i < Count(); ++i) {
    const size_t eq = FItems[i].text.find(u'=');
    if (eq != WideString::npos && CompareStrings(WideStringView(FItems[i].text).substr(0, eq), name) == 0) {
      return i;
    }
  }
  return -1;
}

WideString TStringList::Values(WideStringView name) const {
  const int32_t i = IndexOfName(name);
  return i < 0 ? WideString() : ValueFromIndex(i);
}

void TStringList::SetValues(WideStringView name, const WideString& value) {
  const int32_t i = IndexOfName(name);
  const WideString line = WideString(name) + u"=" + value;
  if (value.empty()) {
    if (i >= 0) Delete(i);
  } else if (i < 0) {
    Add(line);
  } else {
    // Rewriting in place keeps the item's index and object.
    FItems[i].text = line;
  }
}
