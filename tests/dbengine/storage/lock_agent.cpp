/*
 * Runs the agent program as a child process joined to the test by two pipes, one carrying commands
 * to its standard input and one bringing answers back. Ask writes one line and blocks until the
 * answering line is complete, so commands and answers stay in step. The destructor and Kill both
 * end in Wait, which reaps the child once and forgets its pid.
 */
#include "lock_agent.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace vlr::storage_test {

TLockAgent::TLockAgent() {
  // A command to an agent that was killed must answer "died", not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  int to_agent[2], from_agent[2];
  // Close-on-exec keeps these descriptors out of exec'd programs; the copies dup2 makes for the
  // child lack the flag. An inherited write end would keep the agent from seeing end of input.
  if (::pipe2(to_agent, O_CLOEXEC) != 0 || ::pipe2(from_agent, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2: " << std::strerror(errno);
    return;
  }
  const char* const argv[] = {VLR_LOCK_AGENT, nullptr};
  FPid = ::fork();
  if (FPid == 0) {
    // Only calls that are safe between fork and exec.
    ::dup2(to_agent[0], STDIN_FILENO);
    ::dup2(from_agent[1], STDOUT_FILENO);
    ::execv(VLR_LOCK_AGENT, const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(to_agent[0]);
  ::close(from_agent[1]);
  if (FPid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    ::close(to_agent[1]);
    ::close(from_agent[0]);
    return;
  }
  FInput = to_agent[1];
  FOutput = ::fdopen(from_agent[0], "r");
}

TLockAgent::~TLockAgent() {
  // Must come before Wait: end of input is what makes the agent exit.
  if (FInput >= 0) ::close(FInput);
  FInput = -1;
  Wait();
  if (FOutput != nullptr) std::fclose(FOutput);
}

std::string TLockAgent::Ask(const std::string& command) {
  if (FInput < 0 || FOutput == nullptr) return "died";
  const std::string line = command + "\n";
  if (::write(FInput, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "died";
  std::string text;
  char piece[256];
  // A longer answer arrives in pieces of at most 255 characters.
  while (text.empty() || text.back() != '\n') {
    if (std::fgets(piece, sizeof piece, FOutput) == nullptr) return text.empty() ? "died" : text;
    text += piece;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

void TLockAgent::Kill() {
  if (FPid > 0) ::kill(FPid, SIGKILL);
  Wait();
  if (FInput >= 0) ::close(FInput);
  FInput = -1;
}

void TLockAgent::Wait() {
  if (FPid <= 0) return;
  int status = 0;
  while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
  }
  FPid = -1;
}

}  // namespace vlr::storage_test
