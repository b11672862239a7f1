#include "player/player_utils.h"

#include "platform/rtl/exception.h"
#include "platform/rtl/sysutils.h"
#include "platform/win/resources.h"
#include "platform/win/special_folders.h"

bool IsPathInTempDir(WideStringView path) {
  WideString temp = GetTempPath();
  if (temp.empty()) return false;
  if (temp.back() != u'/') temp += u'/';
  return LowerCase(path).starts_with(LowerCase(temp));
}

bool ResourceExists(WideStringView resource_type, WideStringView resource_name) {
  try {
    LoadResource(resource_name, resource_type);
    return true;
  } catch (const Exception&) {
    return false;
  }
}
