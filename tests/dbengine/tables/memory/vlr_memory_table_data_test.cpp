#include "dbengine/tables/memory/vlr_memory_table_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/index/vlr_base_index_manager.h"
#include "dbengine/index/vlr_btree_index.h"
#include "dbengine/tables/memory/vlr_memory_table_stream.h"
#include "tests/dbengine/tables/memory/memory_table_fixture.h"

namespace vlr::tables_test {
namespace {

using test_support::TTestCursor;
using test_util::FailureCode;

class MemoryTableTest : public TMemoryDatabaseFixture {
 protected:
  // The table "T" with four rows, the second deleted (so the saved bitmap
  // flags a slot), BLOB values in several shapes.
  TVLRMemoryTableData& FilledTable(WideStringView name = u"T") {
    TVLRMemoryTableData& table = MakeTable(name);
    TTestCursor& cursor = Open(table, *Session1);
    Insert(table, cursor, {0, "ann", "first value", std::nullopt});
    Insert(table, cursor, {0, "bob", std::nullopt, std::nullopt});
    Insert(table, cursor, {0, "cy", std::string(3000, 'c'), "two"});
    Insert(table, cursor, {0, "dee", std::nullopt, "only b"});
    cursor.CurrentRecordID = TVLRRecordID{1, 0};
    EXPECT_EQ(table.GetRecordBuffer(cursor, grmCurrent), grrOK);
    EXPECT_TRUE(table.DeleteRecord(cursor));
    return table;
  }
  static Bytes Saved(TVLRMemoryTableData& table, TVLRCompressionAlgorithm algorithm, uint8_t mode,
                     int32_t block_size = 4096) {
    TMemoryStream stream;
    table.SaveTableToStream(stream, algorithm, mode, block_size, true);
    return test_util::StreamBytes(stream);
  }
  // Loads a table stream into a new table object of database; the table.
  TVLRMemoryTableData& LoadInto(TVLRMemoryDatabaseData& database, const Bytes& bytes, WideStringView cursor_name,
                                TTestCursor& cursor) {
    cursor.SetSession(Session2.get());
    cursor.SetInMemory(true);
    cursor.SetTableName(cursor_name);
    auto* table = dynamic_cast<TVLRMemoryTableData*>(database.CreateTableData(cursor));
    TMemoryStream stream = test_util::StreamOf(bytes);
    table->LoadTableFromStream(&cursor, stream);
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    return *table;
  }
  static int64_t SequenceValue(TVLRMemoryTableData& table) {
    return table.SequenceManager()->SequenceDefs().GetDef(0) == nullptr
               ? -1
               : static_cast<TVLRSequenceDef*>(table.SequenceManager()->SequenceDefs().GetDef(0))->LastValue();
  }
  // The names in the order of the index ByName; its pages are checked first.
  std::vector<std::string> IndexOrder(TVLRMemoryTableData& table) {
    auto& indexes = dynamic_cast<TVLRBaseIndexManager&>(*table.IndexManager());
    const int32_t index_id = indexes.IndexDefs().GetDef(0)->ObjectID();
    dynamic_cast<TVLRBTreeIndex&>(indexes.OpenIndex(index_id)).CheckIntegrity(1);
    std::vector<std::string> names;
    std::vector<uint8_t> image(static_cast<size_t>(table.MemoryRecordManager()->RecordBufferSize()));
    TVLRNavigationInfo info;
    info.SessionID = 1;
    info.IndexID = index_id;
    info.RecordBuffer = image.data();
    info.FirstPosition = true;
    info.GetRecordMode = grmNext;
    const int32_t offset = table.FieldManager()->FieldDefs().GetDef(1)->MemoryOffset();
    for (;;) {
      indexes.GetRecordBuffer(1, info);
      if (info.GetRecordResult != grrOK) break;
      const auto* name = reinterpret_cast<const char*>(image.data() + offset);
      names.emplace_back(name, strnlen(name, 10));
      info.FirstPosition = false;
    }
    return names;
  }
  static int64_t I64At(const Bytes& bytes, size_t at) {
    int64_t value = 0;
    std::memcpy(&value, bytes.data() + at, 8);
    return value;
  }
  static int32_t I32At(const Bytes& bytes, size_t at) {
    int32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
  }
};

const std::vector<TMemoryRow> kFilledRows = {{1, "ann", "first value", std::nullopt},
                                             {3, "cy", std::string(3000, 'c'), "two"},
                                             {4, "dee", std::nullopt, "only b"}};

// Saved without compression the header holds UncompressedSize 0 and the
// block size at 36; compressed, the body's stored size. Loaded, the rows,
// their BLOB values (a NULL one stays NULL), the bitmap's gaps, the
// sequence, the comment and the index come back, and saving again gives the
// same bytes.
TEST_F(MemoryTableTest, TablesRoundTripThroughTheirStream) {
  TVLRMemoryTableData& table = FilledTable();
  ASSERT_EQ(Rows(table), kFilledRows);
  struct Case {
    TVLRCompressionAlgorithm algorithm;
    uint8_t mode;
  };
  for (const Case& c : {Case{acaNone, 0}, Case{acaZLIB, 6}, Case{acaBZIP, 9}, Case{acaPPM, 4}}) {
    SCOPED_TRACE(static_cast<int>(c.algorithm));
    const Bytes saved = Saved(table, c.algorithm, c.mode, 777);
    ASSERT_GE(saved.size(), 42u);
    EXPECT_EQ(std::memcmp(saved.data(), "VLS5", 4), 0);
    EXPECT_EQ(I64At(saved, 12), 3);
    EXPECT_EQ(saved[40], c.algorithm);
    EXPECT_EQ(saved[41], c.mode == 0 ? 1 : c.mode);
    const size_t header_size = 42 + 4 + 2 + 8 + 16 + 4 + 2 * 9 + 8;  // name "T", comment "test rows"
    if (c.algorithm == acaNone) {
      EXPECT_EQ(I64At(saved, 20), 0);
      EXPECT_EQ(I32At(saved, 36), 777);
    } else {
      EXPECT_GT(I64At(saved, 20), 0);
      EXPECT_EQ(static_cast<size_t>(I32At(saved, 36)), saved.size() - header_size);
    }
    TVLRMemoryDatabaseData other;
    TTestCursor cursor;
    TVLRMemoryTableData& loaded = LoadInto(other, saved, u"whatever", cursor);
    EXPECT_EQ(loaded.TableName(), u"T");
    EXPECT_EQ(Rows(loaded), kFilledRows);
    EXPECT_EQ(loaded.MemoryRecordManager()->FirstRecordID(), 0);
    EXPECT_EQ(loaded.MemoryRecordManager()->LastRecordID(), 3);
    EXPECT_FALSE(loaded.MemoryRecordManager()->NoRecordsDeleted());
    EXPECT_EQ(SequenceValue(loaded), 4);
    EXPECT_EQ(loaded.Comment(), u"test rows");
    EXPECT_EQ(cursor.Comment(), u"test rows");
    EXPECT_EQ(loaded.IndexManager()->IndexDefs().Count(), 1);
    EXPECT_GE(other.LastObjectID(), Database().LastObjectID());
    EXPECT_EQ(Saved(loaded, c.algorithm, c.mode, 777), saved);
  }
}

// An old stream (before 5.0: no date, state or comment) loads with an empty
// comment; versions outside the range are refused, and the table keeps the
// cursor's name.
TEST_F(MemoryTableTest, VersionGatesOfTheTableStream) {
  TVLRMemoryTableData& table = MakeTable();
  TTestCursor& writer = Open(table, *Session1);
  Insert(table, writer, {0, "ann", std::nullopt, std::nullopt});
  const Bytes saved = Saved(table, acaNone, 1);
  // Cut the date, state and comment out: they follow the name "T".
  const size_t after_name = 42 + 4 + 2;
  Bytes old(saved.begin(), saved.begin() + after_name);
  old.insert(old.end(), saved.begin() + after_name + 8 + 16 + 4 + 18, saved.end());
  const double four = 4.0;
  std::memcpy(old.data() + 4, &four, 8);
  {
    TVLRMemoryDatabaseData other;
    TTestCursor cursor;
    TVLRMemoryTableData& loaded = LoadInto(other, old, u"x", cursor);
    EXPECT_EQ(loaded.Comment(), u"");
    EXPECT_EQ(Rows(loaded), (std::vector<TMemoryRow>{{1, "ann", std::nullopt, std::nullopt}}));
  }
  for (const auto& [version, code] : {std::pair{6.0002, 10162}, std::pair{1.015, 10455}}) {
    SCOPED_TRACE(version);
    Bytes patched = saved;
    std::memcpy(patched.data() + 4, &version, 8);
    TVLRMemoryDatabaseData other;
    TTestCursor cursor;
    TVLRMemoryTableData* loaded = nullptr;
    EXPECT_EQ(FailureCode([&] { loaded = &LoadInto(other, patched, u"Named", cursor); }), code);
    EXPECT_EQ(other.GetTablesInfo(false).at(0).TableName, u"Named");
  }
}

// Damaged streams are refused before their counts or positions are used, and
// a failed load leaves no rows or BLOB blocks behind.
TEST_F(MemoryTableTest, DamagedTableStreamsAreRefused) {
  TVLRMemoryTableData& table = FilledTable();
  const Bytes saved = Saved(table, acaNone, 1);
  // The record count of the header (3) against the saved slots.
  Bytes more = saved;
  more[12] = 4;
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t code;
  };
  std::vector<Case> cases = {{"more records than live slots", more, 20110}};
  {
    Bytes compressed = Saved(table, acaZLIB, 6);
    compressed[20] ^= 0x10;  // UncompressedSize disagrees with the body
    cases.push_back({"wrong uncompressed size", compressed, 20112});
    Bytes truncated = Saved(table, acaZLIB, 6);
    truncated.erase(truncated.end() - 5, truncated.end());
    cases.push_back({"truncated compressed body", truncated, 20112});
  }
  {
    // ann's value "first value" follows its 20-byte descriptor, whose body
    // position the row image's BLOB slot holds.
    Bytes moved = saved;
    const std::string value = "first value";
    const auto value_at = std::search(saved.begin(), saved.end(), value.begin(), value.end()) - saved.begin();
    ASSERT_LT(static_cast<size_t>(value_at), saved.size());
    // Without compression the body is written into the stream itself: the
    // slot holds the descriptor's position in the stream.
    const int64_t descriptor = static_cast<int64_t>(value_at) - 20;
    uint8_t pattern[8];
    std::memcpy(pattern, &descriptor, 8);
    const auto slot_at =
        std::search(saved.begin(), saved.end(), std::begin(pattern), std::end(pattern)) - saved.begin();
    ASSERT_LT(static_cast<size_t>(slot_at), saved.size());
    const auto slot = static_cast<size_t>(slot_at);
    moved[slot] += 1;
    cases.push_back({"BLOB descriptor out of place", moved, 20114});
    Bytes huge = saved;
    const int64_t size = int64_t{1} << 40;
    std::memcpy(huge.data() + value_at - 20 + 12, &size, 8);
    cases.push_back({"BLOB larger than the body", huge, 20114});
  }
  const int64_t memory_before = MemoryManager()->TotalMemAllocated();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVLRMemoryDatabaseData other;
    TTestCursor cursor;
    TVLRMemoryTableData* loaded = nullptr;
    EXPECT_EQ(FailureCode([&] { loaded = &LoadInto(other, c.bytes, u"T", cursor); }), c.code);
  }
  EXPECT_EQ(MemoryManager()->TotalMemAllocated(), memory_before);
}

// Inside a transaction: rows inserted, changed (a BLOB value replaced) and
// deleted, the sequence moved; a rollback puts back every row, BLOB value,
// index entry and sequence value, a commit keeps them.
TEST_F(MemoryTableTest, RollbackRestoresRowsBLOBsIndexEntriesAndSequences) {
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit);
    TVLRMemoryTableData& table = MakeTable(commit ? u"C" : u"R");
    TTestCursor& cursor = Open(table, *Session1);
    Insert(table, cursor, {0, "ann", "a1", std::nullopt});
    Insert(table, cursor, {0, "bob", "b1", "b2"});
    const std::vector<TMemoryRow> before = Rows(table);
    Session1->StartTransaction();
    Insert(table, cursor, {0, "cy", "c1", std::nullopt});
    // ann's value a1 becomes a2.
    cursor.CurrentRecordID = TVLRRecordID{0, 0};
    ASSERT_EQ(table.GetRecordBuffer(cursor, grmCurrent), grrOK);
    std::memcpy(cursor.EditRecordBuffer(), cursor.CurrentRecordBuffer(),
                static_cast<size_t>(cursor.RecordBufferSize()));
    uint8_t* slot = cursor.CurrentRecordBuffer() + cursor.FieldDefs().GetDef(2)->MemoryOffset();
    SetBLOBSlotHandle(slot, NewBlock("a2"));
    SetBLOBSlotMarker(slot, kBLOBSlotModified);
    table.EditRecord(cursor);
    ASSERT_TRUE(table.UpdateRecord(cursor));
    cursor.CurrentRecordID = TVLRRecordID{1, 0};
    ASSERT_EQ(table.GetRecordBuffer(cursor, grmCurrent), grrOK);
    ASSERT_TRUE(table.DeleteRecord(cursor));
    const std::vector<TMemoryRow> changed = {{1, "ann", "a2", std::nullopt}, {3, "cy", "c1", std::nullopt}};
    EXPECT_EQ(Rows(table), changed);
    if (commit) {
      Session1->Commit(false);
      EXPECT_EQ(Rows(table), changed);
      EXPECT_EQ(SequenceValue(table), 3);
      // The index holds "cy" and no longer "bob".
      SetRow(cursor, {0, "cy", std::nullopt, std::nullopt});
      EXPECT_EQ(FailureCode([&] { table.InsertRecord(cursor); }), 30320);
      Insert(table, cursor, {0, "bob", std::nullopt, std::nullopt});
      EXPECT_FALSE(table.MemoryRecordManager()->UndoLogOpen());
      continue;
    }
    Session1->Rollback();
    EXPECT_EQ(Rows(table), before);
    EXPECT_EQ(SequenceValue(table), 2);
    // The index lost "cy" and holds "bob" again: cy can come back, bob not.
    Insert(table, cursor, {0, "cy", std::nullopt, std::nullopt});
    SetRow(cursor, {0, "bob", std::nullopt, std::nullopt});
    EXPECT_EQ(FailureCode([&] { table.InsertRecord(cursor); }), 30320);
    EXPECT_EQ(Rows(table).size(), 3u);
    EXPECT_FALSE(table.MemoryRecordManager()->UndoLogOpen());
  }
}

// Deleting every row at once in a transaction empties the rows and the
// indexes; the rollback brings back the rows, their BLOB values and the
// index entries.
TEST_F(MemoryTableTest, ABulkDeleteComesBackWithTheRollback) {
  TVLRMemoryTableData& table = MakeTable();
  TTestCursor& cursor = Open(table, *Session1);
  for (int32_t i = 0; i < 40; ++i) Insert(table, cursor, {0, "r" + std::to_string(i), "v" + std::to_string(i), "w"});
  const std::vector<TMemoryRow> before = Rows(table);
  const std::vector<std::string> names = IndexOrder(table);
  Session1->StartTransaction();
  table.DeleteVisibleRecords(cursor);
  EXPECT_TRUE(Rows(table).empty());
  EXPECT_TRUE(IndexOrder(table).empty());
  Session1->Rollback();
  EXPECT_EQ(Rows(table), before);
  EXPECT_EQ(IndexOrder(table), names);
  SetRow(cursor, {0, "r7", std::nullopt, std::nullopt});
  EXPECT_EQ(FailureCode([&] { table.InsertRecord(cursor); }), 30320);
}

// A write that fails after it changed the row and its index entries, in a
// transaction or outside one, goes back to where it began: the rows, their
// BLOB values, the index entries and the sequence; the values the cursor
// brought stay the cursor's (marked changed, freed by the cancel). In a
// transaction the earlier changes stay, and the commit keeps them.
TEST_F(MemoryTableTest, AWriteThatFailsAfterItsChangesIsUndoneToWhereItBegan) {
  enum class Op { Insert, Update, Delete };
  struct Case {
    const char* name;
    Op op;
    bool in_transaction;
  };
  const Case cases[] = {{"insert", Op::Insert, false}, {"update", Op::Update, false},
                        {"delete", Op::Delete, false}, {"insert in a transaction", Op::Insert, true},
                        {"update in a transaction", Op::Update, true},
                        {"delete in a transaction", Op::Delete, true}};
  int table_no = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WideString name = u"F" + WideString(1, static_cast<char16_t>(u'0' + table_no++));
    TFaultyMemoryTable& table = MakeTable(name);
    TTestCursor& cursor = Open(table, *Session1);
    Insert(table, cursor, {0, "ann", "a1", std::nullopt});
    Insert(table, cursor, {0, "bob", "b1", "b2"});
    if (c.in_transaction) {
      Session1->StartTransaction();
      Insert(table, cursor, {0, "cy", "c1", std::nullopt});
    }
    const std::vector<TMemoryRow> before = Rows(table);
    const int64_t sequence = SequenceValue(table);
    const int64_t memory = MemoryManager()->TotalMemAllocated();
    table.FailAfterChange = true;
    uint8_t* slot = nullptr;
    switch (c.op) {
      case Op::Insert:
        SetRow(cursor, {0, "dee", "d1", std::nullopt});
        slot = cursor.CurrentRecordBuffer() + cursor.FieldDefs().GetDef(2)->MemoryOffset();
        EXPECT_EQ(FailureCode([&] { table.InsertRecord(cursor); }), 11455);
        break;
      case Op::Update: {
        // ann becomes "ann2" with the value a2.
        cursor.CurrentRecordID = TVLRRecordID{0, 0};
        ASSERT_EQ(table.GetRecordBuffer(cursor, grmCurrent), grrOK);
        table.EditRecord(cursor);
        std::memcpy(cursor.EditRecordBuffer(), cursor.CurrentRecordBuffer(),
                    static_cast<size_t>(cursor.RecordBufferSize()));
        std::memcpy(cursor.CurrentRecordBuffer() + cursor.FieldDefs().GetDef(1)->MemoryOffset(), "ann2", 5);
        slot = cursor.CurrentRecordBuffer() + cursor.FieldDefs().GetDef(2)->MemoryOffset();
        SetBLOBSlotHandle(slot, NewBlock("a2"));
        SetBLOBSlotMarker(slot, kBLOBSlotModified);
        EXPECT_EQ(FailureCode([&] { table.UpdateRecord(cursor); }), 11455);
        break;
      }
      case Op::Delete:
        cursor.CurrentRecordID = TVLRRecordID{1, 0};
        ASSERT_EQ(table.GetRecordBuffer(cursor, grmCurrent), grrOK);
        EXPECT_EQ(FailureCode([&] { table.DeleteRecord(cursor); }), 11455);
        break;
    }
    table.FailAfterChange = false;
    EXPECT_EQ(Rows(table), before);
    EXPECT_EQ(SequenceValue(table), sequence);
    EXPECT_EQ(Session1->InTransaction(), c.in_transaction);
    if (slot != nullptr) {
      EXPECT_EQ(GetBLOBSlotMarker(slot), kBLOBSlotModified);
      EXPECT_EQ(BlockValue(GetBLOBSlotHandle(slot)), c.op == Op::Insert ? "d1" : "a2");
      const uint32_t handle = GetBLOBSlotHandle(slot);
      table.CancelRecord(cursor, c.op == Op::Insert);
      EXPECT_EQ(BlockValue(handle), "<freed>");
    }
    // Nothing of the failed write is left allocated.
    EXPECT_EQ(MemoryManager()->TotalMemAllocated(), memory);
    // The index entries are as they were: "dee" and "ann2" are free, "ann"
    // and "bob" taken.
    for (const char* taken : {"ann", "bob"}) {
      SetRow(cursor, {0, taken, std::nullopt, std::nullopt});
      EXPECT_EQ(FailureCode([&] { table.InsertRecord(cursor); }), 30320) << taken;
    }
    Insert(table, cursor, {0, "dee", std::nullopt, std::nullopt});
    Insert(table, cursor, {0, "ann2", std::nullopt, std::nullopt});
    // In a transaction the two refused inserts keep the values they took.
    const auto next = static_cast<int32_t>(sequence) + (c.in_transaction ? 3 : 1);
    std::vector<TMemoryRow> after = before;
    after.push_back({next, "dee", std::nullopt, std::nullopt});
    after.push_back({next + 1, "ann2", std::nullopt, std::nullopt});
    EXPECT_EQ(Rows(table), after);
    if (c.in_transaction) {
      Session1->Commit(false);
      EXPECT_EQ(Rows(table), after);
    }
    EXPECT_EQ(table.LockCount(), 0u);
    EXPECT_FALSE(table.MemoryRecordManager()->UndoLogOpen());
  }
}

// A constraint failure stores nothing and leaves the cursor's error code
// -8; outside a transaction the sequence value it took is given back, and a
// transaction goes on with its earlier changes, which its rollback removes.
TEST_F(MemoryTableTest, ConstraintFailuresStoreNothing) {
  for (bool in_transaction : {false, true}) {
    SCOPED_TRACE(in_transaction);
    TVLRMemoryTableData& table = MakeTable(in_transaction ? u"InTx" : u"Out");
    TTestCursor& cursor = Open(table, *Session1);
    Insert(table, cursor, {0, "ann", "a1", std::nullopt});
    const std::vector<TMemoryRow> committed = Rows(table);
    if (in_transaction) {
      Session1->StartTransaction();
      Insert(table, cursor, {0, "bob", std::nullopt, std::nullopt});
    }
    const std::vector<TMemoryRow> before = Rows(table);
    SetRow(cursor, {0, "ann", "again", std::nullopt});
    EXPECT_EQ(FailureCode([&] { table.InsertRecord(cursor); }), 30320);
    EXPECT_EQ(cursor.ErrorCode(), -8);
    table.CancelRecord(cursor, true);
    EXPECT_EQ(Rows(table), before);
    if (!in_transaction) {
      EXPECT_EQ(SequenceValue(table), 1);
      continue;
    }
    EXPECT_TRUE(Session1->InTransaction());
    Session1->Rollback();
    EXPECT_EQ(Rows(table), committed);
    EXPECT_EQ(SequenceValue(table), 1);
    EXPECT_FALSE(table.MemoryRecordManager()->UndoLogOpen());
  }
}

// Random inserts, updates and deletes, in and out of transactions, some of
// them failing after their changes and some refused by the unique key,
// with commits and rollbacks; after every step the rows, the name index (in
// its order, its pages checked) and the sequence match a model. Enough rows
// to split index pages.
TEST_F(MemoryTableTest, RandomWritesFailuresAndRollbacksMatchAModel) {
  TFaultyMemoryTable& table = MakeTable(u"Model", 16);
  TTestCursor& cursor = Open(table, *Session1);
  struct TModel {
    std::map<int32_t, TMemoryRow> Rows;  // by id
    std::map<int32_t, int32_t> Slots;   // id -> slot
    int64_t Sequence = 0;
  };
  TModel model;
  TModel at_start;  // of the open transaction
  std::mt19937 random(2611);
  const auto pick = [&](int32_t n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
  const auto name_taken = [&](const std::string& name) {
    return std::any_of(model.Rows.begin(), model.Rows.end(), [&](const auto& row) { return row.second.Name == name; });
  };
  const auto free_name = [&] {
    for (;;) {
      std::string name = "n" + std::to_string(pick(100000));
      if (!name_taken(name)) return name;
    }
  };
  const auto random_row = [&] {
    auto it = model.Rows.begin();
    std::advance(it, pick(static_cast<int32_t>(model.Rows.size())));
    return it->first;
  };
  const auto check = [&](int step) {
    SCOPED_TRACE(step);
    std::vector<TMemoryRow> expected;
    for (const auto& [id, row] : model.Rows) expected.push_back(row);
    std::vector<TMemoryRow> actual = Rows(table);
    std::sort(actual.begin(), actual.end(), [](const auto& a, const auto& b) { return a.Id < b.Id; });
    ASSERT_EQ(actual, expected);
    ASSERT_EQ(SequenceValue(table), model.Sequence);
    std::vector<std::string> names;
    for (const auto& [id, row] : model.Rows) names.push_back(row.Name);
    std::sort(names.begin(), names.end());
    ASSERT_EQ(IndexOrder(table), names);
  };
  // Enough rows first for the name index to need several pages.
  for (int32_t i = 0; i < 300; ++i) {
    const std::string name = free_name();
    const int32_t slot = Insert(table, cursor, {0, name, std::nullopt, std::nullopt});
    const int32_t id = static_cast<int32_t>(++model.Sequence);
    model.Rows[id] = {id, name, std::nullopt, std::nullopt};
    model.Slots[id] = slot;
  }
  ASSERT_GT(table.PageManager()->GetPageCount(), 2);
  check(-1);
  for (int step = 0; step < 300; ++step) {
    const int32_t what = pick(100);
    const bool in_transaction = Session1->InTransaction();
    if (what < 4 && !in_transaction) {
      Session1->StartTransaction();
      at_start = model;
      continue;
    }
    if (what < 8 && in_transaction) {
      if (pick(2) == 0) {
        Session1->Commit(false);
      } else {
        Session1->Rollback();
        model = at_start;
      }
      check(step);
      continue;
    }
    const bool fail = pick(100) < 15;
    table.FailAfterChange = fail;
    if (what < 55 || model.Rows.size() < 5) {
      // Insert; now and then a name that is taken.
      const bool taken = !model.Rows.empty() && pick(100) < 8;
      const std::string name = taken ? model.Rows.at(random_row()).Name : free_name();
      std::optional<std::string> value;
      if (pick(2) == 0) value = "v" + std::to_string(step);
      SetRow(cursor, {0, name, value, std::nullopt});
      const int32_t code = FailureCode([&] { ASSERT_TRUE(table.InsertRecord(cursor)); });
      if (taken) {
        ASSERT_EQ(code, 30320) << step;
        if (in_transaction) ++model.Sequence;
        table.CancelRecord(cursor, true);
      } else if (fail) {
        ASSERT_EQ(code, 11455) << step;
        table.CancelRecord(cursor, true);
      } else {
        ASSERT_EQ(code, 0) << step;
        const int32_t id = static_cast<int32_t>(++model.Sequence);
        model.Rows[id] = {id, name, value, std::nullopt};
        model.Slots[id] = cursor.CurrentRecordID.PageNo;
      }
    } else if (what < 80) {
      // Update: a new name, and now and then a new value.
      const int32_t id = random_row();
      cursor.CurrentRecordID = TVLRRecordID{model.Slots.at(id), 0};
      ASSERT_EQ(table.GetRecordBuffer(cursor, grmCurrent), grrOK);
      table.EditRecord(cursor);
      std::memcpy(cursor.EditRecordBuffer(), cursor.CurrentRecordBuffer(),
                  static_cast<size_t>(cursor.RecordBufferSize()));
      const std::string name = free_name();
      char field[10] = {};
      std::memcpy(field, name.data(), name.size());
      std::memcpy(cursor.CurrentRecordBuffer() + cursor.FieldDefs().GetDef(1)->MemoryOffset(), field, 10);
      std::optional<std::string> value = model.Rows.at(id).A;
      if (pick(2) == 0) {
        value = "u" + std::to_string(step);
        uint8_t* slot = cursor.CurrentRecordBuffer() + cursor.FieldDefs().GetDef(2)->MemoryOffset();
        SetBLOBSlotHandle(slot, NewBlock(*value));
        SetBLOBSlotMarker(slot, kBLOBSlotModified);
        cursor.CurrentRecordBuffer()[0] &= static_cast<uint8_t>(~4);
      }
      const int32_t code = FailureCode([&] { ASSERT_TRUE(table.UpdateRecord(cursor)); });
      if (fail) {
        ASSERT_EQ(code, 11455) << step;
        table.CancelRecord(cursor, false);
      } else {
        ASSERT_EQ(code, 0) << step;
        model.Rows[id].Name = name;
        model.Rows[id].A = value;
      }
    } else {
      const int32_t id = random_row();
      cursor.CurrentRecordID = TVLRRecordID{model.Slots.at(id), 0};
      ASSERT_EQ(table.GetRecordBuffer(cursor, grmCurrent), grrOK);
      const int32_t code = FailureCode([&] { ASSERT_TRUE(table.DeleteRecord(cursor)); });
      if (fail) {
        ASSERT_EQ(code, 11455) << step;
      } else {
        ASSERT_EQ(code, 0) << step;
        model.Rows.erase(id);
        model.Slots.erase(id);
      }
    }
    table.FailAfterChange = false;
    check(step);
    if (HasFatalFailure()) return;
  }
  if (Session1->InTransaction()) Session1->Commit(false);
  check(300);
  EXPECT_EQ(table.LockCount(), 0u);
}

// Two sessions on two threads: a row's update lock refuses the other
// session's edit (10583) and delete (10562); a transaction's IRW lock
// refuses the other session's writes in and out of its own transaction
// (the insert's code 11897) and its edit (10552), while its reads see the
// uncommitted row; after the commit the other session writes.
TEST_F(MemoryTableTest, TwoSessionsOnTwoThreadsContendWithTheirCodes) {
  TVLRMemoryTableData& table = MakeTable();
  TTestCursor& first = Open(table, *Session1);
  TTestCursor& second = Open(table, *Session2);
  Insert(table, first, {0, "ann", "a1", std::nullopt});
  Insert(table, first, {0, "bob", std::nullopt, std::nullopt});
  first.CurrentRecordID = TVLRRecordID{0, 0};
  ASSERT_EQ(table.GetRecordBuffer(first, grmCurrent), grrOK);
  table.EditRecord(first);
  int32_t edit_code = 0;
  int32_t delete_code = 0;
  std::thread([&] {
    second.FirstPosition = false;
    second.CurrentRecordID = TVLRRecordID{0, 0};
    if (table.GetRecordBuffer(second, grmCurrent) != grrOK) return;
    edit_code = FailureCode([&] { table.EditRecord(second); });
    delete_code = FailureCode([&] { table.DeleteRecord(second); });
  }).join();
  EXPECT_EQ(edit_code, 10583);
  EXPECT_EQ(delete_code, 10562);
  table.CancelRecord(first, false);

  Session1->StartTransaction();
  Insert(table, first, {0, "cy", "c1", std::nullopt});
  int32_t insert_code = 0;
  int32_t insert_in_transaction_code = 0;
  int64_t seen = 0;
  std::thread([&] {
    SetRow(second, {0, "dee", std::nullopt, std::nullopt});
    insert_code = FailureCode([&] { table.InsertRecord(second); });
    seen = table.GetRecordCount(second, false);
    second.FirstPosition = false;
    second.LastPosition = false;
    second.CurrentRecordID = TVLRRecordID{1, 0};
    if (table.GetRecordBuffer(second, grmCurrent) != grrOK) return;
    edit_code = FailureCode([&] { table.EditRecord(second); });
    Session2->StartTransaction();
    SetRow(second, {0, "dee", std::nullopt, std::nullopt});
    insert_in_transaction_code = FailureCode([&] { table.InsertRecord(second); });
    Session2->Rollback();
  }).join();
  EXPECT_EQ(insert_code, 11897);
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(edit_code, 10552);
  EXPECT_EQ(insert_in_transaction_code, 11897);
  Session1->Commit(false);
  std::thread([&] {
    SetRow(second, {0, "dee", std::nullopt, std::nullopt});
    EXPECT_TRUE(table.InsertRecord(second));
  }).join();
  EXPECT_EQ(Rows(table), (std::vector<TMemoryRow>{{1, "ann", "a1", std::nullopt},
                                                 {2, "bob", std::nullopt, std::nullopt},
                                                 {3, "cy", "c1", std::nullopt},
                                                 {4, "dee", std::nullopt, std::nullopt}}));
  EXPECT_EQ(table.LockCount(), 0u);
  EXPECT_EQ(table.TransactionCount(), 0u);
}

TEST_F(MemoryTableTest, RecordNumbersFollowTheLiveSlots) {
  TVLRMemoryTableData& table = FilledTable();
  TTestCursor cursor;
  cursor.SetSession(Session1.get());
  table.InternalSetRecNo(cursor, 2);
  EXPECT_EQ(cursor.CurrentRecordID, (TVLRRecordID{2, 0}));
  EXPECT_EQ(table.InternalGetRecNo(cursor), 2);
  cursor.CurrentRecordID = TVLRRecordID{3, 0};
  EXPECT_EQ(table.InternalGetRecNo(cursor), 3);
  table.InternalSetRecNo(cursor, 9);  // no such record: the cursor stays
  EXPECT_EQ(cursor.CurrentRecordID, (TVLRRecordID{3, 0}));
  EXPECT_EQ(table.CompareRecordID({2, 0}, {2, 5}), 0);
  EXPECT_EQ(table.CompareRecordID({3, 0}, {2, 5}), 1);
  EXPECT_EQ(table.GetRecordIDByBitmapRecNo(7), (TVLRRecordID{7, 0}));
}

}  // namespace
}  // namespace vlr::tables_test
