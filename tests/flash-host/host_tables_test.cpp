#include <gtest/gtest.h>

#include <cstring>

#include "flash-host/imported_functions.h"
#include "flash-host/map_cardinal2cardinal.h"
#include "flash-host/map_string2string.h"

namespace {

TEST(MapString2String, KeysIgnoreCaseAndARepeatedKeyReplacesItsValue) {
  TMapString2String map;
  map.Add(u"Foo", u"a");
  map.Add(u"FOO", u"b");
  map.Add(u"Bar", u"c");
  EXPECT_EQ(map.Count(), 2u);
  WideString value = u"untouched";
  EXPECT_TRUE(map.Find(u"foo", value));
  EXPECT_EQ(value, u"b");
  EXPECT_TRUE(map.Find(u"BAR", value));
  EXPECT_EQ(value, u"c");
  value = u"untouched";
  EXPECT_FALSE(map.Find(u"Baz", value));
  EXPECT_EQ(value, u"untouched");
}

TEST(MapString2String, CaseIsFoldedBeyondAscii) {
  TMapString2String map;
  map.Add(u"\u00C4rger", u"x");  // Ärger
  WideString value;
  EXPECT_TRUE(map.Find(u"\u00E4RGER", value));
}

TEST(MapCardinal2Cardinal, AddAppendsAndTheFirstEntryWins) {
  TMapCardinal2Cardinal map;
  map.Add(5, 1);
  map.Add(5, 2);
  uint32_t value = 0;
  EXPECT_TRUE(map.Find(5, value));
  EXPECT_EQ(value, 1u);
  EXPECT_FALSE(map.Find(6, value));
}

TEST(ImportedFunctions, SetNewAddressMatchesTheFileNamePartIgnoringCase) {
  uint8_t slots[16] = {};
  TImportedFunctions functions;
  functions.Add("kernel32.dll", "CreateFileW", slots + 1);  // slots need not be aligned
  functions.Add("KERNEL32.dll", "CreateFileW", slots + 5);
  functions.Add("user32.dll", "CreateFileW", slots + 10);
  struct Case {
    const char* dll;
    const char* proc;
    bool found;
  };
  const Case cases[] = {
      {"C:\\Windows\\System32\\KERNEL32.DLL", "createfilew", true},
      {"C:kernel32.dll", "CreateFileW", true},
      {"kernel32", "CreateFileW", false},
      {"kernel32.dll", "CreateFileA", false},
      {"gdi32.dll", "CreateFileW", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dll);
    EXPECT_EQ(functions.SetNewAddress(c.dll, c.proc, 0xAABBCCDD), c.found);
  }
  uint32_t first, second, other;
  std::memcpy(&first, slots + 1, 4);
  std::memcpy(&second, slots + 5, 4);
  std::memcpy(&other, slots + 10, 4);
  EXPECT_EQ(first, 0xAABBCCDDu);
  EXPECT_EQ(second, 0xAABBCCDDu);
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(functions.Items()[0]->DLLName(), "kernel32.dll");
}

}  // namespace
