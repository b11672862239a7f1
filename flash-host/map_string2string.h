// TMapString2String: the window-class-name map of the host, from the class
// name the engine asked for to the name it was registered under. Keys are
// compared without regard to case by the locale's comparison; a key occurs
// once.
//
// Thread safety: none of its own (its users' rule is theirs).
#pragma once

#include <vector>

#include "platform/rtl/types.h"

struct TStringPair {
  WideString String1;
  WideString String2;
};

class TMapString2String {
 public:
  // Replaces the value of an existing key, else appends.
  void Add(WideStringView string1, WideStringView string2);
  // False (string2 untouched) when the key is missing.
  bool Find(WideStringView string1, WideString& string2) const;
  size_t Count() const { return FListOfStringPairs.size(); }

 private:
  std::vector<TStringPair> FListOfStringPairs;
};
