/*
 * Checks how version numbers, file dates and company texts are read from a program file. The
 * fixture writes a sample program image and a plain text file into a fresh temporary folder, and
 * the tests reach both through File. The same readers run on a versioned, an unversioned and an
 * absent file, which shows what remains when there is nothing to read.
 */
#include "support/application_info.h"

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/rtl/datetime.h"
#include "platform/rtl/text.h"
#include "platform/win/files.h"
#include "platform/win/os_info.h"
#include "support/hk_info.h"
#include "tests/platform/win/pe_builder.h"

namespace {

class ApplicationInfoTest : public ::testing::Test {
 protected:
  ApplicationInfoTest() {
    char pattern[] = "/tmp/vlr_appinfo_XXXXXX";
    // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
    // array.
    folder = ::mkdtemp(pattern);
    const pe_builder::Bytes image = pe_builder::SampleImage();
    // The unnamed stream closes at the end of the statement, so the file is complete before a test
    // reads it.
    std::ofstream(folder + "/player.exe", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    std::ofstream(folder + "/readme.txt") << "no version here";
  }
  ~ApplicationInfoTest() override {
    // The files go first, because rmdir removes only an empty folder.
    std::remove((folder + "/player.exe").c_str());
    std::remove((folder + "/readme.txt").c_str());
    ::rmdir(folder.c_str());
  }
  WideString File(const char* name) const { return Utf8ToWide(folder + "/" + name); }
  std::string folder;
};

TEST_F(ApplicationInfoTest, BuildInfoOfAVersionedFile) {
  TApplicationInfo info;
  ASSERT_TRUE(info.GetBuildInfo(File("player.exe")));
  EXPECT_EQ(info.V1, 6);
  EXPECT_EQ(info.V2, 4);
  EXPECT_EQ(info.V3, 0);
  EXPECT_EQ(info.V4, 1130);
  TDateTime age;
  ASSERT_TRUE(FileAge(File("player.exe"), age));
  EXPECT_EQ(info.FileDate, DateToStr(age));  // the day alone
  // The text is 6.0 although V2 is 4, so its second part is not V2.
  EXPECT_EQ(BuildVersionText(File("player.exe")), u"6.0");
}

TEST_F(ApplicationInfoTest, FilesWithoutVersionInformation) {
  TApplicationInfo info;
  EXPECT_FALSE(info.GetBuildInfo(File("readme.txt")));
  // A file that exists gets its date even when the call returns false; only the absent one leaves
  // it empty.
  EXPECT_FALSE(info.FileDate.empty());
  EXPECT_EQ(info.V1, 0);
  TApplicationInfo missing;
  EXPECT_FALSE(missing.GetBuildInfo(File("missing.exe")));
  EXPECT_TRUE(missing.FileDate.empty());
  EXPECT_EQ(BuildVersionText(File("readme.txt")), u"0.0");
  EXPECT_EQ(BuildVersionText(File("missing.exe")), u"0.0");
}

TEST_F(ApplicationInfoTest, HkInfoReadsTextsInTheSystemLanguage) {
  TOsInfoScope scope;
  const struct {
    uint16_t lang;
    const char16_t* company;
  } cases[] = {{0x0407, u"Quorvel GmbH"}, {0x0409, u"Quorvel Ltd \u20ac?"}, {0x040C, u""}};
  // For 0x040C no company text is found, yet the call succeeds and the numbers are still filled
  // in.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    OsInfo().SystemDefaultLangID = c.lang;
    THkInfo info;
    ASSERT_TRUE(info.GetAppInfo(File("player.exe")));
    EXPECT_EQ(info.CompanyName, c.company);
    EXPECT_EQ(info.GetVersion(), u"6.4.0");
    EXPECT_EQ(info.GetProductVersion(), u"6.4.0");
    EXPECT_EQ(info.Build, 1130);
    EXPECT_EQ(info.Comments, u"");
  }
  OsInfo().SystemDefaultLangID = 0x0407;
  THkInfo info;
  info.GetAppInfo(File("player.exe"));
  EXPECT_EQ(info.ProductName, u"Kestrova");
  EXPECT_FALSE(THkInfo().GetAppInfo(File("readme.txt")));
}

}  // namespace
