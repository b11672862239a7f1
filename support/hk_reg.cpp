/*
 * Keeps a typed value in memory and mirrors it to the registry. A getter checks the kind, lets
 * CheckReading refresh the value when that is due and returns the member; a setter changes the
 * member and lets CheckWriting pass it on. Read and Write use the caller's TRegistry or make their
 * own, position it on the key and leave the conversion by kind to ReadValue and WriteValue. The
 * kind is set at construction and decides which value member is used.
 */
#include "hk_reg.h"

#include <exception>
#include <memory>

#include "platform/rtl/clock.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/sysutils.h"
#include "support/date_helpers.h"
#include "support/scrambler.h"

namespace {

// The target is cleared before copying, so passing one list as both arguments would empty it;
// SetAsStringlist checks for that case.
void CopyList(const TStringList& from, TStringList& to) {
  to.Clear();
  for (int32_t i = 0; i < from.Count(); ++i) to.Add(from[i]);
}

}  // namespace

// The public constructors end up here and then set value and default alike, so an object that was
// never read answers its default.
THkReg::THkReg(WideStringView key, WideStringView entry, TFieldType type, HKEY root, int32_t read_interval)
    : hkRoot(root), sKey(key), sEntry(entry), ftType(type), lReadInterval(read_interval) {}

THkReg::THkReg(WideStringView key, WideStringView entry, WideStringView default_value, HKEY root,
               int32_t read_interval)
    : THkReg(key, entry, ftString, root, read_interval) {
  sValue = sDefValue = WideString(default_value);
}

// Without this overload a plain u"..." literal would pick the bool constructor, because pointer to
// bool is a standard conversion and wins over the user-defined one to a string view. A null
// pointer becomes an empty default.
THkReg::THkReg(WideStringView key, WideStringView entry, const char16_t* default_value, HKEY root,
               int32_t read_interval)
    : THkReg(key, entry, WideStringView(default_value ? default_value : u""), root, read_interval) {}

THkReg::THkReg(WideStringView key, WideStringView entry, int32_t default_value, HKEY root, int32_t read_interval)
    : THkReg(key, entry, ftInteger, root, read_interval) {
  iValue = iDefValue = default_value;
}

THkReg::THkReg(WideStringView key, WideStringView entry, double default_value, HKEY root, int32_t read_interval)
    : THkReg(key, entry, ftFloat, root, read_interval) {
  dValue = dDefValue = default_value;
}

THkReg::THkReg(WideStringView key, WideStringView entry, bool default_value, HKEY root, int32_t read_interval)
    : THkReg(key, entry, ftBoolean, root, read_interval) {
  bValue = bDefValue = default_value;
}

THkReg::THkReg(WideStringView key, WideStringView entry, const TStringList& default_value, HKEY root,
               int32_t read_interval)
    : THkReg(key, entry, ftMemo, root, read_interval) {
  CopyList(default_value, slDefValue);
  CopyList(default_value, slValue);
}

// ---- typed access --------------------------------------------------------------

void THkReg::CheckKind(bool accepted, const char16_t* phrase) const {
  if (!accepted) throw Exception(u"Reg-Value " + sEntry + phrase);
}

WideString THkReg::GetAsString() {
  CheckKind(IsText(), u" is no String.");
  CheckReading();
  return sValue;
}

void THkReg::SetAsString(WideStringView value) {
  CheckKind(IsText(), u" is no String.");
  sValue = WideString(value);
  CheckWriting();
}

int32_t THkReg::GetAsInteger() {
  CheckKind(ftType == ftInteger, u" is no Integer.");
  CheckReading();
  return iValue;
}

void THkReg::SetAsInteger(int32_t value) {
  CheckKind(ftType == ftInteger, u" is no Integer.");
  iValue = value;
  CheckWriting();
}

double THkReg::GetAsFloat() {
  CheckKind(IsFloat(), u" is no Float.");
  CheckReading();
  return dValue;
}

void THkReg::SetAsFloat(double value) {
  CheckKind(IsFloat(), u" is no Float.");
  dValue = value;
  CheckWriting();
}

bool THkReg::GetAsBoolean() {
  CheckKind(ftType == ftBoolean, u" is no Boolean.");
  CheckReading();
  return bValue;
}

void THkReg::SetAsBoolean(bool value) {
  CheckKind(ftType == ftBoolean, u" is no Boolean.");
  bValue = value;
  CheckWriting();
}

TDateTime THkReg::GetAsDateTime() {
  CheckKind(IsFloat(), u" is no DateTime.");
  CheckReading();
  return dValue;
}

void THkReg::SetAsDateTime(TDateTime value) {
  CheckKind(IsFloat(), u" is no DateTime.");
  dValue = value;
  CheckWriting();
}

// The reference stays valid, but a later read that is due clears and refills the same list under
// the caller.
TStringList& THkReg::GetAsStringlist() {
  CheckKind(ftType == ftMemo, u" is no Stringlist.");
  CheckReading();
  return slValue;
}

void THkReg::SetAsStringlist(const TStringList& value) {
  CheckKind(ftType == ftMemo, u" is no Stringlist.");
  if (&value != &slValue) CopyList(value, slValue);
  CheckWriting();
}

// ---- reading ---------------------------------------------------------------------

void THkReg::CheckReading() {
  if (!bIsInRegistry) return;
  // Interval 0 reads at every access, 30 once at least 30 seconds have passed, and a negative one
  // only while dtLastRead is still 0. A key that cannot be opened leaves it at 0, so even with -1
  // each access tries again.
  const bool due = dtLastRead == 0 || lReadInterval == 0 ||
                   (lReadInterval > 0 && SecondsDiff(dtLastRead, Now()) >= lReadInterval);
  if (due) Read(nullptr);
}

bool THkReg::IsPositioned(const TRegistry& reg, HKEY root) const {
  // Comparing root and path lets several objects with the same key share one open TRegistry
  // without opening the key again for each.
  return reg.GetRootKey() == root && reg.HasCurrentKey() && RegistryStore::SameKey(reg.CurrentPath(), sKey);
}

WideString THkReg::ItemName(int32_t index) const {
  return index == 0 ? sEntry : sEntry + u"_" + IntToStr(index);
}

void THkReg::ReadValue(TRegistry& reg) {
  // Only texts go through the scrambler; numbers and Booleans are stored plain whatever bScramble
  // says.
  const auto text = [&](const WideString& name) {
    const WideString stored = reg.ReadString(name);
    return bScramble ? UnscrambleString(stored) : stored;
  };
  if (IsText()) {
    sValue = text(sEntry);
  } else if (ftType == ftInteger) {
    iValue = reg.ReadInteger(sEntry);
  } else if (ftType == ftBoolean) {
    bValue = reg.ReadBool(sEntry);
  } else if (IsFloat()) {
    dValue = reg.ReadFloat(sEntry);
  } else if (ftType == ftMemo) {
    TStringList items;
    // Reading stops at the first gap: with Entry, Entry_1 and Entry_3 present the list gets two
    // items.
    for (int32_t k = 0; reg.ValueExists(ItemName(k)); ++k) items.Add(text(ItemName(k)));
    CopyList(items, slValue);
  }
}

// One pass under one root; false leaves the value at its default when the
// key could be opened, and untouched when it could not.
bool THkReg::ReadPass(TRegistry& reg, HKEY root) {
  if (!IsPositioned(reg, root)) {
    reg.SetRootKey(root);
    // Passing false keeps a mere read from creating the key.
    if (!reg.OpenKey(sKey, false)) return false;
  }
  bool result = false;
  try {
    // For a string list the first item stands for the whole list: without Entry it counts as
    // missing and gets the default.
    if (reg.ValueExists(sEntry)) {
      ReadValue(reg);
      result = true;
    }
    dtLastRead = Now();  // a missing value counts as read
  } catch (const std::exception&) {
    result = false;  // a failure leaves dtLastRead, so that the next access tries again
  }
  if (!result) SetDefault();
  return result;
}

bool THkReg::Read(TRegistry* reg) {
  if (!bIsInRegistry) return false;
  std::unique_ptr<TRegistry> own;
  if (!reg) {
    // Read rights are enough here, so a user who may not write still gets the value; lAccess
    // applies to Write, Delete and IsPathWritable.
    own = std::make_unique<TRegistry>(KEY_READ);
    reg = own.get();
  }
  bool result = ReadPass(*reg, hkRoot);
  // The first pass may already have put the default in place; a value found under the local
  // machine then replaces it.
  if (!result && bCheckAlsoHKLM && hkRoot != HKEY_LOCAL_MACHINE) result = ReadPass(*reg, HKEY_LOCAL_MACHINE);
  return result;
}

// ---- writing ---------------------------------------------------------------------

void THkReg::CheckWriting() {
  // The result is dropped, so a setter gives no sign of a failed write; a caller that must know
  // uses Write itself. Without bWriteAtOnce the change waits for Write or IniAction 2.
  if (bIsInRegistry && bWriteAtOnce) Write(nullptr);
}

void THkReg::WriteValue(TRegistry& reg) {
  const auto text = [&](const WideString& value) { return bScramble ? ScrambleString(value) : value; };
  if (IsText()) {
    reg.WriteString(sEntry, text(sValue));
  } else if (ftType == ftInteger) {
    reg.WriteInteger(sEntry, iValue);
  } else if (ftType == ftBoolean) {
    reg.WriteBool(sEntry, bValue);
  } else if (IsFloat()) {
    reg.WriteFloat(sEntry, dValue);
  } else if (ftType == ftMemo) {
    // k carries over into the clean-up loop: when a list of three shrinks to one, k is 1 after
    // writing, so Entry_1 and Entry_2 are deleted and the loop ends at the missing Entry_3.
    int32_t k = 0;
    for (; k < slValue.Count(); ++k) reg.WriteString(ItemName(k), text(slValue[k]));
    // Stale items of a longer list go, so that reading stops at the end.
    for (; reg.ValueExists(ItemName(k)); ++k) reg.DeleteValue(ItemName(k));
  }
}

bool THkReg::Write(TRegistry* reg) {
  if (bReadOnly || !bIsInRegistry) return false;
  std::unique_ptr<TRegistry> own;
  if (!reg) {
    own = std::make_unique<TRegistry>(lAccess);
    reg = own.get();
  }
  try {
    if (!IsPositioned(*reg, hkRoot)) {
      reg->SetRootKey(hkRoot);
      if (!reg->OpenKey(sKey, true)) return false;
    }
    WriteValue(*reg);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Write takes its root from hkRoot, so the member is swapped for the attempts and put back at the
// end. A caller that passes the same try_hklm for several objects sends the rest straight to the
// current user after one refusal. The flag changes only when the second attempt succeeds, so a
// read-only object, which fails both, leaves it alone.
bool THkReg::WriteWithFallback(TRegistry* reg, bool& try_hklm) {
  const HKEY saved = hkRoot;
  if (hkRoot == HKEY_LOCAL_MACHINE && !try_hklm) hkRoot = HKEY_CURRENT_USER;
  bool result = Write(reg);
  if (!result && hkRoot == HKEY_LOCAL_MACHINE) {
    hkRoot = HKEY_CURRENT_USER;
    result = Write(reg);
    if (result) try_hklm = false;
  }
  hkRoot = saved;
  return result;
}

void THkReg::SetDefault() {
  sValue = sDefValue;
  iValue = iDefValue;
  dValue = dDefValue;
  bValue = bDefValue;
  CopyList(slDefValue, slValue);
}

// The result is true whatever Read and Write answered, and an unknown action type does nothing.
bool THkReg::IniAction(int32_t action_type, TRegistry* reg) {
  if (!bIsInRegistry) return true;
  switch (action_type) {
    case 0:
      // Reading before writing stores a missing value with its default, while one that was read
      // keeps its content.
      Read(reg);
      Write(reg);
      break;
    case 1:
      Read(reg);
      break;
    case 2:
      // With bWriteAtOnce the setters have already written, so only objects that hold changes back
      // write here.
      if (!bWriteAtOnce) Write(reg);
      break;
    case 3:
      SetDefault();
      Write(reg);
      break;
    default:
      break;
  }
  return true;
}

// ---- other registry operations ----------------------------------------------------

bool THkReg::Delete(TRegistry* reg) {
  if (bReadOnly || !bIsInRegistry) return false;
  std::unique_ptr<TRegistry> own;
  if (!reg) {
    own = std::make_unique<TRegistry>(lAccess);
    reg = own.get();
  }
  if (!IsPositioned(*reg, hkRoot)) {
    reg->SetRootKey(hkRoot);
    if (!reg->OpenKey(sKey, false)) return false;
  }
  return reg->ValueExists(sEntry) && reg->DeleteValue(sEntry);
}

// Looks under the same roots in the same order as Read, but changes neither the value nor
// dtLastRead and does not ask bIsInRegistry.
bool THkReg::Exists() {
  TRegistry reg(KEY_READ);
  const auto exists_under = [&](HKEY root) {
    reg.SetRootKey(root);
    return reg.OpenKeyReadOnly(sKey) && reg.ValueExists(sEntry);
  };
  if (exists_under(hkRoot)) return true;
  return bCheckAlsoHKLM && hkRoot != HKEY_LOCAL_MACHINE && exists_under(HKEY_LOCAL_MACHINE);
}

bool THkReg::IsPathWritable() {
  if (bReadOnly || !bIsInRegistry) return false;
  TRegistry reg(lAccess);
  reg.SetRootKey(hkRoot);
  // The open itself is the test, since it asks for the rights in lAccess.
  return reg.OpenKey(sKey, true);
}
