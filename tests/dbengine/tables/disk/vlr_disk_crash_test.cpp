// The crash test of the disk tables: a child process changes two tables with
// BLOBs, outside and inside transactions (which span both tables), and
// reports each change it has finished; the parent kills it at a random
// point, then reopens the file: no table's failure bit is set, and both
// tables together equal a model replayed from the same seed, at the
// acknowledged step or at the one in flight. This covers a killed process;
// the journal's flushes cover a power loss.
//
// The child is a fork of the test program, taken while the parent holds no
// database open and runs no other thread; it opens the file itself.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "tests/dbengine/tables/disk/disk_table_fixture.h"

namespace vlr::disk_test {
namespace {

constexpr int kTables = 2;
const char16_t* const kTableNames[kTables] = {u"ALPHA", u"BETA"};
// Short runs: the kill comes within the first few steps, at a random
// moment of a step (a step takes some milliseconds).
constexpr int kStepsPerRun = 8;
constexpr size_t kKillWithin = 5;
constexpr int kSpinMicroseconds = 15000;

struct TRow {
  int32_t Id = 0;
  std::string Name;
  Bytes Value;
  bool operator==(const TRow&) const = default;
};
// A table's rows by id.
using TTableModel = std::map<int32_t, TRow>;

enum class TOpKind { Insert, Update, Delete };
struct TOp {
  int Table = 0;
  TOpKind Kind = TOpKind::Insert;
  TRow Row;  // the new row (insert, update) or the row's id (delete)
  std::string OldName;  // update, delete: the row's name before
};
// One acknowledged step: a change outside a transaction, or a transaction
// ended by a commit or a rollback.
struct TStep {
  bool InTransaction = false;
  bool RolledBack = false;
  std::vector<TOp> Ops;
};

void Apply(TTableModel (&tables)[kTables], const TOp& op) {
  TTableModel& rows = tables[op.Table];
  if (op.Kind == TOpKind::Delete) {
    rows.erase(op.Row.Id);
  } else {
    rows[op.Row.Id] = op.Row;
  }
}

// The steps of a run, drawn from seed. Changes inside a transaction see the
// transaction's own earlier changes; nothing ever fails.
std::vector<TStep> Plan(uint32_t seed) {
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  static constexpr size_t kSizes[] = {0, 1, 200, 4096, 9000};
  TTableModel tables[kTables];
  int32_t next_id = 1;
  int renames = 0;
  std::vector<TStep> steps;
  auto draw = [&](TTableModel (&model)[kTables]) {
    TOp op;
    op.Table = pick(kTables);
    TTableModel& rows = model[op.Table];
    const int kind = rows.empty() ? 0 : pick(10);
    if (kind < 5) {
      op.Kind = TOpKind::Insert;
      op.Row.Id = next_id++;
    } else {
      auto row = rows.begin();
      std::advance(row, pick(static_cast<int>(rows.size())));
      op.Kind = kind < 8 ? TOpKind::Update : TOpKind::Delete;
      op.Row.Id = row->first;
      op.OldName = row->second.Name;
    }
    if (op.Kind != TOpKind::Delete) {
      // Names are unique and sort alike in bytes and in the index.
      char name[32];
      std::snprintf(name, sizeof name, "r%05d-%04d", op.Row.Id, renames++);
      op.Row.Name = name;
      op.Row.Value = Noise(kSizes[pick(5)], random());
    }
    Apply(model, op);
    return op;
  };
  for (int s = 0; s < kStepsPerRun; ++s) {
    TStep step;
    step.InTransaction = pick(3) == 0;
    if (!step.InTransaction) {
      step.Ops.push_back(draw(tables));
    } else {
      TTableModel working[kTables] = {tables[0], tables[1]};
      const int count = 1 + pick(4);
      for (int i = 0; i < count; ++i) step.Ops.push_back(draw(working));
      step.RolledBack = pick(5) == 0;
      if (!step.RolledBack) {
        for (int t = 0; t < kTables; ++t) tables[t] = working[t];
      }
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

// The tables after the first done steps.
void Replay(const std::vector<TStep>& steps, size_t done, TTableModel (&tables)[kTables]) {
  for (size_t s = 0; s < done && s < steps.size(); ++s) {
    if (steps[s].RolledBack) continue;
    for (const TOp& op : steps[s].Ops) Apply(tables, op);
  }
}

class CrashTest : public DiskTableTest {
 protected:
  // What a reader sees of one table: its rows in storage order and in the
  // order of "idx", each with its BLOB.
  struct TSeen {
    std::vector<TRow> ByStorage;
    std::vector<TRow> ByIndex;
  };

  static TRow Current(TVLRDiskTableData& table, TVLRCursor& cursor) {
    TRow row;
    row.Id = Id(cursor);
    row.Name = Text(cursor, cursor.CurrentRecordBuffer(), kName);
    row.Value = ReadBLOB(table, cursor);
    return row;
  }
  static std::vector<TRow> Walk(TVLRDiskTableData& table, TLocalCursor& cursor, int32_t index_id) {
    cursor.SetIndexID(index_id);
    cursor.FirstPosition = true;
    cursor.LastPosition = false;
    std::vector<TRow> rows;
    while (table.GetRecordBuffer(cursor, grmNext) == grrOK) rows.push_back(Current(table, cursor));
    return rows;
  }
  TSeen Read(TDiskProcess& reader, TVLRBaseSession& session, const char16_t* table_name) {
    TLocalCursor& cursor = reader.NewCursor(session, table_name);
    TVLRDiskTableData& table = reader.Open(cursor);
    TSeen seen;
    seen.ByStorage = Walk(table, cursor, -1);  // no index: storage order
    seen.ByIndex = Walk(table, cursor, table.IndexManager()->IndexDefs().GetDefByName(u"idx")->ObjectID());
    reader.CloseCursor(cursor);
    return seen;
  }
  static std::string Describe(const std::vector<TRow>& rows) {
    std::string text;
    for (const TRow& row : rows) {
      text += std::to_string(row.Id) + " " + row.Name + " " + std::to_string(row.Value.size()) + " bytes " +
              std::to_string(std::hash<std::string>{}(std::string(row.Value.begin(), row.Value.end())) % 1000) + "; ";
    }
    return text;
  }
  static std::string Describe(const TTableModel& model) {
    std::map<std::string, TRow> by_name;
    for (const auto& [id, row] : model) by_name[row.Name] = row;
    std::vector<TRow> rows;
    for (const auto& [name, row] : by_name) rows.push_back(row);
    return Describe(rows);
  }
  static bool Matches(const TSeen& seen, const TTableModel& model) {
    std::vector<TRow> by_id;
    std::map<std::string, TRow> by_name;
    for (const auto& [id, row] : model) {
      by_id.push_back(row);
      by_name[row.Name] = row;
    }
    std::vector<TRow> stored = seen.ByStorage;
    std::sort(stored.begin(), stored.end(), [](const TRow& a, const TRow& b) { return a.Id < b.Id; });
    std::vector<TRow> indexed;
    for (const auto& [name, row] : by_name) indexed.push_back(row);
    return stored == by_id && seen.ByIndex == indexed;
  }

  // The child: runs the steps, writing one byte to ack after each; never
  // returns.
  [[noreturn]] void RunChild(const std::vector<TStep>& steps, int ack) {
    ::alarm(30);
    try {
      TDiskProcess process(path, options);
      auto& session = process.Connect();
      TLocalCursor* cursors[kTables];
      TVLRDiskTableData* tables[kTables];
      for (int t = 0; t < kTables; ++t) {
        cursors[t] = &process.NewCursor(session, kTableNames[t]);
        tables[t] = &process.Open(*cursors[t]);
      }
      for (const TStep& step : steps) {
        if (step.InTransaction) session.StartTransaction();
        for (const TOp& op : step.Ops) Run(*tables[op.Table], *cursors[op.Table], op);
        if (step.InTransaction) {
          if (step.RolledBack) {
            session.Rollback();
          } else {
            session.Commit(false);
          }
        }
        const char byte = 'A';
        if (::write(ack, &byte, 1) != 1) ::_exit(4);
      }
      for (;;) ::pause();  // the parent kills it before it gets here
    } catch (const EVLRException& e) {
      std::fprintf(stderr, "child: %s\n", U8(e.Message()).c_str());
    } catch (...) {
      std::fprintf(stderr, "child: unknown failure\n");
    }
    ::_exit(3);
  }
  static void Run(TVLRDiskTableData& table, TLocalCursor& cursor, const TOp& op) {
    if (op.Kind == TOpKind::Insert) {
      if (!Insert(table, cursor, op.Row.Id, op.Row.Name, op.Row.Value)) throw std::runtime_error("insert refused");
      return;
    }
    if (!FindByName(table, cursor, op.OldName)) throw std::runtime_error("row not found");
    if (op.Kind == TOpKind::Delete) {
      if (!table.DeleteRecord(cursor)) throw std::runtime_error("delete refused");
      return;
    }
    table.EditRecord(cursor);
    std::copy_n(cursor.CurrentRecordBuffer(), cursor.RecordBufferSize(), cursor.EditRecordBuffer());
    SetText(cursor, cursor.CurrentRecordBuffer(), kName, op.Row.Name);
    auto stream = table.InternalCreateBlobStream(cursor, true, kData, bomWrite);
    stream->SetSize(0);  // an empty value too replaces the old one
    if (!op.Row.Value.empty()) stream->Write(op.Row.Value.data(), static_cast<int32_t>(op.Row.Value.size()));
    table.WriteBLOBFieldToRecordBuffer(cursor, kData, *stream);
    if (!table.UpdateRecord(cursor)) throw std::runtime_error("update refused");
  }
};

TEST_F(CrashTest, AKilledWriterLeavesBothTablesWithAClearBitAtAnAcknowledgedStateOrTheOneInFlight) {
  // A run (fork, a few steps, kill, reopen, read) takes about 0.2 s, so the
  // suite kills 60 times; VLR_CRASH_RUNS=200 gives the full count.
  const char* runs_setting = std::getenv("VLR_CRASH_RUNS");
  const int runs = runs_setting ? std::atoi(runs_setting) : 60;
  {
    auto creator = NewProcess();
    auto& session = creator->Connect();
    CreateContentTable(*creator, session, kTableNames[0], acaZLIB);
    CreateContentTable(*creator, session, kTableNames[1], acaNone);
  }
  const std::string file = folder_.Path("content.vdb");
  const auto empty_file = storage_test::ReadAll(file);
  std::mt19937 random(20261215);
  int bits_left_set = 0;
  int at_acknowledged = 0;
  int one_past = 0;
  for (int run = 0; run < runs; ++run) {
    const uint32_t seed = random();
    SCOPED_TRACE("run " + std::to_string(run) + ", seed " + std::to_string(seed));
    storage_test::WriteAll(file, empty_file);
    const std::vector<TStep> steps = Plan(seed);
    const size_t target = random() % kKillWithin;
    const auto spin = std::chrono::microseconds(random() % kSpinMicroseconds);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_ends[0]);
      RunChild(steps, pipe_ends[1]);
    }
    ::close(pipe_ends[1]);
    size_t acknowledged = 0;
    char byte;
    while (acknowledged < target && ::read(pipe_ends[0], &byte, 1) == 1) ++acknowledged;
    // A random moment inside the following step(s).
    const auto until = std::chrono::steady_clock::now() + spin;
    while (std::chrono::steady_clock::now() < until) {
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    while (::read(pipe_ends[0], &byte, 1) == 1) ++acknowledged;
    ::close(pipe_ends[0]);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended by itself: " << status;

    TTableModel at[2][kTables];
    Replay(steps, acknowledged, at[0]);
    Replay(steps, acknowledged + 1, at[1]);
    auto reader = NewProcess();
    auto& session = reader->Connect();
    // Both tables at one of the two states, together.
    bool matches[2] = {true, true};
    std::string seen_text;
    for (int t = 0; t < kTables; ++t) {
      SCOPED_TRACE(U8(kTableNames[t]));
      if ((reader->Db->GetTableState(kTableNames[t]).TableFailureFlags & 1) != 0) {
        ++bits_left_set;
        ADD_FAILURE() << "the failure bit is left set";
      }
      try {
        const TSeen seen = Read(*reader, session, kTableNames[t]);
        for (int s = 0; s < 2; ++s) matches[s] = matches[s] && Matches(seen, at[s][t]);
        seen_text += Describe(seen.ByIndex) + "\n";
      } catch (const EVLRException& e) {
        ADD_FAILURE() << "a table cannot be read: " << U8(e.Message());
      }
    }
    if (matches[0]) {
      ++at_acknowledged;
    } else if (matches[1]) {
      ++one_past;
    } else {
      std::string models;
      for (int t = 0; t < kTables; ++t) models += Describe(at[0][t]) + " or " + Describe(at[1][t]) + "\n";
      ADD_FAILURE() << "the tables match neither " << acknowledged << " nor " << acknowledged + 1 << " steps:\n"
                    << seen_text << "against\n"
                    << models;
    }
    reader->Close();
    if (HasFatalFailure() || ::testing::Test::HasFailure()) break;
  }
  std::printf("crash runs %d: databases at the acknowledged state %d, one step further %d; failure bit left set %d\n",
              runs, at_acknowledged, one_past, bits_left_set);
}

}  // namespace
}  // namespace vlr::disk_test
