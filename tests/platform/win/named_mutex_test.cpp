#include "platform/win/named_mutex.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/rtl/text.h"
#include "platform/win/special_folders.h"
#include "tests/platform/win/holding_child.h"
#include "tests/platform/win/temp_folder_scope.h"
#include "tests/player/agent/agent_client.h"

namespace named_mutex_test {

// Opens the mutex and closes the handle again: whether it exists now.
bool MutexExists(const char16_t* name) {
  uint32_t error = 0;
  const THandle handle = OpenMutexW(SYNCHRONIZE, false, name, error);
  if (handle != 0) CloseHandle(handle);
  return handle != 0;
}

// The lock file of the mutex.
bool LockFileExists(const std::string& name) {
  struct stat st;
  return ::lstat((WideToUtf8(GetUserTempPath()) + "mutexes/" + name).c_str(), &st) == 0;
}

class NamedMutexTest : public ::testing::Test {
 protected:
  TTempFolderScope temp;
};

TEST_F(NamedMutexTest, AMutexExistsWhileAnyHandleIsOpen) {
  uint32_t error = 0;
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, false, u"TestOnlyMutex1", error), 0u);
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  const THandle first = CreateMutexW(nullptr, false, u"TestOnlyMutex1", error);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(error, ERROR_SUCCESS);
  const THandle second = CreateMutexW(nullptr, false, u"TestOnlyMutex1", error);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(error, ERROR_ALREADY_EXISTS);
  const THandle opened = OpenMutexW(SYNCHRONIZE, false, u"TestOnlyMutex1", error);
  ASSERT_NE(opened, 0u);
  EXPECT_EQ(error, ERROR_SUCCESS);
  EXPECT_FALSE(MutexExists(u"TestOnlyMutex2"));  // names are apart
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_FAILED);  // nothing waits on a mutex here

  EXPECT_TRUE(CloseHandle(first));
  EXPECT_TRUE(CloseHandle(second));
  EXPECT_TRUE(MutexExists(u"TestOnlyMutex1"));
  EXPECT_TRUE(LockFileExists("TestOnlyMutex1"));
  EXPECT_TRUE(CloseHandle(opened));
  EXPECT_FALSE(CloseHandle(opened));
  // The last handle takes the file with it.
  EXPECT_FALSE(LockFileExists("TestOnlyMutex1"));
  EXPECT_FALSE(MutexExists(u"TestOnlyMutex1"));
  const THandle again = CreateMutexW(nullptr, false, u"TestOnlyMutex1", error);
  EXPECT_EQ(error, ERROR_SUCCESS);
  EXPECT_TRUE(MutexExists(u"TestOnlyMutex1"));
  CloseHandle(again);
  EXPECT_FALSE(LockFileExists("TestOnlyMutex1"));
}

// Another process sees the mutex while it holds a handle, and its end,
// however it comes, ends the mutex; programs it starts do not hold it.
TEST_F(NamedMutexTest, ProcessesShareTheMutexAndItEndsWithItsLastHolder) {
  THoldingChild holder([] {
    uint32_t error = 0;
    const THandle handle = CreateMutexW(nullptr, false, u"PlayerRuns0001", error);
    return handle != 0 && error == ERROR_SUCCESS;
  });
  EXPECT_TRUE(holder.Holds());
  uint32_t error = 0;
  const THandle mine = CreateMutexW(nullptr, false, u"PlayerRuns0001", error);
  EXPECT_EQ(error, ERROR_ALREADY_EXISTS);
  CloseHandle(mine);
  EXPECT_TRUE(MutexExists(u"PlayerRuns0001"));
  ASSERT_TRUE(holder.Kill());
  EXPECT_FALSE(MutexExists(u"PlayerRuns0001"));
  // A killed holder leaves the file; the next last holder removes it.
  EXPECT_TRUE(LockFileExists("PlayerRuns0001"));

  // A program started while the handle is open does not keep the mutex.
  TAgentScope agent;
  agent.UseCue();
  const THandle held = CreateMutexW(nullptr, false, u"PlayerRuns0001", error);
  ASSERT_NE(held, 0u);
  int start_error = 0;
  const THandle child = StartProcess({Utf8ToWide(AgentProgram())}, u"", start_error);
  ASSERT_NE(child, 0u) << start_error;
  TAgentRecord record;
  ASSERT_TRUE(agent.WaitForRecord(GetProcessId(child), record));
  CloseHandle(held);
  EXPECT_FALSE(MutexExists(u"PlayerRuns0001"));
  EXPECT_FALSE(LockFileExists("PlayerRuns0001"));
  agent.Cue(0);
  EXPECT_EQ(WaitForSingleObject(child, 20000), WAIT_OBJECT_0);
  CloseHandle(child);
}

TEST_F(NamedMutexTest, RefusedNamesOwnersAndPlaces) {
  const WideString refused[] = {u"", u".", u"..", u"a/b", u"a\\b", u"Global\\Name", WideString(u"a\0b", 3),
                                WideString(256, u'm')};
  for (const WideString& name : refused) {
    SCOPED_TRACE(WideToUtf8(name));
    uint32_t error = 0;
    EXPECT_EQ(CreateMutexW(nullptr, false, name, error), 0u);
    EXPECT_EQ(error, ERROR_INVALID_NAME);
    EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, false, name, error), 0u);
    EXPECT_EQ(error, ERROR_INVALID_NAME);
  }
  uint32_t error = 0;
  THandle handle = CreateMutexW(nullptr, false, WideString(255, u'm'), error);
  EXPECT_NE(handle, 0u);
  CloseHandle(handle);
  EXPECT_EQ(CreateMutexW(nullptr, true, u"Owned", error), 0u);  // owning is not offered
  EXPECT_EQ(error, ERROR_INVALID_PARAMETER);

  // Only the user's own private folder and own regular files hold mutexes.
  const std::string folder = WideToUtf8(GetUserTempPath()) + "mutexes";
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(CreateMutexW(nullptr, false, u"Shown", error), 0u);
  EXPECT_EQ(error, ERROR_ACCESS_DENIED);
  ::chmod(folder.c_str(), 0700);
  ASSERT_EQ(::symlink("/etc/passwd", (folder + "/Linked").c_str()), 0);
  ASSERT_EQ(::mkdir((folder + "/Folder").c_str(), 0700), 0);
  for (const char16_t* name : {u"Linked", u"Folder"}) {
    SCOPED_TRACE(WideToUtf8(name));
    EXPECT_EQ(CreateMutexW(nullptr, false, name, error), 0u);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
  }
  handle = CreateMutexW(nullptr, false, u"Shown", error);
  EXPECT_NE(handle, 0u);
  CloseHandle(handle);
}

}  // namespace named_mutex_test
