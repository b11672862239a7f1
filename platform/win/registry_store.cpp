/*
 * Keeps each registry root as one text file, cached in memory and read again when the file's
 * identity changes. Reads take g_registry_store_lock, bring the store up to date through StoreOf
 * and look keys up by folded path. Writes run through Modify, which also holds a lock file against
 * other processes, applies the change to the newest content and has Commit replace the file whole.
 * The classes root has no file: public calls first redirect it to another root and call themselves
 * again, before locking, because the mutex is not recursive.
 */
#include "registry_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/locale.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/text.h"
#include "platform/win/files.h"

namespace {

constexpr char kHeader[] = "Vantor Registry 1";

// A name keeps the spelling it was first stored with and is compared folded. The empty name is
// allowed and is written as "@".
struct Value {
  WideString name;
  TRegValue data;
};

struct Key {
  WideString path;  // spelling of its creation
  std::vector<Value> values;
};

// Tells whether a file is still the one last read. Commit renames a new file into place while the
// old one still exists, so the inode differs even if size and time agree. The default size of -1
// matches no real file, so a default identity forces a reload.
struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  timespec mtime{};
  bool operator==(const FileIdentity& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

// One root's content as last loaded, keyed by the folded key path.
struct Store {
  std::string file;
  FileIdentity loaded;
  // The file exists but does not begin with kHeader. Its content is not used, and Commit keeps a
  // copy before replacing it.
  bool bad_header = false;
  std::map<WideString, Key> keys;
};

// Guards g_stores and g_faults. FaultOf, StoreOf and Modify expect the caller to hold it.
std::mutex g_registry_store_lock;
std::map<std::string, Store> g_stores;  // by file name
std::map<HKEY, TRegFault> g_faults;

WideString Fold(WideStringView text) { return LocaleUpperCaseWide(text); }

// The file behind a root, or "" when the root has none or no base folder is known; callers answer
// "" with ERROR_ACCESS_DENIED. VLR_REGISTRY_DIR overrides the place of both files. With only
// HOME=/home/u set, the user's file is /home/u/.config/vantor/registry/HKEY_CURRENT_USER.reg.
std::string RootFileName(HKEY root) {
  const char* name = root == HKEY_CURRENT_USER ? "HKEY_CURRENT_USER.reg"
                     : root == HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE.reg"
                                                  : nullptr;
  if (!name) return "";
  if (const char* dir = std::getenv("VLR_REGISTRY_DIR"); dir && *dir) return std::string(dir) + "/" + name;
  if (root == HKEY_LOCAL_MACHINE) return std::string("/etc/vantor/registry/") + name;
  std::string base;
  // A relative XDG_CONFIG_HOME is passed over, as it would make the store depend on the working
  // directory.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.config";
  } else {
    return "";
  }
  return base + "/vantor/registry/" + name;
}

TRegFault FaultOf(HKEY root) {
  auto it = g_faults.find(root);
  return it == g_faults.end() ? TRegFault::None : it->second;
}

// ---- text form -------------------------------------------------------------

void AppendQuoted(std::string& out, WideStringView text) {
  out += '"';
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF;
    const bool low = c >= 0xDC00 && c <= 0xDFFF;
    // A complete surrogate pair is one character and must be converted together. A lone half has
    // no UTF-8 form, so it is escaped below and survives the round trip.
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      out += WideToUtf8(text.substr(i, 2));
      ++i;
    } else if (c < 0x20 || c == 0x7F || high || low) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
      out += buffer;
    } else if (c == u'\\' || c == u'"') {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      out += WideToUtf8(text.substr(i, 1));
    }
  }
  out += '"';
}

// Reads a quoted text starting at pos; pos ends behind the closing quote.
bool ParseQuoted(const std::string& line, size_t& pos, WideString& text) {
  if (pos >= line.size() || line[pos] != '"') return false;
  // Collects UTF-8 bytes so that characters of several bytes are converted whole.
  std::string run;
  text.clear();
  for (++pos; pos < line.size(); ++pos) {
    const char c = line[pos];
    if (c == '"') {
      text += Utf8ToWide(run);
      ++pos;
      return true;
    }
    if (c != '\\') {
      run += c;
      continue;
    }
    if (++pos >= line.size()) return false;
    if (line[pos] == '\\' || line[pos] == '"') {
      run += line[pos];
    } else if (line[pos] == 'u' && pos + 4 < line.size()) {
      // The bytes before the escape are converted first to keep the text in order; the escaped
      // unit is then added directly, since it may be a lone surrogate.
      text += Utf8ToWide(run);
      run.clear();
      const unsigned long code = std::strtoul(line.substr(pos + 1, 4).c_str(), nullptr, 16);
      text += static_cast<char16_t>(code);
      pos += 4;
    } else {
      return false;
    }
  }
  // The line ended before the closing quote. The text may hold a part of the value, so callers
  // must discard it.
  return false;
}

// Writes one line that ParseValue can read back: a value "Count" of 10 gives
// "Count"=dword:0000000a, the bytes 01 FF give =binary:01ff after the name. Types other than text
// and integer are written as binary.
void AppendValue(std::string& out, const Value& v) {
  if (v.name.empty()) {
    out += '@';
  } else {
    AppendQuoted(out, v.name);
  }
  char buffer[16];
  switch (v.data.Type) {
    case TRegDataType::REG_SZ:
      out += "=sz:";
      AppendQuoted(out, v.data.Text);
      break;
    case TRegDataType::REG_DWORD:
      std::snprintf(buffer, sizeof buffer, "%08x", v.data.Dword);
      out += "=dword:";
      out += buffer;
      break;
    default:
      out += "=binary:";
      for (uint8_t b : v.data.Binary) {
        std::snprintf(buffer, sizeof buffer, "%02x", b);
        out += buffer;
      }
      break;
  }
  out += '\n';
}

bool ParseHexBytes(const std::string& hex, std::vector<uint8_t>& bytes) {
  if (hex.size() % 2 != 0) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = hex.substr(i, 2);
    const unsigned long b = std::strtoul(pair.c_str(), &end, 16);
    // strtoul stops at the first character that is no hex digit; in "1g" the end lies after one
    // character and the pair is refused.
    if (end != pair.c_str() + 2) return false;
    bytes.push_back(static_cast<uint8_t>(b));
  }
  return true;
}

bool ParseValue(const std::string& line, Value& v) {
  size_t pos = 0;
  // The line must not be empty; Parse checks that before calling.
  if (line[0] == '@') {
    v.name.clear();
    pos = 1;
  } else if (!ParseQuoted(line, pos, v.name)) {
    return false;
  }
  if (line.compare(pos, 1, "=") != 0) return false;
  ++pos;
  if (line.compare(pos, 3, "sz:") == 0) {
    pos += 3;
    v.data.Type = TRegDataType::REG_SZ;
    // Nothing may follow the closing quote, or the line counts as damaged.
    return ParseQuoted(line, pos, v.data.Text) && pos == line.size();
  }
  if (line.compare(pos, 6, "dword:") == 0) {
    const std::string hex = line.substr(pos + 6);
    char* end = nullptr;
    v.data.Type = TRegDataType::REG_DWORD;
    v.data.Dword = static_cast<uint32_t>(std::strtoul(hex.c_str(), &end, 16));
    // Exactly the eight digits that AppendValue writes are accepted. The value is already set by
    // now, but Parse drops it when this is false.
    return hex.size() == 8 && end == hex.c_str() + 8;
  }
  if (line.compare(pos, 7, "binary:") == 0) {
    v.data.Type = TRegDataType::REG_BINARY;
    return ParseHexBytes(line.substr(pos + 7), v.data.Binary);
  }
  return false;
}

// Each key of a path is stored with its full path, so a store grows with
// the square of a path's depth; paths are bounded far beyond any in use.
bool KeyPathWithinBounds(WideStringView path) {
  // A path has one level more than it has backslashes, so "less than" admits exactly kMaxKeyDepth
  // levels: "A\B\C" has two backslashes and three levels.
  return path.size() <= RegistryStore::kMaxKeyPathLength &&
         static_cast<size_t>(std::count(path.begin(), path.end(), u'\\')) < RegistryStore::kMaxKeyDepth;
}

// Adds each level of a path that is not there yet: "A\B\C" adds "A", "A\B" and "A\B\C". Existing
// keys keep their spelling and values. The path must be normalized and not empty, otherwise a key
// with an empty path would arise.
void AddKeyAndParents(Store& s, WideStringView path) {
  size_t end = 0;
  while (end != WideStringView::npos) {
    end = path.find(u'\\', end + 1);
    // When no further backslash is found, end is npos and the prefix is the whole path, which
    // makes this the last round.
    const WideStringView prefix = path.substr(0, end);
    const WideString folded = Fold(prefix);
    if (!s.keys.count(folded)) s.keys[folded].path = WideString(prefix);
  }
}

// Lines that do not parse are dropped: a store is only ever written whole,
// so they can only come from editing by hand. An editor may have saved it
// with a byte-order mark or CRLF line ends; the writer never puts a raw CR
// in a line (control characters are escaped), so both are taken off.
void Parse(Store& s, const std::string& content) {
  s.keys.clear();
  s.bad_header = false;
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  size_t start = std::string_view(content).substr(0, kBom.size()) == kBom ? kBom.size() : 0;
  bool first = true;
  Key* current = nullptr;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Without a final line feed this passes the end of the content and stops the loop.
    start = end + 1;
    if (first) {
      first = false;
      if (line != kHeader) {
        // The store stays empty but flagged, so reads find nothing while the file itself is left
        // alone until the next commit.
        s.bad_header = true;
        return;
      }
      continue;
    }
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      size_t pos = 1;
      WideString path;
      // Reset before the section is checked, so that values below a refused section are dropped
      // instead of joining the previous key.
      current = nullptr;
      // The quoted path must end right before the bracket: in ["A"] pos is 4, the index of "]".
      if (!ParseQuoted(line, pos, path) || pos != line.size() - 1) continue;
      path = RegistryStore::NormalizeKey(path);
      if (path.empty() || !KeyPathWithinBounds(path)) continue;
      AddKeyAndParents(s, path);
      // A section that occurs twice leads to the same key, and its values are added to those
      // already there.
      current = &s.keys[Fold(path)];
    } else if (!line.empty() && current) {
      Value v;
      if (ParseValue(line, v)) current->values.push_back(std::move(v));
    }
  }
}

// The map's order puts a parent before its sub-keys, since "A" sorts before "A\B". Values keep the
// order in which they were added.
std::string Serialize(const Store& s) {
  std::string out = std::string(kHeader) + "\n";
  for (const auto& [folded, key] : s.keys) {
    out += '[';
    AppendQuoted(out, key.path);
    out += "]\n";
    for (const Value& v : key.values) AppendValue(out, v);
  }
  return out;
}

// ---- files -----------------------------------------------------------------

bool StatIdentity(const std::string& file, FileIdentity& id) {
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return false;
  id = {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  return true;
}

bool ReadWhole(const std::string& file, std::string& content) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  ssize_t n;
  content.clear();
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  // The loop ends with 0 at the end of the file and -1 on an error; partly read content must not
  // pass for the whole file.
  return n == 0;
}

// Brings the store up to date with its file.
void Refresh(Store& s) {
  FileIdentity id;
  // A file that cannot be examined counts as an empty store. Resetting the identity makes it be
  // read as soon as it is there again.
  if (!StatIdentity(s.file, id)) {
    s.keys.clear();
    s.bad_header = false;
    s.loaded = FileIdentity{};
    return;
  }
  // An unchanged file costs one stat call and no parsing.
  if (id == s.loaded) return;
  std::string content;
  // The old content and identity stay, so the next call tries to read again.
  if (!ReadWhole(s.file, content)) return;
  Parse(s, content);
  // The identity was taken before reading. If the file was replaced in between, the next
  // comparison differs and the newer file is read.
  s.loaded = id;
}

Store& StoreOf(HKEY root) {
  const std::string file = RootFileName(root);
  // Elements of a std::map do not move, so the reference stays valid when another root's store is
  // added.
  Store& s = g_stores[file];
  s.file = file;
  Refresh(s);
  return s;
}

bool MakeFolders(const std::string& folder) {
  if (folder.empty()) return true;
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const size_t slash = folder.rfind('/');
  // Parents are made first; the recursion stops at an existing folder or below "/".
  if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash))) return false;
  // EEXIST means another process made the folder after the check above, which serves as well.
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WriteAndSync(const std::string& file, const std::string& content) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The data must be on disk before Commit renames the file, or a crash could leave the store's
  // name on incomplete content.
  const bool ok = WriteToHandle(fd, content.data(), content.size()) == content.size() && ::fsync(fd) == 0;
  // close comes first in the condition so that it runs even after a failed write; its own error
  // counts too.
  return ::close(fd) == 0 && ok;
}

// Keeps an unreadable store under the first free name of "<store>.bad",
// "<store>.bad.1", ...: a hard link never replaces an existing file, so an
// earlier one is never overwritten. False when it could not be kept.
bool KeepBadStore(const std::string& file) {
  constexpr int kMaxKept = 1000;
  for (int i = 0; i < kMaxKept; ++i) {
    const std::string name = file + ".bad" + (i == 0 ? std::string() : "." + std::to_string(i));
    if (::link(file.c_str(), name.c_str()) == 0) return true;
    // Only a taken name leads to the next number. Other errors would repeat for each name.
    if (errno != EEXIST) return false;
  }
  return false;
}

// Removes the temporary files "<store>.new.<pid>" that killed writers left.
// A writer makes one only while it holds the lock file, so under the lock
// every one of them is stale.
void RemoveStaleTempFiles(const std::string& file) {
  const std::string folder = FolderOfPath(file);
  const std::string prefix = file.substr(file.rfind('/') + 1) + ".new.";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
    const std::string_view pid = name.substr(prefix.size());
    // Only names ending in a process number are removed; a file such as "<store>.new.old" stays.
    if (pid.find_first_not_of("0123456789") != std::string_view::npos) continue;
    ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

// Writes the store as a new file and renames it over the old one.
// REQUIRES: the writers' lock file is held.
int32_t Commit(Store& s, TRegFault fault) {
  RemoveStaleTempFiles(s.file);
  // The temporary file lies in the store's folder because rename replaces a file in one step only
  // within a file system. Readers see either the old store or the new one.
  const std::string temp = s.file + ".new." + std::to_string(::getpid());
  if (!WriteAndSync(temp, Serialize(s))) {
    ::unlink(temp.c_str());
    return ERROR_WRITE_FAULT;
  }
  // Leaves the temporary file behind as a killed writer would; the next commit removes it.
  if (fault == TRegFault::FailCommit) return ERROR_WRITE_FAULT;
  // This must precede the rename, which takes the store's name from the unreadable file. The link
  // gives that file a second name, so its content remains.
  if (s.bad_header && !KeepBadStore(s.file)) {
    ::unlink(temp.c_str());
    return ERROR_WRITE_FAULT;
  }
  if (::rename(temp.c_str(), s.file.c_str()) != 0) {
    ::unlink(temp.c_str());
    return ERROR_WRITE_FAULT;
  }
  s.bad_header = false;
  FlushFolder(FolderOfPath(s.file));
  // Memory already holds what was written. Recording the new identity spares the next Refresh from
  // reading it back.
  StatIdentity(s.file, s.loaded);
  return ERROR_SUCCESS;
}

// Takes the writers' lock; a signal that interrupts the wait waits again.
// False when the lock cannot be had: the writer must not go on without it.
bool TakeLock(int lock, TRegFault fault) {
  // This fault makes just the first attempt fail with EINTR; the next round calls flock for real.
  bool interrupted = fault == TRegFault::InterruptLock;
  for (;;) {
    int result;
    if (fault == TRegFault::FailLock) {
      result = -1, errno = ENOLCK;
    } else if (interrupted) {
      result = -1, errno = EINTR, interrupted = false;
    } else {
      result = ::flock(lock, LOCK_EX);
    }
    if (result == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Runs one change under the writers' lock file, on the newest content. On
// any failure the store is reloaded, so memory never holds an unsaved change.
template <typename Change>
int32_t Modify(HKEY root, Change change) {
  // The change edits the store in place and sets changed only when there is something to save. The
  // caller holds g_registry_store_lock, which orders the threads; the lock file orders the
  // processes.
  const TRegFault fault = FaultOf(root);
  if (fault == TRegFault::Deny || fault == TRegFault::ReadOnly) return ERROR_ACCESS_DENIED;
  const std::string file = RootFileName(root);
  if (file.empty() || !MakeFolders(FolderOfPath(file))) return ERROR_ACCESS_DENIED;
  // A separate file is locked because each commit puts a new file under the store's name: a lock
  // on the store itself would stay with the replaced one.
  const int lock = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) return ERROR_ACCESS_DENIED;
  if (!TakeLock(lock, fault)) {
    ::close(lock);
    return ERROR_LOCK_VIOLATION;
  }
  // Taken only after the lock, so the change builds on what other processes last wrote and does
  // not undo it.
  Store& s = StoreOf(root);
  bool changed = false;
  int32_t result = change(s, changed);
  // A change without effect, such as setting equal data, leaves the file untouched.
  if (result == ERROR_SUCCESS && changed) result = Commit(s, fault);
  if (result != ERROR_SUCCESS) {
    // The default identity forces Refresh to read the file again, which drops what the change did
    // in memory.
    s.loaded = FileIdentity{};
    Refresh(s);
  }
  ::flock(lock, LOCK_UN);
  ::close(lock);
  return result;
}

// Returns the first match in stored order, or null. The pointer is good only until the key's value
// list changes.
Value* FindValue(Key& key, WideStringView name) {
  const WideString folded = Fold(name);
  for (Value& v : key.values) {
    if (Fold(v.name) == folded) return &v;
  }
  return nullptr;
}

bool SameData(const TRegValue& a, const TRegValue& b) {
  return a.Type == b.Type && a.Text == b.Text && a.Dword == b.Dword && a.Binary == b.Binary;
}

// Where RegOverridePredefKey has put the classes root: its keys are then
// the sub-keys of one key of a root, and nothing is merged.
struct TClassesMapping {
  bool Set = false;
  HKEY Root = 0;
  WideString Path;
};
// Separate from the store's lock, and the two are not held together: the mapping is copied out
// before a store is touched.
std::mutex g_mapping_lock;
TClassesMapping g_mapping;

bool MappedClassesKey(WideStringView key, HKEY& root, WideString& path) {
  std::lock_guard<std::mutex> guard(g_mapping_lock);
  if (!g_mapping.Set) return false;
  root = g_mapping.Root;
  const WideString sub = RegistryStore::NormalizeKey(key);
  // With the mapping on "A", the key "\B" becomes "A\B" and the classes root itself becomes "A".
  // With it on a root, whose path is empty, the key is taken as it is.
  path = sub.empty() ? g_mapping.Path : g_mapping.Path.empty() ? sub : g_mapping.Path + u"\\" + sub;
  return true;
}

}  // namespace

namespace RegistryStore {

// Strips outer backslashes only: "\A\B\" becomes "A\B", and "\" becomes "", which stands for the
// root.
WideString NormalizeKey(WideStringView key) {
  size_t begin = 0;
  size_t end = key.size();
  while (begin < end && key[begin] == u'\\') ++begin;
  while (end > begin && key[end - 1] == u'\\') --end;
  return WideString(key.substr(begin, end - begin));
}

bool SameKey(WideStringView a, WideStringView b) { return Fold(NormalizeKey(a)) == Fold(NormalizeKey(b)); }

WideString StoreFileName(HKEY root) { return Utf8ToWide(RootFileName(root)); }

bool CanWrite(HKEY root) {
  if (root == HKEY_CLASSES_ROOT) {
    // Its changes go to the root it is mapped onto, else the user's.
    HKEY mapped_root = HKEY_CURRENT_USER;
    WideString mapped;
    // Without a mapping this leaves mapped_root alone, so the user's root set above stands and the
    // result need not be tested.
    MappedClassesKey(u"", mapped_root, mapped);
    return CanWrite(mapped_root);
  }
  std::lock_guard<std::mutex> guard(g_registry_store_lock);
  const TRegFault fault = FaultOf(root);
  if (fault == TRegFault::Deny || fault == TRegFault::ReadOnly) return false;
  std::string folder = FolderOfPath(RootFileName(root));
  if (RootFileName(root).empty()) return false;
  // The nearest folder that exists decides.
  struct stat st;
  // The folders may not exist before the first write. Modify would create them, so what counts is
  // whether the nearest existing parent is writable.
  while (::stat(folder.c_str(), &st) != 0) {
    const size_t slash = folder.rfind('/');
    if (slash == std::string::npos || slash == 0) {
      folder = "/";
      break;
    }
    folder.resize(slash);
  }
  return ::access(folder.c_str(), W_OK) == 0;
}

namespace {

// The classes root is a view of the current user's classes over the
// machine's: a key or value of the user hides the machine's, and changes go
// to the user's.
WideString ClassesKey(WideStringView key) {
  const WideString path = NormalizeKey(key);
  // The key "\.txt" becomes "Software\Classes\.txt", and an empty key the classes key itself.
  return path.empty() ? WideString(u"Software\\Classes") : u"Software\\Classes\\" + path;
}

template <class Read>
int32_t ReadClasses(Read read) {
  const int32_t user = read(HKEY_CURRENT_USER);
  if (user == ERROR_SUCCESS) return user;
  const int32_t machine = read(HKEY_LOCAL_MACHINE);
  // When both fail, the user's error is returned unless it is a denial: a key missing for the user
  // and denied for the machine is reported as missing, while a denied user root leaves the answer
  // to the machine's.
  return machine == ERROR_SUCCESS || user == ERROR_ACCESS_DENIED ? machine : user;
}

}  // namespace

int32_t OpenKey(HKEY root, WideStringView key) {
  if (root == HKEY_CLASSES_ROOT) {
    HKEY mapped_root;
    WideString mapped;
    // RegOverridePredefKey refuses the classes root as a target, so this call goes one level deep.
    if (MappedClassesKey(key, mapped_root, mapped)) return OpenKey(mapped_root, mapped);
    return ReadClasses([&](HKEY r) { return OpenKey(r, ClassesKey(key)); });
  }
  std::lock_guard<std::mutex> guard(g_registry_store_lock);
  if (FaultOf(root) == TRegFault::Deny || RootFileName(root).empty()) return ERROR_ACCESS_DENIED;
  const WideString path = NormalizeKey(key);
  // A root counts as existing even before its file does.
  if (path.empty()) return ERROR_SUCCESS;  // the root itself
  return StoreOf(root).keys.count(Fold(path)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

int32_t CreateKey(HKEY root, WideStringView key) {
  if (root == HKEY_CLASSES_ROOT) {
    HKEY mapped_root;
    WideString mapped;
    if (MappedClassesKey(key, mapped_root, mapped)) return CreateKey(mapped_root, mapped);
    return CreateKey(HKEY_CURRENT_USER, ClassesKey(key));
  }
  std::lock_guard<std::mutex> guard(g_registry_store_lock);
  const WideString path = NormalizeKey(key);
  if (FaultOf(root) == TRegFault::Deny) return ERROR_ACCESS_DENIED;
  if (path.empty()) return RootFileName(root).empty() ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
  if (!KeyPathWithinBounds(path)) return ERROR_FILENAME_EXCED_RANGE;
  // An existing key succeeds without the lock file, and so also where the root is read-only.
  if (!RootFileName(root).empty() && StoreOf(root).keys.count(Fold(path))) return ERROR_SUCCESS;
  return Modify(root, [&](Store& s, bool& changed) {
    const size_t before = s.keys.size();
    AddKeyAndParents(s, path);
    // AddKeyAndParents only adds, so an equal count means that another process created the key
    // since the check above and nothing needs saving.
    changed = s.keys.size() != before;
    return ERROR_SUCCESS;
  });
}

int32_t QueryValue(HKEY root, WideStringView key, WideStringView name, TRegValue& value) {
  if (root == HKEY_CLASSES_ROOT) {
    HKEY mapped_root;
    WideString mapped;
    if (MappedClassesKey(key, mapped_root, mapped)) return QueryValue(mapped_root, mapped, name, value);
    return ReadClasses([&](HKEY r) { return QueryValue(r, ClassesKey(key), name, value); });
  }
  std::lock_guard<std::mutex> guard(g_registry_store_lock);
  if (FaultOf(root) == TRegFault::Deny || RootFileName(root).empty()) return ERROR_ACCESS_DENIED;
  Store& s = StoreOf(root);
  auto it = s.keys.find(Fold(NormalizeKey(key)));
  if (it == s.keys.end()) return ERROR_FILE_NOT_FOUND;
  const Value* v = FindValue(it->second, name);
  if (!v) return ERROR_FILE_NOT_FOUND;
  // The caller's value is written only on success, so a miss in the user's root leaves it
  // untouched for the machine's.
  value = v->data;
  return ERROR_SUCCESS;
}

int32_t SetValue(HKEY root, WideStringView key, WideStringView name, const TRegValue& value) {
  if (root == HKEY_CLASSES_ROOT) {
    HKEY mapped_root;
    WideString mapped;
    if (MappedClassesKey(key, mapped_root, mapped)) return SetValue(mapped_root, mapped, name, value);
    return SetValue(HKEY_CURRENT_USER, ClassesKey(key), name, value);
  }
  std::lock_guard<std::mutex> guard(g_registry_store_lock);
  const WideString path = NormalizeKey(key);
  return Modify(root, [&](Store& s, bool& changed) {
    auto it = s.keys.find(Fold(path));
    // Keys must be created before values are set. The root itself has no entry in the map, so a
    // value directly on it is refused.
    if (it == s.keys.end()) return path.empty() ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    if (Value* v = FindValue(it->second, name)) {
      // Compared before the data is overwritten; equal data saves a rewrite of the whole file.
      changed = !SameData(v->data, value);
      v->data = value;
    } else {
      it->second.values.push_back({WideString(name), value});
      changed = true;
    }
    return ERROR_SUCCESS;
  });
}

int32_t DeleteValue(HKEY root, WideStringView key, WideStringView name) {
  if (root == HKEY_CLASSES_ROOT) {
    HKEY mapped_root;
    WideString mapped;
    if (MappedClassesKey(key, mapped_root, mapped)) return DeleteValue(mapped_root, mapped, name);
    // Only the user's value goes. A machine value of the same name, hidden until now, shows again
    // in the merged view.
    return DeleteValue(HKEY_CURRENT_USER, ClassesKey(key), name);
  }
  std::lock_guard<std::mutex> guard(g_registry_store_lock);
  const WideString path = NormalizeKey(key);
  return Modify(root, [&](Store& s, bool& changed) {
    auto it = s.keys.find(Fold(path));
    if (it == s.keys.end()) return ERROR_FILE_NOT_FOUND;
    std::vector<Value>& values = it->second.values;
    const WideString folded = Fold(name);
    for (size_t i = 0; i < values.size(); ++i) {
      if (Fold(values[i].name) == folded) {
        values.erase(values.begin() + static_cast<std::ptrdiff_t>(i));
        changed = true;
        return ERROR_SUCCESS;
      }
    }
    // Modify treats this as a failure and reloads the store, though nothing was changed.
    return ERROR_FILE_NOT_FOUND;
  });
}

std::vector<WideString> ValueNames(HKEY root, WideStringView key) {
  if (root == HKEY_CLASSES_ROOT) {
    HKEY mapped_root;
    WideString mapped;
    if (MappedClassesKey(key, mapped_root, mapped)) return ValueNames(mapped_root, mapped);
    // The names come from one root and are not merged: the user's key if it exists, else the
    // machine's.
    const HKEY owner = OpenKey(HKEY_CURRENT_USER, ClassesKey(key)) == ERROR_SUCCESS ? HKEY_CURRENT_USER
                                                                                    : HKEY_LOCAL_MACHINE;
    return ValueNames(owner, ClassesKey(key));
  }
  std::lock_guard<std::mutex> guard(g_registry_store_lock);
  std::vector<WideString> names;
  // A denied root gives an empty list, which callers cannot tell from a key without values.
  if (FaultOf(root) == TRegFault::Deny || RootFileName(root).empty()) return names;
  Store& s = StoreOf(root);
  auto it = s.keys.find(Fold(NormalizeKey(key)));
  if (it != s.keys.end()) {
    for (const Value& v : it->second.values) names.push_back(v.name);
  }
  return names;
}

void MapClassesRoot(HKEY root, WideStringView key) {
  std::lock_guard<std::mutex> guard(g_mapping_lock);
  // The path is copied and the key need not exist; later calls on the classes root then report it
  // as missing.
  g_mapping = {true, root, NormalizeKey(key)};
}

void UnmapClassesRoot() {
  std::lock_guard<std::mutex> guard(g_mapping_lock);
  // A default mapping has Set false, which brings back the merged view.
  g_mapping = TClassesMapping();
}

void SetFault(HKEY root, TRegFault fault) {
  std::lock_guard<std::mutex> guard(g_registry_store_lock);
  // Replaces the root's earlier fault and holds for later calls until set again; TRegFault::None
  // ends it.
  g_faults[root] = fault;
}

}  // namespace RegistryStore
