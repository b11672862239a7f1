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
  // Links among the parts that exist must not lead out of the folder.
  const std::string real_base = RealPath(base);
  if (!real_base.empty()) {
    std::string prefix = base;
    for (const WideString& part : parts) {
      prefix += "/" + WideToUtf8(part);
      struct stat st;
      if (::lstat(prefix.c_str(), &st) != 0) break;
      const std::string real = RealPath(prefix);
      if (!real.empty() && !IsInside(real, real_base)) return false;
      if (real.empty() && S_ISLNK(st.st_mode)) return false;  // a dangling link could be made to point out
    }
  }
  path = Utf8ToWide(result);
  return true;
}
