// The rules the player applies to entry names from a container, over any
// name: the no-extract markers, the split at the last dot, the blank before
// the extension, and the target path, which lies below the target folder
// whatever the name (the folder does not exist, so only the name decides).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/win/contained_path.h"
#include "player/vlr_db_utils.h"

namespace entry_names_fuzzer {

const char16_t kRoot[] = u"/vlr-entry-names-fuzz-root";

void FuzzOne(const uint8_t* data, size_t size) {
  const WideString name = Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
  const WideString lower = LowerCase(name);
  bool marked = false;
  for (const char16_t* marker : {u"noex\\", u"noextract\\", u"dontextract\\"}) {
    marked = marked || lower.starts_with(marker) || lower.find(WideString(u"\\") + marker) != WideString::npos;
  }
  VLR_FUZZ_CHECK(IsNoExtractEntry(name) == marked);

  WideString name_part;
  WideString extension;
  const bool dotted = SplitAtLastDot(name, name_part, extension);
  const WideString trimmed = Trim(name);
  VLR_FUZZ_CHECK(dotted ? name_part + u"." + extension == trimmed : name_part == trimmed && extension.empty());
  VLR_FUZZ_CHECK(extension.find(u'.') == WideString::npos);

  // The renamed file differs by one blank before a dot (or one " ." added),
  // unless the name spells the placeholders the renaming uses itself.
  const WideString renamed = SpaceBeforeExtension(name);
  if (lower.find(u"-file-extension") == WideString::npos) {
    VLR_FUZZ_CHECK(renamed.size() == name.size() + 1 || renamed.size() == name.size() + 2);
  }

  WideString path;
  if (ResolveContainedPath(kRoot, name, path)) {
    const WideString prefix = WideString(kRoot) + u"/";
    VLR_FUZZ_CHECK(path.starts_with(prefix) && path.size() > prefix.size());
    const WideString below = u"/" + path.substr(prefix.size()) + u"/";
    VLR_FUZZ_CHECK(below.find(u"/../") == WideString::npos && below.find(u"/./") == WideString::npos);
  }
}

std::vector<TFuzzSeed> Seeds() {
  auto seed = [](const char* name, const std::string& text) {
    return TFuzzSeed{name, std::vector<uint8_t>(text.begin(), text.end())};
  };
  return {
      seed("movie", "Sub\\Movie.swf"),
      seed("marker", "docs\\dontextract\\a.txt"),
      seed("start", "app.exe.manifest"),
      seed("up", "..\\..\\x"),
      seed("absolute", "C:\\Windows\\x.dll"),
      seed("blank", "  a.b.c  "),
  };
}

}  // namespace entry_names_fuzzer

VLR_FUZZ_TARGET(entry_names, entry_names_fuzzer::FuzzOne, entry_names_fuzzer::Seeds)
