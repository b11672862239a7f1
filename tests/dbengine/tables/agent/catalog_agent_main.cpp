// The second process of the catalog's tests of sharing between processes:
// opens a database shared, runs one catalog change under the table-list
// lock, saves and ends.
//
//   catalog_agent <path> create <name> <table id>
//   catalog_agent <path> delete <name>
//   catalog_agent <path> rename <old name> <new name>
//
// Exit status 0 when done; 1 with the engine's error on standard error; it
// ends itself after 30 s whatever it is doing.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dbengine/foundation/vlr_crc.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/storage/vlr_disk_page_manager.h"
#include "dbengine/storage/vlr_system_directory.h"
#include "dbengine/tables/vlr_table_list_file.h"
#include "platform/rtl/text.h"

namespace {

using namespace vlr;

void RunCommand(TVLRTableListFile& catalog, int argc, char** argv) {
  const std::string command = argv[2];
  const WideString name = Utf8ToWide(argc > 3 ? argv[3] : "");
  if (command == "create" && argc == 5) {
    TVLRTableListItem item;
    item.TableNameCRC = WideStringCRC32(name, true);
    item.TableID = std::atoi(argv[4]);
    catalog.CreateTable(item, name, u"made by the agent");
    TVLRTableState state;
    state.TableState = 7;
    catalog.SaveTableState(item, state);
  } else if (command == "delete" && argc == 4) {
    catalog.DeleteTable(WideStringCRC32(name, true), name);
  } else if (command == "rename" && argc == 5) {
    catalog.RenameTable(name, Utf8ToWide(argv[4]));
  } else {
    std::fprintf(stderr, "unknown command\n");
    std::exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::alarm(30);
  if (argc < 3) return 2;
  try {
    TMemoryManagerUsage memory;
    TVLRDiskPageManager pm(TVLRLockParams{});
    bool read_only = false;
    pm.OpenDatabase("", Utf8ToWide(argv[1]), read_only, false, false);
    TVLRSystemDirectory directory(&pm);
    directory.LoadDirectory();
    TVLRTableListFile catalog(&pm);
    catalog.OpenFile(directory.GetFileFirstPageNo(dbftTablesList));
    if (!pm.LockTableList(true)) return 3;
    catalog.Load();
    RunCommand(catalog, argc, argv);
    catalog.Save();
    pm.UnlockTableList();
    pm.CloseDatabase();
  } catch (const EVLRException& e) {
    std::fprintf(stderr, "%s\n", U8(e.Message()).c_str());
    return 1;
  }
  return 0;
}
