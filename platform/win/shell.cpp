#include "shell.h"

#include <atomic>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/text.h"

namespace {

std::mutex g_lock;
std::vector<WideString> g_opener = {u"xdg-open"};
std::atomic<int32_t> g_notifications{0};

bool IsExecutableFile(const WideString& file) {
  const std::string path = WideToUtf8(file);
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

void SetShellOpener(std::vector<WideString> command) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_opener = std::move(command);
}

std::vector<WideString> GetShellOpener() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_opener;
}

THandle ShellExecuteOpen(const WideString& file, const WideString& parameters, const WideString& folder) {
  std::vector<WideString> arguments;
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
        --i;
      }
    } else if (c == u'"') {
      quoted = !quoted;
    } else {
      current += c;
    }
  }
  if (in_argument) result.push_back(std::move(current));
  return result;
}

void SHChangeNotify(int32_t, uint32_t) { ++g_notifications; }

int32_t ShellChangeNotifyCount() { return g_notifications.load(); }
