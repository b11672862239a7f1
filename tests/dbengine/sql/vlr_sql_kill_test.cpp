// A writer killed at any instant: a second process changes a container
// file through SQL and the table component (transactions over three tables,
// changes outside transactions, BLOB values of several megabytes replaced
// in a transaction, CREATE and DROP TABLE, ALTER TABLE's rebuild, a compact)
// and is killed (SIGKILL) at a random moment. After each kill a new process
// opens the file, read-only first (the file must stay as it is) and then
// writable, and the whole database (every table, every row, every BLOB)
// equals a model of the steps acknowledged before the kill, or of those and
// the step in flight; no table is flagged.
//
// VLR_KILL_WRITER_RUNS sets the number of kills and asks for the long form,
// whose large BLOB values are of several megabytes; the default, 12 kills,
// keeps them to a few hundred kilobytes (still many pages and chains).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_local_session.h"
#include "dbengine/components/vlr_query.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "platform/rtl/crc32_table.h"
#include "platform/rtl/text.h"
#include "platform/win/file_faults.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"
#include "tests/dbengine/vlr_child_process.h"

namespace vlr {
namespace sql_kill_test {

using components_test::Bytes;
using components_test::kDataIndex;
using components_test::kDataTable;
using components_test::kFlags;
using components_test::kID;
using components_test::kVal;
using components_test::TTableCursor;

// Ids run from 1 to this count. It must be at least 2: Plan draws the other account of a transfer
// with pick(kAccounts - 1), and a count of 1 would take a remainder by zero.
constexpr int kAccounts = 5;
// Documents are named from "doc0" up. At least one must exist, since a transfer also counts up the
// Flags of "doc0".
constexpr int kDocuments = 3;
// Far more steps than a kill lets a writer reach, however fast the engine:
// a run whose writer finished them all tests no kill.
constexpr int kStepsPerRun = 40;

// The whole database as text, one line per table and one per row.
using TContents = std::vector<std::string>;

// Model and reader both put values through this, so a size and a checksum stand in for whole
// values in the compared text.
uint32_t Checksum(const Bytes& bytes) { return Crc32Update(0, bytes.data(), bytes.size()); }

// What a step does, drawn from the run's seed.
enum class TKind { Transfer, InsertLog, UpdateAccount, ReplaceDocument, CreateExtra, DropExtra, AddMemo, DropMemo,
                   Compact };

// Each kind reads only some fields: A is the account debited or set and also picks the document, B
// is the account credited, Amount the sum moved or the new balance, Id the log key, Seed and Size
// the new document value. The fault test fills steps by position, so the order of the fields
// matters.
struct TStep {
  TKind Kind = TKind::Transfer;
  int A = 0, B = 0, Amount = 0, Id = 0;
  uint32_t Seed = 0;
  size_t Size = 0;
};

// The model of the database.
struct TModel {
  std::map<int, int> Accounts;
  // Whether accounts has its third column. No step writes to that column, so one bool is enough:
  // while it exists, its value is null in every row.
  bool Memo = false;
  std::map<int, std::string> Log;
  std::map<std::string, std::pair<size_t, uint32_t>> Documents;  // size and checksum of Val
  // Kept apart from Documents because replacing a document's value must leave its Flags alone.
  // Contents looks ids up with at(), so each document needs an entry here.
  std::map<std::string, int> Flags;
  bool Extra = false;

  // Has to give the lines Read gives, in the same order and form, because the two are compared as
  // text. No line is made for a row of EXTRA or a flagged table, so either one in the file shows
  // up as a difference.
  TContents Contents() const {
    TContents lines;
    // EXTRA stands first because Read sorts the names by their bytes, where capitals come before
    // small letters.
    lines.push_back(Extra ? "tables: EXTRA accounts log tblData tblSetting" : "tables: accounts log tblData tblSetting");
    for (const auto& [id, balance] : Accounts) {
      lines.push_back("accounts " + std::to_string(id) + " " + std::to_string(balance) + (Memo ? " memo:<null>" : ""));
    }
    for (const auto& [id, note] : Log) lines.push_back("log " + std::to_string(id) + " " + note);
    for (const auto& [id, value] : Documents) {
      lines.push_back("tblData " + id + " " + std::to_string(value.first) + " " + std::to_string(value.second) + " " +
                      std::to_string(Flags.at(id)));
    }
    return lines;
  }
};

// Bytes no compressor shrinks, eight at a time (megabytes of them under the
// sanitizers).
Bytes Noise(size_t size, uint32_t seed) {
  // The shifts and XORs below would stay at zero for ever if they began there. The seed alters
  // only the low 32 bits of the constant, so the state is never zero, even for seed 0.
  uint64_t state = 0x9E3779B97F4A7C15ull ^ seed;
  Bytes bytes(size);
  for (size_t i = 0; i < size; i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // The last copy is cut to what is left: a size of 3001 takes 375 copies of eight bytes and
    // then one of a single byte.
    std::memcpy(bytes.data() + i, &state, std::min<size_t>(8, size - i));
  }
  return bytes;
}

// The long form (VLR_KILL_WRITER_RUNS set); the writer, a child process,
// inherits the setting.
bool LongRun() { return std::getenv("VLR_KILL_WRITER_RUNS") != nullptr; }

// Parent and writer each call this with the same seed and must get the same steps, because only
// the seed passes between them. An added, removed or reordered draw changes every later step,
// which is harmless only while both processes run the same build and see the same LongRun setting.
std::vector<TStep> Plan(uint32_t seed) {
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  std::vector<TStep> steps;
  // These follow the tables as the plan goes on, so that a DROP comes only after its CREATE or ADD
  // and neither is planned twice in a row.
  bool extra = false, memo = false;
  int next_log = 1;
  for (int s = 0; s < kStepsPerRun; ++s) {
    TStep step;
    const int roll = pick(20);
    if (roll < 5) {
      step.Kind = TKind::Transfer;
    } else if (roll < 8) {
      step.Kind = TKind::InsertLog;
    } else if (roll < 11) {
      step.Kind = TKind::UpdateAccount;
    } else if (roll < 15) {
      step.Kind = TKind::ReplaceDocument;
    } else if (roll < 17) {
      step.Kind = extra ? TKind::DropExtra : TKind::CreateExtra;
      extra = !extra;
    } else if (roll < 19) {
      step.Kind = memo ? TKind::DropMemo : TKind::AddMemo;
      memo = !memo;
    } else {
      step.Kind = TKind::Compact;
    }
    step.A = 1 + pick(kAccounts);
    // Never the same account as A: with A = 5 the draw of 0 to 3 gives (5 to 8) % 5 = 0 to 3, so B
    // is 1 to 4; with A = 1, B is 2 to 5.
    step.B = 1 + (step.A + pick(kAccounts - 1)) % kAccounts;
    step.Amount = 1 + pick(50);
    step.Id = next_log;
    // Only the kinds that insert into log use up an id, so the ids there have no gaps and never
    // break the primary key.
    if (step.Kind == TKind::Transfer || step.Kind == TKind::InsertLog) ++next_log;
    step.Seed = static_cast<uint32_t>(random());
    // Large now and then (several megabytes in the long form), else a few
    // pages.
    const size_t large = LongRun() ? (2u << 20) + static_cast<size_t>(pick(1 << 20))
                                   : (200u << 10) + static_cast<size_t>(pick(100 << 10));
    step.Size = pick(3) == 0 ? large : static_cast<size_t>(pick(20000));
    steps.push_back(step);
  }
  return steps;
}

// With three documents, accounts 1 to 5 map to doc1, doc2, doc0, doc1 and doc2.
std::string DocumentId(const TStep& step) { return "doc" + std::to_string(step.A % kDocuments); }

// The model's counterpart of Perform: a change to what a step does in one must be made in the
// other, or the expected contents no longer match the file.
void Apply(TModel& model, const TStep& step) {
  switch (step.Kind) {
    case TKind::Transfer:
      model.Accounts[step.A] -= step.Amount;
      model.Accounts[step.B] += step.Amount;
      model.Log[step.Id] = "transfer";
      // The third table of the transaction. If only part of a transfer survived, the balances, the
      // log and this count would disagree with both expected states.
      ++model.Flags["doc0"];
      break;
    case TKind::InsertLog:
      model.Log[step.Id] = "note";
      break;
    case TKind::UpdateAccount:
      model.Accounts[step.A] = step.Amount;
      break;
    case TKind::ReplaceDocument: {
      // The bytes are made again from seed and size, so the model needs no copy of what the writer
      // stored.
      const Bytes value = Noise(step.Size, step.Seed);
      model.Documents[DocumentId(step)] = {value.size(), Checksum(value)};
      break;
    }
    case TKind::CreateExtra:
    case TKind::DropExtra:
      model.Extra = step.Kind == TKind::CreateExtra;
      break;
    case TKind::AddMemo:
    case TKind::DropMemo:
      model.Memo = step.Kind == TKind::AddMemo;
      break;
    // A compact must not change any contents, so the states before and after this step are equal.
    case TKind::Compact:
      break;
  }
}

// Must describe just what MakeBase writes: balances of 100, an empty log, and documents of 3000
// bytes made from seeds 0, 1 and 2 with Flags 0.
TModel BaseModel() {
  TModel model;
  for (int id = 1; id <= kAccounts; ++id) model.Accounts[id] = 100;
  for (int d = 0; d < kDocuments; ++d) {
    const Bytes value = Noise(3000, static_cast<uint32_t>(d));
    model.Documents["doc" + std::to_string(d)] = {value.size(), Checksum(value)};
    model.Flags["doc" + std::to_string(d)] = 0;
  }
  return model;
}

void UseFile(TVLRDatabase& database, const WideString& file, const char* alias) {
  database.SetDatabaseName(alias);
  database.SetDatabaseFileName(file);
}

// The query finds its database by alias, so a component of that name has to be open. Statements
// run under the alias of a component with a transaction open belong to that transaction.
void Run(const char* alias, const std::string& statement) {
  TVLRQuery query;
  query.SetDatabaseName(alias);
  query.SQL().Add(Utf8ToWide(statement));
  query.ExecSQL();
}

// The cast is to a reference, so a session of another type throws std::bad_cast instead of giving
// null.
TVLRLocalSession& SessionOf(TVLRDatabase& database) { return dynamic_cast<TVLRLocalSession&>(*database.Handle()); }

// The database as a new process reads it; failure flags of any table are
// reported as a line of their own.
TContents Read(const WideString& file, bool read_only) {
  TVLRDatabase database;
  UseFile(database, file, "reader");
  database.SetReadOnly(read_only);
  database.Open();
  TContents lines;
  TVLRWideStringList tables(0, 16, 16);
  database.GetTablesList(&tables);
  std::vector<std::string> names;
  for (int32_t i = 0; i < tables.Count(); ++i) names.push_back(WideToUtf8(tables.GetStrings(i)));
  // The model writes the names in sorted order, so the order in which the database lists them must
  // not matter.
  std::sort(names.begin(), names.end());
  std::string line = "tables:";
  for (const std::string& name : names) line += " " + name;
  lines.push_back(line);
  for (const std::string& name : names) {
    // The model has no such line, so a single flagged table makes the text differ from both
    // expected states.
    if (database.GetTableState(Utf8ToWide(name)).TableFailureFlags != 0) lines.push_back("flagged " + name);
  }
  TVLRLocalSession& session = SessionOf(database);
  {
    TTableCursor accounts(session, u"accounts");
    std::map<int, std::string> rows;
    // The base table has two columns, so a third one means that the Memo column is there.
    const bool memo = accounts->FieldDefs().Count() > 2;
    while (accounts.Next()) {
      rows[accounts.Integer(0).value_or(-1)] = std::to_string(accounts.Integer(1).value_or(-1)) +
                                               (memo ? " memo:" + accounts.Text(2).value_or("<null>") : "");
    }
    for (const auto& [id, text] : rows) lines.push_back("accounts " + std::to_string(id) + " " + text);
  }
  {
    TTableCursor log(session, u"log");
    // Collected in a map so that the lines come out by id, whatever order the cursor gives the
    // rows in.
    std::map<int, std::string> rows;
    while (log.Next()) rows[log.Integer(0).value_or(-1)] = log.Text(1).value_or("<null>");
    for (const auto& [id, note] : rows) lines.push_back("log " + std::to_string(id) + " " + note);
  }
  {
    TTableCursor data(session, kDataTable);
    std::map<std::string, std::string> rows;
    while (data.Next()) {
      const Bytes value = data.BLOB(kVal);
      rows[data.Text(kID).value_or("<null>")] = std::to_string(value.size()) + " " +
                                                std::to_string(Checksum(value)) + " " +
                                                std::to_string(data.Integer(kFlags).value_or(-1));
    }
    for (const auto& [id, text] : rows) lines.push_back("tblData " + id + " " + text);
  }
  // Opened only if listed, as the table exists only between a CreateExtra and a DropExtra step.
  if (std::find(names.begin(), names.end(), "EXTRA") != names.end()) {
    TTableCursor extra(session, u"EXTRA");
    while (extra.Next()) {
      lines.push_back("EXTRA " + std::to_string(extra.Integer(0).value_or(-1)) + " " +
                      std::to_string(extra.Integer(1).value_or(-1)));
    }
  }
  database.Close();
  return lines;
}

std::string Text(const TContents& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The base file: the container's tables, accounts and log.
void MakeBase(const WideString& file) {
  components_test::CreateContainerFile(file);
  TVLRDatabase database;
  UseFile(database, file, "maker");
  database.Open();
  Run("maker", "CREATE TABLE accounts (ID INTEGER NOT NULL, Balance INTEGER, PRIMARY KEY (ID))");
  Run("maker", "CREATE TABLE log (ID INTEGER NOT NULL, Note VARCHAR(40), PRIMARY KEY (ID))");
  for (int id = 1; id <= kAccounts; ++id) {
    Run("maker", "INSERT INTO accounts VALUES (" + std::to_string(id) + ", 100)");
  }
  {
    // The cursor has a scope of its own so that it is gone before the database closes.
    TTableCursor data(SessionOf(database), kDataTable);
    for (int d = 0; d < kDocuments; ++d) {
      // A failed ASSERT returns from this function only, and the caller goes on. The kill test
      // therefore compares the finished base file with BaseModel before using it.
      ASSERT_EQ(data.InsertContent("doc" + std::to_string(d), Noise(3000, static_cast<uint32_t>(d)), 0), 0);
    }
  }
  database.Close();
}

// Runs one step in the writer's database.
void Perform(TVLRDatabase& database, const TStep& step) {
  const std::string a = std::to_string(step.A), b = std::to_string(step.B), amount = std::to_string(step.Amount);
  switch (step.Kind) {
    case TKind::Transfer:
      // One transaction over three tables: after a kill, either all four statements show or none
      // does.
      database.StartTransaction();
      Run("writer", "UPDATE accounts SET Balance = Balance - " + amount + " WHERE ID = " + a);
      Run("writer", "UPDATE accounts SET Balance = Balance + " + amount + " WHERE ID = " + b);
      Run("writer", "INSERT INTO log (ID, Note) VALUES (" + std::to_string(step.Id) + ", 'transfer')");
      Run("writer", "UPDATE tblData SET Flags = Flags + 1 WHERE ID = 'doc0'");
      database.Commit(false);
      break;
    case TKind::InsertLog:
      Run("writer", "INSERT INTO log (ID, Note) VALUES (" + std::to_string(step.Id) + ", 'note')");
      break;
    case TKind::UpdateAccount:
      Run("writer", "UPDATE accounts SET Balance = " + amount + " WHERE ID = " + a);
      break;
    case TKind::ReplaceDocument: {
      database.StartTransaction();
      {
        TTableCursor data(SessionOf(database), kDataTable);
        // Refusals come back as return values here. They are thrown so that the writer does not
        // acknowledge the step and the fault test counts it as failed.
        if (!data.FindKey(kDataIndex, {DocumentId(step)})) throw std::runtime_error("no document");
        if (data.Update({}, {{kVal, Noise(step.Size, step.Seed)}}) != 0) throw std::runtime_error("update refused");
      }
      database.Commit(false);
      break;
    }
    case TKind::CreateExtra:
      Run("writer", "CREATE TABLE EXTRA (ID INTEGER, V INTEGER)");
      break;
    case TKind::DropExtra:
      Run("writer", "DROP TABLE EXTRA");
      break;
    case TKind::AddMemo:
      Run("writer", "ALTER TABLE accounts ADD (Memo VARCHAR(20))");
      break;
    case TKind::DropMemo:
      Run("writer", "ALTER TABLE accounts DROP (Memo)");
      break;
    case TKind::Compact:
      // The database is closed before the switch to exclusive use, then opened again in shared
      // mode because the next step expects it open.
      database.Close();
      database.SetExclusive(true);
      database.CompactDatabase();
      database.SetExclusive(false);
      database.Open();
      break;
  }
}

TEST(SqlKillTest, AKilledWriterLeavesTheDatabaseAtAnAcknowledgedStateOrTheOneInFlight) {
  storage_test::TTestFolder folder;
  const WideString file = folder.WidePath("db.vdb");
  const std::string base_path = folder.Path("base.vdb");
  {
    sql_test::TSQLEngineScope engine;
    MakeBase(folder.WidePath("base.vdb"));
    ASSERT_EQ(Text(Read(folder.WidePath("base.vdb"), true)), Text(BaseModel().Contents()));
  }
  // Kept in memory so that each run starts from the same bytes without building the tables again.
  const storage_test::TBytes base = storage_test::ReadAll(base_path);
  const char* runs_setting = std::getenv("VLR_KILL_WRITER_RUNS");
  const int runs = runs_setting != nullptr ? std::atoi(runs_setting) : 12;
  // A fixed seed, so each execution uses the same plans, targets and delays; where in a step the
  // kill lands still depends on timing.
  std::mt19937 random(20261217);
  std::map<std::string, int> figures;
  for (int run = 0; run < runs; ++run) {
    const uint32_t seed = random();
    SCOPED_TRACE("run " + std::to_string(run) + ", seed " + std::to_string(seed));
    // A journal from the last run belongs to that run's file, not to the fresh copy written next.
    std::filesystem::remove(folder.Path("db.vdb-journal"));
    storage_test::WriteAll(folder.Path("db.vdb"), base);
    // The temporary stream closes at the end of this statement, so the seed is in the file before
    // the writer starts.
    std::ofstream(folder.Path("seed.txt")) << seed;
    const std::vector<TStep> steps = Plan(seed);
    // The parent waits for 0 to 3 finished steps and then up to 60 ms more, so kills fall early
    // and late in a plan and at different points within a step.
    const int target = static_cast<int>(random() % 4);
    const auto delay = std::chrono::microseconds(random() % 60000);
    int acknowledged = 0;
    {
      test_util::TChildRun child("SqlKillTest.DISABLED_Writer", folder.Path(), folder.Path("child-output.txt"));
      ASSERT_EQ(child.Receive(), 'R');
      while (acknowledged < target && child.Receive() == 'A') ++acknowledged;
      std::this_thread::sleep_for(delay);
      // Acknowledgements sent before the kill may still be unread. The loop after this takes them
      // in; without it the model could lag by several steps, and a correct file would look wrong.
      child.Kill();
      while (child.Receive() == 'A') ++acknowledged;
    }
    // Also keeps the index of the step in flight, used below, inside the plan.
    ASSERT_LT(acknowledged, kStepsPerRun) << "the writer ran out of steps";
    TModel before = BaseModel();
    for (int s = 0; s < acknowledged; ++s) Apply(before, steps[static_cast<size_t>(s)]);
    // The writer may finish a step and die before its byte is sent, so the state with one more
    // step is as valid as the acknowledged one.
    TModel after = before;
    Apply(after, steps[static_cast<size_t>(acknowledged)]);
    const std::string expected_before = Text(before.Contents()), expected_after = Text(after.Contents());
    sql_test::TSQLEngineScope engine;
    // File and journal are looked at before any open, so they show what the kill left and not what
    // an open made of it.
    const storage_test::TBytes killed = storage_test::ReadAll(folder.Path("db.vdb"));
    const bool journal_left = std::filesystem::exists(folder.Path("db.vdb-journal")) &&
                              std::filesystem::file_size(folder.Path("db.vdb-journal")) > 0;
    // Read-only has to come first: it leaves the file alone, so the writable open still meets the
    // file as the kill left it.
    for (const bool read_only : {true, false}) {
      SCOPED_TRACE(read_only ? "read-only" : "writable");
      std::string seen;
      try {
        seen = Text(Read(file, read_only));
      } catch (const std::exception& e) {
        // An exception becomes text that equals neither state, so a file that cannot be opened is
        // reported below with both expected states.
        seen = std::string("error: ") + e.what();
      }
      // When the step in flight changes nothing, as a compact does, both texts are equal and the
      // run counts as acknowledged.
      if (seen == expected_before) {
        ++figures[read_only ? "read-only: acknowledged" : "writable: acknowledged"];
      } else if (seen == expected_after) {
        ++figures[read_only ? "read-only: in flight" : "writable: in flight"];
      } else {
        ADD_FAILURE() << "after " << acknowledged << " steps (the next "
                      << static_cast<int>(steps[static_cast<size_t>(acknowledged)].Kind) << ") the database holds\n"
                      << seen << "which is neither\n"
                      << expected_before << "nor\n"
                      << expected_after;
      }
      // A read-only open never changes the file.
      if (read_only) {
        EXPECT_EQ(storage_test::ReadAll(folder.Path("db.vdb")), killed);
      }
    }
    ++figures[std::string("step in flight: kind ") +
              std::to_string(static_cast<int>(steps[static_cast<size_t>(acknowledged)].Kind))];
    if (journal_left) ++figures["a journal was left"];
    if (::testing::Test::HasFailure()) break;
  }
  std::printf("kills %d\n", runs);
  for (const auto& [what, count] : figures) std::printf("  %s: %d\n", what.c_str(), count);
}

// Each write and each flush of a change failing in turn, for each kind of
// change: the database, opened again, holds everything from before the
// change or everything after it, and no table is flagged.
TEST(SqlKillTest, AWriteOrFlushThatFailsLeavesTheDatabaseBeforeOrAfterTheChange) {
  storage_test::TTestFolder folder;
  const WideString file = folder.WidePath("db.vdb");
  {
    sql_test::TSQLEngineScope engine;
    MakeBase(folder.WidePath("base.vdb"));
  }
  const storage_test::TBytes base = storage_test::ReadAll(folder.Path("base.vdb"));
  // Moves 30 from account 1 to account 2, so the state after it has balances of 70 and 130, a log
  // row 1 and Flags 1 on doc0.
  TStep transfer{TKind::Transfer, 1, 2, 30, 1, 0, 0};
  // A = 1 picks doc1, which gets 70000 bytes made from seed 77.
  TStep document{TKind::ReplaceDocument, 1, 0, 0, 0, 77, 70000};
  TStep create{TKind::CreateExtra};
  TStep alter{TKind::AddMemo};
  TStep insert{TKind::InsertLog, 0, 0, 0, 5};
  std::vector<TStep> steps = {transfer, document, create, insert};
  // VLR_KILL_WRITER_RUNS asks for the long form: the rebuild too.
  if (LongRun()) steps.push_back(alter);
  std::map<std::string, int> figures;
  for (const TStep& step : steps) {
    TModel before = BaseModel();
    TModel after = before;
    Apply(after, step);
    const std::string expected_before = Text(before.Contents()), expected_after = Text(after.Contents());
    for (const TFileOperation operation : {TFileOperation::Write, TFileOperation::Flush}) {
      // Has no upper bound of its own: the break below ends it once the step makes fewer than nth
      // such operations.
      for (int nth = 1;; ++nth) {
        SCOPED_TRACE("step " + std::to_string(static_cast<int>(step.Kind)) +
                     (operation == TFileOperation::Write ? ", write " : ", flush ") + std::to_string(nth));
        std::filesystem::remove(folder.Path("db.vdb-journal"));
        storage_test::WriteAll(folder.Path("db.vdb"), base);
        sql_test::TSQLEngineScope engine;
        bool failed = false;
        {
          TVLRDatabase database;
          UseFile(database, file, "writer");
          // Opened before the fault scope begins, so that nth counts only the operations of the
          // step itself.
          database.Open();
          {
            TFileFaultScope faults({{operation, nth}});
            try {
              Perform(database, step);
            } catch (const std::exception&) {
              failed = true;
            }
            // A step that succeeds although its nth operation took place does not end the loop;
            // its result is still checked below.
            if (!failed && faults.Count(operation) < nth) break;  // no such write or flush
          }
          // The faults are over by now, but closing after a failed change may itself throw. What
          // counts is the state read back next.
          try {
            database.Close();
          } catch (const std::exception&) {
          }
        }
        const std::string seen = Text(Read(file, false));
        if (seen == expected_before) {
          ++figures["before"];
        } else if (seen == expected_after) {
          ++figures["after"];
        } else {
          ADD_FAILURE() << (failed ? "failed" : "succeeded") << ", the database holds\n"
                        << seen << "which is neither\n"
                        << expected_before << "nor\n"
                        << expected_after;
        }
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
  std::printf("injected faults: database before the change %d, after it %d\n", figures["before"], figures["after"]);
}

// The writer: runs the planned steps, one byte to the parent after each,
// until it is killed.
TEST(SqlKillTest, DISABLED_Writer) {
  const std::optional<test_util::TParentLink> link = test_util::ParentLink();
  // Without a parent there is no folder to work in and nobody to do the killing.
  if (!link) GTEST_SKIP() << "run by the test above";
  ::alarm(120);
  uint32_t seed = 0;
  std::ifstream(link->Target + "/seed.txt") >> seed;
  sql_test::TSQLEngineScope engine;
  TVLRDatabase database;
  UseFile(database, Utf8ToWide(link->Target + "/db.vdb"), "writer");
  database.Open();
  // Sent only once the database is open, so the parent's delay runs against the steps and not
  // against start-up.
  link->Send('R');
  for (const TStep& step : Plan(seed)) {
    Perform(database, step);
    // Goes out only after the step has returned, in a transaction's case after its commit. The
    // parent relies on this when it demands that each acknowledged step be in the file.
    link->Send('A');
  }
  // Stays alive after the last step so that the parent's kill ends it, not a normal exit that
  // would close the database. pause returns after a handled signal, hence the loop.
  for (;;) ::pause();
}

}  // namespace sql_kill_test
}  // namespace vlr
