/*
 * Builds the database the catalog tests work on and runs the second process that changes it.
 * MakeCatalog lays down the directory, session list and table list, then leaves a loaded catalog
 * in catalog_. It must come before OpenCatalog, which relies on the page number kept in
 * catalog_page_. RunCatalogAgent shares only the database's path with the fixture.
 */
#include "tests/dbengine/tables/catalog_database.h"

#include <spawn.h>
#include <sys/wait.h>

#include "dbengine/storage/vlr_system_directory.h"

extern char** environ;

namespace vlr::tables_test {

void CatalogTest::MakeCatalog(const storage_test::TDatabaseOptions& options, bool shared) {
  Make(options);
  TVLRSystemDirectory directory(pm_.get());
  directory.CreateDirectory();
  // The directory holds at least two files: an (empty) session list first,
  // as a new database has.
  TVLRInternalDBFile sessions(pm_.get(), PageTypeIDActiveSessionList, kNoObject, false, false, nullptr);
  sessions.CreateFile(0, -1, dbstNone, 0);
  directory.CreateFile(dbftActiveSessionsList, sessions.StartPageNo());
  TVLRTableListFile catalog(pm_.get());
  catalog_page_ = catalog.CreateFile();
  directory.CreateFile(dbftTablesList, catalog_page_);
  // Saved once both start pages are entered, since the agent finds the table list through the
  // directory.
  directory.SaveDirectory();
  pm_->WriteTLHeader(TVLRTLHeader{});
  if (shared) Reopen(true);
  catalog_ = OpenCatalog();
}

std::unique_ptr<TVLRTableListFile> CatalogTest::OpenCatalog() {
  auto catalog = std::make_unique<TVLRTableListFile>(pm_.get());
  catalog->OpenFile(catalog_page_);
  catalog->Load();
  return catalog;
}

TVLRTableListItem CatalogTest::AddTable(TVLRTableListFile& catalog, const WideString& name, int32_t table_id,
                                        const WideString& comment) {
  TVLRTableListItem item;
  item.TableNameCRC = WideStringCRC32(name, true);
  item.TableID = table_id;
  // Each number has its own base, so swapped fields show: table 7 gives 40007, 107, 207 and 307.
  item.CreationDate = 40000 + table_id;
  item.MetaDataFilePageNo = 100 + table_id;
  item.MostUpdatedDataFilePageNo = 200 + table_id;
  item.LockFilePageNo = 300 + table_id;
  catalog.CreateTable(item, name, comment);
  return item;
}

int RunCatalogAgent(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> words = {VLR_CATALOG_AGENT, path};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers reach into the strings of words, which must stay unchanged until the spawn.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  // A signal's number is added to 128: the agent's own alarm, signal 14, gives 142.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace vlr::tables_test
