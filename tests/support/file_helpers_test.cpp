/*
 * Exercises path functions on plain strings, then file operations on real files in a temporary
 * folder per test. The lock tests arrange a holder, expect the operation to be refused, release
 * the holder and expect the same operation to succeed, which ties the refusal to the lock and not
 * to the path. Holders are an open descriptor in this process, a forked child and a started
 * program.
 */
#include "support/file_helpers.h"

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/rtl/text.h"
#include "platform/win/file_handle.h"
#include "platform/win/processes.h"
#include "platform/win/resources.h"
#include "tests/player/agent/agent_client.h"
#include "tests/support/recording_log.h"

namespace {

namespace fs = std::filesystem;

TEST(FileHelpersTest, PathTexts) {
  // Trailing blanks are dropped before the backslash is added, and text that is only blanks stays
  // empty instead of turning into a root path.
  const struct {
    const char16_t *path, *with_backslash;
  } trailing[] = {{u"C:\\data", u"C:\\data\\"}, {u"C:\\data\\  ", u"C:\\data\\"}, {u"   ", u""}, {u"", u""}};
  for (const auto& c : trailing) {
    SCOPED_TRACE(U8(c.path));
    EXPECT_EQ(IncludeTrailingBackslash(c.path), c.with_backslash);
  }
  // The two functions treat blanks differently: IncludeTrailingPathDelimiter trims both ends,
  // while ExtractFilePath cuts after the last slash and keeps the leading blank.
  const struct {
    const char16_t *path, *with_slash, *folder;
  } real[] = {{u"/var/log", u"/var/log/", u"/var/"},
              {u" /var/log/ ", u"/var/log/", u" /var/log/"},
              {u"log", u"log/", u""},
              {u"  ", u"", u""}};
  for (const auto& c : real) {
    SCOPED_TRACE(U8(c.path));
    EXPECT_EQ(IncludeTrailingPathDelimiter(c.path), c.with_slash);
    EXPECT_EQ(ExtractFilePath(c.path), c.folder);
  }
  // Only a dot after the last separator starts an extension, so the one in my.folder does not
  // count; a name such as .hidden is all extension and has an empty stem.
  const struct {
    const char16_t *name, *ext, *stem;
  } names[] = {{u"archive.tar.gz", u"gz", u"archive.tar"},
               {u"C:\\my.folder\\readme", u"", u"readme"},
               {u"/home/u/movie.swf", u"swf", u"movie"},
               {u"dir\\.hidden", u"hidden", u""}};
  for (const auto& c : names) {
    SCOPED_TRACE(U8(c.name));
    EXPECT_EQ(GetFileExtNoDot(c.name), c.ext);
    EXPECT_EQ(GetFileNameNoExt(c.name), c.stem);
  }
  // A drive needs a separator after its colon, and a network path needs something after its two
  // backslashes. C:x\y is relative to the current folder of drive C.
  const struct {
    const char16_t* path;
    bool absolute;
  } absolute[] = {{u"C:\\x", true}, {u"\\\\srv\\x", true}, {u"/home/x", true}, {u"C:", false},
                  {u"x\\y", false}, {u"\\\\", false},     {u"C:x\\y", false}};
  for (const auto& c : absolute) {
    SCOPED_TRACE(U8(c.path));
    EXPECT_EQ(IsAbsolutePath(c.path), c.absolute);
  }
  EXPECT_EQ(ExpandNetworkDrive(u"Z:\\share\\a.qxe"), u"Z:\\share\\a.qxe");
}

class FileHelpersFiles : public ::testing::Test {
 protected:
  FileHelpersFiles() {
    char pattern[] = "/tmp/vlr_files_XXXXXX";
    folder = ::mkdtemp(pattern);
  }
  ~FileHelpersFiles() override { fs::remove_all(folder); }
  WideString Path(const std::string& name) const { return Utf8ToWide(folder + "/" + name); }
  std::string folder;
};

TEST_F(FileHelpersFiles, AttributesAndLocks) {
  std::ofstream(folder + "/doc.txt") << "x";
  const WideString doc = Path("doc.txt");
  EXPECT_FALSE(IsFileReadOnly(doc));
  fs::permissions(folder + "/doc.txt", fs::perms::owner_write, fs::perm_options::remove);
  EXPECT_TRUE(IsFileReadOnly(doc));
  EXPECT_TRUE(ClearReadOnly(doc));
  EXPECT_FALSE(IsFileReadOnly(doc));
  EXPECT_FALSE(IsFileReadOnly(Path("missing")));
  EXPECT_FALSE(ClearReadOnly(Path("missing")));

  EXPECT_TRUE(CanOpenForWrite(doc));
  EXPECT_TRUE(IsFileUnlocked(doc));
  EXPECT_FALSE(IsFileUnlocked(Path("missing")));
  const int fd = ::open((folder + "/doc.txt").c_str(), O_RDWR);
  // Zeroed start, length and whence lock the whole file. An F_OFD_SETLK lock belongs to the open
  // file description rather than the process, so a second open in this same process meets it as a
  // foreign lock; an F_SETLK lock would not conflict here.
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
  EXPECT_FALSE(IsFileUnlocked(doc));  // another holder, as an Office program would be
  // The lock is advisory: opening for writing still works, so only IsFileUnlocked tells that
  // somebody holds the file.
  EXPECT_TRUE(CanOpenForWrite(doc));
  ::close(fd);
  EXPECT_TRUE(IsFileUnlocked(doc));

  EXPECT_TRUE(DeleteFileQuiet(doc));
  EXPECT_FALSE(DeleteFileQuiet(doc));
  EXPECT_TRUE(ForceDirectoryExists(Path("a/b/c")));
  EXPECT_TRUE(fs::is_directory(folder + "/a/b/c"));
  EXPECT_TRUE(ForceDirectoryExists(Path("a/b/c")));
  std::ofstream(folder + "/plain") << "x";
  EXPECT_FALSE(ForceDirectoryExists(Path("plain/sub")));
}

// A file in use stays: the executable of a program that runs (it locks its
// own file, as the player's delayed delete meets it), a file another
// process holds open with a share mode, also one the user may only read,
// and a file the log writer of another open file locks.
TEST_F(FileHelpersFiles, DeleteFileQuietLeavesFilesInUse) {
  // A running program's executable.
  TAgentScope agent;
  agent.UseCue();
  const std::string program = folder + "/program";
  fs::copy_file(AgentProgram(), program);
  int error = 0;
  const THandle running = StartProcess({Utf8ToWide(program)}, u"", error);
  ASSERT_NE(running, 0u) << error;
  TAgentRecord record;
  // The record shows that the program has started; a delete tried earlier could run ahead of its
  // lock.
  ASSERT_TRUE(agent.WaitForRecord(GetProcessId(running), record));
  EXPECT_FALSE(DeleteFileQuiet(Utf8ToWide(program)));
  // The cue comes after the refused delete because it lets the program end, and with it the hold
  // on its file.
  agent.Cue(0);
  EXPECT_EQ(WaitForSingleObject(running, 20000), WAIT_OBJECT_0);
  CloseHandle(running);
  EXPECT_TRUE(DeleteFileQuiet(Utf8ToWide(program)));
  EXPECT_FALSE(fs::exists(program));

  // A read-only file another process holds open, sharing it.
  const std::string shared = folder + "/shared.db";
  std::ofstream(shared) << "rows";
  fs::permissions(shared, fs::perms::owner_read);
  // The child writes one byte once it has the file open, so the parent does not try the delete too
  // early. If the open fails the child exits, and the read returns 0 at end of file instead of
  // blocking.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    TFileHandle handle;
    if (handle.Open(Utf8ToWide(shared), TFileAccess::Read, TFileShare::Shared) != 0) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  EXPECT_FALSE(DeleteFileQuiet(Utf8ToWide(shared)));
  EXPECT_TRUE(fs::exists(shared));
  ::kill(holder, SIGKILL);
  // Waiting until the killed child is reaped makes sure that its descriptors are closed before the
  // next delete.
  ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
  EXPECT_TRUE(DeleteFileQuiet(Utf8ToWide(shared)));

  // A log file its writer locks.
  const std::string log = folder + "/player.log";
  std::ofstream(log) << "line";
  const int writer = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  ASSERT_EQ(::fcntl(writer, F_OFD_SETLK, &lock), 0);
  EXPECT_FALSE(DeleteFileQuiet(Utf8ToWide(log)));
  ::close(writer);
  EXPECT_TRUE(DeleteFileQuiet(Utf8ToWide(log)));
}

TEST_F(FileHelpersFiles, ModuleAndSpecialFolders) {
  // On Linux this link names the running executable, which gives an independent value to compare
  // with.
  EXPECT_EQ(GetModulePath(), Utf8ToWide(fs::read_symlink("/proc/self/exe").string()));
  const WideString config = GetSpecialFolder(0x1A);
  ASSERT_FALSE(config.empty());
  EXPECT_EQ(config.back(), u'/');
  EXPECT_EQ(GetSpecialFolder(0x7777), u"");
}

TEST_F(FileHelpersFiles, ExtractResourceToFile) {
  TRecordingLog log;
  // The zero byte in the middle would shorten the file if the data were handled as a C string.
  static const uint8_t kData[] = {'V', 'L', 'R', 0, 1};
  RegisterResource(u"PDFSETUP", u"RCDATA", kData);
  ASSERT_TRUE(ExtractResourceToFile(u"PDFSETUP", u"RCDATA", Path("setup.bin")));
  EXPECT_EQ(fs::file_size(folder + "/setup.bin"), sizeof kData);
  EXPECT_TRUE(log.Has(u"Extract ressource \"PDFSETUP\""));

  EXPECT_FALSE(ExtractResourceToFile(u"NOSUCH", u"RCDATA", Path("none.bin")));
  EXPECT_TRUE(log.Has(u"Error creating file \"" + Path("none.bin") +
                      u"\" from resource \"NOSUCH\" Error: Resource NOSUCH not found"));
  // A resource that is not found must not leave an empty target file behind.
  EXPECT_FALSE(fs::exists(folder + "/none.bin"));
  EXPECT_FALSE(ExtractResourceToFile(u"PDFSETUP", u"RCDATA", Path("no/such/folder/x.bin")));
  UnregisterResource(u"PDFSETUP", u"RCDATA");
}

}  // namespace
