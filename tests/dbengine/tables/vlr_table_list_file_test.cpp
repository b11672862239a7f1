/*
 * Exercises the catalog that keeps a database's tables and views: its byte layout, the slots it
 * hands out for table states, name lookup, view dependencies, and what a failed save leaves
 * behind. Typically a test makes a database, changes the catalog through Change, then checks the
 * result in the same object or in a second one opened on the same file, so that what was stored is
 * tested as well as what is in memory. A change goes in a fixed order: lock the table list, load,
 * edit, save, unlock. StoredCatalogTest goes round the catalog and writes raw bytes, to test how
 * Load treats content that Save would not produce. The later tests make writes fail and let
 * another process change the same file.
 */
#include "dbengine/tables/vlr_table_list_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "dbengine/foundation/vlr_crc.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/storage/vlr_free_space_manager.h"
#include "dbengine/tables/vlr_table_types.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/random.h"
#include "platform/win/file_faults.h"
#include "tests/dbengine/tables/catalog_database.h"
#include "tests/dbengine/tables/vlr_tables_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr::tables_test {
namespace {

using test_util::FailureCode;

// Builds a view whose query text is the same for every caller. The tests depend on the children,
// the names of the tables or views it reads, because the checks for views in use and the cascades
// follow them.
std::unique_ptr<TVLRViewDef> View(const WideString& name, std::initializer_list<const char16_t*> children,
                                  const WideString& comment = u"") {
  TVLRWideStringList names(0, 10, 100);
  for (const char16_t* child : children) names.Add(child);
  return std::make_unique<TVLRViewDef>(name, u"SELECT * FROM x", names, nullptr, false, comment);
}

// Lookups take this CRC together with the name. Tests pass CRC(u"ORDERS") to find a table stored
// as Orders, so the CRC has to be the same for both spellings.
uint32_t CRC(WideStringView name) { return WideStringCRC32(name, true); }

TEST(TableListItemTest, StoredFormIsTheThirtyFourBytesInOrder) {
  // The field values differ from one another, so two fields swapped in the stored form would show.
  // The sizes add up to 4 + 4 + 4 + 2 + 8 + 4 + 4 + 4 = 34 bytes; the slot offset takes just two,
  // enough for 0x0FF0, which is 4080, the last slot of a page.
  TVLRTableListItem item{0x11223344, -2, {0x01020304, 0x0FF0}, 2.0, 5, -1, 0x7F000001};
  uint8_t bytes[kTableListItemSize];
  StoreTableListItem(item, bytes);
  // 2.0 as an IEEE double is 0x4000000000000000.
  const Bytes expected = TBytes()
                             .I32(0x11223344)
                             .I32(-2)
                             .I32(0x01020304)
                             .I16(0x0FF0)
                             .I64(0x4000000000000000)
                             .I32(5)
                             .I32(-1)
                             .I32(0x7F000001);
  EXPECT_EQ(Bytes(bytes, bytes + kTableListItemSize), expected);
  EXPECT_EQ(LoadTableListItem(bytes), item);
}

TEST(TableListFileCreateTest, NeedsAPageManager) {
  // The constructor itself refuses a null page manager, before any file is opened. FailureCode
  // gives the error's number, or 0 when the body goes through.
  EXPECT_EQ(FailureCode([] { TVLRTableListFile catalog(nullptr); }), 11857);
}

// Adds nothing to CatalogTest; it gives these tests their suite name and serves as the base of
// StoredCatalogTest.
class TableListFileTest : public CatalogTest {};

TEST_F(TableListFileTest, StateSlotsFillAPageOf256AndThenOpenAnother) {
  MakeCatalog();
  std::vector<TVLRTableListItem> items;
  Change(*catalog_, [&](TVLRTableListFile& c) {
    // 257 is one more than a page holds: a state takes 16 bytes, so 4096 / 16 = 256 slots fit.
    // Table i below 256 gets offset i * 16, which makes 4080 for table 255, and table 256 starts a
    // new page at offset 0.
    for (int32_t i = 0; i < 257; ++i) items.push_back(AddTable(c, u"t" + Utf8ToWide(std::to_string(i)), i));
  });
  const int32_t first_page = items[0].TableStateAddress.PageNo;
  EXPECT_EQ(items[0].TableStateAddress.PageItemNo, 0);
  EXPECT_EQ(items[1].TableStateAddress, (TVLRRecordID{first_page, 16}));
  EXPECT_EQ(items[255].TableStateAddress, (TVLRRecordID{first_page, 4080}));
  const int32_t second_page = items[256].TableStateAddress.PageNo;
  EXPECT_NE(second_page, first_page);
  EXPECT_EQ(items[256].TableStateAddress.PageItemNo, 0);
  EXPECT_EQ(catalog_->Header().StatePageCount, 2u);
  EXPECT_EQ(catalog_->Header().TableCount, 257u);

  // The last slot of the second page goes: the page is freed.
  const int32_t free_before = pm_->GetFreePageCount();
  // t256 is the sole table with a slot on the second page, so deleting it leaves that page empty.
  // The name is given in another case than it was stored in, and still has to match.
  Change(*catalog_, [&](TVLRTableListFile& c) { c.DeleteTable(CRC(u"t256"), u"T256"); });
  EXPECT_EQ(pm_->GetFreePageCount(), free_before + 1);
  EXPECT_EQ(catalog_->Header().StatePageCount, 1u);
  EXPECT_EQ(catalog_->StatePages(), std::vector<int32_t>{first_page});

  // A slot freed in the first page is the lowest free one.
  TVLRTableListItem reused;
  // t3 held slot 3, so the new table must come back at 3 * 16 = 48. Its id, 900, plays no part in
  // the choice of slot.
  Change(*catalog_, [&](TVLRTableListFile& c) {
    c.DeleteTable(CRC(u"t3"), u"t3");
    reused = AddTable(c, u"again", 900);
  });
  EXPECT_EQ(reused.TableStateAddress, (TVLRRecordID{first_page, 48}));

  // A reload rebuilds the same map: the next slot is still on page one.
  auto reloaded = OpenCatalog();
  EXPECT_EQ(reloaded->StatePages(), std::vector<int32_t>{first_page});
  TVLRTableListItem more;
  // The slot map is not stored as such; Load works it out from the addresses in the items. After
  // two deletions and one addition, 257 - 2 + 1 = 256 tables fill the first page, so this one has
  // to open another.
  Change(*reloaded, [&](TVLRTableListFile& c) { more = AddTable(c, u"more", 901); });
  EXPECT_NE(more.TableStateAddress.PageNo, first_page);
  EXPECT_EQ(more.TableStateAddress.PageItemNo, 0);
  EXPECT_EQ(reloaded->Header().StatePageCount, 2u);
}

TEST_F(TableListFileTest, DeletingTheMiddleTableKeepsTheOthersWhole) {
  MakeCatalog();
  TVLRTableListItem first, third;
  Change(*catalog_, [&](TVLRTableListFile& c) {
    first = AddTable(c, u"first", 1, u"one");
    AddTable(c, u"second", 2, u"two");
    third = AddTable(c, u"third", 3, u"three");
  });
  // Names, comments and items are stored as three separate runs that belong together by index.
  // Deleting index 1 has to close the gap in each of them, or the third table would show up with
  // the second one's name or comment.
  Change(*catalog_, [&](TVLRTableListFile& c) { c.DeleteTable(CRC(u"second"), u"second"); });
  auto reloaded = OpenCatalog();
  ASSERT_EQ(reloaded->TableCount(), 2);
  EXPECT_EQ(reloaded->Item(0), first);
  EXPECT_EQ(reloaded->Item(1), third);
  EXPECT_EQ(reloaded->TableName(1), u"third");
  EXPECT_EQ(reloaded->GetTableComment(u"THIRD"), u"three");
}

TEST_F(TableListFileTest, NamesCompareWithoutCase) {
  MakeCatalog();
  Change(*catalog_, [&](TVLRTableListFile& c) {
    AddTable(c, u"Orders", 1, u"the orders");
    c.CreateView(u"Totals", View(u"Totals", {u"Orders"}));
  });
  TVLRTableListItem item;
  WideString comment;
  EXPECT_TRUE(catalog_->GetTableItemIfExists(CRC(u"ORDERS"), u"ORDERS", item, comment));
  EXPECT_EQ(comment, u"the orders");
  // Starts at a value the call would not give, so that the -1 below proves the index is written
  // even when nothing is found.
  int32_t index = 7;
  EXPECT_FALSE(catalog_->GetTableItemIfExists(CRC(u"nothing"), u"nothing", item, index));
  EXPECT_EQ(index, -1);
  // A CRC that matches but a name that does not finds nothing.
  EXPECT_FALSE(catalog_->GetTableItemIfExists(CRC(u"Orders"), u"Other", item));

  // Names are shared between tables and views, so a table may not take a view's name either.
  // Orders is the one table here, Totals being a view, so index 1 equals the count and is the
  // first one out of range.
  struct Case {
    const char* what;
    std::function<void(TVLRTableListFile&)> body;
    int32_t code;
  } cases[] = {
      {"table of another case", [&](TVLRTableListFile& c) { AddTable(c, u"orders"); }, 30394},
      {"table named as a view", [&](TVLRTableListFile& c) { AddTable(c, u"TOTALS"); }, 30394},
      {"delete missing", [](TVLRTableListFile& c) { c.DeleteTable(CRC(u"x"), u"x"); }, 40003},
      {"rename missing", [](TVLRTableListFile& c) { c.RenameTable(u"x", u"y"); }, 40003},
      {"comment of nothing", [](TVLRTableListFile& c) { c.SetTableComment(u"x", u"c"); }, 11964},
      {"update below 0", [&](TVLRTableListFile& c) { c.UpdateTableItem(-1, item, u""); }, 20090},
      {"update at count", [&](TVLRTableListFile& c) { c.UpdateTableItem(1, item, u""); }, 20090},
      {"drop view in use", [](TVLRTableListFile& c) {
         // Outer reads Totals, so dropping Totals without cascade must be refused.
         c.CreateView(u"Outer", View(u"Outer", {u"Totals"}));
         c.DropView(u"totals", false);
       }, 12583},
      {"table in use by a view", [](TVLRTableListFile& c) { c.DeleteViewsByTable(u"orders", false); }, 12580},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // Every case gets its own catalog object, which is not saved afterwards. What a body changed
    // before it failed, such as the view Outer, therefore does not reach the next case.
    auto catalog = OpenCatalog();
    EXPECT_EQ(FailureCode([&] { test.body(*catalog); }), test.code);
  }
}

TEST_F(TableListFileTest, SaveAndReloadKeepTablesCommentsAndViews) {
  MakeCatalog({.Password = "secret"});
  Change(*catalog_, [&](TVLRTableListFile& c) {
    AddTable(c, u"b", 2, u"bee");
    AddTable(c, u"A", 1, u"ay");
    c.CreateView(u"c", View(u"c", {u"A"}, u"see"));
  });
  Change(*catalog_, [&](TVLRTableListFile& c) {
    // A rename has to replace the stored CRC along with the name; otherwise the lookup below with
    // CRC(u"BB") would find nothing.
    c.RenameTable(u"B", u"bb");
    TVLRTableListItem item;
    int32_t index;
    ASSERT_TRUE(c.GetTableItemIfExists(CRC(u"a"), u"a", item, index));
    item.MetaDataFilePageNo = 77;
    c.UpdateTableItem(index, item, u"ay!");
    // No table is called C, so the comment goes to the view c.
    c.SetTableComment(u"C", u"see!");
  });
  Reopen();
  auto reloaded = OpenCatalog();
  TVLRWideStringList list(0, 10, 100);
  reloaded->GetTablesList(list);
  // Tables come first in the order they were added, then the views. The list is not sorted: bb
  // stays ahead of A, and the rename did not move it.
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.GetStrings(0), u"bb");
  EXPECT_EQ(list.GetStrings(1), u"A");
  EXPECT_EQ(list.GetStrings(2), u"c");
  TVLRTableListItem item;
  ASSERT_TRUE(reloaded->GetTableItemIfExists(CRC(u"BB"), u"BB", item));
  EXPECT_EQ(item.TableID, 2);
  ASSERT_TRUE(reloaded->GetTableItemIfExists(CRC(u"a"), u"a", item));
  EXPECT_EQ(item.MetaDataFilePageNo, 77);
  EXPECT_EQ(reloaded->GetTableComment(u"a"), u"ay!");
  EXPECT_EQ(reloaded->GetTableComment(u"C"), u"see!");
  // An unknown name gives an empty comment, not an error, unlike SetTableComment, which fails with
  // 11964 for such a name.
  EXPECT_EQ(reloaded->GetTableComment(u"none"), u"");
  // TableExists answers for views too, whereas FindView below returns null for the name of a
  // table.
  EXPECT_TRUE(reloaded->TableExists(u"C"));
  EXPECT_TRUE(reloaded->ViewExists(u"c"));
  std::unique_ptr<TVLRViewDef> view = reloaded->FindView(u"C");
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->RefersTo(u"a"));
  EXPECT_EQ(view->Comment(), u"see!");
  EXPECT_EQ(reloaded->FindView(u"bb"), nullptr);
}

TEST_F(TableListFileTest, TablesInfoSortsTablesAndViewsByName) {
  // A view has no state slot, so its row in the table info gets zero counters and the current
  // time. The clock is held still to make that time predictable.
  TFakeClock clock(0, 45000.25);
  MakeCatalog();
  TVLRTableListItem b;
  Change(*catalog_, [&](TVLRTableListFile& c) {
    b = AddTable(c, u"b", 2);
    AddTable(c, u"A", 1);
    c.CreateView(u"c", View(u"c", {u"b"}, u"view"));
  });
  TVLRTableState state{0xFFFFFFF0, 9, 1, ltoInsert, 44000.5};
  catalog_->SaveTableState(b, state);
  const TVLRTableInfoArray info = catalog_->GetTablesInfo(true);
  ASSERT_EQ(info.size(), 3u);
  EXPECT_EQ(info[0].TableName, u"A");
  EXPECT_EQ(info[1].TableName, u"b");
  EXPECT_EQ(info[1].TableState, state);
  EXPECT_EQ(info[1].CreationDate, 40002);
  EXPECT_EQ(info[2].TableName, u"c");
  EXPECT_EQ(info[2].Comment, u"view");
  EXPECT_EQ(info[2].TableState, (TVLRTableState{0, 0, 0, ltoCreateView, 45000.25}));
  EXPECT_EQ(info[2].CreationDate, 45000.25);
  // With false the rows keep the order of creation, so b comes before A.
  EXPECT_EQ(catalog_->GetTablesInfo(false)[0].TableName, u"b");
}

TEST_F(TableListFileTest, StatesArePlainSixteenBytesInTheirSlot) {
  MakeCatalog({.Password = "secret"});
  TVLRTableListItem first, second;
  Change(*catalog_, [&](TVLRTableListFile& c) {
    first = AddTable(c, u"one", 1);
    second = AddTable(c, u"two", 2);
  });
  const TVLRTableState state{0x01020304, 5, 0x0607, ltoRename, 1.0};
  catalog_->SaveTableState(second, state);
  EXPECT_EQ(catalog_->LoadTableState(second), state);
  // The image below is read from the file by its path and not through the page manager, so the
  // state has to be written out first.
  pm_->FlushFileBuffers();
  const storage_test::TMapImage image(path);
  const uint8_t* page = image.Page(second.TableStateAddress.PageNo);
  ASSERT_NE(page, nullptr);
  uint8_t expected[kTableStateSize];
  StoreTableState(state, expected);
  // The second table has slot 1, which begins 16 bytes into the page.
  EXPECT_EQ(0, std::memcmp(page + 16, expected, kTableStateSize));
}

TEST_F(TableListFileTest, LoadReadsTheFileOnlyAfterAChange) {
  MakeCatalog();
  Change(*catalog_, [&](TVLRTableListFile& c) { AddTable(c, u"t"); });
  auto other = OpenCatalog();
  {
    TFileFaultScope faults;
    // Load compares the header with what it saw last and stops there if nothing changed, so two
    // calls cost two reads.
    other->Load();
    other->Load();
    // Two header reads and nothing else.
    EXPECT_EQ(faults.Count(TFileOperation::Read), 2);
  }
  Change(*catalog_, [&](TVLRTableListFile& c) { AddTable(c, u"u", 2); });
  // Opened after the change, so that just the reads of the next Load count. The header alone would
  // make one; more than one shows that the content was read again.
  TFileFaultScope faults;
  other->Load();
  EXPECT_GT(faults.Count(TFileOperation::Read), 1);
  EXPECT_EQ(other->TableCount(), 2);
}

// The catalog file's content written directly, and the header's count.
class StoredCatalogTest : public TableListFileTest {
 protected:
  // Replaces the catalog's bytes without any of the catalog's own checks. The table count is a
  // separate argument because it lives in the header, not in the content, which lets a test make
  // the two disagree.
  void Store(const Bytes& content, uint32_t table_count) {
    TVLRInternalDBFile file(pm_.get(), PageTypeIDTableList, kNoObject, false, false, nullptr);
    file.OpenFile(catalog_page_);
    file.ReadFile(-1, dbstNone, 0);
    file.DataStream()->SetSize(0);
    file.DataStream()->WriteBuffer(content.data(), static_cast<int32_t>(content.size()));
    file.WriteFile(-1, dbstNone, 0);
    TVLRTLHeader header = pm_->ReadTLHeader();
    header.TableCount = table_count;
    // The new State tells a catalog that is already loaded that the file has changed. Without it
    // the next Load would keep what it has in memory.
    ++header.State;
    pm_->WriteTLHeader(header);
  }
  Bytes StoredContent() {
    TVLRInternalDBFile file(pm_.get(), PageTypeIDTableList, kNoObject, false, false, nullptr);
    file.OpenFile(catalog_page_);
    file.ReadFile(-1, dbstNone, 0);
    const auto* data = static_cast<const uint8_t*>(file.DataStream()->Buffer());
    // Copies the bytes while the local file, whose stream holds them, still exists.
    return Bytes(data, data + file.DataStream()->StreamSize());
  }
  static Bytes Item(int32_t id, int32_t state_page, uint16_t slot_offset) {
    TVLRTableListItem item{CRC(u"t"), id, {state_page, slot_offset}, 1.0, 1, 2, 3};
    uint8_t bytes[kTableListItemSize];
    StoreTableListItem(item, bytes);
    return Bytes(bytes, bytes + kTableListItemSize);
  }
  // A catalog with the one table t and its comment c, in stored order: names, comments, items, and
  // then the tail, where the views go.
  static Bytes Tables(const Bytes& tail, int32_t slot_offset = 0) {
    return TBytes().Names({u"t"}).Names({u"c"}).Raw(Item(1, 9, static_cast<uint16_t>(slot_offset))).Raw(tail);
  }
};

TEST_F(StoredCatalogTest, ViewsAreReadOnlyWhenFourBytesFollowTheItems) {
  MakeCatalog();
  // Fewer than four bytes cannot hold the count of views, so they mean no views and are not
  // reported as unread. A count that promises a view the bytes do not complete sets the unread
  // mark, yet the table still loads.
  struct Case {
    const char* what;
    Bytes tail;
    int32_t views;
    bool unread;
  } cases[] = {
      {"nothing", {}, 0, false},
      {"three bytes", {1, 0, 0}, 0, false},
      {"no views", TBytes().I32(0), 0, false},
      {"one view", Saved(*[] {
         // The list returned by the lambda lives until Saved has returned, so it can be passed by
         // dereferencing the temporary pointer.
         auto views = std::make_unique<TVLRViewDefs>();
         views->Add(View(u"v", {u"t"}));
         return views;
       }()),
       1, false},
      {"a view cut short", TBytes().I32(1).WS(u"v"), 0, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    Store(Tables(test.tail), 1);
    // The same object loads every case in turn. The cut-short tail comes right after the case with
    // one view, so a count of 0 there shows that Load also drops the views it held before.
    catalog_->Load();
    EXPECT_EQ(catalog_->TableCount(), 1);
    EXPECT_EQ(catalog_->Views().Count(), test.views);
    EXPECT_EQ(catalog_->HasUnreadViews(), test.unread);
  }
}

TEST_F(StoredCatalogTest, ViewsThatCannotBeReadAreWrittenBackUnchanged) {
  MakeCatalog();
  // The count says two views, but the bytes end within the first.
  const Bytes damaged = TBytes().I32(2).WS(u"v").I32(5).U8(9);
  Store(Tables(damaged), 1);
  Change(*catalog_, [&](TVLRTableListFile& c) {
    EXPECT_EQ(c.Views().Count(), 0);
    // A new view cannot be added while the old ones are unread, as writing the list anew would
    // lose their bytes. Changes to tables are still allowed.
    EXPECT_EQ(FailureCode([&] { c.CreateView(u"w", View(u"w", {u"t"})); }), 20091);
    c.SetTableComment(u"t", u"changed");
  });
  const Bytes stored = StoredContent();
  // Checked first because the subtraction below would otherwise reach before the start of the
  // vector. The tail is compared from the end, since the longer comment moves it to another
  // offset.
  ASSERT_GE(stored.size(), damaged.size());
  EXPECT_EQ(Bytes(stored.end() - static_cast<std::ptrdiff_t>(damaged.size()), stored.end()), damaged);
  EXPECT_EQ(OpenCatalog()->GetTableComment(u"t"), u"changed");
}

TEST_F(StoredCatalogTest, DamagedCatalogsAreRefused) {
  MakeCatalog();
  // The content holds one item, so a count of 2 asks for more than there is. 0xFFFFFFFF times 34
  // does not fit in 32 bits, so the check must not be fooled by a wrapped product. Offset 4096 is
  // the first one past a page whose last slot is at 4080.
  struct Case {
    const char* what;
    Bytes content;
    uint32_t table_count;
    int32_t code;
  } cases[] = {
      {"fewer items than counted", Tables({}), 2, 11957},
      {"a huge count", Tables({}), 0xFFFFFFFF, 11957},
      {"a slot past its page", Tables({}, 4096), 1, 11862},
      {"names cut short", TBytes().I32(100).I32(1), 1, 11955},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    Store(test.content, test.table_count);
    // Built and opened by hand, so that the failure caught below is that of Load and not of the
    // opening.
    auto catalog = std::make_unique<TVLRTableListFile>(pm_.get());
    catalog->OpenFile(catalog_page_);
    const int32_t code = FailureCode([&] { catalog->Load(); });
    // Names cut short fail in the name array's own reader.
    if (test.code == 11955) {
      EXPECT_TRUE(code == 11955 || code == 11956) << code;
    } else {
      EXPECT_EQ(code, test.code);
    }
  }
}

TEST_F(TableListFileTest, ViewsDropWithAndWithoutCascade) {
  MakeCatalog();
  Change(*catalog_, [&](TVLRTableListFile& c) {
    AddTable(c, u"t");
    c.CreateView(u"v1", View(u"v1", {u"t"}));
    c.CreateView(u"v2", View(u"v2", {u"v1"}));
    c.CreateView(u"v3", View(u"v3", {u"v2"}));
  });
  // The views form a chain: v3 reads v2, v2 reads v1, v1 reads t. The cascade goes towards the
  // readers, so v2 takes v3 with it while v1, which v2 reads, stays.
  Change(*catalog_, [&](TVLRTableListFile& c) { c.DropView(u"V2", true); });
  EXPECT_TRUE(catalog_->ViewExists(u"v1"));
  EXPECT_FALSE(catalog_->ViewExists(u"v2"));
  EXPECT_FALSE(catalog_->ViewExists(u"v3"));
  Change(*catalog_, [&](TVLRTableListFile& c) { c.DeleteViewsByTable(u"T", true); });
  EXPECT_EQ(OpenCatalog()->Views().Count(), 0);
  // Dropping a view nobody has does nothing.
  Change(*catalog_, [&](TVLRTableListFile& c) { c.DropView(u"none", false); });
}

TEST_F(TableListFileTest, ViewsWithoutTablesSurviveASave) {
  MakeCatalog();
  Change(*catalog_, [&](TVLRTableListFile& c) {
    AddTable(c, u"t");
    c.CreateView(u"constant", View(u"constant", {}));
  });
  // With its last table gone the catalog still has a view to store. A table count of 0 must not be
  // taken to mean that there is nothing to write or read.
  Change(*catalog_, [&](TVLRTableListFile& c) { c.DeleteTable(CRC(u"t"), u"t"); });
  auto reloaded = OpenCatalog();
  EXPECT_EQ(reloaded->TableCount(), 0);
  EXPECT_TRUE(reloaded->ViewExists(u"constant"));
  Change(*catalog_, [&](TVLRTableListFile& c) { c.DropView(u"constant", false); });
  EXPECT_EQ(OpenCatalog()->Views().Count(), 0);
}

TEST_F(TableListFileTest, NewTableIdsAvoidTheTablesIds) {
  TFakeClock clock(0x100);
  MakeCatalog();
  Change(*catalog_, [&](TVLRTableListFile& c) { AddTable(c, u"t", 0x100); });
  // Draws of 0 and 0 give the tick itself, which the table has; the next
  // pair gives 0x3FFFFFFF (half the range) xor the tick.
  std::vector<uint32_t> draws = {0, 0, 0x80000000u, 0};
  size_t next = 0;
  // The source wraps round after four draws, so further calls stay within the vector.
  SetRandomSource([&] { return draws[next++ % draws.size()]; });
  const int32_t id = catalog_->GetNewTableID();
  // Has to be reset before the test ends, because the lambda refers to the local draws and next.
  SetRandomSource(nullptr);
  // 0x3FFFFFFF xor 0x100 is 0x3FFFFEFF, an id the table list does not have.
  EXPECT_EQ(id, 0x3FFFFFFF ^ 0x100);
}

// Names, comments, items, views and the header's counts, as one text.
std::string CatalogContent(TVLRTableListFile& catalog) {
  // The header's counts go in beside the tables themselves, so a header that no longer matches the
  // content changes the text. Dates are left out, which lets databases built at different moments
  // compare equal.
  std::string text = std::to_string(catalog.Header().TableCount) + "/" +
                     std::to_string(catalog.Header().StatePageCount) + ":";
  for (int32_t i = 0; i < catalog.TableCount(); ++i) {
    const TVLRTableListItem& item = catalog.Item(i);
    text += WideToUtf8(catalog.TableName(i)) + "(" + WideToUtf8(catalog.GetTableComment(catalog.TableName(i))) + " " +
            std::to_string(item.TableID) + " " + std::to_string(item.TableStateAddress.PageNo) + "." +
            std::to_string(item.TableStateAddress.PageItemNo) + " " + std::to_string(item.MetaDataFilePageNo) + ")";
  }
  for (int32_t i = 0; i < catalog.Views().Count(); ++i) text += " view " + WideToUtf8(catalog.Views().GetDef(i)->Name());
  return text;
}

// Every write of a Save fails in turn, whole or torn: the Save fails and the
// file (read afresh, and by the same object at its next Load) holds the
// catalog as before, its pages too; or the Save is done whole. A torn
// catalog page or a header whose count no longer fits the catalog would
// leave a file whose catalog cannot be read.
TEST_F(TableListFileTest, ASaveFailingAtAnyWritePutsBackWhatTheFileHeld) {
  const auto long_name = [](int32_t i) {
    return u"a_table_with_a_rather_long_name_" + Utf8ToWide(std::to_string(i));
  };
  const auto add_many = [&](TVLRTableListFile& c) {
    // The ids start at 10, clear of the 1 and 2 used by a and b. Long names and comments give the
    // catalog enough bulk to gain or lose pages.
    for (int32_t i = 0; i < 40; ++i) AddTable(c, long_name(i), 10 + i, u"comment");
  };
  struct Case {
    const char* what;
    std::function<void(TVLRTableListFile&)> before;
    std::function<void(TVLRTableListFile&)> change;
  } cases[] = {
      {"a table added", [&](TVLRTableListFile& c) { AddTable(c, u"a", 1); },
       [&](TVLRTableListFile& c) { AddTable(c, u"b", 2); }},
      {"the catalog grows by pages", [&](TVLRTableListFile& c) { AddTable(c, u"a", 1); }, add_many},
      {"the catalog shrinks by pages",
       [&](TVLRTableListFile& c) {
         AddTable(c, u"a", 1);
         add_many(c);
       },
       [&](TVLRTableListFile& c) {
         for (int32_t i = 0; i < 40; ++i) c.DeleteTable(CRC(long_name(i)), long_name(i));
       }},
      {"a table dropped",
       [&](TVLRTableListFile& c) {
         AddTable(c, u"a", 1);
         AddTable(c, u"b", 2);
         c.CreateView(u"v", View(u"v", {u"b"}));
       },
       [](TVLRTableListFile& c) { c.DeleteTable(CRC(u"a"), u"a"); }},
      {"the only table dropped, its state page freed", [&](TVLRTableListFile& c) { AddTable(c, u"a", 1); },
       [](TVLRTableListFile& c) { c.DeleteTable(CRC(u"a"), u"a"); }},
      {"a table renamed", [&](TVLRTableListFile& c) { AddTable(c, u"a", 1); },
       [](TVLRTableListFile& c) { c.RenameTable(u"a", u"a_much_longer_name_than_before"); }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    MakeCatalog({.Password = "secret"});
    Change(*catalog_, test.before);
    const std::string before = CatalogContent(*catalog_);
    // Stays valid for the databases made again below, since they go through the same steps.
    const int32_t free_before = pm_->GetFreePageCount();
    // Changes the catalog and saves it; whether the Save went through.
    const auto change = [&](const TFileFault* fault) {
      EXPECT_TRUE(pm_->LockTableList(true));
      catalog_->Load();
      test.change(*catalog_);
      bool saved = true;
      {
        TFileFaultScope faults;
        // Armed after the load and the edit, so that the fault's number counts the writes of Save
        // alone, as the counting run below does.
        if (fault != nullptr) faults.Arm(*fault);
        saved = FailureCode([&] { catalog_->Save(); }) == 0;
      }
      // Unlocks after a failed Save too, or the next round could not take the lock.
      pm_->UnlockTableList();
      return saved;
    };
    int64_t writes = 0;
    {
      // A trial run without faults, which shows how many writes the Save makes and what the file
      // holds afterwards.
      auto copy = OpenCatalog();
      test.change(*copy);
      TFileFaultScope count;
      copy->Save();
      writes = count.Count(TFileOperation::Write);
    }
    const std::string after = CatalogContent(*OpenCatalog());
    // If the change left no trace in the text, a Save put back and a Save done could not be told
    // apart.
    ASSERT_NE(after, before);
    // The file as it was: the change counted again from the start.
    MakeCatalog({.Password = "secret"});
    Change(*catalog_, test.before);
    ASSERT_EQ(CatalogContent(*catalog_), before);
    for (int64_t k = 1; k <= writes; ++k) {
      // -1 makes the write fail as a whole, 3 makes it a torn one. With 5 writes that gives 10
      // rounds.
      for (const int64_t torn : {int64_t{-1}, int64_t{3}}) {
        SCOPED_TRACE("write " + std::to_string(k) + (torn >= 0 ? ", torn" : ""));
        const TFileFault fault{TFileOperation::Write, static_cast<int32_t>(k), 1, EIO, torn};
        const bool saved = change(&fault);
        std::string fresh;
        EXPECT_EQ(FailureCode([&] { fresh = CatalogContent(*OpenCatalog()); }), 0);
        // The object still holds the change it failed to save. Load must discard it and agree with
        // the fresh reading, even though the file may be just as it was.
        catalog_->Load();
        EXPECT_EQ(CatalogContent(*catalog_), fresh);
        if (saved) {
          // Only the freeing of an emptied state page may fail after the
          // catalog was written: that page is lost to the file.
          EXPECT_EQ(fresh, after);
          // The change is in the file now, so the database is built again for the next fault.
          // After a Save that failed, the file is already back at its starting point.
          MakeCatalog({.Password = "secret"});
          Change(*catalog_, test.before);
        } else {
          EXPECT_EQ(fresh, before);
          EXPECT_EQ(pm_->GetFreePageCount(), free_before);
        }
      }
    }
    // After all the failed rounds the same change must still go through when no write fails.
    EXPECT_TRUE(change(nullptr));
    EXPECT_EQ(CatalogContent(*OpenCatalog()), after);
  }
}

TEST_F(TableListFileTest, AnotherProcessesChangesShowAtTheNextLoad) {
  MakeCatalog({}, true);
  Change(*catalog_, [&](TVLRTableListFile& c) { AddTable(c, u"mine", 1); });
  ASSERT_EQ(RunCatalogAgent(path, {"create", "theirs", "2"}), 0);
  // The other process has added its table, but this object shows its old content until it loads.
  EXPECT_EQ(catalog_->TableCount(), 1);
  catalog_->Load();
  ASSERT_EQ(catalog_->TableCount(), 2);
  TVLRTableListItem theirs;
  ASSERT_TRUE(catalog_->GetTableItemIfExists(CRC(u"theirs"), u"theirs", theirs));
  EXPECT_EQ(catalog_->LoadTableState(theirs).TableState, 7u);
  EXPECT_EQ(catalog_->GetTableComment(u"theirs"), u"made by the agent");

  // They delete ours: the reload drops its slot, which a new table reuses.
  const TVLRRecordID mine_slot = catalog_->Item(0).TableStateAddress;
  ASSERT_EQ(RunCatalogAgent(path, {"delete", "mine"}), 0);
  TVLRTableListItem again;
  Change(*catalog_, [&](TVLRTableListFile& c) {
    // No Load was called here by hand: Change loads before it runs the body, so the deletion
    // already shows and the slot is free for the new table.
    EXPECT_EQ(c.TableCount(), 1);
    again = AddTable(c, u"again", 3);
  });
  EXPECT_EQ(again.TableStateAddress, mine_slot);
  EXPECT_EQ(RunCatalogAgent(path, {"delete", "nothing"}), 1);
  ASSERT_EQ(RunCatalogAgent(path, {"rename", "again", "renamed"}), 0);
  catalog_->Load();
  EXPECT_TRUE(catalog_->TableExists(u"RENAMED"));
  EXPECT_FALSE(catalog_->TableExists(u"again"));
}

}  // namespace
}  // namespace vlr::tables_test
