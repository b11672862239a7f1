/*
 * Drives the Host... file functions that stand in for the system's, with a content manager and one
 * test control behind them. A name below the control's memory URL is offered to its Async handler
 * first, and a stream handed over there is read, sized, moved and closed through a fake handle.
 * Without such a stream the open goes on to the control's Base folder and then to the name as
 * given, which yields a handle of the system. The tests share the process-wide FlashHost() state,
 * so the fixture sets it up and clears it around each one.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "flash-host/memory_url.h"
#include "flash-host/substituted_imports.h"
#include "platform/flash/kernel_files.h"
#include "platform/rtl/exception.h"
#include "tests/flash-host/control_test_support.h"

using namespace flash_test;

namespace {

HANDLE Open(const WideString& name) { return HostCreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, 0); }

// The process's content manager with one control that has loaded movie 1.
class FileSubstitutes : public ::testing::Test {
 protected:
  // World and Control are declared further down but are initialized before this body runs, so the
  // binding functions are in place and the control exists when the manager is made.
  FileSubstitutes() {
    FlashHost().ContentManager = std::make_unique<TContentManager>();
    std::unique_ptr<TStream> movie;
    FlashHost().ContentManager->LoadMovieUsingStream(Control, false, -1, movie);
  }
  // Drops the manager while Control and World are still alive, since members are destroyed only
  // after this body.
  ~FileSubstitutes() override { FlashHost().ContentManager.reset(); }

  // The Async handler hands over a stream holding text, positioned at its end.
  void ServeAsync(const std::string& text) {
    // The text is captured by value because the handler outlives the call. Each open gets a new
    // stream; Handed only observes the latest one and dangles once that stream is destroyed.
    Control->OnLoadExternalResourceAsync = [text, this](const WideString&, std::unique_ptr<TStream>& stream) {
      auto memory = std::make_unique<TMemoryStream>();
      WriteText(*memory, text);
      Handed = memory.get();
      stream = std::move(memory);
    };
  }

  TBindingWorld World;
  std::shared_ptr<TTestControl> Control = std::make_shared<TTestControl>();
  TStream* Handed = nullptr;
};

TEST_F(FileSubstitutes, AFakeHandleReadsSeeksAndSizesItsStreamFromTheStart) {
  ServeAsync("0123456789");
  const HANDLE file = Open(Beside(1, "data/x.bin"));
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Control->Calls().back(), "LoadAsync data/x.bin");
  char buffer[4] = {};
  // The count pointer may be null even without an overlapped structure. The stream was handed over
  // at its end, so reading "012" also shows that the open moved it back to the start.
  EXPECT_EQ(HostReadFile(file, buffer, 3, nullptr, nullptr), TRUE);  // no count pointer
  EXPECT_EQ(std::string(buffer, 3), "012");
  DWORD high = 99;
  EXPECT_EQ(HostGetFileSize(file, &high), 10u);
  EXPECT_EQ(high, 0u);
  int64_t size = 0;
  EXPECT_EQ(HostGetFileSizeEx(file, &size), TRUE);
  EXPECT_EQ(size, 10);
  LONG position_high = 77;
  // Ten bytes less 3 gives position 7. The 77 passed in as the high word has no part in the result
  // and is overwritten with 0.
  EXPECT_EQ(HostSetFilePointer(file, -3, &position_high, FILE_END), 7u);
  EXPECT_EQ(position_high, 0);
  int64_t position = 0;
  // Only the low 32 bits of the distance count.
  EXPECT_EQ(HostSetFilePointerEx(file, 0x1'0000'0002, &position, FILE_BEGIN), TRUE);
  EXPECT_EQ(position, 2);
  DWORD read = 0;
  // Reads on from position 2, which ties the seek to the data and not just to the position it
  // reported.
  EXPECT_EQ(HostReadFile(file, buffer, 4, &read, nullptr), TRUE);
  EXPECT_EQ(std::string(buffer, read), "2345");
  EXPECT_EQ(HostSetFilePointer(file, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
}

// As the system's seek of a file: a position before the start is refused and
// the position stays, so the next read goes on where the last one ended.
TEST_F(FileSubstitutes, ASeekBeforeTheStartIsRefusedAndThePositionStays) {
  ServeAsync("0123456789");
  struct Case {
    const char* Name;
    bool Ex;
    LONG Distance;
    DWORD Method;
    bool Refused;
  } cases[] = {
      {"from the beginning", false, -32, FILE_BEGIN, true},
      {"from the current position", false, -5, FILE_CURRENT, true},
      {"from the end", false, -11, FILE_END, true},
      {"Ex, from the beginning", true, -32, FILE_BEGIN, true},
      {"Ex, from the current position", true, -5, FILE_CURRENT, true},
      {"Ex, from the end", true, -11, FILE_END, true},
      {"to the start exactly", false, -4, FILE_CURRENT, false},
      {"Ex, to the start exactly", true, -10, FILE_END, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const HANDLE file = Open(Beside(1, "a"));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char buffer[32];
    DWORD read = 0;
    ASSERT_EQ(HostReadFile(file, buffer, 4, &read, nullptr), TRUE);
    ::SetLastError(0);
    if (c.Ex) {
      // A marker value: a refused seek must leave the caller's variable alone, so 77 has to
      // survive, while a successful one replaces it with 0.
      int64_t position = 77;
      EXPECT_EQ(HostSetFilePointerEx(file, c.Distance, &position, c.Method), c.Refused ? FALSE : TRUE);
      EXPECT_EQ(position, c.Refused ? 77 : 0);
    } else {
      LONG high = 77;
      EXPECT_EQ(HostSetFilePointer(file, c.Distance, &high, c.Method), c.Refused ? INVALID_SET_FILE_POINTER : 0u);
      EXPECT_EQ(high, c.Refused ? 77 : 0);
    }
    EXPECT_EQ(::GetLastError(), c.Refused ? ERROR_NEGATIVE_SEEK : 0u);
    ASSERT_EQ(HostReadFile(file, buffer, sizeof buffer, &read, nullptr), TRUE);
    // After a refusal the position is still 4 and the remaining six bytes come back; after a seek
    // to the start all ten do.
    EXPECT_EQ(std::string(buffer, read), c.Refused ? "456789" : "0123456789");
    EXPECT_EQ(HostCloseHandle(file), TRUE);
  }
}

TEST_F(FileSubstitutes, ClosingRaisesTheUnloadEventOnceWithTheStreamBeforeItGoes) {
  ServeAsync("abc");
  std::string seen;
  Control->OnUnloadExternalResourceAsync = [&](TStream& stream) {
    // The handler must see the very object that the load handler gave away, not a copy, so that a
    // host can recognise its own stream.
    EXPECT_EQ(&stream, Handed);
    stream.SetPosition(0);
    char buffer[3];
    stream.ReadBuffer(buffer, 3);  // still whole
    seen.assign(buffer, 3);
  };
  const HANDLE file = Open(Beside(1, "a"));
  // Counted after the open, so the handle's own kernel object is included and closing must lower
  // the number by one.
  const size_t open = OpenKernelHandleCount();
  EXPECT_EQ(HostCloseHandle(file), TRUE);
  EXPECT_EQ(seen, "abc");
  EXPECT_EQ(OpenKernelHandleCount(), open - 1);  // the event is closed
  EXPECT_EQ(HostCloseHandle(file), FALSE);       // now an unknown handle of the system
  std::vector<std::string> calls = Control->Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Unload"), 1);
}

TEST_F(FileSubstitutes, OpensFallBackToBaseThenToTheNameAsGiven) {
  // mkdtemp writes the unique name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/vlr-fake-files-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  mkdir((folder + "/img").c_str(), 0700);
  FILE* f = std::fopen((folder + "/img/a.txt").c_str(), "wb");
  std::fputs("on disk", f);
  std::fclose(f);
  // No Async handler is set in this test, so the control declines and every memory URL goes on to
  // the file lookup. Base has no trailing separator; the open has to supply it.
  Control->Base = W(folder);
  struct Case {
    const char* Name;
    WideString Path;
    bool Opens;
  } cases[] = {
      {"below Base, with slashes", Beside(1, "img/a.txt"), true},
      {"below Base, with backslashes", Beside(1, "img\\a.txt"), true},
      {"not below Base", Beside(1, "img/b.txt"), false},
      {"a memory URL of no control: the name as given", Beside(9, "img/a.txt"), false},
      {"any other name: as given", W(folder + "/img/a.txt"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const HANDLE file = Open(c.Path);
    ASSERT_EQ(file != INVALID_HANDLE_VALUE, c.Opens);
    if (!c.Opens) {
      EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
      continue;
    }
    char buffer[16];
    DWORD read = 0;
    EXPECT_EQ(HostReadFile(file, buffer, sizeof buffer, &read, nullptr), TRUE);
    EXPECT_EQ(std::string(buffer, read), "on disk");
    // From here the handle is the system's own, and the same substitutes must pass it through: "on
    // disk" has 7 bytes, and a seek to 2 and then 1 further gives 3.
    EXPECT_EQ(HostGetFileSize(file, nullptr), 7u);
    int64_t size = 0;
    EXPECT_EQ(HostGetFileSizeEx(file, &size), TRUE);
    EXPECT_EQ(size, 7);
    EXPECT_EQ(HostSetFilePointer(file, 2, nullptr, FILE_BEGIN), 2u);
    int64_t position = 0;
    EXPECT_EQ(HostSetFilePointerEx(file, 1, &position, FILE_CURRENT), TRUE);
    EXPECT_EQ(position, 3);
    EXPECT_EQ(HostCloseHandle(file), TRUE);
  }
  const std::string ansi = folder + "/img/a.txt";
  const HANDLE file = HostCreateFileA(ansi.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, 0);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  HostCloseHandle(file);
  // The file goes first and then the folders from the inside out, because rmdir removes only empty
  // ones.
  std::remove((folder + "/img/a.txt").c_str());
  rmdir((folder + "/img").c_str());
  rmdir(folder.c_str());
}

TEST_F(FileSubstitutes, AnAsyncHandlerThatRaisesLeavesTheOpenToTheFiles) {
  // The exception must stay inside the open, whose caller only knows handles. It counts as no
  // stream; with Base empty and no such file on disk, the result is an invalid handle.
  Control->OnLoadExternalResourceAsync = [](const WideString&, std::unique_ptr<TStream>&) {
    throw EReadError(u"broken");
  };
  EXPECT_EQ(Open(Beside(1, "a")), INVALID_HANDLE_VALUE);
}

TEST_F(FileSubstitutes, URLMonikersComeFromTheManager) {
  std::shared_ptr<IMoniker> moniker;
  EXPECT_EQ(HostCreateURLMoniker(nullptr, u"http://host/a", moniker), S_OK);
  EXPECT_NE(std::dynamic_pointer_cast<IBinding>(moniker), nullptr);  // a TMyMoniker, not the system's
}

// A fake handle cannot be closed while another thread reads it: readers see
// whole reads or a failure, never a freed stream.
TEST_F(FileSubstitutes, ClosingWhileOtherThreadsReadIsSafe) {
  // One repeated letter makes the check independent of position. The three readers share the
  // handle's position, so none can tell which part it will get, but a byte other than 'q' would
  // mean the buffer was not filled from the stream.
  const std::string text(4096, 'q');
  ServeAsync(text);
  for (int round = 0; round < 20; ++round) {
    const HANDLE file = Open(Beside(1, "a"));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
      readers.emplace_back([&] {
        char buffer[64];
        DWORD read = 0;
        // The loop ends only when a read fails, which happens once the handle is closed. Until
        // then a read of 0 bytes means the end of the text, and the seek back to 0 keeps the
        // readers busy; a seek that comes after the close fails, and the next read ends the loop.
        while (HostReadFile(file, buffer, sizeof buffer, &read, nullptr) == TRUE) {
          if (read > 0 && buffer[0] != 'q') ++bad;
          if (read == 0) HostSetFilePointer(file, 0, nullptr, FILE_BEGIN);
        }
      });
    }
    std::thread closer([&] { HostCloseHandle(file); });
    closer.join();
    // All readers are joined before the next round opens a file, so none can go on reading with a
    // handle value that has been given out again.
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(bad, 0);
  }
}

}  // namespace
