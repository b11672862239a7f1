// The lock agent of the storage tests (tests/dbengine/storage/lock_agent.h):
// serves one command a line with database files and databases of its own.
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/storage/vlr_active_session_file.h"
#include "dbengine/storage/vlr_database_file.h"
#include "dbengine/storage/vlr_disk_page_manager.h"
#include "dbengine/storage/vlr_table_lock_file.h"
#include "platform/rtl/text.h"
#include "platform/win/file_handle.h"

namespace {

using vlr::TVLRDatabaseFile;
using vlr::TVLRDiskPageManager;

// Valid slot numbers run from 0 to 3. Each number names both a plain database file and a separate
// page manager slot.
constexpr int kSlots = 4;

// What a slot holds of a database opened shared by a page manager of its
// own: its session slots and one table's lock file.
struct TDatabaseSlot {
  // Sessions and LockFile are built with a raw pointer to this manager, so it must outlive them.
  // Declaring it first gives the same order at destruction as Close does.
  std::unique_ptr<TVLRDiskPageManager> Database;
  std::unique_ptr<vlr::TVLRActiveSessionFile> Sessions;
  std::unique_ptr<vlr::TVLRTableLockFile> LockFile;

  // Users of the manager go first and the manager last. Calling this on an empty slot does
  // nothing.
  void Close() {
    LockFile.reset();
    Sessions.reset();
    Database.reset();
  }
};

// A lock request as "<type> <session> <IS held> <S held> <IRW held> [<page> <item>]".
vlr::TVLRSessionLockInfo ReadRequest(std::istringstream& in) {
  vlr::TVLRSessionLockInfo info;
  // The lock type is an enum, so it is read as a plain number and cast afterwards.
  int type = 0;
  in >> type >> info.SessionID >> info.NumLocksIS >> info.NumLocksS >> info.NumLocksIRW;
  info.WaitLockType = static_cast<vlr::TVLRLockType>(type);
  in >> info.LockedRecordID.PageNo >> info.LockedRecordID.PageItemNo;
  // The wait starts when the request is read, not at a time given by the caller. If the page and
  // item were left out, LockedRecordID keeps its initial values.
  info.WaitTime = vlr::GetTickCountMs();
  return info;
}

// The page-manager commands: a database opened shared, pages taken from it,
// sessions connected, table locks taken and released in a lock file.
std::string ServeDatabase(TDatabaseSlot& slot, const std::string& command, std::istringstream& in) {
  if (command == "dbopen") {
    std::string path;
    in >> path;
    // The old session and lock files point to the old manager, so they must go before it is
    // replaced.
    slot.Close();
    slot.Database = std::make_unique<TVLRDiskPageManager>(vlr::TVLRLockParams{});
    bool read_only = false;
    slot.Database->OpenDatabase("", Utf8ToWide(path), read_only, false, false);
    return "ok";
  }
  // Everything below needs an open database. In addition, dbconnect and dbdisconnect need an
  // earlier dbsessions, and dblock and dbunlock need an earlier dblockfile.
  if (!slot.Database) return "not open";
  TVLRDiskPageManager& database = *slot.Database;
  if (command == "dbget") {
    int count = 0;
    in >> count;
    std::string pages;
    // Page numbers are joined by single spaces, and a count of 0 gives an empty reply line.
    for (int i = 0; i < count; ++i) pages += (i == 0 ? "" : " ") + std::to_string(database.DirectAddPage());
    return pages;
  }
  int32_t start_page = 0;
  if (command == "dbsessions") {
    in >> start_page;
    slot.Sessions = std::make_unique<vlr::TVLRActiveSessionFile>(&database, database.LockParams());
    slot.Sessions->OpenFile(start_page);
    return "ok";
  }
  if (command == "dbconnect") return std::to_string(slot.Sessions->Connect());
  if (command == "dbdisconnect") {
    int32_t session = 0;
    in >> session;
    slot.Sessions->Disconnect(session);
    return "ok";
  }
  if (command == "dblockfile") {
    uint32_t max_wait_time = 0;
    in >> start_page >> max_wait_time;
    slot.LockFile = std::make_unique<vlr::TVLRTableLockFile>(&database, nullptr, 1, max_wait_time);
    slot.LockFile->OpenFile(start_page);
    return "ok";
  }
  if (command == "dblock") return slot.LockFile->LockTable(ReadRequest(in)) ? "1" : "0";
  if (command == "dbunlock") return slot.LockFile->UnlockTable(ReadRequest(in)) ? "1" : "0";
  if (command == "dbclose") {
    slot.Close();
    return "ok";
  }
  return "bad command";
}

std::string Serve(std::unique_ptr<TVLRDatabaseFile> (&files)[kSlots],
                  TDatabaseSlot (&databases)[kSlots], const std::string& line) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  // This command takes a folder and no slot, so it is handled before the slot number is read.
  if (command == "proxy") {
    std::string folder;
    in >> folder;
    SetLockProxyFolder(Utf8ToWide(folder));
    return "ok";
  }
  // If the number is missing, the read leaves -1 in place and the range check answers "bad slot".
  int slot = -1;
  in >> slot;
  if (slot < 0 || slot >= kSlots) return "bad slot";
  TVLRDatabaseFile& file = *files[slot];
  try {
    // rfind limited to position 0 is a test for the prefix "db".
    if (command.rfind("db", 0) == 0) return ServeDatabase(databases[slot], command, in);
    if (command == "open") {
      std::string path;
      int access = 0, share = 0;
      in >> path >> access >> share;
      auto access_mode = static_cast<vlr::TVLRAccessMode>(access);
      auto share_mode = static_cast<vlr::TVLRShareMode>(share);
      file.OpenFile("", Utf8ToWide(path), access_mode, share_mode, false);
      // The mode is read back after the call, so the reply gives the value the variable holds
      // then.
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
    // An engine error becomes a reply with its native code, so the agent keeps serving after it.
    return "err " + std::to_string(e.NativeError());
  }
  return "bad command";
}

}  // namespace

int main() {
  // Declared first so that it is destroyed last, after the files and databases below.
  vlr::TMemoryManagerUsage memory;
  std::unique_ptr<TVLRDatabaseFile> files[kSlots];
  TDatabaseSlot databases[kSlots];
  // Serve dereferences the file of any valid slot without a check, so all of them are created up
  // front.
  for (auto& file : files) file = std::make_unique<TVLRDatabaseFile>();
  // Each input line gets one reply line, and endl flushes it so that a waiting reader sees it at
  // once. The loop ends when the input closes.
  std::string line;
  while (std::getline(std::cin, line)) std::cout << Serve(files, databases, line) << std::endl;
  return 0;
}
