/*
 * Checks two page managers: one that holds its pages in memory slots, and one that keeps a budget
 * of pages in memory and spills the rest to a temporary stream. The tests hand out and free page
 * numbers, move bytes through page objects, and save and load whole managers as stream images.
 * Fill and ByteOf carry most of the data: the first stores a byte pattern under a page number, the
 * second reads one byte back through a new page object. Failures are compared by numeric code,
 * where 0 stands for no failure.
 */
#include "dbengine/storage/vlr_page_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "dbengine/codecs/vlr_temporary_stream.h"
#include "dbengine/foundation/vlr_engine_settings.h"
#include "dbengine/storage/vlr_memory_page_manager.h"
#include "dbengine/storage/vlr_page_array.h"
#include "dbengine/storage/vlr_temporary_page_manager.h"
#include "tests/dbengine/storage/page_store.h"
#include "tests/dbengine/storage/storage_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using test_util::Failure;
using test_util::FailureCode;
using test_util::StreamBytes;
using test_util::StreamOf;
using test_util::TLimitedStream;

class PageManagerTest : public storage_test::StorageTest {};

using storage_test::Items;

// A page of the manager with number page_no and its buffer.
std::unique_ptr<TVLRPage> PageOf(TVLRPageManager& manager, int32_t page_no) {
  // The number is set before InitPage, which attaches the buffer that belongs to it. For a page
  // held in a memory slot that buffer is the slot itself, so a write through the returned object
  // is seen at once by other page objects of the same number.
  auto page = std::make_unique<TVLRPage>(&manager, nullptr);
  page->SetPageNo(page_no);
  manager.InitPage(page.get());
  return page;
}

// Writes byte into every data byte of page_no through a page object and
// stores it.
void Fill(TVLRPageManager& manager, int32_t page_no, uint8_t byte) {
  auto page = PageOf(manager, page_no);
  // A memory page has a header size of 0, so its data begins at byte 0 of the buffer. Skipping 21
  // bytes, the size of a disk page header, keeps the pattern clear of the header written next.
  std::memset(page->PageData() + 21, byte, page->PageDataSize() - 21);
  // The header has to be in place before the store, because DirectWritePage refuses a data page
  // whose signature is damaged.
  page->InitPageHeader();
  manager.DirectWritePage(page.get());
}

// Reads page_no through a separate page object, so the answer comes from the manager and not from
// the object that wrote it. Byte 100 lies well behind the header and inside the range that Fill
// sets.
uint8_t ByteOf(TVLRPageManager& manager, int32_t page_no) {
  TVLRPage page(&manager, nullptr);
  page.SetPageNo(page_no);
  // DirectReadPage fails on a page without a buffer, so one is allocated first. The memory manager
  // then swaps it for the slot, which is why PageBuffer() is asked for only after the read.
  page.AllocPageBuffer();
  manager.DirectReadPage(&page);
  return page.PageBuffer()[100];
}

TEST_F(PageManagerTest, MemoryNumbersStartAtZeroReuseTheLowestAndGrowBy50) {
  TVLRMemoryPageManager memory;
  EXPECT_EQ(memory.DirectAddPage(), 0);
  EXPECT_EQ(memory.DirectAddPage(), 1);
  EXPECT_EQ(memory.DirectAddPage(), 2);
  EXPECT_EQ(memory.AllocatedPageCount(), 50);
  // Number 1 is now the lowest free one, so the next add returns 1 and not 3, although 3 has never
  // been used.
  memory.DirectRemovePage(1);
  EXPECT_EQ(memory.PageCount(), 2);
  EXPECT_EQ(memory.DirectAddPage(), 1);
  // With 0, 1 and 2 in use, this takes 3 to 49 and fills the 50 slots exactly. The next add finds
  // no free slot, so the manager grows to 100 slots and hands out 50.
  for (int32_t expected = 3; expected < 50; ++expected) ASSERT_EQ(memory.DirectAddPage(), expected);
  EXPECT_EQ(memory.AllocatedPageCount(), 50);
  EXPECT_EQ(memory.DirectAddPage(), 50);
  EXPECT_EQ(memory.AllocatedPageCount(), 100);
  EXPECT_EQ(memory.LastAllocatedPageNo(), 50);
  TVLRPageArray all(0, 1, 100);
  for (int32_t n = 0; n <= 50; ++n) all.Insert(n, false);
  // A count of 0 means the whole list. A count above 0 would free only that many numbers from the
  // end of it.
  memory.InternalRemovePages(all, 0);
  EXPECT_EQ(memory.PageCount(), 0);
}

TEST_F(PageManagerTest, MemoryPagesPointIntoTheirSlots) {
  TVLRMemoryPageManager memory;
  TVLRPage writer(&memory, nullptr);
  // InternalAddPage both takes a number for the page and attaches a buffer. Here the buffer is the
  // slot, so the page does not own it.
  memory.InternalAddPage(&writer);
  EXPECT_FALSE(writer.OwnBuffer());
  writer.PageBuffer()[0] = 0x42;
  auto reader = PageOf(memory, writer.PageNo());
  EXPECT_EQ(reader->PageBuffer(), writer.PageBuffer());
  // A page that owns a buffer gives it up on a read and copies into the slot
  // on a write.
  TVLRPage own(&memory, nullptr);
  own.SetPageNo(writer.PageNo());
  own.AllocPageBuffer();
  own.PageBuffer()[5] = 0x17;
  // The owned buffer is copied into the slot. Since writer's buffer is that slot, the new byte 5
  // shows there without another read.
  memory.DirectWritePage(&own);
  EXPECT_EQ(writer.PageBuffer()[5], 0x17);
  memory.DirectReadPage(&own);
  EXPECT_FALSE(own.OwnBuffer());
  EXPECT_EQ(own.PageBuffer(), writer.PageBuffer());
}

TEST_F(PageManagerTest, Errors) {
  TVLRMemoryPageManager memory;
  // With a budget of 2, pages 0 and 1 are held in memory while 2 and 3 are spilled. Freeing 1 and
  // 3 below therefore gives one freed page of each kind.
  TVLRTemporaryPageManager temporary(2);
  for (int32_t i = 0; i < 4; ++i) {
    memory.DirectAddPage();
    temporary.DirectAddPage();
  }
  memory.DirectRemovePage(1);
  temporary.DirectRemovePage(1);
  temporary.DirectRemovePage(3);
  struct Case {
    const char* name;
    TVLRPageManager& manager;
    int32_t page_no;
    TVLRDBStateType state_type;
    bool damaged, write;
    int32_t code;
  };
  // The freed pages fail with one code for reads and another for writes, and each manager has its
  // own pair. A damaged header stops a write in state dbstData but not in dbstIndex, hence the
  // expected 0 for the index pages.
  const Case cases[] = {
      {"memory read of a freed page", memory, 1, dbstData, false, false, 10392},
      {"memory write of a freed page", memory, 1, dbstData, false, true, 10393},
      {"memory write, damaged header", memory, 2, dbstData, true, true, 12295},
      {"memory write, damaged index page", memory, 2, dbstIndex, true, true, 0},
      {"temporary read of a freed page", temporary, 1, dbstData, false, false, 10396},
      {"temporary write of a freed page", temporary, 1, dbstData, false, true, 10397},
      {"temporary read of a freed spilled page", temporary, 3, dbstData, false, false, 10396},
      {"temporary write, damaged header", temporary, 2, dbstData, true, true, 12293},
      {"temporary write, damaged index page", temporary, 2, dbstIndex, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVLRPage page(&c.manager, nullptr);
    page.SetPageNo(c.page_no);
    page.SetStateType(c.state_type);
    page.AllocPageBuffer();
    // The signature starts with a capital V, so changing this one byte is enough to make the
    // header count as damaged.
    if (c.damaged) page.PageBuffer()[0] = 'v';
    EXPECT_EQ(FailureCode([&] {
                if (c.write) {
                  c.manager.DirectWritePage(&page);
                } else {
                  c.manager.DirectReadPage(&page);
                }
              }),
              c.code);
  }
  // The state type is left as constructed, which is dbstData and appears in the message as 3. The
  // text must also name the page number and the class of the manager, so that a report can be
  // traced to its source.
  const auto [code, message] = Failure([&] {
    TVLRPage page(&memory, nullptr);
    page.SetPageNo(2);
    page.AllocPageBuffer();
    page.PageBuffer()[0] = 'v';
    memory.DirectWritePage(&page);
  });
  EXPECT_NE(message.find("pageNo = 2, StateType = 3, PageManager.ClassName = TVLRMemoryPageManager"), std::string::npos)
      << message;

  // A null page and a page without a buffer have separate codes, for reads as well as for writes.
  // The InternalWritePage calls further down have their own code for null in each manager.
  TVLRPage without_buffer(&memory, nullptr);
  EXPECT_EQ(FailureCode([&] { memory.DirectReadPage(nullptr); }), 11868);
  EXPECT_EQ(FailureCode([&] { memory.DirectReadPage(&without_buffer); }), 11869);
  EXPECT_EQ(FailureCode([&] { memory.DirectWritePage(nullptr); }), 11870);
  EXPECT_EQ(FailureCode([&] { memory.DirectWritePage(&without_buffer); }), 11871);
  EXPECT_EQ(FailureCode([&] { memory.InternalWritePage(nullptr); }), 12294);
  EXPECT_EQ(FailureCode([&] { temporary.InternalWritePage(nullptr); }), 12292);

  for (TVLRPageManager* manager : {static_cast<TVLRPageManager*>(&memory), static_cast<TVLRPageManager*>(&temporary)}) {
    TVLRPageArray all(0, 1, 100);
    // The list also holds numbers that were freed above. InternalRemovePages has to pass over them
    // without failing, so callers need not filter their list first.
    for (int32_t n = 0; n < 4; ++n) all.Insert(n, false);
    manager->InternalRemovePages(all, 0);
  }
}

TEST_F(PageManagerTest, InternalAddPagesAppendsNewNumbersAndRefusesListedOnes) {
  TVLRMemoryPageManager memory;
  TVLRPageArray pages(0, 1, 100);
  pages.Insert(7, false);
  // New numbers go behind what the list already holds: 7 stays in front, followed by 0, 1 and 2.
  memory.InternalAddPages(pages, 3, false);
  EXPECT_EQ(Items(pages), (std::vector<int32_t>{7, 0, 1, 2}));
  TVLRPageArray listed(0, 1, 100);
  listed.Insert(3, false);
  // The manager would hand out 3 next, but the list already contains it. The code is the one that
  // TVLRPageArray raises for inserting a number twice.
  EXPECT_EQ(FailureCode([&] { memory.InternalAddPages(listed, 1, false); }), 11812);
  pages.Delete(7);
  pages.Insert(3, false);
  // The list is now 0, 1, 2, 3, so a count of 2 takes 3 and 2 from its end and leaves pages 0 and
  // 1. The later call with 0 meets 3 and 2 again, already free, and the page count must still end
  // at exactly 0.
  memory.InternalRemovePages(pages, 2);
  EXPECT_EQ(memory.PageCount(), 2);
  EXPECT_TRUE(memory.IsAllocated(0));
  EXPECT_FALSE(memory.IsAllocated(2));
  memory.InternalRemovePages(pages, 0);
  EXPECT_EQ(memory.PageCount(), 0);
  EXPECT_EQ(Items(pages), (std::vector<int32_t>{0, 1, 2, 3}));
}

// A store that notes the order in which numbers are freed.
class TRemovalOrderStore : public storage_test::TPageStore {
 public:
  // InternalRemovePages reaches this override through the virtual call for each number it frees,
  // so Removed shows the order of the calls. The base method still does the freeing.
  void InternalRemovePage(int32_t page_no) override {
    Removed.push_back(page_no);
    TPageStore::InternalRemovePage(page_no);
  }
  std::vector<int32_t> Removed;
};

TEST_F(PageManagerTest, InternalRemovePagesFreesTheLastFirst) {
  TRemovalOrderStore store;
  TVLRPageArray pages(0, 1, 100);
  for (int32_t n : {4, 9, 2}) pages.Insert(n, false);
  store.InternalRemovePages(pages, 0);
  // The order follows positions in the list, not the size of the numbers: 4, 9, 2 is worked
  // through from the back as 2, 9, 4.
  EXPECT_EQ(store.Removed, (std::vector<int32_t>{2, 9, 4}));
  store.Removed.clear();
  // The first call left the list as it was, so the same three numbers are there again and a count
  // of 2 picks the last two.
  store.InternalRemovePages(pages, 2);
  EXPECT_EQ(store.Removed, (std::vector<int32_t>{2, 9}));
  EXPECT_EQ(Items(pages), (std::vector<int32_t>{4, 9, 2}));
}

TEST_F(PageManagerTest, TemporarySpillsBeyondItsBudget) {
  TVLRTemporaryPageManager temporary(1000);
  // Stops one page short of the budget, so that the freed number 3 can be tested while there is
  // still room in memory and no spill exists.
  for (int32_t expected = 0; expected < 999; ++expected) ASSERT_EQ(temporary.DirectAddPage(), expected);
  temporary.DirectRemovePage(3);
  EXPECT_EQ(temporary.DirectAddPage(), 3);  // below the budget a freed number comes back
  EXPECT_EQ(temporary.TempPageFile(), nullptr);
  // Page 999 is the thousandth and the last to fit in memory. Pages 1000 to 1005 go to the spill,
  // which is created only when it is needed.
  for (int32_t expected = 999; expected < 1006; ++expected) ASSERT_EQ(temporary.DirectAddPage(), expected);
  ASSERT_NE(temporary.TempPageFile(), nullptr);

  Fill(temporary, 1000, 0x10);
  Fill(temporary, 1005, 0x15);
  TVLRTemporaryStream& spill = *temporary.TempPageFile();
  std::vector<uint8_t> bytes(4096);
  // Spilled pages lie one after another from the start of the stream, in order of their number
  // above the budget. Page 1005 is at (1005 - 1000) * 4096 = 20480.
  spill.Seek(20480, TSeekOrigin::soBeginning);
  ASSERT_EQ(spill.Read(bytes.data(), 4096), 4096);
  EXPECT_EQ(bytes[100], 0x15);
  EXPECT_EQ(std::memcmp(bytes.data(), "VLSP", 4), 0);
  EXPECT_EQ(ByteOf(temporary, 1000), 0x10);
  EXPECT_EQ(ByteOf(temporary, 1005), 0x15);

  // Adding a page keeps what earlier spilled pages hold; a spilled number
  // never comes back, and neither does a number below the budget once the
  // budget is used up.
  temporary.DirectRemovePage(1003);
  temporary.DirectRemovePage(5);
  EXPECT_EQ(temporary.DirectAddPage(), 1006);
  EXPECT_EQ(ByteOf(temporary, 1000), 0x10);
  // 1006 pages had been added, two were freed and one more was added, which leaves 1005.
  EXPECT_EQ(temporary.PageCount(), 1005);

  TVLRPageArray all(0, 10, 1000);
  for (int32_t n = 0; n <= 1006; ++n) {
    if (n != 1003 && n != 5) all.Insert(n, false);
  }
  temporary.InternalRemovePages(all, 0);
  EXPECT_EQ(temporary.PageCount(), 0);
}

TEST_F(PageManagerTest, TemporaryPagesBelowTheBudgetPointIntoSlotsAndSpilledOnesOwnTheirBuffer) {
  TVLRTemporaryPageManager temporary(1);
  TVLRPage in_memory(&temporary, nullptr), spilled(&temporary, nullptr);
  temporary.InternalAddPage(&in_memory);
  temporary.InternalAddPage(&spilled);
  EXPECT_FALSE(in_memory.OwnBuffer());
  EXPECT_TRUE(spilled.OwnBuffer());
  EXPECT_EQ(std::memcmp(spilled.PageBuffer(), "VLSP", 4), 0);
  // A spilled page never written reads as zeros.
  EXPECT_EQ(ByteOf(temporary, 1), 0);
  temporary.DirectRemovePage(0);
  temporary.DirectRemovePage(1);
}

TEST_F(PageManagerTest, MemoryImageRoundTrip) {
  TVLRMemoryPageManager source;
  // The 53rd page goes beyond the first 50 slots, so the image covers 100 slots, used and free
  // alike.
  for (int32_t i = 0; i < 53; ++i) source.DirectAddPage();
  // Adding 1 keeps the byte of page 0 from being 0, which could not be told from an empty page.
  // Page 52 holds 53.
  for (int32_t n : {0, 7, 52}) Fill(source, n, static_cast<uint8_t>(n + 1));
  source.DirectRemovePage(7);
  TMemoryStream image;
  source.SaveToStream(image);
  // 20 bytes of numbers, 8 bytes for the two counts of the map, 13 bytes for its 100 bits, and
  // then the slots of 4096 bytes.
  EXPECT_EQ(image.Size(), 20 + 8 + 13 + 100 * 4096);

  TVLRMemoryPageManager loaded;
  image.SetPosition(0);
  loaded.LoadFromStream(image);
  EXPECT_EQ(loaded.PageCount(), 52);
  EXPECT_EQ(loaded.AllocatedPageCount(), 100);
  EXPECT_EQ(loaded.LastAllocatedPageNo(), 52);
  for (int32_t n = 0; n < 100; ++n) ASSERT_EQ(loaded.IsAllocated(n), source.IsAllocated(n)) << n;
  EXPECT_EQ(ByteOf(loaded, 0), 1);
  EXPECT_EQ(ByteOf(loaded, 52), 53);
  // The hole left by page 7 has to survive the load as the lowest free number. Both managers take
  // it, so they are in the same state again before their images are compared byte by byte.
  EXPECT_EQ(loaded.DirectAddPage(), 7);
  EXPECT_EQ(source.DirectAddPage(), 7);
  TMemoryStream again;
  loaded.SaveToStream(again);
  TMemoryStream resaved;
  source.SaveToStream(resaved);
  EXPECT_EQ(StreamBytes(again), StreamBytes(resaved));
  for (TVLRMemoryPageManager* manager : {&source, &loaded}) {
    TVLRPageArray all(0, 10, 1000);
    for (int32_t n = 0; n < 53; ++n) all.Insert(n, false);
    manager->InternalRemovePages(all, 0);
  }
}

TEST_F(PageManagerTest, TemporaryImageRoundTripEndsAfterTheSpill) {
  TVLRTemporaryPageManager source(2);
  for (int32_t i = 0; i < 5; ++i) source.DirectAddPage();
  for (int32_t n = 0; n < 5; ++n) Fill(source, n, static_cast<uint8_t>(0x20 + n));
  // Pages 0 and 1 are in memory and 2 to 4 are spilled, so this leaves a hole in the part held in
  // memory.
  source.DirectRemovePage(1);
  TMemoryStream image;
  source.SaveToStream(image);
  // Whatever follows the image must survive the spill's copy.
  const uint32_t trailer = 0xC0FFEE11;
  image.WriteBuffer(&trailer, 4);

  // The budget of 500 differs from the stored one on purpose. Loading has to replace it with 2,
  // since the budget decides which pages are looked up in memory and which in the spill.
  TVLRTemporaryPageManager loaded(500);
  image.SetPosition(0);
  loaded.LoadFromStream(image);
  uint32_t read_trailer = 0;
  // Reads on from where the load stopped. A load that took the rest of the stream as spilled pages
  // would leave nothing here.
  image.ReadBuffer(&read_trailer, 4);
  EXPECT_EQ(read_trailer, trailer);
  EXPECT_EQ(loaded.MaxMemoryPageCount(), 2);
  EXPECT_EQ(loaded.PageCount(), 4);
  EXPECT_EQ(loaded.AllocatedPageCount(), 5);
  for (int32_t n : {0, 2, 3, 4}) EXPECT_EQ(ByteOf(loaded, n), 0x20 + n) << n;
  // The stored budget is used up, so the freed 1 does not come back and the next number is 5.
  // Under the budget of 500 the manager would have reused 1.
  EXPECT_EQ(loaded.DirectAddPage(), 5);
  EXPECT_EQ(FailureCode([&] { ByteOf(loaded, 1); }), 10396);
  for (TVLRTemporaryPageManager* manager : {&source, &loaded}) {
    TVLRPageArray all(0, 1, 100);
    for (int32_t n = 0; n < 6; ++n) all.Insert(n, false);
    manager->InternalRemovePages(all, 0);
  }
}

// One length at which an image breaks off, with the codes expected from saving and from loading.
struct TShortImageCase {
  int64_t room;
  int32_t write_code, read_code;
};

// Saving source into room bytes fails with write_code; loading the image cut
// at room bytes fails with read_code and leaves the loading manager as new.
template <class Manager>
void CheckShortImages(TVLRPageManager& source, std::initializer_list<TShortImageCase> cases,
                      const std::function<std::unique_ptr<Manager>()>& make,
                      const std::function<bool(Manager&)>& untouched) {
  TMemoryStream full;
  source.SaveToStream(full);
  for (const TShortImageCase& c : cases) {
    SCOPED_TRACE(c.room);
    TLimitedStream short_target(c.room);
    EXPECT_EQ(FailureCode([&] { source.SaveToStream(short_target); }), c.write_code);
    std::vector<uint8_t> bytes = StreamBytes(full);
    bytes.resize(static_cast<size_t>(c.room));
    TMemoryStream truncated = StreamOf(bytes);
    // A new manager for each length, so that untouched judges the effect of this one failed load.
    const std::unique_ptr<Manager> loaded = make();
    EXPECT_EQ(FailureCode([&] { loaded->LoadFromStream(truncated); }), c.read_code);
    EXPECT_TRUE(untouched(*loaded));
  }
}

TEST_F(PageManagerTest, ShortImageWritesAndReads) {
  // One page of the memory manager: 20 bytes of numbers, a 50-bit map in
  // 15 bytes, 50 slots.
  TVLRMemoryPageManager memory;
  memory.DirectAddPage();
  // Each room value is the offset at which a field begins, so that field is the first one that no
  // longer fits. The map starts at 20 and the slots at 20 + 8 + 7 = 35. At 4131 = 35 + 4096 one
  // whole slot fits and the second fails with the same codes as the first.
  CheckShortImages<TVLRMemoryPageManager>(
      memory,
      {{0, 10362, 10369},
       {4, 10363, 10370},
       {8, 10364, 10371},
       {12, 10365, 10372},
       {14, 10366, 10373},
       {16, 10367, 10374},
       {20, 10398, 10401},
       {35, 10368, 10375},
       {4131, 10368, 10375}},
      [] { return std::make_unique<TVLRMemoryPageManager>(); },
      [](TVLRMemoryPageManager& loaded) { return loaded.AllocatedPageCount() == 0; });

  // The inner image of an empty memory manager takes 28 bytes, the one-bit
  // map 9; then the numbers and one spilled page.
  TVLRTemporaryPageManager temporary(0);
  temporary.DirectAddPage();
  Fill(temporary, 0, 1);
  // The fields after the map start at 28 + 9 = 37, and the spilled page follows at 61. The loading
  // manager is made with a budget of 7, while the image holds 0, so a budget that is still 7 shows
  // that the failed load changed nothing.
  CheckShortImages<TVLRTemporaryPageManager>(
      temporary,
      {{37, 11196, 11202},
       {41, 11197, 11203},
       {45, 11198, 11204},
       {47, 11199, 11205},
       {49, 11200, 11206},
       {53, 11201, 11207},
       {61, 10147, 11207}},
      [] { return std::make_unique<TVLRTemporaryPageManager>(7); },
      [](TVLRTemporaryPageManager& loaded) { return loaded.MaxMemoryPageCount() == 7; });
  memory.DirectRemovePage(0);
  temporary.DirectRemovePage(0);
}

// The numbers of a memory manager's image, the map and the slots from it.
std::vector<uint8_t> MemoryImage(int32_t slots, int32_t last, int32_t alloc_by, uint16_t page_size,
                                 uint16_t header_size, int32_t page_count, int32_t map_bits) {
  TMemoryStream image;
  image.WriteBuffer(&slots, 4);
  image.WriteBuffer(&last, 4);
  image.WriteBuffer(&alloc_by, 4);
  image.WriteBuffer(&page_size, 2);
  image.WriteBuffer(&header_size, 2);
  image.WriteBuffer(&page_count, 4);
  const int32_t set_bits = 0;
  image.WriteBuffer(&map_bits, 4);
  image.WriteBuffer(&set_bits, 4);
  // The map gets its full length, but there are bytes for only two slots, whatever the slots
  // argument says. That lets a case claim more slots than the image can hold.
  const std::vector<uint8_t> zeros(static_cast<size_t>((map_bits + 7) / 8) + 4096 * 2, 0);
  image.WriteBuffer(zeros.data(), static_cast<int32_t>(zeros.size()));
  return StreamBytes(image);
}

TEST_F(PageManagerTest, DamagedMemoryImageIsRefusedBeforeAnythingIsAllocated) {
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    int32_t code;
  };
  // Each damaged case changes one property of the sound image. The codes are those that a load cut
  // short at the same field reports. The last case claims 3000000 slots of 4096 bytes, about 12
  // GB, so the size must be checked against the stream before memory is requested.
  const Case cases[] = {
      {"sound", MemoryImage(2, 1, 50, 4096, 0, 0, 2), 0},
      {"negative slot count", MemoryImage(-1, 0, 50, 4096, 0, 0, 0), 10369},
      {"last number beyond the slots", MemoryImage(2, 2, 50, 4096, 0, 0, 2), 10370},
      {"growth step 0", MemoryImage(2, 1, 0, 4096, 0, 0, 2), 10371},
      {"another page size", MemoryImage(2, 1, 50, 8192, 0, 0, 2), 10372},
      {"a header", MemoryImage(2, 1, 50, 4096, 21, 0, 2), 10373},
      {"more pages than slots", MemoryImage(2, 1, 50, 4096, 0, 3, 2), 10374},
      {"map longer than the slots", MemoryImage(2, 1, 50, 4096, 0, 0, 9), 10375},
      {"slots beyond the image", MemoryImage(3000000, 1, 50, 4096, 0, 0, 3000000), 10375},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream image = StreamOf(c.image);
    TVLRMemoryPageManager loaded;
    EXPECT_EQ(FailureCode([&] { loaded.LoadFromStream(image); }), c.code);
  }
}

TEST_F(PageManagerTest, CloseReportsPagesStillCounted) {
  auto memory = std::make_unique<TVLRMemoryPageManager>();
  memory->DirectAddPage();
  // The memory manager reports the counted page and still gives up its slots. The temporary
  // manager below differs: its Close fails first and keeps the pages readable, so the caller can
  // free them and call Close again.
  EXPECT_EQ(FailureCode([&] { memory->Close(); }), 20023);
  EXPECT_EQ(memory->AllocatedPageCount(), 0);  // released all the same
  memory.reset();

  auto temporary = std::make_unique<TVLRTemporaryPageManager>(1);
  temporary->DirectAddPage();
  temporary->DirectAddPage();
  EXPECT_EQ(FailureCode([&] { temporary->Close(); }), 20036);
  EXPECT_EQ(ByteOf(*temporary, 1), 0);  // nothing released yet
  temporary->DirectRemovePage(0);
  temporary->DirectRemovePage(1);
  EXPECT_EQ(FailureCode([&] { temporary->Close(); }), 0);
  // Destroying one that still counts pages reports nothing and frees all.
  auto dropped = std::make_unique<TVLRTemporaryPageManager>(1);
  dropped->DirectAddPage();
  dropped->DirectAddPage();
  dropped.reset();
}

TEST_F(PageManagerTest, BudgetComesFromTheEngineUnlessGiven) {
  // Without an argument the constructor takes the budget that MaxMemoryPageCount() returns at that
  // moment; a given value takes its place.
  EXPECT_EQ(TVLRTemporaryPageManager().MaxMemoryPageCount(), MaxMemoryPageCount());
  EXPECT_EQ(TVLRTemporaryPageManager(3).MaxMemoryPageCount(), 3);
}

}  // namespace
}  // namespace vlr
