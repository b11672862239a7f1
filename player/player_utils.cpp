/*
 * Answers two yes-or-no questions: the path by a case-insensitive prefix comparison with each
 * temporary folder, the resource by a trial load whose exception becomes the answer no.
 */
#include "player/player_utils.h"

#include "platform/rtl/exception.h"
#include "platform/rtl/sysutils.h"
#include "platform/win/resources.h"
#include "platform/win/special_folders.h"

bool IsPathInTempDir(WideStringView path) {
  const WideString lower = LowerCase(path);
  for (WideString temp : {GetUserTempPath(), GetTempPath()}) {
    if (temp.empty()) continue;
    // Without the separator, "/tmp/a" would also match "/tmp/ab/x".
    if (temp.back() != u'/') temp += u'/';
    if (lower.starts_with(LowerCase(temp))) return true;
  }
  return false;
}

bool ResourceExists(WideStringView resource_type, WideStringView resource_name) {
  try {
    LoadResource(resource_name, resource_type);
    return true;
  } catch (const Exception&) {
    return false;
  }
}
