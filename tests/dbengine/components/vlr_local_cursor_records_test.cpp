// The local cursor's record half: the result codes of editing (-8 from real
// constraint refusals, -1, -2, -3 with their texts, -9, -10, -11 on a query
// result table), and the BLOB-stream rules with dataset-level wrappers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/components/vlr_local_blob_stream.h"
#include "dbengine/components/vlr_local_cursor.h"
#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/foundation/vlr_variant.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/components/support/vlr_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using components_test::Bytes;
using components_test::kDataIndex;
using components_test::kDataTable;
using components_test::kFlags;
using components_test::kID;
using components_test::kVal;
using components_test::TTableCursor;
using test_util::Failure;

// Exercises a local cursor through its result codes and raised errors: refused inserts, updates
// and deletes, filters, and the BLOB streams a cursor hands out. Most tests work on the memory
// session the fixture opens; the one about row and table locks needs a disk file shared by two
// sessions, and the one about query results uses a temporary session. Edits report by a code read
// back from the cursor, while stream misuse raises, so the tests compare codes in the first case
// and caught failures in the second. Each test ends by checking what is left, in rows or open
// streams.
class LocalCursorRecordsTest : public ::testing::Test {
 protected:
  LocalCursorRecordsTest() {
    memory_->SetConnected(true);
    components_test::CreateContainerTables(*memory_);
  }

  // Creates a memory table: integer fields (a string field for code), the
  // constraints given, a primary key over pk when not empty.
  void MakeTable(WideStringView name, const std::vector<WideString>& integer_fields, const WideString& pk,
                 const std::function<void(TVLRConstraintDefs&, TVLRIndexDefs&)>& extra = {}) {
    TVLRFieldDefs fields;
    TVLRIndexDefs indexes;
    TVLRConstraintDefs constraints;
    for (const WideString& field_name : integer_fields) {
      TVLRFieldDef& field = *fields.AddCreated();
      field.SetName(field_name);
      // The type hangs on the name alone: a field called code becomes a string of 10 characters,
      // any other an integer.
      if (field_name == u"code") {
        field.SetFieldDefDataType(aftString, 10);
      } else {
        field.SetFieldDefDataType(aftInteger, 0);
      }
    }
    if (!pk.empty()) {
      // The key takes two definitions, a unique primary index and a constraint that finds that
      // index by name, so both must carry the same PK_ name.
      auto index = std::make_unique<TVLRIndexDef>();
      index->SetName(u"PK_" + WideString(name));
      index->SetPrimary(true);
      index->SetUnique(true);
      index->SetColumnCount(1);
      index->GetIndexColumn(0).SetFieldName(pk);
      indexes.Add(std::move(index));
      TVLRConstraintDefPrimary* key = constraints.AddPK();
      key->SetName(u"PK_" + WideString(name));
      key->SetIndexName(u"PK_" + WideString(name));
      key->Columns.push_back({pk, 0});
    }
    // Runs before the table is created, so what the callback adds to the two lists is part of the
    // same CreateTable call.
    if (extra) extra(constraints, indexes);
    std::unique_ptr<TVLRCursor> cursor = memory_->CreateCursor(name, false);
    cursor->SetInMemory(true);
    cursor->CreateTable(&fields, &indexes, &constraints);
  }

  // Declared before memory_ and so destroyed after it: the session closes while the engine scope
  // still exists.
  components_test::TEngineScope engine_;
  std::unique_ptr<TVLRLocalSession> memory_ = components_test::NewMemorySession();
};

TEST_F(LocalCursorRecordsTest, EditingReportsResultCodes) {
  // Items(id, code, qty, price): primary key id, unique code, qty NOT NULL,
  // price between 1 and 100; Child(cid, pid) refers to Items.
  MakeTable(u"Items", {u"id", u"code", u"qty", u"price"}, u"id", [](TVLRConstraintDefs& defs, TVLRIndexDefs& indexes) {
    // As with the primary key, the unique constraint refers by name to an index defined beside it.
    auto index = std::make_unique<TVLRIndexDef>();
    index->SetName(u"UQ_code");
    index->SetUnique(true);
    index->SetColumnCount(1);
    index->GetIndexColumn(0).SetFieldName(u"code");
    indexes.Add(std::move(index));
    TVLRConstraintDefUnique* unique = defs.AddUnique();
    unique->SetName(u"UQ_code");
    unique->SetIndexName(u"UQ_code");
    unique->Columns.push_back({u"code", 0});
    defs.AddNotNull()->SetColumnName(u"qty");
    TVLRConstraintDefCheck* check = defs.AddCheck();
    check->SetColumnName(u"price");
    check->MinValue().SetAsInteger(1);
    check->MaxValue().SetAsInteger(100);
  });
  // Items must come first, since the foreign key names it as the referenced table.
  MakeTable(u"Child", {u"cid", u"pid"}, u"cid", [](TVLRConstraintDefs& defs, TVLRIndexDefs&) {
    TVLRConstraintDefForeignKey* key = defs.AddFK();
    key->SetName(u"FK_items");
    key->SetReferencedTableName(u"Items");
    key->Columns.push_back({u"pid", 0});
  });
  TTableCursor items(*memory_, u"Items");
  TTableCursor child(*memory_, u"Child");
  // Each pair is a field number and a value, texts in the first list and integers in the third:
  // this row has id 1, code A, qty 5 and price 10. It is the row the cases below collide with.
  ASSERT_EQ(items.Insert({{1, "A"}}, {}, {{0, 1}, {2, 5}, {3, 10}}), 0);
  EXPECT_EQ(items->ErrorMessage(), u"");
  ASSERT_EQ(child.Insert({}, {}, {{0, 1}, {1, 1}}), 0);
  struct TCase {
    const char* Name;
    std::function<int32_t()> Body;
    int32_t Code;
  };
  // Each body breaks one rule and keeps the others, so that a refusal can come from that rule
  // only. The second case, for example, takes the free id 2 with a valid qty and price, and only
  // its code A is taken.
  const std::vector<TCase> cases = {
      {"primary key taken", [&] { return items.Insert({{1, "B"}}, {}, {{0, 1}, {2, 5}, {3, 10}}); }, -8},
      {"unique code taken", [&] { return items.Insert({{1, "A"}}, {}, {{0, 2}, {2, 5}, {3, 10}}); }, -8},
      {"qty NULL", [&] { return items.Insert({{1, "C"}}, {}, {{0, 3}, {3, 10}}); }, -8},
      {"price above the check", [&] { return items.Insert({{1, "D"}}, {}, {{0, 4}, {2, 1}, {3, 500}}); }, -8},
      {"child without parent", [&] { return child.Insert({}, {}, {{0, 2}, {1, 99}}); }, -8},
      {"update to a taken code", [&] {
         // This insert succeeds and leaves the cursor on the new row 5. The update must start from
         // there, since giving code A to row 1, which already has it, would conflict with nothing.
         items.Insert({{1, "E"}}, {}, {{0, 5}, {2, 5}, {3, 10}});
         return items.Update({{1, "A"}});
       },
       -8},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Body(), c.Code);
    EXPECT_FALSE(items.LastError().empty());
  }
  // Rows 1 and 5 are the two that were accepted; a refused insert leaves no row behind.
  EXPECT_EQ(items->GetRecordCount(), 2);
  EXPECT_EQ(child->GetRecordCount(), 1);

}

TEST_F(LocalCursorRecordsTest, RefusalsThatAreNoConstraintGiveTheirOwnCodes) {
  // Another session's transaction holds the disk table for writing.
  storage_test::TTestFolder folder;
  const WideString path = folder.WidePath("held.vdb");
  components_test::CreateContainerFile(path);
  auto holder = components_test::NewFileSession(path);
  auto other = components_test::NewFileSession(path);
  holder->SetConnected(true);
  other->SetConnected(true);
  TTableCursor held(*holder, kDataTable);
  TTableCursor refused(*other, kDataTable);
  // Inserted before the transaction starts, so this row does not depend on the commit below and
  // serves the second half of the test.
  ASSERT_EQ(held.InsertContent("kept", {1}), 0);
  holder->StartTransaction();
  // The uncommitted insert is what keeps the table held; the other session's insert then fails
  // with -1 while this transaction is open.
  ASSERT_EQ(held.InsertContent("new", {2}), 0);
  EXPECT_EQ(refused.InsertContent("other", {3}), -1);
  const WideString added = u"Error adding record, table name = tblData, InMemory = 0, Temporary = 0\r\n";
  EXPECT_EQ(refused.LastError().substr(0, added.size()), added);
  // Text must follow the fixed beginning, so the message also carries a cause, whose wording is
  // left open here.
  EXPECT_GT(refused.LastError().size(), added.size());
  // Ends the hold on the table; otherwise the steps below would meet the lock again and not the
  // missing row.
  holder->Commit(true);
  // A row another session deleted since it was read can be neither
  // changed nor deleted.
  ASSERT_TRUE(refused.FindKey(kDataIndex, {"kept"}));
  // The other session has already read the row, so its cursor still stands on it when this one
  // deletes it.
  ASSERT_TRUE(held.FindKey(kDataIndex, {"kept"}));
  ASSERT_EQ(held.Delete(), 0);
  // The edit finds the row gone once it holds the row's lock.
  EXPECT_EQ(refused.Update({}, {}, {{kFlags, 7}}), kCursorRowGoneCode);
  EXPECT_EQ(refused.LastError().substr(0, 22), u"Record does not exist,");
  EXPECT_EQ(refused.Delete(), -3);
  EXPECT_FALSE(refused->ErrorMessage().empty());
  // Of the three rows tried, "other" was refused and "kept" was deleted, which leaves "new".
  EXPECT_EQ(refused->GetRecordCount(), 1);
}

TEST_F(LocalCursorRecordsTest, AQueryResultTableRefusesEditDeleteAndCancel) {
  TVLRLocalSession temp;
  temp.SetTemporary(true);
  temp.SetConnected(true);
  TVLRFieldDefs fields;
  TVLRIndexDefs indexes;
  components_test::DataTableDefs(fields, indexes);
  // The result table is made without indexes; the filled index list only comes along because
  // DataTableDefs sets up both.
  TVLRIndexDefs no_indexes;
  std::unique_ptr<TVLRCursor> maker = temp.CreateCursor(u"", false);
  maker->SetTemporary(true);
  maker->SetTableName(u"RESULT_1");
  maker->CreateTable(&fields, &no_indexes, nullptr);
  TTableCursor writer(temp, maker->TableName());
  ASSERT_EQ(writer.InsertContent("row", {1}), 0);
  // Borrowed from the writer, which therefore has to stay open for as long as the second cursor is
  // bound to this table.
  TVLRTableData* result = writer->TableData();

  TVLRLocalCursor bound;
  bound.SetSession(&temp);
  bound.SetTemporary(true);
  bound.OpenTable(result);
  uint8_t* buffer = bound.AllocateRecordBuffer();
  bound.SetCurrentRecordBuffer(buffer);
  // Puts the cursor on a real row, so the codes below are not those of a cursor without a record.
  ASSERT_EQ(bound.GetRecordBuffer(grmNext), grrOK);
  bound.InternalEdit();
  EXPECT_EQ(bound.ErrorCode(), -9);
  bound.InternalDelete();
  EXPECT_EQ(bound.ErrorCode(), -10);
  bound.InternalCancel(false);
  EXPECT_EQ(bound.ErrorCode(), -11);
  EXPECT_EQ(bound.GetRecordCount(), 1);
  bound.CloseTable();
  // The cursor lets go of the buffer before it is freed, so it never holds a pointer to released
  // memory.
  bound.SetCurrentRecordBuffer(nullptr);
  bound.FreeRecordBuffer(buffer);
  // The cursor bound by OpenTable left the table open for its owner.
  EXPECT_EQ(writer->GetRecordCount(), 1);
}

TEST_F(LocalCursorRecordsTest, TextAndSQLFilters) {
  TTableCursor data(*memory_, kDataTable);
  // Gives the rows a, b and c the Flags 1, 2 and 3, which the filters below pick from.
  for (int32_t i = 1; i <= 3; ++i) ASSERT_EQ(data.InsertContent(std::string(1, static_cast<char>('a' + i - 1)), {}, i), 0);
  // Returns the IDs of the rows that pass the current filters, in cursor order, as one string.
  auto walk = [&] {
    std::string ids;
    data.First();
    while (data.Next()) ids += *data.Text(kID);
    return ids;
  };
  data->SetIndexName(kDataIndex);
  data->ActivateFilters(u"Flags > 1", false, false);
  EXPECT_EQ(walk(), "bc");
  // The first flag makes the comparison ignore case: 'B' finds the row b here, and finds nothing
  // two lines on, where the flag is false.
  data->ActivateFilters(u"ID = 'B'", true, false);
  EXPECT_EQ(walk(), "b");
  data->ActivateFilters(u"ID = 'B'", false, false);
  EXPECT_EQ(walk(), "");
  data->ActivateFilters(u"Flags > 1", false, false);
  TVLRExpression sql(memory_.get(), nullptr);
  sql.ParseForFilter(data.Cursor(), u"Flags < 3", false, false);
  // The cursor is given a plain pointer to a local expression, so the filter is taken off again
  // before the expression goes out of scope.
  data->SetSQLFilter(&sql);
  data->DisableRecordBitmap();
  // Both filters apply at once: Flags > 1 leaves b and c, Flags < 3 leaves a and b, and only b
  // passes both.
  EXPECT_EQ(walk(), "b");
  // The text filter stays while the SQL filter is set.
  data->DeactivateFilters();
  // Had the text filter been dropped, a would show up as well and the walk would give "ab".
  EXPECT_EQ(walk(), "b");
  // The SQL filter has to go first; only then does DeactivateFilters remove the text filter too.
  data->SetSQLFilter(nullptr);
  data->DeactivateFilters();
  EXPECT_EQ(walk(), "abc");
  EXPECT_NE(test_util::FailureCode([&] { data->ActivateFilters(u"Flags >", false, false); }), 0);
}

// A dataset-level stream over a local BLOB stream, standing for the
// dataset layer's: it runs its close step once, refuses calls once
// detached, and is freed by its creator.
class TTestUserStream : public IVLRUserBLOBStream {
 public:
  TTestUserStream(TVLRLocalCursor& cursor, int32_t field_no, TVLRBLOBOpenMode mode)
      : FCursor(cursor), FFieldNo(field_no) {
    FLocal = dynamic_cast<TVLRLocalBLOBStream*>(cursor.InternalCreateBlobStream(false, field_no, mode));
    if (FLocal == nullptr) throw std::logic_error("no local stream");
    // Registers the wrapper with the local stream, which is how the cursor's side can reach
    // CloseByCursor and DetachLocalStream.
    FLocal->SetUserBLOBStream(this);
  }
  ~TTestUserStream() {
    // An exception leaving a destructor would end the program, so a failing close is swallowed
    // here.
    try {
      Close();
    } catch (...) {
    }
  }
  void Write(const Bytes& bytes) {
    if (FLocal == nullptr) throw std::logic_error("detached");
    FLocal->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  void Close() {
    // Closes by field number, not by stream, so it ends the field's other streams too.
    // DetachLocalStream clears FLocal on the way, which makes a second Close do nothing.
    if (FLocal != nullptr) FCursor.InternalCloseBLOB(FFieldNo);
  }
  void CloseByCursor() override { Close(); }
  void DetachLocalStream() override {
    FLocal = nullptr;
    ++DetachCount;
  }
  bool Detached() const { return FLocal == nullptr; }
  int32_t DetachCount = 0;

 private:
  TVLRLocalCursor& FCursor;
  int32_t FFieldNo;
  TVLRLocalBLOBStream* FLocal = nullptr;
};

TEST_F(LocalCursorRecordsTest, BLOBStreamRules) {
  TTableCursor data(*memory_, kDataTable);
  ASSERT_EQ(data.InsertContent("a", {1, 2, 3}), 0);
  ASSERT_TRUE(data.FindKey(kDataIndex, {"a"}));
  TVLRLocalCursor& cursor = data.Cursor();
  struct TCase {
    const char* Name;
    std::function<void()> Body;
    int32_t Code;
    std::string Message;
  };
  const std::vector<TCase> cases = {
      {"a second writer",
       [&] {
         cursor.InternalCreateBlobStream(false, kVal, bomWrite);
         cursor.InternalCreateBlobStream(false, kVal, bomReadWrite);
       },
       10115, "BLOB field already opened. FieldNo = 1, FieldName = Val - Native error: 10115"},
      {"Write on a reader",
       [&] {
         TVLRStream* reader = cursor.InternalCreateBlobStream(false, kVal, bomRead);
         reader->WriteBuffer("x", 1);
       },
       10115, "Cannot write to read only stream - Native error: 10115"},
      {"SetSize on a reader", [&] { cursor.InternalCreateBlobStream(false, kVal, bomRead)->SetSize(0); }, 10116,
       "Cannot write to read only stream - Native error: 10116"},
      {"a field number past the fields", [&] { cursor.InternalCreateBlobStream(false, 3, bomRead); }, 10110,
       "Invalid field number - FieldNo = 3, FieldCount = 3 - Native error: 10110"},
      {"closing a field number past the fields", [&] { cursor.InternalCloseBLOB(-1); }, 10118,
       "Invalid field number - FieldNo = -1, FieldCount = 3 - Native error: 10118"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The code is compared along with the text because it tells the operations apart: a refused
    // write and a refused SetSize share their wording but give 10115 and 10116.
    EXPECT_EQ(Failure(c.Body), std::make_pair(c.Code, c.Message));
    // Drops the streams a body left open, such as the first writer of the first case, so the next
    // case starts with none.
    cursor.ClearBLOBStreams(false);
    EXPECT_EQ(cursor.BLOBStreamCount(), 0);
  }
  // Readers beside a writer.
  TVLRStream* writer = cursor.InternalCreateBlobStream(false, kVal, bomWrite);
  TVLRStream* reader = cursor.InternalCreateBlobStream(false, kVal, bomRead);
  cursor.InternalCreateBlobStream(false, kID == 0 ? kVal : kID, bomRead);
  EXPECT_NE(writer, reader);
  EXPECT_EQ(reader->GetSize(), 3);
  EXPECT_EQ(cursor.BLOBStreamCount(), 3);
  // With true, one of the three streams goes and two stay, whereas the call with false in the loop
  // above leaves none.
  cursor.ClearBLOBStreams(true);
  EXPECT_EQ(cursor.BLOBStreamCount(), 2);
  // One call ends both remaining streams, since it works on the whole field.
  cursor.InternalCloseBLOB(kVal);
  EXPECT_EQ(cursor.BLOBStreamCount(), 0);

  // Without an open table there are no fields, so even field number 0 is refused with the same
  // code as a number past the end.
  TVLRLocalCursor closed;
  EXPECT_EQ(Failure([&] { closed.InternalCreateBlobStream(false, 0, bomRead); }).first, 10110);
}

TEST_F(LocalCursorRecordsTest, WrappedStreamsEndThroughTheirWrappers) {
  TTableCursor data(*memory_, kDataTable);
  TVLRLocalCursor& cursor = data.Cursor();
  // A post stores a wrapped writer's value and discards a bare one's.
  for (bool wrapped : {true, false}) {
    SCOPED_TRACE(wrapped ? "wrapped" : "bare");
    // The buffer is reused by both rounds, so it is cleared first and nothing of the previous row
    // can reach the new one.
    std::memset(data.Buffer(), 0, static_cast<size_t>(cursor.RecordBufferSize()));
    cursor.InternalInitRecord(data.Buffer(), true);
    TVLRVariant id;
    id.SetAsString(wrapped ? "wrapped" : "bare");
    cursor.SetFieldValue(id, kID, false, nullptr);
    std::unique_ptr<TTestUserStream> user;
    if (wrapped) {
      user = std::make_unique<TTestUserStream>(cursor, kVal, bomWrite);
      user->Write({4, 5, 6});
    } else {
      cursor.InternalCreateBlobStream(true, kVal, bomWrite)->WriteBuffer("\x04\x05\x06", 3);
    }
    cursor.InternalPost(true);
    ASSERT_EQ(cursor.ErrorCode(), 0);
    EXPECT_EQ(cursor.BLOBStreamCount(), 0);
    if (user) {
      // The post itself ended the stream, with no Close from the wrapper.
      EXPECT_TRUE(user->Detached());
    }
    ASSERT_TRUE(data.FindKey(kDataIndex, {wrapped ? "wrapped" : "bare"}));
    EXPECT_EQ(data.BLOB(kVal), wrapped ? Bytes({4, 5, 6}) : Bytes());
    EXPECT_EQ(data.Integer(kFlags), 0);
  }

  // Closing one of two wrapped streams of a field ends the other, which its
  // creator then frees (no double free).
  ASSERT_TRUE(data.FindKey(kDataIndex, {"wrapped"}));
  auto first = std::make_unique<TTestUserStream>(cursor, kVal, bomRead);
  auto second = std::make_unique<TTestUserStream>(cursor, kVal, bomWrite);
  second->Write({9});
  first->Close();
  EXPECT_TRUE(first->Detached());
  EXPECT_TRUE(second->Detached());
  // Exactly one notice, although the stream was ended through the other wrapper.
  EXPECT_EQ(second->DetachCount, 1);
  EXPECT_EQ(cursor.BLOBStreamCount(), 0);
  EXPECT_THROW(second->Write({1}), std::logic_error);
  // Both wrappers are detached by now, so their destructors make no further call to the cursor.
  second.reset();
  first.reset();
  // The value written into the buffer goes with the cancelled edit.
  cursor.InternalCancel(false);

  // Closing the table ends a wrapped stream still open.
  auto open = std::make_unique<TTestUserStream>(cursor, kVal, bomRead);
  // The wrapper outlives the table here; being detached, it will not call the closed cursor when
  // it is destroyed.
  cursor.CloseTable();
  EXPECT_TRUE(open->Detached());
}

}  // namespace
}  // namespace vlr
