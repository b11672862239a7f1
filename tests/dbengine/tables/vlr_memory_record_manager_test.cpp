/*
 * Drives the record manager of in-memory tables, which keeps rows in numbered slots and flags the
 * slots without a row in a bitmap. Small helpers add, delete and walk rows, and most tests compare
 * the walked slots with the expected ones. A table is loaded in two steps: the state stream gives
 * the slot layout, then AddLoadedRecord places the rows one by one. While an undo log is open,
 * replaced or released BLOB blocks stay alive until CommitUndo frees them or an undo puts them
 * back. The last fixture builds a table with BLOB fields, so that the manager can find the handles
 * inside a row.
 */
#include "dbengine/tables/vlr_memory_record_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>

#include "dbengine/tables/vlr_blob_slot.h"
#include "tests/dbengine/tables/support/vlr_test_database_data.h"
#include "tests/dbengine/tables/support/vlr_test_table_data.h"
#include "tests/dbengine/tables/vlr_tables_test_util.h"

namespace vlr::tables_test {
namespace {

using test_support::TTestDatabaseData;
using test_support::TTestEngineTableData;
using test_util::FailureCode;

constexpr int32_t kSize = 16;  // record size of the tables without BLOBs

// A record image whose bytes all hold value.
Bytes Row(uint8_t value, int32_t size = kSize) { return Bytes(static_cast<size_t>(size), value); }

TVLRRecordID Add(TVLRMemoryRecordManager& manager, const Bytes& row) {
  // A start value that differs from every expected answer: tests that compare the result with {0,
  // 0} show that AddRecord sets both parts of the ID.
  TVLRRecordID id{-5, 7};
  EXPECT_TRUE(manager.AddRecord(row.data(), id, 1));
  return id;
}

// The state stream (the manager's SaveToStream is not const).
Bytes SavedState(TVLRMemoryRecordManager& manager) {
  TMemoryStream stream;
  manager.SaveToStream(stream);
  return test_util::StreamBytes(stream);
}

bool Delete(TVLRMemoryRecordManager& manager, int32_t slot) {
  // The ID is a local copy because DeleteRecord may write another slot into it. Added rows have 0
  // as the second part, so the 3 shows that a delete goes by the slot alone.
  TVLRRecordID id{slot, 3};
  return manager.DeleteRecord(id, 1);
}

// The live slots in storage order, walked forward from before the first.
std::vector<int32_t> WalkForward(TVLRMemoryRecordManager& manager) {
  std::vector<int32_t> slots;
  Bytes buffer(static_cast<size_t>(manager.RecordBufferSize()));
  TVLRNavigationInfo info;
  info.RecordBuffer = buffer.data();
  // The manager clears this flag once a row is found, and the next call goes on from RecordID. If
  // it stayed set, the loop below would read the first row again and again.
  info.FirstPosition = true;
  info.GetRecordMode = grmNext;
  for (manager.GetRecordBuffer(info); info.GetRecordResult == grrOK; manager.GetRecordBuffer(info)) {
    slots.push_back(info.RecordID.PageNo);
  }
  // The loop ends on any result but grrOK, so this check keeps an error from passing as a short
  // table.
  EXPECT_EQ(info.GetRecordResult, grrEOF);
  return slots;
}

class MemoryRecordManagerTest : public TablesTest {
 protected:
  // Slots 0 .. n - 1, row i filled with i + 1.
  void Fill(TVLRMemoryRecordManager& manager, int n) {
    // The slots start at 0 only in an empty table; otherwise the new rows follow the last live
    // slot.
    for (int i = 0; i < n; ++i) Add(manager, Row(static_cast<uint8_t>(i + 1)));
  }
};

TEST_F(MemoryRecordManagerTest, ARecordSizeOfZeroIsRefused) {
  EXPECT_EQ(FailureCode([] { TVLRMemoryRecordManager m(nullptr, 0, 10); }), 10011);
}

// New rows take the slot after the highest live one; deleted slots below it
// are not reused, slots above it are, and an emptied table starts at 0.
TEST_F(MemoryRecordManagerTest, NewRowsTakeTheSlotAfterTheLastLiveOne) {
  TVLRMemoryRecordManager m(nullptr, kSize, 4);
  EXPECT_EQ(Add(m, Row(1)), (TVLRRecordID{0, 0}));
  EXPECT_EQ(Add(m, Row(2)).PageNo, 1);
  EXPECT_EQ(Add(m, Row(3)).PageNo, 2);
  ASSERT_TRUE(Delete(m, 1));
  EXPECT_EQ(Add(m, Row(4)).PageNo, 3);
  EXPECT_EQ(WalkForward(m), (std::vector<int32_t>{0, 2, 3}));
  for (int32_t slot : {0, 2, 3}) ASSERT_TRUE(Delete(m, slot));
  EXPECT_EQ(m.GetRecordCount(), 0);
  // With no undo log open, deleting the last remaining row gives all slots back at once; with a
  // log open they stay until the commit.
  EXPECT_EQ(m.AllocatedRecordCount(), 0);
  EXPECT_EQ(Add(m, Row(5)).PageNo, 0);

  TVLRMemoryRecordManager n(nullptr, kSize, 4);
  Fill(n, 4);
  ASSERT_TRUE(Delete(n, 2));
  // Slots 0, 1 and 3 are live here. Deleting 3 has to step down over the empty slot 2, so the new
  // last slot is 1 and the next two rows take 2 and 3.
  TVLRRecordID last{3, 0};
  ASSERT_TRUE(n.DeleteRecord(last, 1));
  EXPECT_EQ(last, (TVLRRecordID{1, 0})) << "deleting the last row answers the new last slot";
  EXPECT_EQ(n.LastRecordID(), 1);
  EXPECT_EQ(Add(n, Row(6)).PageNo, 2);
  EXPECT_EQ(Add(n, Row(7)).PageNo, 3);
  // Slots 0 to 3 all hold rows again, yet the flag stays false: filling the gaps does not bring it
  // back.
  EXPECT_FALSE(n.NoRecordsDeleted());
}

TEST_F(MemoryRecordManagerTest, DeletesAndUpdatesOfSlotsHoldingNoRowAnswerFalse) {
  // A step of 0 allocates one slot at a time, so after four rows slot 4 is the first one outside
  // the allocated range.
  TVLRMemoryRecordManager m(nullptr, kSize, 0);
  EXPECT_FALSE(Delete(m, 0)) << "empty table";
  Fill(m, 4);
  ASSERT_TRUE(Delete(m, 1));
  ASSERT_TRUE(Delete(m, 0));
  // One slot below the range, two deleted ones, the first past the end and one far past it; each
  // must be refused without touching the rows.
  for (int32_t slot : {-1, 0, 1, 4, 1000}) {
    SCOPED_TRACE(slot);
    EXPECT_FALSE(Delete(m, slot));
    EXPECT_FALSE(m.UpdateRecord(Row(9).data(), TVLRRecordID{slot, 0}, 1));
    TVLRRecordID id{slot, 0};
    EXPECT_FALSE(m.IsRecordExists(id, 1));
  }
  // Four rows less two deletes: the refused calls above must not have changed the count.
  EXPECT_EQ(m.GetRecordCount(), 2);
  ASSERT_TRUE(m.UpdateRecord(Row(9).data(), TVLRRecordID{3, 0}, 1));
  EXPECT_EQ(m.SlotImage(3)[0], 9);
}

TEST_F(MemoryRecordManagerTest, SlotsGrowByTheAllocationStepOfTheBlockSize) {
  struct Case {
    int32_t alloc_by;
    int32_t size;
    int inserts;
    int32_t allocated;
  };
  // The first allocation takes alloc_by slots, or one slot when that is not positive. Later growth
  // of a positive step goes by bytes: 10,240 / 100 rounds down to 102 slots, so 1000 becomes 1102,
  // and 1024 / 600 gives one slot, so 3 becomes 4.
  const Case cases[] = {
      {1000, 100, 1, 1000},
      // Slot 1000: GetAllocBySize(100,100 bytes) = 10,240 bytes = 102 slots.
      {1000, 100, 1001, 1102},
      {0, 100, 5, 5},  // one slot at a time
      {-3, 10, 1, 1},
      // Slot 3: GetAllocBySize(4 x 600) = 1024 bytes, one slot of 600.
      {3, 600, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.alloc_by << " " << c.size << " " << c.inserts);
    TVLRMemoryRecordManager m(nullptr, c.size, c.alloc_by);
    for (int i = 0; i < c.inserts; ++i) Add(m, Row(1, c.size));
    EXPECT_EQ(m.AllocatedRecordCount(), c.allocated);
    // Slots never used read as holding no row.
    EXPECT_TRUE(m.IsSlotDeleted(c.allocated - 1) || c.inserts == c.allocated);
  }
}

TEST_F(MemoryRecordManagerTest, NavigationWalksLiveSlotsWithinTheBounds) {
  TVLRMemoryRecordManager m(nullptr, kSize, 8);
  Fill(m, 6);
  for (int32_t slot : {0, 2, 5}) ASSERT_TRUE(Delete(m, slot));  // live: 1, 3, 4
  struct Case {
    const char* name;
    TVLRGetRecordMode mode;
    int32_t from;
    bool first;
    bool last;
    TVLRGetRecordResult result;
    int32_t reached;
  };
  // With first or last set, the from slot is ignored and the position lies outside the rows, so
  // asking for the current row is an error. Next and prior accept a slot out of range: -10 leads
  // up to 1 and 1,000,000 down to 4. From slot 1, next skips the deleted 2 and reaches 3. The
  // reached slot is compared only for grrOK.
  const Case cases[] = {
      {"first, next", grmNext, 0, true, false, grrOK, 1},
      {"first, prior", grmPrior, 0, true, false, grrBOF, -1},
      {"first, current", grmCurrent, 0, true, false, grrError, -1},
      {"last, prior", grmPrior, 0, false, true, grrOK, 4},
      {"last, next", grmNext, 0, false, true, grrEOF, -1},
      {"last, current", grmCurrent, 0, false, true, grrError, -1},
      {"current live", grmCurrent, 3, false, false, grrOK, 3},
      {"current deleted", grmCurrent, 2, false, false, grrError, -1},
      {"current outside", grmCurrent, 5, false, false, grrError, -1},
      {"next over a gap", grmNext, 1, false, false, grrOK, 3},
      {"next from the last", grmNext, 4, false, false, grrEOF, -1},
      {"next from below", grmNext, -10, false, false, grrOK, 1},
      {"next from the last slot", grmNext, 7, false, false, grrEOF, -1},
      {"prior over a gap", grmPrior, 3, false, false, grrOK, 1},
      {"prior from the first", grmPrior, 1, false, false, grrBOF, -1},
      {"prior from 0", grmPrior, 0, false, false, grrBOF, -1},
      {"prior from far above", grmPrior, 1'000'000, false, false, grrOK, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No row holds 0xEE, since Fill writes 1 to 6, so a buffer written to despite a failed move
    // would show.
    Bytes buffer(kSize, 0xEE);
    TVLRNavigationInfo info;
    info.GetRecordMode = c.mode;
    // The 9 must come back as 0 after a successful move, which shows that the whole ID is written
    // and not just its slot.
    info.RecordID = TVLRRecordID{c.from, 9};
    info.FirstPosition = c.first;
    info.LastPosition = c.last;
    info.RecordBuffer = buffer.data();
    m.GetRecordBuffer(info);
    EXPECT_EQ(info.GetRecordResult, c.result);
    if (c.result != grrOK) {
      EXPECT_EQ(buffer, Bytes(kSize, 0xEE));
      continue;
    }
    EXPECT_EQ(info.RecordID, (TVLRRecordID{c.reached, 0}));
    // Fill stored slot + 1 in each byte, so the contents tell which slot was copied.
    EXPECT_EQ(buffer, Row(static_cast<uint8_t>(c.reached + 1)));
    EXPECT_FALSE(info.FirstPosition || info.LastPosition);
  }
  TVLRMemoryRecordManager empty(nullptr, kSize, 8);
  TVLRNavigationInfo info;
  info.FirstPosition = true;
  info.GetRecordMode = grmNext;
  // No buffer is set here either, but an empty table answers grrEOF before one is needed. The same
  // request on a table with rows fails with 10019 below.
  empty.GetRecordBuffer(info);
  EXPECT_EQ(info.GetRecordResult, grrEOF);
  TVLRNavigationInfo no_buffer;
  no_buffer.FirstPosition = true;
  no_buffer.GetRecordMode = grmNext;
  EXPECT_EQ(FailureCode([&] { m.GetRecordBuffer(no_buffer); }), 10019);
}

TEST_F(MemoryRecordManagerTest, RecordNumbersAndSlotsMapBothWays) {
  TVLRMemoryRecordManager m(nullptr, kSize, 0);
  Fill(m, 3);
  // Before any delete, record number n is slot n - 1.
  EXPECT_EQ(GetSlotByRecNo(m, 2), 2);
  // The two directions count differently: GetSlotByRecNo takes a number from 0, while
  // GetRecNoBySlot answers one from 1. Slot 2 is therefore asked for as 2 and answered as 3, and a
  // round trip has to subtract one.
  EXPECT_EQ(GetRecNoBySlot(m, 2), 3);
  // Slots 0 and 2 stay live, so numbers no longer equal slots and the deleted slot has to be left
  // out of the count.
  ASSERT_TRUE(Delete(m, 1));
  EXPECT_EQ(GetSlotByRecNo(m, 1), 2) << "record number 2 (1-based) is slot 2";
  EXPECT_EQ(GetRecNoBySlot(m, 2), 2);
  EXPECT_EQ(GetRecNoBySlot(m, 0), 1);
  // Two rows are left, numbered 0 and 1, so 2 is the first number without a row.
  for (int64_t n : {-1, 2, 100}) EXPECT_EQ(GetSlotByRecNo(m, n), -1) << n;
  for (int64_t slot : {-1, 3, 100}) EXPECT_EQ(GetRecNoBySlot(m, slot), -1) << slot;
}

TEST_F(MemoryRecordManagerTest, ApproximateRecordNumbersFollowTheSlotSpan) {
  TVLRMemoryRecordManager m(nullptr, kSize, 0);
  EXPECT_EQ(m.GetApproximateRecNo(TVLRRecordID{0, 0}, 1), -1) << "empty";
  Add(m, Row(1));
  EXPECT_EQ(m.GetApproximateRecNo(TVLRRecordID{0, 0}, 1), 1) << "one row";
  // These nine rows follow the one already in slot 0, giving ten rows in slots 0 to 9; slot 10,
  // asked for last, is the first one outside.
  Fill(m, 9);
  // 1 + round(slot / 10 x 9): slot 9 gives 1 + round(8.1) = 9, slot 5 gives
  // 1 + round(4.5) = 5 (ties to even).
  EXPECT_EQ(m.GetApproximateRecNo(TVLRRecordID{9, 0}, 1), 9);
  EXPECT_EQ(m.GetApproximateRecNo(TVLRRecordID{5, 0}, 1), 5);
  EXPECT_EQ(m.GetApproximateRecNo(TVLRRecordID{0, 0}, 1), 1);
  EXPECT_EQ(m.GetApproximateRecNo(TVLRRecordID{10, 0}, 1), -1);
}

// ---- state stream ----

TEST_F(MemoryRecordManagerTest, TheStateStreamHoldsSlotsFlagBoundsAndBitmap) {
  TVLRMemoryRecordManager m(nullptr, kSize, 10);
  Fill(m, 4);
  ASSERT_TRUE(Delete(m, 0));
  ASSERT_TRUE(Delete(m, 2));
  // The parts are the number of allocated slots (not rows), the no-deletes flag, the first and
  // last live slot, and the bitmap with the lowest bit for slot 0. A set bit means no row: only
  // bits 1 and 3 are clear, which gives 0xF5. The second byte covers slots 8 and 9, and its unused
  // bits are set too, giving 0xFF.
  const Bytes expected = TBytes().I32(10).U8(0).I32(1).I32(3).U8(0xF5).U8(0xFF);
  EXPECT_EQ(SavedState(m), expected);

  TVLRMemoryRecordManager fresh(nullptr, kSize, 10);
  Add(fresh, Row(1));
  EXPECT_EQ(SavedState(fresh), (TBytes().I32(10).U8(1).I32(0).I32(0).U8(0xFE).U8(0xFF).Get()));
  TVLRMemoryRecordManager none(nullptr, kSize, 10);
  // Nothing is allocated before the first row, so the slot count is 0 and no bitmap byte follows
  // the bounds.
  EXPECT_EQ(SavedState(none), (TBytes().I32(0).U8(1).I32(0).I32(0).Get()));
}

// A saved bitmap that flags slots 0 and 2 places the first two loaded rows
// into slots 1 and 3.
TEST_F(MemoryRecordManagerTest, LoadedRowsGoToTheLiveSlotsOfTheSavedBitmap) {
  TVLRMemoryRecordManager m(nullptr, kSize, 10);
  // Twelve slots need two bitmap bytes, and 4 + 1 + 4 + 4 + 2 makes the 15 bytes read. The first
  // byte is 0xA5, which flags 0, 2, 5 and 7. In the second, slots 8 to 11 are clear, but 10 and 11
  // lie past the last slot 9 and so do not count as live.
  EXPECT_EQ(Load(m, TBytes().I32(12).U8(0).I32(1).I32(9).U8(0x05 | 0xA0).U8(0xF0)), 15);
  EXPECT_EQ(m.LiveSlotCount(), 6);  // 1, 3, 4, 6, 8, 9: 5 and 7 are flagged
  // Each call searches on from the slot in pos and writes back the one it used, so a load starts
  // at -1 and must pass the same ID along.
  TVLRRecordID pos{-1, 0};
  std::vector<int32_t> placed;
  for (uint8_t v = 1; v <= 6; ++v) {
    m.AddLoadedRecord(Row(v).data(), pos);
    placed.push_back(pos.PageNo);
  }
  EXPECT_EQ(placed, (std::vector<int32_t>{1, 3, 4, 6, 8, 9}));
  EXPECT_EQ(m.GetRecordCount(), 6);
  EXPECT_EQ(WalkForward(m), placed);
  EXPECT_EQ(GetSlotByRecNo(m, 3), 6);
  // Bits past the last slot are not trusted: the walk stops at the bounds.
  EXPECT_EQ(FailureCode([&] { m.AddLoadedRecord(Row(7).data(), pos); }), 10847);

  // A no-deletes flag takes slots in order without reading the bitmap.
  TVLRMemoryRecordManager plain(nullptr, kSize, 10);
  // 0xF8 has bits 0 to 2 clear, so the bitmap agrees with the flag: all three slots are live.
  Load(plain, TBytes().I32(3).U8(1).I32(0).I32(2).U8(0xF8));
  pos = TVLRRecordID{-1, 0};
  for (uint8_t v = 1; v <= 3; ++v) plain.AddLoadedRecord(Row(v).data(), pos);
  EXPECT_EQ(pos.PageNo, 2);
  EXPECT_EQ(GetSlotByRecNo(plain, 2), 2);
}

TEST_F(MemoryRecordManagerTest, LoadedStatesAreCheckedBeforeUse) {
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t code;
  };
  // Each part of the stream has its own code for a short read, and values that contradict each
  // other share 20111. Nine slots need two bitmap bytes, so the single byte in the bitmap case is
  // too short. A last slot of 8 is refused for 8 slots because they are numbered 0 to 7.
  const Case cases[] = {
      {"no count", TBytes().U8(1).U8(0), 10449},
      {"no flag", TBytes().I32(8), 10450},
      {"no first", TBytes().I32(8).U8(0), 10451},
      {"no last", TBytes().I32(8).U8(0).I32(0), 10452},
      {"no bitmap", TBytes().I32(9).U8(0).I32(0).I32(1).U8(0), 10453},
      {"huge count, no bitmap", TBytes().I32(0x7FFFFFFF).U8(0).I32(0).I32(1), 10453},
      {"negative count", TBytes().I32(-8).U8(0).I32(0).I32(0), 20111},
      {"last past the slots", TBytes().I32(8).U8(0).I32(0).I32(8).U8(0), 20111},
      {"first after last", TBytes().I32(8).U8(0).I32(3).I32(2).U8(0), 20111},
      {"negative first", TBytes().I32(8).U8(0).I32(-1).I32(2).U8(0), 20111},
      {"bounds without slots", TBytes().I32(0).U8(0).I32(0).I32(1), 20111},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVLRMemoryRecordManager m(nullptr, kSize, 10);
    Fill(m, 2);
    EXPECT_EQ(FailureCode([&] { Load(m, c.bytes); }), c.code);
  }
}

// A loaded bitmap is made to agree with the bounds: slots outside them hold
// no row whatever their bits say, and a no-deletes flag contradicted by the
// bitmap is dropped, so record numbers never name a deleted slot.
TEST_F(MemoryRecordManagerTest, LoadedFlagsAreMadeToAgreeWithTheBounds) {
  TVLRMemoryRecordManager m(nullptr, kSize, 10);
  // All bits are clear and the flag claims no deletes, but the bounds 2 and 4 leave only three
  // live slots. Slots 0 and 1 are then without rows, which contradicts the flag; if it were kept,
  // record number 0 would give slot 0 instead of 2.
  Load(m, TBytes().I32(16).U8(1).I32(2).I32(4).U8(0x00).U8(0x00));
  EXPECT_EQ(m.LiveSlotCount(), 3);
  EXPECT_FALSE(m.NoRecordsDeleted());
  TVLRRecordID pos{-1, 0};
  for (uint8_t v = 1; v <= 3; ++v) m.AddLoadedRecord(Row(v).data(), pos);
  EXPECT_EQ(WalkForward(m), (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(GetSlotByRecNo(m, 0), 2);
  EXPECT_EQ(FailureCode([&] { m.AddLoadedRecord(Row(4).data(), pos); }), 10847);
}

TEST_F(MemoryRecordManagerTest, SavedStatesLoadBackWithTheirRows) {
  TVLRMemoryRecordManager m(nullptr, kSize, 3);
  Fill(m, 12);
  // Gaps at the start, in the middle and at the end, so the saved bounds are 1 and 10 and differ
  // from the allocated range.
  for (int32_t slot : {0, 4, 5, 11}) ASSERT_TRUE(Delete(m, slot));
  TVLRMemoryRecordManager copy(nullptr, kSize, 3);
  // The state has to be loaded before the rows, because its bitmap decides which slot each row
  // goes to. Walking the source in slot order then puts every row back into its old slot.
  Load(copy, SavedState(m));
  TVLRRecordID pos{-1, 0};
  for (int32_t slot : WalkForward(m)) copy.AddLoadedRecord(m.SlotImage(slot), pos);
  EXPECT_EQ(WalkForward(copy), WalkForward(m));
  EXPECT_EQ(SavedState(copy), SavedState(m));
  for (int32_t slot : WalkForward(m)) {
    EXPECT_EQ(std::memcmp(copy.SlotImage(slot), m.SlotImage(slot), kSize), 0);
  }
}

// ---- undo log and BLOB values ----

// A model of the rows by slot, compared with the manager after every step of
// random inserts, updates, deletes, marks, undos and commits.
TEST_F(MemoryRecordManagerTest, RandomChangesAndUndosMatchAModel) {
  // The fixed seed gives the same steps on every run, so a failure at a traced step can be
  // repeated.
  std::mt19937 random(26);
  TVLRMemoryRecordManager m(nullptr, kSize, 3);
  std::map<int32_t, uint8_t> model;
  // The rows as they were when the log was opened, which is what RollbackUndo must restore; marks
  // pairs each mark with the rows at that moment.
  std::map<int32_t, uint8_t> at_log_start;
  std::vector<std::pair<int64_t, std::map<int32_t, uint8_t>>> marks;
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    const int op = static_cast<int>(random() % 12);
    const auto value = static_cast<uint8_t>(random() % 250 + 1);
    const auto pick = [&]() -> int32_t {
      // In an empty table this answers slot 0, which holds no row, so the delete and the update
      // must then both answer false.
      if (model.empty()) return 0;
      auto it = model.begin();
      std::advance(it, static_cast<long>(random() % model.size()));
      return it->first;
    };
    if (op < 4) {
      const TVLRRecordID id = Add(m, Row(value));
      model[id.PageNo] = value;
    } else if (op < 7) {
      const int32_t slot = pick();
      EXPECT_EQ(Delete(m, slot), model.erase(slot) == 1);
    } else if (op < 8) {
      const int32_t slot = pick();
      EXPECT_EQ(m.UpdateRecord(Row(value).data(), TVLRRecordID{slot, 0}, 1), model.count(slot) == 1);
      if (model.count(slot) == 1) model[slot] = value;
    } else if (op < 9) {
      // UndoMark opens the log when it is closed, so the starting rows have to be copied before
      // the call.
      if (!m.UndoLogOpen()) at_log_start = model;
      marks.emplace_back(m.UndoMark(), model);
    } else if (op < 10 && !marks.empty()) {
      // Only the newest mark is undone and dropped. The log stays open and the older marks remain
      // usable, also after the last one is popped.
      m.UndoTo(marks.back().first);
      model = marks.back().second;
      marks.pop_back();
    } else if (op < 11 && m.UndoLogOpen()) {
      if (random() % 2 == 0) {
        m.CommitUndo();
      } else {
        m.RollbackUndo();
        model = at_log_start;
      }
      // Commit and rollback both close the log, so marks taken in it mean nothing afterwards.
      marks.clear();
    } else if (model.size() > 5 && random() % 4 == 0) {
      // Emptying is rare and needs more than five rows, which gives the table time to build up
      // gaps first. It may happen with the log open or closed.
      m.Empty(1);
      model.clear();
    }
    ASSERT_EQ(m.GetRecordCount(), static_cast<int64_t>(model.size()));
    std::vector<int32_t> slots;
    // The map is ordered by slot, so the list built here has the order in which the walk must find
    // the rows. The last byte of an image is compared to show that the row was stored up to its
    // end.
    for (const auto& [slot, v] : model) {
      slots.push_back(slot);
      ASSERT_EQ(m.SlotImage(slot)[kSize - 1], v);
    }
    ASSERT_EQ(WalkForward(m), slots);
    if (!model.empty()) {
      ASSERT_EQ(m.FirstRecordID(), slots.front());
      ASSERT_EQ(m.LastRecordID(), slots.back());
    }
    for (size_t n = 0; n < slots.size(); ++n) {
      ASSERT_EQ(GetSlotByRecNo(m, static_cast<int64_t>(n)), slots[n]);
      ASSERT_EQ(GetRecNoBySlot(m, slots[n]), static_cast<int64_t>(n + 1));
    }
  }
}

// A table with two BLOB fields (1 and 3) around an integer and a string.
class MemoryBLOBRowsTest : public MemoryRecordManagerTest {
 protected:
  MemoryBLOBRowsTest() : database_("MEMORY", u"MEMORY", true, false), table_(&database_, u"T") {
    TVLRFieldDefs fields;
    const std::pair<TVLRAdvancedFieldType, int32_t> types[] = {
        {aftInteger, 0}, {aftBlob, 0}, {aftString, 5}, {aftBlob, 0}};
    for (const auto& [type, size] : types) {
      TVLRFieldDef* def = fields.AddCreated();
      def->SetName(u"f" + WideString(1, static_cast<char16_t>(u'0' + fields.Count())));
      def->SetFieldDefDataType(type, size);
    }
    // The offsets and the record size are read from the field manager's laid-out definitions, so
    // it must be created first.
    table_.CreateFieldManager(fields);
    const TVLRFieldDefs& laid_out = table_.FieldManager()->FieldDefs();
    blob_offsets_[0] = laid_out.GetDef(1)->MemoryOffset();
    blob_offsets_[1] = laid_out.GetDef(3)->MemoryOffset();
    size_ = table_.GetRecordBufferSize();
  }
  ~MemoryBLOBRowsTest() override {
    // The list also holds handles that the manager has freed already, so this relies on a second
    // free of a handle doing no harm. The manager is local to the test body and is gone by now.
    for (uint32_t handle : made_) FreeBLOBBlockOfHandle(handle);
  }

  std::unique_ptr<TVLRMemoryRecordManager> NewManager() {
    // Passing the table lets the manager find the BLOB fields; the tests without BLOBs pass
    // nullptr. The step of 4 is the slot count expected after a rollback further down.
    return std::make_unique<TVLRMemoryRecordManager>(&table_, size_, 4);
  }
  // A block of 12 header bytes and a value, as the table object makes them.
  uint32_t NewBlock() {
    void* block = MemoryManager()->AllocMem(16);
    const uint32_t handle = RegisterBLOBBlock(block);
    made_.push_back(handle);
    return handle;
  }
  // A row whose BLOB field k (0 or 1) holds handles[k], NULL for 0, marked
  // as modified or not.
  Bytes BLOBRow(uint32_t first, uint32_t second, bool modified) {
    Bytes row(static_cast<size_t>(size_), 0);
    row[0] = 0b0101;  // fields 0 and 2 NULL
    const uint32_t handles[] = {first, second};
    for (int k = 0; k < 2; ++k) {
      uint8_t* slot = row.data() + blob_offsets_[k];
      if (handles[k] == 0) {
        // BLOB k is field 1 + 2k, and bit n of the first byte marks field n as NULL. Two zero
        // handles turn 0b0101 into 0b1111.
        row[0] = static_cast<uint8_t>(row[0] | 1 << (1 + 2 * k));
        continue;
      }
      SetBLOBSlotHandle(slot, handles[k]);
      SetBLOBSlotMarker(slot, modified ? kBLOBSlotModified : kBLOBSlotNotModified);
    }
    return row;
  }
  uint32_t StoredHandle(const TVLRMemoryRecordManager& m, int32_t slot, int k) const {
    return GetBLOBSlotHandle(m.SlotImage(slot) + blob_offsets_[k]);
  }
  static bool Alive(uint32_t handle) { return BLOBBlockOfHandle(handle) != nullptr; }

  TTestDatabaseData database_;
  TTestEngineTableData table_;
  int32_t blob_offsets_[2] = {};
  int32_t size_ = 0;
  std::vector<uint32_t> made_;  // freed at the end when still alive
};

TEST_F(MemoryBLOBRowsTest, UpdatesFreeTheStoredValuesTheyReplaceOrClear) {
  auto m = NewManager();
  const uint32_t a = NewBlock();
  const uint32_t b = NewBlock();
  const TVLRRecordID id = Add(*m, BLOBRow(a, b, false));
  // Field 0 replaced by a new value, field 1 cleared.
  const uint32_t c = NewBlock();
  Bytes row = BLOBRow(c, 0, true);
  ASSERT_TRUE(m->UpdateRecord(row.data(), id, 1));
  // No undo log is open, so both blocks are freed during the update itself.
  EXPECT_FALSE(Alive(a));
  EXPECT_FALSE(Alive(b));
  EXPECT_EQ(StoredHandle(*m, 0, 0), c);
  // The marker is reset in the stored copy only: a stored row always counts as unmodified,
  // whatever the caller's image says.
  EXPECT_EQ(GetBLOBSlotMarker(m->SlotImage(0) + blob_offsets_[0]), kBLOBSlotNotModified);
  EXPECT_EQ(GetBLOBSlotMarker(row.data() + blob_offsets_[0]), kBLOBSlotModified) << "the caller's image is left";
  // An unchanged value keeps its block.
  ASSERT_TRUE(m->UpdateRecord(BLOBRow(c, 0, false).data(), id, 1));
  EXPECT_TRUE(Alive(c));
  // A value marked changed that is the stored block itself is kept too.
  ASSERT_TRUE(m->UpdateRecord(BLOBRow(c, 0, true).data(), id, 1));
  EXPECT_TRUE(Alive(c));
}

TEST_F(MemoryBLOBRowsTest, RollbackPutsRowsAndBlocksBackAndFreesNewBlocks) {
  auto m = NewManager();
  const uint32_t a = NewBlock();
  const uint32_t b = NewBlock();
  Add(*m, BLOBRow(a, 0, false));
  Add(*m, BLOBRow(b, 0, false));
  const Bytes before0(m->SlotImage(0), m->SlotImage(0) + size_);
  const Bytes before1(m->SlotImage(1), m->SlotImage(1) + size_);

  // Opens the log; from here on a block that is let go has to stay alive, since a rollback may
  // need it again.
  m->UndoMark();
  const uint32_t c = NewBlock();
  const uint32_t d = NewBlock();
  ASSERT_TRUE(m->UpdateRecord(BLOBRow(c, 0, true).data(), TVLRRecordID{0, 0}, 1));
  EXPECT_TRUE(Alive(a)) << "a replaced block waits for the commit";
  const TVLRRecordID added = Add(*m, BLOBRow(d, 0, false));
  m->ReleaseStoredBLOB(b);  // the table frees a deleted row's values first
  ASSERT_TRUE(Delete(*m, 1));
  m->RollbackUndo();

  EXPECT_FALSE(m->UndoLogOpen());
  EXPECT_TRUE(Alive(a));
  EXPECT_TRUE(Alive(b));
  EXPECT_FALSE(Alive(c)) << "stored by the rolled back update";
  EXPECT_FALSE(Alive(d)) << "stored by the rolled back insert";
  EXPECT_EQ(Bytes(m->SlotImage(0), m->SlotImage(0) + size_), before0);
  EXPECT_EQ(Bytes(m->SlotImage(1), m->SlotImage(1) + size_), before1);
  EXPECT_TRUE(m->IsSlotDeleted(added.PageNo));
  EXPECT_EQ(m->GetRecordCount(), 2);
  // The only delete was undone, so the flag is true again, as it was before the mark.
  EXPECT_TRUE(m->NoRecordsDeleted());
}

TEST_F(MemoryBLOBRowsTest, CommitFreesTheBlocksThatWaited) {
  auto m = NewManager();
  const uint32_t a = NewBlock();
  const uint32_t b = NewBlock();
  Add(*m, BLOBRow(a, b, false));
  const int64_t mark = m->UndoMark();
  const uint32_t c = NewBlock();
  // Block b is marked modified but is the stored one, so only a is replaced and waits for the
  // commit.
  ASSERT_TRUE(m->UpdateRecord(BLOBRow(c, b, true).data(), TVLRRecordID{0, 0}, 1));
  // A second update inside the log replaces the block the first one stored.
  const int64_t second = m->UndoMark();
  const uint32_t d = NewBlock();
  ASSERT_TRUE(m->UpdateRecord(BLOBRow(d, b, true).data(), TVLRRecordID{0, 0}, 1));
  // Puts c back into the row and frees d, which only the undone update had stored. The first
  // update stays in the log.
  m->UndoTo(second);  // a failed operation goes back to its own mark
  EXPECT_TRUE(Alive(c));
  EXPECT_FALSE(Alive(d));
  EXPECT_EQ(StoredHandle(*m, 0, 0), c);
  EXPECT_TRUE(m->UndoLogOpen());
  EXPECT_GT(second, mark);
  // Only a is freed: c waited too after the second update, but the undo took it back into the row.
  m->CommitUndo();
  EXPECT_FALSE(Alive(a));
  EXPECT_TRUE(Alive(b));
  EXPECT_TRUE(Alive(c));
}

// A failed operation's new values go back to the caller's buffer: undoing
// it keeps the blocks it stored, and the stored blocks it let go.
TEST_F(MemoryBLOBRowsTest, UndoingAFailedOperationLeavesItsNewBlocksToTheCaller) {
  auto m = NewManager();
  const uint32_t a = NewBlock();
  Add(*m, BLOBRow(a, 0, false));
  const int64_t mark = m->UndoMark();
  const uint32_t b = NewBlock();
  const uint32_t c = NewBlock();
  ASSERT_TRUE(m->UpdateRecord(BLOBRow(b, 0, true).data(), TVLRRecordID{0, 0}, 1));
  Add(*m, BLOBRow(c, 0, false));
  // With false the blocks stored since the mark are kept, whereas the plain call in the test
  // before freed d. The rows go back in either case.
  m->UndoTo(mark, false);
  EXPECT_TRUE(Alive(a));
  EXPECT_TRUE(Alive(b));
  EXPECT_TRUE(Alive(c));
  EXPECT_EQ(StoredHandle(*m, 0, 0), a);
  EXPECT_EQ(m->GetRecordCount(), 1);
  // The changes are undone already, so this only closes the log.
  m->RollbackUndo(false);
  EXPECT_FALSE(m->UndoLogOpen());
}

TEST_F(MemoryBLOBRowsTest, AnEmptiedTableComesBackWhole) {
  auto m = NewManager();
  const uint32_t a = NewBlock();
  Add(*m, BLOBRow(a, 0, false));
  Add(*m, BLOBRow(0, 0, false));
  // This delete comes before the mark, so the rollback must bring back a table whose no-deletes
  // flag is false.
  ASSERT_TRUE(Delete(*m, 1));
  m->UndoMark();
  // As with a deleted row, the values are released before the rows go. With the log open this only
  // makes the block wait.
  m->ReleaseStoredBLOB(a);
  m->Empty(1);
  EXPECT_EQ(m->GetRecordCount(), 0);
  const uint32_t b = NewBlock();
  // The emptied table starts again at slot 0, the slot of the old row, so the rollback has to drop
  // this row and restore the earlier one in its place.
  EXPECT_EQ(Add(*m, BLOBRow(b, 0, false)).PageNo, 0);
  m->RollbackUndo();
  EXPECT_TRUE(Alive(a));
  EXPECT_FALSE(Alive(b));
  EXPECT_EQ(WalkForward(*m), (std::vector<int32_t>{0}));
  EXPECT_EQ(StoredHandle(*m, 0, 0), a);
  EXPECT_FALSE(m->NoRecordsDeleted());
  EXPECT_EQ(m->AllocatedRecordCount(), 4);

  // The same steps again with a commit, which frees the waiting block and gives the slots back.
  m->UndoMark();
  m->ReleaseStoredBLOB(a);
  m->Empty(1);
  m->CommitUndo();
  EXPECT_FALSE(Alive(a));
  EXPECT_EQ(m->AllocatedRecordCount(), 0);
}

// The last row deleted inside the log keeps the slots until the commit, so
// that a rollback finds them; the commit leaves an empty table.
TEST_F(MemoryRecordManagerTest, DeletingTheLastRowUnderTheLogEmptiesAtTheCommit) {
  TVLRMemoryRecordManager m(nullptr, kSize, 4);
  Fill(m, 1);
  m.UndoMark();
  ASSERT_TRUE(Delete(m, 0));
  EXPECT_EQ(m.GetRecordCount(), 0);
  EXPECT_EQ(Add(m, Row(7)).PageNo, 0);
  // The log now holds a delete, an insert and another delete, all of slot 0. The rollback has to
  // go past the row filled with 7 to the first one, filled with 1.
  ASSERT_TRUE(Delete(m, 0));
  m.RollbackUndo();
  EXPECT_EQ(WalkForward(m), (std::vector<int32_t>{0}));
  EXPECT_EQ(m.SlotImage(0)[0], 1);
  m.UndoMark();
  ASSERT_TRUE(Delete(m, 0));
  m.CommitUndo();
  EXPECT_EQ(m.AllocatedRecordCount(), 0);
}

}  // namespace
}  // namespace vlr::tables_test
