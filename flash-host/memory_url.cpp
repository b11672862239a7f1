/*
 * Builds and takes apart the URLs of in-memory movies. MemoryMovieURL writes backslashes, and
 * ParseMemoryURL turns them into slashes before it searches, so it can read back what the former
 * made. IsSameMemoryURL parses both texts and compares the parts.
 */
#include "flash-host/memory_url.h"

#include <algorithm>
#include <limits>

#include "platform/rtl/format.h"

namespace {

// A decimal number from 0 to INT32_MAX, digits only.
bool ParseMovieId(WideStringView text, int32_t& id) {
  if (text.empty()) return false;
  int64_t value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
    // Checking after each digit keeps value far below the 64-bit limit, however long the text is.
    if (value > std::numeric_limits<int32_t>::max()) return false;
  }
  id = static_cast<int32_t>(value);
  return true;
}

}  // namespace

WideString MemoryMovieURL(int32_t id) {
  return Format(kMemoryURLPattern, {WideString(kMemoryURLMarker), id, WideString(kMemoryMovieName)});
}

bool ParseMemoryURL(WideStringView text, int32_t& id, WideString& path) {
  WideString url(text);
  std::replace(url.begin(), url.end(), u'\\', u'/');
  const WideStringView marker(kMemoryURLMarker);
  const size_t at = url.find(marker);
  if (at == WideString::npos) return false;
  // The marker, then one separator character, then "<id>/<path>".
  const size_t rest = at + marker.size() + 1;
  // The separator after the marker is skipped without being looked at, and something must follow
  // it.
  if (rest >= url.size()) return false;
  const WideStringView tail = WideStringView(url).substr(rest);
  // The first slash ends the id: "7/a/b.swf" gives id 7 and path "a/b.swf".
  const size_t slash = tail.find(u'/');
  if (slash == WideStringView::npos) return false;
  if (!ParseMovieId(tail.substr(0, slash), id)) return false;
  path = WideString(tail.substr(slash + 1));
  return true;
}

bool IsSameMemoryURL(WideStringView a, WideStringView b) {
  int32_t id_a = 0, id_b = 0;
  WideString path_a, path_b;
  const bool memory_a = ParseMemoryURL(a, id_a, path_a);
  const bool memory_b = ParseMemoryURL(b, id_b, path_b);
  if (memory_a && memory_b) return id_a == id_b && path_a == path_b;
  if (memory_a || memory_b) return false;
  return a == b;
}
