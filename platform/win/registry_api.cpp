/*
 * Hands out numbers as key handles and translates them back to a root and path for RegistryStore.
 * Locate does that translation for both opening a key and remapping the classes root; g_keys holds
 * one entry per open handle until RegCloseKey erases it.
 */
#include "registry_api.h"

#include <map>
#include <mutex>

namespace {

struct TOpenedKey {
  HKEY Root = 0;
  WideString Path;
};

std::mutex g_keys_lock;
std::map<HKEY, TOpenedKey> g_keys;
HKEY g_next_key = 0x1000;

bool IsRoot(HKEY key) { return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE; }

// The root and path a key handle (and a sub-key below it) stand for.
bool Locate(HKEY key, WideStringView sub_key, TOpenedKey& located) {
  WideString base;
  if (IsRoot(key)) {
    located.Root = key;
  } else {
    // The guard ends with this block. RegOpenKeyExW takes the same lock again later, and
    // std::mutex must not be locked twice by one thread.
    std::lock_guard guard(g_keys_lock);
    const auto found = g_keys.find(key);
    if (found == g_keys.end()) return false;
    located.Root = found->second.Root;
    base = found->second.Path;
  }
  const WideString sub = RegistryStore::NormalizeKey(sub_key);
  // The separator is added only between two non-empty parts: "A" and "B" give "A\B", "A" and ""
  // give "A".
  located.Path = base.empty() ? sub : sub.empty() ? base : base + u"\\" + sub;
  return true;
}

}  // namespace

int32_t RegOpenKeyExW(HKEY key, WideStringView sub_key, uint32_t options, uint32_t desired_access, HKEY* result) {
  if (result == nullptr || options != 0) return ERROR_INVALID_PARAMETER;
  *result = 0;
  TOpenedKey located;
  if (!Locate(key, sub_key, located)) return ERROR_INVALID_HANDLE;
  const HKEY store_root = located.Root == HKEY_CLASSES_ROOT ? HKEY_CURRENT_USER : located.Root;
  if ((desired_access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) && !RegistryStore::CanWrite(store_root)) {
    return ERROR_ACCESS_DENIED;
  }
  const int32_t opened = RegistryStore::OpenKey(located.Root, located.Path);
  if (opened != ERROR_SUCCESS) return opened;
  std::lock_guard guard(g_keys_lock);
  *result = g_next_key;
  // Counting upwards keeps a closed handle's number from being given out again soon.
  g_next_key += 4;
  g_keys[*result] = located;
  return ERROR_SUCCESS;
}

int32_t RegCloseKey(HKEY key) {
  std::lock_guard guard(g_keys_lock);
  return g_keys.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

int32_t RegOverridePredefKey(HKEY key, HKEY new_key) {
  if (key != HKEY_CLASSES_ROOT) return ERROR_INVALID_HANDLE;
  if (new_key == 0) {
    RegistryStore::UnmapClassesRoot();
    return ERROR_SUCCESS;
  }
  TOpenedKey target;
  if (!Locate(new_key, u"", target)) return ERROR_INVALID_HANDLE;
  // Mapped onto itself, the classes root would make the store's calls recurse without end.
  if (target.Root == HKEY_CLASSES_ROOT) return ERROR_INVALID_PARAMETER;
  RegistryStore::MapClassesRoot(target.Root, target.Path);
  return ERROR_SUCCESS;
}
