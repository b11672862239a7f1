// Test support for the table catalog: a database file with a system
// directory that lists a catalog file, made and reopened through the storage
// tests' fixture, and the catalog agent, the second process that changes
// the catalog of such a file (agent/catalog_agent_main.cpp).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_crc.h"
#include "dbengine/tables/vlr_table_list_file.h"
#include "tests/dbengine/storage/disk_database.h"

namespace vlr::tables_test {

class CatalogTest : public storage_test::DiskTest {
 protected:
  // A new database (shared when asked) whose directory lists an empty
  // catalog, open in pm_, with catalog_ bound to it and loaded.
  void MakeCatalog(const storage_test::TDatabaseOptions& options = {}, bool shared = false);
  // A second catalog object over pm_'s file, loaded.
  std::unique_ptr<TVLRTableListFile> OpenCatalog();
  // Load, change, Save under the table-list lock, as the database object
  // runs every catalog change.
  template <class Body>
  void Change(TVLRTableListFile& catalog, Body&& change) {
    ASSERT_TRUE(pm_->LockTableList(true));
    catalog.Load();
    change(catalog);
    catalog.Save();
    pm_->UnlockTableList();
  }
  // Creates a table with the given id and name; its item.
  TVLRTableListItem AddTable(TVLRTableListFile& catalog, const WideString& name, int32_t table_id = 1,
                             const WideString& comment = u"");

  int32_t catalog_page_ = -1;
  std::unique_ptr<TVLRTableListFile> catalog_;
};

// Runs the catalog agent on path with the arguments (one command, then it
// saves and ends); its exit status (0: done). The agent gives up after 30 s.
int RunCatalogAgent(const std::string& path, const std::vector<std::string>& args);

}  // namespace vlr::tables_test
