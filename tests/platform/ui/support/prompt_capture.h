// What the tests of the headless user interface type into and read from the
// terminal prompt (message_prompt.h).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/ui/message_prompt.h"

namespace ui_test {

// Collects what the prompt writes; its input is a pipe (not a terminal)
// unless a pseudo-terminal is given.
class TPromptCapture {
 public:
  explicit TPromptCapture(int input_fd = -1) {
    EXPECT_EQ(::pipe(FOut), 0);
    EXPECT_EQ(::pipe(FIn), 0);
    ::fcntl(FOut[0], F_SETFL, O_NONBLOCK);
    SetPromptDescriptors(input_fd >= 0 ? input_fd : FIn[0], FOut[1]);
  }
  ~TPromptCapture() {
    SetPromptDescriptors(-1, -1);
    for (const int fd : {FOut[0], FOut[1], FIn[0], FIn[1]}) ::close(fd);
  }
  TPromptCapture(const TPromptCapture&) = delete;
  TPromptCapture& operator=(const TPromptCapture&) = delete;

  void Type(const std::string& text) { EXPECT_EQ(::write(FIn[1], text.data(), text.size()), ssize_t(text.size())); }
  std::string Output() {
    std::string all;
    char buffer[4096];
    for (ssize_t n; (n = ::read(FOut[0], buffer, sizeof buffer)) > 0;) all.append(buffer, size_t(n));
    return all;
  }

 private:
  int FOut[2] = {-1, -1};
  int FIn[2] = {-1, -1};
};

// A pseudo-terminal whose other end the test types into.
class TTerminal {
 public:
  TTerminal() {
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(FMaster, 0);
    EXPECT_EQ(::grantpt(FMaster), 0);
    EXPECT_EQ(::unlockpt(FMaster), 0);
    FSlave = ::open(::ptsname(FMaster), O_RDWR | O_NOCTTY);
    EXPECT_GE(FSlave, 0);
  }
  ~TTerminal() {
    ::close(FSlave);
    if (FMaster >= 0) ::close(FMaster);
  }
  TTerminal(const TTerminal&) = delete;
  TTerminal& operator=(const TTerminal&) = delete;

  int Input() const { return FSlave; }
  void Type(const std::string& text) { EXPECT_EQ(::write(FMaster, text.data(), text.size()), ssize_t(text.size())); }
  void HangUp() {
    ::close(FMaster);
    FMaster = -1;
  }

 private:
  int FMaster = -1;
  int FSlave = -1;
};

}  // namespace ui_test
