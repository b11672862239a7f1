// Test helper: a folder holding a named pipe and a sub-folder, for readers
// that must refuse anything but a regular file at once. A reader that waits
// on the pipe for a writer is released by opening the writing end, so the
// fault fails the test instead of hanging the run.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

class TSpecialFiles {
 public:
  TSpecialFiles() {
    char pattern[] = "/tmp/vlr_special_XXXXXX";
    FFolder = ::mkdtemp(pattern);
    ::mkfifo(Pipe().c_str(), 0600);
    ::mkdir(SubFolder().c_str(), 0700);
  }
  ~TSpecialFiles() {
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }
  TSpecialFiles(const TSpecialFiles&) = delete;
  TSpecialFiles& operator=(const TSpecialFiles&) = delete;

  std::string Pipe() const { return FFolder + "/pipe"; }
  std::string SubFolder() const { return FFolder + "/folder"; }

  // Runs the call on another thread; false when it had to be released.
  bool ReturnsWithoutAWriter(const std::function<void()>& call) const {
    std::future<void> done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) {
      done.get();
      return true;
    }
    const int writer = ::open(Pipe().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
    done.get();
    return false;
  }

 private:
  std::string FFolder;
};
