/*
 * Decides how a file is opened and passes the resulting argument list to StartProcess. LaunchFile
 * maps its paths through the installed resolver and looks at the first bytes of the file to choose
 * between a direct start and the opener, while ShellExecuteOpen goes by the execute permission and
 * splits a parameter string itself. The opener command and the resolver are shared state under one
 * lock; both are copied out, so no process is started while it is held.
 */
#include "shell.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/win/files.h"

namespace {

std::mutex g_shell_lock;
std::vector<WideString> g_opener = {u"xdg-open"};
TLaunchPathResolver g_resolver;
std::atomic<int32_t> g_notifications{0};

bool IsExecutableFile(const WideString& file) {
  const std::string path = WideToUtf8(file);
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A program file: an ELF image or a script with its interpreter line.
bool StartsLikeAProgram(const WideString& file) {
  const int fd = OpenRegularFileForRead(file);
  if (fd < 0) return false;
  char head[4] = {};
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  // Two bytes are enough for "#!", but the ELF mark needs all four, so a shorter or empty file is
  // no program.
  return (n == 4 && std::memcmp(head, "\x7F" "ELF", 4) == 0) || (n >= 2 && head[0] == '#' && head[1] == '!');
}

// A name the program or the opener must not take for an option or look up
// on PATH.
WideString AsPathArgument(const WideString& file) {
  // The condition covers both tests: "run" becomes "./run" and "-d/run" becomes "./-d/run", while
  // "d/run" stays. An empty name meets the first test, so file[0] is not read for it.
  return file.find(u'/') == WideString::npos || file[0] == u'-' ? u"./" + file : file;
}

}  // namespace

TLaunchResult LaunchFile(const WideString& file, const std::vector<WideString>& arguments, const WideString& folder) {
  TLaunchPathResolver resolver;
  {
    // The resolver is copied and called after the lock is released: it is foreign code, and if it
    // called a function here that takes this non-recursive mutex, it would deadlock.
    std::lock_guard<std::mutex> guard(g_shell_lock);
    resolver = g_resolver;
  }
  auto resolve = [&](const WideString& path) { return resolver && !path.empty() ? resolver(path) : path; };
  TLaunchResult result;
  const WideString program = resolve(file);
  const WideString work_folder = resolve(folder);
  const std::string path = WideToUtf8(program);
  struct stat st;
  if (program.empty() || ::stat(path.c_str(), &st) != 0) {
    result.Error = program.empty() ? ENOENT : errno;
    return result;
  }
  std::vector<WideString> argv;
  const bool direct = StartsLikeAProgram(program);
  if (direct) {
    // The mask drops the file type bits that st_mode also carries and keeps the permissions, so
    // 0644 becomes 0744. The result is not checked; a start that fails is reported through
    // StartProcess.
    if (!(st.st_mode & S_IXUSR)) ::chmod(path.c_str(), (st.st_mode & 07777) | S_IXUSR);
    argv.push_back(AsPathArgument(program));
    for (const WideString& a : arguments) argv.push_back(resolve(a));
  } else {
    argv = GetShellOpener();
    result.ToOpener = true;
    if (argv.empty()) {
      result.Error = ENOENT;
      return result;
    }
    // Taken before the file is appended, so it names the opener's program even if the start then
    // fails.
    result.Opener = argv[0];
    argv.push_back(AsPathArgument(program));
  }
  const THandle process = StartProcess(argv, work_folder, result.Error);
  result.Started = process != 0;
  if (direct) {
    result.Process = process;
  } else if (process != 0) {
    // No one gets this handle, so it is closed here; Started alone tells the caller of the
    // success.
    CloseHandle(process);
  }
  return result;
}

void SetLaunchPathResolver(TLaunchPathResolver resolver) {
  std::lock_guard<std::mutex> guard(g_shell_lock);
  g_resolver = std::move(resolver);
}

void ReplacePathPlaceholder(std::vector<WideString>& arguments, WideStringView folder) {
  for (WideString& argument : arguments) argument = StringReplace(argument, u"%path%", folder, TReplaceFlag::Both);
}

void SetShellOpener(std::vector<WideString> command) {
  std::lock_guard<std::mutex> guard(g_shell_lock);
  g_opener = std::move(command);
}

std::vector<WideString> GetShellOpener() {
  std::lock_guard<std::mutex> guard(g_shell_lock);
  return g_opener;
}

THandle ShellExecuteOpen(const WideString& file, const WideString& parameters, const WideString& folder) {
  std::vector<WideString> arguments;
  // Unlike LaunchFile, this adds no execute bit: a script without one goes to the opener.
  if (IsExecutableFile(file)) {
    arguments.push_back(file.find(u'/') == WideString::npos ? u"./" + file : file);
    for (WideString& a : SplitCommandLine(parameters)) arguments.push_back(std::move(a));
  } else {
    arguments = GetShellOpener();
    if (arguments.empty()) return 0;
    // A name that starts with "-" would be read as an option of the opener.
    arguments.push_back(!file.empty() && file[0] == u'-' ? u"./" + file : file);
  }
  int error = 0;
  return StartProcess(arguments, folder, error);
}

// Scans once, with in_argument telling an empty argument from none and quoted keeping blanks. For
// x\\\"y "a b" the three backslashes before the quote give one backslash and a literal quote, so
// the result is x\"y and a b.
std::vector<WideString> SplitCommandLine(WideStringView text) {
  std::vector<WideString> result;
  WideString current;
  bool in_argument = false;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if ((c == u' ' || c == u'\t') && !quoted) {
      if (in_argument) result.push_back(std::move(current));
      current.clear();
      in_argument = false;
      continue;
    }
    // Set before the character is examined, so a bare pair of quotes still yields an empty
    // argument.
    in_argument = true;
    if (c == u'\\') {
      size_t n = 0;
      while (i < text.size() && text[i] == u'\\') ++n, ++i;
      if (i < text.size() && text[i] == u'"') {
        current.append(n / 2, u'\\');
        if (n % 2) {
          current += u'"';
        } else {
          quoted = !quoted;
        }
      } else {
        current.append(n, u'\\');
        // The run of backslashes left i one past its end; stepping back lets the loop's ++i land
        // on that character. In the branch above, i stays on the quote, which ++i then consumes.
        --i;
      }
    } else if (c == u'"') {
      quoted = !quoted;
    } else {
      current += c;
    }
  }
  // A quote left open runs to the end of the text, and what was gathered becomes the last
  // argument.
  if (in_argument) result.push_back(std::move(current));
  return result;
}

void SHChangeNotify(int32_t, uint32_t) { ++g_notifications; }

int32_t ShellChangeNotifyCount() { return g_notifications.load(); }
