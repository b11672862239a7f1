/*
 * Checks the Windows-style file, event and current-directory calls against real files and the
 * POSIX view of the same folder. The fixture makes a new folder for each test, and Put fills files
 * through C stdio, so the calls under test only have to read. Failures are checked in two steps,
 * the returned value and then GetLastError, which has to be asked before another call can replace
 * it.
 */
#include "platform/flash/kernel_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/rtl/text.h"

namespace {

class KernelFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/vlr-kernel-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    FFolder = pattern;
  }
  void TearDown() override {
    // rmdir takes only an empty folder, so a test that creates a file other than data.bin must
    // delete it itself.
    std::remove(Path("data.bin").c_str());
    rmdir(FFolder.c_str());
  }
  std::string Path(const char* name) const { return FFolder + "/" + name; }
  void Put(const char* name, const std::string& bytes) const {
    FILE* f = std::fopen(Path(name).c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  HANDLE Open(const std::string& name, DWORD disposition = OPEN_EXISTING) const {
    return CreateFileW(W(name).c_str(), GENERIC_READ, 0, nullptr, disposition, 0, 0);
  }

  std::string FFolder;
};

TEST_F(KernelFiles, ReadsSeeksAndSizesARealFile) {
  Put("data.bin", "0123456789");
  const HANDLE file = Open(Path("data.bin"));
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD high = 99;
  EXPECT_EQ(GetFileSize(file, &high), 10u);
  EXPECT_EQ(high, 0u);
  int64_t size = 0;
  EXPECT_TRUE(GetFileSizeEx(file, &size));
  EXPECT_EQ(size, 10);
  // Three before the end of ten is 7; the read then asks for 8 bytes but counts 3, which sets the
  // string's length.
  EXPECT_EQ(SetFilePointer(file, -3, nullptr, FILE_END), 7u);
  char buffer[8] = {};
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "789");
  int64_t position = 0;
  EXPECT_TRUE(SetFilePointerEx(file, 2, &position, FILE_BEGIN));
  EXPECT_EQ(position, 2);
  EXPECT_TRUE(ReadFile(file, buffer, 2, nullptr, nullptr));  // no count pointer
  EXPECT_EQ(std::string(buffer, 2), "23");
  // The failure value could also be the low half of a valid position in a huge file, so the error
  // code is what confirms the failure.
  EXPECT_EQ(SetFilePointer(file, -5, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_FALSE(CloseHandle(file));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(KernelFiles, BackslashesSeparateFolders) {
  Put("data.bin", "x");
  std::string name = Path("data.bin");
  // The index just past the folder's name is the slash that Path inserted; the folder's own
  // slashes stay, so the name mixes both kinds.
  name[FFolder.size()] = '\\';
  const HANDLE file = Open(name);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
}

TEST_F(KernelFiles, FailuresGiveTheInvalidHandleAndTheirError) {
  // No test data is put here, so data.bin does not exist either: disposition 0 must be reported as
  // a bad parameter in preference to a missing file.
  struct Case {
    std::string Name;
    DWORD Disposition;
    DWORD Error;
  } cases[] = {
      {Path("missing.bin"), OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {Path("missing/x.bin"), OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {FFolder, OPEN_EXISTING, ERROR_ACCESS_DENIED},  // a folder
      {"", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {Path("data.bin"), 0, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Cleared so that a case cannot pass on the error left by the one before it.
    SetLastError(0);
    EXPECT_EQ(Open(c.Name, c.Disposition), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.Error);
  }
}

TEST_F(KernelFiles, FileCallsOnAnEventOrAnUnknownHandleFail) {
  const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, 0u);
  // One handle is live but of the wrong kind, the other is an arbitrary number; both must be
  // refused with the same error.
  for (HANDLE handle : {event, HANDLE{0x7777}}) {
    char buffer[1];
    EXPECT_FALSE(ReadFile(handle, buffer, 1, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetFileSize(handle, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(SetFilePointer(handle, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  }
  const size_t open = OpenKernelHandleCount();
  EXPECT_TRUE(CloseHandle(event));
  EXPECT_EQ(OpenKernelHandleCount(), open - 1);
  // Failure to create an event is 0, whereas CreateFileW answers INVALID_HANDLE_VALUE.
  EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, u"named"), 0u);
}

TEST_F(KernelFiles, EventsAreDistinctHandles) {
  const HANDLE a = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  const HANDLE b = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EXPECT_NE(a, b);
  CloseHandle(a);
  const HANDLE c = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EXPECT_NE(c, a);  // never reused
  CloseHandle(b);
  CloseHandle(c);
}

TEST(CurrentDirectory, AOneCharacterBufferAsksForTheLengthWithTheTerminator) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const WideString expected = Utf8ToWide(cwd);
  char16_t one[1];
  // The two results count differently: for "/tmp" a buffer that is too small yields 5, terminator
  // included, and one of 5 characters yields 4.
  const DWORD needed = GetCurrentDirectoryW(1, one);
  EXPECT_EQ(needed, expected.size() + 1);
  WideString buffer(needed, u'\0');
  EXPECT_EQ(GetCurrentDirectoryW(needed, buffer.data()), expected.size());
  // Drops the terminator's place, which would otherwise make the strings differ.
  buffer.resize(expected.size());
  EXPECT_EQ(buffer, expected);
}

}  // namespace
