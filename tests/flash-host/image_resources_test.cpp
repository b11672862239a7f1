#include "flash-host/image_resources.h"

#include <gtest/gtest.h>

#include <cstring>

#include "flash-host/dll_loader.h"
#include "platform/win/os_info.h"
#include "tests/flash-host/flash_host_test_support.h"

using namespace flash_test;

namespace {

class MappedFixture {
 public:
  explicit MappedFixture(const char* name) { FLoader.Load(*StreamOf(FixtureBytes(name))); }
  HMODULE Base() const { return FLoader.Module(); }

 private:
  TFixtureModules FModules;
  TRecordedCode FCode;
  TDLLLoader FLoader;
};

std::string Data(const uint8_t* data, uint32_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

TEST(PackVersion, PartsFillOneByteEachAndCarryAboveTwoFiveFive) {
  struct Case {
    uint32_t ms, ls, packed;
  };
  const Case cases[] = {
      {0x00090000, 0x001C0000, 0x09001C00},  // 9.0.28.0
      {0x000A0003, 0x00B70005, 0x0A03B705},  // 10.3.183.5
      {0x00200000, 0x000001D1, 0x200001D1},  // 32.0.0.465: the revision carries into the build byte
      {0x00060000, 0x03840000, 0x06038400},  // 6.0.900.0: the build carries 3 into the minor byte
  };
  for (const Case& c : cases) EXPECT_EQ(PackVersion(c.ms, c.ls), c.packed) << std::hex << c.packed;
}

TEST(ImageResources, EngineFixtureVersionAndResources) {
  TOsInfoScope os;
  OsInfo().ThreadLocale = OsInfo().UserDefaultLCID = 0x0407;
  OsInfo().SystemDefaultLangID = 0x0411;  // none of them is the fixture's 0x0409
  MappedFixture engine("engine.dll");
  EXPECT_EQ(GetImageVersion(engine.Base()), 0x09001C00u);

  const uint8_t* data = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(FindImageResourceAnyLanguage(engine.Base(), "FIXTUREDATA", MakeIntResource(1), data, size));
  EXPECT_EQ(Data(data, size), std::string("named", 5));
  EXPECT_FALSE(FindImageResourceAnyLanguage(engine.Base(), "fixturedata", MakeIntResource(1), data, size));
  ASSERT_TRUE(FindImageResourceAnyLanguage(engine.Base(), MakeIntResource(RT_GROUP_CURSOR), "HAND", data, size));
  EXPECT_EQ(size, 6u + 14u);
  EXPECT_TRUE(FindImageResource(engine.Base(), MakeIntResource(RT_MENU), MakeIntResource(100), 0x0409, data, size));
  EXPECT_FALSE(FindImageResource(engine.Base(), MakeIntResource(RT_MENU), MakeIntResource(100), 0x0407, data, size));
  EXPECT_FALSE(FindImageResource(engine.Base(), MakeIntResource(RT_MENU), MakeIntResource(101), 0x0409, data, size));
  EXPECT_FALSE(FindImageResource(engine.Base() + 0x1000, MakeIntResource(RT_MENU), MakeIntResource(100), 0x0409,
                                 data, size));
}

TEST(ImageResources, LanguageChainReachesEachOfItsFiveLanguages) {
  // The German-only version is found when one of the chain's locales is
  // German, and not otherwise.
  struct Case {
    uint32_t thread, system, user;
    uint32_t version;
  };
  const Case cases[] = {
      {0x0407, 0x0409, 0x0409, 0x09001C00},
      {0x0409, 0x0407, 0x0409, 0x09001C00},
      {0x0409, 0x0409, 0x10407, 0x09001C00},  // only the low 16 bits count
      {0x0409, 0x0409, 0x0409, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    TOsInfoScope os;
    OsInfo().ThreadLocale = c.thread;
    OsInfo().SystemDefaultLangID = static_cast<uint16_t>(c.system);
    OsInfo().UserDefaultLCID = c.user;
    MappedFixture german("german.dll");
    EXPECT_EQ(GetImageVersion(german.Base()), c.version);
  }
}

TEST(ImageResources, UnmappedBaseFindsNothing) {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  static const uint8_t not_an_image[64] = {'M', 'Z'};
  EXPECT_FALSE(FindImageResource(reinterpret_cast<HMODULE>(not_an_image), MakeIntResource(RT_VERSION),
                                 MakeIntResource(1), 0x0409, data, size));
  EXPECT_EQ(GetImageVersion(0), 0u);
}

// A built image with a resource tree at 0x1000: type 16, name 1, language
// 0x0409, data entry at 0x48 pointing at 0x1100 (24 bytes of version data:
// 0x09 0x00 0x1C 0x00 as product version words after a zero word at 38).
pe_test::TImage ResourceImage() {
  using pe_test::Put16;
  using pe_test::Put32;
  pe_test::TImage image = pe_test::OneSectionImage();
  Bytes& r = image.Sections[0].Raw;
  Put16(r, 0x0E, 1);
  Put32(r, 0x10, 16);
  Put32(r, 0x14, 0x80000018);
  Put16(r, 0x18 + 0x0E, 1);
  Put32(r, 0x28, 1);
  Put32(r, 0x2C, 0x80000030);
  Put16(r, 0x30 + 0x0E, 1);
  Put32(r, 0x40, 0x0409);
  Put32(r, 0x44, 0x48);
  Put32(r, 0x48, 0x1100);
  Put32(r, 0x4C, 40 + 24);
  Put32(r, 0x100 + 40, 0xFEEF04BD);
  Put32(r, 0x100 + 40 + 16, 0x00090000);
  Put32(r, 0x100 + 40 + 20, 0x001C0000);
  image.SetDirectory(2, 0x1000, 0x58);
  return image;
}

TEST(ImageResources, DamagedResourceTreeFindsNothing) {
  struct Damage {
    const char* what;
    std::vector<std::pair<size_t, uint32_t>> writes;  // offset in the section, value
  };
  const Damage damages[] = {
      {"undamaged", {}},
      {"entry count past the directory", {{0x0C, 0xFFFF0000}, {0x10, 17}}},
      {"name subdirectory outside", {{0x14, 0x8000FFF0}}},
      {"type entry leads to data", {{0x14, 0x00000018}}},
      {"language entry leads to a directory", {{0x44, 0x80000048}}},
      {"data entry outside", {{0x44, 0xFFF0}}},
      {"data outside the image", {{0x48, 0x1FFF0}}},
      {"data size past the image", {{0x4C, 0x7FFFFFFF}}},
      {"version data cut before the fixed information", {{0x4C, 40}}},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    TRecordedCode code;
    pe_test::TImage image = ResourceImage();
    for (const auto& [at, value] : d.writes) pe_test::Put32(image.Sections[0].Raw, at, value);
    TDLLLoader loader;
    loader.Load(*StreamOf(image.Build()));
    EXPECT_EQ(GetImageVersion(loader.Module()), d.writes.empty() ? 0x09001C00u : 0u);
  }
}

TEST(ImageResources, NamedEntryWithLengthPastTheDirectoryIsNoMatch) {
  TRecordedCode code;
  pe_test::TImage image = ResourceImage();
  Bytes& r = image.Sections[0].Raw;
  pe_test::Put16(r, 0x0C, 1);  // the first root entry becomes a named one
  pe_test::Put16(r, 0x0E, 0);
  pe_test::Put32(r, 0x10, 0x80000050);
  pe_test::Put16(r, 0x50, 0x7FFF);  // its name claims 32767 characters
  TDLLLoader loader;
  loader.Load(*StreamOf(image.Build()));
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  EXPECT_FALSE(FindImageResource(loader.Module(), "VERSION", MakeIntResource(1), 0x0409, data, size));
}

}  // namespace
