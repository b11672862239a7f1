#include "contained_path.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/rtl/text.h"

namespace {

// The name's parts, or why the name is refused.
const char* SplitName(WideStringView name, std::vector<WideString>& parts) {
  if (name.empty()) return "is empty";
  if (name[0] == u'\\' || name[0] == u'/') return "is absolute";
  WideString part;
  for (size_t i = 0; i <= name.size(); ++i) {
    const char16_t c = i < name.size() ? name[i] : u'\\';
    if (c == 0) return "holds a NUL character";
    if (c == u':') return "holds a \":\" (a drive or a stream)";
    if (c != u'\\' && c != u'/') {
      part += c;
      continue;
    }
    if (part == u"..") return "holds a \"..\" part";
    if (!part.empty() && part != u".") parts.push_back(part);
    part.clear();
  }
  return parts.empty() ? "names no file" : nullptr;
}

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

bool IsInside(const std::string& inner, const std::string& outer) {
  return inner == outer || (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
                            (outer == "/" || inner[outer.size()] == '/'));
}

// The path, or why the name is refused.
std::string Resolve(const WideString& folder, WideStringView name, WideString& path) {
  std::vector<WideString> parts;
  if (folder.empty()) return "has no folder to go to";
  if (const char* refusal = SplitName(name, parts)) return refusal;
  std::string base = WideToUtf8(folder);
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string result = base;
  for (const WideString& part : parts) (result += '/') += WideToUtf8(part);
  // Links among the parts that exist must not lead out of the folder. Only
  // "no such file" ends the check early (nothing below can exist then); a
  // part that cannot be examined for another reason (a path past the
  // system's length limit, no permission) could hide a link, so it refuses.
  const std::string real_base = RealPath(base);
  struct stat st;
  if (real_base.empty()) {
    // A folder that does not exist holds nothing yet.
    if (::lstat(base.c_str(), &st) == 0 || errno != ENOENT) {
      return "can not be examined below " + base + ": " + std::strerror(errno);
    }
  } else {
    std::string prefix = base;
    for (const WideString& part : parts) {
      (prefix += '/') += WideToUtf8(part);
      if (::lstat(prefix.c_str(), &st) != 0) {
        if (errno == ENOENT) break;
        return "can not be examined below " + base + ": " + std::strerror(errno);
      }
      // An existing part whose real path cannot be had (a dangling link,
      // which could be made to point out) is refused too.
      const std::string real = RealPath(prefix);
      if (real.empty()) return "holds a link below " + base + " that leads nowhere";
      if (!IsInside(real, real_base)) return "leads out of " + base + " through a link";
    }
  }
  path = Utf8ToWide(result);
  return "";
}

}  // namespace

bool ResolveContainedPath(const WideString& folder, WideStringView name, WideString& path) {
  return Resolve(folder, name, path).empty();
}

WideString ContainedPathRefusal(const WideString& folder, WideStringView name) {
  WideString path;
  return Utf8ToWide(Resolve(folder, name, path));
}
