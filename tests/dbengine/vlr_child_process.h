// A second process of an engine test program: the program itself run again
// (fork, then exec), so nothing of the first process's memory (cipher cache,
// pages, handles) reaches it. It runs one disabled test, which a normal run
// skips; VLR_DISK_CHILD in its environment names its file or folder and the
// two pipes through which the processes talk, one byte a message.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace vlr::test_util {

inline constexpr const char* kChildSetting = "VLR_DISK_CHILD";

// This program run again in a new process, running the one test named; it
// is killed when it still runs at the end.
class TChildRun {
 public:
  // target: the file or folder the child works on.
  TChildRun(const std::string& test_name, const std::string& target, const std::string& output_path)
      : FOutputPath(output_path) {
    // Everything exec needs is made before the fork: the child only calls
    // functions that are safe between fork and exec.
    char program[4096] = {};
    int to_child[2], from_child[2];
    if (::readlink("/proc/self/exe", program, sizeof program - 1) <= 0 || ::pipe2(to_child, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no program path or no pipe";
      return;
    }
    if (::pipe2(from_child, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no pipe";
      ::close(to_child[0]);
      ::close(to_child[1]);
      return;
    }
    const int output = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::vector<std::string> args = {program, "--gtest_filter=" + test_name, "--gtest_also_run_disabled_tests"};
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
      // The child must not write the parent's test report or pick another shard.
      if (std::string(*variable).rfind("GTEST_", 0) != 0) environment.emplace_back(*variable);
    }
    environment.push_back(std::string(kChildSetting) + "=" + target + "|" + std::to_string(to_child[0]) + "|" +
                          std::to_string(from_child[1]));
    std::vector<char*> argv, envp;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    FPid = ::fork();
    if (FPid == 0) {
      ::fcntl(to_child[0], F_SETFD, 0);
      ::fcntl(from_child[1], F_SETFD, 0);
      ::dup2(output, STDOUT_FILENO);
      ::dup2(output, STDERR_FILENO);
      ::execve(program, argv.data(), envp.data());
      ::_exit(127);
    }
    // A child that ended early closes its pipe: a message to it must fail
    // with EPIPE, reported by Send and Finish, not end this process.
    ::signal(SIGPIPE, SIG_IGN);
    if (output >= 0) ::close(output);
    ::close(to_child[0]);
    ::close(from_child[1]);
    FToChild = to_child[1];
    FFromChild = from_child[0];
    if (FPid < 0) ADD_FAILURE() << "fork failed";
  }
  ~TChildRun() {
    if (FPid > 0) Kill();
    if (FFromChild >= 0) ::close(FFromChild);
  }
  TChildRun(const TChildRun&) = delete;
  TChildRun& operator=(const TChildRun&) = delete;

  void Send(char message) { EXPECT_EQ(::write(FToChild, &message, 1), 1) << "the child is gone"; }
  // The child's next message; 0 once it has ended.
  char Receive() {
    char message = 0;
    return ::read(FFromChild, &message, 1) == 1 ? message : 0;
  }
  // Waits for the end; a failure with what the child printed unless its
  // test ran and passed.
  void Finish() {
    CloseInput();
    const int status = Wait();
    std::ifstream in(FOutputPath);
    const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || output.find("[  PASSED  ] 1 test.") == std::string::npos) {
      ADD_FAILURE() << "the second process ended with status " << status << ":\n" << output;
    }
  }
  void Kill() {
    ::kill(FPid, SIGKILL);
    Wait();
    CloseInput();
  }

 private:
  void CloseInput() {
    if (FToChild >= 0) ::close(FToChild);
    FToChild = -1;
  }
  int Wait() {
    int status = -1;
    if (FPid <= 0) return status;
    while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
    }
    FPid = -1;
    return status;
  }

  std::string FOutputPath;
  pid_t FPid = -1;
  int FToChild = -1;
  int FFromChild = -1;
};

// The child's side: what VLR_DISK_CHILD names.
struct TParentLink {
  std::string Target;
  int FromParent = -1;
  int ToParent = -1;

  void Send(char message) const { ASSERT_EQ(::write(ToParent, &message, 1), 1); }
  char Receive() const {
    char message = 0;
    return ::read(FromParent, &message, 1) == 1 ? message : 0;
  }
};

inline std::optional<TParentLink> ParentLink() {
  const char* setting = std::getenv(kChildSetting);
  if (setting == nullptr) return std::nullopt;
  const std::string text = setting;
  const size_t first = text.find('|');
  const size_t second = text.find('|', first + 1);
  if (first == std::string::npos || second == std::string::npos) return std::nullopt;
  return TParentLink{text.substr(0, first), std::atoi(text.substr(first + 1, second - first - 1).c_str()),
                     std::atoi(text.substr(second + 1).c_str())};
}

}  // namespace vlr::test_util
