// The registry stand-in: one file-backed store per root key.
//
// Each root (the current user's, the local machine's) is one text file of
// keys and typed values. Key paths and value names are matched without
// regard to case; a leading or trailing "\" of a key path is ignored. Every
// change rewrites the whole file: the new content goes to a temporary file
// beside it, which is flushed to disk and then renamed over the old one, so
// that a crash leaves either the old or the new store, never a broken one.
// A lock file serialises writers of several processes; a reader reloads the
// file whenever another process replaced it. A writer that cannot take the
// lock changes nothing (ERROR_LOCK_VIOLATION). Temporary files of killed
// writers go with the next change. A store whose first line is not the
// header is kept aside under a ".bad" name that no earlier one has.
//
// Where the files live: the folder named by the environment variable
// VLR_REGISTRY_DIR when it is set (tests), else the current user's store in
// $XDG_CONFIG_HOME/vantor/registry (~/.config when unset) and the local
// machine's in /etc/vantor/registry, which ordinary users cannot write, just
// as they cannot write the local machine's root of the real registry.
//
// File form (UTF-8, LF line ends; a byte-order mark and CRLF line ends are
// read too):
//   Vantor Registry 1
//   ["Software\\Classes\\.qxefile"]
//   @=sz:"Kestrova.File"            (@ is the default value, the empty name)
//   "LogLevel"=dword:00000100
//   "NextLogCheck"=binary:000000000000f83f
// Quoted texts escape "\" and the double quote with "\", and control
// characters and unpaired surrogates as \uXXXX.
//
// HKEY_CLASSES_ROOT has no file of its own: it is the view of
// "Software\Classes" of the current user's root over the local machine's,
// as the system merges them; its changes go to the current user's root.
// RegOverridePredefKey can map it onto one key instead, for the process.
//
// Thread safety: every operation takes one process-wide lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/rtl/types.h"
#include "platform/win/system_errors.h"

using HKEY = uintptr_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

// Access rights, as the registry numbers them.
inline constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr uint32_t KEY_READ = 0x20019;
inline constexpr uint32_t KEY_WRITE = 0x20006;
inline constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;


// Value types, numbered as the registry numbers them.
enum class TRegDataType : uint32_t { REG_NONE = 0, REG_SZ = 1, REG_BINARY = 3, REG_DWORD = 4 };

struct TRegValue {
  TRegDataType Type = TRegDataType::REG_NONE;
  WideString Text;               // REG_SZ
  uint32_t Dword = 0;            // REG_DWORD
  std::vector<uint8_t> Binary;   // REG_BINARY
};

// Faults a test can switch on for one root.
enum class TRegFault : uint8_t {
  None,
  Deny,        // every open fails with access denied
  ReadOnly,    // reads work; every change fails with access denied
  FailCommit,  // a change writes its temporary file and then fails before
               // the rename, as a crash at that moment would
  FailLock,       // taking the writers' lock file fails
  InterruptLock,  // a signal interrupts the first wait for the lock file
};

namespace RegistryStore {

// Key paths longer or deeper than these are refused (ERROR_FILENAME_EXCED_RANGE)
// and dropped when a store is read: every key is stored with its full path.
inline constexpr size_t kMaxKeyPathLength = 1024;
inline constexpr size_t kMaxKeyDepth = 64;

// The root's store file; "" for a root that has no store.
WideString StoreFileName(HKEY root);
// True when changes under the root can be stored (no fault, folder writable).
bool CanWrite(HKEY root);
// ERROR_SUCCESS when the key exists, ERROR_FILE_NOT_FOUND when not,
// ERROR_ACCESS_DENIED when the root denies access.
int32_t OpenKey(HKEY root, WideStringView key);
// Creates the key and its missing parents; ERROR_FILENAME_EXCED_RANGE for a
// path past the bounds above.
int32_t CreateKey(HKEY root, WideStringView key);
int32_t QueryValue(HKEY root, WideStringView key, WideStringView name, TRegValue& value);
int32_t SetValue(HKEY root, WideStringView key, WideStringView name, const TRegValue& value);
int32_t DeleteValue(HKEY root, WideStringView key, WideStringView name);
// Value names of the key in stored order; empty when the key is missing.
std::vector<WideString> ValueNames(HKEY root, WideStringView key);

// The key path as the store keeps it: without leading and trailing "\".
WideString NormalizeKey(WideStringView key);
// Whether two key paths name the same key.
bool SameKey(WideStringView a, WideStringView b);

// Makes the classes root the view of one key of the current user's or the
// local machine's root (its keys are that key's sub-keys, nothing merged),
// until UnmapClassesRoot (RegOverridePredefKey, registry_api.h).
void MapClassesRoot(HKEY root, WideStringView key);
void UnmapClassesRoot();

void SetFault(HKEY root, TRegFault fault);

}  // namespace RegistryStore
