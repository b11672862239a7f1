/*
 * Exercises a zone kit that keeps files in a private backing folder while callers go on using
 * ordinary absolute paths. A test makes files or folders through the kit, has it resolve their
 * names, and then compares the answer with what really lies on disk. The zone holds files only
 * between Init and Exit, so creating and resolving are checked before, during and after that span.
 * Options, registrations and the log work without a started zone. Launching programs goes through
 * a separate function that picks up the running kit by itself.
 */
#include "platform/vzone/zone_kit.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/flash/kernel_files.h"
#include "platform/rtl/text.h"
#include "platform/vzone/zone_kit_module.h"
#include "platform/win/processes.h"
#include "platform/win/shell.h"
#include "platform/win/special_folders.h"
#include "tests/platform/win/temp_folder_scope.h"
#include "tests/player/agent/agent_client.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string rather than an error, so a comparison with
// expected contents fails by itself. Binary mode matters because whole program images are copied
// through here.
std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes the bytes through a kernel handle the kit made, and closes it.
void WriteAndClose(HANDLE file, const std::string& bytes) {
  // A failed ASSERT leaves this helper only, which is why it returns void; the calling test runs
  // on.
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  EXPECT_EQ(written, bytes.size());
  EXPECT_TRUE(CloseHandle(file));
}

// CREATE_ALWAYS empties a file that is already there. The caller owns the returned handle and has
// to close it, or gets INVALID_HANDLE_VALUE.
HANDLE CreateZoneFile(TZoneKit& kit, const std::string& path) {
  return kit.CreateVirtualFile(Utf8ToWide(path), GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, 0);
}

// lstat does not follow links, so even a dangling symbolic link counts as existing and a false
// answer means there is no entry of that name.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Every path below a folder, sorted.
std::vector<std::string> Tree(const std::string& folder) {
  std::vector<std::string> paths;
  // With the error code, a folder that cannot be opened yields an empty list instead of an
  // exception.
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ignored)) paths.push_back(entry.path().string());
  // Directory order is unspecified; sorting lets two snapshots be compared with ==.
  std::sort(paths.begin(), paths.end());
  return paths;
}

class ZoneKitTest : public ::testing::Test {
 protected:
  // Declared before the kit so that it is destroyed after it: the kit goes first, while the folder
  // is still there.
  TTempFolderScope temp;
  TZoneKit kit;
};

// A zone file exists only behind the resolver: the path the player names
// stays absent, the backing file lies in the kit's private folder at that
// path, and its folder and its parents resolve to the backing folders.
TEST_F(ZoneKitTest, ZoneFilesLiveOnlyBehindTheResolver) {
  WideString real;
  EXPECT_FALSE(kit.ResolvePath(u"/home/u/Kurs/doc.docx", real));  // not started
  EXPECT_EQ(CreateZoneFile(kit, "/home/u/Kurs/doc.docx"), INVALID_HANDLE_VALUE);
  // Has to follow the failed call directly, since a later call may overwrite the last error.
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  ASSERT_TRUE(kit.Init());
  const std::string zone = WideToUtf8(kit.ZoneFolder());
  // rfind with position 0 can match at the very start only, so this is a prefix test.
  EXPECT_EQ(zone.rfind(WideToUtf8(GetTempPath()), 0), 0u) << zone;
  struct stat st;
  ASSERT_EQ(::stat(zone.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const std::string document = temp.Folder() + "/Kurs materials/doc.docx";
  fs::create_directories(temp.Folder() + "/Kurs materials");  // the container's folder is real
  WriteAndClose(CreateZoneFile(kit, document), "zone bytes");
  EXPECT_FALSE(Exists(document));
  ASSERT_TRUE(kit.ResolvePath(Utf8ToWide(document), real));
  // The backing path is the zone folder with the whole absolute path appended: a zone /tmp/z and a
  // file /a/doc.docx give /tmp/z/a/doc.docx.
  EXPECT_EQ(WideToUtf8(real), zone + document);
  EXPECT_EQ(ReadAll(WideToUtf8(real)), "zone bytes");

  // The resolver drops "." parts, doubled slashes and a trailing slash, but refuses any path with
  // a ".." step, even one that would end at the document. It compares whole path parts, so "/Kurs"
  // does not match "/Kurs materials".
  const struct {
    const char* name;
    std::string path;
    std::string real;  // "" when not in the zone
  } cases[] = {
      {"the file", document, zone + document},
      {"the same with . and // parts", temp.Folder() + "/./Kurs materials//doc.docx", zone + document},
      {"its folder", temp.Folder() + "/Kurs materials", zone + temp.Folder() + "/Kurs materials"},
      {"its folder with a slash", temp.Folder() + "/Kurs materials/", zone + temp.Folder() + "/Kurs materials"},
      {"a parent", temp.Folder(), zone + temp.Folder()},
      {"a name that only begins alike", temp.Folder() + "/Kurs", ""},
      {"a sibling file", temp.Folder() + "/Kurs materials/other.docx", ""},
      {"a .. step", temp.Folder() + "/Kurs materials/x/../doc.docx", ""},
      {"relative", "Kurs materials/doc.docx", ""},
      {"the root", "/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A marker value: a refused path must leave the output argument as it was.
    real = u"unchanged";
    EXPECT_EQ(kit.ResolvePath(Utf8ToWide(c.path), real), !c.real.empty());
    EXPECT_EQ(WideToUtf8(real), c.real.empty() ? "unchanged" : c.real);
  }

  // Names that would lead out of the zone make nothing anywhere.
  const std::vector<std::string> before = Tree(temp.Folder());
  // The second path is absolute but climbs above its root: one step down into a, two steps up. The
  // others are relative, empty or name nothing below the root.
  for (const char* path : {"../../escaped", "/a/../../escaped", "escaped", "", "/", "/./"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(CreateZoneFile(kit, path), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(kit.CreateVirtualDirectory(Utf8ToWide(path)));
  }
  EXPECT_EQ(Tree(temp.Folder()), before);

  // None of the parents were made beforehand, so the kit has to create the missing ones in the
  // zone, while the real /opt gets nothing.
  ASSERT_TRUE(kit.CreateVirtualDirectory(u"/opt/zone only/Languages"));
  ASSERT_TRUE(kit.ResolvePath(u"/opt/zone only/Languages", real));
  EXPECT_TRUE(fs::is_directory(WideToUtf8(real)));
  EXPECT_FALSE(Exists("/opt/zone only"));

  // Exit removes the backing folder with its contents and forgets the names, so the document no
  // longer resolves.
  kit.Exit();
  EXPECT_FALSE(Exists(zone));
  EXPECT_FALSE(kit.ResolvePath(Utf8ToWide(document), real));
  EXPECT_EQ(kit.ZoneFolder(), u"");
}

// While the zone is started the kit resolves the paths of started
// programs: the program gets its backing file, its working folder and the
// arguments that are zone paths, and its companions lie beside it.
TEST_F(ZoneKitTest, StartedProgramsSeeTheBackingFiles) {
  TAgentScope agent;
  ASSERT_TRUE(kit.Init());
  const std::string zone = WideToUtf8(kit.ZoneFolder());
  const std::string folder = temp.Folder() + "/container folder";
  // The agent's bytes exist under this name only in the zone, so a successful start proves that
  // the launch was resolved to the backing file.
  WriteAndClose(CreateZoneFile(kit, folder + "/app .exe"), ReadAll(AgentProgram()));
  WriteAndClose(CreateZoneFile(kit, folder + "/data/readme.txt"), "companion");
  const TLaunchResult launch =
      LaunchFile(Utf8ToWide(folder + "/app .exe"),
                 {Utf8ToWide(folder + "/data/readme.txt"), Utf8ToWide("--file=" + folder + "/data/readme.txt"), u"plain"},
                 Utf8ToWide(folder));
  ASSERT_NE(launch.Process, 0u) << launch.Error;
  TAgentRecord record;
  ASSERT_TRUE(agent.WaitForRecord(GetProcessId(launch.Process), record));
  EXPECT_EQ(record.Exe, zone + folder + "/app .exe");
  EXPECT_EQ(record.Cwd, zone + folder);
  // An argument is replaced only when it is a zone path as a whole. The one after "--file="
  // reaches the program as written.
  EXPECT_EQ(record.Args, (std::vector<std::string>{zone + folder + "/data/readme.txt",
                                                   "--file=" + folder + "/data/readme.txt", "plain"}));
  EXPECT_EQ(ReadAll(record.Cwd + "/data/readme.txt"), "companion");
  // Waits up to 20 seconds for the program to end, so that it no longer runs from the backing
  // folder when Exit removes it.
  EXPECT_EQ(WaitForSingleObject(launch.Process, 20000), WAIT_OBJECT_0);
  CloseHandle(launch.Process);
  // Stopped, the kit resolves nothing for launches any more.
  kit.Exit();
  EXPECT_FALSE(LaunchFile(Utf8ToWide(folder + "/app .exe"), {}, u"").Started);
}

TEST_F(ZoneKitTest, OptionsRegistrationsAndTheKitsLogAreState) {
  const std::string log = temp.Folder() + "/bxsdk32.log";
  // Options are kept by number and the last call wins: 2 is switched on and then off again, with
  // other options set in between.
  kit.EnableOption(2, TRUE);
  kit.EnableOption(6, FALSE);
  kit.EnableOption(2, FALSE);
  kit.EnableOption(7, TRUE);
  EXPECT_FALSE(kit.GetOption(2));
  EXPECT_FALSE(kit.GetOption(6));
  EXPECT_TRUE(kit.GetOption(7));
  EXPECT_FALSE(kit.GetOption(1));  // never set
  // Registering works before Init and keeps the command line as given, with its quotes and switch.
  EXPECT_EQ(kit.RegisterCOMServer(u"\"/z/PDFXCview.exe\" /regserver"), S_OK);
  EXPECT_EQ(kit.RegisterCOMLibrary(u"/z/PDFXCviewAx.dll"), S_OK);
  EXPECT_EQ(kit.COMServers(), (std::vector<WideString>{u"\"/z/PDFXCview.exe\" /regserver"}));
  EXPECT_EQ(kit.COMLibraries(), (std::vector<WideString>{u"/z/PDFXCviewAx.dll"}));
  EXPECT_FALSE(Exists(log));  // no log without the debug log on
  kit.SetLogFile(Utf8ToWide(log));
  EXPECT_FALSE(Exists(log));
  kit.EnableDebugLog(TRUE);
  kit.EnableOption(3, TRUE);
  // The call that switches the log on is its first entry. The option calls made earlier are not
  // added afterwards.
  EXPECT_EQ(ReadAll(log), "EnableDebugLog(1)\nEnableOption(3, 1)\n");

  // The 64-bit kit file: accepted and then in use while the kit runs.
  const std::string kit64 = temp.Folder() + "/vyr-virtual-zone-64-0.dll";
  const std::string other = temp.Folder() + "/other.dll";
  const std::span<const uint8_t> image = ZoneKitImage(true);
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before the kit examines it.
  std::ofstream(kit64, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  std::ofstream(other) << "MZ not the kit";
  // Starting with "MZ" is not enough to be accepted; a missing file gets the same E_FAIL.
  EXPECT_EQ(kit.SetBxSdk64DllPath(Utf8ToWide(other)), E_FAIL);
  EXPECT_EQ(kit.SetBxSdk64DllPath(Utf8ToWide(temp.Folder() + "/missing.dll")), E_FAIL);
  ASSERT_TRUE(kit.Init());
  EXPECT_EQ(kit.SetBxSdk64DllPath(Utf8ToWide(kit64)), S_OK);
  EXPECT_EQ(kit.Dll64Path(), Utf8ToWide(kit64));
  // flock locks belong to the open file description, so this separate open collides with the kit's
  // lock even inside one process. LOCK_NB turns the wait into a failure, and after Exit the same
  // call succeeds.
  const int probe = ::open(kit64.c_str(), O_RDONLY);
  EXPECT_EQ(::flock(probe, LOCK_EX | LOCK_NB), -1);
  kit.Exit();
  EXPECT_EQ(::flock(probe, LOCK_EX | LOCK_NB), 0);
  ::close(probe);
}

}  // namespace
