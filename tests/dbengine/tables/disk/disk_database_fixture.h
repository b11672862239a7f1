// The fixture of the disk database object's tests: a database file in a
// folder of its own, a database object over it, and sessions that name the
// file as the sessions layer would.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dbengine/storage/vlr_disk_page_manager.h"
#include "dbengine/tables/disk/vlr_disk_database_data.h"
#include "tests/dbengine/storage/disk_database.h"
#include "tests/dbengine/storage/page_store.h"
#include "tests/dbengine/storage/storage_test_util.h"
#include "tests/dbengine/tables/support/vlr_test_session.h"

namespace vlr::disk_test {

using test_support::TTestSession;

class DiskDatabaseTest : public storage_test::StorageTest {
 protected:
  // A session of the file at file_path (the fixture's file when empty),
  // with the fixture's options and the given crypto password (none: plain).
  std::unique_ptr<TTestSession> NewSession(bool exclusive = false, const char* password = nullptr,
                                           const std::string& file_path = "") {
    auto session = std::make_unique<TTestSession>();
    session->SetDatabaseFileNameUnicode(Utf8ToWide(file_path.empty() ? path : file_path));
    session->SetExclusive(exclusive);
    session->Options() = options;
    storage_test::SetPassword(session->CryptoParams(), password);
    return session;
  }
  // A new database file made through the database object, left closed.
  void CreateFile(const char* password = nullptr) {
    auto creator = NewSession(false, password);
    db->CreateDatabase(creator.get());
  }
  // A page manager of its own over the fixture's file, opened shared.
  std::unique_ptr<TVLRDiskPageManager> OpenSharedHandle() {
    auto page_manager = std::make_unique<TVLRDiskPageManager>(TVLRLockParams{});
    bool read_only = false;
    page_manager->OpenDatabase("", wide, read_only, false, true);
    return page_manager;
  }

  storage_test::TTestFolder folder;
  std::string path = folder.Path("data.vdb");
  WideString wide = folder.WidePath("data.vdb");
  TVLROptions options{405, 4096, 8, 10};
  std::unique_ptr<TVLRDiskDatabaseData> db = std::make_unique<TVLRDiskDatabaseData>();
};

}  // namespace vlr::disk_test
