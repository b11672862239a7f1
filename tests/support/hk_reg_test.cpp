/*
 * Tests a typed setting bound to one registry value: its default, its stored form, when it is read
 * again and where it is written. Raw reaches the same key without THkReg, so a test can plant a
 * value and let THkReg read it, or the other way round. A fake clock moves the read intervals on
 * without waiting, and injected faults make a root read-only or inaccessible. Raw creates the key,
 * so a check that a call left no key behind has to come before Raw is used on that root.
 */
#include "support/hk_reg.h"

#include <cstring>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "platform/rtl/clock.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"
#include "support/scrambler.h"
#include "tests/platform/win/registry_sandbox.h"

namespace {

// Written with a leading backslash here and without one in Raw, and in different case; both have
// to reach the same key.
constexpr char16_t kRegTestKey[] = u"\\Software\\Quorvel\\Kestrova\\6\\Test";

class HkRegTest : public ::testing::Test {
 protected:
  // Direct access to the store, bypassing THkReg.
  TRegistry& Raw(HKEY root = HKEY_CURRENT_USER) {
    // There is one shared registry object, so a call for another root also moves the references
    // returned earlier.
    raw.SetRootKey(root);
    EXPECT_TRUE(raw.OpenKey(u"SOFTWARE\\Quorvel\\Kestrova\\6\\Test", true));
    return raw;
  }
  bool KeyExists(HKEY root) {
    // A separate object opened for reading keeps the check from creating the key or moving raw.
    TRegistry reg(KEY_READ);
    reg.SetRootKey(root);
    return reg.KeyExists(kRegTestKey);
  }

  TRegistrySandbox sandbox;
  // Time stands still until Advance is called, so a test can compare a read time with Now()
  // exactly.
  TFakeClock clock{0, EncodeDateTime(2015, 11, 6, 14, 3, 22, 0)};
  TRegistry raw;
};

TEST_F(HkRegTest, ConstructorsSetKindsAndDefaults) {
  TStringList list;
  list.Add(u"one");
  // The kind follows from the type of the default value. Lists are read once unless told otherwise
  // (-1), the others at each access (0).
  const struct {
    std::function<std::unique_ptr<THkReg>()> make;
    TFieldType type;
    int32_t interval;
  } cases[] = {
      {[] { return std::make_unique<THkReg>(kRegTestKey, u"s", u"text"); }, ftString, 0},
      {[] { return std::make_unique<THkReg>(kRegTestKey, u"i", 256); }, ftInteger, 0},
      {[] { return std::make_unique<THkReg>(kRegTestKey, u"d", 1.5); }, ftFloat, 0},
      {[] { return std::make_unique<THkReg>(kRegTestKey, u"b", true); }, ftBoolean, 0},
      {[&] { return std::make_unique<THkReg>(kRegTestKey, u"l", list); }, ftMemo, -1},
      {[] { return std::make_unique<THkReg>(kRegTestKey, u"i", 1, HKEY_LOCAL_MACHINE, 3600); }, ftInteger, 3600},
  };
  for (const auto& c : cases) {
    const auto reg = c.make();
    SCOPED_TRACE(U8(reg->GetEntry()));
    EXPECT_EQ(reg->GetFieldType(), c.type);
    EXPECT_EQ(reg->GetReadInterval(), c.interval);
    EXPECT_EQ(reg->GetAccess(), 0xF003Fu);
    EXPECT_TRUE(reg->GetWriteAtOnce());
    EXPECT_TRUE(reg->GetIsInRegistry());
    EXPECT_FALSE(reg->GetCheckAlsoHKLM());
    EXPECT_EQ(reg->GetLastRead(), 0);  // nothing is read at construction
  }
  EXPECT_EQ(cases[5].make()->GetRoot(), HKEY_LOCAL_MACHINE);
  EXPECT_EQ(THkReg(kRegTestKey, u"s", u"x").GetRoot(), HKEY_CURRENT_USER);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER));
  // Missing values read as the defaults.
  EXPECT_EQ(THkReg(kRegTestKey, u"s", u"text").GetAsString(), u"text");
  EXPECT_EQ(THkReg(kRegTestKey, u"i", 256).GetAsInteger(), 256);
  EXPECT_EQ(THkReg(kRegTestKey, u"d", 1.5).GetAsFloat(), 1.5);
  EXPECT_TRUE(THkReg(kRegTestKey, u"b", true).GetAsBoolean());
  EXPECT_EQ(THkReg(kRegTestKey, u"l", list).GetAsStringlist()[0], u"one");
}

TEST_F(HkRegTest, KindMismatchesRaiseTheirMessages) {
  THkReg text(kRegTestKey, u"Name", u"");
  THkReg number(kRegTestKey, u"Count", 0);
  THkReg flag(kRegTestKey, u"Flag", false);
  THkReg real(kRegTestKey, u"When", 0.0);
  // The kind is fixed at construction, and asking for another one throws instead of converting,
  // for reading and writing alike.
  const struct {
    std::function<void()> call;
    const char16_t* message;
  } cases[] = {
      {[&] { text.GetAsInteger(); }, u"Reg-Value Name is no Integer."},
      {[&] { number.GetAsString(); }, u"Reg-Value Count is no String."},
      {[&] { number.SetAsFloat(1); }, u"Reg-Value Count is no Float."},
      {[&] { text.GetAsBoolean(); }, u"Reg-Value Name is no Boolean."},
      {[&] { flag.GetAsDateTime(); }, u"Reg-Value Flag is no DateTime."},
      {[&] { real.GetAsStringlist(); }, u"Reg-Value When is no Stringlist."},
      {[&] { real.SetAsInteger(3); }, u"Reg-Value When is no Integer."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.message));
    try {
      c.call();
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // Float and date-time share one value.
  real.SetAsDateTime(42000.25);
  EXPECT_EQ(real.GetAsFloat(), 42000.25);
}

TEST_F(HkRegTest, StoredForms) {
  THkReg(kRegTestKey, u"Text", u"").SetAsString(u"Kestrova");
  THkReg(kRegTestKey, u"Number", 0).SetAsInteger(-7);
  THkReg(kRegTestKey, u"On", false).SetAsBoolean(true);
  THkReg(kRegTestKey, u"Off", true).SetAsBoolean(false);
  THkReg(kRegTestKey, u"Real", 0.0).SetAsFloat(1.5);
  TRegistry& reg = Raw();
  EXPECT_EQ(reg.GetDataType(u"Text"), TRegDataType::REG_SZ);
  EXPECT_EQ(reg.ReadString(u"Text"), u"Kestrova");
  EXPECT_EQ(reg.ReadInteger(u"Number"), -7);
  EXPECT_EQ(reg.ReadInteger(u"On"), 1);
  EXPECT_EQ(reg.ReadInteger(u"Off"), 0);
  uint8_t bytes[8];
  ASSERT_EQ(reg.ReadBinaryData(u"Real", bytes, 8), 8);
  // 1.5 is 0x3FF8000000000000 as an IEEE double; stored with the low byte first, F8 3F comes last.
  const uint8_t expected[8] = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
  EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);
  reg.WriteInteger(u"On", 7);
  EXPECT_TRUE(THkReg(kRegTestKey, u"On", false).GetAsBoolean());  // any non-zero is true
}

TEST_F(HkRegTest, AWrongStoredTypeGivesTheDefaultAndIsReadAgain) {
  Raw().WriteString(u"Count", u"12");
  // With -1 one successful read is final. The text under this name is no integer, so the first
  // read fails, leaves GetLastRead at 0, and the next access tries again.
  THkReg count(kRegTestKey, u"Count", 5, HKEY_CURRENT_USER, -1);
  EXPECT_EQ(count.GetAsInteger(), 5);
  EXPECT_EQ(count.GetLastRead(), 0);  // the failed read is not counted
  Raw().WriteInteger(u"Count", 12);
  EXPECT_EQ(count.GetAsInteger(), 12);
  EXPECT_EQ(count.GetLastRead(), Now());
  Raw().WriteInteger(u"Count", 13);
  EXPECT_EQ(count.GetAsInteger(), 12);  // read once
}

TEST_F(HkRegTest, LocalMachineFallback) {
  Raw(HKEY_LOCAL_MACHINE).WriteInteger(u"Level", 9);
  THkReg off(kRegTestKey, u"Level", 1);
  EXPECT_EQ(off.GetAsInteger(), 1);
  EXPECT_FALSE(off.Exists());
  // Checked before any Raw call on the current user, which would create the key itself.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER));  // reading creates nothing
  THkReg on(kRegTestKey, u"Level", 1);
  on.SetCheckAlsoHKLM(true);
  EXPECT_EQ(on.GetAsInteger(), 9);
  EXPECT_TRUE(on.Exists());
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER));
}

TEST_F(HkRegTest, StringListsLeaveNoStaleItems) {
  TStringList three, one, none;
  three.Add(u"a");
  three.Add(u"b");
  three.Add(u"c");
  one.Add(u"only");
  THkReg list(kRegTestKey, u"Entry", none);
  list.SetAsStringlist(three);
  // The first item is stored under the plain name, later ones with _1, _2 and so on; a shorter
  // list has to delete the names it no longer uses.
  EXPECT_EQ(Raw().ReadString(u"Entry_2"), u"c");
  list.SetAsStringlist(one);
  EXPECT_EQ(Raw().GetValueNames(), std::vector<WideString>{u"Entry"});
  THkReg reader(kRegTestKey, u"Entry", none);
  ASSERT_EQ(reader.GetAsStringlist().Count(), 1);
  EXPECT_EQ(reader.GetAsStringlist()[0], u"only");
  list.SetAsStringlist(three);
  list.SetAsStringlist(none);
  EXPECT_TRUE(Raw().GetValueNames().empty());
  // A gap ends the list.
  Raw().WriteString(u"Entry", u"x");
  Raw().WriteString(u"Entry_2", u"z");
  // This list is read only once by itself, so the planted values need an explicit ReadNow. Entry_1
  // is missing, so reading stops after x and does not get to z.
  EXPECT_TRUE(reader.ReadNow());
  EXPECT_EQ(reader.GetAsStringlist().Count(), 1);
}

TEST_F(HkRegTest, ReadIntervals) {
  Raw().WriteInteger(u"v", 1);
  THkReg every(kRegTestKey, u"v", 0, HKEY_CURRENT_USER, 0);
  THkReg hourly(kRegTestKey, u"v", 0, HKEY_CURRENT_USER, 3600);
  THkReg once(kRegTestKey, u"v", 0, HKEY_CURRENT_USER, -1);
  for (THkReg* r : {&every, &hourly, &once}) EXPECT_EQ(r->GetAsInteger(), 1);
  Raw().WriteInteger(u"v", 2);
  // 3599 seconds is one short of the hourly limit; the further second below makes 3600, at which
  // the value is read again.
  clock.Advance(3599 * 1000);
  EXPECT_EQ(every.GetAsInteger(), 2);
  EXPECT_EQ(hourly.GetAsInteger(), 1);
  EXPECT_EQ(once.GetAsInteger(), 1);
  clock.Advance(1000);
  EXPECT_EQ(hourly.GetAsInteger(), 2);
  clock.Advance(100 * 3600 * 1000u);
  EXPECT_EQ(once.GetAsInteger(), 1);
}

TEST_F(HkRegTest, ReadOnlyAndMemoryOnlyValues) {
  THkReg value(kRegTestKey, u"v", 1);
  value.SetReadOnly(true);
  value.SetAsInteger(5);
  EXPECT_FALSE(value.WriteNow());
  EXPECT_FALSE(value.Delete(nullptr));
  EXPECT_FALSE(value.IsPathWritable());
  // IsPathWritable creates the key for an ordinary value; for a read-only one it must not.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER));
  THkReg memory(kRegTestKey, u"m", 1);
  memory.SetIsInRegistry(false);
  memory.SetAsInteger(8);
  EXPECT_EQ(memory.GetAsInteger(), 8);
  EXPECT_FALSE(memory.ReadNow());
  // Action 3 otherwise stores the default, but a value kept in memory only reports success and
  // keeps its 8.
  EXPECT_TRUE(memory.IniAction(3, nullptr));
  EXPECT_EQ(memory.GetAsInteger(), 8);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER));
}

TEST_F(HkRegTest, IniActions) {
  THkReg fresh(kRegTestKey, u"LogLevel", 256);
  // Action 0 stores the default of a value that is missing, 2 writes a pending value, 3 puts the
  // default back and 1 loads what is stored. With a null pointer the call gets by without a shared
  // registry object.
  EXPECT_TRUE(fresh.IniAction(0, nullptr));
  EXPECT_EQ(Raw().ReadInteger(u"LogLevel"), 256);

  THkReg pending(kRegTestKey, u"LogLevel", 256);
  // Holds the 512 in memory, so the registry shows 256 until action 2.
  pending.SetWriteAtOnce(false);
  pending.SetAsInteger(512);
  EXPECT_EQ(Raw().ReadInteger(u"LogLevel"), 256);
  pending.IniAction(2, nullptr);
  EXPECT_EQ(Raw().ReadInteger(u"LogLevel"), 512);
  pending.IniAction(3, nullptr);
  EXPECT_EQ(Raw().ReadInteger(u"LogLevel"), 256);
  Raw().WriteInteger(u"LogLevel", 1000);
  pending.IniAction(1, nullptr);
  EXPECT_EQ(pending.GetAsInteger(), 1000);
}

TEST_F(HkRegTest, WriteWithFallbackToTheCurrentUser) {
  THkReg value(kRegTestKey, u"Mode", 0, HKEY_LOCAL_MACHINE);
  value.SetWriteAtOnce(false);
  value.SetAsInteger(3);
  RegistryStore::SetFault(HKEY_LOCAL_MACHINE, TRegFault::ReadOnly);
  // Passed by reference: a failed write to the machine root clears it, so the next call that gets
  // it goes straight to the user.
  bool try_hklm = true;
  EXPECT_TRUE(value.WriteWithFallback(nullptr, try_hklm));
  EXPECT_FALSE(try_hklm);
  // The fallback is for this write only; the value still belongs to the machine root.
  EXPECT_EQ(value.GetRoot(), HKEY_LOCAL_MACHINE);
  EXPECT_EQ(Raw().ReadInteger(u"Mode"), 3);

  RegistryStore::SetFault(HKEY_LOCAL_MACHINE, TRegFault::None);
  value.SetAsInteger(4);
  EXPECT_TRUE(value.WriteWithFallback(nullptr, try_hklm));  // try_hklm false: straight to the user
  EXPECT_EQ(Raw().ReadInteger(u"Mode"), 4);
  // Has to stand before the Raw call on the machine root below, which creates this key.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE));
  try_hklm = true;
  EXPECT_TRUE(value.WriteWithFallback(nullptr, try_hklm));
  EXPECT_TRUE(try_hklm);
  EXPECT_EQ(Raw(HKEY_LOCAL_MACHINE).ReadInteger(u"Mode"), 4);
}

TEST_F(HkRegTest, ScrambledTexts) {
  TStringList items;
  items.Add(u"first");
  items.Add(u"second");
  THkReg text(kRegTestKey, u"User", u"");
  // Set before the text, because the assignment writes at once and would store it unscrambled.
  text.SetScramble(true);
  text.SetAsString(u"alice");
  THkReg list(kRegTestKey, u"Recent", TStringList());
  list.SetScramble(true);
  list.SetAsStringlist(items);
  EXPECT_EQ(Raw().ReadString(u"User"), ScrambleString(u"alice"));
  EXPECT_EQ(Raw().ReadString(u"Recent_1"), ScrambleString(u"second"));
  THkReg reader(kRegTestKey, u"User", u"");
  reader.SetScramble(true);
  EXPECT_EQ(reader.GetAsString(), u"alice");
  THkReg list_reader(kRegTestKey, u"Recent", TStringList());
  list_reader.SetScramble(true);
  EXPECT_EQ(list_reader.GetAsStringlist()[1], u"second");
}

TEST_F(HkRegTest, DeleteExistsAndWritablePaths) {
  THkReg value(kRegTestKey, u"v", 1);
  EXPECT_FALSE(value.Delete(nullptr));
  EXPECT_TRUE(value.IsPathWritable());
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER));  // the key stays
  EXPECT_FALSE(value.Exists());
  value.SetAsInteger(2);
  EXPECT_TRUE(value.Exists());
  EXPECT_TRUE(value.Delete(nullptr));
  EXPECT_FALSE(value.Exists());
  RegistryStore::SetFault(HKEY_CURRENT_USER, TRegFault::ReadOnly);
  EXPECT_FALSE(value.IsPathWritable());
  EXPECT_FALSE(value.WriteNow());
  RegistryStore::SetFault(HKEY_CURRENT_USER, TRegFault::Deny);
  EXPECT_FALSE(value.ReadNow());
  EXPECT_EQ(value.GetAsInteger(), 2);  // a key that cannot be opened keeps the value
}

TEST_F(HkRegTest, APassedRegistryObjectIsReused) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kRegTestKey, true));
  THkReg a(kRegTestKey, u"a", 1);
  // Different case, no leading but a trailing backslash, yet the same key. CurrentPath keeps the
  // spelling of the first open, which shows that the second value did not reopen it.
  THkReg b(u"software\\quorvel\\kestrova\\6\\test\\", u"b", 2);
  EXPECT_TRUE(a.IniAction(0, &reg));
  EXPECT_TRUE(b.IniAction(0, &reg));
  EXPECT_EQ(reg.CurrentPath(), u"Software\\Quorvel\\Kestrova\\6\\Test");
  EXPECT_EQ(reg.GetValueNames().size(), 2u);
}

}  // namespace
