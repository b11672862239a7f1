/*
 * Plays the server of a named pipe with a Unix socket and checks WaitNamedPipeW and TNamedPipe
 * against it, both ends in one process. A server must listen before the client connects; the
 * connection then waits in the listener's queue until Accept, so no second thread is needed. Open
 * takes over the connection of an earlier wait or makes its own, and messages flow after Accept.
 * Because the server is this very process, GetCurrentProcessId() is the id that Open has to be
 * given.
 */
#include "platform/win/named_pipe.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/rtl/text.h"
#include "platform/win/processes.h"
#include "platform/win/special_folders.h"
#include "tests/platform/win/temp_folder_scope.h"

namespace {

// The server end as the video player makes it: the socket in the private
// "pipes" folder, listening.
class TPipeServer {
 public:
  explicit TPipeServer(const std::string& name) {
    // Only the last folder of the path is created here, so the one above it must exist. A folder
    // that is already there makes mkdir fail, which does no harm.
    const std::string path = WideToUtf8(NamedPipeSocketPath(Utf8ToWide(name)));
    ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
    // SOCK_SEQPACKET keeps message boundaries: one send is one receive. A stream socket could run
    // two messages together.
    FListener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure starts zeroed and the copy stops one byte short of the array, so the path
    // stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ::unlink(path.c_str());  // a socket file an earlier server left
    EXPECT_EQ(::bind(FListener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(FListener, 4), 0);
  }
  ~TPipeServer() {
    if (FClient >= 0) ::close(FClient);
    StopListening();
  }
  // The socket file stays, as a killed server leaves it.
  void StopListening() {
    if (FListener >= 0) ::close(FListener);
    // The destructor calls this again after a test has done so; -1 keeps the descriptor from being
    // closed twice.
    FListener = -1;
  }
  // Whether a client waits to be accepted.
  bool Pending(int milliseconds = 0) const {
    // A listening socket becomes readable when a connection is queued, so asking accepts nothing.
    pollfd ready{FListener, POLLIN, 0};
    return ::poll(&ready, 1, milliseconds) > 0;
  }
  void Accept() { FClient = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC); }
  void Send(const std::string& message) {
    // A packet that does not fit the send buffer is refused whole, so room is asked for ahead of
    // the 1,048,577-byte message. MSG_NOSIGNAL turns a departed client into an error where SIGPIPE
    // would end the test program.
    const int room = 4 * 1048576;
    ::setsockopt(FClient, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    ASSERT_EQ(::send(FClient, message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
  }
  // The next message, "" when the client closed without one.
  std::string Receive() {
    std::string message(4096, '\0');
    const ssize_t n = ::recv(FClient, message.data(), message.size(), 0);
    // An error, a closed peer and an empty message all come out as "". A message above 4096 bytes
    // would be cut.
    message.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return message;
  }
  void CloseClient() {
    ::close(FClient);
    FClient = -1;
  }

 private:
  int FListener = -1;
  int FClient = -1;
};

WideString PipePath(const std::string& name) { return u"\\\\.\\pipe\\" + Utf8ToWide(name); }

class NamedPipeTest : public ::testing::Test {
 protected:
  TTempFolderScope temp;
};

TEST_F(NamedPipeTest, WaitIsTrueOnlyWhenAServerTakesTheConnectionAtOnce) {
  EXPECT_FALSE(WaitNamedPipeW(PipePath("vyrvppp00000001"), NMPWAIT_USE_DEFAULT_WAIT));  // no socket yet
  {
    TPipeServer server("vyrvppp00000001");
    EXPECT_TRUE(WaitNamedPipeW(PipePath("vyrvppp00000001"), NMPWAIT_USE_DEFAULT_WAIT));
    EXPECT_TRUE(WaitNamedPipeW(u"\\\\.\\PIPE\\vyrvppp00000001", NMPWAIT_USE_DEFAULT_WAIT));
    server.StopListening();  // a server that died leaves its socket file
    // The socket file is still in place, so looking for the file would not be enough; the answer
    // has to come from trying to connect.
    EXPECT_FALSE(WaitNamedPipeW(PipePath("vyrvppp00000001"), NMPWAIT_USE_DEFAULT_WAIT));
  }
  // The last name needs its length spelled out, or it would end at the NUL: 9 characters of prefix
  // plus a, NUL and b make 12.
  const WideString refused[] = {u"", u"vyrvppp00000001", u"\\\\.\\pipe\\", u"\\\\.\\pipe\\..", u"\\\\.\\pipe\\a/b",
                                u"\\\\.\\pipe\\a\\b", u"\\\\.\\pipx\\a", WideString(u"\\\\.\\pipe\\a\0b", 12)};
  for (const WideString& name : refused) {
    SCOPED_TRACE(WideToUtf8(name));
    EXPECT_EQ(PipeNameOf(name), u"");
    EXPECT_FALSE(WaitNamedPipeW(name, NMPWAIT_USE_DEFAULT_WAIT));
  }
  // The folder of the sockets must be the user's own private folder.
  TPipeServer server("vyrvppp00000002");
  // The same server is refused at mode 0755 and reached at 0700, so the folder's mode alone
  // decides.
  const std::string folder = WideToUtf8(GetTempPath()) + "pipes";
  ::chmod(folder.c_str(), 0755);
  EXPECT_FALSE(WaitNamedPipeW(PipePath("vyrvppp00000002"), NMPWAIT_USE_DEFAULT_WAIT));
  ::chmod(folder.c_str(), 0700);
  EXPECT_TRUE(WaitNamedPipeW(PipePath("vyrvppp00000002"), NMPWAIT_USE_DEFAULT_WAIT));
}

TEST_F(NamedPipeTest, TheServerSeesOneClientAndItsMessages) {
  TPipeServer server("vyrvppp0000000A");
  ASSERT_TRUE(WaitNamedPipeW(PipePath("vyrvppp0000000A"), NMPWAIT_USE_DEFAULT_WAIT));
  TNamedPipe pipe;
  ASSERT_TRUE(pipe.Open(PipePath("vyrvppp0000000A"), GetCurrentProcessId()));
  ASSERT_TRUE(server.Pending());
  server.Accept();
  EXPECT_FALSE(server.Pending(50));  // the open took the connection the wait made
  // Both messages are queued before the first read, which must stop after the 13 bytes of the
  // first one.
  server.Send("first message");
  server.Send("second");
  std::vector<uint8_t> buffer(64);
  uint32_t count = 0;
  ASSERT_TRUE(pipe.ReadMessage(buffer, count, 5000));
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + count), "first message");
  const std::string answer = "encrypted bytes";
  uint32_t written = 0;
  ASSERT_TRUE(pipe.WriteMessage({reinterpret_cast<const uint8_t*>(answer.data()), answer.size()}, written));
  EXPECT_EQ(written, answer.size());
  EXPECT_TRUE(pipe.Flush());
  EXPECT_EQ(server.Receive(), answer);
  pipe.Close();
  EXPECT_EQ(server.Receive(), "");
  EXPECT_FALSE(pipe.Flush());
  EXPECT_EQ(pipe.LastError(), ERROR_INVALID_HANDLE);
}

TEST_F(NamedPipeTest, AServerThatIsNotTheExpectedProcessGetsNothing) {
  TPipeServer server("vyrvppp0000000B");
  ASSERT_TRUE(WaitNamedPipeW(PipePath("vyrvppp0000000B"), NMPWAIT_USE_DEFAULT_WAIT));
  TNamedPipe pipe;
  // The server's socket exists and listens, so only the comparison of process ids can refuse this
  // open.
  EXPECT_FALSE(pipe.Open(PipePath("vyrvppp0000000B"), GetCurrentProcessId() + 1));
  EXPECT_EQ(pipe.LastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(pipe.IsOpen());
  uint32_t written = 0;
  const uint8_t byte = 1;
  EXPECT_FALSE(pipe.WriteMessage({&byte, 1}, written));
  // The refused connection is still in the queue, which lets the server accept it and see that it
  // ended without data.
  server.Accept();
  EXPECT_EQ(server.Receive(), "");  // closed without a byte
  // Opening without a wait connects by itself; no server: not found.
  EXPECT_FALSE(pipe.Open(PipePath("vyrvppp0000000C"), GetCurrentProcessId()));
  EXPECT_EQ(pipe.LastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(NamedPipeTest, ReadsEndOnAnErrorAClosedPeerOrTooMuch) {
  // Each row gives what the server does after accepting, the client's buffer size and the error
  // expected. A read of zero bytes looks the same for an empty message and a closed peer, so both
  // count as a broken pipe. The two oversized rows exceed their limit by a single byte: 65 against
  // 64 and 1,048,577 against 1,048,576.
  const struct {
    const char* name;
    void (*serve)(TPipeServer&);
    uint32_t buffer;
    uint32_t error;
  } cases[] = {
      {"peer closes", [](TPipeServer& s) { s.CloseClient(); }, 64, ERROR_BROKEN_PIPE},
      {"an empty message", [](TPipeServer& s) { s.Send(""); }, 64, ERROR_BROKEN_PIPE},
      {"larger than the buffer", [](TPipeServer& s) { s.Send(std::string(65, 'k')); }, 64, ERROR_MORE_DATA},
      {"above 1,048,576 bytes", [](TPipeServer& s) { s.Send(std::string(1048577, 'k')); }, 1048576, ERROR_MORE_DATA},
      {"silence", [](TPipeServer&) {}, 64, ERROR_SEM_TIMEOUT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPipeServer server("vyrvppp0000000D");
    TNamedPipe pipe;
    ASSERT_TRUE(pipe.Open(PipePath("vyrvppp0000000D"), GetCurrentProcessId()));
    server.Accept();
    c.serve(server);
    std::vector<uint8_t> buffer(c.buffer);
    // Starts at 7 so that the 0 checked below proves that a failed read resets the count.
    uint32_t count = 7;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(pipe.ReadMessage(buffer, count, 200));
    EXPECT_EQ(pipe.LastError(), c.error);
    EXPECT_EQ(count, 0u);
    // A loose bound: the silent row uses up its 200 ms, and no row may hang.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    if (c.error == ERROR_MORE_DATA) {
      // The message is gone whole: the next read gets the next message.
      server.Send("next");
      ASSERT_TRUE(pipe.ReadMessage(buffer, count, 5000));
      EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + count), "next");
    }
  }
}

}  // namespace
