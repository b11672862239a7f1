// THkReg: one setting kept in the registry, with its root, key path, value
// name, kind, current value and default. It reads itself on first use (and
// again after ReadInterval seconds), can fall back to the local machine's
// root, writes itself when changed, keeps a string list as numbered values
// (Entry, Entry_1, Entry_2, ...) and can keep texts scrambled (obfuscation,
// not protection: see scrambler.h).
//
// Stored forms: text REG_SZ; integer REG_DWORD; Boolean REG_DWORD 1 or 0
// (any non-zero reads as true); float and date-time REG_BINARY, 8 bytes of a
// little-endian double; string list one REG_SZ per item.
//
// Registry failures never raise: reads fall back to the default or keep the
// value (key missing), writes and deletes answer false. Only the typed
// accessors raise, with "Reg-Value <Entry> is no <kind>." on a kind mismatch.
//
// Not thread-safe: an object is used by one thread at a time.
#pragma once

#include <cstdint>

#include "platform/db/field_type.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/types.h"
#include "platform/win/registry.h"

class THkReg {
 public:
  // Texts, integers, floats and Booleans read at every access by default
  // (interval 0); string lists once (interval -1).
  THkReg(WideStringView key, WideStringView entry, WideStringView default_value, HKEY root = HKEY_CURRENT_USER,
         int32_t read_interval = 0);
  THkReg(WideStringView key, WideStringView entry, const char16_t* default_value, HKEY root = HKEY_CURRENT_USER,
         int32_t read_interval = 0);
  THkReg(WideStringView key, WideStringView entry, int32_t default_value, HKEY root = HKEY_CURRENT_USER,
         int32_t read_interval = 0);
  THkReg(WideStringView key, WideStringView entry, double default_value, HKEY root = HKEY_CURRENT_USER,
         int32_t read_interval = 0);
  THkReg(WideStringView key, WideStringView entry, bool default_value, HKEY root = HKEY_CURRENT_USER,
         int32_t read_interval = 0);
  THkReg(WideStringView key, WideStringView entry, const TStringList& default_value, HKEY root = HKEY_CURRENT_USER,
         int32_t read_interval = -1);
  THkReg(const THkReg&) = delete;
  THkReg& operator=(const THkReg&) = delete;

  // Typed access: reading runs CheckReading first, writing stores the value
  // in memory and then runs CheckWriting.
  WideString GetAsString();
  void SetAsString(WideStringView value);
  int32_t GetAsInteger();
  void SetAsInteger(int32_t value);
  double GetAsFloat();
  void SetAsFloat(double value);
  bool GetAsBoolean();
  void SetAsBoolean(bool value);
  TDateTime GetAsDateTime();
  void SetAsDateTime(TDateTime value);
  // The owned list itself; changing its strings does not store them.
  TStringList& GetAsStringlist();
  void SetAsStringlist(const TStringList& value);

  // With reg nullptr an object is made (read access) and freed inside.
  bool Read(TRegistry* reg);
  bool ReadNow() { return Read(nullptr); }
  void CheckReading();
  // With reg nullptr an object is made with Access and freed inside.
  bool Write(TRegistry* reg);
  bool WriteNow() { return Write(nullptr); }
  void CheckWriting();
  // A write meant for the local machine goes to the current user when
  // try_hklm is false, or when the local machine refuses it (then try_hklm
  // becomes false). The root is restored afterwards.
  bool WriteWithFallback(TRegistry* reg, bool& try_hklm);
  void SetDefault();
  // 0 read and write, 1 read, 2 write a pending change, 3 default and write.
  bool IniAction(int32_t action_type, TRegistry* reg);
  // Removes the value Entry (not the key).
  bool Delete(TRegistry* reg);
  bool Exists();
  // Whether the key can be opened with Access; creates a missing key as a
  // side effect (it stays).
  bool IsPathWritable();

  HKEY GetRoot() const { return hkRoot; }
  void SetRoot(HKEY root) { hkRoot = root; }
  const WideString& GetKey() const { return sKey; }
  void SetKey(WideStringView key) { sKey = WideString(key); }
  const WideString& GetEntry() const { return sEntry; }
  void SetEntry(WideStringView entry) { sEntry = WideString(entry); }
  bool GetCheckAlsoHKLM() const { return bCheckAlsoHKLM; }
  void SetCheckAlsoHKLM(bool value) { bCheckAlsoHKLM = value; }
  uint32_t GetAccess() const { return lAccess; }
  void SetAccess(uint32_t value) { lAccess = value; }
  bool GetScramble() const { return bScramble; }
  void SetScramble(bool value) { bScramble = value; }
  int32_t GetReadInterval() const { return lReadInterval; }
  void SetReadInterval(int32_t value) { lReadInterval = value; }
  bool GetWriteAtOnce() const { return bWriteAtOnce; }
  void SetWriteAtOnce(bool value) { bWriteAtOnce = value; }
  bool GetReadOnly() const { return bReadOnly; }
  void SetReadOnly(bool value) { bReadOnly = value; }
  bool GetIsInRegistry() const { return bIsInRegistry; }
  void SetIsInRegistry(bool value) { bIsInRegistry = value; }
  TFieldType GetFieldType() const { return ftType; }
  // Local time of the last read; 0 when never read.
  TDateTime GetLastRead() const { return dtLastRead; }

 private:
  THkReg(WideStringView key, WideStringView entry, TFieldType type, HKEY root, int32_t read_interval);
  void CheckKind(bool accepted, const char16_t* phrase) const;
  bool IsPositioned(const TRegistry& reg, HKEY root) const;
  bool ReadPass(TRegistry& reg, HKEY root);
  void ReadValue(TRegistry& reg);
  void WriteValue(TRegistry& reg);
  WideString ItemName(int32_t index) const;
  bool IsText() const { return ftType == ftString || ftType == ftFixedChar; }
  bool IsFloat() const { return ftType == ftFloat || ftType == ftDateTime; }

  HKEY hkRoot;
  WideString sKey;
  WideString sEntry;
  bool bCheckAlsoHKLM = false;
  uint32_t lAccess = KEY_ALL_ACCESS;
  bool bScramble = false;
  TFieldType ftType;
  WideString sValue;
  int32_t iValue = 0;
  double dValue = 0;
  bool bValue = false;
  TStringList slValue;
  WideString sDefValue;
  int32_t iDefValue = 0;
  double dDefValue = 0;
  bool bDefValue = false;
  TStringList slDefValue;
  TDateTime dtLastRead = 0;
  int32_t lReadInterval;
  bool bWriteAtOnce = true;
  bool bReadOnly = false;
  bool bIsInRegistry = true;
};
