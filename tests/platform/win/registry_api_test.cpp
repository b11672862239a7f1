#include "platform/win/registry_api.h"

#include <gtest/gtest.h>

#include "platform/win/registry.h"
#include "tests/platform/win/registry_sandbox.h"

namespace {

// The classes root mapped onto the user's classes, as a per-user COM
// registration does it: the machine's classes are out of sight, every
// change lands below the mapped key, and restoring brings the merged view
// back. The handle may be closed once the mapping is made.
TEST(RegistryApiTest, TheClassesRootMapsOntoOneKeyAndBack) {
  TRegistrySandbox sandbox;
  ASSERT_EQ(RegistryStore::CreateKey(HKEY_LOCAL_MACHINE, u"Software\\Classes\\Machine.Only"), ERROR_SUCCESS);
  ASSERT_EQ(RegistryStore::CreateKey(HKEY_CURRENT_USER, u"Software\\Classes"), ERROR_SUCCESS);
  ASSERT_EQ(RegistryStore::CreateKey(HKEY_CURRENT_USER, u"Software\\Other"), ERROR_SUCCESS);

  const struct {
    const char* name;
    HKEY root;
    const char16_t* key;       // opened below the root ("" maps the root itself)
    const char16_t* landing;   // where a change to "CLSID\{A}" lands in the root
  } cases[] = {
      {"the user's classes", HKEY_CURRENT_USER, u"Software\\Classes", u"Software\\Classes\\CLSID\\{A}"},
      {"another key", HKEY_CURRENT_USER, u"Software\\Other", u"Software\\Other\\CLSID\\{A}"},
      {"a root", HKEY_CURRENT_USER, u"", u"CLSID\\{A}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HKEY key = 0;
    if (*c.key) {
      ASSERT_EQ(RegOpenKeyExW(c.root, c.key, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    } else {
      key = c.root;
    }
    ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, key), ERROR_SUCCESS);
    if (*c.key) {
      EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }
    EXPECT_EQ(RegistryStore::OpenKey(HKEY_CLASSES_ROOT, u"Machine.Only"), ERROR_FILE_NOT_FOUND);
    TRegistry reg;
    reg.SetRootKey(HKEY_CLASSES_ROOT);
    ASSERT_TRUE(reg.OpenKey(u"CLSID\\{A}", true));
    reg.WriteString(u"", u"written");
    TRegValue read;
    ASSERT_EQ(RegistryStore::QueryValue(c.root, c.landing, u"", read), ERROR_SUCCESS);
    EXPECT_EQ(read.Text, u"written");
    EXPECT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, 0), ERROR_SUCCESS);
    EXPECT_EQ(RegistryStore::OpenKey(HKEY_CLASSES_ROOT, u"Machine.Only"), ERROR_SUCCESS);
  }
  // Restored, the classes root is the user's classes over the machine's
  // again: it sees what the mapping onto the user's classes wrote.
  TRegValue read;
  ASSERT_EQ(RegistryStore::QueryValue(HKEY_CLASSES_ROOT, u"CLSID\\{A}", u"", read), ERROR_SUCCESS);
  EXPECT_EQ(read.Text, u"written");
}

TEST(RegistryApiTest, HandlesAndArgumentsTheCallsRefuse) {
  TRegistrySandbox sandbox;
  ASSERT_EQ(RegistryStore::CreateKey(HKEY_CURRENT_USER, u"Software\\Classes"), ERROR_SUCCESS);
  HKEY key = 0;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Missing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, 0u);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 1, KEY_READ, &key), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegOpenKeyExW(0x2468, u"Software", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &key), ERROR_SUCCESS);
  HKEY classes = 0;
  ASSERT_EQ(RegOpenKeyExW(key, u"Classes", 0, KEY_ALL_ACCESS, &classes), ERROR_SUCCESS);  // below an opened key
  EXPECT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, classes), ERROR_INVALID_HANDLE);   // only the classes root maps
  EXPECT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, HKEY_CLASSES_ROOT), ERROR_INVALID_PARAMETER);
  HKEY below_classes = 0;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"", 0, KEY_READ, &below_classes), ERROR_SUCCESS);
  EXPECT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, below_classes), ERROR_INVALID_PARAMETER);
  for (HKEY h : {key, classes, below_classes}) EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, classes), ERROR_INVALID_HANDLE);  // closed
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_INVALID_HANDLE);
  // Write rights where the root cannot be written.
  RegistryStore::SetFault(HKEY_CURRENT_USER, TRegFault::ReadOnly);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Classes", 0, KEY_ALL_ACCESS, &key), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Classes", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

}  // namespace
