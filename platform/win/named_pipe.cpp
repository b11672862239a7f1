/*
 * Implements the client end of a named pipe over a Unix sequenced-packet socket, which keeps
 * message boundaries. WaitNamedPipeW connects and parks the connection under the pipe's name; Open
 * takes that one or makes its own, and keeps it only after checking who is at the other end.
 * Reading and writing then work on the kept socket, and each failure leaves its code in
 * FLastError.
 */
#include "named_pipe.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/win/files.h"
#include "platform/win/special_folders.h"

namespace {

constexpr char16_t kPipePrefix[] = u"\\\\.\\pipe\\";
// How long a write may wait for room in the peer's queue.
constexpr int kWriteSeconds = 10;

std::mutex g_pending_lock;
// The map owns each parked descriptor until Open takes it or a later wait for the same name
// replaces it.
std::map<WideString, int> g_pending;  // connections WaitNamedPipeW made, by pipe name

// A connection to the pipe's socket, made at once, or -1 and the error.
int ConnectPipe(WideStringView name, uint32_t& error) {
  // Preset for the early returns below; only a busy server or success changes it.
  error = ERROR_FILE_NOT_FOUND;
  const WideString socket_path = NamedPipeSocketPath(name);
  if (socket_path.empty()) return -1;
  const std::string path = WideToUtf8(socket_path);
  if (!IsPrivateFolder(FolderOfPath(path))) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminator needs a byte too, so a path as long as sun_path is already too long.
  if (path.size() >= sizeof(address.sun_path)) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Non-blocking for the connect only: a full backlog then fails with EAGAIN, reported as a busy
  // pipe, instead of waiting.
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno == EAGAIN) error = ERROR_PIPE_BUSY;
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The send timeout matters only on a blocking socket, hence the return to blocking mode first.
  const timeval write_time{kWriteSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &write_time, sizeof write_time);
  error = ERROR_SUCCESS;
  return fd;
}

}  // namespace

WideString PipeNameOf(WideStringView pipe_path) {
  const WideStringView prefix = kPipePrefix;
  // The prefix has 9 characters, so a path needs at least 10; the prefix alone is refused.
  if (pipe_path.size() <= prefix.size() || !SameText(pipe_path.substr(0, prefix.size()), prefix)) return u"";
  const WideStringView name = pipe_path.substr(prefix.size());
  // The name becomes a file name in the pipes folder, so nothing that could lead out of it is
  // accepted. The explicit length 3 keeps the NUL in the searched set.
  if (name == u"." || name == u".." || name.find_first_of(WideStringView(u"/\\\0", 3)) != WideStringView::npos) {
    return u"";
  }
  return WideString(name);
}

WideString NamedPipeSocketPath(WideStringView name) {
  // Putting the prefix back lets a bare name pass through the same checks as a full path.
  if (PipeNameOf(kPipePrefix + WideString(name)).empty()) return u"";
  const WideString temp = GetTempPath();
  return temp.empty() ? temp : temp + u"pipes/" + WideString(name);
}

// A single connection attempt decides, whatever wait time is given.
bool WaitNamedPipeW(WideStringView pipe_path, uint32_t) {
  const WideString name = PipeNameOf(pipe_path);
  if (name.empty()) return false;
  uint32_t error = 0;
  const int fd = ConnectPipe(name, error);
  if (fd < 0) return false;
  std::lock_guard guard(g_pending_lock);
  // try_emplace leaves an existing entry alone, so the older connection is closed before its slot
  // is reused.
  auto [it, added] = g_pending.try_emplace(name, fd);
  if (!added) {
    ::close(it->second);
    it->second = fd;
  }
  return true;
}

TNamedPipe::~TNamedPipe() { Close(); }

bool TNamedPipe::Fail(uint32_t error) {
  FLastError = error;
  return false;
}

bool TNamedPipe::Open(WideStringView pipe_path, uint32_t server_pid) {
  Close();
  const WideString name = PipeNameOf(pipe_path);
  if (name.empty()) return Fail(ERROR_FILE_NOT_FOUND);
  int fd = -1;
  {
    // Removing the entry under the lock hands the descriptor to exactly one opener.
    std::lock_guard guard(g_pending_lock);
    if (auto it = g_pending.find(name); it != g_pending.end()) {
      fd = it->second;
      g_pending.erase(it);
    }
  }
  uint32_t error = 0;
  if (fd < 0 && (fd = ConnectPipe(name, error)) < 0) return Fail(error);
  ucred peer{};
  socklen_t size = sizeof peer;
  // The peer must run as the same effective user and be the expected process. FSocket is still
  // unset here, so a refusal leaves the pipe closed.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid() ||
      static_cast<uint32_t>(peer.pid) != server_pid) {
    ::close(fd);
    return Fail(ERROR_ACCESS_DENIED);
  }
  FSocket = fd;
  FLastError = 0;
  return true;
}

bool TNamedPipe::ReadMessage(std::span<uint8_t> buffer, uint32_t& count, uint32_t timeout_ms) {
  count = 0;
  if (FSocket < 0) return Fail(ERROR_INVALID_HANDLE);
  // A fixed deadline keeps repeated rounds from extending the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{FSocket, POLLIN, 0};
    // Clamped at 0 because a negative timeout makes poll wait without limit.
    const int polled = ::poll(&ready, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) return Fail(ERROR_SEM_TIMEOUT);
    if (polled < 0) return Fail(ERROR_BROKEN_PIPE);
    // MSG_TRUNC answers the message's whole length, so a larger one is seen
    // (and dropped) instead of being taken cut short.
    const ssize_t length = ::recv(FSocket, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT);
    // The message may be gone after poll reported it; the loop then waits for the remaining time.
    if (length < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (length <= 0) return Fail(ERROR_BROKEN_PIPE);
    // A 300-byte message read into 256 bytes gives length 300: it is consumed, count stays 0 and
    // the next read gets the following message.
    if (static_cast<size_t>(length) > buffer.size()) return Fail(ERROR_MORE_DATA);
    count = static_cast<uint32_t>(length);
    FLastError = 0;
    return true;
  }
}

bool TNamedPipe::WriteMessage(std::span<const uint8_t> data, uint32_t& written) {
  written = 0;
  if (FSocket < 0) return Fail(ERROR_INVALID_HANDLE);
  ssize_t sent;
  do {
    // Without MSG_NOSIGNAL a vanished peer would raise SIGPIPE, which by default ends the process.
    sent = ::send(FSocket, data.data(), data.size(), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  // EAGAIN means here that the send timeout of kWriteSeconds ran out.
  if (sent < 0) return Fail(errno == EAGAIN ? ERROR_SEM_TIMEOUT : errno == EMSGSIZE ? ERROR_MORE_DATA : ERROR_BROKEN_PIPE);
  written = static_cast<uint32_t>(sent);
  FLastError = 0;
  return true;
}

// Nothing is buffered in this class, so only the open state is checked; it does not wait for the
// peer to read.
bool TNamedPipe::Flush() {
  if (FSocket < 0) return Fail(ERROR_INVALID_HANDLE);
  FLastError = 0;
  return true;
}

void TNamedPipe::Close() {
  if (FSocket >= 0) ::close(FSocket);
  // The reset makes a repeated Close harmless, as when the destructor follows an explicit one.
  FSocket = -1;
}
