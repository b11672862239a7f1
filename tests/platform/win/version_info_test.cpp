/*
 * Checks that a version resource is read correctly from a PE image in memory and from a file given
 * by its path, and that damaged or unsuitable input is refused. The values expected come from the
 * image that pe_builder makes. The running program is an ELF file, so its version comes from a
 * record set in the process; that record is shared state, and the test that sets it clears it
 * again.
 */
#include "platform/win/version_info.h"

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/rtl/text.h"
#include "platform/win/files.h"
#include "platform/win/pe_version_reader.h"
#include "tests/platform/win/pe_builder.h"
#include "tests/platform/win/special_files.h"

namespace {

TEST(VersionInfoTest, ReadsTheVersionResourceOfAPeImage) {
  const pe_builder::Bytes image = pe_builder::SampleImage();
  TVersionInfo info;
  ASSERT_TRUE(ReadPeVersionInfo(image.data(), image.size(), info));
  ASSERT_TRUE(info.HasFixedInfo);
  // The high and low words hold the four parts of the version: 0x00060004 is 6.4 and 0x0000046A is
  // 0.1130, together 6.4.0.1130.
  EXPECT_EQ(info.Fixed.FileVersionMS, 0x00060004u);
  EXPECT_EQ(info.Fixed.FileVersionLS, 0x0000046Au);
  ASSERT_EQ(info.StringTables.size(), 2u);
  WideString value;
  EXPECT_TRUE(VerQueryString(info, u"\\StringFileInfo\\040704E4\\CompanyName", value));
  EXPECT_EQ(value, u"Quorvel GmbH");
  // The path is matched without regard to case, in the block name, the language key and the value
  // name alike.
  EXPECT_TRUE(VerQueryString(info, u"\\stringfileinfo\\040904e4\\companyname", value));
  EXPECT_EQ(value, u"Quorvel Ltd \u20ac\u0142");
  // A value that is present but empty gives true, unlike the absent LegalTrademarks below.
  EXPECT_TRUE(VerQueryString(info, u"\\StringFileInfo\\040704E4\\Comments", value));
  EXPECT_EQ(value, u"");
  EXPECT_FALSE(VerQueryString(info, u"\\StringFileInfo\\040C04E4\\CompanyName", value));
  EXPECT_FALSE(VerQueryString(info, u"\\StringFileInfo\\040704E4\\LegalTrademarks", value));
}

TEST(VersionInfoTest, DamagedImagesGiveFalseWithoutReadingOutside) {
  const pe_builder::Bytes image = pe_builder::SampleImage();
  // Every truncation, each from its own heap block so that ASan sees any
  // read past the end.
  for (size_t size = 0; size < image.size(); ++size) {
    std::vector<uint8_t> cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size));
    TVersionInfo info;
    EXPECT_FALSE(ReadPeVersionInfo(cut.data(), cut.size(), info)) << size;
  }
  // Every single byte flipped: whatever comes out, nothing is read outside.
  for (size_t at = 0; at < image.size(); ++at) {
    std::vector<uint8_t> damaged = image;
    damaged[at] ^= 0xFF;
    TVersionInfo info;
    // The result is left unchecked because a flipped byte, say inside a text, can still leave a
    // readable resource.
    ReadPeVersionInfo(damaged.data(), damaged.size(), info);
  }
  const uint8_t not_pe[] = "#!/bin/sh\necho hello\n";
  TVersionInfo info;
  EXPECT_FALSE(ReadPeVersionInfo(not_pe, sizeof not_pe, info));
}

TEST(VersionInfoTest, OwnProgramUsesTheCompiledInRecord) {
  const WideString self = GetModuleFileName();
  ASSERT_FALSE(self.empty());
  TVersionInfo info;
  // A record left by earlier code in this process would make the next check fail.
  ClearOwnVersionInfo();
  EXPECT_FALSE(GetFileVersionInfo(self, info));  // an ELF file has no version resource
  TVersionInfo own;
  own.HasFixedInfo = true;
  own.Fixed.FileVersionMS = 0x00070001;
  SetOwnVersionInfo(own);
  ASSERT_TRUE(GetFileVersionInfo(self, info));
  EXPECT_EQ(info.Fixed.FileVersionMS, 0x00070001u);
  ClearOwnVersionInfo();
}

TEST(VersionInfoTest, AnythingButARegularFileHasNoneAtOnce) {
  const TSpecialFiles special;
  for (const std::string& path : {special.Pipe(), special.SubFolder()}) {
    SCOPED_TRACE(path);
    // Starts as true, so the false expected below must come from the call itself.
    bool found = true;
    TVersionInfo info;
    // Opening a pipe for reading normally blocks until a writer comes, so the file's kind must be
    // settled without such a wait.
    EXPECT_TRUE(special.ReturnsWithoutAWriter([&] { found = GetFileVersionInfo(Utf8ToWide(path), info); }));
    EXPECT_FALSE(found);
  }
}

TEST(VersionInfoTest, PeFilesAreReadFromDisk) {
  char pattern[] = "/tmp/vlr_pe_XXXXXX";
  const int fd = ::mkstemp(pattern);
  ASSERT_GE(fd, 0);
  const pe_builder::Bytes image = pe_builder::SampleImage();
  ASSERT_EQ(::write(fd, image.data(), image.size()), static_cast<ssize_t>(image.size()));
  ::close(fd);
  TVersionInfo info;
  EXPECT_TRUE(GetFileVersionInfo(Utf8ToWide(pattern), info));
  EXPECT_EQ(info.Fixed.FileVersionLS, 0x46Au);
  std::remove(pattern);
  // The same path fails once the file is gone, so the earlier answer is not kept.
  EXPECT_FALSE(GetFileVersionInfo(Utf8ToWide(pattern), info));
}

}  // namespace
