// The repair of a disk table whose row pages are damaged in place in the
// file: the copy goes on past each row or page it cannot read, logging it,
// so the rows before, between and after the damage are copied (a damaged
// map page stops the forward pass, and the backward one copies the rest); the
// auto-increment extreme is kept for either sign of the increment, a copy
// that raises leaves the old table, and a new table that cannot take the old
// one's name is named in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_local_cursor.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/storage/vlr_database_format.h"
#include "dbengine/tables/disk/vlr_disk_table_data.h"
#include "dbengine/tables/vlr_disk_record_manager.h"
#include "dbengine/tables/vlr_table_page_maps_manager.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/components/support/vlr_test_engine.h"
#include "tests/dbengine/storage/disk_database.h"
#include "tests/dbengine/storage/storage_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using components_test::TTableCursor;

constexpr char16_t kTable[] = u"tblRepair";
constexpr int32_t kN = 0;
constexpr int32_t kName = 1;
constexpr int32_t kRows = 90;

class LocalCursorRepairTest : public ::testing::Test {
 protected:
  // How many times text stands in a repair's log.
  static size_t Occurrences(const AnsiString& log, const std::string& text) {
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }

  // tblRepair(N auto-increment by increment, Name Char(255)): rows of about
  // 270 bytes, a dozen to a page of 4096 bytes. Other page sizes: a database
  // of tblRepair only, the rows in one transaction.
  void MakeTable(int64_t increment, uint32_t page_size = 4096, int32_t rows = kRows) {
    if (page_size == 4096) components_test::CreateContainerFile(path_);
    auto session = components_test::NewFileSession(path_);
    if (page_size != 4096) {
      session->Options().PageSize = page_size;
      session->CreateDatabase();
    }
    session->SetConnected(true);
    TVLRFieldDefs fields;
    TVLRFieldDef& n = *fields.AddCreated();
    n.SetName(u"N");
    n.SetFieldDefDataType(aftAutoIncInteger, 0);
    n.SetAutoincIncrement(increment);
    n.SetAutoincInitialValue(increment > 0 ? 1 : -1);
    n.SetAutoincMinValue(-1000000);
    n.SetAutoincMaxValue(1000000);
    TVLRFieldDef& name = *fields.AddCreated();
    name.SetName(u"Name");
    name.SetFieldDefDataType(aftChar, 255);
    std::unique_ptr<TVLRCursor> cursor = session->CreateCursor(kTable, false);
    cursor->CreateTable(&fields, nullptr, nullptr);
    TTableCursor table(*session, kTable);
    if (page_size != 4096) session->StartTransaction();
    for (int32_t i = 0; i < rows; ++i) ASSERT_EQ(table.Insert({{kName, std::string(250, 'a' + i % 26)}}), 0);
    if (page_size != 4096) session->Commit(false);
    table.First();
    while (table.Next()) pages_[table->CurrentRecordID.PageNo].insert(*table.Integer(kN));
  }

  // Overwrites the whole page in the file: with zeros it no longer says it
  // is a row page of the table; with 0xFF no slot shows a row, which the
  // page maps count.
  void DamagePage(int32_t page_no, uint8_t fill = 0x00) {
    storage_test::TBytes bytes = storage_test::ReadAll(WideToUtf8(path_));
    const TVLRDBHeader header =
        DecodeDBHeader(std::span<const uint8_t, kDBHeaderSize>(bytes.data(), static_cast<size_t>(kDBHeaderSize)));
    const int64_t offset = GetPageOffset(ComputeDBLayout(0, header), header.PageSize, page_no);
    std::fill_n(bytes.begin() + offset, header.PageSize, fill);
    storage_test::WriteAll(WideToUtf8(path_), bytes);
  }

  std::set<int32_t> Values(TVLRLocalSession& session, WideStringView name = kTable) {
    TTableCursor table(session, name);
    std::set<int32_t> values;
    while (table.Next()) values.insert(*table.Integer(kN));
    return values;
  }

  components_test::TEngineScope engine_;
  storage_test::TTestFolder folder_;
  WideString path_ = folder_.WidePath("repair.vdb");
  std::map<int32_t, std::set<int32_t>> pages_;  // row page -> the N values on it
};

TEST_F(LocalCursorRepairTest, RowsAroundADamagedPageAreCopiedAndTheExtremeKept) {
  for (int64_t increment : {int64_t{1}, int64_t{-1}}) {
    SCOPED_TRACE(increment);
    pages_.clear();
    MakeTable(increment);
    ASSERT_GE(pages_.size(), 3u);
    auto middle = pages_.begin();
    std::advance(middle, static_cast<long>(pages_.size() / 2));
    // The damaged page holds neither the first nor the last row.
    std::set<int32_t> expected;
    for (const auto& [page, values] : pages_) {
      if (page != middle->first) expected.insert(values.begin(), values.end());
    }
    DamagePage(middle->first);

    auto session = components_test::NewFileSession(path_, nullptr, true);
    session->SetConnected(true);
    std::unique_ptr<TVLRCursor> made = session->CreateCursor(kTable, false);
    made->SetExclusive(true);
    AnsiString log;
    ASSERT_TRUE(made->RepairTable(log, nullptr, nullptr)) << log;
    // The zeroed page no longer says it holds rows of the table: its slots
    // are passed, every other row comes through whole.
    const std::set<int32_t> copied = Values(*session);
    EXPECT_EQ(copied, expected) << log;
    EXPECT_NE(log.find("PageNo = " + std::to_string(middle->first) + ", PageItemNo = -1"), std::string::npos) << log;
    TVLRWideStringList tables(0, 100, 10);
    session->GetTablesList(tables);
    EXPECT_EQ(tables.IndexOf(kTable) >= 0, true);
    EXPECT_EQ(tables.Count(), 3);

    // The next value follows the extreme of the copied rows.
    TTableCursor table(*session, kTable);
    ASSERT_EQ(table.Insert({{kName, "new"}}), 0);
    table.First();
    std::set<int32_t> after;
    while (table.Next()) after.insert(*table.Integer(kN));
    const int32_t extreme = increment > 0 ? *copied.rbegin() : *copied.begin();
    std::set<int32_t> added;
    std::set_difference(after.begin(), after.end(), copied.begin(), copied.end(), std::inserter(added, added.end()));
    EXPECT_EQ(added, std::set<int32_t>{extreme + static_cast<int32_t>(increment)});
  }
}

TEST_F(LocalCursorRepairTest, MemoryTablesNeedNoRepairAndAFailedCreationIsLogged) {
  auto memory = components_test::NewMemorySession();
  memory->SetConnected(true);
  components_test::CreateContainerTables(*memory);
  AnsiString log;
  std::unique_ptr<TVLRCursor> cursor = memory->CreateCursor(components_test::kDataTable, false);
  cursor->SetInMemory(true);
  EXPECT_TRUE(cursor->RepairTable(log, nullptr, nullptr));
  EXPECT_TRUE(log.empty());
  // An unknown disk table cannot be opened: false, nothing logged.
  components_test::CreateContainerFile(path_);
  auto session = components_test::NewFileSession(path_, nullptr, true);
  session->SetConnected(true);
  std::unique_ptr<TVLRCursor> missing = session->CreateCursor(u"nothing", false);
  missing->SetExclusive(true);
  EXPECT_FALSE(missing->RepairTable(log, nullptr, nullptr));
  EXPECT_TRUE(log.empty());
}

// Stands for rows that cannot be read: the dataset's calculated fields fail
// for the rows whose N lies in a band, with an engine error or (foreign) with
// another one.
class TFailingRows : public IVLRCursorDataset {
 public:
  TFailingRows(TVLRCursor& cursor, int32_t low, int32_t high, bool foreign)
      : FCursor(cursor), FLow(low), FHigh(high), FForeign(foreign) {}
  void ClearAndGetCalcFields(void* record_buffer) override {
    int32_t n = 0;
    FCursor.GetFieldData(kN, &n, record_buffer);
    if (n < FLow || n > FHigh) return;
    if (FForeign) throw std::logic_error("not an engine error");
    RaiseVLR(12345, u"unreadable row");
  }
  void ActivateFilters() override {}
  void UpdateIndexDefinitions(TVLRCursor&) override {}

 private:
  TVLRCursor& FCursor;
  int32_t FLow, FHigh;
  bool FForeign;
};

TEST_F(LocalCursorRepairTest, RowsThatCannotBeReadArePassedOneByOne) {
  MakeTable(1);
  auto session = components_test::NewFileSession(path_, nullptr, true);
  session->SetConnected(true);
  const std::set<int32_t> before = Values(*session);
  std::unique_ptr<TVLRCursor> made = session->CreateCursor(kTable, false);
  made->SetExclusive(true);
  TFailingRows failing(*made, 20, 29, false);
  made->Dataset = &failing;
  AnsiString log;
  ASSERT_TRUE(made->RepairTable(log, nullptr, nullptr));
  const std::string line = "Cannot get records from first, table: tblRepair\r\nunreadable row";
  EXPECT_EQ(Occurrences(log, line), 10u) << log;
  // The forward pass went on past each of them: no backward pass.
  EXPECT_EQ(log.find("Cannot get records from last"), std::string::npos) << log;
  std::set<int32_t> expected;
  for (int32_t n : before) {
    if (n < 20 || n > 29) expected.insert(n);
  }
  made->Dataset = nullptr;
  EXPECT_EQ(Values(*session), expected);
}

// Row pages that cannot be read, at the ends or far apart: every row of the
// other pages is copied, the rows between two damaged pages too, and each
// damaged page is logged once with its number.
TEST_F(LocalCursorRepairTest, EachUnreadablePageIsPassedAndLogged) {
  struct TCase {
    const char* Name;
    std::vector<size_t> Damaged;  // indexes into the table's row pages; 99: the last, 98: the one before
  };
  const std::vector<TCase> cases = {
      {"first", {0}},
      {"last", {99}},
      {"both ends", {0, 99}},
      {"two far apart", {1, 98}},
      {"three in a row", {1, 2, 3}},
  };
  for (TCase c : cases) {
    SCOPED_TRACE(c.Name);
    pages_.clear();
    MakeTable(1);
    ASSERT_GE(pages_.size(), 6u);
    std::vector<int32_t> numbers;
    for (const auto& entry : pages_) numbers.push_back(entry.first);
    for (size_t& k : c.Damaged) {
      if (k >= 90) k = numbers.size() - (100 - k);
    }
    std::set<int32_t> expected;
    for (size_t k = 0; k < numbers.size(); ++k) {
      if (std::find(c.Damaged.begin(), c.Damaged.end(), k) != c.Damaged.end()) {
        DamagePage(numbers[k], 0xFF);
      } else {
        expected.insert(pages_[numbers[k]].begin(), pages_[numbers[k]].end());
      }
    }
    auto session = components_test::NewFileSession(path_, nullptr, true);
    session->SetConnected(true);
    std::unique_ptr<TVLRCursor> made = session->CreateCursor(kTable, false);
    made->SetExclusive(true);
    AnsiString log;
    ASSERT_TRUE(made->RepairTable(log, nullptr, nullptr)) << log;
    EXPECT_EQ(Values(*session), expected);
    EXPECT_EQ(Occurrences(log, "Cannot get records from first"), c.Damaged.size()) << log;
    for (const size_t k : c.Damaged) {
      const std::string place = "PageNo = " + std::to_string(numbers[k]) + ", PageItemNo = -1, talbeName = tblRepair";
      EXPECT_NE(log.find(place), std::string::npos) << place << "\n" << log;
    }
    EXPECT_EQ(log.find("Cannot get records from last"), std::string::npos) << log;
  }
}

// A damaged map page (filled with 0xFF: its range shows no page of the
// table although its entry counts rows) at the start or in the middle: it
// leads nowhere, so the forward pass stops there (at once, or after the rows
// before it) and the backward pass copies the rows after it; every row of
// the other ranges is copied, each once, and each pass logs where it stopped.
TEST_F(LocalCursorRepairTest, ADamagedMapPageIsPassedAndTheOtherRangesAreCopiedOnce) {
  const struct {
    const char* Name;
    size_t DamagedMap;
  } cases[] = {{"the first range", 0}, {"a middle range", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    pages_.clear();
    MakeTable(1, 512, 600);
    int32_t pages_per_map = 0;
    std::vector<TVLRTablePFSPageMapItem> maps;
    {
      auto session = components_test::NewFileSession(path_);
      session->SetConnected(true);
      TTableCursor table(*session, kTable);
      auto* disk = dynamic_cast<TVLRDiskTableData*>(table->TableData());
      ASSERT_NE(disk, nullptr);
      const TVLRTablePageMapsManager& manager = disk->DiskRecordManager()->TablePageMapsManager();
      pages_per_map = manager.PFSItemsPerPage();
      maps = manager.Items();
    }
    // Rows in three ranges at least, so that some follow the damaged one.
    ASSERT_GE(pages_.rbegin()->first / pages_per_map, 2);
    ASSERT_GT(maps.size(), c.DamagedMap);
    std::set<int32_t> expected;
    for (const auto& [page, values] : pages_) {
      if (static_cast<size_t>(page / pages_per_map) != c.DamagedMap) expected.insert(values.begin(), values.end());
    }
    ASSERT_LT(expected.size(), static_cast<size_t>(600));
    DamagePage(maps[c.DamagedMap].PageNo, 0xFF);

    auto session = components_test::NewFileSession(path_, nullptr, true);
    session->SetConnected(true);
    std::unique_ptr<TVLRCursor> made = session->CreateCursor(kTable, false);
    made->SetExclusive(true);
    AnsiString log;
    ASSERT_TRUE(made->RepairTable(log, nullptr, nullptr)) << log;
    EXPECT_EQ(Values(*session), expected);
    TTableCursor repaired(*session, kTable);
    EXPECT_EQ(repaired->GetRecordCount(), static_cast<int64_t>(expected.size()));
    for (const char* pass : {"Cannot get records from first", "Cannot get records from last"}) {
      EXPECT_EQ(Occurrences(log, pass), 1u) << pass << "\n" << log;
    }
  }
}

TEST_F(LocalCursorRepairTest, ACopyThatRaisesLeavesTheOldTable) {
  MakeTable(1);
  auto session = components_test::NewFileSession(path_, nullptr, true);
  session->SetConnected(true);
  const std::set<int32_t> before = Values(*session);
  std::unique_ptr<TVLRCursor> made = session->CreateCursor(kTable, false);
  made->SetExclusive(true);
  TFailingRows failing(*made, 20, 29, true);
  made->Dataset = &failing;
  AnsiString log;
  EXPECT_THROW(made->RepairTable(log, nullptr, nullptr), std::logic_error);
  made->Dataset = nullptr;
  EXPECT_EQ(Values(*session), before);
  TVLRWideStringList tables(0, 100, 10);
  session->GetTablesList(tables);
  EXPECT_EQ(tables.Count(), 3);
  for (int32_t i = 0; i < tables.Count(); ++i) {
    EXPECT_EQ(tables.GetStrings(i).find(u"_REPAIRED_"), WideString::npos);
  }
}

// Holds the new table open from the first row copied: a cursor of the same
// session keeps it in use, so it cannot take the old table's name.
class THoldNewTable : public IVLRCursorDataset {
 public:
  explicit THoldNewTable(TVLRLocalSession& session) : FSession(session) {}
  void ClearAndGetCalcFields(void*) override {
    if (Held) return;
    TVLRWideStringList tables(0, 100, 10);
    FSession.GetTablesList(tables);
    for (int32_t i = 0; i < tables.Count(); ++i) {
      if (tables.GetStrings(i).find(u"_REPAIRED_") == WideString::npos) continue;
      NewName = tables.GetStrings(i);
      Held = std::make_unique<TTableCursor>(FSession, NewName);
    }
  }
  void ActivateFilters() override {}
  void UpdateIndexDefinitions(TVLRCursor&) override {}

  std::unique_ptr<TTableCursor> Held;
  WideString NewName;

 private:
  TVLRLocalSession& FSession;
};

TEST_F(LocalCursorRepairTest, ARenameThatFailsAfterTheDropNamesTheTableHoldingTheRows) {
  MakeTable(1);
  auto session = components_test::NewFileSession(path_, nullptr, true);
  session->SetConnected(true);
  const std::set<int32_t> before = Values(*session);
  std::unique_ptr<TVLRCursor> made = session->CreateCursor(kTable, false);
  made->SetExclusive(true);
  THoldNewTable hold(*session);
  made->Dataset = &hold;
  AnsiString log;
  EXPECT_NE(test_util::FailureCode([&] { made->RepairTable(log, nullptr, nullptr); }), 0);
  made->Dataset = nullptr;
  ASSERT_NE(hold.Held, nullptr);
  hold.Held.reset();
  EXPECT_NE(log.find("the rows are in table: " + WideToUtf8(hold.NewName) + "\r\n"), std::string::npos) << log;
  EXPECT_FALSE(session->TableExists(kTable));
  EXPECT_EQ(Values(*session, hold.NewName), before);
}

// The old table's drop fails once the catalog has let the table go (its lock
// file, which only the drop reads here, is damaged): the rows are in the new
// table, which the log names.
TEST_F(LocalCursorRepairTest, ADropThatFailsOnceTheCatalogLetTheTableGoNamesTheTableHoldingTheRows) {
  MakeTable(1);
  int32_t table_id = 0;
  {
    auto session = components_test::NewFileSession(path_);
    session->SetConnected(true);
    TTableCursor table(*session, kTable);
    table_id = dynamic_cast<TVLRDiskTableData&>(*table->TableData()).TableID();
  }
  const storage_test::TMapImage image(WideToUtf8(path_));
  std::vector<int32_t> lock_pages;
  for (int32_t page = 0; page < image.FSM().TotalPageCount; ++page) {
    const TVLRDiskPageHeader header = ReadDiskPageHeader(image.Page(page));
    if (header.PageType == PageTypeIDTableLocks && header.ObjectID == table_id) lock_pages.push_back(page);
  }
  ASSERT_EQ(lock_pages.size(), 1u);
  DamagePage(lock_pages[0], 0xFF);

  auto session = components_test::NewFileSession(path_, nullptr, true);
  session->SetConnected(true);
  std::unique_ptr<TVLRCursor> made = session->CreateCursor(kTable, false);
  made->SetExclusive(true);
  AnsiString log;
  EXPECT_NE(test_util::FailureCode([&] { made->RepairTable(log, nullptr, nullptr); }), 0);
  made.reset();
  EXPECT_FALSE(session->TableExists(kTable));
  const std::string named = "the rows are in table: ";
  const size_t at = log.find(named);
  ASSERT_NE(at, std::string::npos) << log;
  const size_t end = log.find("\r\n", at);
  const WideString copy = Utf8ToWide(log.substr(at + named.size(), end - at - named.size()));
  EXPECT_EQ(copy.rfind(u"tblRepair_REPAIRED_", 0), 0u) << log;
  std::set<int32_t> expected;
  for (const auto& entry : pages_) expected.insert(entry.second.begin(), entry.second.end());
  EXPECT_EQ(Values(*session, copy), expected);
}

// ---- repairs in place over a zeroed map page ---------------------------------

constexpr char16_t kTableA[] = u"tblA";
constexpr char16_t kTableB[] = u"tblB";
constexpr char16_t kTableC[] = u"tblC";
constexpr char16_t kTableD[] = u"tblD";

// tblA and tblB (N integer, Name Char(150): three rows a page) and tblC (N
// integer, Name Varchar(300): one value an item page), their rows inserted in
// turn into a database of 512-byte pages, so that the pages of the three
// interleave and tblA's rows span several map ranges. tblA may have rows of
// three pages each instead (Name Char(1200)).
class InterleavedTablesRepairTest : public ::testing::Test {
 protected:
  using TRows = std::map<int32_t, std::string>;  // N -> Name; a failed read: -code -> ""

  struct TTableShape {
    const char16_t* Name;
    TVLRAdvancedFieldType NameType;
    int32_t NameSize;
    int32_t FirstN;
  };
  static constexpr TTableShape kShapes[] = {
      {kTableA, aftChar, 150, 0}, {kTableB, aftChar, 150, 100000}, {kTableC, aftString, 300, 200000}};
  static constexpr TTableShape kLargeRowsA = {kTableA, aftChar, 1200, 0};

  static void Create(TVLRLocalSession& session, WideStringView table, TVLRAdvancedFieldType name_type,
                     int32_t name_size) {
    TVLRFieldDefs fields;
    TVLRFieldDef& n = *fields.AddCreated();
    n.SetName(u"N");
    n.SetFieldDefDataType(aftInteger, 0);
    TVLRFieldDef& name = *fields.AddCreated();
    name.SetName(u"Name");
    name.SetFieldDefDataType(name_type, name_size);
    session.CreateCursor(table, false)->CreateTable(&fields, nullptr, nullptr);
  }

  void MakeTables(int32_t rows) {
    auto session = components_test::NewFileSession(path_);
    session->Options().PageSize = 512;
    session->CreateDatabase();
    session->SetConnected(true);
    std::vector<std::unique_ptr<TTableCursor>> cursors;
    for (const TTableShape& shape : shapes_) {
      Create(*session, shape.Name, shape.NameType, shape.NameSize);
      cursors.push_back(std::make_unique<TTableCursor>(*session, shape.Name));
    }
    session->StartTransaction();
    for (int32_t i = 0; i < rows; ++i) {
      for (size_t t = 0; t < cursors.size(); ++t) {
        const int32_t n = shapes_[t].FirstN + i;
        const std::string name(static_cast<size_t>(shapes_[t].NameSize - i % 7), static_cast<char>('a' + n % 26));
        ASSERT_EQ(cursors[t]->Insert({{kName, name}}, {}, {{kN, n}}), 0);
        model_[shapes_[t].Name][n] = name;
      }
    }
    session->Commit(false);
    for (const TTableShape& shape : shapes_) {
      TTableCursor table(*session, shape.Name);
      ids_[shape.Name] = dynamic_cast<TVLRDiskTableData&>(*table->TableData()).TableID();
    }
  }

  static TRows Rows(TVLRLocalSession& session, WideStringView table_name) {
    TRows rows;
    const int32_t code = test_util::FailureCode([&] {
      TTableCursor table(session, table_name);
      while (table.Next()) rows[*table.Integer(kN)] = table.Text(kName).value_or("<null>");
    });
    if (code != 0) rows[-code] = "";
    return rows;
  }

  // The N of each row that is not as the model has it: "+N" a row the model
  // lacks, "-N" one missing, "~N" one whose Name differs.
  static std::string Differences(const TRows& rows, const TRows& model) {
    std::string text;
    for (const auto& [n, name] : rows) {
      const auto found = model.find(n);
      if (found == model.end()) {
        text += " +" + std::to_string(n);
      } else if (found->second != name) {
        text += " ~" + std::to_string(n);
      }
    }
    for (const auto& [n, name] : model) {
      if (!rows.contains(n)) text += " -" + std::to_string(n);
    }
    return text;
  }

  // tblD (one page a row) takes rows until no page of the file is left free.
  static void TakeEveryFreePage(TVLRLocalSession& session) {
    Create(session, kTableD, aftChar, 300);
    TTableCursor table(session, kTableD);
    for (int32_t round = 0; round < 100 && session.GetFreePageCount() > 0; ++round) {
      session.StartTransaction();
      for (int32_t i = session.GetFreePageCount(); i >= 0; --i) ASSERT_EQ(table.Insert({{kName, "d"}}), 0);
      session.Commit(false);
    }
    ASSERT_EQ(session.GetFreePageCount(), 0);
  }

  // The owner (page header ObjectID) of each page of the file that has a page
  // header.
  std::map<int32_t, int32_t> Owners() const {
    const storage_test::TMapImage image(WideToUtf8(path_));
    std::map<int32_t, int32_t> owners;
    for (int32_t page = 0; page < image.FSM().TotalPageCount; ++page) {
      const TVLRDiskPageHeader header = ReadDiskPageHeader(image.Page(page));
      if (std::memcmp(image.Page(page), "VLSP", 4) == 0) owners[page] = header.ObjectID;
    }
    return owners;
  }

  // Every disagreement of the file's free-space maps with themselves: the
  // header's counts and the GAM and SGAM bits against the PFS bits.
  std::vector<std::string> MapFailures() const {
    const storage_test::TMapImage image(WideToUtf8(path_));
    std::set<int32_t> in_use;
    for (int32_t page = 0; page < image.FSM().TotalPageCount; ++page) {
      if (!image.IsMapPage(page) && image.PFSBit(page)) in_use.insert(page);
    }
    return storage_test::CheckMaps(image, in_use);
  }

  // Deletes tblA's rows but every fourth, in one transaction: more pages are
  // freed than a copy of the rows left takes again.
  void KeepEveryFourthRowOfA() {
    auto session = components_test::NewFileSession(path_);
    session->SetConnected(true);
    TTableCursor table(*session, kTableA);
    session->StartTransaction();
    // A delete moves the cursor on: passes until none is left.
    for (bool deleted = true; deleted;) {
      deleted = false;
      table.First();
      while (table.Next()) {
        const int32_t n = *table.Integer(kN);
        if (n % 4 == 0) continue;
        ASSERT_EQ(table.Delete(), 0);
        model_[kTableA].erase(n);
        deleted = true;
      }
    }
    session->Commit(false);
  }

  // Zeroes each of tblA's map pages in turn in the file as it is now,
  // repairs tblA in place, then lets a new table take every free page: each
  // table must still hold exactly its rows, the free-space maps agree with
  // themselves and a repair of the whole database log nothing.
  void RepairTableAOverEachZeroedMapPage() {
    std::vector<TVLRTablePFSPageMapItem> maps;
    int32_t pages_per_map = 0;
    {
      auto session = components_test::NewFileSession(path_);
      session->SetConnected(true);
      TTableCursor table(*session, kTableA);
      const TVLRTablePageMapsManager& manager =
          dynamic_cast<TVLRDiskTableData&>(*table->TableData()).DiskRecordManager()->TablePageMapsManager();
      maps = manager.Items();
      pages_per_map = manager.PFSItemsPerPage();
    }
    ASSERT_GE(maps.size(), 3u);
    // Every range of tblA holds pages of tblB and tblC.
    const std::map<int32_t, int32_t> owners = Owners();
    for (size_t k = 0; k < maps.size(); ++k) {
      std::set<int32_t> in_range;
      for (const auto& [page, owner] : owners) {
        if (static_cast<size_t>(page / pages_per_map) == k) in_range.insert(owner);
      }
      for (const char16_t* other : {kTableB, kTableC}) EXPECT_TRUE(in_range.contains(ids_[other])) << k;
    }
    const storage_test::TBytes whole = storage_test::ReadAll(WideToUtf8(path_));

    for (size_t k = 0; k < maps.size(); ++k) {
      SCOPED_TRACE("map page " + std::to_string(k) + " of " + std::to_string(maps.size()));
      storage_test::TBytes damaged = whole;
      const TVLRDBHeader header =
          DecodeDBHeader(std::span<const uint8_t, kDBHeaderSize>(damaged.data(), static_cast<size_t>(kDBHeaderSize)));
      std::fill_n(damaged.begin() + GetPageOffset(ComputeDBLayout(0, header), header.PageSize, maps[k].PageNo),
                  header.PageSize, 0);
      storage_test::WriteAll(WideToUtf8(path_), damaged);
      {
        auto session = components_test::NewFileSession(path_, nullptr, true);
        session->SetConnected(true);
        std::unique_ptr<TVLRCursor> made = session->CreateCursor(kTableA, false);
        made->SetExclusive(true);
        AnsiString log;
        bool repaired = false;
        EXPECT_EQ(test_util::Failure([&] { repaired = made->RepairTable(log, nullptr, nullptr); }).second, "");
        EXPECT_TRUE(repaired) << log.substr(0, 1000);
        made.reset();
        EXPECT_EQ(Differences(Rows(*session, kTableA), model_[kTableA]), "");
        TakeEveryFreePage(*session);
        for (const TTableShape& shape : shapes_) {
          EXPECT_EQ(Differences(Rows(*session, shape.Name), model_[shape.Name]), "") << WideToUtf8(shape.Name);
        }
      }
      EXPECT_EQ(MapFailures(), std::vector<std::string>{});
      TVLRDatabase database;
      database.SetDatabaseName("interleaved_" + std::to_string(k));
      database.SetDatabaseFileName(path_);
      database.SetExclusive(true);
      AnsiString log;
      EXPECT_TRUE(database.RepairDatabase(log, true));
      EXPECT_EQ(log.substr(0, 1000), "");
    }
  }

  components_test::TEngineScope engine_;
  storage_test::TTestFolder folder_;
  WideString path_ = folder_.WidePath("interleaved.vdb");
  std::vector<TTableShape> shapes_{std::begin(kShapes), std::end(kShapes)};
  std::map<WideString, TRows> model_;
  std::map<WideString, int32_t> ids_;
};

// Each of tblA's map pages zeroed in turn: the repair of tblA in place copies
// its rows and drops the old table, whose zeroed map page shows every page of
// its range as the table's. The drop frees only pages of tblA: once a new
// table has taken every free page, tblB and tblC hold exactly their rows,
// the free-space maps agree with themselves and a repair of the whole
// database finds nothing to log.
TEST_F(InterleavedTablesRepairTest, ARepairOverAZeroedMapPageLeavesTheOtherTablesTheirPages) {
  MakeTables(300);
  RepairTableAOverEachZeroedMapPage();
}

// The same with tblA's rows three pages long and all but every fourth of
// them deleted: under the zeroed map page each later page of a row and each
// freed page that kept tblA's header reads as a row-start page of tblA. The
// repair copies exactly the rows tblA holds, none made of a row's later pages
// and none deleted before.
TEST_F(InterleavedTablesRepairTest, ARepairOverAZeroedMapPageCopiesOnlyWholeLiveRows) {
  shapes_[0] = kLargeRowsA;
  MakeTables(150);
  KeepEveryFourthRowOfA();
  RepairTableAOverEachZeroedMapPage();
}

}  // namespace
}  // namespace vlr
