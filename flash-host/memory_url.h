// The in-memory movie URLs: every movie the host loads from a stream gets a
// made-up URL under a fixed marker, and every URL the engine then asks for
// that carries the marker names the movie's id and a resource path.
//
// A memory URL is any text that, with every "\" turned into "/", holds the
// marker followed by one separator character, a decimal movie id, "/" and a
// resource path (which may hold further slashes, or be empty). Whatever
// stands before the marker is ignored, so the engine's own spellings (with
// slashes, or after a file:/// scheme) are memory URLs too. An id that is
// not a decimal number from 0 to 2^31-1 makes the text no memory URL.
//
// These texts are shared with the player, which recognises the marker and
// the movie name in the URLs it is asked for: do not change them.
#pragma once

#include <cstdint>

#include "platform/rtl/types.h"

// Compared case-sensitively.
inline constexpr char16_t kMemoryURLMarker[] = u"46A10F369771449587DE913EFC0A258C";
inline constexpr char16_t kMemoryMovieName[] = u"E4ED7C01D28A43418DBF2CB92CC35E56.swf";
inline constexpr char16_t kMemoryURLPattern[] = u"Z:\\FromMemory\\%s\\%d\\%s";
// The marker without its last character, so never itself a memory URL.
inline constexpr char16_t kPreloadURL[] = u"file://46A10F369771449587DE913EFC0A258";

// The memory URL of movie id.
WideString MemoryMovieURL(int32_t id);

// True with the id and the resource path when text is a memory URL.
bool ParseMemoryURL(WideStringView text, int32_t& id, WideString& path);

// Two memory URLs are the same when their ids and paths are; a memory URL
// and another text differ; two other texts are compared whole. Exact,
// case-sensitive comparisons.
bool IsSameMemoryURL(WideStringView a, WideStringView b);
