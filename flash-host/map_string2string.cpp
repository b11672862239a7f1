/*
 * A string map searched linearly, in which Add and Find share SameKey and so agree on which keys
 * are equal.
 */
#include "flash-host/map_string2string.h"

#include "platform/rtl/locale.h"

namespace {

bool SameKey(WideStringView a, WideStringView b) { return LocaleCompareWide(a, b, false) == 0; }

}  // namespace

void TMapString2String::Add(WideStringView string1, WideStringView string2) {
  for (TStringPair& pair : FListOfStringPairs) {
    if (SameKey(pair.String1, string1)) {
      // Only the value changes; the stored key keeps the spelling it was first added with.
      pair.String2 = WideString(string2);
      return;
    }
  }
  FListOfStringPairs.push_back({WideString(string1), WideString(string2)});
}

bool TMapString2String::Find(WideStringView string1, WideString& string2) const {
  for (const TStringPair& pair : FListOfStringPairs) {
    if (SameKey(pair.String1, string1)) {
      string2 = pair.String2;
      return true;
    }
  }
  return false;
}
