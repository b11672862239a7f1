#include "processes.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/rtl/text.h"
#include "platform/win/named_mutex.h"

extern char** environ;

namespace {

struct TProcess {
  pid_t pid = 0;
  int pidfd = -1;
  bool ended = false;
  uint32_t exit_code = STILL_ACTIVE;
  bool terminated = false;
  uint32_t terminate_code = 0;
  // OpenProcess: a handle of any process, known by its pidfd alone.
  bool opened = false;
  uint32_t rights = PROCESS_ALL_ACCESS;
};

std::mutex g_processes_lock;
std::map<THandle, TProcess> g_processes;
std::vector<pid_t> g_detached;  // closed while running; reaped later
std::atomic<THandle> g_next{0x100};

// Reaps closed processes that have ended since. REQUIRES: g_processes_lock held.
void ReapDetached() {
  std::erase_if(g_detached, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

TProcess* Find(THandle handle) {
  auto it = g_processes.find(handle);
  return it == g_processes.end() ? nullptr : &it->second;
}

// Whether the pidfd says the process has ended (a closed one: unknown, so no).
bool PidfdEnded(int pidfd) {
  if (pidfd < 0) return false;
  struct pollfd fds = {pidfd, POLLIN, 0};
  return ::poll(&fds, 1, 0) > 0;
}

// Reaps the process when it has ended; an opened process is only seen to
// have ended. REQUIRES: g_processes_lock held.
bool Reap(TProcess& p) {
  if (p.ended) return true;
  if (p.opened) {
    if (!PidfdEnded(p.pidfd)) return false;
    p.ended = true;
    p.exit_code = p.terminated ? p.terminate_code : 0;
    return true;
  }
  int status = 0;
  const pid_t r = ::waitpid(p.pid, &status, WNOHANG);
  if (r == 0) return false;
  p.ended = true;
  if (r < 0) {
    p.exit_code = 0;  // reaped elsewhere (SIGCHLD ignored): the code is lost
  } else if (p.terminated) {
    p.exit_code = p.terminate_code;
  } else if (WIFEXITED(status)) {
    p.exit_code = static_cast<uint32_t>(WEXITSTATUS(status));
  } else {
    p.exit_code = 128u + static_cast<uint32_t>(WTERMSIG(status));
  }
  return true;
}

}  // namespace

THandle StartProcess(const std::vector<WideString>& arguments, const WideString& working_folder, int& error) {
  error = 0;
  if (arguments.empty() || arguments[0].empty()) {
    error = ENOENT;
    return 0;
  }
  std::vector<std::string> utf8;
  for (const WideString& a : arguments) utf8.push_back(WideToUtf8(a));
  std::vector<char*> argv;
  for (std::string& a : utf8) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string folder = WideToUtf8(working_folder);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  const bool search = utf8[0].find('/') == std::string::npos;
  error = search ? ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                 : ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return 0;
  std::lock_guard<std::mutex> guard(g_processes_lock);
  ReapDetached();
  TProcess p;
  p.pid = pid;
  p.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  const THandle handle = NewHandleNumber();
  g_processes[handle] = p;
  return handle;
}

THandle OpenProcess(uint32_t desired_access, bool, uint32_t process_id) {
  const pid_t pid = static_cast<pid_t>(process_id);
  if (pid <= 0 || static_cast<uint32_t>(pid) != process_id) return 0;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return 0;
  // The right to end it is the right to signal it; asked of the pidfd, so
  // that the process asked about is the one the handle holds.
  if ((desired_access & PROCESS_TERMINATE) && ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) != 0) {
    ::close(pidfd);
    return 0;
  }
  std::lock_guard<std::mutex> guard(g_processes_lock);
  TProcess p;
  p.pid = pid;
  p.pidfd = pidfd;
  p.opened = true;
  p.rights = desired_access;
  const THandle handle = NewHandleNumber();
  g_processes[handle] = p;
  return handle;
}

uint32_t WaitForSingleObject(THandle handle, uint32_t milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    int pidfd;
    {
      std::lock_guard<std::mutex> guard(g_processes_lock);
      TProcess* p = Find(handle);
      if (!p || !(p->rights & SYNCHRONIZE)) return WAIT_FAILED;
      if (Reap(*p)) return WAIT_OBJECT_0;
      pidfd = p->pidfd;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (milliseconds != INFINITE && left.count() <= 0) return WAIT_TIMEOUT;
    const int step = milliseconds == INFINITE ? 100 : static_cast<int>(std::min<int64_t>(left.count(), 100));
    if (pidfd >= 0) {
      struct pollfd fds = {pidfd, POLLIN, 0};
      ::poll(&fds, 1, step);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(step, 5)));
    }
  }
}

bool GetExitCodeProcess(THandle handle, uint32_t& exit_code) {
  std::lock_guard<std::mutex> guard(g_processes_lock);
  TProcess* p = Find(handle);
  if (!p || !(p->rights & PROCESS_QUERY_INFORMATION)) return false;
  Reap(*p);
  exit_code = p->ended ? p->exit_code : STILL_ACTIVE;
  return true;
}

bool TerminateProcess(THandle handle, uint32_t exit_code) {
  std::lock_guard<std::mutex> guard(g_processes_lock);
  TProcess* p = Find(handle);
  if (!p || !(p->rights & PROCESS_TERMINATE) || Reap(*p)) return false;
  // A child not yet reaped keeps its id; any other is signalled through
  // its pidfd, never by an id another process may have taken.
  const int signalled = p->opened ? static_cast<int>(::syscall(SYS_pidfd_send_signal, p->pidfd, SIGKILL, nullptr, 0))
                                  : ::kill(p->pid, SIGKILL);
  if (signalled != 0) return false;
  p->terminated = true;
  p->terminate_code = exit_code;
  return true;
}

uint32_t GetProcessId(THandle handle) {
  std::lock_guard<std::mutex> guard(g_processes_lock);
  TProcess* p = Find(handle);
  return p ? static_cast<uint32_t>(p->pid) : 0;
}

bool CloseHandle(THandle handle) {
  std::unique_lock<std::mutex> guard(g_processes_lock);
  TProcess* p = Find(handle);
  if (!p) {
    guard.unlock();
    return CloseMutexHandle(handle);
  }
  // Like a closed handle on the platform, closing does not end the process;
  // it is reaped once it has ended (by the handle that started it).
  if (!Reap(*p) && !p->opened) g_detached.push_back(p->pid);
  if (p->pidfd >= 0) ::close(p->pidfd);
  g_processes.erase(handle);
  return true;
}

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

THandle NewHandleNumber() { return g_next++; }

namespace {

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The executable's name: from the link when it can be read, else from the
// first argument, else from the short command name.
std::string ExeNameOf(const std::string& proc) {
  char target[PATH_MAX];
  const ssize_t n = ::readlink((proc + "/exe").c_str(), target, sizeof target - 1);
  if (n > 0) {
    std::string name = BaseName(std::string(target, static_cast<size_t>(n)));
    const std::string deleted = " (deleted)";
    if (name.size() > deleted.size() && name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0) {
      name.resize(name.size() - deleted.size());
    }
    return name;
  }
  std::ifstream cmdline(proc + "/cmdline", std::ios::binary);
  std::string first;
  if (std::getline(cmdline, first, '\0') && !first.empty()) return BaseName(first);
  std::ifstream comm(proc + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

std::vector<TProcessEntry> ListProcesses() {
  std::vector<TProcessEntry> entries;
  DIR* dir = ::opendir("/proc");
  if (!dir) return entries;
  while (const dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    const unsigned long pid = std::strtoul(e->d_name, &end, 10);
    if (*end != 0 || pid == 0) continue;
    const std::string name = ExeNameOf(std::string("/proc/") + e->d_name);
    if (!name.empty()) entries.push_back({static_cast<uint32_t>(pid), Utf8ToWide(name)});
  }
  ::closedir(dir);
  return entries;
}

bool GetProcessUid(uint32_t pid, uint32_t& uid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 4, "Uid:") != 0) continue;
    unsigned long real = 0, effective = 0;
    if (std::sscanf(line.c_str() + 4, "%lu %lu", &real, &effective) != 2) return false;
    uid = static_cast<uint32_t>(effective);
    return true;
  }
  return false;
}
