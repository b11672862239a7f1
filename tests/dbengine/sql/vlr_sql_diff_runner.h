// The differential SQL tests' runner: a generated world loaded into this
// engine (in memory, with or without its indexes) and into SQLite, a
// statement's rows from each as typed values, their comparison and a
// reducer that shrinks a differing case.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/sql/vlr_local_sql_processor.h"
#include "dbengine/components/vlr_database.h"
#include "tests/dbengine/sql/vlr_sql_diff_generator.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vlr::sql_diff {

// NULL, a number (integers and doubles alike, 1 = 1.0) or a text.
struct TDiffCell {
  enum TKind { dkNull, dkNumber, dkText } Kind = dkNull;
  double Number = 0;
  std::string Text;
  std::string Show() const;
};
using TDiffRow = std::vector<TDiffCell>;

// A statement's outcome: its rows, or the error it raised.
struct TDiffResult {
  std::vector<TDiffRow> Rows;
  std::string Error;
  std::string Show() const;
};

// Rows as multisets, or, with order keys, the sequence of the keys' values
// and multisets within runs of equal keys; numbers to a relative 1e-12.
bool SameResult(const TDiffResult& ours, const TDiffResult& theirs, const std::vector<int32_t>& order);

// This engine alone over a world: in memory or in a new database file at
// disk_path, with or without the world's indexes, case-insensitive or not.
// The file is reached through a database component's alias, as a query
// component reaches it, so that every table a query names lies in it.
class TDiffOwnEngine {
 public:
  TDiffOwnEngine(const TDiffWorld& world, bool with_indexes, bool case_insensitive, const WideString& disk_path);
  ~TDiffOwnEngine();
  TDiffOwnEngine(const TDiffOwnEngine&) = delete;
  TDiffOwnEngine& operator=(const TDiffOwnEngine&) = delete;

  TDiffResult Run(const std::string& sql);
  // A processor whose statements read and change this engine's tables.
  std::unique_ptr<TVLRLocalSQLProcessor> NewProcessor();

 private:
  std::vector<std::string> FTableNames;
  std::unique_ptr<TVLRDatabase> FDatabase;
  // In memory, the database component whose session NewProcessor's
  // processors run in: it holds the session variables a held script
  // assigns.
  std::unique_ptr<TVLRDatabase> FMemoryDatabase;
  std::unique_ptr<TVLRLocalSQLProcessor> FProcessor;
};

// A statement held by a processor of its own: each run gives its parameters
// new values and runs the parsed commands again. A statement without
// parameters is held all the same, through a parameter it does not name.
class TDiffHeld {
 public:
  TDiffHeld(TDiffOwnEngine& engine, const std::string& sql, const std::vector<TDiffParam>& params);
  TDiffHeld(const TDiffHeld&) = delete;
  TDiffHeld& operator=(const TDiffHeld&) = delete;

  // The last command's rows, or the error (the parse's, at every run);
  // params in the order first given.
  TDiffResult Run(const std::vector<TDiffParam>& params);

 private:
  std::unique_ptr<TVLRLocalSQLProcessor> FProcessor;
  std::string FError;
};

class TDiffEngines {
 public:
  // with_indexes: this engine gets the world's indexes.
  TDiffEngines(const TDiffWorld& world, bool with_indexes);
  ~TDiffEngines();
  TDiffEngines(const TDiffEngines&) = delete;
  TDiffEngines& operator=(const TDiffEngines&) = delete;

  TDiffResult Ours(const std::string& sql) { return FOurs.Run(sql); }
  TDiffResult Theirs(const std::string& sql);
  // The statements of text (";" apart) with the parameters bound by name:
  // the rows of the last, or the first error.
  TDiffResult Theirs(const std::string& text, const std::vector<TDiffParam>& params);
  TDiffOwnEngine& OwnEngine() { return FOurs; }
  // Every table's rows in both engines, as one result each ("table" cells
  // first so a row of one table never meets another's).
  TDiffResult OurTables();
  TDiffResult TheirTables();

 private:
  void TheirExec(const std::string& sql);
  // The rows of a prepared statement, which it finalizes.
  TDiffResult TheirStep(sqlite3_stmt* statement);
  std::vector<std::string> FTableNames;
  TDiffOwnEngine FOurs;
  sqlite3* FDb = nullptr;
};

// Texts in lower case, for results where either of several case variants
// may stand.
void LowerTexts(TDiffResult& result);

// Whether query differs between the engines over world (for a change: the
// tables after it).
bool QueryDiffers(const TDiffWorld& world, const TDiffQuery& query, bool with_indexes);

// A smaller world (rows dropped) over which query still differs.
TDiffWorld ReduceRows(const TDiffWorld& world, const TDiffQuery& query, bool with_indexes);

// A differing statement and the world it differs over.
struct TDiffCase {
  TDiffWorld World;
  TDiffQuery Query;
};

// The statement with clauses dropped, then the world with rows dropped,
// then clauses again, while the difference stays.
TDiffCase ReduceCase(const TDiffWorld& world, const TDiffQuery& query, bool with_indexes);

// Everything a failure prints: seed, both texts as generated and as
// reduced, the reduced world's rows and both results over it.
std::string DescribeDifference(uint32_t seed, const TDiffWorld& world, const TDiffQuery& query, bool with_indexes);

}  // namespace vlr::sql_diff
