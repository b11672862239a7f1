// The platform's named pipes, the client end, as the player reaches the
// video player's password pipe. A pipe "\\.\pipe\<name>" is an AF_UNIX
// SOCK_SEQPACKET socket "pipes/<name>" in the private temporary folder
// (special_folders.h), which the server makes (mode 0700) and binds; each
// message is one packet.
//
// WaitNamedPipeW answers at once: true only when a connection to the pipe
// succeeds right away (no socket, a stale one nobody listens on, a full
// queue, or a pipes folder that is not the user's own private folder:
// false). The connection it made is kept for the pipe, and TNamedPipe's
// Open takes it, so the server sees one client.
//
// The client trusts no server by its name alone: Open checks the peer's
// credentials (SO_PEERCRED) and keeps the connection only when the server
// runs under this user with the process id the caller expects, the program
// it started; else nothing can be sent. Reads are bounded: an error, a
// closed peer, no message within the time, or a message larger than the
// buffer (dropped) ends the read with false.
//
// Thread safety: the kept connections are guarded; one TNamedPipe belongs
// to one thread at a time.
#pragma once

#include <cstdint>
#include <span>

#include "platform/rtl/types.h"
#include "platform/win/system_errors.h"

inline constexpr uint32_t NMPWAIT_USE_DEFAULT_WAIT = 0;
inline constexpr uint32_t NMPWAIT_WAIT_FOREVER = 0xFFFFFFFFu;

// The bare name of "\\.\pipe\<name>" (the prefix's case ignored); "" when
// the text is no such name or the name could not be a socket's (empty, "."
// or "..", holding "/", "\" or NUL).
WideString PipeNameOf(WideStringView pipe_path);
// The socket of a bare pipe name: the private temporary folder + "pipes/" +
// name; "" for a name PipeNameOf would refuse.
WideString NamedPipeSocketPath(WideStringView name);

// The time-out is not waited: see above.
bool WaitNamedPipeW(WideStringView pipe_path, uint32_t timeout);

class TNamedPipe {
 public:
  TNamedPipe() = default;
  ~TNamedPipe();
  TNamedPipe(const TNamedPipe&) = delete;
  TNamedPipe& operator=(const TNamedPipe&) = delete;

  // Takes the connection WaitNamedPipeW made for the pipe (or connects now)
  // and keeps it when the server is this user's process server_pid.
  // Failures: ERROR_FILE_NOT_FOUND (no server), ERROR_PIPE_BUSY,
  // ERROR_ACCESS_DENIED (another server).
  bool Open(WideStringView pipe_path, uint32_t server_pid);
  bool IsOpen() const { return FSocket >= 0; }
  // One message into buffer, waiting at most timeout_ms. Failures:
  // ERROR_BROKEN_PIPE (closed, also by an empty message), ERROR_MORE_DATA
  // (a message larger than the buffer), ERROR_SEM_TIMEOUT, ERROR_INVALID_HANDLE.
  bool ReadMessage(std::span<uint8_t> buffer, uint32_t& count, uint32_t timeout_ms);
  // The bytes as one message; written is what went (all or nothing).
  bool WriteMessage(std::span<const uint8_t> data, uint32_t& written);
  // Nothing is buffered here: true while open.
  bool Flush();
  void Close();
  // The system error number of the last call that failed (0 after success).
  uint32_t LastError() const { return FLastError; }

 private:
  bool Fail(uint32_t error);

  int FSocket = -1;
  uint32_t FLastError = 0;
};
