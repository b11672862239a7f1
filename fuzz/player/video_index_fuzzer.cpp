// The protected-video index file over any bytes: the name it gives is at
// most 64 characters without NUL, empty for a file shorter than 164 bytes,
// and the container it names lies below the index file's folder or beside
// the player, never elsewhere.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "platform/rtl/text.h"
#include "player/player_command_line.h"

namespace video_index_fuzzer {

// A folder of its own for one input, removed after it.
class TIndexFolder {
 public:
  TIndexFolder() {
    std::filesystem::create_directories(FPath + "/index");
    std::filesystem::create_directories(FPath + "/player");
  }
  ~TIndexFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath =
      (std::filesystem::temp_directory_path() / ("vlr-video-index-fuzz-" + std::to_string(::getpid()))).string();
};

void FuzzOne(const uint8_t* data, size_t size) {
  const TIndexFolder folder;
  const std::string index = folder.Path() + "/index/movie.wuxvideo";
  if (FILE* file = std::fopen(index.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  const WideString name = ReadVideoIndexFile(Utf8ToWide(index));
  VLR_FUZZ_CHECK(name.size() <= 64 && name.find(u'\0') == WideString::npos);
  if (size < 164) VLR_FUZZ_CHECK(name.empty());

  const WideString container = LocateContainerOfIndexFile(Utf8ToWide(index), Utf8ToWide(folder.Path() + "/player"));
  if (!container.empty()) {
    const WideString below_index = Utf8ToWide(folder.Path() + "/index/");
    const WideString beside_player = Utf8ToWide(folder.Path() + "/player/");
    VLR_FUZZ_CHECK(container.starts_with(below_index) || container.starts_with(beside_player));
    VLR_FUZZ_CHECK((u"/" + container + u"/").find(u"/../") == WideString::npos);
  }
}

std::vector<TFuzzSeed> Seeds() {
  auto index = [](const char* name, const std::u16string& text, size_t total) {
    std::vector<uint8_t> bytes(total, 0);
    for (size_t i = 0; i < text.size() && 36 + 2 * i + 1 < total; ++i) {
      bytes[36 + 2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
      bytes[36 + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
    return TFuzzSeed{name, bytes};
  };
  return {
      index("plain", u"course.qxefile", 200),
      index("sub_folder", u"sub\\course.qxefile", 200),
      index("up", u"..\\..\\etc\\passwd", 200),
      index("absolute", u"/etc/passwd", 200),
      index("short", u"course.qxefile", 100),
  };
}

}  // namespace video_index_fuzzer

VLR_FUZZ_TARGET(video_index, video_index_fuzzer::FuzzOne, video_index_fuzzer::Seeds)
