/*
 * Checks where TRKIni keeps its values in the registry, how the product path can be redirected,
 * and which language codes it stores. The tests write through plain TRegistry objects and read
 * through TRKIni, or the other way round, so that neither side confirms itself. The path comes
 * from HKEY_LOCAL_MACHINE, while the values themselves live under HKEY_CURRENT_USER.
 */
#include "support/rk_ini.h"

#include <gtest/gtest.h>

#include "platform/win/registry.h"
#include "tests/platform/win/registry_sandbox.h"

namespace {

// GoogleTest makes a new fixture object for each test, so each one starts with its own sandbox.
class RkIniTest : public ::testing::Test {
 protected:
  // A failed ASSERT leaves only this helper, not the test that called it.
  void Write(HKEY root, WideStringView key, WideStringView name, WideStringView value) {
    TRegistry reg;
    reg.SetRootKey(root);
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteString(name, value);
  }
  // No root is set, so this overload works under TRegistry's default root, where the TRKIni values
  // are expected too.
  void Write(WideStringView key, WideStringView name, int32_t value) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteInteger(name, value);
  }
  // Returns false and leaves value alone when the key or the name is absent, so a stored 0 can be
  // told from no value.
  bool ReadInteger(WideStringView key, WideStringView name, int32_t& value) {
    TRegistry reg(KEY_READ);
    if (!reg.OpenKeyReadOnly(key) || !reg.ValueExists(name)) return false;
    value = reg.ReadInteger(name);
    return true;
  }

  TRegistrySandbox sandbox;
};

// Holds only for major version 6 without a redirection; tests using it must create TRKIni ini(6).
constexpr char16_t kDefaultKey[] = u"SOFTWARE\\Quorvel\\Kestrova\\6\\Player";

TEST_F(RkIniTest, ValuesLiveUnderTheProductPathAndMajorVersion) {
  struct Case {
    const char* name;
    const char16_t* profile;  // nullptr: no Profiles key
    const char16_t* path;
  };
  const Case cases[] = {
      {"no Profiles key", nullptr, u"SOFTWARE\\Quorvel\\Kestrova"},
      {"empty value", u"", u"SOFTWARE\\Quorvel\\Kestrova"},
      {"blank value", u"  ", u"SOFTWARE\\Quorvel\\Kestrova"},
      {"redirected", u"SOFTWARE\\Maker\\Other", u"SOFTWARE\\Maker\\Other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A sandbox for each case keeps the Profiles value of one case from reaching the next.
    TRegistrySandbox own;
    // Has to be written before ini is made, because the path is not looked up again later. An
    // absent, empty or blank value leaves the built-in path.
    if (c.profile) Write(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Profiles", u"Kestrova", c.profile);
    TRKIni ini(6);
    EXPECT_EQ(ini.GetPath(), c.path);
    const WideString key = WideString(c.path) + u"\\6\\Player";
    for (THkReg* value : {ini.iLanguage.get(), ini.Dbg.get(), ini.PDFViewerFile.get(), ini.VYRRegMode.get(),
                          ini.VYRInstPDFViewerMajor.get(), ini.VYRInstPDFViewerMinor.get(),
                          ini.VYRInstPDFViewerEdition.get(), ini.VYRInstPDFViewerBuild.get()}) {
      EXPECT_EQ(value->GetKey(), key);
      EXPECT_EQ(value->GetRoot(), HKEY_CURRENT_USER);
      EXPECT_EQ(value->GetReadInterval(), 0);
    }
    // Written through the member but read back from the registry directly, which proves the key
    // and the name as well as the number.
    ini.VYRInstPDFViewerBuild->SetAsInteger(4711);
    int32_t stored = 0;
    EXPECT_TRUE(ReadInteger(key, u"VYRInstPDFViewerBuild", stored));
    EXPECT_EQ(stored, 4711);
  }
}

TEST_F(RkIniTest, DefaultsAndValuesWrittenByOthers) {
  TRKIni ini(6);
  EXPECT_EQ(ini.GetLanguage(), 0);
  EXPECT_FALSE(ini.Dbg->GetAsBoolean());
  EXPECT_EQ(ini.PDFViewerFile->GetAsString(), u"");
  EXPECT_EQ(ini.VYRRegMode->GetAsInteger(), 0);
  EXPECT_EQ(ini.VYRInstPDFViewerMajor->GetAsInteger(), 0);
  // Values are read again at every access.
  Write(kDefaultKey, u"VYRRegMode", 2);
  EXPECT_EQ(ini.VYRRegMode->GetAsInteger(), 2);
  // 100 is no language code, so GetLanguage answers 20000 instead. An absent value gives 0, and
  // 90000 comes back unchanged.
  Write(kDefaultKey, u"Language", 100);
  EXPECT_EQ(ini.GetLanguage(), 20000);
  Write(kDefaultKey, u"Language", 90000);
  EXPECT_EQ(ini.GetLanguage(), 90000);
}

TEST_F(RkIniTest, TheProductPathIsReadOnceAndNeverWritten) {
  TRKIni ini(7);
  // Written after construction, so the path must stay as it was; the version 7 appears in the key.
  Write(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Profiles", u"Kestrova", u"SOFTWARE\\Later");
  EXPECT_EQ(ini.GetPath(), u"SOFTWARE\\Quorvel\\Kestrova");
  EXPECT_EQ(ini.iLanguage->GetKey(), u"SOFTWARE\\Quorvel\\Kestrova\\7\\Player");
  EXPECT_TRUE(ini.ProfileRegKey->GetReadOnly());
  EXPECT_EQ(ini.ProfileRegKey->GetRoot(), HKEY_LOCAL_MACHINE);
}

TEST_F(RkIniTest, SetLanguageStoresOnlyLanguageCodes) {
  struct Case {
    int32_t code;
    bool stored;
  };
  // Accepted are 0, the short numbers and the full codes, and they are stored as given: 5 stays 5
  // and does not become 50000. 15000 lies between two codes, and 55 and 240000 are beyond the last
  // language.
  const Case cases[] = {{30000, true}, {0, true}, {5, true}, {23, true}, {15000, false}, {-1, false},
                        {55, false},   {240000, false}, {100, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    TRegistrySandbox own;
    TRKIni ini(6);
    // 777 is none of the codes tried, so finding it afterwards shows that a refused code left the
    // old value in place.
    Write(kDefaultKey, u"Language", 777);
    ini.SetLanguage(c.code);
    int32_t stored = 0;
    ASSERT_TRUE(ReadInteger(kDefaultKey, u"Language", stored));
    EXPECT_EQ(stored, c.stored ? c.code : 777);
  }
}

}  // namespace
