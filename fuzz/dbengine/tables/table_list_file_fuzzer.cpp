// Loads arbitrary bytes as the catalog file of a database, then works with
// what loaded: the table list and the tables' states, a save and a reload
// (which must give back the same catalog), and a table made and deleted.
// The input is:
//   0   4  the header's TableCount (u32, little-endian)
//   4   .  the catalog file's content
// Only the engine's errors may leave the catalog.
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_crc.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/storage/vlr_disk_page_manager.h"
#include "dbengine/tables/vlr_table_list_file.h"
#include "fuzz/dbengine/engine_fuzz.h"
#include "fuzz/fuzz_target.h"
#include "platform/rtl/text.h"

namespace table_list_file_fuzzer {

using TBytes = std::vector<uint8_t>;
using namespace vlr;

// A new database in a folder of its own, with an empty catalog file; both
// gone with the object.
class TScratchDatabase {
 public:
  TScratchDatabase() {
    char folder[] = "/tmp/vlr_fuzz_catalog_XXXXXX";
    VLR_FUZZ_CHECK(::mkdtemp(folder) != nullptr);
    FFolder = folder;
    Manager.CreateAndOpenDatabase("", Utf8ToWide(FFolder + "/catalog.vdb"), 1, 512, 8, true);
    TVLRTableListFile catalog(&Manager);
    CatalogPage = catalog.CreateFile();
    Manager.WriteTLHeader(TVLRTLHeader{});
  }
  ~TScratchDatabase() {
    Manager.CloseDatabase();
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }

  // Puts content into the catalog file and table_count into the header.
  void Store(const uint8_t* content, size_t size, uint32_t table_count) {
    TVLRInternalDBFile file(&Manager, PageTypeIDTableList, kNoObject, false, false, nullptr);
    file.OpenFile(CatalogPage);
    file.ReadFile(-1, dbstNone, 0);
    file.DataStream()->SetSize(0);
    if (size > 0) file.DataStream()->WriteBuffer(content, static_cast<int32_t>(size));
    file.WriteFile(-1, dbstNone, 0);
    Manager.WriteTLHeader({table_count, 1, 0});
  }
  std::unique_ptr<TVLRTableListFile> Catalog() {
    auto catalog = std::make_unique<TVLRTableListFile>(&Manager);
    catalog->OpenFile(CatalogPage);
    return catalog;
  }
  // The catalog file's content.
  TBytes Content() {
    TVLRInternalDBFile file(&Manager, PageTypeIDTableList, kNoObject, false, false, nullptr);
    file.OpenFile(CatalogPage);
    file.ReadFile(-1, dbstNone, 0);
    const auto* data = static_cast<const uint8_t*>(file.DataStream()->Buffer());
    return TBytes(data, data + file.DataStream()->StreamSize());
  }

  TVLRDiskPageManager Manager{TVLRLockParams{}};
  int32_t CatalogPage = kNoPage;

 private:
  std::string FFolder;
};

void CheckSameCatalog(const TVLRTableListFile& a, const TVLRTableListFile& b) {
  VLR_FUZZ_CHECK(a.TableCount() == b.TableCount());
  for (int32_t i = 0; i < a.TableCount(); ++i) {
    // As stored: a date that is not a number equals itself only so.
    uint8_t bytes_a[kTableListItemSize];
    uint8_t bytes_b[kTableListItemSize];
    StoreTableListItem(a.Item(i), bytes_a);
    StoreTableListItem(b.Item(i), bytes_b);
    VLR_FUZZ_CHECK(std::memcmp(bytes_a, bytes_b, kTableListItemSize) == 0);
    VLR_FUZZ_CHECK(a.TableName(i) == b.TableName(i));
  }
  VLR_FUZZ_CHECK(a.Views().Count() == b.Views().Count());
  VLR_FUZZ_CHECK(a.HasUnreadViews() == b.HasUnreadViews());
}

void FuzzOne(const uint8_t* data, size_t size) {
  static TMemoryManagerUsage memory;
  if (size < 4) return;
  TScratchDatabase database;
  database.Store(data + 4, size - 4, GetLE<uint32_t>(data));
  auto catalog = database.Catalog();
  if (!TryEngine([&] { catalog->Load(); })) return;

  TVLRWideStringList names(0, 10, 100);
  catalog->GetTablesList(names);
  VLR_FUZZ_CHECK(names.Count() == catalog->TableCount() + catalog->Views().Count());
  TryEngine([&] { catalog->GetTablesInfo(true); });

  // A save keeps everything it loaded, unreadable views included.
  if (!TryEngine([&] { catalog->Save(); })) return;
  auto reloaded = database.Catalog();
  VLR_FUZZ_CHECK(TryEngine([&] { reloaded->Load(); }));
  CheckSameCatalog(*catalog, *reloaded);

  TryEngine([&] {
    TVLRTableListItem item;
    item.TableNameCRC = WideStringCRC32(u"fuzz", true);
    catalog->CreateTable(item, u"fuzz", u"");
    catalog->DeleteTable(item.TableNameCRC, u"fuzz");
  });
}

// Catalogs written by the engine: empty, with tables, comments and views,
// and with enough tables for two state pages.
TBytes MakeInput(int32_t tables, bool with_views) {
  static TMemoryManagerUsage memory;
  TScratchDatabase database;
  auto catalog = database.Catalog();
  catalog->Load();
  for (int32_t i = 0; i < tables; ++i) {
    const WideString name = u"table" + Utf8ToWide(std::to_string(i));
    TVLRTableListItem item;
    item.TableNameCRC = WideStringCRC32(name, true);
    item.TableID = i + 1;
    catalog->CreateTable(item, name, i % 2 == 0 ? u"comment" : u"");
  }
  if (with_views) {
    TVLRWideStringList children(0, 10, 100);
    children.Add(u"table0");
    catalog->CreateView(u"v", std::make_unique<TVLRViewDef>(u"v", u"SELECT * FROM table0", children, nullptr, false,
                                                          u"a view"));
  }
  catalog->Save();
  TBytes input(4);
  PutLE(input.data(), catalog->Header().TableCount);
  const TBytes content = database.Content();
  input.insert(input.end(), content.begin(), content.end());
  return input;
}

std::vector<TFuzzSeed> Seeds() {
  return {
      {"empty", MakeInput(0, false)},
      {"tables-and-views", MakeInput(3, true)},
      {"two-state-pages", MakeInput(40, false)},
  };
}

}  // namespace table_list_file_fuzzer

VLR_FUZZ_TARGET(table_list_file, table_list_file_fuzzer::FuzzOne, table_list_file_fuzzer::Seeds)
