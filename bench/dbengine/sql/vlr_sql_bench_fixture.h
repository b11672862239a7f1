// The SQL benchmarks' fixture: the same tables in an unencrypted database
// file of this engine and in a SQLite file, side by side in one folder.
//   t(id INTEGER, unique index; k INTEGER, indexed, 10,000 values; g INTEGER,
//     no index, 10,000 values; v DOUBLE uniform in [0, 1); s VARCHAR(20)),
//     100,000 rows;
//   u(id, tid, k), 10,000 rows, tid and k drawn from t's values;
//   t2, empty, indexed as t;
//   t10k, t's first 10,000 rows with k taken modulo 1,000 (10 rows per k
//     value, as in t), indexed as t;
//   c0 .. c15(id, a, b), 10 rows each, id = a = 1..10 and b a permutation
//     of 1..10, so that c0.b = c1.a, c1.b = c2.a, ... chain each c0 row to
//     one row of every other table.
// This engine's file is opened exclusively (no byte-range locks: what a held
// read transaction gives SQLite); SQLite runs with synchronous=OFF and a page
// cache that holds the whole file. The files are made once per program; each
// benchmark opens them under an engine started for its own run, as other
// benchmarks of the program start and stop the engine for theirs.
#pragma once

#include <sqlite3.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_query.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_engine_startup.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"

namespace vlr::bench::sql_bench {

inline constexpr int32_t kTRows = 100000;
inline constexpr int32_t kURows = 10000;
inline constexpr int32_t kKeyValues = 10000;  // distinct values of k and of g

// One generated row of t.
struct TTRow {
  int32_t Id;
  int32_t K;
  int32_t G;
  double V;
  std::string S;
};
struct TURow {
  int32_t Id;
  int32_t Tid;
  int32_t K;
};

inline std::vector<TTRow> TRows() {
  std::mt19937 random(56);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<TTRow> rows;
  rows.reserve(kTRows);
  for (int32_t i = 0; i < kTRows; ++i) {
    TTRow row{i + 1, static_cast<int32_t>(random() % kKeyValues), static_cast<int32_t>(random() % kKeyValues),
              unit(random), {}};
    const size_t length = 5 + random() % 16;
    for (size_t c = 0; c < length; ++c) row.S += static_cast<char>('a' + random() % 26);
    rows.push_back(std::move(row));
  }
  return rows;
}

inline std::vector<TURow> URows(const std::vector<TTRow>& t) {
  std::mt19937 random(57);
  std::vector<TURow> rows;
  for (int32_t i = 0; i < kURows; ++i) {
    rows.push_back({i + 1, t[random() % t.size()].Id, t[random() % t.size()].K});
  }
  return rows;
}

inline constexpr int32_t kChainTables = 16;
inline constexpr int32_t kChainRows = 10;

// Row r (0-based) of chain table c: id, a, b.
inline std::vector<int32_t> ChainRow(int32_t c, int32_t r) {
  return {r + 1, r + 1, (r * 3 + c) % kChainRows + 1};
}

// The same statements in both dialects.
inline const char* const kCreateStatements[] = {
    "CREATE TABLE t (id INTEGER, k INTEGER, g INTEGER, v DOUBLE, s VARCHAR(20))",
    "CREATE UNIQUE INDEX t_id ON t (id)",
    "CREATE INDEX t_k ON t (k)",
    "CREATE TABLE u (id INTEGER, tid INTEGER, k INTEGER)",
    "CREATE TABLE t2 (id INTEGER, k INTEGER, g INTEGER, v DOUBLE, s VARCHAR(20))",
    "CREATE UNIQUE INDEX t2_id ON t2 (id)",
    "CREATE INDEX t2_k ON t2 (k)",
    "CREATE TABLE t10k (id INTEGER, k INTEGER, g INTEGER, v DOUBLE, s VARCHAR(20))",
    "CREATE UNIQUE INDEX t10k_id ON t10k (id)",
    "CREATE INDEX t10k_k ON t10k (k)",
};

inline constexpr int32_t kSmallTRows = 10000;
inline constexpr int32_t kSmallKeyValues = 1000;

// A folder of its own under /tmp, removed with its content.
class TSQLBenchFolder {
 public:
  TSQLBenchFolder() {
    char folder[] = "/tmp/vlr_sql_bench_XXXXXX";
    if (::mkdtemp(folder) == nullptr) throw std::runtime_error("no folder");
    FPath = folder;
  }
  ~TSQLBenchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  std::string Path(const std::string& name) const { return FPath + "/" + name; }

 private:
  std::string FPath;
};

// A SQLite connection to a file, with the benchmarks' settings.
class TSQLiteDatabase {
 public:
  explicit TSQLiteDatabase(const std::string& path) {
    if (sqlite3_open(path.c_str(), &FDatabase) != SQLITE_OK) throw std::runtime_error("no SQLite file");
    Execute("PRAGMA synchronous = OFF");
    Execute("PRAGMA cache_size = -1000000");  // KiB: far above the file
  }
  ~TSQLiteDatabase() {
    for (sqlite3_stmt* statement : FStatements) sqlite3_finalize(statement);
    sqlite3_close(FDatabase);
  }
  TSQLiteDatabase(const TSQLiteDatabase&) = delete;
  TSQLiteDatabase& operator=(const TSQLiteDatabase&) = delete;

  void Execute(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(FDatabase, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string text = sql + ": " + (message != nullptr ? message : "");
      sqlite3_free(message);
      throw std::runtime_error(text);
    }
  }
  // A statement prepared once, finalized with the connection.
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDatabase, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sql + ": " + sqlite3_errmsg(FDatabase));
    }
    FStatements.push_back(statement);
    return statement;
  }
  sqlite3* Handle() { return FDatabase; }

 private:
  sqlite3* FDatabase = nullptr;
  std::vector<sqlite3_stmt*> FStatements;
};

// Steps statement to its last row reading every column in its own type,
// then resets it; the row count. checksum gathers what was read.
inline int64_t SQLiteRunToEnd(sqlite3_stmt* statement, double& checksum) {
  int64_t rows = 0;
  int status;
  while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
    ++rows;
    const int columns = sqlite3_column_count(statement);
    for (int i = 0; i < columns; ++i) {
      switch (sqlite3_column_type(statement, i)) {
        case SQLITE_INTEGER: checksum += static_cast<double>(sqlite3_column_int(statement, i)); break;
        case SQLITE_FLOAT: checksum += sqlite3_column_double(statement, i); break;
        case SQLITE_TEXT: checksum += static_cast<double>(sqlite3_column_bytes(statement, i)); break;
        default: break;
      }
    }
  }
  sqlite3_reset(statement);
  if (status != SQLITE_DONE) throw std::runtime_error("SQLite step failed");
  return rows;
}

// Reads the open query to its last row, every field in its own type; the
// row count. checksum gathers what was read.
inline int64_t EngineReadToEnd(TVLRQuery& query, double& checksum) {
  int64_t rows = 0;
  std::vector<TField*> fields;
  for (int32_t i = 0; i < query.FieldCount(); ++i) fields.push_back(query.Fields()[i]);
  for (query.First(); !query.Eof(); query.Next()) {
    ++rows;
    for (TField* field : fields) {
      if (field->IsNull()) continue;
      switch (field->DataType()) {
        case ftFloat: checksum += field->AsFloat(); break;
        case ftString:
        case ftWideString: checksum += static_cast<double>(field->AsString().size()); break;
        default: checksum += static_cast<double>(field->AsInteger());
      }
    }
  }
  return rows;
}

// A database component over a file of this engine, opened exclusively.
class TEngineDatabase {
 public:
  TEngineDatabase(const std::string& alias, const std::string& path) : FAlias(alias) {
    FDatabase.SetDatabaseName(AnsiString(alias));
    FDatabase.SetDatabaseFileName(Utf8ToWide(path));
    FDatabase.SetExclusive(true);
  }
  ~TEngineDatabase() { FDatabase.Close(); }
  TEngineDatabase(const TEngineDatabase&) = delete;
  TEngineDatabase& operator=(const TEngineDatabase&) = delete;

  TVLRDatabase& Database() { return FDatabase; }
  // A query of this database on text (not yet prepared).
  std::unique_ptr<TVLRQuery> Query(const std::string& sql) {
    auto query = std::make_unique<TVLRQuery>();
    query->SetDatabaseName(AnsiString(FAlias));
    query->SQL().Add(Utf8ToWide(sql));
    return query;
  }
  void Execute(const std::string& sql) { Query(sql)->ExecSQL(); }

 private:
  std::string FAlias;
  TVLRDatabase FDatabase;
};

// The folder and both base files with their data, and untouched copies for
// the benchmarks that change the tables. Made once per program.
class TSQLBenchFiles {
 public:
  TSQLBenchFiles() : FEngineFile(FFolder.Path("base.vdb")), FSQLiteFile(FFolder.Path("base.sqlite")) {
    FRows = TRows();
    FURows = URows(FRows);
    {
      // Made while a benchmark's engine runs, or under an engine of its own.
      std::optional<sql_test::TSQLEngineScope> engine;
      if (!EngineStarted()) engine.emplace();
      MakeEngineFile();
    }
    MakeSQLiteFile();
    std::filesystem::copy_file(FEngineFile, PristineEngineFile());
    std::filesystem::copy_file(FSQLiteFile, PristineSQLiteFile());
  }

  const std::vector<TTRow>& Rows() const { return FRows; }
  const std::string& EngineFile() const { return FEngineFile; }
  const std::string& SQLiteFile() const { return FSQLiteFile; }
  std::string PristineEngineFile() const { return FFolder.Path("pristine.vdb"); }
  std::string PristineSQLiteFile() const { return FFolder.Path("pristine.sqlite"); }
  std::string Path(const std::string& name) const { return FFolder.Path(name); }

 private:
  void MakeEngineFile() {
    TEngineDatabase database("sqlbenchmake", FEngineFile);
    database.Database().CreateDatabase();
    database.Database().Open();
    for (const char* statement : kCreateStatements) database.Execute(statement);
    database.Database().StartTransaction();
    {
      for (const auto& [name, count, keys] : {std::tuple{u"t", kTRows, kKeyValues},
                                              std::tuple{u"t10k", kSmallTRows, kSmallKeyValues}}) {
        TVLRTable t;
        t.SetDatabaseName("sqlbenchmake");
        t.SetTableName(name);
        t.Open();
        TField& id = t.FieldByName(u"id");
        TField& k = t.FieldByName(u"k");
        TField& g = t.FieldByName(u"g");
        TField& v = t.FieldByName(u"v");
        TField& s = t.FieldByName(u"s");
        for (int32_t i = 0; i < count; ++i) {
          const TTRow& row = FRows[static_cast<size_t>(i)];
          t.Append();
          id.SetAsInteger(row.Id);
          k.SetAsInteger(row.K % keys);
          g.SetAsInteger(row.G);
          v.SetAsFloat(row.V);
          s.SetAsString(Utf8ToWide(row.S));
          t.Post();
        }
        t.Close();
      }
      TVLRTable u;
      u.SetDatabaseName("sqlbenchmake");
      u.SetTableName(u"u");
      u.Open();
      for (const TURow& row : FURows) {
        u.Append();
        u.FieldByName(u"id").SetAsInteger(row.Id);
        u.FieldByName(u"tid").SetAsInteger(row.Tid);
        u.FieldByName(u"k").SetAsInteger(row.K);
        u.Post();
      }
      u.Close();
    }
    database.Database().Commit(false);
    for (int32_t c = 0; c < kChainTables; ++c) {
      const std::string name = "c" + std::to_string(c);
      database.Execute("CREATE TABLE " + name + " (id INTEGER, a INTEGER, b INTEGER)");
      for (int32_t r = 0; r < kChainRows; ++r) database.Execute(ChainInsert(name, ChainRow(c, r)));
    }
  }

  void MakeSQLiteFile() {
    TSQLiteDatabase database(FSQLiteFile);
    for (const char* statement : kCreateStatements) database.Execute(statement);
    database.Execute("BEGIN");
    for (const auto& [name, count, keys] : {std::tuple{"t", kTRows, kKeyValues},
                                            std::tuple{"t10k", kSmallTRows, kSmallKeyValues}}) {
      sqlite3_stmt* t = database.Prepare(std::string("INSERT INTO ") + name + " VALUES (?1, ?2, ?3, ?4, ?5)");
      for (int32_t i = 0; i < count; ++i) {
        const TTRow& row = FRows[static_cast<size_t>(i)];
        sqlite3_bind_int(t, 1, row.Id);
        sqlite3_bind_int(t, 2, row.K % keys);
        sqlite3_bind_int(t, 3, row.G);
        sqlite3_bind_double(t, 4, row.V);
        sqlite3_bind_text(t, 5, row.S.c_str(), static_cast<int>(row.S.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(t) != SQLITE_DONE) throw std::runtime_error("SQLite insert into t");
        sqlite3_reset(t);
      }
    }
    sqlite3_stmt* u = database.Prepare("INSERT INTO u VALUES (?1, ?2, ?3)");
    for (const TURow& row : FURows) {
      sqlite3_bind_int(u, 1, row.Id);
      sqlite3_bind_int(u, 2, row.Tid);
      sqlite3_bind_int(u, 3, row.K);
      if (sqlite3_step(u) != SQLITE_DONE) throw std::runtime_error("SQLite insert into u");
      sqlite3_reset(u);
    }
    for (int32_t c = 0; c < kChainTables; ++c) {
      const std::string name = "c" + std::to_string(c);
      database.Execute("CREATE TABLE " + name + " (id INTEGER, a INTEGER, b INTEGER)");
      for (int32_t r = 0; r < kChainRows; ++r) database.Execute(ChainInsert(name, ChainRow(c, r)));
    }
    database.Execute("COMMIT");
  }

  static std::string ChainInsert(const std::string& table, const std::vector<int32_t>& row) {
    return "INSERT INTO " + table + " VALUES (" + std::to_string(row[0]) + ", " + std::to_string(row[1]) + ", " +
           std::to_string(row[2]) + ")";
  }

  TSQLBenchFolder FFolder;
  std::string FEngineFile;
  std::string FSQLiteFile;
  std::vector<TTRow> FRows;
  std::vector<TURow> FURows;
};

inline TSQLBenchFiles& Files() {
  static TSQLBenchFiles files;
  return files;
}

// One benchmark's run: the engine started, and both base files open.
class TSQLBenchSides {
 public:
  TSQLBenchSides() : FEngine("sqlbench", Files().EngineFile()), FSQLite(Files().SQLiteFile()) {
    FEngine.Database().Open();
  }
  TEngineDatabase& Engine() { return FEngine; }
  TSQLiteDatabase& SQLite() { return FSQLite; }

 private:
  sql_test::TSQLEngineScope FScope;
  TEngineDatabase FEngine;
  TSQLiteDatabase FSQLite;
};

}  // namespace vlr::bench::sql_bench
