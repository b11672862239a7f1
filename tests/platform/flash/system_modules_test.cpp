/*
 * Checks a registry of modules through LoadLibraryA, GetProcAddress and FreeLibrary, and the table
 * that turns typed C++ functions into FARPROC values. ProcedureAddress makes an address from a
 * function, a module's export list carries it, GetProcAddress hands it back and ProcedureTarget
 * turns it into a function pointer again. Tests that add modules of their own hold a
 * TSystemModulesScope.
 */
#include "platform/flash/system_modules.h"

#include <gtest/gtest.h>

#include "platform/flash/procedure_table.h"
#include "platform/flash/virtual_memory.h"

namespace {

int One() { return 1; }
int Two() { return 2; }

TEST(SystemModules, LoadsByFileNameAndFindsExportsByNameOrOrdinal) {
  TSystemModulesScope scope;
  const FARPROC one = ProcedureAddress("One", &One);
  const FARPROC two = ProcedureAddress("Two", &Two);
  scope.Modules().AddModule("helper.dll", {{"One", 1, one}, {"", 9, two}});
  struct Case {
    const char* name;
    bool found;
  };
  // Letter case and folder don't matter and a missing extension finds the .dll, but a different
  // extension is a different module.
  const Case cases[] = {{"helper.dll", true}, {"HELPER.DLL", true}, {"C:\\Windows\\helper.dll", true},
                        {"helper", true},     {"helper.ocx", false}, {"other.dll", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HMODULE module = LoadLibraryA(c.name);
    EXPECT_EQ(module != 0, c.found);
    if (!module) continue;
    EXPECT_EQ(GetProcAddress(module, "One"), one);
    EXPECT_EQ(GetProcAddress(module, "one"), 0u);
    EXPECT_EQ(GetProcAddress(module, MakeIntResource(9)), two);
    EXPECT_EQ(GetProcAddress(module, MakeIntResource(1)), one);
    // Ordinals are the numbers given with the exports, not positions: the list holds two exports,
    // yet ordinal 2 finds nothing.
    EXPECT_EQ(GetProcAddress(module, MakeIntResource(2)), 0u);
    EXPECT_EQ(FreeLibrary(module), TRUE);
  }
  EXPECT_EQ(ProcedureTarget<int()>(two), &Two);
  EXPECT_EQ(ProcedureTarget<int(int)>(two), nullptr);  // another type
}

TEST(SystemModules, LoadsAndFreesAreCounted) {
  TSystemModulesScope scope;
  scope.Modules().AddModule("a.dll", {});
  const HMODULE a = LoadLibraryA("a.dll");
  EXPECT_EQ(LoadLibraryA("A.DLL"), a);
  EXPECT_EQ(scope.Modules().LoadCount("a.dll"), 2);
  EXPECT_EQ(FreeLibrary(a), TRUE);
  EXPECT_EQ(FreeLibrary(a), TRUE);
  EXPECT_EQ(FreeLibrary(a), FALSE);  // no longer loaded
  EXPECT_EQ(GetProcAddress(a, "x"), 0u);
  // Two loads and two successful frees fit the four events; the refused free and the failed lookup
  // add none.
  EXPECT_EQ(scope.Modules().Events().size(), 4u);
}

// A module made from a file lets the file go at its last free, once; the
// callback may use the registry.
TEST(SystemModules, TheLastFreeRunsTheModulesCallbackOnce) {
  TSystemModulesScope scope;
  static int last_frees = 0;
  last_frees = 0;
  scope.Modules().AddModule("kit.dll", {}, [] {
    ++last_frees;
    // Adds the same name from inside its own last free, so FreeLibrary has to cope with that entry
    // changing while the callback runs.
    SystemModules().AddModule("kit.dll", {});
  });
  const HMODULE kit = LoadLibraryA("kit.dll");
  EXPECT_EQ(LoadLibraryA("kit.dll"), kit);
  EXPECT_EQ(FreeLibrary(kit), TRUE);
  EXPECT_EQ(last_frees, 0);
  EXPECT_EQ(FreeLibrary(kit), TRUE);
  EXPECT_EQ(last_frees, 1);
  EXPECT_EQ(FreeLibrary(kit), FALSE);
  EXPECT_EQ(last_frees, 1);
  // Added again without a callback, the module frees quietly.
  EXPECT_EQ(LoadLibraryA("kit.dll"), kit);
  EXPECT_EQ(FreeLibrary(kit), TRUE);
  EXPECT_EQ(last_frees, 1);
}

TEST(SystemModules, ProcessModulesAreTheStandIns) {
  const HMODULE kernel32 = LoadLibraryA("kernel32.dll");
  ASSERT_NE(kernel32, 0u);
  EXPECT_EQ(ProcedureTarget<decltype(VirtualAlloc)>(GetProcAddress(kernel32, "VirtualAlloc")), &VirtualAlloc);
  FreeLibrary(kernel32);
  const HMODULE urlmon = LoadLibraryA("urlmon.dll");
  EXPECT_NE(GetProcAddress(urlmon, "CreateURLMoniker"), 0u);
  FreeLibrary(urlmon);
}

TEST(ProcedureTable, SameFunctionSameAddressNeverZero) {
  const FARPROC one = ProcedureAddress("One", &One);
  EXPECT_EQ(ProcedureAddress("One again", &One), one);
  EXPECT_NE(ProcedureAddress("Two", &Two), one);
  // A foreign procedure has no function to be recognised by, so the same name gets a new address
  // at each registration.
  EXPECT_NE(RegisterForeignProcedure("X"), RegisterForeignProcedure("X"));
  EXPECT_GE(one, 0xF0000000u);
  TProcedureEntry entry;
  EXPECT_FALSE(FindProcedure(0, entry));
  // The lookup needs the exact address; one past a known procedure finds nothing.
  EXPECT_FALSE(FindProcedure(one + 1, entry));
  ASSERT_TRUE(FindProcedure(one, entry));
  // The first registration's name stays: "One again" above got the known address back without
  // renaming the entry.
  EXPECT_EQ(entry.Name, "One");
}

}  // namespace
