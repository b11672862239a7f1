/*
 * Exercises the registry store in its file form, through the TRegistry class and through the
 * static store calls beneath it. Each test works in a private folder, so the tests can overwrite
 * the store file by hand, inspect its text and inject faults without touching one another. Child
 * processes stand in for competing, killed and failing writers, since the store is shared between
 * processes through its file. A fault set for a root stays until it is cleared, so tests that go
 * on writing switch it off first.
 */
#include "platform/win/registry.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/rtl/text.h"
#include "tests/platform/win/registry_sandbox.h"

namespace {

// Binary mode keeps line ends as they are, so contents can be compared byte for byte. A file that
// cannot be opened reads as an empty string.
std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is closed at the end of the statement, so the content is in the file before
// the next step reads it.
void WriteFile(const std::string& name, const std::string& content) {
  std::ofstream(name, std::ios::binary | std::ios::trunc) << content;
}

class RegistryTest : public ::testing::Test {
 protected:
  // The framework makes a new fixture object for each test, so every test starts with an empty
  // folder that is removed when it ends.
  TRegistrySandbox sandbox;
};

TEST_F(RegistryTest, TypedValuesSurviveTheFileForm) {
  // The samples hold what a line-based text file could break: quotes, backslashes, line ends, and
  // characters of two, three and four UTF-8 bytes. The last one starts with half a surrogate pair,
  // which has no valid UTF-8 form and must still come back unchanged.
  const WideString texts[] = {u"", u"plain", u"quote \" and \\ back", u"line\r\nbreak\ttab",
                              u"\u00e4\u20ac\U0001F600", WideString(1, char16_t(0xD800)) + u"x"};
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(u"\\Software\\Test", true));
    for (size_t i = 0; i < std::size(texts); ++i) reg.WriteString(u"t" + Utf8ToWide(std::to_string(i)), texts[i]);
    reg.WriteInteger(u"int", -2);
    reg.WriteFloat(u"float", 1.5);
  }
  // Another process's view: the same content written back under a new inode.
  const std::string content = ReadFile(sandbox.File(HKEY_CURRENT_USER));
  WriteFile(sandbox.File(HKEY_CURRENT_USER) + ".copy", content);
  ASSERT_EQ(std::rename((sandbox.File(HKEY_CURRENT_USER) + ".copy").c_str(), sandbox.File(HKEY_CURRENT_USER).c_str()), 0);

  TRegistry reg;
  // The key was written as \Software\Test, so this also checks that a leading backslash is dropped
  // and that letter case does not matter. The value names below change from t to T for the same
  // reason.
  ASSERT_TRUE(reg.OpenKeyReadOnly(u"SOFTWARE\\TEST"));
  for (size_t i = 0; i < std::size(texts); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reg.ReadString(u"T" + Utf8ToWide(std::to_string(i))), texts[i]);
  }
  EXPECT_EQ(reg.ReadInteger(u"int"), -2);
  EXPECT_EQ(reg.ReadFloat(u"float"), 1.5);
  uint8_t bytes[8];
  ASSERT_EQ(reg.ReadBinaryData(u"float", bytes, 8), 8);
  // 1.5 as a double is 0x3FF8000000000000. Stored with the low byte first, its only bytes that are
  // not zero, F8 and 3F, come last.
  const uint8_t expected[8] = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
  EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);
  // An integer is stored as its 32-bit two's complement in hexadecimal, so -2 becomes fffffffe.
  EXPECT_NE(content.find("\"int\"=dword:fffffffe\n"), std::string::npos);
  EXPECT_NE(content.find("\"float\"=binary:000000000000f83f\n"), std::string::npos);
}

TEST_F(RegistryTest, ReadsAHandWrittenStore) {
  WriteFile(sandbox.File(HKEY_CURRENT_USER),
            "Vantor Registry 1\n"
            "[\"Software\\\\Classes\\\\.qxefile\"]\n"
            "@=sz:\"Kestrova.File\"\n"
            "\"Count\"=dword:0000002a\n"
            "this line is damaged\n"
            "\"Name\"=sz:\"a\\u000Ab\"\n");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(u"software\\classes\\.QXEFILE\\"));
  EXPECT_EQ(reg.ReadString(u""), u"Kestrova.File");
  EXPECT_EQ(reg.ReadInteger(u"count"), 42);
  EXPECT_EQ(reg.ReadString(u"Name"), u"a\nb");
  // Software has no line of its own in the file. It exists because a stored path runs through it.
  EXPECT_TRUE(reg.KeyExists(u"Software"));
  EXPECT_FALSE(reg.KeyExists(u"Software\\Other"));
}

// A store saved by an editor with a byte-order mark or CRLF line ends reads
// as written, and the next change keeps its values.
TEST_F(RegistryTest, ByteOrderMarkAndCrlfLineEndsRead) {
  const std::string lines[] = {"Vantor Registry 1", "[\"Software\\\\Test\"]", "\"Name\"=sz:\"value\"",
                               "\"Count\"=dword:0000002a", "\"Bytes\"=binary:0102"};
  const struct {
    const char* name;
    const char* bom;
    const char* eol;
  } forms[] = {{"LF", "", "\n"}, {"CRLF", "", "\r\n"}, {"BOM", "\xEF\xBB\xBF", "\n"}, {"BOM CRLF", "\xEF\xBB\xBF", "\r\n"}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    // All four forms hold the same five lines, so a difference in what is read can only come from
    // the mark or the line ends.
    std::string content = form.bom;
    for (const std::string& line : lines) content += line + form.eol;
    WriteFile(sandbox.File(HKEY_CURRENT_USER), content);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(u"Software\\Test", false));
    EXPECT_EQ(reg.ReadString(u"Name"), u"value");
    EXPECT_EQ(reg.ReadInteger(u"Count"), 42);
    uint8_t bytes[2] = {};
    EXPECT_EQ(reg.ReadBinaryData(u"Bytes", bytes, 2), 2);
    EXPECT_EQ(bytes[1], 2);
    // The change makes the store write its file again. If the first line had not been recognised,
    // the file would have been moved aside as unreadable, the old values would be gone and a .bad
    // file would exist.
    reg.WriteInteger(u"Added", 1);
    EXPECT_EQ(reg.ReadString(u"Name"), u"value");
    EXPECT_FALSE(std::filesystem::exists(sandbox.File(HKEY_CURRENT_USER) + ".bad"));
  }
}

// A store that does not read is kept aside on the next change, each one
// under a name of its own.
TEST_F(RegistryTest, UnreadableStoresAreKeptAsideWithoutOverwriting) {
  const std::string store = sandbox.File(HKEY_CURRENT_USER);
  const std::string names[] = {store + ".bad", store + ".bad.1", store + ".bad.2"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::string damaged = "Some other format " + std::to_string(i) + "\n";
    WriteFile(store, damaged);
    TRegistry reg;
    // An unreadable store answers like an empty one. The change that moves it aside is the key
    // creation on the next line.
    EXPECT_FALSE(reg.KeyExists(u"Software"));
    ASSERT_TRUE(reg.OpenKey(u"Software\\Test", true));
    reg.WriteInteger(u"v", i);
    EXPECT_EQ(ReadFile(names[i]), damaged);
  }
  // The first copy is read once more after the later rounds, to show that they took new names and
  // did not write over it.
  EXPECT_EQ(ReadFile(names[0]), "Some other format 0\n");
}

// Every key is stored with its full path: deep or long paths are refused
// with their own result, and a stored one is dropped when read.
TEST_F(RegistryTest, KeyPathsAreBoundedInDepthAndLength) {
  // Joins equal parts with single backslashes: three parts of length 2 give kk\kk\kk, which is 8
  // characters long.
  const auto path_of = [](size_t parts, size_t part_length) {
    WideString path;
    for (size_t i = 0; i < parts; ++i) path += (i ? u"\\" : u"") + WideString(part_length, u'k');
    return path;
  };
  // Each limit is tried at its last allowed value and one past it, with the other measure kept
  // small so that only one limit can refuse the path. The last path is far past the depth limit
  // and also has a backslash at both ends.
  const struct {
    WideString path;
    int32_t result;
  } cases[] = {
      {path_of(RegistryStore::kMaxKeyDepth, 1), ERROR_SUCCESS},
      {path_of(RegistryStore::kMaxKeyDepth + 1, 1), ERROR_FILENAME_EXCED_RANGE},
      {path_of(1, RegistryStore::kMaxKeyPathLength), ERROR_SUCCESS},
      {path_of(1, RegistryStore::kMaxKeyPathLength + 1), ERROR_FILENAME_EXCED_RANGE},
      {u"\\" + path_of(4000, 1) + u"\\", ERROR_FILENAME_EXCED_RANGE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.size());
    EXPECT_EQ(RegistryStore::CreateKey(HKEY_CURRENT_USER, c.path), c.result);
    // A refused path must leave nothing behind, so opening it afterwards finds no key.
    EXPECT_EQ(RegistryStore::OpenKey(HKEY_CURRENT_USER, c.path),
              c.result == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    TRegistry reg;
    EXPECT_EQ(reg.OpenKey(c.path, true), c.result == ERROR_SUCCESS);
  }
  // A hand-made store line of 4,000 parts adds no key.
  std::string line = "[\"";
  // The store file doubles each backslash, and the C++ literal doubles it once more, hence four
  // characters here for one separator.
  for (int i = 0; i < 4000; ++i) line += i ? "\\\\k" : "k";
  WriteFile(sandbox.File(HKEY_CURRENT_USER), "Vantor Registry 1\n" + line + "\"]\n\"v\"=dword:00000001\n");
  // Not even the first part of the dropped path may appear as a key.
  EXPECT_EQ(RegistryStore::OpenKey(HKEY_CURRENT_USER, u"k"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegistryStore::CreateKey(HKEY_CURRENT_USER, u"Software"), ERROR_SUCCESS);
  // The long line alone is about 12,000 bytes, so a file under 100 bytes shows that the change did
  // not carry it along.
  EXPECT_LT(ReadFile(sandbox.File(HKEY_CURRENT_USER)).size(), 100u);
}

TEST_F(RegistryTest, WrongTypesAndMissingValuesRaiseTheFrameworkMessages) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"Software\\Test", true));
  reg.WriteString(u"text", u"12");
  // A missing string reads as empty, while a missing integer raises an exception further down.
  EXPECT_EQ(reg.ReadString(u"missing"), u"");
  EXPECT_EQ(reg.GetDataType(u"missing"), TRegDataType::REG_NONE);
  EXPECT_EQ(reg.GetDataType(u"TEXT"), TRegDataType::REG_SZ);
  try {
    reg.ReadInteger(u"text");
    // Reached only when no exception came. FAIL leaves the test at once.
    FAIL();
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), u"Invalid data type for 'text'");
  }
  EXPECT_THROW(reg.ReadInteger(u"missing"), ERegistryException);
  EXPECT_THROW(reg.ReadFloat(u"text"), ERegistryException);
  EXPECT_TRUE(reg.DeleteValue(u"Text"));
  // Value names ignore case, so the call above already removed this value and a second removal
  // reports false.
  EXPECT_FALSE(reg.DeleteValue(u"text"));
}

TEST_F(RegistryTest, FaultsDenyOrBlockChanges) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"Software\\Test", true));
  reg.WriteInteger(u"v", 1);

  RegistryStore::SetFault(HKEY_CURRENT_USER, TRegFault::ReadOnly);
  // Opening without the create flag still asks for write access, so it fails on a read-only root
  // even though the key exists. The read-only open after it succeeds.
  EXPECT_FALSE(reg.OpenKey(u"Software\\Test", false));  // full access cannot be granted
  ASSERT_TRUE(reg.OpenKeyReadOnly(u"Software\\Test"));
  EXPECT_EQ(reg.ReadInteger(u"v"), 1);
  EXPECT_THROW(reg.WriteInteger(u"v", 2), ERegistryException);

  RegistryStore::SetFault(HKEY_CURRENT_USER, TRegFault::Deny);
  EXPECT_FALSE(reg.OpenKeyReadOnly(u"Software\\Test"));
  EXPECT_FALSE(reg.KeyExists(u"Software\\Test"));
}

// A change that cannot be stored (the commit fails as a crash would, the
// lock file cannot be taken) leaves the old store whole, on disk and in
// memory, and the next change goes through.
TEST_F(RegistryTest, AFailedChangeLeavesTheOldStoreWhole) {
  const struct {
    TRegFault fault;
    int32_t result;
  } cases[] = {{TRegFault::FailCommit, ERROR_WRITE_FAULT}, {TRegFault::FailLock, ERROR_LOCK_VIOLATION}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(u"Software\\Test", true));
    // The second round finds "new" left by the first, so the old value has to be written again
    // before the file is remembered for comparison.
    reg.WriteString(u"keep", u"old");
    const std::string before = ReadFile(sandbox.File(HKEY_CURRENT_USER));

    RegistryStore::SetFault(HKEY_CURRENT_USER, c.fault);
    EXPECT_THROW(reg.WriteString(u"keep", u"new"), ERegistryException);
    TRegValue value;
    value.Type = TRegDataType::REG_SZ;
    value.Text = u"new";
    // The exception above shows only that the write failed. The direct store call tells which
    // result each fault gives.
    EXPECT_EQ(RegistryStore::SetValue(HKEY_CURRENT_USER, u"Software\\Test", u"keep", value), c.result);
    EXPECT_EQ(RegistryStore::CreateKey(HKEY_CURRENT_USER, u"Software\\Other"), c.result);
    EXPECT_EQ(ReadFile(sandbox.File(HKEY_CURRENT_USER)), before);
    EXPECT_EQ(reg.ReadString(u"keep"), u"old");  // memory does not hold the lost change

    RegistryStore::SetFault(HKEY_CURRENT_USER, TRegFault::None);
    reg.WriteString(u"keep", u"new");
    EXPECT_EQ(reg.ReadString(u"keep"), u"new");
  }
}

// A signal that interrupts the wait for the lock file: the writer waits
// again and stores its change.
TEST_F(RegistryTest, AnInterruptedLockWaitWaitsAgain) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"Software\\Test", true));
  RegistryStore::SetFault(HKEY_CURRENT_USER, TRegFault::InterruptLock);
  // A write that gave up after the interruption would raise an exception here and fail the test.
  reg.WriteString(u"keep", u"new");
  RegistryStore::SetFault(HKEY_CURRENT_USER, TRegFault::None);
  EXPECT_EQ(reg.ReadString(u"keep"), u"new");
}

// Temporary files of writers that died (a failed commit, a writer killed
// mid-write, a name left by another process) go with the next change.
TEST_F(RegistryTest, TemporaryFilesOfKilledWritersGoWithTheNextChange) {
  const std::string store = sandbox.File(HKEY_CURRENT_USER);
  const auto temp_files = [&] {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(sandbox.Folder())) {
      // rfind with start position 0 matches only at the beginning of the name, so this tests for a
      // prefix. The comparison counts as 0 or 1 in the sum.
      count += entry.path().filename().string().rfind("HKEY_CURRENT_USER.reg.new.", 0) == 0;
    }
    return count;
  };
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(u"Software\\Test", true));
    // The large value makes the store file longer to write, which gives the signal a better chance
    // of landing in the middle of a write.
    reg.WriteString(u"big", WideString(20000, u'x'));
  }
  // Writers killed while they write.
  int status = 0;
  for (int round = 0; round < 5; ++round) {
    // The pipe tells the parent when the writer is really at work. Without it the kill could
    // arrive before the first change.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      ::close(ready[0]);
      TRegistry reg;
      // The child has to leave through _exit: an ordinary return would run the rest of the test
      // twice and remove the sandbox folder that the parent still uses.
      if (!reg.OpenKey(u"Software\\Test", true)) ::_exit(1);
      for (int i = 0;; ++i) {
        reg.WriteInteger(u"n", i);
        // The byte is sent after the fourth change, and the loop then runs on without end until
        // the signal stops it.
        if (i == 3) (void)!::write(ready[1], "x", 1);
      }
    }
    ::close(ready[1]);
    char byte;
    // The parent has closed its own writing end, so a child that dies early makes this read return
    // 0 and fail instead of waiting for ever.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::kill(writer, SIGKILL);
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  }
  // A writer in another process that fails before its rename, as a crash would.
  const pid_t failing = ::fork();
  ASSERT_GE(failing, 0);
  if (failing == 0) {
    // The fault is set after the fork, so it exists only in the child's memory and the parent's
    // later change is not affected. The key already exists, so opening it has nothing to commit
    // and is expected to succeed.
    RegistryStore::SetFault(HKEY_CURRENT_USER, TRegFault::FailCommit);
    TRegistry reg;
    const bool ok = reg.OpenKey(u"Software\\Test", true);
    try {
      reg.WriteInteger(u"lost", 1);
    } catch (const ERegistryException&) {
    }
    ::_exit(ok ? 0 : 1);
  }
  ASSERT_EQ(::waitpid(failing, &status, 0), failing);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  WriteFile(store + ".new.999999999", "left by another process");
  // Two files are certain: the one the failed commit left and the one made by hand. Whether a
  // killed writer left one depends on where the signal hit it.
  EXPECT_GE(temp_files(), 2u);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"Software\\Test", true));
  reg.WriteInteger(u"after", 1);
  EXPECT_EQ(temp_files(), 0u);
  // The clean-up must take only the temporary files. The value stored before the killed writers is
  // still whole, and the change that failed to commit has not appeared.
  EXPECT_EQ(reg.ReadString(u"big"), WideString(20000, u'x'));
  EXPECT_FALSE(reg.ValueExists(u"lost"));
}

TEST_F(RegistryTest, WritersInTwoProcessesLoseNothing) {
  constexpr int kCount = 20;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TRegistry reg;
    bool ok = reg.OpenKey(u"Software\\Shared", true);
    // Both processes write to the same key under different names, so a value can go missing only
    // if one writer stores a file that lacks the other's latest change.
    for (int i = 0; ok && i < kCount; ++i) reg.WriteInteger(u"child" + Utf8ToWide(std::to_string(i)), i);
    ::_exit(ok ? 0 : 1);
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"Software\\Shared", true));
  for (int i = 0; i < kCount; ++i) reg.WriteInteger(u"parent" + Utf8ToWide(std::to_string(i)), i);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // 20 names from each process make 40. The count is taken after the child has ended, so its last
  // change is included.
  EXPECT_EQ(reg.GetValueNames().size(), 2u * kCount);
}

TEST_F(RegistryTest, RootsAreSeparateStores) {
  TRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey(u"Software\\Test", true));
  reg.WriteInteger(u"v", 7);
  reg.SetRootKey(HKEY_CURRENT_USER);
  EXPECT_FALSE(reg.KeyExists(u"Software\\Test"));
  // Without the create flag, a key known only to the other root is not opened.
  EXPECT_FALSE(reg.OpenKey(u"Software\\Test", false));
}

}  // namespace

namespace {

// Follows one key through the merged view: first it exists only for the machine, then a change
// made through the classes root puts a second value in front of it. The changes go to the user's
// store.
TEST(RegistryClassesRoot, IsTheUsersClassesOverTheMachines) {
  TRegistrySandbox sandbox;
  const WideString key = u"CLSID\\{X}\\InprocServer32";
  TRegValue text;
  text.Type = TRegDataType::REG_SZ;
  text.Text = u"machine";
  // The machine's classes, as an administrator's install leaves them.
  ASSERT_EQ(RegistryStore::CreateKey(HKEY_LOCAL_MACHINE, u"Software\\Classes\\" + key), ERROR_SUCCESS);
  ASSERT_EQ(RegistryStore::SetValue(HKEY_LOCAL_MACHINE, u"Software\\Classes\\" + key, u"", text), ERROR_SUCCESS);
  TRegValue read;
  EXPECT_EQ(RegistryStore::OpenKey(HKEY_CLASSES_ROOT, u"\\" + key), ERROR_SUCCESS);
  ASSERT_EQ(RegistryStore::QueryValue(HKEY_CLASSES_ROOT, key, u"", read), ERROR_SUCCESS);
  EXPECT_EQ(read.Text, u"machine");
  // A change through the classes root lands in the user's classes and hides
  // the machine's value.
  text.Text = u"user";
  ASSERT_EQ(RegistryStore::CreateKey(HKEY_CLASSES_ROOT, key), ERROR_SUCCESS);
  ASSERT_EQ(RegistryStore::SetValue(HKEY_CLASSES_ROOT, key, u"", text), ERROR_SUCCESS);
  ASSERT_EQ(RegistryStore::QueryValue(HKEY_CURRENT_USER, u"Software\\Classes\\" + key, u"", read), ERROR_SUCCESS);
  EXPECT_EQ(read.Text, u"user");
  ASSERT_EQ(RegistryStore::QueryValue(HKEY_CLASSES_ROOT, key, u"", read), ERROR_SUCCESS);
  EXPECT_EQ(read.Text, u"user");
  // The empty-named value now exists in both stores, but the merged list names it once.
  EXPECT_EQ(RegistryStore::ValueNames(HKEY_CLASSES_ROOT, key).size(), 1u);
  EXPECT_EQ(RegistryStore::QueryValue(HKEY_CLASSES_ROOT, u"CLSID\\{Y}", u"", read), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegistryStore::OpenKey(HKEY_CLASSES_ROOT, u"CLSID\\{Y}"), ERROR_FILE_NOT_FOUND);
}

}  // namespace
