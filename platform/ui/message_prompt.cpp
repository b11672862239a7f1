/*
 * Writes prompts and reads answers through two descriptors held in atomics, where a negative value
 * stands for the standard stream. The descriptor is looked up anew for each use, so a replacement
 * takes effect at once.
 */
#include "message_prompt.h"

#include <atomic>
#include <cerrno>
#include <string>

#include <unistd.h>

#include "platform/rtl/streams.h"
#include "platform/rtl/text.h"

namespace {

std::atomic<int> g_input{-1};
std::atomic<int> g_output{-1};

int InputFd() {
  const int fd = g_input.load();
  return fd < 0 ? STDIN_FILENO : fd;
}

int OutputFd() {
  const int fd = g_output.load();
  return fd < 0 ? STDERR_FILENO : fd;
}

}  // namespace

void SetPromptDescriptors(int input_fd, int output_fd) {
  g_input.store(input_fd);
  g_output.store(output_fd);
}

bool PromptIsInteractive() { return ::isatty(InputFd()) == 1; }

void PromptWrite(WideStringView text) {
  // A failed write leaves nowhere to show it; the answer does not depend on it.
  const std::string bytes = WideToUtf8(text);
  WriteToHandle(OutputFd(), bytes.data(), bytes.size());
}

// Reads byte by byte so that nothing after the line end is taken from the descriptor. The bytes
// "yes\r\n" give "yes", an empty line gives an empty string, and an unfinished last line is still
// returned.
std::optional<WideString> PromptReadLine() {
  std::string line;
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(InputFd(), &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (line.empty()) return std::nullopt;
      break;
    }
    if (c == '\n') break;
    if (c != '\r') line += c;
  }
  return Utf8ToWide(line);
}
