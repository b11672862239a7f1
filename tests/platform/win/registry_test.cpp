#include "platform/win/registry.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/rtl/text.h"
#include "tests/platform/win/registry_sandbox.h"

namespace {

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& name, const std::string& content) {
  std::ofstream(name, std::ios::binary | std::ios::trunc) << content;
}

class RegistryTest : public ::testing::Test {
 protected:
  TRegistrySandbox sandbox;
};

TEST_F(RegistryTest, TypedValuesSurviveTheFileForm) {
  const WideString texts[] = {u"", u"plain", u"quote \" and \\ back", u"line\r\nbreak\ttab",
                              u"\u00e4\u20ac\U0001F600", WideString(1, char16_t(0xD800)) + u"x"};
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(u"\\Software\\Test", true));
    for (size_t i = 0; i < std::size(texts); ++i) reg.WriteString(u"t" + Utf8ToWide(std::to_string(i)), texts[i]);
    reg.WriteInteger(u"int", -2);
    reg.WriteFloat(u"float", 1.5);
  }
  // Another process's view: the same content written back under a new inode.
  const std::string content = ReadFile(sandbox.File(HKEY_CURRENT_USER));
  WriteFile(sandbox.File(HKEY_CURRENT_USER) + ".copy", content);
  ASSERT_EQ(std::rename((sandbox.File(HKEY_CURRENT_USER) + ".copy").c_str(), sandbox.File(HKEY_CURRENT_USER).c_str()), 0);

  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(u"SOFTWARE\\TEST"));
  for (size_t i = 0; i < std::size(texts); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reg.ReadString(u"T" + Utf8ToWide(std::to_string(i))), texts[i]);
  }
  EXPECT_EQ(reg.ReadInteger(u"int"), -2);
  EXPECT_EQ(reg.ReadFloat(u"float"), 1.5);
  uint8_t bytes[8];
  ASSERT_EQ(reg.ReadBinaryData(u"float", bytes, 8), 8);
  const uint8_t expected[8] = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
  EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);
  EXPECT_NE(content.find("\"int\"=dword:fffffffe\n"), std::string::npos);
  EXPECT_NE(content.find("\"float\"=binary:000000000000f83f\n"), std::string::npos);
}

TEST_F(RegistryTest, ReadsAHandWrittenStore) {
  WriteFile(sandbox.File(HKEY_CURRENT_USER),
            "Vantor Registry 1\n"
            "[\"Software\\\\Classes\\\\.qxefile\"]\n"
            "@=sz:\"Kestrova.File\"\n"
            "\"Count\"=dword:0000002a\n"
            "this line is damaged\n"
            "\"Name\"=sz:\"a\\u000Ab\"\n");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(u"software\\classes\\.QXEFILE\\"));
  EXPECT_EQ(reg.ReadString(u""), u"Kestrova.File");
  EXPECT_EQ(reg.ReadInteger(u"count"), 42);
  EXPECT_EQ(reg.ReadString(u"Name"), u"a\nb");
  EXPECT_TRUE(reg.KeyExists(u"Software"));
  EXPECT_FALSE(reg.KeyExists(u"Software\\Other"));
}

TEST_F(RegistryTest, WrongTypesAndMissingValuesRaiseTheFrameworkMessages) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"Software\\Test", true));
  reg.WriteString(u"text", u"12");
  EXPECT_EQ(reg.ReadString(u"missing"), u"");
  EXPECT_EQ(reg.GetDataType(u"missing"), TRegDataType::REG_NONE);
  EXPECT_EQ(reg.GetDataType(u"TEXT"), TRegDataType::REG_SZ);
  try {
    reg.ReadInteger(u"text");
    FAIL();
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), u"Invalid data type for 'text'");
  }
  EXPECT_THROW(reg.ReadInteger(u"missing"), ERegistryException);
  EXPECT_THROW(reg.ReadFloat(u"text"), ERegistryException);
  EXPECT_TRUE(reg.DeleteValue(u"Text"));
  EXPECT_FALSE(reg.DeleteValue(u"text"));
}

TEST_F(RegistryTest, FaultsDenyOrBlockChanges) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"Software\\Test", true));
  reg.WriteInteger(u"v", 1);

  RegistryStore::SetFault(HKEY_CURRENT_USER, TRegFault::ReadOnly);
  EXPECT_FALSE(reg.OpenKey(u"Software\\Test", false));  // full access cannot be granted
  ASSERT_TRUE(reg.OpenKeyReadOnly(u"Software\\Test"));
  EXPECT_EQ(reg.ReadInteger(u"v"), 1);
  EXPECT_THROW(reg.WriteInteger(u"v", 2), ERegistryException);

  RegistryStore::SetFault(HKEY_CURRENT_USER, TRegFault::Deny);
  EXPECT_FALSE(reg.OpenKeyReadOnly(u"Software\\Test"));
  EXPECT_FALSE(reg.KeyExists(u"Software\\Test"));
}

TEST_F(RegistryTest, AFailedCommitLeavesTheOldStoreWhole) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"Software\\Test", true));
  reg.WriteString(u"keep", u"old");
  const std::string before = ReadFile(sandbox.File(HKEY_CURRENT_USER));

  RegistryStore::SetFault(HKEY_CURRENT_USER, TRegFault::FailCommit);
  EXPECT_THROW(reg.WriteString(u"keep", u"new"), ERegistryException);
  EXPECT_EQ(ReadFile(sandbox.File(HKEY_CURRENT_USER)), before);
  EXPECT_EQ(reg.ReadString(u"keep"), u"old");  // memory does not hold the lost change

  RegistryStore::SetFault(HKEY_CURRENT_USER, TRegFault::None);
  reg.WriteString(u"keep", u"new");
  EXPECT_EQ(reg.ReadString(u"keep"), u"new");
}

TEST_F(RegistryTest, WritersInTwoProcessesLoseNothing) {
  constexpr int kCount = 20;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TRegistry reg;
    bool ok = reg.OpenKey(u"Software\\Shared", true);
    for (int i = 0; ok && i < kCount; ++i) reg.WriteInteger(u"child" + Utf8ToWide(std::to_string(i)), i);
    ::_exit(ok ? 0 : 1);
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"Software\\Shared", true));
  for (int i = 0; i < kCount; ++i) reg.WriteInteger(u"parent" + Utf8ToWide(std::to_string(i)), i);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(reg.GetValueNames().size(), 2u * kCount);
}

TEST_F(RegistryTest, RootsAreSeparateStores) {
  TRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey(u"Software\\Test", true));
  reg.WriteInteger(u"v", 7);
  reg.SetRootKey(HKEY_CURRENT_USER);
  EXPECT_FALSE(reg.KeyExists(u"Software\\Test"));
  EXPECT_FALSE(reg.OpenKey(u"Software\\Test", false));
}

}  // namespace
