/*
 * Checks, on real folders and links, how names are resolved below a base folder, where the
 * temporary and settings folders lie, and how resources are looked up. ResolveContainedPath yields
 * the path and ContainedPathRefusal the reason; the table tests run both on each row, so the two
 * must agree. The fixture gives each path test a new folder and removes it afterwards. Two of the
 * tests change environment variables, which the whole process shares.
 */
#include "platform/win/contained_path.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/text.h"
#include "platform/win/resources.h"
#include "platform/win/special_folders.h"

namespace {

namespace fs = std::filesystem;

class PathsTest : public ::testing::Test {
 protected:
  PathsTest() {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/vlr_paths_XXXXXX";
    folder = ::mkdtemp(pattern);
  }
  // remove_all deletes a link itself and does not follow it, so the links to /etc made below are
  // harmless here.
  ~PathsTest() override { fs::remove_all(folder); }
  std::string folder;
};

TEST_F(PathsTest, ContainedNamesStayInsideTheFolder) {
  fs::create_directories(folder + "/extract/sub");
  // One link leads out and one stays inside: a link is refused for where it leads, not for being a
  // link.
  fs::create_symlink("/etc", folder + "/extract/out");
  fs::create_symlink(folder + "/extract/sub", folder + "/extract/in");
  const WideString base = Utf8ToWide(folder + "/extract");
  const std::string out = "leads out of " + folder + "/extract through a link";
  // Both slashes separate parts and a "." part is dropped, so "media/./b.flv" gives media/b.flv.
  // "a\..\b" is refused although it would end up inside. The accepted files do not exist, and "in"
  // stays in the result as written, not replaced by its target.
  const struct {
    const char16_t* name;
    const char* path;      // below the folder; nullptr when refused
    std::string refusal;  // why, when refused
  } cases[] = {
      {u"movie.swf", "movie.swf", ""},
      {u"media\\intro\\a.flv", "media/intro/a.flv", ""},
      {u"media/./b.flv", "media/b.flv", ""},
      {u"sub\\x.txt", "sub/x.txt", ""},
      {u"in\\x.txt", "in/x.txt", ""},
      {u"..\\..\\etc\\passwd", nullptr, "holds a \"..\" part"},
      {u"a\\..\\b", nullptr, "holds a \"..\" part"},
      {u"/etc/passwd", nullptr, "is absolute"},
      {u"\\\\server\\share\\x", nullptr, "is absolute"},
      {u"C:\\Windows\\x", nullptr, "holds a \":\" (a drive or a stream)"},
      {u"C:x", nullptr, "holds a \":\" (a drive or a stream)"},
      {u"file.txt:stream", nullptr, "holds a \":\" (a drive or a stream)"},
      {u"out\\passwd", nullptr, out},
      {u"", nullptr, "is empty"},
      {u".", nullptr, "names no file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.name));
    WideString path;
    EXPECT_EQ(ResolveContainedPath(base, c.name, path), c.path != nullptr);
    if (c.path) {
      EXPECT_EQ(U8(path), folder + "/extract/" + c.path);
    }
    EXPECT_EQ(U8(ContainedPathRefusal(base, c.name)), c.refusal);
  }
  WideString path;
  // The NUL is appended as a character because a plain literal would end there and test only "a".
  EXPECT_FALSE(ResolveContainedPath(base, WideString(u"a") + char16_t(0) + u"b", path));
  EXPECT_EQ(U8(ContainedPathRefusal(base, WideString(u"a") + char16_t(0) + u"b")), "holds a NUL character");
  EXPECT_EQ(U8(ContainedPathRefusal(u"", u"a")), "has no folder to go to");
}

// A part that cannot be examined might hide a link: past the system's path
// length, a chain of real folders ends in a link out of the folder.
TEST_F(PathsTest, PartsThatCannotBeExaminedAreRefused) {
  fs::create_directories(folder + "/extract");
  std::ofstream(folder + "/extract/plain.txt") << "x";
  // 200 characters stay below the usual limit of 255 for one name, so each folder can be made
  // while the whole path outgrows PATH_MAX.
  const std::string part(200, 'd');
  // Each level is made and opened relative to its parent's descriptor, since a call with the full
  // path would fail once it is too long.
  std::vector<int> levels = {::open((folder + "/extract").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  ASSERT_GE(levels.back(), 0);
  std::string deep;
  // With PATH_MAX at 4096 the loop runs until 4496 characters are reached; at 201 a level that
  // takes 23 folders, 4623 characters.
  while (deep.size() < PATH_MAX + 400) {
    ASSERT_EQ(::mkdirat(levels.back(), part.c_str(), 0700), 0);
    levels.push_back(::openat(levels.back(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(levels.back(), 0);
    deep += part + "/";
  }
  ASSERT_EQ(::symlinkat("/etc", levels.back(), "out"), 0);

  const WideString base = Utf8ToWide(folder + "/extract");
  const std::string below = "can not be examined below " + folder + "/extract: ";
  // Missing parts are accepted because what does not exist cannot be a link; other failures to
  // look are refused with the system's own text.
  const struct {
    const char* why;
    std::string name;
    bool taken;
    std::string refusal;
  } cases[] = {
      {"a link out past the length limit", deep + "out/passwd", false, below + "File name too long"},
      {"a part longer than a name may be", std::string(300, 'n') + "/x", false, below + "File name too long"},
      {"a part below a file", "plain.txt/x", false, below + "Not a directory"},
      {"missing parts", "missing/a/b", true, ""},
      {"the chain's first folder", part + "/x", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    WideString path;
    EXPECT_EQ(ResolveContainedPath(base, Utf8ToWide(c.name), path), c.taken);
    EXPECT_EQ(U8(ContainedPathRefusal(base, Utf8ToWide(c.name))), c.refusal);
  }

  ASSERT_EQ(::unlinkat(levels.back(), "out", 0), 0);
  // Goes from the deepest folder up, as only an empty folder can be removed, and again by
  // descriptor. The fixture's remove_all then meets no path beyond the limit.
  for (size_t i = levels.size() - 1; i > 0; --i) {
    ::close(levels[i]);
    ASSERT_EQ(::unlinkat(levels[i - 1], part.c_str(), AT_REMOVEDIR), 0);
  }
  ::close(levels[0]);
}

TEST_F(PathsTest, TheTemporaryFolderIsPrivate) {
  const char* saved = std::getenv("TMPDIR");
  // Copied at once, since setenv may invalidate the pointer that getenv returned.
  const std::string saved_value = saved ? saved : "";
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string runtime_value = runtime ? runtime : "";
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", folder.c_str(), 1);
  const std::string expected = folder + "/vantor-" + std::to_string(::geteuid());
  const std::string temp = U8(GetTempPath());
  EXPECT_EQ(temp, expected + "/");
  struct stat st;
  ASSERT_EQ(::lstat(expected.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A link in the way is never followed.
  const std::string other = folder + "/other";
  fs::create_directories(other);
  ::setenv("TMPDIR", other.c_str(), 1);
  fs::create_directories(folder + "/elsewhere");
  // The link takes the expected name, so a new folder with "-" and a suffix must be made next to
  // it.
  fs::create_symlink(folder + "/elsewhere", other + "/vantor-" + std::to_string(::geteuid()));
  const std::string fallback = U8(GetTempPath());
  EXPECT_EQ(fallback.rfind(other + "/vantor-" + std::to_string(::geteuid()) + "-", 0), 0u) << fallback;
  // The trailing slash is cut off because lstat would follow a link through it and miss what is
  // checked here.
  ASSERT_EQ(::lstat(fallback.substr(0, fallback.size() - 1).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A variable that was unset is unset again, which is not the same as setting it to "".
  if (saved) {
    ::setenv("TMPDIR", saved_value.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  if (runtime) ::setenv("XDG_RUNTIME_DIR", runtime_value.c_str(), 1);
}

TEST_F(PathsTest, SpecialFoldersFollowXdg) {
  ::setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
  WideString path;
  ASSERT_TRUE(GetSpecialFolderPath(CSIDL_APPDATA, path));
  EXPECT_EQ(path, u"/xdg/config");
  ::unsetenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(GetSpecialFolderPath(CSIDL_APPDATA, path));
  // Needs HOME to be set, as the fallback is built from it.
  EXPECT_EQ(U8(path), std::string(std::getenv("HOME")) + "/.config");
  EXPECT_FALSE(GetSpecialFolderPath(0x7777, path));
}

TEST(ResourcesTest, RegisteredResourcesAreFoundWithoutCase) {
  static const uint8_t kData[] = {1, 2, 3};
  RegisterResource(u"VirtDll32", u"RCDATA", kData);
  std::span<const uint8_t> found;
  ASSERT_TRUE(FindResource(u"VIRTDLL32", u"rcdata", found));
  EXPECT_EQ(found.size(), 3u);
  // Removed under a third spelling, so removal ignores case as the search does.
  UnregisterResource(u"virtdll32", u"RCDATA");
  EXPECT_FALSE(FindResource(u"VirtDll32", u"RCDATA", found));
  try {
    LoadResource(u"missing", u"RCDATA");
    FAIL();
  } catch (const EResNotFound& e) {
    EXPECT_EQ(e.Message(), u"Resource missing not found");
  }
}

}  // namespace
