// A reader beside a writer of another process, under load: this process
// inserts, deletes and changes rows with BLOB values, in and outside
// transactions, while a second process finds rows by their key, opens their
// BLOBs and walks the index both ways. A run takes a few seconds;
// VLR_READER_WRITER_SECONDS asks for a longer one.
//
// Every value is Noise of its row's id, so a reader can tell a value of
// another row from its own; names stay unique, so a walk must see them in
// strict order.
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "tests/dbengine/tables/disk/disk_child_process.h"
#include "tests/dbengine/tables/disk/disk_table_fixture.h"

namespace vlr::disk_test {
namespace {

constexpr char kReaderReady = 'R';  // child: the table is open
constexpr char kStop = 'Q';         // parent: the run is over
constexpr int32_t kNames = 120;
// The engine's own lock wait: nothing here holds a lock nearly that long.
constexpr TVLRLockParams kLockWait{1000, 1};

std::string RowName(int32_t number) {
  std::string digits = std::to_string(number);
  return "N" + std::string(4 - digits.size(), '0') + digits;
}
size_t ValueSize(int32_t id) { return static_cast<size_t>((id * 7919) % 9000 + 1); }
Bytes RowBytes(int32_t id) { return Noise(ValueSize(id), static_cast<uint32_t>(id)); }

double RunSeconds() {
  const char* setting = std::getenv("VLR_READER_WRITER_SECONDS");
  const double seconds = setting != nullptr ? std::atof(setting) : 0;
  return seconds > 0 ? seconds : 3;
}

// Refusals by native code, printed as "code xN ...".
class TCodes {
 public:
  void Add(int32_t code) { ++FCounts[code]; }
  // The codes counted that are not among allowed, as Text gives them.
  std::string Unexpected(std::initializer_list<int32_t> allowed) const {
    std::ostringstream out;
    for (const auto& [code, count] : FCounts) {
      if (std::find(allowed.begin(), allowed.end(), code) == allowed.end()) out << code << " x" << count << " ";
    }
    return out.str();
  }
  std::string Text() const {
    std::ostringstream out;
    for (const auto& [code, count] : FCounts) out << code << " x" << count << " ";
    return out.str();
  }

 private:
  std::map<int32_t, int32_t> FCounts;
};

template <class Body>
bool Attempt(TCodes& codes, Body&& body) {
  try {
    body();
    return true;
  } catch (const EVLRException& e) {
    codes.Add(e.NativeError());
  }
  return false;
}

class ReaderWriterTest : public ProcessTest {
 protected:
  // Real time: the two processes' lock waits must be waits of one clock.
  ReaderWriterTest() {
    clock_.reset();
    NewFile("reader-writer.vdb");
  }

  // The index "idx" positioned on the first row of a name at or after name
  // (scGreaterEqual), not read yet.
  static bool FindFrom(TVLRDiskTableData& table, TVLRCursor& cursor, const std::string& name) {
    const auto* index = static_cast<const TVLRIndexDef*>(table.IndexManager()->IndexDefs().GetDefByName(u"idx"));
    cursor.SetIndexID(index->ObjectID());
    std::vector<uint8_t> key(static_cast<size_t>(cursor.RecordBufferSize()), 0);
    cursor.InternalInitRecord(key.data(), false);
    SetText(cursor, key.data(), kName, name);
    cursor.SetKeyBuffer(key.data());
    cursor.SetKeyFieldCount(1);
    const bool found = table.FindKey(cursor, scGreaterEqual);
    cursor.SetKeyBuffer(nullptr);
    return found;
  }
};

// The writer: this process.
TEST_F(ReaderWriterTest, AReaderOfAnotherProcessSeesOnlyWholeRowsWhileThisOneWrites) {
  auto process = NewProcess();
  process->LockParams = kLockWait;
  auto& session = process->Connect();
  CreateContentTable(*process, session);
  TLocalCursor& cursor = process->NewCursor(session, u"CONTENT");
  TVLRDiskTableData& table = process->Open(cursor);
  std::map<std::string, int32_t> rows;  // name -> id, as committed
  int32_t next_id = 1;
  for (int32_t n = 0; n < kNames; n += 2) {
    ASSERT_TRUE(Insert(table, cursor, next_id, RowName(n), RowBytes(next_id)));
    rows[RowName(n)] = next_id++;
  }
  TChildRun reader("ReaderWriterTest.DISABLED_ChildReadsWhileTheOtherWrites", U8(path), OutputPath());
  if (reader.Receive() != kReaderReady) {
    reader.Finish();
    FAIL() << "the second process did not open the table";
  }
  std::mt19937 random(20240611);
  TCodes refused;
  int64_t operations = 0;
  int64_t commits = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(RunSeconds());
  while (std::chrono::steady_clock::now() < end) {
    const bool in_transaction = random() % 3 == 0;
    std::map<std::string, int32_t> model = rows;
    if (in_transaction) session.StartTransaction();
    bool failed = false;
    const int32_t steps = in_transaction ? static_cast<int32_t>(random() % 4 + 1) : 1;
    for (int32_t step = 0; step < steps && !failed; ++step, ++operations) {
      const std::string name = RowName(static_cast<int32_t>(random() % kNames));
      const bool present = model.count(name) > 0;
      const int32_t id = next_id++;
      if (!present) {
        failed = !Attempt(refused, [&] { ASSERT_TRUE(Insert(table, cursor, id, name, RowBytes(id))); });
        if (!failed) model[name] = id;
        table.CancelRecord(cursor, true);
      } else if (random() % 2 == 0) {
        failed = !Attempt(refused, [&] {
          ASSERT_TRUE(FindByName(table, cursor, name));
          ASSERT_TRUE(table.DeleteRecord(cursor));
        });
        if (!failed) model.erase(name);
      } else {
        failed = !Attempt(refused, [&] {
          ASSERT_TRUE(FindByName(table, cursor, name));
          table.EditRecord(cursor);
          std::copy_n(cursor.CurrentRecordBuffer(), cursor.RecordBufferSize(), cursor.EditRecordBuffer());
          PutLE(cursor.CurrentRecordBuffer() + cursor.FieldDefs().GetDef(kId)->MemoryOffset(), id);
          auto stream = table.InternalCreateBlobStream(cursor, false, kData, bomWrite);
          const Bytes value = RowBytes(id);
          stream->Write(value.data(), static_cast<int32_t>(value.size()));
          table.WriteBLOBFieldToRecordBuffer(cursor, kData, *stream);
          ASSERT_TRUE(table.UpdateRecord(cursor));
        });
        if (!failed) model[name] = id;
        if (failed) table.CancelRecord(cursor, false);
      }
      ASSERT_FALSE(HasFatalFailure());
    }
    if (!in_transaction) {
      if (!failed) rows = model;
      continue;
    }
    if (failed || random() % 5 == 0) {
      session.Rollback();
    } else if (Attempt(refused, [&] { session.Commit(false); })) {
      rows = model;
      ++commits;
    }
  }
  reader.Send(kStop);
  reader.Finish();
  std::ifstream report(OutputPath());
  for (std::string line; std::getline(report, line);) {
    if (line.rfind("reader: ", 0) == 0) std::cout << line << std::endl;
  }
  std::cout << "writer: " << operations << " operations, " << commits << " commits; refused: " << refused.Text()
            << std::endl;
  // Only lock waits may run out (a loaded machine); nobody else edits or
  // deletes rows, so the writer's row locks are never refused (10583,
  // 10562).
  EXPECT_EQ(refused.Unexpected({10552, 10661, 10826, 11897, 11898, 11899}), "");
  // What the writer committed is what the table holds.
  std::map<std::string, int32_t> stored;
  if (FindFrom(table, cursor, RowName(0))) {
    for (TVLRGetRecordResult result = table.GetRecordBuffer(cursor, grmCurrent); result == grrOK;
         result = table.GetRecordBuffer(cursor, grmNext)) {
      stored[Text(cursor, cursor.CurrentRecordBuffer(), kName)] = Id(cursor);
    }
  }
  EXPECT_EQ(stored, rows);
}

// The reader: FindKey and the BLOB of the row found, walks of a few steps
// either way; until the parent says stop.
TEST_F(ReaderWriterTest, DISABLED_ChildReadsWhileTheOtherWrites) {
  const std::optional<TParentLink> link = ChildLink();
  if (!link) GTEST_SKIP() << "the second process of another test";
  path = Utf8ToWide(link->Target);
  auto process = NewProcess();
  process->LockParams = kLockWait;
  auto& session = process->Connect();
  TLocalCursor& cursor = process->NewCursor(session, u"CONTENT");
  TVLRDiskTableData& table = process->Open(cursor);
  link->Send(kReaderReady);
  std::mt19937 random(7);
  TCodes refused;
  int64_t values = 0;
  int64_t steps = 0;
  pollfd stop{link->FromParent, POLLIN, 0};
  while (::poll(&stop, 1, 0) == 0) {
    const std::string name = RowName(static_cast<int32_t>(random() % kNames));
    if (random() % 2 == 0) {
      Attempt(refused, [&] {
        if (!FindByName(table, cursor, name)) return;
        const int32_t id = Id(cursor);
        ASSERT_EQ(Text(cursor, cursor.CurrentRecordBuffer(), kName), name);
        const Bytes value = ReadBLOB(table, cursor);
        ASSERT_EQ(value, RowBytes(id)) << "the value of row " << name << " (" << id << ") is not its own";
        ++values;
      });
    } else {
      const TVLRGetRecordMode mode = random() % 2 == 0 ? grmNext : grmPrior;
      Attempt(refused, [&] {
        if (!FindFrom(table, cursor, name) || table.GetRecordBuffer(cursor, grmCurrent) != grrOK) return;
        std::string last = Text(cursor, cursor.CurrentRecordBuffer(), kName);
        for (int32_t step = 0; step < 8; ++step, ++steps) {
          const TVLRGetRecordResult result = table.GetRecordBuffer(cursor, mode);
          if (result == grrEOF || result == grrBOF) return;
          ASSERT_EQ(result, grrOK) << "a step from " << last;
          const std::string now = Text(cursor, cursor.CurrentRecordBuffer(), kName);
          ASSERT_TRUE(mode == grmNext ? now > last : now < last)
              << (mode == grmNext ? "next" : "prior") << " from " << last << " gave " << now;
          last = now;
        }
      });
    }
    if (HasFatalFailure()) break;
  }
  std::cout << "reader: " << values << " values, " << steps << " steps; refused: " << refused.Text() << std::endl;
  // A row changed since it was read is refused as such (20790), never
  // taken for a damaged file; besides, only lock waits may run out.
  EXPECT_EQ(refused.Unexpected({20790, 10629, 10661, 11894, 11896}), "");
}

}  // namespace
}  // namespace vlr::disk_test
