/*
 * Runs a temporary table object through its life inside a temporary database: create, insert,
 * walk, save, load, empty and drop. The fixture holds one database, one connected session and the
 * cursors, and its helpers build a two-field table and move rows and BLOB values through a
 * cursor's current record buffer. A cursor needs its session first, then the table's definitions,
 * then the open call, before the tests walk rows with it. Tests reach a row by setting the record
 * number and then reading it with grmCurrent. Refusals are compared by error code, and most are
 * followed by a check that stored data did not change.
 */
#include "dbengine/tables/temporary/vlr_temporary_table_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/codecs/vlr_stream.h"
#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/tables/temporary/vlr_temporary_database_data.h"
#include "dbengine/tables/vlr_field_data.h"
#include "platform/rtl/text.h"
#include "platform/rtl/threads.h"
#include "tests/dbengine/tables/support/vlr_test_cursor.h"
#include "tests/dbengine/tables/support/vlr_test_expression.h"
#include "tests/dbengine/tables/support/vlr_test_session.h"
#include "tests/dbengine/tables/vlr_tables_test_util.h"

namespace vlr {
namespace {

using tables_test::TablesTest;
using test_util::FailureCode;

using Bytes = std::vector<uint8_t>;

// Field numbers follow the order in which Create adds the definitions, so a field added in front
// of these two would shift both.
constexpr int32_t kId = 0;
constexpr int32_t kData = 1;
// Small on purpose, so that short values span several blocks: 100 bytes need 7 blocks, six of 16
// and one of 4.
constexpr int32_t kBlockSize = 16;

// Bytes that compress poorly enough to need several blocks.
Bytes Value(size_t size, uint8_t seed) {
  // The same size and seed give the same bytes on every run, so a test can compare a stored value
  // with its source. The unsigned arithmetic wraps by design. Each byte comes from the top of the
  // state, because the low bits of such a generator repeat after a few steps.
  Bytes bytes(size);
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

// Rewinds first, so the result does not depend on where the stream stood, and leaves the position
// at the end. An empty stream is never read, as the vector then has no storage to offer.
Bytes ReadAll(TStream& stream) {
  Bytes bytes(static_cast<size_t>(stream.GetSize()));
  stream.Seek(0, TSeekOrigin::soBeginning);
  if (!bytes.empty()) {
    EXPECT_EQ(stream.Read(bytes.data(), static_cast<int32_t>(bytes.size())), static_cast<int32_t>(bytes.size()));
  }
  return bytes;
}

// "ID" Integer and "DATA" BLOB (zlib, 16-byte blocks) in the temporary
// database; one cursor of a session connected to it creates the table.
class TemporaryTableTest : public TablesTest {
 protected:
  enum class TIndex { None, Unique, Primary };

  // The id is set to 7 before connecting so that the change to 0 made by the connection can be
  // seen in the first test.
  TemporaryTableTest() {
    session_.SetSessionID(7);
    database_.ConnectSession(&session_);
  }
  // Cursors that are still open are closed while the session is connected. Members are destroyed
  // only after this body has run, so both steps still find the database and the session alive.
  ~TemporaryTableTest() override {
    for (auto& cursor : cursors_) {
      if (cursor->IsOpen()) cursor->CloseTable();
    }
    database_.DisconnectSession(&session_);
  }

  // Each cursor is held by its own pointer, so references handed out earlier stay valid when the
  // vector grows.
  test_support::TTestCursor& NewCursor() {
    cursors_.push_back(std::make_unique<test_support::TTestCursor>());
    cursors_.back()->SetSession(&session_);
    return *cursors_.back();
  }

  // A new table created through cursor, which opens it unless told not to.
  TVLRTemporaryTableData& Create(test_support::TTestCursor& cursor, TIndex index = TIndex::None, bool open = true) {
    // The database keeps the table object and the test only borrows a reference. The cast throws
    // if the database made a table of another class. CreateTable comes first, then the cursor
    // receives the same definitions, and OpenTable counts it as a user of the table.
    auto& table = dynamic_cast<TVLRTemporaryTableData&>(*database_.CreateTableData(cursor));
    TVLRFieldDefs fields;
    TVLRFieldDef* id = fields.AddCreated();
    id->SetName(u"ID");
    id->SetFieldDefDataType(aftInteger, 0);
    TVLRFieldDef* data = fields.AddCreated();
    data->SetName(u"DATA");
    data->SetFieldDefDataType(aftBlob, 0);
    data->SetBLOBBlockSize(kBlockSize);
    data->SetBLOBCompressionAlgorithm(acaZLIB);
    data->SetBLOBCompressionMode(1);
    TVLRIndexDefs indexes;
    // At most one index, over ID. Unique and Primary set one flag each, never both, so a test can
    // tell which of the two refused a key.
    if (index != TIndex::None) {
      auto def = std::make_unique<TVLRIndexDef>();
      def->SetName(u"BY_ID");
      def->SetUnique(index == TIndex::Unique);
      def->SetPrimary(index == TIndex::Primary);
      def->SetColumnCount(1);
      def->GetIndexColumn(0).SetFieldName(u"ID");
      indexes.Add(std::move(def));
    }
    TVLRConstraintDefs constraints;
    table.CreateTable(cursor, fields, indexes, constraints);
    cursor.OpenTableByFieldDefs(&fields, &indexes, nullptr);
    if (open) table.OpenTable(cursor);
    return table;
  }

  // A new row with the id and, when given, a BLOB value; true when stored.
  static bool Insert(TVLRTemporaryTableData& table, TVLRCursor& cursor, int32_t id, const Bytes* value = nullptr) {
    // The row is built in the cursor's own buffer: cleared, initialized, given its id and then its
    // BLOB. The BLOB must be written before InsertRecord, because the buffer has to hold the
    // value's place in the BLOB file when the row is stored. Without a value the field stays NULL.
    // After a successful insert the cursor stands on the new row, which several tests rely on.
    uint8_t* row = cursor.CurrentRecordBuffer();
    std::fill_n(row, cursor.RecordBufferSize(), uint8_t{0});
    cursor.InternalInitRecord(row, true);
    cursor.SetFieldData(kId, &id, row);
    if (value != nullptr) WriteBLOB(table, cursor, *value);
    return table.InsertRecord(cursor);
  }

  // Changes only the cursor's current record buffer and the BLOB file; a row already stored keeps
  // its old field until it is written again. The size is set explicitly so that an empty value,
  // for which nothing is written, also ends at length 0. Such a value reads back as NULL.
  static void WriteBLOB(TVLRTemporaryTableData& table, TVLRCursor& cursor, const Bytes& value) {
    auto stream = table.InternalCreateBlobStream(cursor, false, kData, bomWrite);
    if (!value.empty()) stream->Write(value.data(), static_cast<int32_t>(value.size()));
    stream->SetSize(static_cast<int64_t>(value.size()));
    table.WriteBLOBFieldToRecordBuffer(cursor, kData, *stream);
  }

  // The BLOB value of the cursor's current row (empty for NULL).
  static Bytes ReadBLOB(TVLRTemporaryTableData& table, TVLRCursor& cursor) {
    auto stream = table.InternalCreateBlobStream(cursor, false, kData, bomRead);
    return ReadAll(*stream);
  }

  static int32_t IdOf(const TVLRCursor& cursor) {
    int32_t id = -1;
    cursor.GetFieldData(kId, &id, cursor.CurrentRecordBuffer());
    return id;
  }

  // The ids of every row in storage order (or in the order of index_id),
  // read through the table; ends at grrEOF.
  static std::vector<int32_t> Ids(TVLRTemporaryTableData& table, TVLRCursor& cursor) {
    // Puts the cursor before the first row, so the first grmNext returns row one. The walk leaves
    // the cursor past the last row, so callers must position it again before they use a current
    // row.
    cursor.FirstPosition = true;
    cursor.LastPosition = false;
    std::vector<int32_t> ids;
    TVLRGetRecordResult result;
    while ((result = table.GetRecordBuffer(cursor, grmNext)) == grrOK) ids.push_back(IdOf(cursor));
    EXPECT_EQ(result, grrEOF);
    return ids;
  }

  // Members are built in this order and destroyed in reverse: the factories exist before the
  // database that follows them, and the cursors go first, ahead of the session they point to.
  test_support::TTestEngineFactories factories_;
  TVLRTemporaryDatabaseData database_;
  test_support::TTestSession session_;
  std::vector<std::unique_ptr<test_support::TTestCursor>> cursors_;
};

TEST_F(TemporaryTableTest, EverySessionWorksWithSessionIdZeroAndTablesGetNamesOfTheirOwn) {
  EXPECT_EQ(database_.DatabaseName(), "TEMP");
  EXPECT_TRUE(database_.Temporary());
  EXPECT_FALSE(database_.InMemory());
  EXPECT_EQ(session_.SessionID(), 0);

  test_support::TTestCursor& first = NewCursor();
  test_support::TTestCursor& second = NewCursor();
  TVLRTemporaryTableData& a = Create(first);
  TVLRTemporaryTableData& b = Create(second);
  // A generated name starts with a fixed prefix and ends with the id of the creating thread. Two
  // tables made on one thread must therefore differ in the part between.
  const std::string suffix = "_" + std::to_string(GetCurrentThreadId());
  for (const TVLRTemporaryTableData* table : {&a, &b}) {
    const std::string name = U8(table->TableName());
    EXPECT_EQ(name.rfind("TEMPORARY_TABLE_", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - suffix.size()), suffix) << name;
    EXPECT_TRUE(table->Temporary());
  }
  EXPECT_NE(a.TableName(), b.TableName());
  EXPECT_EQ(first.TableName(), a.TableName());
  EXPECT_EQ(second.TableName(), b.TableName());

  TMemoryStream stream;
  // The database as a whole can be neither saved nor loaded, although a single table can, as a
  // later test does.
  EXPECT_EQ(FailureCode([&] { database_.SaveDatabaseToStream(&session_, stream, acaNone, 0, 0); }), 20172);
  EXPECT_EQ(FailureCode([&] { database_.LoadDatabaseFromStream(&session_, stream); }), 20172);
}

TEST_F(TemporaryTableTest, RowsWalkInTheOrderTheyCameWithTheirRecordNumbers) {
  test_support::TTestCursor& cursor = NewCursor();
  TVLRTemporaryTableData& table = Create(cursor);
  for (int32_t id = 0; id < 2500; ++id) ASSERT_TRUE(Insert(table, cursor, id));
  // A block takes 1000 rows, so 2500 rows fill two blocks and half of a third.
  EXPECT_EQ(table.TemporaryRecordManager()->BlockCount(), 3);

  std::vector<int32_t> expected(2500);
  for (int32_t i = 0; i < 2500; ++i) expected[i] = i;
  EXPECT_EQ(Ids(table, cursor), expected);

  // Record numbers count from 1 while the ids count from 0, so record 2000 holds id 1999. It is
  // also the last row of the second block. SetRecNo only chooses the row; the read that follows
  // fills the buffer.
  table.SetRecNo(cursor, 2000);
  ASSERT_EQ(table.GetRecordBuffer(cursor, grmCurrent), grrOK);
  EXPECT_EQ(IdOf(cursor), 1999);
  EXPECT_EQ(table.InternalGetRecNo(cursor), 2000);
  EXPECT_EQ(table.GetRecNo(cursor), 2000);
  EXPECT_EQ(table.GetRecordCount(cursor, true), 2500);

  // The second part of a record id weighs more than the first, and the first counts as unsigned.
  // So {-1, 0} is 4294967295 and sorts just below {0, 1}, which is 4294967296.
  const struct {
    TVLRRecordID A, B;
    int32_t Order;
  } kOrders[] = {{{5, 0}, {5, 0}, 0}, {{6, 0}, {5, 0}, 1}, {{-1, 0}, {0, 1}, -1}, {{0, 1}, {-1, 0}, 1}};
  for (const auto& c : kOrders) EXPECT_EQ(table.CompareRecordID(c.A, c.B), c.Order);
  // The second part fills the high 32 bits and the first the low 32: 2 * 4294967296 + 4294967295 =
  // 0x2FFFFFFFF. The line after it checks that the way back restores the negative part.
  EXPECT_EQ(table.GetBitmapRecNoByRecordID({-1, 2}), 0x2FFFFFFFF);
  EXPECT_EQ(table.GetRecordIDByBitmapRecNo(0x2FFFFFFFF), (TVLRRecordID{-1, 2}));
}

TEST_F(TemporaryTableTest, RowsAreNeverChangedOrRemoved) {
  test_support::TTestCursor& cursor = NewCursor();
  TVLRTemporaryTableData& table = Create(cursor);
  for (int32_t id = 1; id <= 3; ++id) ASSERT_TRUE(Insert(table, cursor, id));
  table.SetRecNo(cursor, 2);
  ASSERT_EQ(table.GetRecordBuffer(cursor, grmCurrent), grrOK);
  // The calls for a single row answer false, while the calls for all visible rows below raise an
  // error. Callers have to handle both forms.
  EXPECT_FALSE(table.DeleteRecord(cursor));
  EXPECT_FALSE(table.UpdateRecord(cursor));
  EXPECT_EQ(FailureCode([&] { table.DeleteVisibleRecords(cursor); }), 11301);
  TVLRWideStringList names(0, 1, 10);
  names.Add(u"ID");
  TVLRVariant value;
  TVLRVariant* values[] = {&value};
  EXPECT_EQ(FailureCode([&] { table.UpdateVisibleRecords(cursor, names, values, true); }), 11301);
  EXPECT_EQ(Ids(table, cursor), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(TemporaryTableTest, AKeyAUniqueIndexHoldsIsRefusedBeforeTheRowIsStored) {
  const struct {
    TIndex Index;
    int32_t Code;
  } kCases[] = {{TIndex::Unique, 30320}, {TIndex::Primary, 30319}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Code);
    test_support::TTestCursor& cursor = NewCursor();
    TVLRTemporaryTableData& table = Create(cursor, c.Index);
    // Inserted out of key order, so that the storage walk (3, 1, 2, 4) and the index walk (1, 2,
    // 3, 4) give different results.
    for (int32_t id : {3, 1, 2}) ASSERT_TRUE(Insert(table, cursor, id));
    EXPECT_EQ(FailureCode([&] { Insert(table, cursor, 2); }), c.Code);
    EXPECT_EQ(table.InternalGetRecordCount(), 3);
    ASSERT_TRUE(Insert(table, cursor, 4));
    EXPECT_EQ(table.InternalGetRecNo(cursor), 4);  // no gap where the refused row would be
    EXPECT_EQ(Ids(table, cursor), (std::vector<int32_t>{3, 1, 2, 4}));

    // The index holds each row once, in key order.
    cursor.SetIndexID(table.IndexManager()->IndexDefs().GetIndexDef(0)->ObjectID());
    EXPECT_EQ(Ids(table, cursor), (std::vector<int32_t>{1, 2, 3, 4}));
    cursor.SetIndexID(-1);
  }
}

// Both cursors work with session id 0: an insert through one must not
// leave the other a remembered position in pages the insert split.
TEST_F(TemporaryTableTest, AWalkInIndexOrderGoesOnRightAfterAnotherCursorInserts) {
  test_support::TTestCursor& walker = NewCursor();
  TVLRTemporaryTableData& table = Create(walker, TIndex::Unique);
  test_support::TTestCursor& inserter = NewCursor();
  // The second cursor joins the existing table by name and borrows the walker's definitions. The
  // table is not created again.
  inserter.SetTableName(table.TableName());
  inserter.OpenTableByFieldDefs(&walker.FieldDefs(), &walker.GetIndexDefs(), nullptr);
  table.OpenTable(inserter);
  for (int32_t id = 0; id < 100; id += 10) ASSERT_TRUE(Insert(table, inserter, id));

  walker.SetIndexID(table.IndexManager()->IndexDefs().GetIndexDef(0)->ObjectID());
  walker.FirstPosition = true;
  // From before the first row, three steps visit 0, 10 and 20.
  for (int32_t step = 0; step < 3; ++step) ASSERT_EQ(table.GetRecordBuffer(walker, grmNext), grrOK);
  ASSERT_EQ(IdOf(walker), 20);
  // Enough keys below 20 to split the leaf the walker stands in.
  for (int32_t id = -2000; id < 0; ++id) ASSERT_TRUE(Insert(table, inserter, id));
  // The new keys all sort before 20, so none of them may turn up here, and no key from 30 on may
  // be skipped or repeated.
  std::vector<int32_t> rest;
  while (table.GetRecordBuffer(walker, grmNext) == grrOK) rest.push_back(IdOf(walker));
  EXPECT_EQ(rest, (std::vector<int32_t>{30, 40, 50, 60, 70, 80, 90}));
}

TEST_F(TemporaryTableTest, BLOBValuesAreEntriesAppendedToTheBLOBFile) {
  test_support::TTestCursor& cursor = NewCursor();
  TVLRTemporaryTableData& table = Create(cursor);
  const Bytes value = Value(100, 1);
  ASSERT_TRUE(Insert(table, cursor, 1, &value));
  const Bytes empty;
  ASSERT_TRUE(Insert(table, cursor, 2, &empty));
  ASSERT_TRUE(Insert(table, cursor, 3));

  table.SetRecNo(cursor, 1);
  ASSERT_EQ(table.GetRecordBuffer(cursor, grmCurrent), grrOK);
  EXPECT_EQ(ReadBLOB(table, cursor), value);
  // The entry at the field's position: 7 blocks of at most 16 bytes, 100
  // bytes, and a stored size that reaches the file's end.
  const Bytes file = ReadAll(*table.BLOBFile());
  const auto position = GetLE<int64_t>(cursor.CurrentRecordBuffer() + cursor.FieldDefs().GetDef(kData)->MemoryOffset());
  EXPECT_EQ(position, 0);
  EXPECT_EQ(GetLE<int32_t>(file.data()), 7);
  EXPECT_EQ(GetLE<int64_t>(file.data() + 4), 100);
  // The entry's header takes 20 bytes: the block count (4), the value's length (8) and the stored
  // size (8). As this first entry reaches the end of the file, the empty and the missing value of
  // the other two rows have added nothing.
  EXPECT_EQ(GetLE<int64_t>(file.data() + 12), static_cast<int64_t>(file.size()) - 20);

  for (int64_t rec_no : {2, 3}) {
    table.SetRecNo(cursor, rec_no);
    ASSERT_EQ(table.GetRecordBuffer(cursor, grmCurrent), grrOK);
    EXPECT_TRUE(IsFieldNull(cursor.CurrentRecordBuffer(), kData));
    EXPECT_TRUE(ReadBLOB(table, cursor).empty());
  }
  EXPECT_EQ(table.BLOBFile()->GetSize(), static_cast<int64_t>(file.size()));
}

// A value cut to whole blocks keeps its chain's old bytes in its stream;
// only the chain up to its last block belongs in the new entry.
TEST_F(TemporaryTableTest, AValueCutToWholeBlocksStoresOnlyItsChain) {
  test_support::TTestCursor& cursor = NewCursor();
  TVLRTemporaryTableData& table = Create(cursor);
  const Bytes value = Value(100, 2);
  ASSERT_TRUE(Insert(table, cursor, 1, &value));
  const int64_t first_entry_end = table.BLOBFile()->GetSize();

  // Opened for reading and writing, so the stream starts with the stored 100 bytes, and the cut to
  // 32 leaves exactly two full blocks.
  auto stream = table.InternalCreateBlobStream(cursor, false, kData, bomReadWrite);
  stream->SetSize(2 * kBlockSize);
  const int64_t underlying = stream->BLOBStream().CompressedSize();
  table.WriteBLOBFieldToRecordBuffer(cursor, kData, *stream);

  const Bytes file = ReadAll(*table.BLOBFile());
  // The new entry is appended where the first one ended, and the old entry stays in the file. Its
  // stored size lies 12 bytes into its header.
  const int64_t stored = GetLE<int64_t>(file.data() + first_entry_end + 12);
  EXPECT_EQ(GetLE<int32_t>(file.data() + first_entry_end), 2);
  EXPECT_EQ(GetLE<int64_t>(file.data() + first_entry_end + 4), 2 * kBlockSize);
  EXPECT_LT(stored, underlying);
  EXPECT_EQ(first_entry_end + 20 + stored, static_cast<int64_t>(file.size()));
  EXPECT_EQ(ReadBLOB(table, cursor), Bytes(value.begin(), value.begin() + 2 * kBlockSize));
}

TEST_F(TemporaryTableTest, AStoredBLOBOutsideTheFileIsRefused) {
  test_support::TTestCursor& cursor = NewCursor();
  TVLRTemporaryTableData& table = Create(cursor);
  const Bytes value = Value(40, 3);
  ASSERT_TRUE(Insert(table, cursor, 1, &value));
  // Points into the cursor's buffer, not the stored row. ReadBLOB takes the position from there,
  // so patching these 8 bytes is enough to misdirect it.
  uint8_t* slot = cursor.CurrentRecordBuffer() + cursor.FieldDefs().GetDef(kData)->MemoryOffset();
  // A position outside the file gives 10141. A position inside it whose entry does not fit gives
  // 10142: 10 bytes before the end, for instance, there is no room for the 20-byte header.
  const struct {
    const char* Name;
    int64_t Position;
    int64_t StoredSize;  // written into the entry; -1 leaves it
    int32_t Code;
  } kCases[] = {
      {"past the end", 1 << 20, -1, 10141},
      {"negative", -5, -1, 10141},
      {"header cut short", table.BLOBFile()->GetSize() - 10, -1, 10142},
      {"stored size past the end", 0, 1 << 20, 10142},
      {"negative stored size", 0, -3, 10142},
  };
  Bytes original = ReadAll(*table.BLOBFile());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    PutLE<int64_t>(slot, c.Position);
    if (c.StoredSize != -1) {
      uint8_t size[8];
      PutLE<int64_t>(size, c.StoredSize);
      table.BLOBFile()->Seek(12, TSeekOrigin::soBeginning);
      table.BLOBFile()->Write(size, 8);
    }
    EXPECT_EQ(FailureCode([&] { ReadBLOB(table, cursor); }), c.Code);
    // Puts back the whole file, so a stored size changed by one case does not reach the next.
    table.BLOBFile()->Seek(0, TSeekOrigin::soBeginning);
    table.BLOBFile()->Write(original.data(), static_cast<int32_t>(original.size()));
  }
  PutLE<int64_t>(slot, 0);
  EXPECT_EQ(ReadBLOB(table, cursor), value);
}

TEST_F(TemporaryTableTest, ASavedTableLoadsUnderANewNameWithItsRowsIndexesAndBLOBs) {
  test_support::TTestCursor& cursor = NewCursor();
  TVLRTemporaryTableData& table = Create(cursor, TIndex::Unique);
  std::vector<Bytes> values;
  for (int32_t id = 0; id < 30; ++id) {
    // Every third row has no BLOB and the others have 5 to 145 bytes. Ids are stored falling from
    // 29 to 0, so storage order is the reverse of key order. The pointer to the newest element is
    // used only within this insert, before another push_back can move the elements.
    values.push_back(id % 3 == 0 ? Bytes() : Value(static_cast<size_t>(id * 5), static_cast<uint8_t>(id)));
    ASSERT_TRUE(Insert(table, cursor, 29 - id, id % 3 == 0 ? nullptr : &values.back()));
  }
  TMemoryStream stream;
  // Four foreign bytes in front show that saving and loading work from the stream's current
  // position. Loading must also stop exactly where saving stopped.
  stream.WriteBuffer("head", 4);
  table.SaveTableToStream(stream, acaZLIB, 5, 0, true);
  const int64_t end = stream.GetPosition();
  EXPECT_EQ(end, stream.Size());

  test_support::TTestCursor& loader = NewCursor();
  auto& loaded = dynamic_cast<TVLRTemporaryTableData&>(*database_.CreateTableData(loader));
  // Kept as a copy because loading renames the table: the final name differs both from this one
  // and from the saved table's.
  const WideString made_name = loaded.TableName();
  stream.SetPosition(4);
  loaded.LoadTableFromStream(&loader, stream);
  EXPECT_EQ(stream.GetPosition(), end);
  EXPECT_NE(loaded.TableName(), table.TableName());
  EXPECT_NE(loaded.TableName(), made_name);
  EXPECT_EQ(loader.TableName(), loaded.TableName());
  EXPECT_EQ(U8(loaded.TableName()).rfind("TEMPORARY_TABLE_", 0), 0u);
  EXPECT_TRUE(database_.TableExists(&session_, loaded.TableName()));

  TVLRFieldDefs fields;
  // The loading cursor has no definitions of its own yet, so they are copied from what the load
  // put into the table's managers.
  fields.Assign(loaded.FieldManager()->FieldDefs());
  TVLRIndexDefs indexes;
  indexes.Assign(loaded.IndexManager()->IndexDefs());
  loader.OpenTableByFieldDefs(&fields, &indexes, nullptr);
  loaded.OpenTable(loader);
  EXPECT_EQ(Ids(loaded, loader), Ids(table, cursor));
  for (int32_t n = 0; n < 30; ++n) {
    SCOPED_TRACE(n);
    loaded.SetRecNo(loader, n + 1);
    ASSERT_EQ(loaded.GetRecordBuffer(loader, grmCurrent), grrOK);
    EXPECT_EQ(IsFieldNull(loader.CurrentRecordBuffer(), kData), n % 3 == 0);
    EXPECT_EQ(ReadBLOB(loaded, loader), values[n]);
  }
  // The loaded index still refuses a key it holds.
  EXPECT_EQ(FailureCode([&] { Insert(loaded, loader, 7); }), 30320);
  loader.SetIndexID(loaded.IndexManager()->IndexDefs().GetIndexDef(0)->ObjectID());
  std::vector<int32_t> in_order(30);
  for (int32_t i = 0; i < 30; ++i) in_order[i] = i;
  EXPECT_EQ(Ids(loaded, loader), in_order);
}

TEST_F(TemporaryTableTest, DamagedTableStreamsAreRefused) {
  test_support::TTestCursor& cursor = NewCursor();
  TVLRTemporaryTableData& table = Create(cursor);
  const Bytes value = Value(30, 4);
  ASSERT_TRUE(Insert(table, cursor, 1, &value));
  TMemoryStream saved;
  // Saved without compression, so that the place of the BLOB size can be worked out from the end
  // of the stream.
  table.SaveTableToStream(saved, acaNone, 0, 0, true);
  const Bytes bytes = test_util::StreamBytes(saved);
  const int64_t blob_file_size = table.BLOBFile()->GetSize();
  // The stream ends with the BLOB file's size in 8 bytes, followed by the BLOB bytes themselves.
  // The assertion below confirms this before anything is damaged.
  const size_t size_at = bytes.size() - static_cast<size_t>(blob_file_size) - 8;
  ASSERT_EQ(GetLE<int64_t>(bytes.data() + size_at), blob_file_size);

  const struct {
    const char* Name;
    int64_t BLOBSize;
    size_t Cut;  // bytes dropped from the end
    int32_t Code;
  } kCases[] = {
      {"BLOB bytes past the end", blob_file_size + 1, 0, 11195},
      {"negative BLOB size", -1, 0, 11195},
      {"BLOB size cut short", blob_file_size, static_cast<size_t>(blob_file_size) + 4, 11195},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    Bytes damaged = bytes;
    PutLE<int64_t>(damaged.data() + size_at, c.BLOBSize);
    // The last case drops all BLOB bytes and 4 more, which leaves only half of the 8-byte size.
    damaged.resize(damaged.size() - c.Cut);
    TMemoryStream stream = test_util::StreamOf(damaged);
    test_support::TTestCursor& loader = NewCursor();
    auto& loaded = dynamic_cast<TVLRTemporaryTableData&>(*database_.CreateTableData(loader));
    EXPECT_EQ(FailureCode([&] { loaded.LoadTableFromStream(&loader, stream); }), c.Code);
  }
}

TEST_F(TemporaryTableTest, TheLastCursorToCloseDeletesTheTableUnlessItIsCreatingIt) {
  test_support::TTestCursor& creating = NewCursor();
  TVLRTemporaryTableData& kept = Create(creating);
  const WideString kept_name = kept.TableName();
  // With this flag set, closing the last cursor keeps the table.
  creating.SetCreateTableStarted(true);
  kept.CloseTable(creating);
  EXPECT_TRUE(database_.TableExists(&session_, kept_name));

  test_support::TTestCursor& first = NewCursor();
  TVLRTemporaryTableData& table = Create(first);
  // A copy, because the reference to the table is dead after the second close, while the name is
  // still needed to ask whether the table exists.
  const WideString name = table.TableName();
  test_support::TTestCursor& second = NewCursor();
  second.SetTableName(name);
  table.OpenTable(second);
  table.CloseTable(first);
  EXPECT_TRUE(database_.TableExists(&session_, name));
  table.CloseTable(second);  // frees the table object
  EXPECT_FALSE(database_.TableExists(&session_, name));
}

TEST_F(TemporaryTableTest, EmptyingATableDeletesItsRecordFileAndBLOBValues) {
  test_support::TTestCursor& cursor = NewCursor();
  TVLRTemporaryTableData& table = Create(cursor, TIndex::None, false);
  // Room for one block of rows: the rest go to the record file.
  TVLRMemoryManager one_block(int64_t{1000} * table.TemporaryRecordManager()->RecordBufferSize());
  // The record manager has to be created again after the memory manager is set, and before any row
  // is inserted, for the limit to apply. That is why the table was not opened on creation.
  table.SetRecordMemoryManager(&one_block);
  table.CreateRecordManager();
  const Bytes value = Value(20, 5);
  for (int32_t id = 0; id < 1200; ++id) ASSERT_TRUE(Insert(table, cursor, id, id == 1100 ? &value : nullptr));
  TVLRTemporaryRecordManager& records = *table.TemporaryRecordManager();
  ASSERT_NE(records.TempPageFile(), nullptr);
  // 1200 rows less the 1000 kept in memory. Id 1100 is record 1101 and so comes from the file,
  // which makes the read below cover a spilled row with a BLOB.
  EXPECT_EQ(records.TempPageRecordCount(), 200);
  table.InternalSetRecNo(cursor, 1101);
  ASSERT_EQ(table.GetRecordBuffer(cursor, grmCurrent), grrOK);
  EXPECT_EQ(IdOf(cursor), 1100);
  EXPECT_EQ(ReadBLOB(table, cursor), value);

  // Refused while a cursor has the table open: nothing is lost.
  table.OpenTable(cursor);
  EXPECT_EQ(FailureCode([&] { table.EmptyTable(&cursor, false); }), 10072);
  EXPECT_EQ(ReadBLOB(table, cursor), value);
  // This is the only open cursor, so without the flag closing it would delete the table that is
  // emptied next.
  cursor.SetCreateTableStarted(true);
  table.CloseTable(cursor);

  // Copied before emptying, which deletes the file.
  const WideString file_name = records.TempPageFile()->FileName();
  table.EmptyTable(&cursor, false);
  EXPECT_FALSE(WideFileExists(file_name.c_str()));
  EXPECT_EQ(table.InternalGetRecordCount(), 0);
  EXPECT_EQ(table.BLOBFile()->GetSize(), 0);
}

TEST_F(TemporaryTableTest, CreationChecks) {
  test_support::TTestCursor& cursor = NewCursor();
  auto& table = dynamic_cast<TVLRTemporaryTableData&>(*database_.CreateTableData(cursor));
  TVLRFieldDefs no_fields;
  TVLRIndexDefs no_indexes;
  TVLRConstraintDefs constraints;
  EXPECT_EQ(FailureCode([&] { table.CreateTable(cursor, no_fields, no_indexes, constraints); }), 10132);

  TVLRFieldDefs fields;
  fields.AddCreated()->SetName(u"A");
  fields.GetDef(0)->SetFieldDefDataType(aftInteger, 0);
  // The field list is valid this time, so the refusal comes from the foreign key flag alone. The
  // same table object serves again after the first refusal.
  constraints.SetForeignKeysExists(true);
  EXPECT_EQ(FailureCode([&] { table.CreateTable(cursor, fields, no_indexes, constraints); }), 11426);
}

}  // namespace
}  // namespace vlr
