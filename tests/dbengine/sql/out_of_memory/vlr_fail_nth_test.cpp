// Database operations with each of their allocations failing in turn, on a
// database file and on an in-memory database, through the components a
// program uses (database component, queries): an insert, an update and a
// delete outside a transaction, a transaction committed and one rolled back,
// an index built and a query joining two tables with ORDER BY.
//
// For each operation a run without failures counts its allocations and
// gives the tables it leaves. Then for each chosen allocation the base
// database is made again and the operation runs with that allocation
// failing: the failure must reach the caller as an engine error with a code
// or as std::bad_alloc (a failure the engine absorbs must leave the result
// right), an open transaction is rolled back, and the database, opened
// again by a new component, holds the tables as they were before the
// operation or as the run without failures left them: no table flagged,
// every index in agreement with its table, and a repair of the file logs
// nothing. AddressSanitizer watches every run.
//
// VLR_OOM_EVERY=k fails every k-th allocation (1: every one); by default
// each operation fails at a few allocations spread over its count.
// VLR_OOM_REPORT=1 prints each operation's figures. To look at one case:
// VLR_OOM_OPERATION=<name> VLR_OOM_AT=<n>; VLR_OOM_TRACE=1 prints where each
// failed allocation was asked for, and VLR_OOM_LEAKS=1 looks for lost blocks
// after each run.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_query.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_exception.h"
#include "platform/db/field.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/out_of_memory/vlr_alloc_faults.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"

namespace vlr {
namespace fail_nth_test {

using oom_test::TAllocFaultScope;
using Rows = std::vector<std::string>;
// Each table's rows, and each table's index names, by name.
using TSnapshot = std::map<std::string, Rows>;

constexpr char kAlias[] = "OOMDB";
constexpr int32_t kARows = 8;
constexpr int32_t kBRows = 16;
const char* const kTables[] = {"A", "B"};

// ---- SQL through the components ----

// Queries and tables find their database component by name and kind: an
// in-memory one only when they are in memory too.
bool g_in_memory = false;

std::string FieldText(TField& field) { return field.IsNull() ? std::string("NULL") : WideToUtf8(field.AsString()); }

Rows QueryRows(const std::string& sql) {
  TVLRQuery query;
  query.SetInMemory(g_in_memory);
  query.SetDatabaseName(kAlias);
  query.SQL().Add(W(sql));
  query.Open();
  Rows rows;
  for (query.First(); !query.Eof(); query.Next()) {
    std::string row;
    for (int32_t i = 0; i < query.FieldCount(); ++i) row += (i > 0 ? "|" : "") + FieldText(*query.Fields()[i]);
    rows.push_back(row);
  }
  query.Close();
  return rows;
}

void Exec(const std::string& sql) {
  TVLRQuery query;
  query.SetInMemory(g_in_memory);
  query.SetDatabaseName(kAlias);
  query.SQL().Add(W(sql));
  query.ExecSQL();
}

// A BLOB literal of size bytes (hexadecimal), each byte from seed.
std::string BlobLiteral(int32_t size, int32_t seed) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (int32_t i = 0; i < size; ++i) {
    const int32_t byte = (seed * 31 + i / 7) & 0xFF;
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return "TOBLOB('" + hex + "', HEX)";
}

// The base state: A (kARows rows) and B (kBRows rows, a third with BLOB
// values), each keyed by id.
void MakeBaseTables() {
  Exec("CREATE TABLE A (id INTEGER, name VARCHAR(30), grp INTEGER, PRIMARY KEY (id))");
  Exec("CREATE TABLE B (id INTEGER, a_id INTEGER, val INTEGER, note VARCHAR(40), data BLOB, PRIMARY KEY (id))");
  for (int32_t id = 1; id <= kARows; ++id) {
    Exec("INSERT INTO A VALUES (" + std::to_string(id) + ", 'name " + std::to_string((id * 7) % kARows) + "', " +
         std::to_string(id % 4) + ")");
  }
  for (int32_t id = 1; id <= kBRows; ++id) {
    const std::string data = id % 3 == 0 ? BlobLiteral(300 + id * 10, id) : "NULL";
    Exec("INSERT INTO B VALUES (" + std::to_string(id) + ", " + std::to_string(id % kARows + 1) + ", " +
         std::to_string((id * 13) % 50) + ", 'note " + std::to_string(id) + "', " + data + ")");
  }
}

// The tables and indexes as a new component reads them. Each table is read
// in physical order and in key order: the two must hold the same rows, and
// COUNT(*) must agree.
TSnapshot Snapshot() {
  TSnapshot snapshot;
  for (const char* table : kTables) {
    const std::string name = table;
    Rows scanned = QueryRows("SELECT * FROM " + name);
    Rows keyed = QueryRows("SELECT * FROM " + name + " ORDER BY id");
    const Rows count = QueryRows("SELECT COUNT(*) FROM " + name);
    std::sort(scanned.begin(), scanned.end());
    Rows sorted_keyed = keyed;
    std::sort(sorted_keyed.begin(), sorted_keyed.end());
    if (scanned != sorted_keyed) snapshot["damaged " + name] = {"scan and key order differ"};
    if (count != Rows{std::to_string(scanned.size())}) snapshot["damaged " + name].push_back("count " + count.at(0));
    snapshot[name] = keyed;
    TVLRTable component;
    component.SetInMemory(g_in_memory);
    component.SetDatabaseName(kAlias);
    component.SetTableName(W(name));
    TStringList indexes;
    component.GetIndexNames(indexes);
    Rows& names = snapshot["indexes of " + name];
    for (int32_t i = 0; i < indexes.Count(); ++i) {
      // A primary key's index is named with a number drawn at its creation.
      const std::string index = WideToUtf8(indexes.Strings(i));
      names.push_back(index.rfind("C_PK$", 0) == 0 ? "primary key" : index);
    }
    std::sort(names.begin(), names.end());
    // Every index holds every row: a query ordered by an index's columns
    // reads the rows the table holds.
    if (std::find(names.begin(), names.end(), "ByVal") != names.end()) {
      Rows by_val = QueryRows("SELECT * FROM " + name + " ORDER BY val, note");
      std::sort(by_val.begin(), by_val.end());
      if (by_val != scanned) snapshot["damaged " + name].push_back("index ByVal differs");
    }
  }
  return snapshot;
}

// The first column of a row: its id.
std::string IdOf(const std::string& row) { return row.substr(0, row.find('|')); }

// Whether every row of now is the row before the operation or after it
// (absent counting as a value): a statement outside a transaction changes
// each row in an operation of its own, and a failure ends it between two.
bool EachRowAgrees(const TSnapshot& now, const TSnapshot& before, const TSnapshot& after) {
  std::map<std::string, int> keys;
  for (const TSnapshot* snapshot : {&now, &before, &after}) {
    for (const auto& [key, value] : *snapshot) keys[key] = 0;
  }
  const auto rows_by_id = [](const TSnapshot& snapshot, const std::string& key) {
    std::map<std::string, std::string> rows;
    const auto found = snapshot.find(key);
    if (found != snapshot.end()) {
      for (const std::string& row : found->second) rows[IdOf(row)] = row;
    }
    return rows;
  };
  for (const auto& [key, unused] : keys) {
    const bool table = std::find(std::begin(kTables), std::end(kTables), key) != std::end(kTables);
    if (!table) {
      const auto at = [&](const TSnapshot& snapshot) {
        const auto found = snapshot.find(key);
        return found == snapshot.end() ? Rows{"(none)"} : found->second;
      };
      if (at(now) != at(before) && at(now) != at(after)) return false;
      continue;
    }
    const auto n = rows_by_id(now, key);
    const auto b = rows_by_id(before, key);
    const auto a = rows_by_id(after, key);
    std::map<std::string, int> ids;
    for (const auto* rows : {&n, &b, &a}) {
      for (const auto& [id, row] : *rows) ids[id] = 0;
    }
    const auto value = [](const std::map<std::string, std::string>& rows, const std::string& id) {
      const auto found = rows.find(id);
      return found == rows.end() ? std::string("(absent)") : found->second;
    };
    for (const auto& [id, unused_id] : ids) {
      if (value(n, id) != value(b, id) && value(n, id) != value(a, id)) return false;
    }
  }
  return true;
}

// The entries of a snapshot that differ from both others, for the report.
std::string Differences(const TSnapshot& now, const TSnapshot& before, const TSnapshot& after) {
  std::string text;
  const auto rows = [](const TSnapshot& snapshot, const std::string& key) {
    const auto found = snapshot.find(key);
    std::string joined;
    if (found == snapshot.end()) return std::string("(none)");
    for (const std::string& row : found->second) joined += "  " + row.substr(0, 60) + "\n";
    return joined;
  };
  std::map<std::string, int> keys;
  for (const TSnapshot* snapshot : {&now, &before, &after}) {
    for (const auto& [key, value] : *snapshot) keys[key] = 0;
  }
  for (const auto& [key, unused] : keys) {
    const std::string n = rows(now, key);
    if (n == rows(before, key) || n == rows(after, key)) continue;
    text += key + " now:\n" + n + key + " before:\n" + rows(before, key) + key + " after:\n" + rows(after, key);
  }
  return text;
}

// ---- the databases ----

class TSubjectDatabase {
 public:
  virtual ~TSubjectDatabase() = default;
  // The base state under kAlias, its component open.
  virtual void Make() = 0;
  // The component closed; the tables as a new component reads them, and
  // what an integrity check of the database finds ("" when clean).
  virtual TSnapshot CloseAndCheck(std::string& findings) = 0;
  TVLRDatabase& Database() { return *FDatabase; }
  // The allocations each operation fails at by default, spread over its
  // count.
  virtual int64_t DefaultFailures() const = 0;

 protected:
  // Failure flags of the tables as the database's catalog keeps them.
  static std::string FlaggedTables(TVLRDatabase& database) {
    std::string flagged;
    for (const char* table : kTables) {
      if (database.GetTableState(W(table)).TableFailureFlags != 0) flagged += std::string(" flagged ") + table;
    }
    return flagged;
  }

  std::unique_ptr<TVLRDatabase> FDatabase;
};

// A file made once; each Make puts its bytes back.
class TFileDatabase : public TSubjectDatabase {
 public:
  TFileDatabase() {
    auto database = OpenComponent(false);
    MakeBaseTables();
    database->Close();
    FBase = storage_test::ReadAll(FFolder.Path("oom.vdb"));
  }
  // A run over the file costs twice one in memory.
  int64_t DefaultFailures() const override { return 1; }
  void Make() override {
    storage_test::WriteAll(FFolder.Path("oom.vdb"), FBase);
    FDatabase = OpenComponent(true);
  }
  TSnapshot CloseAndCheck(std::string& findings) override {
    FDatabase.reset();
    TSnapshot snapshot;
    {
      auto reader = OpenComponent(true);
      findings += FlaggedTables(*reader);
      snapshot = Snapshot();
    }
    TVLRDatabase repair;
    repair.SetDatabaseName("OOMREPAIR");
    repair.SetDatabaseFileName(W(FFolder.Path("oom.vdb")));
    repair.SetExclusive(true);
    AnsiString log;
    if (!repair.RepairDatabase(log, false)) findings += " repair failed";
    if (!log.empty()) findings += " repair log: " + log;
    return snapshot;
  }

 private:
  std::unique_ptr<TVLRDatabase> OpenComponent(bool exists) {
    auto database = std::make_unique<TVLRDatabase>();
    database->SetDatabaseName(kAlias);
    database->SetDatabaseFileName(W(FFolder.Path("oom.vdb")));
    if (!exists) database->CreateDatabase();
    database->Open();
    return database;
  }

  storage_test::TTestFolder FFolder;
  storage_test::TBytes FBase;
};

// A new in-memory database for each Make.
class TMemoryDatabase : public TSubjectDatabase {
 public:
  TMemoryDatabase() { g_in_memory = true; }
  ~TMemoryDatabase() override {
    Drop();
    g_in_memory = false;
  }
  int64_t DefaultFailures() const override { return 2; }
  void Make() override {
    Drop();
    FDatabase = std::make_unique<TVLRDatabase>();
    FDatabase->SetInMemory(true);
    FDatabase->SetDatabaseName(kAlias);
    FDatabase->Open();
    MakeBaseTables();
  }
  TSnapshot CloseAndCheck(std::string& findings) override {
    FDatabase->Close();
    FDatabase->Open();
    findings += FlaggedTables(*FDatabase);
    return Snapshot();
  }

 private:
  void Drop() {
    if (!FDatabase) return;
    FDatabase->Close();
    FDatabase->DeleteDatabase();
    FDatabase.reset();
  }
};

// ---- the operations ----

// What a failed operation may leave: the tables as before it or as after
// it, all of them together, each table by itself, or each row by itself.
enum class TKeeps { Whole, EachTable, EachRow };

struct TOperation {
  const char* Name;
  // A statement outside a transaction changes each row in an operation of
  // its own, and a failure ends it between two. The commit of a transaction
  // over two tables that fails in the second keeps the first: only each
  // table is whole (a commit of all or nothing needs more than memory).
  TKeeps Keeps;
  // The tables stay as they were (a rollback, a query).
  bool ChangesNothing;
  // Runs the operation; a query answers its rows.
  std::function<Rows(TVLRDatabase&)> Run;
};

std::vector<TOperation> Operations() {
  return {
      {"insert", TKeeps::Whole, false,
       [](TVLRDatabase&) {
         Exec("INSERT INTO B VALUES (100, 3, 77, 'inserted', " + BlobLiteral(2000, 5) + ")");
         return Rows{};
       }},
      {"update", TKeeps::EachRow, false,
       [](TVLRDatabase&) {
         Exec("UPDATE A SET name = 'changed', grp = grp + 10 WHERE grp = 1");
         return Rows{};
       }},
      {"delete", TKeeps::EachRow, false,
       [](TVLRDatabase&) {
         Exec("DELETE FROM B WHERE val > 30");
         return Rows{};
       }},
      {"transaction committed", TKeeps::Whole, false,
       [](TVLRDatabase& database) {
         database.StartTransaction();
         Exec("INSERT INTO B VALUES (102, 5, 3, 'kept', " + BlobLiteral(700, 3) + ")");
         Exec("UPDATE B SET val = val + 100, note = 'moved' WHERE a_id = 2");
         Exec("DELETE FROM B WHERE id = 6");
         database.Commit();
         return Rows{};
       }},
      {"transaction over two tables committed", TKeeps::EachTable, false,
       [](TVLRDatabase& database) {
         database.StartTransaction();
         Exec("INSERT INTO A VALUES (50, 'fifty', 2)");
         Exec("UPDATE B SET val = val + 100, note = 'moved' WHERE a_id = 2");
         database.Commit();
         return Rows{};
       }},
      {"transaction rolled back", TKeeps::Whole, true,
       [](TVLRDatabase& database) {
         database.StartTransaction();
         Exec("INSERT INTO B VALUES (101, 4, 1, 'gone', " + BlobLiteral(500, 9) + ")");
         Exec("UPDATE A SET grp = 99 WHERE id < 10");
         database.Rollback();
         return Rows{};
       }},
      {"index built", TKeeps::Whole, false,
       [](TVLRDatabase&) {
         Exec("CREATE INDEX ByVal ON B (val, note)");
         return Rows{};
       }},
      {"join with ORDER BY", TKeeps::Whole, true,
       [](TVLRDatabase&) {
         return QueryRows(
             "SELECT A.name, B.val, B.note FROM A INNER JOIN B ON A.id = B.a_id WHERE B.val < 40 "
             "ORDER BY B.val DESC, A.name");
       }},
  };
}

// ---- the run ----

bool Agrees(TKeeps keeps, const TSnapshot& now, const TSnapshot& before, const TSnapshot& after) {
  if (keeps == TKeeps::EachRow) return EachRowAgrees(now, before, after);
  if (keeps == TKeeps::Whole) return now == before || now == after;
  for (const auto& [key, rows] : now) {
    const auto found_before = before.find(key);
    const auto found_after = after.find(key);
    const bool as_before = found_before != before.end() && found_before->second == rows;
    const bool as_after = found_after != after.end() && found_after->second == rows;
    if (!as_before && !as_after) return false;
  }
  return now.size() == before.size() || now.size() == after.size();
}

int64_t EnvNumber(const char* name, int64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && std::atoll(text) > 0 ? std::atoll(text) : fallback;
}

// How a failed run ended.
struct TOutcome {
  bool Raised = false;
  std::string Fault;  // not an engine error with a code nor std::bad_alloc
};

template <class Body>
TOutcome RunCatching(Body&& body) {
  TOutcome outcome;
  try {
    body();
  } catch (const EVLRException& e) {
    outcome.Raised = true;
    if (e.NativeError() == 0) outcome.Fault = "engine error without a code: " + WideToUtf8(e.Message());
  } catch (const std::bad_alloc&) {
    outcome.Raised = true;
  } catch (const EDatabaseError& e) {
    // The components refuse a row whose post failed with the framework's
    // database error; the memory record manager reports a failure without
    // its cause (false), as the record managers do.
    outcome.Raised = true;
    if (e.Message().empty()) outcome.Fault = "a database error without a message";
  } catch (const Exception& e) {
    outcome.Raised = true;
    outcome.Fault = std::string(e.ClassName()) + ": " + WideToUtf8(e.Message());
  } catch (const std::exception& e) {
    outcome.Raised = true;
    outcome.Fault = std::string("std::exception: ") + e.what();
  }
  return outcome;
}

// What a check of the database after a failed run raised ("" when nothing).
template <class Body>
std::string CheckError(Body&& body) {
  try {
    body();
  } catch (const EVLRException& e) {
    return WideToUtf8(e.Message());
  } catch (const Exception& e) {
    return std::string(e.ClassName()) + ": " + WideToUtf8(e.Message());
  } catch (const std::exception& e) {
    return std::string("std::exception: ") + e.what();
  }
  return "";
}

struct TFigures {
  int64_t Allocations = 0;
  int64_t Failed = 0;
  int64_t Absorbed = 0;  // failed allocations that reached no caller
};

void RunFailingEachAllocation(TSubjectDatabase& subject, const TOperation& operation, TFigures& figures) {
  // The run without failures: its count, result and tables.
  subject.Make();
  const TSnapshot before = Snapshot();
  Rows expected_rows;
  int64_t count = 0;
  {
    TAllocFaultScope counting;
    expected_rows = operation.Run(subject.Database());
    count = counting.Count();
  }
  std::string findings;
  const TSnapshot after = subject.CloseAndCheck(findings);
  ASSERT_EQ(findings, "") << operation.Name;
  ASSERT_EQ(after == before, operation.ChangesNothing) << operation.Name;
  figures.Allocations = count;

  // By default the failures lie in the middles of equal parts of the count.
  const int64_t every = EnvNumber("VLR_OOM_EVERY", std::max<int64_t>(1, count / subject.DefaultFailures()));
  const int64_t only = EnvNumber("VLR_OOM_AT", 0);
  const int64_t first = only > 0 ? only : (std::getenv("VLR_OOM_EVERY") != nullptr ? 1 : std::max<int64_t>(1, every / 2));
  for (int64_t fail_at = first; fail_at <= (only > 0 ? only : count); fail_at += every) {
    SCOPED_TRACE(std::string(operation.Name) + ", allocation " + std::to_string(fail_at) + " of " +
                 std::to_string(count));
    subject.Make();
    Rows rows;
    bool failed = false;
    TOutcome outcome;
    {
      TAllocFaultScope faults(fail_at);
      outcome = RunCatching([&] { rows = operation.Run(subject.Database()); });
      failed = faults.Failed();
    }
    if (!failed) continue;  // this run took another road, with fewer allocations
    ++figures.Failed;
    EXPECT_EQ(outcome.Fault, "");
    if (!outcome.Raised) {
      ++figures.Absorbed;
      EXPECT_EQ(rows, expected_rows);
    }
    findings.clear();
    TSnapshot now;
    const std::string unreadable = CheckError([&] {
      if (subject.Database().InTransaction()) subject.Database().Rollback();
      now = subject.CloseAndCheck(findings);
    });
    if (!unreadable.empty()) {
      ADD_FAILURE() << "the database does not read after the failure: " << unreadable;
      continue;
    }
    EXPECT_EQ(findings, "");
#if defined(__SANITIZE_ADDRESS__)
    // Blocks lost by this run, found at once instead of at the exit.
    if (EnvNumber("VLR_OOM_LEAKS", 0) != 0) {
      EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    }
#endif
    const bool agrees = Agrees(operation.Keeps, now, before, after);
    EXPECT_TRUE(agrees) << "neither the tables before the operation nor after it:\n" << Differences(now, before, after);
    if (!outcome.Raised) {
      EXPECT_EQ(now, after);
    }
  }
}

void RunAll(TSubjectDatabase& subject, const char* kind) {
  const char* chosen = std::getenv("VLR_OOM_OPERATION");
  for (const TOperation& operation : Operations()) {
    if (chosen != nullptr && std::string(operation.Name) != chosen) continue;
    TFigures figures;
    RunFailingEachAllocation(subject, operation, figures);
    if (EnvNumber("VLR_OOM_REPORT", 0) != 0) {
      std::printf("%s, %s: %lld allocations, %lld failed, %lld absorbed\n", kind, operation.Name,
                  static_cast<long long>(figures.Allocations), static_cast<long long>(figures.Failed),
                  static_cast<long long>(figures.Absorbed));
      std::fflush(stdout);
    }
  }
}

class FailNthTest : public ::testing::Test {
 protected:
  sql_test::TSQLEngineScope FEngine;
};

TEST_F(FailNthTest, EveryFailedAllocationOfAFileDatabaseReachesTheCallerAndLeavesItWhole) {
  TFileDatabase subject;
  RunAll(subject, "file");
}

TEST_F(FailNthTest, EveryFailedAllocationOfAnInMemoryDatabaseReachesTheCallerAndLeavesItWhole) {
  TMemoryDatabase subject;
  RunAll(subject, "memory");
}

}  // namespace fail_nth_test
}  // namespace vlr
