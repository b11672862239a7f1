// A held INSERT run again and again in one transaction, as a program that
// prepares it once and binds new values per row would: each run stores the
// values bound for it (NULLs, a column left to its default, a text too long
// for its column, a value that cannot take the column's type followed by a
// good run, BLOBs of several lengths), checked against SQLite given the same
// values as our engine stores them: a text cut to its column's length, an
// empty text or BLOB a NULL. Text bound as ANSI or as UTF-16, or written
// in the statement, reaches ANSI and UTF-16 columns as SQLite stores the
// same text cut to the column and, in an ANSI column, with '?' for each
// character Windows-1252 lacks. A parameter costs no block of the engine's
// memory per run once the statement is held, a run asks the file for the
// catalog's change count once, and an INSERT naming another database puts
// its row there, not into the table of that name the session keeps open.
// Texts of varying lengths bound run after run take no block per run once
// the longest was bound. A run after the first finds its parameters
// without looking their names up. A run whose table needs nothing of the
// dataset's insert protocol puts its row straight into the cursor, and a
// refusal of such a row reads as the posted row's refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "dbengine/components/vlr_data_set.h"
#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_query.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_sql_params.h"
#include "platform/db/params.h"
#include "platform/win/file_faults.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_counter_test_util.h"
#include "tests/dbengine/sql/vlr_sql_oracle.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"

namespace vlr {
namespace sql_held_insert_test {

using Rows = std::vector<std::string>;
using sql_counter_test::Exec;
using sql_counter_test::OpenDatabase;

using sql_counter_test::SelectRows;

// The file "held.vdb" open as "main".
class SQLHeldInsert : public ::testing::Test {
 protected:
  SQLHeldInsert() : FPath(FFolder.Path("held.vdb")) {
    components_test::CreateContainerFile(W(FPath.c_str()));
    FDatabase = OpenDatabase(FPath, "main");
  }
  ~SQLHeldInsert() override { FDatabase.reset(); }

  std::unique_ptr<TVLRQuery> Held(const std::string& sql) const {
    auto query = std::make_unique<TVLRQuery>();
    query->SetDatabaseName("main");
    query->SQL().Add(W(sql.c_str()));
    query->Prepare();
    return query;
  }

  storage_test::TTestFolder FFolder;
  sql_test::TSQLEngineScope FEngine;
  std::string FPath;
  std::unique_ptr<TVLRDatabase> FDatabase;
};

// One run's values: nullopt binds NULL.
struct TRun {
  int32_t Id;
  std::optional<std::string> N;
  std::optional<std::string> S;
  std::optional<double> D;
  std::optional<std::string> B;
  bool Refused;  // by our engine; SQLite, which checks neither type nor length, is not asked
};

// A text as our engine stores it in VARCHAR(6).
std::string Literal(const std::optional<std::string>& text) {
  return text && !text->empty() ? "'" + text->substr(0, 6) + "'" : "NULL";
}

std::string BlobLiteral(const std::optional<std::string>& bytes) {
  if (!bytes || bytes->empty()) return "NULL";
  static const char* const kDigits = "0123456789ABCDEF";
  std::string hex = "X'";
  for (const unsigned char c : *bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex + "'";
}

TEST_F(SQLHeldInsert, EachRunStoresTheValuesBoundForIt) {
  const std::string create = "CREATE TABLE h (id INTEGER, n INTEGER DEFAULT 5, s VARCHAR(6), d DOUBLE, b BLOB)";
  Exec("main", create);
  sql_test::TOracle oracle(std::vector<sql_test::TGeneratedRow>{});
  oracle.Exec(create);
  const std::vector<TRun> runs = {
      {1, "10", "abc", 1.5, "blob-one", false},
      // The same lengths again, then NULLs where values were.
      {2, "20", "abd", 2.5, "blob-two", false},
      {3, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
      {4, "40", "abcdef", -4.25, "b", false},
      {5, "50", "abcdefghij", 5.0, "five", false},
      {6, "sixty", "six", 6.0, "six", true},
      {7, "70", "seven", 7.5, "a longer BLOB than any before it", false},
      {8, "80", "", 0.0, "", false},
      {9, std::nullopt, "nine", std::nullopt, "nine", false},
  };
  std::unique_ptr<TVLRQuery> insert = Held("INSERT INTO h (id, n, s, d, b) VALUES (:id, :n, :s, :d, :b)");
  std::unique_ptr<TVLRQuery> defaults = Held("INSERT INTO h (id, s) VALUES (:id, :s)");
  FDatabase->StartTransaction();
  oracle.Exec("BEGIN");
  for (const TRun& run : runs) {
    SCOPED_TRACE(run.Id);
    TParams& params = insert->Params();
    params.ParamByName(u"id").SetAsInteger(run.Id);
    // n goes as a text parameter and, in runs of even ids, as an integer one.
    if (run.N && run.Id % 2 == 0 && run.N->find_first_not_of("0123456789") == std::string::npos) {
      params.ParamByName(u"n").SetAsInteger(std::stoi(*run.N));
    } else if (run.N) {
      params.ParamByName(u"n").SetAsString(W(run.N->c_str()));
    } else {
      params.ParamByName(u"n").Clear();
    }
    if (run.S) {
      params.ParamByName(u"s").SetAsString(W(run.S->c_str()));
    } else {
      params.ParamByName(u"s").Clear();
    }
    if (run.D) {
      params.ParamByName(u"d").SetAsFloat(*run.D);
    } else {
      params.ParamByName(u"d").Clear();
    }
    if (run.B) {
      params.ParamByName(u"b").SetAsBlob(TBytes(run.B->begin(), run.B->end()));
    } else {
      params.ParamByName(u"b").Clear();
    }
    bool refused = false;
    try {
      insert->ExecSQL();
    } catch (const std::exception&) {
      refused = true;
    }
    EXPECT_EQ(refused, run.Refused);
    if (!run.Refused) {
      char d[64] = "NULL";
      if (run.D) std::snprintf(d, sizeof d, "%.17g", *run.D);
      oracle.Exec("INSERT INTO h (id, n, s, d, b) VALUES (" + std::to_string(run.Id) + ", " +
                  (run.N ? *run.N : std::string("NULL")) + ", " + Literal(run.S) + ", " + d + ", " +
                  BlobLiteral(run.B) + ")");
    }
    // The statement that leaves n to its default, run between the others.
    defaults->ParamByName(u"id").SetAsInteger(100 + run.Id);
    defaults->ParamByName(u"s").SetAsString(W(run.S.value_or("x").c_str()));
    defaults->ExecSQL();
    oracle.Exec("INSERT INTO h (id, s) VALUES (" + std::to_string(100 + run.Id) + ", " + Literal(run.S.value_or("x")) +
                ")");
  }
  FDatabase->Commit(false);
  oracle.Exec("COMMIT");
  const std::string select = "SELECT id, n, s, d, b FROM h ORDER BY id";
  EXPECT_EQ(SelectRows("main", select), oracle.Rows(select));
}

// How the text arrives: a parameter set as ANSI or as UTF-16 text, or a
// literal in the statement's own text.
enum class TTextArrival { AnsiParam, WideParam, Literal };

// text as a column of length characters keeps it, ANSI or not: ANSI text
// has '?' for each UTF-16 unit Windows-1252 lacks.
std::string AsStored(const WideString& text, bool ansi, size_t length) {
  WideString stored = text.substr(0, std::min(text.size(), length));
  if (ansi) {
    for (char16_t& c : stored) {
      unsigned char code = 0;
      if (!WideCharToAnsi(c, code)) c = u'?';
    }
  }
  return WideToUtf8(stored);
}

TEST_F(SQLHeldInsert, TextReachesAnsiAndWideColumnsAsSQLiteStoresIt) {
  const std::string create = "CREATE TABLE tx (id INTEGER, a VARCHAR(6), w WIDEVARCHAR(6))";
  Exec("main", create);
  sql_test::TOracle oracle(std::vector<sql_test::TGeneratedRow>{});
  oracle.Exec(create);
  const char* const texts[] = {
      "plain",
      "caf\xC3\xA9\xE2\x82\xAC",                    // é and €, both in Windows-1252
      "\xD0\xB6 \xE2\x80\xB0",                      // ж (not in it) and ‰ (in it)
      "abcdefghij",                                 // longer than the columns
      "x\xC2\x81y",                                 // U+0081: a code point without a character there
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88",  // 7 CJK characters
      "\xF0\x9F\x98\x80" "ab",                      // a character of two UTF-16 units
      "a",
  };
  const TTextArrival arrivals[] = {TTextArrival::AnsiParam, TTextArrival::WideParam, TTextArrival::Literal};
  std::unique_ptr<TVLRQuery> insert = Held("INSERT INTO tx (id, a, w) VALUES (:id, :a, :w)");
  FDatabase->StartTransaction();
  oracle.Exec("BEGIN");
  int32_t id = 0;
  for (const TTextArrival arrival : arrivals) {
    for (const char* text : texts) {
      ++id;
      SCOPED_TRACE(std::to_string(id) + ": " + text);
      const WideString wide = W(text);
      if (arrival == TTextArrival::Literal) {
        Exec("main", "INSERT INTO tx (id, a, w) VALUES (" + std::to_string(id) + ", '" + text + "', '" + text + "')");
      } else {
        TParams& params = insert->Params();
        params.ParamByName(u"id").SetAsInteger(id);
        for (const char16_t* name : {u"a", u"w"}) {
          if (arrival == TTextArrival::AnsiParam) {
            params.ParamByName(name).SetAsString(wide);
          } else {
            params.ParamByName(name).SetAsWideString(wide);
          }
        }
        insert->ExecSQL();
      }
      // An ANSI parameter holds the text as ANSI already.
      const WideString bound = arrival == TTextArrival::AnsiParam ? Utf8ToWide(AsStored(wide, true, wide.size())) : wide;
      oracle.Exec("INSERT INTO tx (id, a, w) VALUES (" + std::to_string(id) + ", '" + AsStored(bound, true, 6) +
                  "', '" + AsStored(bound, false, 6) + "')");
    }
  }
  FDatabase->Commit(false);
  oracle.Exec("COMMIT");
  const std::string select = "SELECT id, a, w FROM tx ORDER BY id";
  EXPECT_EQ(SelectRows("main", select), oracle.Rows(select));
}

// The statement runs in a transaction, where the session keeps its table
// open from one run to the next: a run asks the file whether the catalog
// changed when it takes the table, and not again when it gives it back.
TEST_F(SQLHeldInsert, ARunAsksTheFileForTheCatalogOnce) {
  Exec("main", "CREATE TABLE t (id INTEGER, n INTEGER)");
  std::unique_ptr<TVLRQuery> insert = Held("INSERT INTO t (id, n) VALUES (:id, :n)");
  constexpr int32_t kRuns = 15;
  FDatabase->StartTransaction();
  std::vector<int64_t> reads;
  TFileFaultScope counter;
  for (int32_t i = 0; i <= kRuns; ++i) {
    insert->Params()[0].SetAsInteger(i);
    insert->Params()[1].SetAsInteger(3 * i);
    const int64_t before = counter.Count(TFileOperation::Read);
    insert->ExecSQL();
    if (i > 0) reads.push_back(counter.Count(TFileOperation::Read) - before);
  }
  FDatabase->Commit(false);
  std::sort(reads.begin(), reads.end());
  EXPECT_EQ(reads[kRuns / 2], 1);
  EXPECT_EQ(SelectRows("main", "SELECT COUNT(*), SUM(n) FROM t"), (Rows{"16|360"}));
}

// Engine memory blocks taken by each run of the held statement after its
// first, the values of run i bound by bind.
template <typename TBind>
std::vector<int64_t> BlocksPerRun(TVLRQuery& query, int32_t runs, const TBind& bind) {
  std::vector<int64_t> blocks;
  for (int32_t i = 0; i <= runs; ++i) {
    bind(query.Params(), i);
    const int64_t before = MemoryManager()->GetMemCallCount();
    query.ExecSQL();
    if (i > 0) blocks.push_back(MemoryManager()->GetMemCallCount() - before);
  }
  std::sort(blocks.begin(), blocks.end());
  return blocks;
}

TEST_F(SQLHeldInsert, AParameterTakesNoMemoryBlockPerRun) {
  Exec("main", "CREATE TABLE t (id INTEGER, n INTEGER, d DOUBLE)");
  std::unique_ptr<TVLRQuery> bound = Held("INSERT INTO t (id, n, d) VALUES (:id, :n, :d)");
  std::unique_ptr<TVLRQuery> literal = Held("INSERT INTO t (id, n, d) VALUES (:id, 7, 2.5)");
  constexpr int32_t kRuns = 15;
  FDatabase->StartTransaction();
  const std::vector<int64_t> with_params = BlocksPerRun(*bound, kRuns, [](TParams& params, int32_t i) {
    params[0].SetAsInteger(i);
    params[1].SetAsInteger(i * 3);
    params[2].SetAsFloat(i + 0.5);
  });
  const std::vector<int64_t> with_literals =
      BlocksPerRun(*literal, kRuns, [](TParams& params, int32_t i) { params[0].SetAsInteger(1000 + i); });
  FDatabase->Commit(false);
  // Medians: a run that splits a page takes more.
  EXPECT_EQ(with_params[kRuns / 2], with_literals[kRuns / 2]);
  EXPECT_EQ(SelectRows("main", "SELECT COUNT(*) FROM t"), Rows{std::to_string(2 * (kRuns + 1))});
}

// Texts of varying lengths, the longest first, bound as ANSI and as UTF-16
// text: once a run held the longest, a run takes no more blocks than a
// statement with the text written in it, and every row holds its own text.
TEST_F(SQLHeldInsert, ATextParameterOfVaryingLengthTakesNoMemoryBlockPerRun) {
  const std::string create = "CREATE TABLE tv (id INTEGER, s VARCHAR(20), w WIDEVARCHAR(20))";
  Exec("main", create);
  sql_test::TOracle oracle(std::vector<sql_test::TGeneratedRow>{});
  oracle.Exec(create);
  std::unique_ptr<TVLRQuery> bound = Held("INSERT INTO tv (id, s, w) VALUES (:id, :s, :w)");
  std::unique_ptr<TVLRQuery> literal = Held("INSERT INTO tv (id, s, w) VALUES (:id, 'abcde', 'abcde')");
  constexpr int32_t kRuns = 15;
  // Run 0 binds 20 characters, the others 5 to 19 in a varying order.
  const auto text = [](int32_t i) { return std::string(i == 0 ? 20 : 5 + (i * 7) % 15, static_cast<char>('a' + i)); };
  FDatabase->StartTransaction();
  const std::vector<int64_t> with_params = BlocksPerRun(*bound, kRuns, [&](TParams& params, int32_t i) {
    params[0].SetAsInteger(i);
    params[1].SetAsString(W(text(i).c_str()));
    params[2].SetAsWideString(W(text(i).c_str()));
  });
  const std::vector<int64_t> with_literals =
      BlocksPerRun(*literal, kRuns, [](TParams& params, int32_t i) { params[0].SetAsInteger(1000 + i); });
  FDatabase->Commit(false);
  // Medians: a run that splits a page takes more.
  EXPECT_EQ(with_params[kRuns / 2], with_literals[kRuns / 2]);
  for (int32_t i = 0; i <= kRuns; ++i) {
    oracle.Exec("INSERT INTO tv (id, s, w) VALUES (" + std::to_string(i) + ", '" + text(i) + "', '" + text(i) + "')");
    oracle.Exec("INSERT INTO tv (id, s, w) VALUES (" + std::to_string(1000 + i) + ", 'abcde', 'abcde')");
  }
  const std::string select = "SELECT id, s, w FROM tv ORDER BY id";
  EXPECT_EQ(SelectRows("main", select), oracle.Rows(select));
}

// The statement's text with each parameter's value in its place, for SQLite.
std::string WithValues(std::string sql, const std::vector<std::pair<std::string, int32_t>>& values) {
  for (const auto& [name, value] : values) {
    for (size_t at = sql.find(":" + name); at != std::string::npos; at = sql.find(":" + name)) {
      sql.replace(at, name.size() + 1, std::to_string(value));
    }
  }
  return sql;
}

// A held INSERT lists its values' parameter nodes and finds their
// parameters by name at its first run: the runs after it look no name up
// while the parameters keep their names, and still each stores its own
// values, a parameter used twice or in an expression too. A sub-query's
// parameters are its own query's to find. Parameters renamed between runs
// are found again by their new names. Since each run sets its values from
// the parameters itself, no run after the first keeps a copy of them to
// tell what changed; a held UPDATE, told of new values, still does.
TEST_F(SQLHeldInsert, ARunAfterTheFirstLooksNoParameterUpByName) {
  const std::string create = "CREATE TABLE p (id INTEGER, a INTEGER, b INTEGER)";
  Exec("main", create);
  sql_test::TOracle oracle(std::vector<sql_test::TGeneratedRow>{});
  oracle.Exec(create);
  const struct {
    const char* Sql;
    bool LooksUp;    // after the first run
    int64_t Copies;  // of the parameter list, per run after the first
  } cases[] = {
      {"INSERT INTO p (id, a, b) VALUES (:id, :a, :b)", false, 0},
      {"INSERT INTO p VALUES (:id, :a + 1, :a * :b)", false, 0},
      {"INSERT INTO p (b, id) VALUES (:b - :id, :id)", false, 0},
      {"INSERT INTO p (id, a, b) VALUES (:id, (SELECT COUNT(*) FROM p WHERE a < :a), :b)", true, 0},
      {"UPDATE p SET a = :a, b = :b WHERE id = :id - 3", true, 1},
  };
  constexpr int32_t kRuns = 6;
  FDatabase->StartTransaction();
  oracle.Exec("BEGIN");
  int32_t id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sql);
    std::unique_ptr<TVLRQuery> insert = Held(c.Sql);
    for (int32_t run = 0; run <= kRuns; ++run) {
      // The last run swaps the names of the first parameters after id.
      TParams& params = insert->Params();
      if (run == kRuns && params.Count() >= 3) std::swap(params[1].Name, params[2].Name);
      const std::vector<std::pair<std::string, int32_t>> values = {
          {"id", ++id}, {"a", (run * 7) % 5}, {"b", run * run - 3}};
      for (int32_t i = 0; i < params.Count(); ++i) {
        for (const auto& [name, value] : values) {
          if (WideToUtf8(params[i].Name) == name) params[i].SetAsInteger(value);
        }
      }
      const int64_t before = TVLRSQLParams::NameLookupCount();
      const int64_t copies_before = TVLRSQLParams::CopyCount();
      insert->ExecSQL();
      if (run > 0 && run < kRuns && !c.LooksUp) {
        EXPECT_EQ(TVLRSQLParams::NameLookupCount() - before, 0) << run;
      }
      if (run > 0) {
        EXPECT_EQ(TVLRSQLParams::CopyCount() - copies_before, c.Copies) << run;
      }
      oracle.Exec(WithValues(c.Sql, values));
    }
  }
  FDatabase->Commit(false);
  oracle.Exec("COMMIT");
  const std::string select = "SELECT id, a, b FROM p ORDER BY id";
  EXPECT_EQ(SelectRows("main", select), oracle.Rows(select));
}

// st and its unique key, in our dialect and SQLite's.
const char* const kStraightTable[][2] = {
    {"CREATE TABLE st (id INTEGER NOT NULL, n SMALLINT, d DOUBLE, s VARCHAR(6) DEFAULT 'dflt', "
     "w WIDEVARCHAR(6), b BLOB, lim INTEGER MAXVALUE 25)",
     "CREATE TABLE st (id INTEGER NOT NULL, n INTEGER, d REAL, s TEXT DEFAULT 'dflt', w TEXT, b BLOB, "
     "lim INTEGER CHECK (lim <= 25))"},
    {"CREATE UNIQUE INDEX st_id ON st (id)", "CREATE UNIQUE INDEX st_id ON st (id)"},
};

// The held statements' rows go through the dataset's post only where a
// value goes to a BLOB field or the database has a record event; either
// way every row is stored as SQLite stores it.
TEST_F(SQLHeldInsert, ARowNeedingNoDatasetProtocolGoesStraightIntoTheTable) {
  sql_test::TOracle oracle(std::vector<sql_test::TGeneratedRow>{});
  for (const auto& table : kStraightTable) {
    Exec("main", table[0]);
    oracle.Exec(table[1]);
  }
  const struct {
    const char* Sql;
    bool EventSet;   // a BeforeInsertRecord handler on the database
    int64_t Posted;  // per run
  } cases[] = {
      {"INSERT INTO st (id, n, d, s, w) VALUES (:id, :n, :d, :s, :w)", false, 0},
      {"INSERT INTO st (id, w) VALUES (:id, :w)", false, 0},
      {"INSERT INTO st VALUES (:id, :n, :d, :s, :w, :b, :lim)", false, 1},
      {"INSERT INTO st (id, n, d, s, w) VALUES (:id, :n, :d, :s, :w)", true, 1},
  };
  constexpr int32_t kRuns = 4;
  FDatabase->StartTransaction();
  oracle.Exec("BEGIN");
  int32_t id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sql);
    if (c.EventSet) FDatabase->BeforeInsertRecord = [](TDataSet&, WideStringView, const TVLRArrayOfTVLRVariant&, bool&) {};
    std::unique_ptr<TVLRQuery> insert = Held(c.Sql);
    for (int32_t run = 0; run < kRuns; ++run) {
      ++id;
      // Odd runs bind NULL to everything but id and w, run 2 an integer to d.
      const bool nulls = run % 2 == 1;
      const std::string text = std::string(static_cast<size_t>(run + 4), static_cast<char>('a' + run));
      TParams& params = insert->Params();
      for (int32_t i = 0; i < params.Count(); ++i) {
        TParam& param = params[i];
        const std::string name = WideToUtf8(param.Name);
        if (name == "id") {
          param.SetAsInteger(id);
        } else if (name == "w") {
          param.SetAsWideString(W(text.c_str()));
        } else if (nulls) {
          param.Clear();
        } else if (name == "n") {
          param.SetAsInteger(-7 * id);
        } else if (name == "d" && run == 2) {
          // An integer into the DOUBLE column.
          param.SetAsInteger(id);
        } else if (name == "d") {
          param.SetAsFloat(id + 0.25);
        } else if (name == "s") {
          param.SetAsString(W(text.c_str()));
        } else if (name == "b") {
          param.SetAsBlob(TBytes(text.begin(), text.end()));
        } else if (name == "lim") {
          param.SetAsInteger(id % 20);
        }
      }
      const int64_t before = TVLRDataSet::PostedInsertCount();
      insert->ExecSQL();
      EXPECT_EQ(TVLRDataSet::PostedInsertCount() - before, c.Posted) << run;
      // The same values in SQLite's statement: texts cut to the columns.
      std::string sql = c.Sql;
      const std::pair<std::string, std::string> values[] = {
          {":id", std::to_string(id)},
          {":n", nulls ? "NULL" : std::to_string(-7 * id)},
          {":d", nulls ? "NULL" : std::to_string(id) + (run == 2 ? ".0" : ".25")},
          {":s", nulls ? "NULL" : Literal(text)},
          {":w", Literal(text)},
          {":b", nulls ? "NULL" : BlobLiteral(text)},
          {":lim", nulls ? "NULL" : std::to_string(id % 20)},
      };
      for (const auto& [name, value] : values) {
        if (sql.find(name) != std::string::npos) sql.replace(sql.find(name), name.size(), value);
      }
      oracle.Exec(sql);
    }
    FDatabase->BeforeInsertRecord = nullptr;
  }
  FDatabase->Commit(false);
  oracle.Exec("COMMIT");
  const std::string select = "SELECT id, n, d, s, w, b, lim FROM st ORDER BY id";
  EXPECT_EQ(SelectRows("main", select), oracle.Rows(select));
}

// A refused row leaves the statement with the same exception, word for
// word, whether it went straight or through the dataset's post (which a
// record event of the database asks for), and the table keeps the rows
// SQLite keeps; the run after a refusal stores its row.
TEST_F(SQLHeldInsert, AStraightRowIsRefusedAsAPostedRowIs) {
  sql_test::TOracle oracle(std::vector<sql_test::TGeneratedRow>{});
  for (const auto& table : kStraightTable) {
    Exec("main", table[0]);
    oracle.Exec(table[1]);
  }
  const struct {
    const char* Why;
    std::optional<int32_t> Id;
    std::string N;
    int32_t Lim;
  } refusals[] = {
      {"a key already taken", 1, "5", 1},
      {"NULL in a NOT NULL column", std::nullopt, "5", 1},
      {"beyond SMALLINT", 50, "70000", 1},
      {"not a number", 51, "sixty", 1},
      {"above the column's MAXVALUE", 52, "5", 30},
  };
  std::unique_ptr<TVLRQuery> insert = Held("INSERT INTO st (id, n, lim) VALUES (:id, :n, :lim)");
  const auto run = [&](std::optional<int32_t> id, const std::string& n, int32_t lim) -> std::string {
    TParams& params = insert->Params();
    if (id) {
      params[0].SetAsInteger(*id);
    } else {
      params[0].Clear();
    }
    // n goes as an integer where it is one, else as text.
    if (n.find_first_not_of("0123456789") == std::string::npos) {
      params[1].SetAsInteger(std::stoi(n));
    } else {
      params[1].SetAsString(W(n.c_str()));
    }
    params[2].SetAsInteger(lim);
    try {
      insert->ExecSQL();
    } catch (const std::exception& e) {
      return std::string(typeid(e).name()) + ": " + e.what();
    }
    return std::string();
  };
  FDatabase->StartTransaction();
  EXPECT_EQ(run(1, "10", 1), "");
  int32_t id = 100;
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.Why);
    const std::string straight = run(refusal.Id, refusal.N, refusal.Lim);
    FDatabase->BeforeInsertRecord = [](TDataSet&, WideStringView, const TVLRArrayOfTVLRVariant&, bool&) {};
    const std::string posted = run(refusal.Id, refusal.N, refusal.Lim);
    FDatabase->BeforeInsertRecord = nullptr;
    EXPECT_NE(straight, "");
    EXPECT_EQ(straight, posted);
    EXPECT_EQ(run(++id, "3", 2), "");
  }
  FDatabase->Commit(false);
  oracle.Exec("INSERT INTO st (id, n, lim) VALUES (1, 10, 1)");
  for (int32_t i = 101; i <= id; ++i) oracle.Exec("INSERT INTO st (id, n, lim) VALUES (" + std::to_string(i) + ", 3, 2)");
  const std::string select = "SELECT id, n, d, s, w, b, lim FROM st ORDER BY id";
  EXPECT_EQ(SelectRows("main", select), oracle.Rows(select));
}

TEST_F(SQLHeldInsert, AnInsertNamingAnotherDatabaseGoesThere) {
  const std::string other_path = FFolder.Path("other.vdb");
  components_test::CreateContainerFile(W(other_path.c_str()));
  std::unique_ptr<TVLRDatabase> other = OpenDatabase(other_path, "other");
  Exec("main", "CREATE TABLE items (id INTEGER)");
  Exec("other", "CREATE TABLE items (id INTEGER)");
  std::unique_ptr<TVLRQuery> own = Held("INSERT INTO items (id) VALUES (:id)");
  std::unique_ptr<TVLRQuery> theirs = Held("INSERT INTO other.items (id) VALUES (:id)");
  FDatabase->StartTransaction();
  for (int32_t id = 1; id <= 3; ++id) {
    own->ParamByName(u"id").SetAsInteger(id);
    own->ExecSQL();
    theirs->ParamByName(u"id").SetAsInteger(10 * id);
    theirs->ExecSQL();
  }
  FDatabase->Commit(false);
  EXPECT_EQ(SelectRows("main", "SELECT id FROM items ORDER BY id"), (Rows{"1", "2", "3"}));
  EXPECT_EQ(SelectRows("other", "SELECT id FROM items ORDER BY id"), (Rows{"10", "20", "30"}));
  other.reset();
}

}  // namespace sql_held_insert_test
}  // namespace vlr
