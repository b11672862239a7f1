/*
 * Gives the process a temporary folder of its own and cleans up after runs that ended without
 * doing so. BeginTempRun makes the folder and writes an owner record into it; files are announced
 * with NoteWrittenFile and may then be marked for removal with RecordRunFile. EndTempRun deletes
 * the marked files and the folder. For a run that was killed, SweepEndedTempRuns in a later
 * process reads the same two records from disk and does that work instead. A file is deleted by
 * its record only while device and inode still match.
 */
#include "platform/win/temp_runs.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/text.h"
#include "platform/win/special_folders.h"

namespace temp_runs {

constexpr char kOwnerFile[] = ".owner";
constexpr char kFilesFile[] = ".files";

// Device and inode together name a file apart from its path, which shows when another file has
// taken the same path.
struct TIdentity {
  dev_t Device = 0;
  ino_t Inode = 0;
};

std::mutex g_lock;
std::string g_folder;                        // guarded by g_lock: the run folder without "/", "" for none
std::map<std::string, TIdentity> g_written;  // guarded by g_lock: files this process wrote
std::map<std::string, TIdentity> g_removed;  // guarded by g_lock: those the run removes at its end

// Where the runs of this user lie: a parent folder and the prefix of a run
// folder's name in it.
struct TRunPlace {
  std::string Parent;
  std::string Prefix;
};

std::string RuntimeParent() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime != '/' || !IsPrivateFolder(runtime)) return "";
  std::string parent = std::string(runtime) + "/vantor";
  while (parent.size() > 1 && parent[parent.size() - 2] == '/') parent.erase(parent.size() - 2, 1);
  // An existing folder is no failure here; the private-folder check below decides whether it can
  // be used.
  if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) return "";
  return IsPrivateFolder(parent) ? parent : "";
}

std::string TmpParent() {
  std::string parent = "/tmp";
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp == '/') parent = tmp;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  return parent;
}

// The user's runtime folder first, when there is one.
std::vector<TRunPlace> RunPlaces() {
  std::vector<TRunPlace> places;
  if (const std::string runtime = RuntimeParent(); !runtime.empty()) places.push_back({runtime, "run-"});
  places.push_back({TmpParent(), "vantor-" + std::to_string(::geteuid()) + "-run-"});
  return places;
}

bool Identify(const std::string& path, TIdentity& identity) {
  struct stat st;
  // A link is not a regular file to lstat, so links get no identity and never match a recorded
  // one.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  identity = {st.st_dev, st.st_ino};
  return true;
}

bool SameFile(const std::string& path, const TIdentity& identity) {
  TIdentity now;
  return Identify(path, now) && now.Device == identity.Device && now.Inode == identity.Inode;
}

// Reads a small file of the folder, never through a link.
bool ReadRecord(const std::string& file, std::string& text) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  text.clear();
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  // Zero means the end of the file was reached; after a read error the text may be incomplete and
  // the result is false.
  return n == 0;
}

bool AppendRecord(const std::string& file, const std::string& line) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // A short write counts as a failure, since the line would be cut.
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  return written;
}

// The files a run recorded: "<device> <inode> <path>" a line.
std::vector<std::pair<std::string, TIdentity>> RecordedFiles(const std::string& folder) {
  std::vector<std::pair<std::string, TIdentity>> files;
  std::string text;
  // A run that recorded no outside files has no list, which gives an empty result.
  if (!ReadRecord(folder + "/" + kFilesFile, text)) return files;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    unsigned long long device = 0;
    unsigned long long inode = 0;
    // Exactly one blank is taken after the inode and the rest of the line is the path, so "2049 77
    // /tmp/a b" yields "/tmp/a b" with its blank. A malformed line is skipped.
    if (!(fields >> device >> inode) || fields.get() != ' ') continue;
    std::string path;
    std::getline(fields, path);
    if (!path.empty() && path[0] == '/') {
      files.push_back({path, {static_cast<dev_t>(device), static_cast<ino_t>(inode)}});
    }
  }
  return files;
}

void RemoveIfSame(const std::string& path, const TIdentity& identity) {
  if (SameFile(path, identity)) ::unlink(path.c_str());
}

// The recorded files that are still the ones recorded, then the folder
// (links inside are removed, never followed).
void RemoveRun(const std::string& folder) {
  // The list lies inside the folder, so it must be read before remove_all deletes it.
  for (const auto& [path, identity] : RecordedFiles(folder)) RemoveIfSame(path, identity);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace temp_runs

// Returns 0 when the process is gone or its record cannot be read or parsed.
uint64_t ProcessStartTicks(uint32_t pid) {
  std::string text;
  if (!temp_runs::ReadRecord("/proc/" + std::to_string(pid) + "/stat", text)) return 0;
  // The name in parentheses may hold anything; the fields follow its last ")".
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  // State is the third field of the line, start time the 22nd.
  for (int i = 3; i < 22; ++i) fields >> field;
  // The loop has skipped 19 fields, the third to the 21st, so this read gets the 22nd; a line that
  // is too short fails and gives 0.
  unsigned long long start = 0;
  return fields >> start ? start : 0;
}

// The number alone is not enough, because the system reuses it. If the record says 4242 started at
// 9000 and process 4242 now shows 12000, the recorded one has ended.
bool IsProcessAlive(uint32_t pid, uint64_t start_ticks) {
  // When even this process has no readable start time, each one counts as alive, so the sweep
  // deletes nothing.
  if (ProcessStartTicks(static_cast<uint32_t>(::getpid())) == 0) return true;  // the system does not tell
  return ProcessStartTicks(pid) == start_ticks;
}

WideString BeginTempRun() {
  using namespace temp_runs;
  std::lock_guard guard(g_lock);
  // A second call while a run is open returns the same folder.
  if (!g_folder.empty()) return Utf8ToWide(g_folder + "/");
  const uint32_t pid = static_cast<uint32_t>(::getpid());
  const std::string record = std::to_string(pid) + " " + std::to_string(ProcessStartTicks(pid)) + "\n";
  for (const TRunPlace& place : RunPlaces()) {
    std::string folder = place.Parent + "/" + place.Prefix + "XXXXXX";
    // On success the X characters are replaced in place by the real name; on failure the next
    // place is tried.
    if (::mkdtemp(folder.data()) == nullptr) continue;
    const int fd = ::open((folder + "/" + kOwnerFile).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          0600);
    const bool written = fd >= 0 && ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    if (fd >= 0) ::close(fd);
    // A folder without a complete owner record would be passed over by every later sweep, so it is
    // removed at once.
    if (!written) {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
      continue;
    }
    g_folder = folder;
    return Utf8ToWide(folder + "/");
  }
  return u"";
}

WideString TempRunFolder() {
  std::lock_guard guard(temp_runs::g_lock);
  return temp_runs::g_folder.empty() ? WideString() : Utf8ToWide(temp_runs::g_folder + "/");
}

// The file must already exist. One replaced by a rename has a new inode and must be noted again,
// or IsWrittenFile turns false.
bool NoteWrittenFile(const WideString& path) {
  using namespace temp_runs;
  const std::string file = WideToUtf8(path);
  TIdentity identity;
  if (!Identify(file, identity)) return false;
  std::lock_guard guard(g_lock);
  g_written[file] = identity;
  return true;
}

bool IsWrittenFile(const WideString& path) {
  using namespace temp_runs;
  std::lock_guard guard(g_lock);
  const auto it = g_written.find(WideToUtf8(path));
  return it != g_written.end() && SameFile(it->first, it->second);
}

// Accepts only a file noted before and still unchanged in identity. False can also mean that the
// line for a later sweep could not be stored.
bool RecordRunFile(const WideString& path) {
  using namespace temp_runs;
  std::lock_guard guard(g_lock);
  const auto it = g_written.find(WideToUtf8(path));
  if (it == g_written.end() || !SameFile(it->first, it->second)) return false;
  const auto& [file, identity] = *it;
  // Entered before the list is written, so EndTempRun removes the file even when the append below
  // fails.
  g_removed[file] = identity;
  // Files inside the run folder go with it and need no line; without a run there is no list to
  // write to.
  if (g_folder.empty() || file.starts_with(g_folder + "/")) return true;
  // The list holds one path a line and its reader drops relative paths, so neither kind can be
  // stored.
  if (file[0] != '/' || file.find('\n') != std::string::npos) return false;
  return AppendRecord(g_folder + "/" + kFilesFile, std::to_string(identity.Device) + " " +
                                                       std::to_string(identity.Inode) + " " + file + "\n");
}

// Also works without a run folder: marked files are removed either way. Afterwards BeginTempRun
// can open a new run.
void EndTempRun() {
  using namespace temp_runs;
  std::lock_guard guard(g_lock);
  for (const auto& [path, identity] : g_removed) RemoveIfSame(path, identity);
  g_removed.clear();
  if (g_folder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(g_folder, ignored);
  g_folder.clear();
}

int32_t SweepEndedTempRuns() {
  using namespace temp_runs;
  std::string own;
  {
    std::lock_guard guard(g_lock);
    // Copied so that the slow folder work below runs without the lock.
    own = g_folder;
  }
  int32_t removed = 0;
  for (const TRunPlace& place : RunPlaces()) {
    DIR* dir = ::opendir(place.Parent.c_str());
    if (dir == nullptr) continue;
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > place.Prefix.size() && name.starts_with(place.Prefix)) {
        // Names are gathered first, so that nothing is deleted from the folder while readdir walks
        // it.
        candidates.push_back(place.Parent + "/" + name);
      }
    }
    ::closedir(dir);
    for (const std::string& folder : candidates) {
      if (folder == own || !IsPrivateFolder(folder)) continue;
      std::string record;
      // A missing record may mean that another process has just made the folder and not yet
      // written it, so the folder stays.
      if (!ReadRecord(folder + "/" + kOwnerFile, record)) continue;
      std::istringstream fields(record);
      unsigned long pid = 0;
      unsigned long long start = 0;
      if (!(fields >> pid >> start) || pid == 0) continue;
      if (IsProcessAlive(static_cast<uint32_t>(pid), start)) continue;
      RemoveRun(folder);
      ++removed;
    }
  }
  return removed;
}
