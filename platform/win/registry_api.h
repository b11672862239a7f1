// The system's registry calls by key handle, as far as a program maps the
// classes root onto its user's classes: RegOpenKeyExW, RegCloseKey and
// RegOverridePredefKey, over the file-backed store (registry_store.h).
//
// An opened key's handle names its root and path (never a predefined
// root's value); handles are not reused. RegOverridePredefKey maps only
// HKEY_CLASSES_ROOT, for the whole process: onto the key behind an opened
// handle or onto a root (the mapping stays after the handle is closed), and
// back to the merged view with new_key 0.
//
// Results are the system's error numbers (system_errors.h).
// Thread safety: every call takes the handle table's lock.
#pragma once

#include <cstdint>

#include "platform/rtl/types.h"
#include "platform/win/registry_store.h"

// key: a predefined root or an opened key; sub_key below it. Options must
// be 0. Asking for write rights where the root cannot be written fails
// with ERROR_ACCESS_DENIED, as does a root that denies access; a missing
// key ERROR_FILE_NOT_FOUND.
int32_t RegOpenKeyExW(HKEY key, WideStringView sub_key, uint32_t options, uint32_t desired_access, HKEY* result);
// ERROR_INVALID_HANDLE for anything but an opened key.
int32_t RegCloseKey(HKEY key);
// key must be HKEY_CLASSES_ROOT (else ERROR_INVALID_HANDLE); new_key an
// opened key, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, or 0 to restore. A key
// that is itself below the classes root cannot be the target
// (ERROR_INVALID_PARAMETER).
int32_t RegOverridePredefKey(HKEY key, HKEY new_key);
