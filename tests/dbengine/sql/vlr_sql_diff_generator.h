// The differential SQL tests' generator: tables, rows, indexes and queries
// made from one seed, each query written for this engine's dialect and for
// SQLite's, only of the kinds where the two mean the same.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vlr::sql_diff {

enum TDiffColumnType { dctInteger, dctDouble, dctText };

struct TDiffColumn {
  const char* Name;
  TDiffColumnType Type;
  bool Nullable;
};

// The columns every generated table has: a unique id, NOT NULL values of
// each type and nullable copies.
const std::vector<TDiffColumn>& DiffColumns();

// A stored value as an SQL literal: NULL, an integer, a double with a point,
// or a quoted text.
struct TDiffValue {
  bool Null = true;
  TDiffColumnType Type = dctInteger;
  double Number = 0;
  std::string Text;
  std::string Literal() const;
};

struct TDiffTable {
  std::string Name;
  std::vector<std::vector<TDiffValue>> Rows;  // one value per DiffColumns() entry
};

// What both engines hold: the tables, and the indexes only this engine gets.
struct TDiffWorld {
  std::vector<TDiffTable> Tables;
  std::vector<std::string> Indexes;  // CREATE INDEX statements
};

// A query parameter: its name as the texts write it (":p01") and a value.
struct TDiffParam {
  std::string Name;
  TDiffValue Value;
  // A new id (or id offset) at every run: a held INSERT adds new rows.
  bool NewId = false;
};

// One statement in both dialects. Order lists the 1-based result columns
// an ORDER BY sorts by (empty: the rows are a multiset).
struct TDiffQuery {
  std::string Ours;
  std::string Theirs;
  std::vector<int32_t> Order;
  bool Modifies = false;  // a change: the tables are compared after it
  // A held statement's parameters with the values of its first run. Ours is
  // then held and run again with new values; Theirs is one or more
  // statements (";" apart) given the values of each run.
  std::vector<TDiffParam> Params;
  // A held script's IF: the parameter whose value above 0 chooses Theirs,
  // else TheirsElse (empty: Theirs always).
  std::string Branch;
  std::string TheirsElse;
};

// The query classes where both dialects agree.
enum TDiffClass {
  dcSingleTable = 1,
  dcArithmetic,
  dcNullableWhere,
  dcNullableOrder,
  dcModification,
  dcAggregates,
  dcSetOperations,
  dcJoins,
  dcSubQueries,
  // Queries and changes of the classes above with parameters in place of
  // literals, held and run again with new values.
  dcHeldQueries,
  // Held scripts: parameters through session variables into a query or
  // changes in a block, and an IF choosing between two changes.
  dcHeldScripts
};

class TDiffGenerator {
 public:
  // whole_language: for comparing this engine with itself, conditions with
  // NOT and <> over nullable columns, NULLs in arithmetic and mixed-case text.
  explicit TDiffGenerator(uint32_t seed, bool whole_language = false) : FRandom(seed), FWhole(whole_language) {}

  // 2-4 tables of 0-300 rows (max_rows caps them) and random indexes.
  TDiffWorld World(int32_t max_rows = 300);
  TDiffQuery Query(TDiffClass kind, const TDiffWorld& world);
  // The parameters with new values of their types.
  std::vector<TDiffParam> FreshValues(const std::vector<TDiffParam>& params);

 private:
  int32_t Pick(int32_t n) { return static_cast<int32_t>(FRandom() % static_cast<uint32_t>(n)); }
  int32_t Range(int32_t low, int32_t high) { return low + Pick(high - low + 1); }
  bool Chance(int32_t percent) { return Pick(100) < percent; }

  TDiffValue RandomValue(TDiffColumnType type);
  std::string Literal(TDiffColumnType type);
  std::string Word(int32_t max_length);
  std::string LikePattern();
  const TDiffTable& AnyTable(const TDiffWorld& world) { return world.Tables[Pick(static_cast<int32_t>(world.Tables.size()))]; }
  // A column of the given nullability (and type when type >= 0).
  const TDiffColumn& AnyColumn(bool nullable, int32_t type = -1);

  // A condition over q.column: with_not allows NOT and <> (NOT NULL columns
  // only), nullable draws nullable columns too.
  std::string Condition(const std::string& q, int32_t depth, bool nullable, bool with_not);
  std::string Atom(const std::string& q, bool nullable, bool with_not);
  std::string IntExpression(const std::string& q, int32_t depth);
  std::string DoubleExpression(const std::string& q);

  TDiffQuery Select(const TDiffWorld& world, TDiffClass kind);
  TDiffQuery Modification(const TDiffWorld& world);
  TDiffQuery Aggregate(const TDiffWorld& world);
  TDiffQuery SetOperation(const TDiffWorld& world);
  TDiffQuery Join(const TDiffWorld& world);
  TDiffQuery SubQuery(const TDiffWorld& world);
  // A query of another class made while literals may become parameters,
  // numbered after those params holds already, which it joins.
  TDiffQuery WithParams(TDiffClass kind, const TDiffWorld& world, std::vector<TDiffParam>& params);
  // The text of a parameter for value (a literal outside a held text).
  std::string Parameter(const TDiffValue& value, bool new_id = false);
  TDiffQuery Held(const TDiffWorld& world);
  TDiffQuery HeldScript(const TDiffWorld& world);

  std::mt19937 FRandom;
  bool FWhole;
  int32_t FNextId = 1000000;
  // While a held text is made: the parameters its literals became.
  std::vector<TDiffParam>* FParams = nullptr;
};

}  // namespace vlr::sql_diff
