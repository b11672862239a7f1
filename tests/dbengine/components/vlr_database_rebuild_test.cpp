// Compact, repair, copy and change of settings: every table, row, BLOB,
// index and foreign key comes through; the replaced file is byte for byte as
// it was and nothing lies beside it after a refusal, a failed write, an
// abort or a file held open; a damaged table is repaired with its readable
// rows while the others come through whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/storage/vlr_database_format.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"
#include "platform/win/file_faults.h"
#include "platform/win/file_handle.h"
#include "tests/dbengine/components/vlr_data_set_test_util.h"

namespace vlr {
namespace vlr_database_rebuild_test {

using data_set_test::Pattern;
using data_set_test::ReadBlob;
using data_set_test::WriteBlob;

constexpr char kName[] = "rebuilt_db";

using storage_test::FolderNames;

int32_t RaisedCode(const std::function<void()>& body) {
  try {
    body();
  } catch (const EVLRException& e) {
    return e.NativeError();
  } catch (const Exception&) {
    return -1;
  }
  return 0;
}

// What a database holds, as its tables give it: per table its rows (every
// field as text, BLOBs as their bytes), index names and foreign keys.
using TSnapshot = std::map<std::string, std::vector<std::string>>;

TSnapshot Snapshot(TVLRDatabase& database) {
  TSnapshot snapshot;
  TVLRWideStringList names(0, 100, 10);
  database.GetTablesList(&names);
  for (int32_t i = 0; i < names.Count(); ++i) {
    TVLRTable table;
    table.SetDatabaseName(database.GetDatabaseName());
    table.SetTableName(names.GetStrings(i));
    table.Open();
    std::vector<std::string>& lines = snapshot[WideToUtf8(names.GetStrings(i))];
    for (int32_t k = 0; k < table.IndexDefs().Count(); ++k) {
      lines.push_back("index " + WideToUtf8(table.IndexDefs()[k].Name) + " " + WideToUtf8(table.IndexDefs()[k].Fields));
    }
    for (int32_t k = 0; k < table.ForeignKeyDefs().Count(); ++k) {
      const TVLRForeignKeyDef& key = *table.ForeignKeyDefs().Defs(k);
      lines.push_back("key " + WideToUtf8(key.Name) + " " + WideToUtf8(key.ReferencedTableName));
    }
    for (table.First(); !table.Eof(); table.Next()) {
      std::string row;
      for (int32_t f = 0; f < table.FieldCount(); ++f) {
        TField& field = *table.Fields()[f];
        if (field.IsBlob()) {
          const data_set_test::Bytes bytes = ReadBlob(table, field.FieldName());
          row += "|" + std::string(bytes.begin(), bytes.end());
        } else {
          row += "|" + (field.IsNull() ? std::string("<null>") : WideToUtf8(field.AsString()));
        }
      }
      lines.push_back(row);
    }
    table.Close();
  }
  database.Close();
  return snapshot;
}

// A database file of three tables: tblParent (an integer key, a name, BLOBs
// of 0 B to several pages), tblChild (a foreign key to tblParent) and
// tblAuto (an auto-increment key).
class DatabaseRebuildTest : public ::testing::Test {
 protected:
  DatabaseRebuildTest() {
    database_.SetDatabaseName(kName);
    database_.SetDatabaseFileName(path_);
    database_.SetExclusive(true);
    database_.CreateDatabase();
    database_.Open();
    MakeTables();
    database_.Close();
    expected_ = Snapshot(database_);
    files_ = FolderNames(folder_.Path());
  }

  std::unique_ptr<TVLRTable> NewTable(WideStringView name) {
    auto table = std::make_unique<TVLRTable>();
    table->SetDatabaseName(kName);
    table->SetTableName(name);
    return table;
  }

  void MakeTables() {
    std::unique_ptr<TVLRTable> parent = NewTable(u"tblParent");
    parent->AdvFieldDefs().Add(u"ID", aftInteger, 0, true);
    parent->AdvFieldDefs().Add(u"Name", aftString, 30, false);
    parent->AdvFieldDefs().Add(u"Data", aftBlob, 0, false);
    parent->IndexDefs().Add(u"pk", u"ID", TIndexOptions{ixPrimary, ixUnique});
    parent->IndexDefs().Add(u"byName", u"Name", TIndexOptions{});
    parent->CreateTable();
    parent->Open();
    const std::vector<size_t> sizes = {0, 3, 70000, 5000, 0, 12000};
    for (int32_t i = 0; i < parent_rows_; ++i) {
      parent->Insert();
      parent->FieldByName(u"ID").SetAsInteger(i + 1);
      parent->FieldByName(u"Name").SetAsString(Utf8ToWide("name " + std::to_string(i)));
      WriteBlob(*parent, u"Data", Pattern(sizes[static_cast<size_t>(i) % sizes.size()], static_cast<uint32_t>(i)));
      parent->Post();
    }
    parent->Close();

    std::unique_ptr<TVLRTable> child = NewTable(u"tblChild");
    child->AdvFieldDefs().Add(u"C", aftInteger, 0, true);
    child->AdvFieldDefs().Add(u"ParentID", aftInteger, 0, false);
    child->IndexDefs().Add(u"cpk", u"C", TIndexOptions{ixPrimary, ixUnique});
    child->ForeignKeyDefs().Add(u"toParent", u"ParentID", u"tblParent", fkmtDefault, fkaDefault, fkaDefault);
    child->CreateTable();
    child->Open();
    for (int32_t i = 0; i < 5; ++i) child->InsertRecord({Variant(int32_t{i}), Variant(int32_t{i % 3 + 1})});
    child->Close();

    std::unique_ptr<TVLRTable> automatic = NewTable(u"tblAuto");
    automatic->AdvFieldDefs().Add(u"N", aftAutoIncInteger, 0, false);
    automatic->AdvFieldDefs().Add(u"Text", aftString, 10, false);
    automatic->CreateTable();
    automatic->Open();
    for (int32_t i = 0; i < 4; ++i) {
      automatic->Insert();
      automatic->FieldByName(u"Text").SetAsString(Utf8ToWide("t" + std::to_string(i)));
      automatic->Post();
    }
    automatic->Close();
  }

  std::string Path() const { return WideToUtf8(path_); }
  data_set_test::Bytes FileBytes() const { return storage_test::ReadAll(Path()); }

  components_test::TEngineScope engine_;
  storage_test::TTestFolder folder_;
  WideString path_ = folder_.WidePath("rebuilt.vdb");
  TVLRDatabase database_;
  int32_t parent_rows_ = 12;
  TSnapshot expected_;
  std::vector<std::string> files_;
};

// The four kinds over one file: each leaves the same tables, rows, indexes
// and keys, and reports its kind from 0 to 100.
TEST_F(DatabaseRebuildTest, EveryKindKeepsTheWholeDatabase) {
  struct TCase {
    const char* Name;
    TVLRDatabaseOperation Operation;
    std::function<bool(TVLRDatabase&, AnsiString&)> Run;
  };
  const WideString copy_path = folder_.WidePath("copy.vdb");
  const std::vector<TCase> cases = {
      {"compact", dbopCompact, [](TVLRDatabase& d, AnsiString&) { d.CompactDatabase(); return true; }},
      {"repair", dbopRepair, [](TVLRDatabase& d, AnsiString& log) { return d.RepairDatabase(log, false); }},
      {"repair, low level", dbopRepair, [](TVLRDatabase& d, AnsiString& log) { return d.RepairDatabase(log, true); }},
      {"change settings", dbopChangeDatabaseSettings,
       [](TVLRDatabase& d, AnsiString&) {
         TVLROptionsEditor same;
         same.Assign(d.Options());
         return d.ChangeDatabaseSettings(&same, nullptr);
       }},
      {"copy", dbopCopy, [&](TVLRDatabase& d, AnsiString& log) { return d.CopyDatabase(log, "", copy_path); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<double> progress;
    database_.OnProgress = [&](TVLRDatabase&, double percent, TVLRDatabaseOperation operation, bool&) {
      EXPECT_EQ(operation, c.Operation);
      progress.push_back(percent);
    };
    AnsiString log = "before";
    EXPECT_TRUE(c.Run(database_, log)) << log;
    if (c.Operation == dbopRepair || c.Operation == dbopCopy) {
      EXPECT_EQ(log, "");
    }
    database_.OnProgress = nullptr;
    EXPECT_EQ(progress, (std::vector<double>{0, 33, 66, 100, 100}));
    EXPECT_FALSE(database_.GetConnected());
    EXPECT_FALSE(database_.GetReadOnly());
    EXPECT_EQ(Snapshot(database_), expected_);
    if (c.Operation == dbopCopy) {
      TVLRDatabase copy;
      copy.SetDatabaseName("the_copy");
      copy.SetDatabaseFileName(copy_path);
      EXPECT_EQ(Snapshot(copy), expected_);
      std::filesystem::remove(WideToUtf8(copy_path));
    }
    EXPECT_EQ(FolderNames(folder_.Path()), files_);
  }
}

TEST_F(DatabaseRebuildTest, RefusalsComeBeforeAnyChange) {
  const data_set_test::Bytes before = FileBytes();
  TVLRDatabase memory;
  memory.SetDatabaseName("rebuilt_memory");
  memory.SetInMemory(true);
  TVLRDatabase shared;
  shared.SetDatabaseName("rebuilt_shared");
  shared.SetDatabaseFileName(path_);
  TVLRDatabase open;
  open.SetDatabaseName("rebuilt_open");
  open.SetDatabaseFileName(folder_.WidePath("other.vdb"));
  open.SetExclusive(true);
  open.CreateDatabase();
  open.Open();
  struct TCase {
    const char* Name;
    std::function<void()> Body;
    int32_t Code;  // -1: the framework's database error
  };
  AnsiString log;
  const std::vector<TCase> cases = {
      {"compact in memory", [&] { memory.CompactDatabase(); }, 10740},
      {"repair in memory", [&] { memory.RepairDatabase(false); }, 10741},
      {"settings in memory", [&] { memory.ChangeDatabaseSettings(nullptr, nullptr); }, 50029},
      {"compact shared", [&] { shared.CompactDatabase(); }, 10743},
      {"repair shared", [&] { shared.RepairDatabase(true); }, 10743},
      {"settings shared", [&] { shared.ChangeDatabaseSettings(nullptr, nullptr); }, 10743},
      {"compact open", [&] { open.CompactDatabase(); }, -1},
      {"copy open", [&] { open.CopyDatabase("", folder_.WidePath("x.vdb")); }, -1},
      {"copy onto the source", [&] { database_.CopyDatabase(log, WideToAnsi(path_), u""); }, kCopyOntoSourceCode},
      {"copy onto a link of the source",
       [&] {
         std::filesystem::create_hard_link(Path(), folder_.Path("link.vdb"));
         database_.CopyDatabase(log, "", folder_.WidePath("link.vdb"));
       },
       kCopyOntoSourceCode},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(RaisedCode(c.Body), c.Code);
    EXPECT_EQ(FileBytes(), before);
  }
  open.Close();
  std::filesystem::remove(folder_.Path("link.vdb"));
  std::filesystem::remove(folder_.Path("other.vdb"));
  EXPECT_EQ(FolderNames(folder_.Path()), files_);
  // A copy needs no exclusive use of its source.
  EXPECT_TRUE(shared.CopyDatabase("", folder_.WidePath("shared_copy.vdb")));
}

// A database appended to a program is not rebuilt in place (the plain file
// would drop the program); a copy of it is a plain database.
TEST_F(DatabaseRebuildTest, ADatabaseInAProgramIsCopiedButNotRebuiltInPlace) {
  storage_test::WriteAll(folder_.Path("player.bin"), storage_test::ProgramBytes(7000));
  database_.MakeExeDatabase(folder_.WidePath("player.bin"), folder_.WidePath("player.exe"));
  TVLRDatabase program;
  program.SetDatabaseName("in_program");
  program.SetDatabaseFileName(folder_.WidePath("player.exe"));
  program.SetExclusive(true);
  const data_set_test::Bytes before = storage_test::ReadAll(folder_.Path("player.exe"));
  EXPECT_EQ(RaisedCode([&] { program.CompactDatabase(); }), kRebuildExeDatabaseCode);
  EXPECT_EQ(RaisedCode([&] { program.RepairDatabase(false); }), kRebuildExeDatabaseCode);
  EXPECT_EQ(RaisedCode([&] { program.ChangeDatabaseSettings(nullptr, nullptr); }), kRebuildExeDatabaseCode);
  EXPECT_EQ(storage_test::ReadAll(folder_.Path("player.exe")), before);
  ASSERT_TRUE(program.CopyDatabase("", folder_.WidePath("plain.vdb")));
  TVLRDatabase plain;
  plain.SetDatabaseName("plain_copy");
  plain.SetDatabaseFileName(folder_.WidePath("plain.vdb"));
  EXPECT_EQ(Snapshot(plain), expected_);
}

// An abort at 0 % or after a table: false, the log's last line, the source
// as it was and nothing beside it; the next run completes.
TEST_F(DatabaseRebuildTest, AnAbortLeavesTheSource) {
  const data_set_test::Bytes before = FileBytes();
  for (const double at : {0.0, 33.0}) {
    SCOPED_TRACE(at);
    database_.OnProgress = [&](TVLRDatabase&, double percent, TVLRDatabaseOperation, bool& abort) {
      abort = percent == at;
    };
    AnsiString log;
    EXPECT_FALSE(database_.RepairDatabase(log, false));
    EXPECT_GE(log.size(), 19u);
    EXPECT_EQ(log.substr(log.size() - 19), "\r\nOperation aborted");
    EXPECT_EQ(FileBytes(), before);
    EXPECT_EQ(FolderNames(folder_.Path()), files_);
    EXPECT_FALSE(database_.GetConnected());
    try {
      database_.CompactDatabase();
      ADD_FAILURE() << "an aborted compact succeeded";
    } catch (const EVLRException& e) {
      EXPECT_EQ(e.NativeError(), 10739);
      // The file is named by its wide name only, and the text still names it.
      EXPECT_NE(WideToUtf8(ExceptionMessage(e)).find("file '" + Path() + "'"), std::string::npos);
    }
    EXPECT_EQ(FileBytes(), before);
  }
  database_.OnProgress = nullptr;
  database_.CompactDatabase();
  EXPECT_EQ(Snapshot(database_), expected_);
}

// A new page size and a new cipher: the database opens with them and holds
// what it held; the old password no longer opens it.
TEST_F(DatabaseRebuildTest, NewSettingsHoldAfterReopening) {
  TVLROptionsEditor options;
  options.Assign(database_.Options());
  options.SetPageSize(8192);
  TVLRCryptoParamsEditor cipher;
  cipher.SetCryptoAlgorithm(craRijndael_128);
  cipher.SetCryptoMode(acmCBC);
  cipher.SetPassword("new secret");
  ASSERT_TRUE(database_.ChangeDatabaseSettings(&options, &cipher));
  EXPECT_EQ(FolderNames(folder_.Path()), files_);
  EXPECT_NE(RaisedCode([&] { database_.Open(); }), 0);
  database_.CryptoParams().Assign(cipher);
  database_.Open();
  EXPECT_EQ(database_.Options().GetPageSize(), 8192u);
  EXPECT_TRUE(database_.IsDatabaseEncrypted());
  database_.Close();
  EXPECT_EQ(Snapshot(database_), expected_);
}

// A file that another handle holds open is not replaced: false, a log line
// naming both files, the file as it was and the new one gone.
TEST_F(DatabaseRebuildTest, AFileHeldOpenIsNotReplaced) {
  const std::string target = folder_.Path("held.vdb");
  storage_test::WriteAll(target, data_set_test::Bytes(100, 5));
  files_ = FolderNames(folder_.Path());
  TFileHandle holder;
  ASSERT_EQ(holder.Open(Utf8ToWide(target), TFileAccess::Read, TFileShare::Shared), 0);
  AnsiString log;
  EXPECT_FALSE(database_.CopyDatabase(log, "", Utf8ToWide(target)));
  EXPECT_EQ(log.rfind("Cannot replace database file '" + target + "' with the rebuilt file '", 0), 0u) << log;
  holder.Close();
  EXPECT_EQ(storage_test::ReadAll(target), data_set_test::Bytes(100, 5));
  EXPECT_EQ(FolderNames(folder_.Path()), files_);
  EXPECT_TRUE(database_.CopyDatabase(log, "", Utf8ToWide(target)));
}

// Every write of a run fails in turn, whole or torn: the run fails (a
// repair too: it goes on past what it cannot read, not past what it cannot
// write), the replaced file is as it was and nothing lies beside it, and a
// run without faults then succeeds. A failed write of the source's own bookkeeping
// (which a run only reads) may leave the run whole: then the replaced file
// holds the whole database.
TEST_F(DatabaseRebuildTest, AFailedWriteLeavesTheReplacedFile) {
  const WideString copy_path = folder_.WidePath("copy.vdb");
  storage_test::WriteAll(WideToUtf8(copy_path), data_set_test::Bytes(100, 5));
  files_ = FolderNames(folder_.Path());
  struct TCase {
    const char* Name;
    std::string Replaced;
    std::function<bool()> Run;
  };
  TVLROptionsEditor options;
  options.Assign(database_.Options());
  options.SetPageSize(2048);
  const std::vector<TCase> cases = {
      {"compact", Path(),
       [&] { return RaisedCode([&] { database_.CompactDatabase(); }) == 0; }},
      {"repair", Path(), [&] { return database_.RepairDatabase(false); }},
      {"repair, low level", Path(), [&] { return database_.RepairDatabase(true); }},
      {"change settings", Path(), [&] { return database_.ChangeDatabaseSettings(&options, nullptr); }},
      {"copy", WideToUtf8(copy_path), [&] { return database_.CopyDatabase("", copy_path); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const data_set_test::Bytes old = storage_test::ReadAll(c.Replaced);
    const data_set_test::Bytes source = FileBytes();
    int64_t writes = 0;
    {
      TFileFaultScope count;
      ASSERT_TRUE(c.Run());
      writes = count.Count(TFileOperation::Write);
    }
    storage_test::WriteAll(c.Replaced, old);
    ASSERT_GT(writes, 2);
    // Every write in a small run; a spread of them in a large one.
    const int64_t step = std::max<int64_t>(1, writes / 30);
    for (int64_t k = 1; k <= writes; k += step) {
      for (const int64_t torn : {int64_t{-1}, int64_t{3}}) {
        SCOPED_TRACE("write " + std::to_string(k) + (torn >= 0 ? ", torn" : ""));
        bool done = true;
        {
          TFileFaultScope faults;
          faults.Arm(TFileFault{TFileOperation::Write, static_cast<int32_t>(k), 1, EIO, torn});
          done = c.Run();
        }
        EXPECT_FALSE(database_.GetConnected());
        EXPECT_EQ(FolderNames(folder_.Path()), files_);
        if (done) {
          TVLRDatabase replaced;
          replaced.SetDatabaseName("replaced");
          replaced.SetDatabaseFileName(Utf8ToWide(c.Replaced));
          EXPECT_EQ(Snapshot(replaced), expected_);
          storage_test::WriteAll(c.Replaced, old);
          storage_test::WriteAll(Path(), source);
          continue;
        }
        EXPECT_EQ(storage_test::ReadAll(c.Replaced), old);
        EXPECT_EQ(FileBytes(), source);
      }
    }
    ASSERT_TRUE(c.Run());
    storage_test::WriteAll(c.Replaced, old);
  }
}

// tblRepair's row pages damaged in the file: zeroed (its slots read as rows
// of zeros), or made unreadable (no slot shows a row the page maps count) in
// the middle, at both ends or at two places far apart. Both repairs keep
// every row of the other pages, go on past each damaged page and log it, the
// other tables come through whole, and the result is true.
TEST_F(DatabaseRebuildTest, ARepairKeepsTheOtherTablesAndTheReadableRows) {
  std::unique_ptr<TVLRTable> table = NewTable(u"tblRepair");
  table->AdvFieldDefs().Add(u"N", aftInteger, 0, true);
  table->AdvFieldDefs().Add(u"Name", aftChar, 250, false);
  table->CreateTable();
  table->Open();
  std::map<int32_t, std::vector<int32_t>> pages;
  constexpr int32_t kRows = 90;
  for (int32_t i = 0; i < kRows; ++i) table->InsertRecord({Variant(i), Variant(WideString(200, static_cast<char16_t>(u'a' + i % 26)))});
  table->Close();
  database_.Close();
  {
    auto session = components_test::NewFileSession(path_);
    session->SetConnected(true);
    components_test::TTableCursor rows(*session, u"tblRepair");
    rows.First();
    while (rows.Next()) pages[rows->CurrentRecordID.PageNo].push_back(*rows.Integer(0));
  }
  ASSERT_GE(pages.size(), 6u);
  std::vector<int32_t> page_numbers;
  for (const auto& entry : pages) page_numbers.push_back(entry.first);
  const size_t last = page_numbers.size() - 1;
  const data_set_test::Bytes whole = FileBytes();
  const TVLRDBHeader header =
      DecodeDBHeader(std::span<const uint8_t, kDBHeaderSize>(whole.data(), static_cast<size_t>(kDBHeaderSize)));

  struct TCase {
    const char* Name;
    uint8_t Fill;
    std::vector<size_t> Damaged;  // indexes into page_numbers
  };
  const std::vector<TCase> cases = {
      {"zeroed middle page", 0x00, {last / 2}},
      {"unreadable middle page", 0xFF, {last / 2}},
      {"unreadable first and last pages", 0xFF, {0, last}},
      {"two unreadable pages far apart", 0xFF, {1, last - 1}},
  };
  for (const TCase& c : cases) {
    std::vector<int32_t> kept;
    std::vector<int32_t> damaged_pages;
    data_set_test::Bytes bytes = whole;
    for (size_t k = 0; k < page_numbers.size(); ++k) {
      const std::vector<int32_t>& values = pages[page_numbers[k]];
      if (std::find(c.Damaged.begin(), c.Damaged.end(), k) == c.Damaged.end()) {
        kept.insert(kept.end(), values.begin(), values.end());
        continue;
      }
      damaged_pages.push_back(page_numbers[k]);
      const int64_t offset = GetPageOffset(ComputeDBLayout(0, header), header.PageSize, page_numbers[k]);
      std::fill_n(bytes.begin() + offset, header.PageSize, c.Fill);
    }
    for (const bool low_level : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (low_level ? ", low level" : ""));
      storage_test::WriteAll(Path(), bytes);
      AnsiString log;
      EXPECT_TRUE(database_.RepairDatabase(log, low_level)) << log;
      TSnapshot after = Snapshot(database_);
      std::vector<std::string> repaired = after["tblRepair"];
      after.erase("tblRepair");
      EXPECT_EQ(after, expected_);
      for (const int32_t n : kept) {
        const std::string row = "|" + std::to_string(n) + "|" + std::string(200, static_cast<char>('a' + n % 26));
        EXPECT_NE(std::find(repaired.begin(), repaired.end(), row), repaired.end()) << n << "\n" << log;
      }
      if (c.Fill == 0xFF) {
        // Nothing else: an unreadable page gives no row.
        EXPECT_EQ(repaired.size(), kept.size());
        for (const int32_t page : damaged_pages) {
          const std::string place = "PageNo = " + std::to_string(page) + ", PageItemNo = -1";
          EXPECT_NE(log.find(place), std::string::npos) << place << "\n" << log;
        }
      }
      EXPECT_EQ(FolderNames(folder_.Path()), files_);
    }
  }
}

// A table of many rows comes through with every index in its order: the
// indexes that refuse no row are built from the rows after the copy (texts
// with ties, nulls and case, one descending and without case), the unique
// ones kept row by row, over trees of more than one level.
TEST_F(DatabaseRebuildTest, IndexesOfManyRowsComeThroughInTheirOrder) {
  constexpr int32_t kRows = 2000;
  const char* const tags[] = {"beta", "Alpha", "alpha", "", "row 10", "row 9", "gamma-x"};
  std::unique_ptr<TVLRTable> table = NewTable(u"tblMany");
  table->AdvFieldDefs().Add(u"ID", aftInteger, 0, true);
  table->AdvFieldDefs().Add(u"Tag", aftString, 20, false);
  table->AdvFieldDefs().Add(u"Code", aftInteger, 0, false);
  table->IndexDefs().Add(u"pk", u"ID", TIndexOptions{ixPrimary, ixUnique});
  table->IndexDefs().Add(u"byTag", u"Tag", TIndexOptions{});
  table->IndexDefs().Add(u"byTagDown", u"Tag", TIndexOptions{ixDescending, ixCaseInsensitive});
  table->IndexDefs().Add(u"byCode", u"Code", TIndexOptions{ixUnique});
  table->CreateTable();
  table->Open();
  database_.StartTransaction();
  for (int32_t i = 0; i < kRows; ++i) {
    const int32_t id = (i * 7919) % kRows;
    table->Insert();
    table->FieldByName(u"ID").SetAsInteger(id);
    if (id % 13 != 0) table->FieldByName(u"Tag").SetAsString(Utf8ToWide(tags[id % 7]));
    table->FieldByName(u"Code").SetAsInteger(kRows - id);
    table->Post();
  }
  database_.Commit(false);
  table->Close();
  // Per index: the keys in its order, and the rows it holds.
  using TOrder = std::pair<std::vector<std::string>, std::set<int32_t>>;
  auto orders = [&] {
    std::map<std::string, TOrder> result;
    for (const char16_t* index : {u"pk", u"byTag", u"byTagDown", u"byCode"}) {
      std::unique_ptr<TVLRTable> reader = NewTable(u"tblMany");
      reader->SetIndexName(index);
      reader->Open();
      TOrder& order = result[WideToUtf8(index)];
      for (reader->First(); !reader->Eof(); reader->Next()) {
        TField& tag = reader->FieldByName(u"Tag");
        std::string text = tag.IsNull() ? "<null>" : WideToUtf8(tag.AsString());
        // Ties in any order: keys that differ only in case tie without case.
        if (index == std::u16string_view(u"byTagDown")) {
          for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        order.first.push_back(text);
        order.second.insert(reader->FieldByName(u"ID").AsInteger());
      }
      reader->Close();
    }
    database_.Close();
    return result;
  };
  const std::map<std::string, TOrder> before = orders();
  ASSERT_EQ(before.at("byTag").second.size(), static_cast<size_t>(kRows));
  database_.CompactDatabase();
  EXPECT_EQ(orders(), before);
  // A range over the built index holds exactly the rows of its key.
  std::unique_ptr<TVLRTable> reader = NewTable(u"tblMany");
  reader->SetIndexName(u"byTag");
  reader->Open();
  reader->SetRange({Variant(WideString(u"row 9"))}, {Variant(WideString(u"row 9"))});
  int32_t found = 0;
  for (reader->First(); !reader->Eof(); reader->Next()) {
    EXPECT_EQ(reader->FieldByName(u"ID").AsInteger() % 7, 5);
    ++found;
  }
  EXPECT_EQ(found, 263);  // the IDs of 5 mod 7 that are not multiples of 13
  reader->Close();
  database_.Close();
}

// The pages of the database file that match, by number.
std::vector<int32_t> FindPages(const data_set_test::Bytes& bytes,
                               const std::function<bool(const uint8_t* page, int32_t size)>& match) {
  const TVLRDBHeader header =
      DecodeDBHeader(std::span<const uint8_t, kDBHeaderSize>(bytes.data(), static_cast<size_t>(kDBHeaderSize)));
  const TVLRDBLayout layout = ComputeDBLayout(0, header);
  std::vector<int32_t> pages;
  for (int32_t page = 0;; ++page) {
    const int64_t offset = GetPageOffset(layout, header.PageSize, page);
    if (offset + header.PageSize > static_cast<int64_t>(bytes.size())) break;
    if (match(bytes.data() + offset, header.PageSize)) pages.push_back(page);
  }
  return pages;
}

// Where page begins in the database file's bytes, and the page size.
std::pair<int64_t, uint16_t> PagePlace(const data_set_test::Bytes& bytes, int32_t page) {
  const TVLRDBHeader header =
      DecodeDBHeader(std::span<const uint8_t, kDBHeaderSize>(bytes.data(), static_cast<size_t>(kDBHeaderSize)));
  return {GetPageOffset(ComputeDBLayout(0, header), header.PageSize, page), header.PageSize};
}

void FillPage(data_set_test::Bytes& bytes, int32_t page, uint8_t fill) {
  const auto [offset, size] = PagePlace(bytes, page);
  std::fill_n(bytes.begin() + offset, size, fill);
}

// Damage outside the row pages, and what both repairs make of it:
// - the first page of a BLOB's item chain: the row comes through with its
//   other values and that BLOB empty, the log naming the field;
// - the root page of tblParent's primary index: every row comes through
//   (the rows are read in storage order) and the new index finds them.
TEST_F(DatabaseRebuildTest, ARepairOfADamagedBLOBOrIndexKeepsEveryRow) {
  const data_set_test::Bytes whole = FileBytes();
  const data_set_test::Bytes large = Pattern(70000, 2);  // tblParent's row ID 3
  const std::string large_row = "|3|name 2|";

  struct TCase {
    const char* Name;
    std::function<bool(const uint8_t*, int32_t)> Match;
    std::function<void(const TSnapshot&, const AnsiString&)> Check;
  };
  const std::vector<TCase> cases = {
      {"BLOB item",
       [&](const uint8_t* page, int32_t size) {
         return std::search(page, page + size, large.begin(), large.begin() + 64) != page + size;
       },
       [&](const TSnapshot& after, const AnsiString& log) {
         TSnapshot others = after;
         TSnapshot expected_others = expected_;
         others.erase("tblParent");
         expected_others.erase("tblParent");
         EXPECT_EQ(others, expected_others);
         const std::vector<std::string>& parent = after.at("tblParent");
         ASSERT_EQ(parent.size(), expected_.at("tblParent").size());
         for (size_t i = 0; i < parent.size(); ++i) {
           const std::string& row = expected_.at("tblParent")[i];
           if (row.rfind(large_row, 0) == 0) {
             EXPECT_EQ(parent[i], large_row);
           } else {
             EXPECT_EQ(parent[i], row);
           }
         }
         EXPECT_NE(log.find("Data"), std::string::npos) << log;
       }},
      {"primary index root",
       [](const uint8_t* page, int32_t) {
         // No page header; root and leaf, five-byte keys, twelve entries.
         return std::memcmp(page, "VLSP", 4) != 0 && page[0] == 1 && page[1] == 1 && page[12] == 5 &&
                page[13] == 0 && page[14] == 12 && page[15] == 0;
       },
       [&](const TSnapshot& after, const AnsiString& log) {
         EXPECT_EQ(after, expected_) << log;
         std::unique_ptr<TVLRTable> parent = NewTable(u"tblParent");
         parent->SetIndexName(u"pk");
         parent->Open();
         std::vector<int32_t> ids;
         for (parent->First(); !parent->Eof(); parent->Next()) ids.push_back(parent->FieldByName(u"ID").AsInteger());
         parent->Close();
         database_.Close();
         std::vector<int32_t> expected_ids(static_cast<size_t>(parent_rows_));
         for (size_t i = 0; i < expected_ids.size(); ++i) expected_ids[i] = static_cast<int32_t>(i) + 1;
         EXPECT_EQ(ids, expected_ids);
       }},
  };
  for (const TCase& c : cases) {
    const std::vector<int32_t> pages = FindPages(whole, c.Match);
    for (const bool low_level : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (low_level ? ", low level" : ""));
      ASSERT_EQ(pages.size(), 1u);
      data_set_test::Bytes damaged = whole;
      FillPage(damaged, pages[0], 0xFF);
      storage_test::WriteAll(Path(), damaged);
      AnsiString log;
      EXPECT_TRUE(database_.RepairDatabase(log, low_level)) << log;
      c.Check(Snapshot(database_), log);
      EXPECT_EQ(FolderNames(folder_.Path()), files_);
    }
  }
}

// Two tables whose row pages interleave, the one map page of tblA zeroed:
// every page of its range then reads as a row-start page of tblA, among them
// tblB's row pages, the other tables' BLOB items and indexes, the map page
// itself and the system pages. A repair of the database, in both forms,
// copies tblA's own rows, each once and nothing else, leaves every other
// table as it was and names the damaged map page in the log.
TEST_F(DatabaseRebuildTest, AZeroedMapPageLeadsTheRepairOnlyToTheTablesOwnRows) {
  database_.Open();
  std::unique_ptr<TVLRTable> a = NewTable(u"tblA");
  std::unique_ptr<TVLRTable> b = NewTable(u"tblB");
  for (TVLRTable* table : {a.get(), b.get()}) {
    table->AdvFieldDefs().Add(u"N", aftInteger, 0, true);
    table->AdvFieldDefs().Add(u"Name", aftChar, 250, false);
    table->CreateTable();
    table->Open();
  }
  for (int32_t i = 0; i < 90; ++i) {
    a->InsertRecord({Variant(i), Variant(WideString(200, static_cast<char16_t>(u'a' + i % 26)))});
    b->InsertRecord({Variant(1000 + i), Variant(WideString(200, static_cast<char16_t>(u'A' + i % 26)))});
  }
  a->Close();
  b->Close();
  database_.Close();
  const TSnapshot expected = Snapshot(database_);

  std::map<std::u16string, std::set<int32_t>> row_pages;
  for (const char16_t* name : {u"tblA", u"tblB"}) {
    auto session = components_test::NewFileSession(path_);
    session->SetConnected(true);
    components_test::TTableCursor rows(*session, name);
    rows.First();
    while (rows.Next()) row_pages[name].insert(rows->CurrentRecordID.PageNo);
  }
  const std::set<int32_t>& a_pages = row_pages[u"tblA"];
  const std::set<int32_t>& b_pages = row_pages[u"tblB"];
  ASSERT_GE(a_pages.size(), 3u);
  // Some of tblB's row pages lie between tblA's first and last.
  ASSERT_NE(b_pages.upper_bound(*a_pages.begin()), b_pages.lower_bound(*a_pages.rbegin()));

  data_set_test::Bytes damaged = FileBytes();
  const int32_t a_id = ReadDiskPageHeader(damaged.data() + PagePlace(damaged, *a_pages.begin()).first).ObjectID;
  const std::vector<int32_t> maps = FindPages(damaged, [&](const uint8_t* page, int32_t) {
    const TVLRDiskPageHeader header = ReadDiskPageHeader(page);
    return header.PageType == PageTypeIDTablePFS && header.ObjectID == a_id;
  });
  ASSERT_EQ(maps.size(), 1u);
  FillPage(damaged, maps[0], 0x00);
  const std::string place = "PageNo = " + std::to_string(maps[0]) + ", PageItemNo = -1";

  for (const bool low_level : {false, true}) {
    SCOPED_TRACE(low_level ? "low level" : "through the table");
    storage_test::WriteAll(Path(), damaged);
    AnsiString log;
    const bool repaired = database_.RepairDatabase(log, low_level);
    EXPECT_TRUE(repaired) << log;
    EXPECT_EQ(Snapshot(database_), expected) << log;
    EXPECT_NE(log.find(place), std::string::npos) << place << "\n" << log;
    EXPECT_EQ(FolderNames(folder_.Path()), files_);
  }
}

// A repair in place of a table that has foreign keys, or that another
// table's foreign key references, is refused before anything is made (the
// old table's drop, which keeps foreign keys, would refuse it after the
// copy): every table stays as it was, and no copy is left behind.
TEST_F(DatabaseRebuildTest, ARepairInPlaceThatCannotDropTheOldTableLeavesEveryTableAsItWas) {
  for (const char16_t* name : {u"tblChild", u"tblParent"}) {
    SCOPED_TRACE(WideToUtf8(name));
    std::unique_ptr<TVLRTable> table = NewTable(name);
    AnsiString log;
    EXPECT_EQ(RaisedCode([&] { table->RepairTable(log, true); }), 11481);
    EXPECT_EQ(log, "");
    table.reset();
    database_.Close();
    EXPECT_EQ(Snapshot(database_), expected_);
  }
}

}  // namespace vlr_database_rebuild_test
}  // namespace vlr
