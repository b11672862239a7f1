/*
 * Takes a type library from loading through registration to unregistration, using function
 * pointers looked up by name. Refused calls are mixed in with the successful ones, and at the end
 * the whole record, with names, paths and results, is compared with a list. The record is reached
 * through free functions and not through an object of the test, so it is cleared before the first
 * call.
 */
#include "platform/flash/ole_aut32.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/flash/procedure_table.h"
#include "platform/flash/system_modules.h"
#include "platform/rtl/text.h"

namespace {

// Through the process's "oleaut32.dll" as a program looks the calls up:
// loading and registering succeed for files that exist, and every call is
// recorded in order.
TEST(OleAut32, TypeLibraryCallsAreRecordedAndNeedTheFile) {
  char pattern[] = "/tmp/vlr-oleaut32-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const WideString exe = Utf8ToWide(std::string(pattern) + "/PDFXCview.exe");
  const WideString missing = Utf8ToWide(std::string(pattern) + "/missing.exe");
  // The temporary stream closes at the end of this statement, so the two bytes are on disk before
  // anything loads the file.
  std::ofstream(WideToUtf8(exe)) << "MZ";
  ClearTypeLibraryCalls();

  const HMODULE module = LoadLibraryA("oleaut32.dll");
  ASSERT_NE(module, 0u);
  auto load = ProcedureTarget<TLoadTypeLib>(GetProcAddress(module, "LoadTypeLib"));
  auto for_user = ProcedureTarget<TRegisterTypeLibForUser>(GetProcAddress(module, "RegisterTypeLibForUser"));
  auto for_all = ProcedureTarget<TRegisterTypeLib>(GetProcAddress(module, "RegisterTypeLib"));
  auto unregister = ProcedureTarget<TUnRegisterTypeLibForUser>(GetProcAddress(module, "UnRegisterTypeLibForUser"));
  auto per_user =
      ProcedureTarget<TOaEnablePerUserTLibRegistration>(GetProcAddress(module, "OaEnablePerUserTLibRegistration"));
  // Stops the test here if a name was not found, before a null pointer could be called.
  ASSERT_TRUE(load && for_user && for_all && unregister && per_user);

  std::shared_ptr<ITypeLib> library;
  EXPECT_EQ(load(missing.c_str(), library), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(library, nullptr);
  EXPECT_EQ(load(Utf8ToWide(pattern).c_str(), library), TYPE_E_CANTLOADLIBRARY);  // a folder
  ASSERT_EQ(load(exe.c_str(), library), S_OK);
  TLIBATTR attributes;
  ASSERT_EQ(library->GetLibAttr(attributes), S_OK);
  per_user();
  EXPECT_EQ(for_user(library.get(), exe.c_str(), nullptr), S_OK);
  // The library was loaded from an existing file, yet this fails: the path passed in is checked
  // for itself.
  EXPECT_EQ(for_all(library.get(), missing.c_str(), nullptr), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(for_user(nullptr, exe.c_str(), nullptr), E_INVALIDARG);
  // Unregistering takes no library and no path, only the identity read from the attributes above.
  EXPECT_EQ(unregister(attributes.guid, attributes.wMajorVerNum, attributes.wMinorVerNum, attributes.lcid,
                       attributes.syskind),
            S_OK);
  EXPECT_TRUE(FreeLibrary(module));
  // Refused calls have entries too, while GetLibAttr has none. The order is that of the calls
  // above, so a call added there needs its entry at the same place here.
  const std::vector<TTypeLibraryCall> expected = {
      {"LoadTypeLib", missing, TYPE_E_CANTLOADLIBRARY},
      {"LoadTypeLib", Utf8ToWide(pattern), TYPE_E_CANTLOADLIBRARY},
      {"LoadTypeLib", exe, S_OK},
      {"OaEnablePerUserTLibRegistration", u"", S_OK},
      {"RegisterTypeLibForUser", exe, S_OK},
      {"RegisterTypeLib", missing, TYPE_E_CANTLOADLIBRARY},
      {"RegisterTypeLibForUser", exe, E_INVALIDARG},
      {"UnRegisterTypeLibForUser", u"", S_OK},
  };
  EXPECT_EQ(TypeLibraryCalls(), expected);
  std::remove(WideToUtf8(exe).c_str());
  ::rmdir(pattern);
}

}  // namespace
