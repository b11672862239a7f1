/*
 * Offers typed reads and writes of registry values on top of RegistryStore, which is addressed by
 * root and path rather than by handle. Opening a key only records its path and rights here, so
 * closing clears three fields and releases nothing. Every value call looks the key up in the store
 * again and sees its present content. Typed reads pass through Query and typed writes through
 * Store, which turn the store's error numbers into exceptions; DeleteValue and the size and type
 * queries report failure by their result instead.
 */
#include "registry.h"

#include <bit>
#include <cstring>

#include "platform/rtl/format.h"

namespace {

constexpr char16_t SInvalidRegType[] = u"Invalid data type for '%s'";
constexpr char16_t SRegSetDataFailed[] = u"Failed to set data for '%s'";
constexpr char16_t SRegGetDataFailed[] = u"Failed to get data for '%s'";

constexpr uint32_t kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

// Floats are stored as little-endian bytes, copied as they lie in memory.
static_assert(std::endian::native == std::endian::little);

}  // namespace

TRegistry::TRegistry() = default;

TRegistry::TRegistry(uint32_t access) : FAccess(access) {}

void TRegistry::SetRootKey(HKEY root) {
  // The open path belongs to the old root and would name another key under the new one.
  CloseKey();
  FRootKey = root;
}

bool TRegistry::OpenKey(WideStringView key, bool can_create) {
  CloseKey();
  // Either write right demands a writable root up front, so the open fails here rather than at the
  // first write.
  if ((FAccess & kWriteRights) && !RegistryStore::CanWrite(FRootKey)) return false;
  int32_t result = RegistryStore::OpenKey(FRootKey, key);
  // Only a missing key is created; a denied root keeps its error and the open fails.
  if (result == ERROR_FILE_NOT_FOUND && can_create) result = RegistryStore::CreateKey(FRootKey, key);
  if (result != ERROR_SUCCESS) return false;
  FOpen = true;
  // The rights are fixed at opening: a later SetAccess counts from the next OpenKey on.
  FKeyAccess = FAccess;
  // An empty path is the root itself, so FOpen, not the path, tells whether a key is open.
  FCurrentPath = RegistryStore::NormalizeKey(key);
  return true;
}

bool TRegistry::OpenKeyReadOnly(WideStringView key) {
  CloseKey();
  if (RegistryStore::OpenKey(FRootKey, key) != ERROR_SUCCESS) return false;
  FOpen = true;
  FKeyAccess = KEY_READ;
  FCurrentPath = RegistryStore::NormalizeKey(key);
  return true;
}

void TRegistry::CloseKey() {
  FOpen = false;
  FKeyAccess = 0;
  FCurrentPath.clear();
}

bool TRegistry::KeyExists(WideStringView key) { return RegistryStore::OpenKey(FRootKey, key) == ERROR_SUCCESS; }

bool TRegistry::CanWriteCurrentKey() const { return FOpen && (FKeyAccess & KEY_SET_VALUE); }

bool TRegistry::ValueExists(WideStringView name) { return GetDataType(name) != TRegDataType::REG_NONE; }

TRegDataType TRegistry::GetDataType(WideStringView name) {
  TRegValue value;
  if (!FOpen || RegistryStore::QueryValue(FRootKey, FCurrentPath, name, value) != ERROR_SUCCESS) {
    // A closed key, a denied root and a missing value all give REG_NONE.
    return TRegDataType::REG_NONE;
  }
  return value.Type;
}

int32_t TRegistry::GetDataSize(WideStringView name) {
  TRegValue value;
  if (!FOpen || RegistryStore::QueryValue(FRootKey, FCurrentPath, name, value) != ERROR_SUCCESS) return -1;
  switch (value.Type) {
    case TRegDataType::REG_SZ:
      // Two bytes per UTF-16 unit and one unit for the terminator: "abc" gives (3 + 1) * 2 = 8, an
      // empty text 2.
      return static_cast<int32_t>((value.Text.size() + 1) * 2);
    case TRegDataType::REG_DWORD:
      return 4;
    default:
      return static_cast<int32_t>(value.Binary.size());
  }
}

std::vector<WideString> TRegistry::GetValueNames() {
  if (!FOpen) return {};
  return RegistryStore::ValueNames(FRootKey, FCurrentPath);
}

TRegValue TRegistry::Query(WideStringView name, TRegDataType type, bool missing_is_error) {
  TRegValue value;
  // With no key open each value counts as missing, so ReadString gives "" while ReadInteger
  // raises.
  const int32_t result = FOpen ? RegistryStore::QueryValue(FRootKey, FCurrentPath, name, value) : ERROR_FILE_NOT_FOUND;
  if (result == ERROR_FILE_NOT_FOUND && !missing_is_error) {
    value.Type = type;
    return value;
  }
  if (result == ERROR_ACCESS_DENIED) throw ERegistryException(Format(WideStringView(SRegGetDataFailed), {name}));
  // A missing value that must exist also ends here, hence the message about its type.
  if (result != ERROR_SUCCESS || value.Type != type) {
    throw ERegistryException(Format(WideStringView(SInvalidRegType), {name}));
  }
  return value;
}

WideString TRegistry::ReadString(WideStringView name) { return Query(name, TRegDataType::REG_SZ, false).Text; }

int32_t TRegistry::ReadInteger(WideStringView name) {
  // The bits are kept: a stored 0xFFFFFFFF reads as -1, matching WriteInteger.
  return static_cast<int32_t>(Query(name, TRegDataType::REG_DWORD, true).Dword);
}

bool TRegistry::ReadBool(WideStringView name) { return ReadInteger(name) != 0; }

double TRegistry::ReadFloat(WideStringView name) {
  const TRegValue value = Query(name, TRegDataType::REG_BINARY, true);
  if (value.Binary.size() != sizeof(double)) throw ERegistryException(Format(WideStringView(SInvalidRegType), {name}));
  double result;
  std::memcpy(&result, value.Binary.data(), sizeof result);  // stored little-endian, as this machine
  return result;
}

int32_t TRegistry::ReadBinaryData(WideStringView name, void* buffer, int32_t size) {
  const TRegValue value = Query(name, TRegDataType::REG_BINARY, true);
  // The sign is tested first, since -1 cast to size_t would pass as a huge buffer.
  if (size < 0 || value.Binary.size() > static_cast<size_t>(size)) {
    throw ERegistryException(Format(WideStringView(SRegGetDataFailed), {name}));
  }
  // With empty data the buffer is not touched, so it may then be null.
  if (!value.Binary.empty()) std::memcpy(buffer, value.Binary.data(), value.Binary.size());
  return static_cast<int32_t>(value.Binary.size());
}

void TRegistry::Store(WideStringView name, const TRegValue& value) {
  // The rights are tested first; a key opened without KEY_SET_VALUE never reaches the store.
  if (!CanWriteCurrentKey() || RegistryStore::SetValue(FRootKey, FCurrentPath, name, value) != ERROR_SUCCESS) {
    throw ERegistryException(Format(WideStringView(SRegSetDataFailed), {name}));
  }
}

void TRegistry::WriteString(WideStringView name, WideStringView value) {
  TRegValue v;
  v.Type = TRegDataType::REG_SZ;
  v.Text = WideString(value);
  Store(name, v);
}

void TRegistry::WriteInteger(WideStringView name, int32_t value) {
  TRegValue v;
  v.Type = TRegDataType::REG_DWORD;
  v.Dword = static_cast<uint32_t>(value);
  Store(name, v);
}

void TRegistry::WriteBool(WideStringView name, bool value) { WriteInteger(name, value ? 1 : 0); }

void TRegistry::WriteFloat(WideStringView name, double value) { WriteBinaryData(name, &value, sizeof value); }

void TRegistry::WriteBinaryData(WideStringView name, const void* buffer, int32_t size) {
  TRegValue v;
  v.Type = TRegDataType::REG_BINARY;
  // A size of 0 or less stores an empty binary value without reading the buffer.
  if (size > 0) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    v.Binary.assign(p, p + size);
  }
  Store(name, v);
}

bool TRegistry::DeleteValue(WideStringView name) {
  // Unlike the writes, a refused or failed deletion returns false and raises nothing.
  if (!CanWriteCurrentKey()) return false;
  return RegistryStore::DeleteValue(FRootKey, FCurrentPath, name) == ERROR_SUCCESS;
}
