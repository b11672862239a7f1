/*
 * Checks that string tables registered at run time are found by number, with later tables taking
 * precedence and scopes undoing registrations, and that language identifiers map to English names.
 */
#include "platform/win/string_resources.h"

#include <gtest/gtest.h>

#include "platform/win/locale_info.h"

namespace {

TEST(StringResourcesTest, LaterRegistrationWinsAndScopeRestores) {
  TStringResourceScope outer;
  const TStringResource first[] = {{4005, u"Five"}, {4006, u"Six"}};
  RegisterStringResources(first);
  {
    TStringResourceScope inner;
    EXPECT_EQ(LoadStr(4005), u"");
    const TStringResource other[] = {{4005, u"Other"}};
    RegisterStringResources(other);
    EXPECT_EQ(LoadStr(4005), u"Other");
  }
  EXPECT_EQ(LoadStr(4005), u"Five");
  // A null text still counts as registered: 4007 is found and empty, while 4008 is not found at
  // all.
  const TStringResource again[] = {{4006, u"Sechs"}, {4007, nullptr}};
  RegisterStringResources(again);
  EXPECT_EQ(LoadStr(4006), u"Sechs");
  WideString text = u"x";
  EXPECT_TRUE(FindStringResource(4007, text));
  EXPECT_EQ(text, u"");
  EXPECT_FALSE(FindStringResource(4008, text));
}

TEST(LocaleInfoTest, EnglishNamesOfLanguageIdentifiers) {
  EXPECT_EQ(GetLocaleEnglishName(0x0407), u"German (Germany)");
  EXPECT_EQ(GetLocaleEnglishName(0x0409), u"English (United States)");
  EXPECT_EQ(GetLocaleEnglishName(0x0c0a), u"Spanish (Spain)");
  // Identifiers that name no language give an empty string.
  EXPECT_EQ(GetLocaleEnglishName(0x0000), u"");
  EXPECT_EQ(GetLocaleEnglishName(0xffff), u"");
}

}  // namespace
