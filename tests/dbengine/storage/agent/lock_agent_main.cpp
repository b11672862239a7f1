// The lock agent of the storage tests (tests/dbengine/storage/lock_agent.h):
// serves one command a line with TVLRDatabaseFile objects of its own.
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/storage/vlr_database_file.h"
#include "dbengine/storage/vlr_disk_page_manager.h"
#include "platform/rtl/text.h"
#include "platform/win/file_handle.h"

namespace {

using vlr::TVLRDatabaseFile;
using vlr::TVLRDiskPageManager;

constexpr int kSlots = 4;

// The page-manager commands: a database opened shared, pages taken from it.
std::string ServeDatabase(std::unique_ptr<TVLRDiskPageManager>& database, const std::string& command,
                          std::istringstream& in) {
  if (command == "dbopen") {
    std::string path;
    in >> path;
    database = std::make_unique<TVLRDiskPageManager>(vlr::TVLRLockParams{});
    bool read_only = false;
    database->OpenDatabase("", Utf8ToWide(path), read_only, false, false);
    return "ok";
  }
  if (!database) return "not open";
  if (command == "dbget") {
    int count = 0;
    in >> count;
    std::string pages;
    for (int i = 0; i < count; ++i) pages += (i == 0 ? "" : " ") + std::to_string(database->DirectAddPage());
    return pages;
  }
  database.reset();
  return "ok";
}

std::string Serve(std::unique_ptr<TVLRDatabaseFile> (&files)[kSlots],
                  std::unique_ptr<TVLRDiskPageManager> (&databases)[kSlots], const std::string& line) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  if (command == "proxy") {
    std::string folder;
    in >> folder;
    SetLockProxyFolder(Utf8ToWide(folder));
    return "ok";
  }
  int slot = -1;
  in >> slot;
  if (slot < 0 || slot >= kSlots) return "bad slot";
  TVLRDatabaseFile& file = *files[slot];
  try {
    if (command.rfind("db", 0) == 0) return ServeDatabase(databases[slot], command, in);
    if (command == "open") {
      std::string path;
      int access = 0, share = 0;
      in >> path >> access >> share;
      auto access_mode = static_cast<vlr::TVLRAccessMode>(access);
      auto share_mode = static_cast<vlr::TVLRShareMode>(share);
      file.OpenFile("", Utf8ToWide(path), access_mode, share_mode, false);
      return "ok " + std::to_string(access_mode);
    }
    if (command == "close") {
      file.CloseFile();
      return "ok";
    }
    int64_t offset = 0;
    int32_t count = 0;
    in >> offset >> count;
    if (command == "lock") return file.LockByte(offset, count, true) ? "1" : "0";
    if (command == "unlock") return file.UnlockByte(offset, count, true) ? "1" : "0";
  } catch (const vlr::EVLRException& e) {
    return "err " + std::to_string(e.NativeError());
  }
  return "bad command";
}

}  // namespace

int main() {
  vlr::TMemoryManagerUsage memory;
  std::unique_ptr<TVLRDatabaseFile> files[kSlots];
  std::unique_ptr<TVLRDiskPageManager> databases[kSlots];
  for (auto& file : files) file = std::make_unique<TVLRDatabaseFile>();
  std::string line;
  while (std::getline(std::cin, line)) std::cout << Serve(files, databases, line) << std::endl;
  return 0;
}
