// TRegistry: the UI framework's registry object over the file-backed store
// (registry_store.h). One object is positioned on at most one key of its root
// at a time. Key paths are always taken from the root: a leading "\" makes
// no difference, and case is ignored.
//
// Reading a value of another type than asked for raises ERegistryException
// ("Invalid data type for '%s'"), as does reading a missing integer, float
// or binary value; a missing text reads as "". A write that cannot be stored
// raises ERegistryException ("Failed to set data for '%s'").
#pragma once

#include <cstdint>

#include "platform/rtl/exception.h"
#include "platform/rtl/types.h"
#include "platform/win/registry_store.h"

VLR_DECLARE_EXCEPTION(ERegistryException, Exception);

class TRegistry {
 public:
  // Root HKEY_CURRENT_USER, access KEY_ALL_ACCESS.
  TRegistry();
  explicit TRegistry(uint32_t access);
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY GetRootKey() const { return FRootKey; }
  // Closes the current key.
  void SetRootKey(HKEY root);
  uint32_t GetAccess() const { return FAccess; }
  void SetAccess(uint32_t access) { FAccess = access; }

  // Opens the key with Access; with can_create a missing key is created.
  // False when the key is missing or the rights cannot be granted.
  bool OpenKey(WideStringView key, bool can_create);
  bool OpenKeyReadOnly(WideStringView key);
  void CloseKey();
  bool KeyExists(WideStringView key);
  bool HasCurrentKey() const { return FOpen; }
  // The open key's path without leading "\"; "" when none is open.
  const WideString& CurrentPath() const { return FCurrentPath; }

  bool ValueExists(WideStringView name);
  // REG_NONE when the value does not exist.
  TRegDataType GetDataType(WideStringView name);
  // Size of the data in bytes (texts with their terminating zero); -1 when
  // the value does not exist.
  int32_t GetDataSize(WideStringView name);
  std::vector<WideString> GetValueNames();

  WideString ReadString(WideStringView name);
  int32_t ReadInteger(WideStringView name);
  // A 32-bit integer; any value other than 0 is true.
  bool ReadBool(WideStringView name);
  // Eight binary bytes holding a little-endian double.
  double ReadFloat(WideStringView name);
  // Copies the binary data; raises when it is larger than size. Returns the
  // bytes copied.
  int32_t ReadBinaryData(WideStringView name, void* buffer, int32_t size);

  void WriteString(WideStringView name, WideStringView value);
  void WriteInteger(WideStringView name, int32_t value);
  void WriteBool(WideStringView name, bool value);
  void WriteFloat(WideStringView name, double value);
  void WriteBinaryData(WideStringView name, const void* buffer, int32_t size);

  bool DeleteValue(WideStringView name);

 private:
  TRegValue Query(WideStringView name, TRegDataType type, bool missing_is_error);
  void Store(WideStringView name, const TRegValue& value);
  bool CanWriteCurrentKey() const;

  HKEY FRootKey = HKEY_CURRENT_USER;
  uint32_t FAccess = KEY_ALL_ACCESS;
  uint32_t FKeyAccess = 0;  // rights the current key was opened with
  bool FOpen = false;
  WideString FCurrentPath;
};
