/*
 * Checks a file handle that brings Windows' share modes and byte-range locks to POSIX files,
 * together with functions that delete, move and replace files by path. Results are errno values
 * with 0 for success, and transfers report the bytes moved through an output argument. Conflicts
 * arise between handles, not processes, so most tests let several handles of one process stand for
 * different programs; a forked child is used where another process matters. A fault scope makes
 * chosen operations fail, counts them, or switches share locks to the byte locks used on network
 * file systems.
 */
#include "platform/win/file_handle.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/rtl/text.h"
#include "platform/win/file_faults.h"
#include "tests/platform/win/holding_child.h"

namespace {

namespace fs = std::filesystem;

class FileHandleTest : public testing::Test {
 protected:
  FileHandleTest() {
    // mkdtemp writes the final name over the X's, so the pattern has to be a writable array.
    char pattern[] = "/tmp/vlr_file_handle_XXXXXX";
    folder = ::mkdtemp(pattern);
    // The proxy folder is a process-wide setting, used when read-only handles lock ranges.
    // Pointing it into the test's folder keeps tests apart, and the destructor has to set it back.
    SetLockProxyFolder(Utf8ToWide(folder + "/locks"));
    path = Utf8ToWide(folder + "/data.bin");
    Write(folder + "/data.bin", std::string(1000, 'd'));
  }
  ~FileHandleTest() override {
    SetLockProxyFolder(u"/tmp/vlr-locks");
    fs::remove_all(folder);
  }

  // The stream is a temporary, closed at the end of the statement, so a handle opened next sees
  // all the bytes.
  static void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
  }
  // A missing file reads as an empty string; tests that care about the difference also ask whether
  // it exists.
  static std::string Read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string folder;
  WideString path;
};

constexpr TFileAccess R = TFileAccess::Read;
constexpr TFileAccess RW = TFileAccess::ReadWrite;
constexpr TFileShare X = TFileShare::Exclusive;
constexpr TFileShare S = TFileShare::Shared;

// One pair of openers of the same file: the first stays open while the second tries, and
// second_result is what the second Open returns.
struct TShareCase {
  const char* name;
  TFileAccess first_access;
  TFileShare first_share;
  TFileAccess second_access;
  TFileShare second_share;
  int second_result;
};

// Windows' sharing: an exclusive opener shares nothing; shared openers share
// reading and writing, so they keep exclusive openers out.
constexpr TShareCase kShareCases[] = {
    {"exclusive, then shared", RW, X, RW, S, EBUSY},
    {"exclusive, then shared read-only", RW, X, R, S, EBUSY},
    {"exclusive, then exclusive", RW, X, RW, X, EBUSY},
    {"read-only exclusive, then shared read-only", R, X, R, S, EBUSY},
    {"shared, then shared", RW, S, RW, S, 0},
    {"shared read-only, then shared", R, S, RW, S, 0},
    {"shared, then exclusive", RW, S, RW, X, EBUSY},
    {"shared, then read-only exclusive", RW, S, R, X, EBUSY},
};

void RunShareCases(const WideString& path) {
  for (const TShareCase& c : kShareCases) {
    SCOPED_TRACE(c.name);
    TFileHandle first, second;
    ASSERT_EQ(first.Open(path, c.first_access, c.first_share), 0);
    EXPECT_EQ(second.Open(path, c.second_access, c.second_share), c.second_result);
    // A refused Open leaves the handle closed, not half open.
    EXPECT_EQ(second.IsOpen(), c.second_result == 0);
    second.Close();
    first.Close();
    // The same request now succeeds on the same handle, which shows that the refusal came from the
    // first opener and that a failed Open does not spoil a handle for reuse.
    EXPECT_EQ(second.Open(path, c.second_access, c.second_share), 0);  // once the first is gone
  }
}

TEST_F(FileHandleTest, ShareModesAsWindowsGivesThem) { RunShareCases(path); }

TEST_F(FileHandleTest, ShareModesAsByteLocksOnNetworkFileSystems) {
  TFileFaultScope scope;
  // Has to be set before the handles open, because the share lock is taken in Open.
  scope.ShareLocksAsByteLocks(true);
  // Without write access an exclusive opener cannot keep readers out there.
  for (const TShareCase& c : kShareCases) {
    if (c.first_access == R && c.first_share == X) continue;
    SCOPED_TRACE(c.name);
    TFileHandle first, second;
    ASSERT_EQ(first.Open(path, c.first_access, c.first_share), 0);
    // fcntl grants a write lock only to a descriptor open for writing, so a read-only exclusive
    // opener can get no more than a read lock, which does not collide with a shared opener's. Of
    // the rows left, this changes just "shared, then read-only exclusive", from EBUSY to 0.
    const int expected = c.second_access == R && c.second_share == X && c.first_share == S ? 0 : c.second_result;
    EXPECT_EQ(second.Open(path, c.second_access, c.second_share), expected);
  }
  // Delete's test of "open anywhere" must meet shared readers there too.
  {
    TFileHandle reader;
    ASSERT_EQ(reader.Open(path, R, S), 0);
    EXPECT_EQ(DeleteFile(path), EBUSY);
  }
  // The share locks must not meet the byte locks of shared openers.
  TFileHandle a, b;
  ASSERT_EQ(a.Open(path, RW, S), 0);
  ASSERT_EQ(b.Open(path, RW, S), 0);
  // Covers bytes 0 to 999, the whole file. Byte 999 is then refused to the other handle, while
  // byte 1000, just past the end of the file, can still be locked.
  EXPECT_EQ(a.LockRange(0, 1000), 0);
  EXPECT_EQ(b.LockRange(999, 1), EAGAIN);
  EXPECT_EQ(b.LockRange(1000, 1), 0);
}

TEST_F(FileHandleTest, CreateLeavesAFileThatIsInUseAlone) {
  TFileHandle user;
  ASSERT_EQ(user.Open(path, R, S), 0);
  TFileHandle creator;
  // Create may empty the file only after it has got its exclusive hold. Truncating while opening
  // would destroy the contents although the call then fails.
  EXPECT_EQ(creator.Create(path), EBUSY);
  EXPECT_EQ(Read(folder + "/data.bin"), std::string(1000, 'd'));
  user.Close();
  ASSERT_EQ(creator.Create(path), 0);
  EXPECT_EQ(Read(folder + "/data.bin"), "");
  TFileHandle other;
  EXPECT_EQ(other.Open(path, R, S), EBUSY);  // a created file is held exclusively
}

TEST_F(FileHandleTest, OpenRefusesFoldersAndMissingFiles) {
  TFileHandle handle;
  // Linux lets a folder be opened for reading, so the handle has to look at the file type itself
  // to answer EISDIR.
  EXPECT_EQ(handle.Open(Utf8ToWide(folder), R, S), EISDIR);
  EXPECT_EQ(handle.Open(Utf8ToWide(folder + "/missing"), R, S), ENOENT);
  EXPECT_FALSE(handle.IsOpen());
}

TEST_F(FileHandleTest, ReadOnlyHandleNeverWrites) {
  TFileHandle handle;
  ASSERT_EQ(handle.Open(path, R, S), 0);
  size_t moved = 0;
  EXPECT_EQ(handle.WriteAt("x", 1, 0, moved), EBADF);
  // Any error will do here, since ftruncate may report either EBADF or EINVAL for a descriptor
  // that is not open for writing.
  EXPECT_NE(handle.SetSize(10), 0);
  EXPECT_EQ(Read(folder + "/data.bin"), std::string(1000, 'd'));
}

TEST_F(FileHandleTest, TransfersAtPositions) {
  TFileHandle handle;
  ASSERT_EQ(handle.Open(path, RW, S), 0);
  size_t moved = 0;
  EXPECT_EQ(handle.WriteAt("abc", 3, 2000, moved), 0);  // beyond the end: the gap reads as zeros
  EXPECT_EQ(moved, 3u);
  int64_t size = 0;
  ASSERT_EQ(handle.GetSize(size), 0);
  // The file had 1000 bytes; three bytes at 2000 make it 2003 long, with 1000 to 1999 as the gap.
  EXPECT_EQ(size, 2003);
  char buffer[8] = {};
  EXPECT_EQ(handle.ReadAt(buffer, 4, 1999, moved), 0);
  // The read starts on the last byte of the gap. The explicit length 4 is needed because the text
  // begins with a zero byte.
  EXPECT_EQ(std::string(buffer, 4), std::string("\0abc", 4));
  // Eight bytes are asked for and three are left, so the call reports ENODATA and still delivers
  // those three. Callers have to look at moved as well as at the result.
  EXPECT_EQ(handle.ReadAt(buffer, 8, 2000, moved), ENODATA);
  EXPECT_EQ(moved, 3u);
  EXPECT_EQ(handle.ReadAt(buffer, 1, -1, moved), EINVAL);
  // The end of the transfer, INT64_MAX - 1 + 2, would overflow the signed offset, so it is refused
  // before anything is written.
  EXPECT_EQ(handle.WriteAt(buffer, 2, INT64_MAX - 1, moved), EINVAL);
  EXPECT_EQ(handle.SetSize(10), 0);
  EXPECT_EQ(handle.Flush(), 0);
  EXPECT_EQ(Read(folder + "/data.bin"), std::string(10, 'd'));
}

// A gathered write puts its pieces one after the other, empty ones among
// them, also more pieces than one system call takes; an injected short write
// stops inside a piece, as it would inside one buffer, and counts as one write.
TEST_F(FileHandleTest, GatheredWritesLayTheirPiecesEndToEnd) {
  TFileHandle handle;
  ASSERT_EQ(handle.Open(path, RW, S), 0);
  std::string text;
  for (int i = 0; i < 3000; ++i) text += static_cast<char>('a' + i % 26);
  std::vector<iovec> pieces;
  std::string expected;
  // Piece lengths run 0, 1, 2, 0, 1, 2 and so on, three bytes per three pieces, so 3000 bytes make
  // 3000 pieces. Linux takes at most 1024 in one call, so the write has to be split. The pieces
  // point into text, which must not change until the write is done.
  for (size_t at = 0, i = 0; at < text.size(); ++i) {
    const size_t length = std::min(i % 3, text.size() - at);
    pieces.push_back({text.data() + at, length});
    expected += text.substr(at, length);
    at += length;
  }
  ASSERT_GT(pieces.size(), 2000u);
  // Nothing is armed yet; the scope merely counts operations for now.
  TFileFaultScope faults;
  size_t moved = 0;
  EXPECT_EQ(handle.WriteGatheredAt(pieces, 500, moved), 0);
  EXPECT_EQ(moved, expected.size());
  EXPECT_EQ(Read(folder + "/data.bin"), std::string(500, 'd') + expected);

  char first[] = "ab";
  char last[] = "cdef";
  iovec short_pieces[] = {{first, 2}, {first, 0}, {last, 4}};
  // The fields are the operation, which one from now on fails, how many fail in a row, the error,
  // and how many bytes get through first. The count starts at arming, so 1 means the next write
  // although one has already been made.
  faults.Arm({TFileOperation::Write, 1, 1, ENOSPC, 5});
  EXPECT_EQ(handle.WriteGatheredAt(short_pieces, 0, moved), ENOSPC);
  EXPECT_EQ(moved, 5u);
  // Five bytes take "ab", nothing from the empty piece and "cde" from the last one. The two bytes
  // after them are the file's old contents.
  EXPECT_EQ(Read(folder + "/data.bin").substr(0, 7), "abcdedd");
  // Two in all: the large write counts once, however many system calls it needed.
  EXPECT_EQ(faults.Count(TFileOperation::Write), 2);
  iovec beyond[] = {{first, 2}};
  EXPECT_EQ(handle.WriteGatheredAt(beyond, INT64_MAX - 1, moved), EINVAL);
}

// A view made once shows what any handle writes there later, as a read
// would; what no single view holds is left to ReadAt.
TEST_F(FileHandleTest, MappedReadsFollowEveryWriter) {
  TFileHandle writer, reader;
  ASSERT_EQ(writer.Open(path, RW, S), 0);
  ASSERT_EQ(reader.Open(path, R, S), 0);
  size_t moved = 0;
  char bytes[4] = {};
  // This first read makes the view, so the next one shows whether an existing view follows a later
  // write through another handle.
  ASSERT_EQ(reader.ReadMapped(bytes, 4, 500), 0);
  EXPECT_EQ(std::string(bytes, 4), "dddd");
  ASSERT_EQ(writer.WriteAt("wxyz", 4, 500, moved), 0);
  ASSERT_EQ(reader.ReadMapped(bytes, 4, 500), 0);
  EXPECT_EQ(std::string(bytes, 4), "wxyz");
  // Bytes 65535 and 65536 lie in different views. ENOTSUP is no failure of the file but tells the
  // caller to use ReadAt, and it also answers an empty or negative request.
  EXPECT_EQ(reader.ReadMapped(bytes, 2, 65535), ENOTSUP);  // across two views
  EXPECT_EQ(reader.ReadMapped(bytes, 0, 10), ENOTSUP);
  EXPECT_EQ(reader.ReadMapped(bytes, 1, -1), ENOTSUP);
  {
    // Mapped reads count as reads for injected faults, though they need no system call for the
    // bytes. The inner block ends the scope before the handle is used again.
    TFileFaultScope faults({{TFileOperation::Read, 1}});
    EXPECT_EQ(reader.ReadMapped(bytes, 1, 10), EIO);
  }
  // Closing must drop the view too, or a read could still succeed without an open file. After
  // reopening, a new view shows two old bytes and the first two that the writer put at 500.
  ASSERT_EQ(reader.Close(), 0);
  EXPECT_EQ(reader.ReadMapped(bytes, 1, 10), EBADF);
  ASSERT_EQ(reader.Open(path, R, S), 0);
  ASSERT_EQ(reader.ReadMapped(bytes, 4, 498), 0);
  EXPECT_EQ(std::string(bytes, 4), "ddwx");
}

TEST_F(FileHandleTest, LocksAreRefusedToTheirHolderAndToOtherHandles) {
  TFileHandle a, b, c;
  ASSERT_EQ(a.Open(path, RW, S), 0);
  ASSERT_EQ(b.Open(path, RW, S), 0);
  ASSERT_EQ(c.Open(path, RW, S), 0);
  // The steps run in order and build on the locks left by earlier ones. A range covers offset to
  // offset + count - 1: 109 with 5 bytes shares byte 109 with the held range, and 95 with 6 bytes
  // reaches byte 100. Unlocking needs exactly a range that was locked, neither a part of it nor
  // two neighbours together.
  const struct {
    const char* name;
    TFileHandle* handle;
    bool lock;  // else unlock
    int64_t offset, count;
    int result;
  } steps[] = {
      {"a takes 100..109", &a, true, 100, 10, 0},
      {"a again", &a, true, 100, 10, EAGAIN},
      {"a overlapping at the end", &a, true, 109, 5, EAGAIN},
      {"a overlapping at the start", &a, true, 95, 6, EAGAIN},
      {"a adjacent", &a, true, 110, 1, 0},
      {"b inside a's range", &b, true, 105, 1, EAGAIN},
      {"b beside", &b, true, 111, 1, 0},
      {"b unlocks a's range", &b, false, 100, 10, ENOLCK},
      {"a unlocks part of its range", &a, false, 100, 5, ENOLCK},
      {"a unlocks two ranges at once", &a, false, 100, 11, ENOLCK},
      {"a unlocks its range", &a, false, 100, 10, 0},
      {"a unlocks it twice", &a, false, 100, 10, ENOLCK},
      {"c takes it now", &c, true, 100, 10, 0},
      {"no bytes", &a, true, 0, 0, EINVAL},
      {"negative offset", &a, true, -1, 1, EINVAL},
      {"reaching the share lock", &a, true, kShareLockOffset, 1, EINVAL},
      {"the largest range", &a, true, 200, kShareLockOffset - 200, 0},
  };
  // fcntl alone would let a holder lock its range again and would merge adjacent ranges, so
  // refusing those steps takes a record of ranges kept per handle.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(s.lock ? s.handle->LockRange(s.offset, s.count) : s.handle->UnlockRange(s.offset, s.count), s.result);
  }
}

TEST_F(FileHandleTest, ClosingOneHandleKeepsTheLocksOfAnother) {
  TFileHandle holder, other, probe;
  ASSERT_EQ(holder.Open(path, RW, S), 0);
  ASSERT_EQ(other.Open(path, RW, S), 0);
  ASSERT_EQ(probe.Open(path, RW, S), 0);
  ASSERT_EQ(holder.LockRange(10, 1), 0);
  ASSERT_EQ(other.LockRange(20, 1), 0);
  // Classic fcntl locks would fail here: closing any descriptor of a file drops all locks the
  // process has on it. Only the closed handle's byte 20 may become free, while byte 10 stays with
  // its holder.
  ASSERT_EQ(other.Close(), 0);
  EXPECT_EQ(probe.LockRange(10, 1), EAGAIN);
  EXPECT_EQ(probe.LockRange(20, 1), 0);
  ASSERT_EQ(holder.Close(), 0);
  EXPECT_EQ(probe.LockRange(10, 1), 0);
}

TEST_F(FileHandleTest, ReadOnlyHandlesExcludeEachOtherAndWriters) {
  TFileHandle reader1, reader2, writer;
  ASSERT_EQ(reader1.Open(path, R, S), 0);
  ASSERT_EQ(reader2.Open(path, R, S), 0);
  ASSERT_EQ(writer.Open(path, RW, S), 0);
  EXPECT_EQ(reader1.LockRange(5, 1), 0);
  // A read-only descriptor can take just a read lock, and read locks do not exclude each other.
  // Keeping two readers apart therefore needs the proxy file, while the writer has to meet the
  // reader's lock as well.
  EXPECT_EQ(reader2.LockRange(5, 1), EAGAIN);
  EXPECT_EQ(writer.LockRange(5, 1), EAGAIN);
  EXPECT_EQ(writer.LockRange(6, 1), 0);
  EXPECT_EQ(reader2.LockRange(6, 1), EAGAIN);
  // A refused lock leaves nothing behind: the writer's byte 7 stays free.
  EXPECT_EQ(reader2.LockRange(5, 3), EAGAIN);
  EXPECT_EQ(writer.LockRange(7, 1), 0);
  EXPECT_EQ(reader1.UnlockRange(5, 1), 0);
  EXPECT_EQ(reader2.LockRange(5, 1), 0);
  // The fixture only names this folder, so the read-only locks must have created it.
  EXPECT_TRUE(fs::is_directory(folder + "/locks"));
}

// The test answers what a lock of the range would meet, for every kind of
// holder (this handle, another writable one, a read-only one through its
// proxy) and every kind of asker, without taking anything.
TEST_F(FileHandleTest, RangeTestAgreesWithTheLockItStandsFor) {
  TFileHandle writer, other_writer, reader, other_reader;
  ASSERT_EQ(writer.Open(path, RW, S), 0);
  ASSERT_EQ(other_writer.Open(path, RW, S), 0);
  ASSERT_EQ(reader.Open(path, R, S), 0);
  ASSERT_EQ(other_reader.Open(path, R, S), 0);
  // The writer now holds 10 to 19 and the reader holds 30. Of the ranges below, 19+5 meets byte 19
  // and 25+10 contains byte 30, while 20+10 ends at 29 and 31+100 starts after the reader's byte,
  // so both are free.
  ASSERT_EQ(writer.LockRange(10, 10), 0);
  ASSERT_EQ(reader.LockRange(30, 1), 0);
  const struct {
    int64_t offset, count;
  } ranges[] = {{10, 1}, {19, 5}, {20, 10}, {30, 1}, {25, 10}, {31, 100}};
  const struct {
    const char* name;
    TFileHandle* handle;
  } askers[] = {{"writer", &writer}, {"other writer", &other_writer}, {"reader", &reader}, {"other reader", &other_reader}};
  for (const auto& asker : askers) {
    for (const auto& r : ranges) {
      SCOPED_TRACE(testing::Message() << asker.name << " asks for " << r.offset << "+" << r.count);
      bool locked = false;
      // Asked before locking, so that the answer cannot come from the lock taken next. If the test
      // itself left a lock behind, the attempt after it would be refused and the two would
      // disagree.
      ASSERT_EQ(asker.handle->IsRangeLocked(r.offset, r.count, locked), 0);
      const int lock = asker.handle->LockRange(r.offset, r.count);
      if (lock == 0) {
        // Given back at once, so that later askers meet just the two locks set up at the start.
        EXPECT_EQ(asker.handle->UnlockRange(r.offset, r.count), 0);
      }
      // Holders get the same answer about their own ranges: LockRange refuses a range to the
      // handle that already has it, and the test has to say so too.
      EXPECT_EQ(locked, lock == EAGAIN);
    }
  }
  bool locked = false;
  // The limits are those of LockRange: at least one byte, no negative offset, and nothing that
  // reaches the share lock.
  EXPECT_EQ(writer.IsRangeLocked(0, 0, locked), EINVAL);
  EXPECT_EQ(writer.IsRangeLocked(-1, 1, locked), EINVAL);
  EXPECT_EQ(writer.IsRangeLocked(kShareLockOffset, 1, locked), EINVAL);
  // Unlocking has to clear the proxy's lock as well, or a writer would still find byte 30 taken.
  ASSERT_EQ(reader.UnlockRange(30, 1), 0);
  EXPECT_EQ(other_writer.IsRangeLocked(30, 1, locked), 0);
  EXPECT_FALSE(locked);
}

TEST_F(FileHandleTest, UntrustedLockProxyFolderRefusesReadOnlyLocks) {
  const std::string open_folder = folder + "/open";
  fs::create_directory(open_folder);
  ::chmod(open_folder.c_str(), 0777);  // anyone may write, no sticky bit
  fs::create_directory_symlink(folder, folder + "/link");
  // The first folder is open to everyone, the second is a symbolic link to a folder. Files can
  // still be opened and writers can still lock, since neither needs a proxy; just the read-only
  // handle's lock fails.
  for (const std::string& proxies : {open_folder, folder + "/link"}) {
    SCOPED_TRACE(proxies);
    SetLockProxyFolder(Utf8ToWide(proxies));
    TFileHandle reader, writer;
    ASSERT_EQ(reader.Open(path, R, S), 0);
    EXPECT_NE(reader.LockRange(5, 1), 0);
    ASSERT_EQ(writer.Open(path, RW, S), 0);
    EXPECT_EQ(writer.LockRange(5, 1), 0);  // the failed lock left no read lock behind
  }
}

TEST_F(FileHandleTest, DeleteAndMoveOnlyFilesNobodyHasOpen) {
  const WideString moved = Utf8ToWide(folder + "/moved.bin");
  const WideString other = Utf8ToWide(folder + "/other.bin");
  Write(folder + "/other.bin", "o");
  {
    TFileHandle user;
    ASSERT_EQ(user.Open(path, R, S), 0);
    // Even a shared read-only opener is enough to block deleting and moving.
    EXPECT_EQ(DeleteFile(path), EBUSY);
    EXPECT_EQ(MoveFile(path, moved), EBUSY);
  }
  // A plain rename would silently replace an existing target, so MoveFile has to refuse it with
  // EEXIST and leave both files alone.
  EXPECT_EQ(MoveFile(path, other), EEXIST);
  EXPECT_EQ(Read(folder + "/other.bin"), "o");
  EXPECT_EQ(MoveFile(path, moved), 0);
  EXPECT_EQ(DeleteFile(moved), 0);
  EXPECT_FALSE(fs::exists(folder + "/moved.bin"));
  EXPECT_EQ(DeleteFile(moved), ENOENT);
}

// Another process that locks bytes of the file without a share mode, as
// the log writer does (an open-file-description lock) or a program with a
// classic fcntl lock, also keeps it from being deleted, moved or replaced.
TEST_F(FileHandleTest, DeleteMoveAndReplaceLeaveFilesOthersHoldLocked) {
  const struct {
    const char* name;
    int command;  // F_OFD_SETLK or F_SETLK
    short type;
    off_t start, length;  // length 0: to the end
  } cases[] = {
      {"a writer's lock on the whole file", F_OFD_SETLK, F_WRLCK, 0, 0},
      {"a reader's lock on one byte", F_OFD_SETLK, F_RDLCK, 999, 1},
      {"a process's lock", F_SETLK, F_WRLCK, 10, 5},
  };
  const std::string data = folder + "/data.bin";
  const std::string replacement = folder + "/data.bin.new";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Needs another process because classic fcntl locks never conflict within their own process.
    // The descriptor is left open on purpose: closing it would release the lock.
    THoldingChild child([&] {
      // A write lock needs a descriptor open for writing, while a read lock needs one open for
      // reading.
      const int fd = ::open(data.c_str(), c.type == F_WRLCK ? O_RDWR : O_RDONLY);
      struct flock lock = {};
      lock.l_type = c.type;
      lock.l_whence = SEEK_SET;
      lock.l_start = c.start;
      lock.l_len = c.length;
      return fd >= 0 && ::fcntl(fd, c.command, &lock) == 0;
    });
    ASSERT_TRUE(child.Holds());
    Write(replacement, "new");
    EXPECT_EQ(DeleteFile(path), EBUSY);
    EXPECT_EQ(MoveFile(path, Utf8ToWide(folder + "/moved.bin")), EBUSY);
    EXPECT_EQ(ReplaceFile(path, Utf8ToWide(replacement)), EBUSY);
    EXPECT_EQ(Read(data), std::string(1000, 'd'));
    // Kill returns after the child has been reaped, so its locks are gone before the next call
    // tries the file.
    ASSERT_TRUE(child.Kill());
    EXPECT_EQ(DeleteFile(path), 0);
    // The delete that just succeeded removed the file, so the next case needs a new one.
    Write(data, std::string(1000, 'd'));
  }
  // The lock of another open file of this process counts as well.
  const int other = ::open(data.c_str(), O_RDWR | O_CLOEXEC);
  // Zeroes mean from the start of the file to its end. They also clear l_pid, which has to be 0
  // for F_OFD_SETLK.
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &lock), 0);
  EXPECT_EQ(DeleteFile(path), EBUSY);
  ::close(other);
  EXPECT_EQ(DeleteFile(path), 0);
}

// One replace attempt: which files exist beforehand, what is in the way, and the errno that
// ReplaceFile must return.
struct TReplaceCase {
  const char* name;
  bool target_exists;
  bool replacement_exists;
  // What holds a file open during the replace: "" none, "target",
  // "target exclusively", "target on NFS", "replacement".
  const char* held;
  bool flush_fails;
  int result;
};

constexpr TReplaceCase kReplaceCases[] = {
    {"over an existing file", true, true, "", false, 0},
    {"where no file is", false, true, "", false, 0},
    {"a missing replacement", true, false, "", false, ENOENT},
    {"over a file a reader shares", true, true, "target", false, EBUSY},
    {"over a file held exclusively", true, true, "target exclusively", false, EBUSY},
    {"over a file a reader shares on NFS", true, true, "target on NFS", false, EBUSY},
    {"a replacement its writer still holds", true, true, "replacement", false, EBUSY},
    {"a replacement that cannot be flushed", true, true, "", true, EIO},
};

// Either the whole new file took the target's place and nothing is left
// beside it, or both files are exactly as they were.
TEST_F(FileHandleTest, ReplaceFileSwapsInAFinishedFileOrChangesNothing) {
  const std::string target = folder + "/target.db";
  const std::string replacement = folder + "/target.db.new";
  for (const TReplaceCase& c : kReplaceCases) {
    SCOPED_TRACE(c.name);
    // A case may leave either file behind, so both are removed first and each case starts from
    // what its row says.
    fs::remove(target);
    fs::remove(replacement);
    if (c.target_exists) Write(target, "old contents");
    if (c.replacement_exists) Write(replacement, "new contents, longer");
    const std::string held = c.held;
    // A new scope for each case, so the flush count starts at zero. The faults are set before the
    // holder opens, because its share lock must already be of the network kind.
    TFileFaultScope faults;
    if (held == "target on NFS") faults.ShareLocksAsByteLocks(true);
    if (c.flush_fails) faults.Arm({TFileOperation::Flush, 1});
    TFileHandle holder;
    if (!held.empty()) {
      const bool on_target = held != "replacement";
      // The holder opens for reading only; that is enough to block the replace, whichever of the
      // two files it has open.
      ASSERT_EQ(holder.Open(Utf8ToWide(on_target ? target : replacement), R, held == "target exclusively" ? X : S), 0);
    }
    EXPECT_EQ(ReplaceFile(Utf8ToWide(target), Utf8ToWide(replacement)), c.result);
    if (c.result == 0) {
      EXPECT_EQ(Read(target), "new contents, longer");
      EXPECT_FALSE(fs::exists(replacement));
    } else {
      // After a failure both files have to be as the row set them up, including a file that was
      // missing from the start.
      EXPECT_EQ(fs::exists(target), c.target_exists);
      EXPECT_EQ(fs::exists(replacement), c.replacement_exists);
      if (c.target_exists) {
        EXPECT_EQ(Read(target), "old contents");
      }
      if (c.replacement_exists) {
        EXPECT_EQ(Read(replacement), "new contents, longer");
      }
    }
    // Flushed once it is known to be finished (nobody holds it open).
    EXPECT_EQ(faults.Count(TFileOperation::Flush), c.replacement_exists && held != "replacement" ? 1 : 0);
  }
  fs::create_directory(folder + "/folder");
  Write(replacement, "r");
  // A folder as target is refused and stays.
  EXPECT_EQ(ReplaceFile(Utf8ToWide(folder + "/folder"), Utf8ToWide(replacement)), EISDIR);
  EXPECT_TRUE(fs::is_directory(folder + "/folder"));
  // The replaced file is taken over by new openers at once.
  Write(target, "old");
  ASSERT_EQ(ReplaceFile(Utf8ToWide(target), Utf8ToWide(replacement)), 0);
  TFileHandle after;
  // Whatever hold the replace took on either file must be gone by now, or this Open would answer
  // EBUSY.
  ASSERT_EQ(after.Open(Utf8ToWide(target), R, S), 0);
  char byte = 0;
  size_t moved = 0;
  ASSERT_EQ(after.ReadAt(&byte, 1, 0, moved), 0);
  EXPECT_EQ(byte, 'r');
}

// A handle of another process keeps the target until that process lets it
// go, here by dying without closing it.
TEST_F(FileHandleTest, ReplaceFileWaitsForAnotherProcessToLetGo) {
  const std::string target = folder + "/target.db";
  const std::string replacement = folder + "/target.db.new";
  Write(target, "old contents");
  Write(replacement, "new contents");
  THoldingChild child([&] {
    // Static, so that returning from the function does not close the handle. The function runs in
    // the child alone, so the parent never opens it.
    static TFileHandle handle;  // held until the child is killed
    return handle.Open(Utf8ToWide(target), R, S) == 0;
  });
  ASSERT_TRUE(child.Holds());
  EXPECT_EQ(ReplaceFile(Utf8ToWide(target), Utf8ToWide(replacement)), EBUSY);
  EXPECT_EQ(Read(target), "old contents");
  EXPECT_EQ(Read(replacement), "new contents");
  // The kernel closes a dead process's files, which ends its share lock without any clean-up by
  // the child.
  ASSERT_TRUE(child.Kill());
  EXPECT_EQ(ReplaceFile(Utf8ToWide(target), Utf8ToWide(replacement)), 0);
  EXPECT_EQ(Read(target), "new contents");
  EXPECT_FALSE(fs::exists(replacement));
}

TEST_F(FileHandleTest, InjectedFaultsFailTheNthOperationBeforeAnyByteMoves) {
  TFileHandle handle;
  ASSERT_EQ(handle.Open(path, RW, S), 0);
  // The write fault covers the second and third write; the read fault covers the first read with
  // the default error, EIO. Operations with other numbers go through.
  TFileFaultScope faults{{TFileOperation::Write, 2, 2, ENOSPC}, {TFileOperation::Read, 1}};
  size_t moved = 0;
  EXPECT_EQ(handle.WriteAt("a", 1, 0, moved), 0);
  EXPECT_EQ(handle.WriteAt("b", 1, 1, moved), ENOSPC);
  EXPECT_EQ(handle.WriteAt("c", 1, 2, moved), ENOSPC);
  // The first write left moved at 1, so a failing write has to set it back to 0.
  EXPECT_EQ(moved, 0u);
  EXPECT_EQ(handle.WriteAt("d", 1, 3, moved), 0);
  char byte = 0;
  EXPECT_EQ(handle.ReadAt(&byte, 1, 0, moved), EIO);
  EXPECT_EQ(handle.ReadAt(&byte, 1, 0, moved), 0);
  EXPECT_EQ(byte, 'a');
  // Failed operations are counted too: two writes went through and two were refused.
  EXPECT_EQ(faults.Count(TFileOperation::Write), 4);
  EXPECT_EQ(faults.Count(TFileOperation::Read), 2);
  EXPECT_EQ(Read(folder + "/data.bin").substr(0, 4), "addd");

  faults.Arm({TFileOperation::Write, 1, 1, ENOSPC, 3});  // a short write: 3 bytes, then the failure
  EXPECT_EQ(handle.WriteAt("xyzw", 4, 0, moved), ENOSPC);
  EXPECT_EQ(moved, 3u);
  // "xyz" replaces the first three bytes. The fourth keeps the d written before, as w never got
  // through.
  EXPECT_EQ(Read(folder + "/data.bin").substr(0, 4), "xyzd");

  faults.Arm({TFileOperation::Lock, 1});
  EXPECT_EQ(handle.LockRange(0, 1), EIO);
  EXPECT_EQ(handle.LockRange(0, 1), 0);  // the failed one took nothing
  faults.Arm({TFileOperation::Close, 1});
  EXPECT_EQ(handle.Close(), EIO);
  // A failing Close still gives up the file, so the handle counts as closed and the caller must
  // not try again.
  EXPECT_FALSE(handle.IsOpen());
}

}  // namespace
