// A BLOB value a cursor of a memory table opens comes from the row the
// cursor holds, also when other sessions delete, replace or roll back rows
// beside it: the rows and their value blocks live in process memory and the
// handles of freed blocks are taken again by the next value stored.
#include "dbengine/tables/memory/vlr_memory_table_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/dbengine/tables/memory/memory_table_fixture.h"
#include "tests/dbengine/tables/support/vlr_test_expression.h"

namespace vlr::tables_test::memory_table_blob_test {

using test_support::TTestCursor;
using test_util::FailureCode;

constexpr int32_t kValueField = 2;  // "a"

// A value of its own for every name.
std::string ValueOf(const std::string& name, size_t size = 300) {
  std::string value(size, '\0');
  for (size_t j = 0; j < size; ++j) value[j] = static_cast<char>(name[j % name.size()] ^ (j / 13));
  return value;
}

class MemoryTableBLOBTest : public TMemoryDatabaseFixture {
 protected:
  // A new row with the name and the value "a" (empty: NULL), written
  // through the BLOB stream as a cursor writes it; its slot, -1 when refused.
  static int32_t InsertWithValue(TVLRMemoryTableData& table, TTestCursor& cursor, const std::string& name,
                                 const std::string& value) {
    SetRow(cursor, {0, name, std::nullopt, std::nullopt});
    if (!value.empty()) {
      auto stream = table.InternalCreateBlobStream(cursor, true, kValueField, bomWrite);
      stream->Write(value.data(), static_cast<int32_t>(value.size()));
      table.WriteBLOBFieldToRecordBuffer(cursor, kValueField, *stream);
    }
    return table.InsertRecord(cursor) ? cursor.CurrentRecordID.PageNo : -1;
  }
  // The row in slot becomes the cursor's current row, read.
  static bool ReadRow(TVLRMemoryTableData& table, TTestCursor& cursor, int32_t slot) {
    cursor.FirstPosition = false;
    cursor.LastPosition = false;
    cursor.CurrentRecordID = TVLRRecordID{slot, 0};
    return table.GetRecordBuffer(cursor, grmCurrent) == grrOK;
  }
  static bool Delete(TVLRMemoryTableData& table, TTestCursor& cursor, int32_t slot) {
    return ReadRow(table, cursor, slot) && table.DeleteRecord(cursor);
  }
  static std::string ReadValue(TVLRMemoryTableData& table, TTestCursor& cursor) {
    auto stream = table.InternalCreateBlobStream(cursor, false, kValueField, bomRead);
    std::string value(static_cast<size_t>(stream->GetSize()), '\0');
    stream->Seek(0, TSeekOrigin::soBeginning);
    if (!value.empty()) {
      EXPECT_EQ(stream->Read(value.data(), static_cast<int32_t>(value.size())), static_cast<int32_t>(value.size()));
    }
    return value;
  }

  test_support::TTestEngineFactories factories_;
};

// The reader (session 1) reads the last row, "bob"; then the change runs,
// and the reader opens the row's value: its own value, or 20790 for a row
// gone or changed, never the value of the row that took its place.
TEST_F(MemoryTableBLOBTest, AValueIsReadOnlyFromTheRowTheCursorHolds) {
  struct TCase {
    const char* Name;
    // False when the reader's read must be refused (20790).
    std::function<bool(TVLRMemoryTableData&, TTestCursor& reader, TTestCursor& writer)> Change;
  };
  const TCase cases[] = {
      {"another session deletes the row and inserts another in its place",
       [](TVLRMemoryTableData& table, TTestCursor&, TTestCursor& writer) {
         EXPECT_TRUE(Delete(table, writer, 1));
         EXPECT_EQ(InsertWithValue(table, writer, "cy", ValueOf("cy")), 1);
         return false;
       }},
      {"another session replaces the row with one without a value",
       [](TVLRMemoryTableData& table, TTestCursor&, TTestCursor& writer) {
         EXPECT_TRUE(Delete(table, writer, 1));
         EXPECT_EQ(InsertWithValue(table, writer, "cy", ""), 1);
         return false;
       }},
      {"another session deletes the row",
       [](TVLRMemoryTableData& table, TTestCursor&, TTestCursor& writer) {
         EXPECT_TRUE(Delete(table, writer, 1));
         return false;
       }},
      {"another session gives the row another value",
       [](TVLRMemoryTableData& table, TTestCursor&, TTestCursor& writer) {
         EXPECT_TRUE(ReadRow(table, writer, 1));
         table.EditRecord(writer);
         std::copy_n(writer.CurrentRecordBuffer(), writer.RecordBufferSize(), writer.EditRecordBuffer());
         auto stream = table.InternalCreateBlobStream(writer, false, kValueField, bomWrite);
         const std::string value = ValueOf("other");
         stream->Write(value.data(), static_cast<int32_t>(value.size()));
         table.WriteBLOBFieldToRecordBuffer(writer, kValueField, *stream);
         EXPECT_TRUE(table.UpdateRecord(writer));
         return false;
       }},
      {"another session's open transaction deletes the row and inserts another",
       [this](TVLRMemoryTableData& table, TTestCursor&, TTestCursor& writer) {
         Session2->StartTransaction();
         EXPECT_TRUE(Delete(table, writer, 1));
         EXPECT_EQ(InsertWithValue(table, writer, "cy", ValueOf("cy")), 1);
         return false;
       }},
      {"another session rolls back the row the reader read",
       [this](TVLRMemoryTableData& table, TTestCursor& reader, TTestCursor& writer) {
         Session2->StartTransaction();
         const int32_t slot = InsertWithValue(table, writer, "cy", ValueOf("cy"));
         EXPECT_TRUE(ReadRow(table, reader, slot));
         Session2->Rollback();
         // The freed block's handle goes to the next value stored.
         EXPECT_EQ(InsertWithValue(table, writer, "dee", ValueOf("dee")), slot);
         return false;
       }},
      {"another session inserts a row",
       [](TVLRMemoryTableData& table, TTestCursor&, TTestCursor& writer) {
         EXPECT_EQ(InsertWithValue(table, writer, "cy", ValueOf("cy")), 2);
         return true;
       }},
      {"the reader's own edit, in its buffer",
       [](TVLRMemoryTableData& table, TTestCursor& reader, TTestCursor&) {
         table.EditRecord(reader);
         std::memcpy(reader.CurrentRecordBuffer() + reader.FieldDefs().GetDef(1)->MemoryOffset(), "bo2", 3);
         return true;
       }},
      {"the reader's own transaction, through another cursor",
       [this](TVLRMemoryTableData& table, TTestCursor&, TTestCursor&) {
         TTestCursor& other = Open(table, *Session1);
         Session1->StartTransaction();
         EXPECT_TRUE(ReadRow(table, other, 1));
         table.EditRecord(other);
         std::copy_n(other.CurrentRecordBuffer(), other.RecordBufferSize(), other.EditRecordBuffer());
         std::memcpy(other.CurrentRecordBuffer() + other.FieldDefs().GetDef(1)->MemoryOffset(), "bo2", 3);
         EXPECT_TRUE(table.UpdateRecord(other));
         return true;
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVLRMemoryTableData& table = MakeTable(u"T" + WideString(1, static_cast<char16_t>(u'A' + (&c - cases))));
    TTestCursor& reader = Open(table, *Session1);
    TTestCursor& writer = Open(table, *Session2);
    ASSERT_EQ(InsertWithValue(table, writer, "ann", ValueOf("ann")), 0);
    ASSERT_EQ(InsertWithValue(table, writer, "bob", ValueOf("bob")), 1);
    ASSERT_TRUE(ReadRow(table, reader, 1));
    if (c.Change(table, reader, writer)) {
      EXPECT_EQ(ReadValue(table, reader), ValueOf("bob"));
    } else {
      std::string read = "untouched";
      EXPECT_EQ(FailureCode([&] { read = ReadValue(table, reader); }), 20790);
      EXPECT_EQ(read, "untouched") << "a value read from another row";
    }
    if (Session1->InTransaction()) Session1->Rollback();
    if (Session2->InTransaction()) Session2->Rollback();
    table.CancelRecord(reader, false);
    // The table reads on as usual.
    ASSERT_TRUE(ReadRow(table, reader, 0));
    EXPECT_EQ(ReadValue(table, reader), ValueOf("ann"));
  }
}

// A reader on one thread opens the value of the row it read while a writer
// of another session on another thread takes that row away: every value
// read is the row's own, or the read is refused (20790); never another
// row's bytes, and never a block the writer frees meanwhile (the sanitizers
// see a read of freed memory or an unordered one).
TEST_F(MemoryTableBLOBTest, AReaderBesideAWriterOfAnotherThreadReadsOnlyItsOwnRowsValue) {
  struct TCase {
    const char* Name;
    // Run by the writer alone before the reader reads: the row to read, by
    // the name of its iteration.
    std::function<int32_t(TVLRMemoryTableData&, TTestCursor&, int)> Prepare;
    // Run by the writer while the reader opens the row's value.
    std::function<void(TVLRMemoryTableData&, TTestCursor&, int, int32_t)> Race;
  };
  const auto name_of = [](char kind, int i) { return std::string(1, kind) + std::to_string(i); };
  constexpr size_t kValueSize = 40000;
  const auto insert = [&](TVLRMemoryTableData& table, TTestCursor& writer, char kind, int i) {
    return InsertWithValue(table, writer, name_of(kind, i), ValueOf(name_of(kind, i), kValueSize));
  };
  // The row's replacement of the last iteration goes before the next row.
  const auto prepare_row = [&](TVLRMemoryTableData& table, TTestCursor& writer, int i) {
    if (table.GetRecordCount(writer, false) > 0) {
      EXPECT_TRUE(ReadRow(table, writer, table.MemoryRecordManager()->LastRecordID()));
      EXPECT_TRUE(table.DeleteRecord(writer));
    }
    return insert(table, writer, 'r', i);
  };
  const TCase cases[] = {
      {"deleted and replaced outside a transaction", prepare_row,
       [&](TVLRMemoryTableData& table, TTestCursor& writer, int i, int32_t slot) {
         EXPECT_TRUE(Delete(table, writer, slot));
         EXPECT_EQ(insert(table, writer, 'n', i), slot);
       }},
      {"deleted and replaced in a transaction that commits", prepare_row,
       [&](TVLRMemoryTableData& table, TTestCursor& writer, int i, int32_t slot) {
         Session2->StartTransaction();
         EXPECT_TRUE(Delete(table, writer, slot));
         EXPECT_EQ(insert(table, writer, 'n', i), slot);
         Session2->Commit(false);
       }},
      {"inserted in a transaction that rolls back",
       [&](TVLRMemoryTableData& table, TTestCursor& writer, int i) {
         // A row stays: the index keeps its pages.
         if (i == 0) {
           EXPECT_EQ(insert(table, writer, 'b', 0), 0);
         }
         Session2->StartTransaction();
         return insert(table, writer, 'r', i);
       },
       [&](TVLRMemoryTableData&, TTestCursor&, int, int32_t) {
         Session2->Rollback();
       }},
  };
  constexpr int kIterations = 60;
  // Lock waits end in the other thread's time, not in refusals.
  Database().SetLockParams({1000, 1});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVLRMemoryTableData& table = MakeTable(u"T" + WideString(1, static_cast<char16_t>(u'A' + (&c - cases))));
    TTestCursor& reader = Open(table, *Session1);
    TTestCursor& writer = Open(table, *Session2);
    std::barrier sync(2);
    int32_t slot = -1;
    std::vector<std::string> writer_failures;
    // A failure of the writer is reported, and the steps go on in time.
    const auto step = [&](const std::function<void()>& run) {
      try {
        run();
      } catch (const std::exception& e) {
        writer_failures.push_back(e.what());
      }
    };
    std::thread writing([&] {
      for (int i = 0; i < kIterations; ++i) {
        slot = -1;
        step([&] { slot = c.Prepare(table, writer, i); });
        sync.arrive_and_wait();  // the reader reads the row
        sync.arrive_and_wait();
        step([&] { c.Race(table, writer, i, slot); });
        sync.arrive_and_wait();
      }
    });
    std::map<int32_t, int> outcomes;  // 0: its own value, else the code
    for (int i = 0; i < kIterations; ++i) {
      sync.arrive_and_wait();
      const bool read = slot >= 0 && ReadRow(table, reader, slot);
      sync.arrive_and_wait();
      std::string value;
      const int32_t code = FailureCode([&] { value = ReadValue(table, reader); });
      sync.arrive_and_wait();
      if (!read) {
        ADD_FAILURE() << "row " << i << " not read";
        continue;
      }
      ++outcomes[code];
      if (code == 0 && value != ValueOf(name_of('r', i), kValueSize)) {
        ADD_FAILURE() << "iteration " << i << ": a value of " << value.size() << " bytes that is not the row's own";
      }
    }
    writing.join();
    for (const std::string& failure : writer_failures) ADD_FAILURE() << "the writer: " << failure;
    for (const auto& [code, count] : outcomes) {
      EXPECT_TRUE(code == 0 || code == 20790) << count << " reads ended with " << code;
    }
    if (Session2->InTransaction()) Session2->Rollback();
  }
}

}  // namespace vlr::tables_test::memory_table_blob_test
