/*
 * Exercises one database file object on real files in a test folder and compares codes, message
 * texts, file positions and bytes on disk with fixed expectations. A test usually writes a
 * patterned file, opens one or more handles on it, acts through one of them and checks the result
 * through another handle or straight from disk. FailureCode yields 0 when nothing was raised, so
 * one table can hold successes and failures side by side. Fault scopes both inject system errors
 * and count system calls; where they are made after the open, that open is neither hit nor
 * counted.
 */
#include "dbengine/storage/vlr_database_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "platform/win/file_faults.h"
#include "storage_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using storage_test::ProgramBytes;
using storage_test::ReadAll;
using storage_test::TBytes;
using storage_test::TTestFolder;
using storage_test::WriteAll;
using test_util::Failure;
using test_util::FailureCode;

class DatabaseFileTest : public testing::Test {
 protected:
  // The pattern is the same for each call and a byte's value depends on its index, not on the size
  // (it starts 0, 7, 14, 21, 28), so a test can rebuild the expected content instead of keeping a
  // copy.
  void MakeFile(size_t size) { WriteAll(path, ProgramBytes(size)); }
  // The modes are taken by value here, while OpenFile writes the obtained modes back through
  // references. A test that needs to see a fallback to read-only through its own variables has to
  // call OpenFile itself.
  void Open(TVLRDatabaseFile& file, TVLRAccessMode access = amReadWrite, TVLRShareMode share = smShared) {
    file.OpenFile("", wide, access, share, false);
  }

  // Must stay the first member: path and wide are initialised from it, and members are initialised
  // in the order of their declaration.
  TTestFolder folder;
  const std::string path = folder.Path("data.vdb");
  const WideString wide = folder.WidePath("data.vdb");
};

TEST_F(DatabaseFileTest, OperationsCheckTheOpenStateFirst) {
  MakeFile(100);
  uint8_t buffer[4] = {};
  const struct {
    const char* name;
    // std::function lets lambdas with and without captures share one table.
    std::function<void(TVLRDatabaseFile&)> call;
  } need_open[] = {
      {"CloseFile", [](TVLRDatabaseFile& f) { f.CloseFile(); }},
      {"SetPosition", [](TVLRDatabaseFile& f) { f.SetPosition(0); }},
      {"GetPosition", [](TVLRDatabaseFile& f) { f.GetPosition(); }},
      {"SetSize", [](TVLRDatabaseFile& f) { f.SetSize(0); }},
      {"GetSize", [](TVLRDatabaseFile& f) { f.GetSize(); }},
      {"ReadBuffer", [&](TVLRDatabaseFile& f) { f.ReadBuffer(buffer, 1, 0, 10466, true); }},
      {"WriteBuffer", [&](TVLRDatabaseFile& f) { f.WriteBuffer(buffer, 1, 0, 10469, true); }},
      {"FlushFileBuffers", [](TVLRDatabaseFile& f) { f.FlushFileBuffers(); }},
      {"LockByte", [](TVLRDatabaseFile& f) { f.LockByte(0, 1, true); }},
      {"UnlockByte", [](TVLRDatabaseFile& f) { f.UnlockByte(0, 1, true); }},
      {"IsByteLocked", [](TVLRDatabaseFile& f) { f.IsByteLocked(0); }},
      {"IsRegionLocked", [](TVLRDatabaseFile& f) { f.IsRegionLocked(0, 1); }},
  };
  // One object serves all the rows because a refused call must leave it closed; a row that opened
  // it by accident would make the next rows fail.
  TVLRDatabaseFile closed;
  for (const auto& c : need_open) {
    SCOPED_TRACE(c.name);
    // The operation's name is part of the message, so the row's name is both the trace label and
    // expected text. The CreateFile row below uses the name from the message, although the method
    // is CreateAndOpenFile.
    EXPECT_EQ(Failure([&] { c.call(closed); }),
              std::make_pair(30376, std::string("Cannot perform this operation (") + c.name +
                                        ") on a closed file - Native error: 30376"));
  }

  const struct {
    const char* name;
    std::function<void(TVLRDatabaseFile&)> call;
  } need_closed[] = {
      {"CreateFile", [&](TVLRDatabaseFile& f) { f.CreateAndOpenFile("", wide); }},
      {"OpenFile", [&](TVLRDatabaseFile& f) { Open(f); }},
      {"DeleteFile", [](TVLRDatabaseFile& f) { f.DeleteFile(); }},
  };
  // Stays open through all the rows, so each refusal must also leave the existing handle as it
  // was.
  TVLRDatabaseFile opened;
  Open(opened);
  for (const auto& c : need_closed) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Failure([&] { c.call(opened); }),
              std::make_pair(30377, std::string("Cannot perform this operation (") + c.name +
                                        ") on a opened file - Native error: 30377"));
  }
  EXPECT_EQ(ReadAll(path), ProgramBytes(100));  // nothing of it touched the file
}

TEST_F(DatabaseFileTest, CreateReplacesAnExistingFileAndHoldsItExclusively) {
  MakeFile(1000);
  TVLRDatabaseFile file;
  file.CreateAndOpenFile("", wide);
  EXPECT_TRUE(file.IsOpened());
  EXPECT_EQ(file.AccessMode(), amReadWrite);
  EXPECT_EQ(file.ShareMode(), smExclusive);
  // The 1000 bytes written before are gone, so creating over an existing file empties it.
  EXPECT_EQ(file.GetSize(), 0);
  TVLRDatabaseFile other;
  // Even a reader that offers to share is refused while the creator holds the file.
  EXPECT_EQ(FailureCode([&] { Open(other, amReadOnly); }), 30364);
}

TEST_F(DatabaseFileTest, CreateFailures) {
  TVLRDatabaseFile file;
  // A blank name has a code of its own, 30374; the other refusals in this test give 30361.
  EXPECT_EQ(Failure([&] { file.CreateAndOpenFile("", u""); }),
            std::make_pair(30374, std::string("Cannot create file with blank FileName - Native error: 30374")));
  const std::string missing = folder.Path("no/such.vdb");
  // The number 2 and its text are the system's own error for a missing folder, passed on inside
  // the message.
  EXPECT_EQ(Failure([&] { file.CreateAndOpenFile("", Utf8ToWide(missing)); }),
            std::make_pair(30361, "Cannot create file: '" + missing +
                                      "' Error code: 2. ErrorMessage: No such file or directory - Native error: 30361"));
  // Two failed creations leave the object closed, which is also what lets the next attempt get
  // past the open-state check.
  EXPECT_FALSE(file.IsOpened());

  // A file that someone has open is not emptied.
  MakeFile(100);
  TVLRDatabaseFile user;
  // A shared, read-only user is the weakest way to hold the file, and it is enough to stop a
  // creation.
  Open(user, amReadOnly);
  EXPECT_EQ(FailureCode([&] { file.CreateAndOpenFile("", wide); }), 30361);
  EXPECT_EQ(ReadAll(path), ProgramBytes(100));
}

TEST_F(DatabaseFileTest, OpenModesAndTheReadOnlyFallback) {
  MakeFile(100);
  const std::string missing = folder.Path("missing.vdb");
  const struct {
    const char* name;
    std::string file;
    TVLRAccessMode access;
    TVLRShareMode share;
    bool skip_exists_check;
    // A fault names the operation, the first call to fail, how many calls fail and the error. With
    // 1, 1 the first open fails and a second one gets through; with 1, 2 both fail.
    std::vector<TFileFault> faults;
    int32_t code;
    // Compared only in rows whose code is 0; in the others it is filler.
    TVLRAccessMode obtained;
    // Counts failed opens too. A read-write request that fails is tried once more as read-only,
    // giving 2, even when the cause is a missing file. Bad modes and the existence check end the
    // call before any open, giving 0.
    int64_t open_attempts;
  } cases[] = {
      {"read-write", path, amReadWrite, smShared, false, {}, 0, amReadWrite, 1},
      {"read-only", path, amReadOnly, smExclusive, false, {}, 0, amReadOnly, 1},
      {"read-write refused: read-only", path, amReadWrite, smShared, false,
       {{TFileOperation::Open, 1, 1, EACCES}}, 0, amReadOnly, 2},
      {"read-only refused: no second try", path, amReadOnly, smShared, false,
       {{TFileOperation::Open, 1, 1, EACCES}}, 30364, amReadOnly, 1},
      {"both refused", path, amReadWrite, smShared, false, {{TFileOperation::Open, 1, 2, EACCES}}, 30364,
       amReadWrite, 2},
      {"missing: refused before any open", missing, amReadWrite, smShared, false, {}, 11351, amReadWrite, 0},
      {"missing without the check", missing, amReadWrite, smShared, true, {}, 30364, amReadWrite, 2},
      {"unknown access mode", path, static_cast<TVLRAccessMode>(7), smShared, false, {}, 30366, amReadWrite, 0},
      {"unknown share mode", path, amReadWrite, static_cast<TVLRShareMode>(9), false, {}, 30367, amReadWrite, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new scope for each row starts the counters at zero and drops the faults of the row before.
    TFileFaultScope faults;
    for (const TFileFault& fault : c.faults) faults.Arm(fault);
    TVLRDatabaseFile file;
    TVLRAccessMode access = c.access;
    TVLRShareMode share = c.share;
    EXPECT_EQ(FailureCode([&] { file.OpenFile("", Utf8ToWide(c.file), access, share, c.skip_exists_check); }),
              c.code);
    EXPECT_EQ(file.IsOpened(), c.code == 0);
    EXPECT_EQ(faults.Count(TFileOperation::Open), c.open_attempts);
    if (c.code != 0) continue;
    // The caller's variable and the object must agree on the mode obtained, since a caller that
    // asked for read-write learns of the fallback this way.
    EXPECT_EQ(access, c.obtained);
    EXPECT_EQ(file.AccessMode(), c.obtained);
    EXPECT_EQ(share, c.share);
  }
}

TEST_F(DatabaseFileTest, ReadOnlyFallbackLeavesNoWayToWrite) {
  MakeFile(100);
  // Only the first open is refused, so the read-only second try succeeds and OpenFile reports no
  // error.
  TFileFaultScope faults{{TFileOperation::Open, 1, 1, EACCES}};
  TVLRDatabaseFile file;
  TVLRAccessMode access = amReadWrite;
  TVLRShareMode share = smShared;
  file.OpenFile("", wide, access, share, false);
  ASSERT_EQ(access, amReadOnly);
  const uint8_t byte = 1;
  // A write fails with the code its caller passed in, while a change of size has its own fixed
  // code, 30370.
  EXPECT_EQ(FailureCode([&] { file.WriteBuffer(&byte, 1, 0, 10469, true); }), 10469);
  EXPECT_EQ(FailureCode([&] { file.SetSize(10); }), 30370);
  EXPECT_EQ(ReadAll(path), ProgramBytes(100));
}

TEST_F(DatabaseFileTest, NamesInMessagesAndTheNameThatOpens) {
  MakeFile(10);
  TVLRDatabaseFile file;
  TVLRAccessMode access = amReadWrite;
  TVLRShareMode share = smShared;
  // Both names given: the Unicode one opens; messages show the two joined.
  file.OpenFile(folder.Path("ansi.vdb"), wide, access, share, false);
  file.CloseFile();
  const auto failure = Failure([&] {
    // Neither file exists, so the existence check fails and its message shows both full paths, one
    // right after the other with no separator.
    file.OpenFile(folder.Path("a.vdb"), folder.WidePath("u.vdb"), access, share, false);
  });
  EXPECT_EQ(failure, std::make_pair(11351, "Error - database file '" + folder.Path("a.vdb") + folder.Path("u.vdb") +
                                               "' does not exists - Native error: 11351"));
  // An ANSI name alone opens too (Windows-1252 text).
  file.OpenFile(folder.Path("data.vdb"), u"", access, share, false);
  EXPECT_EQ(file.GetSize(), 10);
}

TEST_F(DatabaseFileTest, ReadsAreCheckedAgainstTheFileBeforeAnyRead) {
  MakeFile(100);
  TVLRDatabaseFile file;
  Open(file);
  // The limit is position plus count against the size: 90 + 10 = 100 passes, 95 + 10 = 105 gives
  // 11673. With INT64_MAX as position that sum does not fit 64 bits, and the read must still be
  // refused as past the end. A negative position gives the caller's code, or 30372 when the caller
  // passed 0.
  const struct {
    const char* name;
    int64_t count, pos;
    int32_t error_code;
    int32_t code;
  } cases[] = {
      {"10 bytes at size - 10", 10, 90, 10466, 0},
      {"10 bytes at size - 5", 10, 95, 10466, 11673},
      {"nothing at the end", 0, 100, 10466, 0},
      {"one byte at the end", 1, 100, 10466, 11673},
      {"far beyond", 10, INT64_MAX, 10466, 11673},
      {"negative position", 1, -1, 10466, 10466},
      {"negative position, no code", 1, -1, 0, 30372},
      {"negative count", -1, 0, 10716, 10716},
      {"count of 2^31", int64_t{1} << 31, 0, 10716, 10716},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFileFaultScope faults;
    // Sixteen bytes are enough, because no row that succeeds asks for more than 10.
    TBytes buffer(16, 0xEE);
    EXPECT_EQ(FailureCode([&] { file.ReadBuffer(buffer.data(), c.count, c.pos, c.error_code, true); }), c.code);
    // A refusal past the end has to come from the size alone, so the system must not have been
    // asked to read.
    if (c.code == 11673) {
      EXPECT_EQ(faults.Count(TFileOperation::Read), 0);
    }
    if (c.code == 0 && c.count > 0) {
      const TBytes all = ProgramBytes(100);
      EXPECT_EQ(TBytes(buffer.begin(), buffer.begin() + c.count), TBytes(all.begin() + c.pos, all.begin() + c.pos + c.count));
      // A read leaves the position just behind its last byte, as 90 + 10 = 100 in the first row.
      EXPECT_EQ(file.GetPosition(), c.pos + c.count);
    }
  }
  EXPECT_EQ(Failure([&] {
              uint8_t b[10];
              file.ReadBuffer(b, 10, 95, 10466, true);
            }).second,
            "Disk file read error - cannot read beyond EOF. Position = 95, Count = 10, File size = 100 - Native error: "
            "11673");
}

// Reads within the size last seen skip the size question, so a size
// changed by another handle (another process) must still be met: bytes it
// appended are read, bytes it cut off are refused with 11673 as before.
TEST_F(DatabaseFileTest, ReadsFollowTheSizeAnotherHandleGivesTheFile) {
  MakeFile(100);
  TVLRDatabaseFile reader, other;
  Open(reader);
  Open(other);
  uint8_t byte = 0;
  // Reading the last byte makes this handle learn the size 100, which the other handle then makes
  // out of date.
  reader.ReadBuffer(&byte, 1, 99, 10466, true);
  other.WriteBuffer("abc", 3, 100, 10469, true);
  TBytes appended(3, 0);
  reader.ReadBuffer(appended.data(), 3, 100, 10466, true);
  EXPECT_EQ(appended, (TBytes{'a', 'b', 'c'}));
  other.SetSize(50);
  // Bytes 98 to 100 lay inside the file when its size was 103, but it now ends at 50. The
  // remembered size must not let this read return short or old data.
  EXPECT_EQ(FailureCode([&] { reader.ReadBuffer(appended.data(), 3, 98, 10466, true); }), 11673);
  EXPECT_EQ(FailureCode([&] { reader.ReadBuffer(&byte, 1, 50, 10466, true); }), 11673);
  // Byte 49 is the last one left, so the refusals before it have not spoiled the handle for valid
  // reads.
  reader.ReadBuffer(&byte, 1, 49, 10466, true);
  EXPECT_EQ(byte, ProgramBytes(50)[49]);
}

// A read ahead brings the bytes after the asked ones as far as the size last
// seen reaches; the asked bytes keep every code of ReadBuffer, also when
// another handle cut the file since.
TEST_F(DatabaseFileTest, AReadAheadStopsAtTheSizeSeenAndKeepsTheCodesOfTheAskedBytes) {
  MakeFile(100);
  const TBytes all = ProgramBytes(100);
  TVLRDatabaseFile reader, other;
  Open(reader);
  Open(other);
  // The bytes that arrive ahead are the smaller of those wanted and those left: at 70 with 10
  // asked, 80 to 99 remain, so 50 wanted become 20. If the asked bytes themselves pass the end, as
  // 95 + 10 does, the whole call fails.
  const struct {
    const char* name;
    int64_t count, ahead, pos;
    int64_t arrived;  // bytes ahead
    int32_t code;
  } cases[] = {
      {"within the file", 10, 20, 50, 20, 0},
      {"ahead cut at the end", 10, 50, 70, 20, 0},
      {"asked bytes at the end", 10, 50, 90, 0, 0},
      {"nothing ahead", 10, 0, 0, 0, 0},
      {"asked bytes past the end", 10, 50, 95, 0, 11673},
      {"negative position", 10, 5, -1, 0, 10716},
  };
  // Before any size is seen, nothing is read ahead.
  TBytes buffer(80, 0xEE);
  // This call also teaches the reader the size 100, and the first row of the table depends on that
  // when it expects 20 bytes ahead.
  EXPECT_EQ(reader.ReadBufferAhead(buffer.data(), 10, 20, 50, 10716), 0);
  EXPECT_EQ(TBytes(buffer.begin(), buffer.begin() + 10), TBytes(all.begin() + 50, all.begin() + 60));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    // Starts at -1, a count no row expects, so a call that returned nothing could not pass for one
    // with 0 bytes ahead.
    int64_t arrived = -1;
    EXPECT_EQ(FailureCode([&] { arrived = reader.ReadBufferAhead(buffer.data(), c.count, c.ahead, c.pos, 10716); }),
              c.code);
    if (c.code != 0) continue;
    EXPECT_EQ(arrived, c.arrived);
    const auto size = static_cast<std::ptrdiff_t>(c.count + arrived);
    // Asked and extra bytes must lie in the buffer without a gap, so they are compared as one run.
    EXPECT_EQ(TBytes(buffer.begin(), buffer.begin() + size), TBytes(all.begin() + c.pos, all.begin() + c.pos + size));
  }
  // Bytes ahead another handle cut off since are only missing; asked ones
  // it cut off are refused.
  other.SetSize(60);
  // The reader still remembers 100 and tries for bytes 40 to 89. The file ends at 60, so the 10
  // asked bytes arrive with only 10 more.
  EXPECT_EQ(reader.ReadBufferAhead(buffer.data(), 10, 40, 40, 10716), 10);
  EXPECT_EQ(TBytes(buffer.begin(), buffer.begin() + 20), TBytes(all.begin() + 40, all.begin() + 60));
  // Here 55 + 10 = 65 passes the new end at 60, so asked bytes are missing and the call must fail.
  EXPECT_EQ(FailureCode([&] { reader.ReadBufferAhead(buffer.data(), 10, 40, 55, 10716); }), 11673);
  // A failed transfer fails the asked bytes with their code, in one read.
  TFileFaultScope faults({{TFileOperation::Read, 1}});
  EXPECT_EQ(FailureCode([&] { reader.ReadBufferAhead(buffer.data(), 10, 20, 0, 10716); }), 10716);
  // One read means that the asked bytes are not tried again without the extra ones after a
  // failure.
  EXPECT_EQ(faults.Count(TFileOperation::Read), 1);
}

// Live reads go through a shared view where they can: the same bytes and
// codes as ReadBuffer, whoever wrote them and wherever they lie.
TEST_F(DatabaseFileTest, LiveReadsGiveWhatReadsGive) {
  MakeFile(100);
  TVLRDatabaseFile reader, other;
  Open(reader, amReadOnly);
  Open(other);
  uint8_t bytes[300] = {};
  reader.ReadBuffer(bytes, 1, 0, 10466, true);  // the size is seen
  other.WriteBuffer("live", 4, 10, 10469, true);
  reader.ReadLiveBytes(bytes, 4, 10, 10466);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "live");
  // The same place is written again after a live read of it, so bytes kept from the first read
  // would show up as the old text.
  other.WriteBuffer("LIVE", 4, 10, 10469, true);
  reader.ReadLiveBytes(bytes, 4, 10, 10466);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "LIVE");
  const TBytes appended = ProgramBytes(300);
  other.WriteBuffer(appended.data(), 300, 100, 10469, true);  // beyond the size the reader saw
  // The file now has 100 + 300 = 400 bytes and these are its last 16. They start at index 284 of
  // the appended block, since 384 - 100 = 284.
  reader.ReadLiveBytes(bytes, 16, 384, 10466);
  EXPECT_EQ(TBytes(bytes, bytes + 16), TBytes(appended.begin() + 284, appended.end()));
  reader.ReadLiveBytes(bytes, 300, 100, 10466);  // too long for a view
  EXPECT_EQ(TBytes(bytes, bytes + 300), appended);
  // 395 + 16 = 411 is past the end at 400.
  EXPECT_EQ(FailureCode([&] { reader.ReadLiveBytes(bytes, 16, 395, 10466); }), 11673);
  TFileFaultScope faults({{TFileOperation::Read, 1}});
  // With a read fault armed, the live read still fails with the caller's code and counts as one
  // read, so the shared view does not hide the fault.
  EXPECT_EQ(FailureCode([&] { reader.ReadLiveBytes(bytes, 4, 10, 10466); }), 10466);
  EXPECT_EQ(faults.Count(TFileOperation::Read), 1);
}

TEST_F(DatabaseFileTest, WritesGrowTheFileAndSetSizeEndsIt) {
  MakeFile(10);
  TVLRDatabaseFile file;
  Open(file);
  // Writing at 20 in a file of 10 bytes leaves a gap from 10 to 19, which must read as zeros.
  file.WriteBuffer("abc", 3, 20, 10469, true);
  EXPECT_EQ(file.GetPosition(), 23);
  TBytes expected = ProgramBytes(10);
  expected.resize(20, 0);
  expected.insert(expected.end(), {'a', 'b', 'c'});
  EXPECT_EQ(ReadAll(path), expected);

  file.SetSize(5);
  // SetSize moves the position to the new end, wherever it was before (here 23).
  EXPECT_EQ(file.GetPosition(), 5);
  EXPECT_EQ(ReadAll(path), TBytes(expected.begin(), expected.begin() + 5));
  file.SetSize(8);
  EXPECT_EQ(file.GetSize(), 8);
  // Growing again brings zeros, not the bytes that were cut off.
  EXPECT_EQ(ReadAll(path), (TBytes{0, 7, 14, 21, 28, 0, 0, 0}));
  file.FlushFileBuffers();

  EXPECT_EQ(FailureCode([&] { file.WriteBuffer("x", 1, -3, 10469, true); }), 10469);
  // The position 8 in the message comes from SetSize(8); the refused write at -3 in between has
  // not moved it.
  EXPECT_EQ(Failure([&] { file.SetSize(-1); }),
            std::make_pair(30372, "Cannot Set File Position to -1. FileName='" + path +
                                      "'. FilePosition = 8, FileSize = 8 - Native error: 30372"));
  EXPECT_EQ(FailureCode([&] { file.SetPosition(-2); }), 30372);
  file.SetPosition(1000);  // beyond the end is a position like any other
  EXPECT_EQ(file.GetPosition(), 1000);
}

TEST_F(DatabaseFileTest, DeleteRemovesTheOneFileOnce) {
  MakeFile(10);
  TVLRDatabaseFile file;
  // Both names set and naming one file: one delete, no failure.
  TVLRAccessMode access = amReadWrite;
  TVLRShareMode share = smShared;
  file.OpenFile(path, wide, access, share, false);
  file.CloseFile();
  // The names outlive CloseFile, so the closed object still knows which file to delete. Had it
  // deleted once per name, the second try would find nothing and fail.
  file.DeleteFile();
  EXPECT_FALSE(FileExists(wide));
  EXPECT_EQ(FailureCode([&] { file.DeleteFile(); }), 30362);

  MakeFile(10);
  TVLRDatabaseFile user;
  Open(user);
  // Another handle holding the file, even a shared one, gives the same code as a file that is
  // missing.
  EXPECT_EQ(FailureCode([&] { file.DeleteFile(); }), 30362);  // in use elsewhere
  EXPECT_TRUE(FileExists(wide));
}

TEST_F(DatabaseFileTest, RenameNeverReplacesAFile) {
  MakeFile(10);
  WriteAll(folder.Path("other.vdb"), {1});
  TVLRDatabaseFile file;
  // The object has never been opened; RenameFile works on the two names it is given. Error 17 is
  // the system's answer for an existing target.
  EXPECT_EQ(Failure([&] { file.RenameFile(path, folder.Path("other.vdb")); }),
            std::make_pair(30378, "Cannot rename file '" + path + "' to '" + folder.Path("other.vdb") +
                                      "' ErrorCode:17. ErrorMessage: File exists - Native error: 30378"));
  EXPECT_EQ(ReadAll(folder.Path("other.vdb")), TBytes{1});
  file.RenameFile(path, folder.Path("new.vdb"));
  EXPECT_EQ(ReadAll(folder.Path("new.vdb")), ProgramBytes(10));
  // The source has moved away, so a missing source fails with the same code as an occupied target.
  EXPECT_EQ(FailureCode([&] { file.RenameFile(path, folder.Path("again.vdb")); }), 30378);
}

TEST_F(DatabaseFileTest, ExclusiveFileTakesNoSystemLocks) {
  MakeFile(10);
  TVLRDatabaseFile file;
  Open(file, amReadWrite, smExclusive);
  // Arms no fault and serves only as a counter of system calls.
  TFileFaultScope faults;
  EXPECT_TRUE(file.LockByte(330, 1, true));
  // Nobody else can have the file open, so locks are granted without record: the same byte twice,
  // and below even an unlock of byte 331, which was never locked.
  EXPECT_TRUE(file.LockByte(330, 1, true));
  EXPECT_FALSE(file.IsByteLocked(330));
  EXPECT_FALSE(file.IsRegionLocked(0, 1000));
  EXPECT_TRUE(file.UnlockByte(331, 1, true));
  EXPECT_EQ(faults.Count(TFileOperation::Lock) + faults.Count(TFileOperation::Unlock), 0);
}

TEST_F(DatabaseFileTest, SharedFileLocksAreRefusedToTheirHolder) {
  MakeFile(10);
  TVLRDatabaseFile file;
  Open(file);
  EXPECT_TRUE(file.LockByte(330, 1, false));
  // The handle that holds the byte is refused as well, so a lock cannot be nested or counted.
  EXPECT_FALSE(file.LockByte(330, 1, false));  // shared or not, every lock is exclusive
  EXPECT_TRUE(file.IsByteLocked(330));
  EXPECT_TRUE(file.IsByteLocked(330));  // asking released nothing
  // Starts at 320 with length 11, so 330 is its last byte; one locked byte makes the whole region
  // count as locked.
  EXPECT_TRUE(file.IsRegionLocked(320, 11));
  EXPECT_FALSE(file.IsByteLocked(331));
  EXPECT_FALSE(file.IsRegionLocked(331, 100));
  EXPECT_TRUE(file.LockByte(331, 1, true));  // asking left nothing behind
  EXPECT_FALSE(file.UnlockByte(332, 1, true));
  // Bytes 330 and 331 are both held, but by two locks of length 1. An unlock has to match a lock's
  // start and length exactly.
  EXPECT_FALSE(file.UnlockByte(330, 2, true));
  EXPECT_TRUE(file.UnlockByte(330, 1, true));
  EXPECT_FALSE(file.UnlockByte(330, 1, true));
  EXPECT_FALSE(file.IsByteLocked(330));
}

TEST_F(DatabaseFileTest, ThreadsRacingForOneByteGetItOneAtATime) {
  MakeFile(10);
  TVLRDatabaseFile file;
  Open(file);
  constexpr int kThreads = 8;
  constexpr int kRounds = 50;
  std::atomic<int> winners{0};
  std::atomic<int> wins{0};
  std::atomic<int> overlapping{0};
  // Each thread must arrive three times a round, whichever branch it takes; one arrival more or
  // less would put the threads out of step or hang them.
  std::barrier round(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        round.arrive_and_wait();
        // A loser has to get its answer at once. If LockByte waited for the holder, the loser
        // would not reach the barrier at which the holder waits.
        if (file.LockByte(330, 1, true)) {
          wins.fetch_add(1);
          // Any count other than 0 means that another thread still believes it holds the byte.
          if (winners.fetch_add(1) != 0) overlapping.fetch_add(1);
          // The winner keeps the lock until all the others have tried and failed, so a round
          // cannot have a second, later winner.
          round.arrive_and_wait();
          winners.fetch_sub(1);
          EXPECT_TRUE(file.UnlockByte(330, 1, true));
        } else {
          round.arrive_and_wait();
        }
        // Reached after the unlock, so the next round starts with the byte free.
        round.arrive_and_wait();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(overlapping.load(), 0);
  // Exactly one win a round: fewer would mean that all threads were refused a free byte, more that
  // two got it.
  EXPECT_EQ(wins.load(), kRounds);
  EXPECT_FALSE(file.IsByteLocked(330));
}

TEST_F(DatabaseFileTest, InjectedFaultsGiveTheCallersTheirCodes) {
  MakeFile(1000);
  using Op = TFileOperation;
  // Reads and writes give the code their caller passed; the other operations have fixed ones. A
  // newly opened file has no remembered size, so its first read asks for it, and a fault there
  // gives 30371 instead of the caller's 10466.
  const struct {
    const char* name;
    TFileFault fault;
    std::function<void(TVLRDatabaseFile&)> call;
    int32_t code;
  } cases[] = {
      {"read", {Op::Read}, [](TVLRDatabaseFile& f) { uint8_t b[8]; f.ReadBuffer(b, 8, 0, 10466, true); }, 10466},
      {"write", {Op::Write}, [](TVLRDatabaseFile& f) { f.WriteBuffer("12345678", 8, 0, 10469, true); }, 10469},
      {"short write", {Op::Write, 1, 1, ENOSPC, 3},
       [](TVLRDatabaseFile& f) { f.WriteBuffer("12345678", 8, 0, 10715, true); }, 10715},
      {"flush", {Op::Flush}, [](TVLRDatabaseFile& f) { f.FlushFileBuffers(); }, 30379},
      {"truncate", {Op::Truncate}, [](TVLRDatabaseFile& f) { f.SetSize(10); }, 30370},
      {"size", {Op::Size}, [](TVLRDatabaseFile& f) { f.GetSize(); }, 30371},
      {"size before a read", {Op::Size}, [](TVLRDatabaseFile& f) { uint8_t b; f.ReadBuffer(&b, 1, 0, 10466, true); },
       30371},
      {"close", {Op::Close}, [](TVLRDatabaseFile& f) { f.CloseFile(); }, 30365},
      {"header test", {Op::Read}, [](TVLRDatabaseFile& f) { f.IsDBHeaderValid(0); }, 11295},
      {"second chunk of the search", {Op::Read, 2},
       [](TVLRDatabaseFile& f) { f.GetOffsetToSignature({1, 2, 3, 4}, 0); }, 11293},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew because a row may have changed the file. At 5000 bytes the signature search
    // needs a second read, which is the one its row makes fail.
    WriteAll(path, ProgramBytes(5000));
    TVLRDatabaseFile file;
    Open(file);
    TFileFaultScope faults{c.fault};
    EXPECT_EQ(FailureCode([&] { c.call(file); }), c.code);
    // A failed close still leaves the object closed, so it does not hold on to a handle in doubt.
    if (c.fault.Operation == Op::Close) {
      EXPECT_FALSE(file.IsOpened());
    }
    if (c.fault.Operation == Op::Write) {
      // A short write leaves its first bytes, a failed one none.
      TBytes expected = ProgramBytes(5000);
      if (c.fault.ShortBytes > 0) std::copy_n("123", 3, expected.begin());
      EXPECT_EQ(ReadAll(path), expected);
    }
  }

  const auto message = Failure([&] {
    TVLRDatabaseFile file;
    Open(file);
    TFileFaultScope faults{{Op::Read, 1, 1, EIO}};
    uint8_t b[8];
    file.ReadBuffer(b, 8, 16, 10466, true);
  });
  // FilePosition is 16 although no byte was read: the position is set before the transfer. The
  // 5000 bytes are what the last row left on disk.
  EXPECT_EQ(message.second, "Cannot Read from file: '" + path +
                                "' Position = 16, Count = 8, FilePosition = 16, FileSize = 5000, ErrorCode:5. "
                                "ErrorMessage: Input/output error - Native error: 10466");

  // Creation and opening.
  TVLRDatabaseFile file;
  {
    TFileFaultScope faults{{Op::Open}};
    EXPECT_EQ(FailureCode([&] { file.CreateAndOpenFile("", wide); }), 30361);
  }
  // Locks answer, they never raise.
  Open(file);
  // The two lock faults are used up by LockByte and by IsByteLocked, which tests a byte by trying
  // to lock it and takes a refusal as locked. The third attempt therefore succeeds, and the unlock
  // fault then meets UnlockByte.
  TFileFaultScope faults{{Op::Lock, 1, 2}, {Op::Unlock}};
  EXPECT_FALSE(file.LockByte(5, 1, true));
  EXPECT_TRUE(file.IsByteLocked(5));
  EXPECT_TRUE(file.LockByte(5, 1, true));
  EXPECT_FALSE(file.UnlockByte(5, 1, true));
}

}  // namespace
}  // namespace vlr
