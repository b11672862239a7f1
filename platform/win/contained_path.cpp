#include "contained_path.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/rtl/text.h"

namespace {

bool SplitName(WideStringView name, std::vector<WideString>& parts) {
  if (name.empty() || name[0] == u'\\' || name[0] == u'/') return false;
  WideString part;
  for (size_t i = 0; i <= name.size(); ++i) {
    const char16_t c = i < name.size() ? name[i] : u'\\';
    if (c == 0 || c == u':') return false;
    if (c != u'\\' && c != u'/') {
      part += c;
      continue;
    }
    if (part == u"..") return false;
    if (!part.empty() && part != u".") parts.push_back(part);
    part.clear();
  }
  return !parts.empty();
}

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

bool IsInside(const std::string& inner, const std::string& outer) {
  return inner == outer || (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
                            (outer == "/" || inner[outer.size()] == '/'));
}

}  // namespace

bool ResolveContainedPath(const WideString& folder, WideStringView name, WideString& path) {
  std::vector<WideString> parts;
  if (folder.empty() || !SplitName(name, parts)) return false;
  std::string base = WideToUtf8(folder);
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string result = base;
  for (const WideString& part : parts) result += "/" + WideToUtf8(part);
  // Links among the parts that exist must not lead out of the folder. Only
  // "no such file" ends the check early (nothing below can exist then); a
  // part that cannot be examined for another reason (a path past the
  // system's length limit, no permission) could hide a link, so it refuses.
  const std::string real_base = RealPath(base);
  struct stat st;
  if (real_base.empty()) {
    // A folder that does not exist holds nothing yet.
    if (::lstat(base.c_str(), &st) == 0 || errno != ENOENT) return false;
  } else {
    std::string prefix = base;
    for (const WideString& part : parts) {
      prefix += "/" + WideToUtf8(part);
      if (::lstat(prefix.c_str(), &st) != 0) {
        if (errno == ENOENT) break;
        return false;
      }
      // An existing part whose real path cannot be had (a dangling link,
      // which could be made to point out) is refused too.
      const std::string real = RealPath(prefix);
      if (real.empty() || !IsInside(real, real_base)) return false;
    }
  }
  path = Utf8ToWide(result);
  return true;
}
