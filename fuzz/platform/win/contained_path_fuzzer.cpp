// Resolves arbitrary names (UTF-8) below a folder that holds links of every
// kind: inside and outside, relative and absolute, chained, dangling and
// looping, as the player does with names from containers and URLs. What
// matters: whatever the name, an accepted path names a place inside the
// folder. The check follows the accepted path link by link, as the system
// does when the path is opened or created, independently of the resolver.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "platform/rtl/text.h"
#include "platform/win/contained_path.h"

namespace contained_path_fuzzer {

// The folder and its links, made once and removed at exit (links are
// removed, never followed).
class TLinkFolder {
 public:
  TLinkFolder() {
    char pattern[] = "/tmp/vlr_contained_XXXXXX";
    FFolder = ::mkdtemp(pattern);
    char real[PATH_MAX];
    FReal = ::realpath(FFolder.c_str(), real) ? real : FFolder;
    std::filesystem::create_directories(FFolder + "/dir/inner");
    std::filesystem::create_directories(FFolder + "/dir/empty");
    Link("dir", "link_in");
    Link(FReal + "/dir", "link_abs_in");
    Link("/etc", "link_out");
    Link("..", "link_up");
    Link("../..", "dir/link_up2");
    Link("../dir/inner", "dir/link_back");
    Link(".", "link_self");
    Link("link_in/inner", "chain_in");
    Link("link_up", "chain_out");
    Link("loop", "loop");
    Link("missing", "dangling_in");
    Link("/nonexistent_vlr_folder/x", "dangling_out");
    Link(FFolder + "/../" + std::filesystem::path(FFolder).filename().string() + "/dir", "link_round_trip");
  }
  ~TLinkFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }
  const std::string& Folder() const { return FFolder; }
  const std::string& Real() const { return FReal; }

 private:
  void Link(const std::string& target, const std::string& name) {
    [[maybe_unused]] const int result = ::symlink(target.c_str(), (FFolder + "/" + name).c_str());
  }
  std::string FFolder;
  std::string FReal;
};

std::deque<std::string> Parts(std::string_view path) {
  std::deque<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string Join(const std::string& folder, const std::string& part) {
  return folder == "/" ? "/" + part : folder + "/" + part;
}

// Where the system ends up for an absolute path: links followed (at most 40,
// as the system allows), ".." taken on the way. Past the first part that does
// not exist nothing can be opened but that part itself, so the walk stops
// there. Empty when the links loop (nothing can be opened either).
std::string Follow(const std::string& path) {
  std::deque<std::string> parts = Parts(path);
  std::string at = "/";
  int links = 0;
  while (!parts.empty()) {
    const std::string part = parts.front();
    parts.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      at = Parent(at);
      continue;
    }
    const std::string next = Join(at, part);
    struct stat st;
    if (::lstat(next.c_str(), &st) != 0) return next;
    if (!S_ISLNK(st.st_mode)) {
      at = next;
      continue;
    }
    if (++links > 40) return "";
    char target[PATH_MAX];
    const ssize_t n = ::readlink(next.c_str(), target, sizeof target - 1);
    if (n <= 0) return "";
    const std::string text(target, static_cast<size_t>(n));
    if (text[0] == '/') at = "/";
    std::deque<std::string> more = Parts(text);
    parts.insert(parts.begin(), more.begin(), more.end());
  }
  return at;
}

bool IsInside(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

void FuzzOne(const uint8_t* data, size_t size) {
  static const TLinkFolder folder;
  const WideString name = Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
  WideString path;
  if (!ResolveContainedPath(Utf8ToWide(folder.Folder()), name, path)) return;
  const std::string resolved = WideToUtf8(path);
  VLR_FUZZ_CHECK(IsInside(resolved, folder.Folder()));
  const std::string reached = Follow(resolved);
  VLR_FUZZ_CHECK(reached.empty() || IsInside(reached, folder.Real()));
}

// Names that stay inside, through links or not, and names that try each way out.
std::vector<TFuzzSeed> Seeds() {
  static constexpr const char* kNames[] = {
      "dir/inner/file.txt", "link_in\\inner\\x", "chain_in/y", "dir/link_back/z", "link_self/dir/./inner",
      "link_out/passwd",    "link_up/x",         "dir/link_up2/etc", "chain_out", "..\\x",
      "C:\\x",              "/etc/passwd",       "loop/x",    "dangling_out", "link_round_trip/inner",
  };
  std::vector<TFuzzSeed> seeds;
  for (size_t i = 0; i < std::size(kNames); ++i) seeds.push_back({"name-" + std::to_string(i), FuzzBytes(std::string(kNames[i]))});
  return seeds;
}

}  // namespace contained_path_fuzzer

VLR_FUZZ_TARGET(contained_path, contained_path_fuzzer::FuzzOne, contained_path_fuzzer::Seeds)
