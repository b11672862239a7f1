/*
 * Runs a pair of statement texts on this engine and on SQLite, both loaded with the same generated
 * tables, and decides whether the results agree. Rows from either side become TDiffRow cells,
 * which SameResult compares as multisets or along the sort keys. DiffRun builds a fresh
 * TDiffEngines for each check, so a statement that changes tables cannot affect the next one.
 * QueryDiffers wraps it as the yes-or-no test that ReduceRows and ReduceCase repeat while
 * shrinking a case, and DescribeDifference prints the outcome. TDiffOwnEngine and TDiffHeld also
 * let this engine run alone or run a prepared statement repeatedly with new parameters.
 */
#include "tests/dbengine/sql/vlr_sql_diff_runner.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <exception>

#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/sql/vlr_sql_cursor_command.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_diff_reducer.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"

namespace vlr::sql_diff {

std::string TDiffCell::Show() const {
  if (Kind == dkNull) return "NULL";
  if (Kind == dkText) return "'" + Text + "'";
  char text[64];
  // Seventeen significant digits tell any two doubles apart, so a difference too small for a
  // shorter format still shows: 0.1 prints as 0.10000000000000001.
  std::snprintf(text, sizeof text, "%.17g", Number);
  return text;
}

std::string TDiffResult::Show() const {
  if (!Error.empty()) return "error: " + Error + "\n";
  std::string text = std::to_string(Rows.size()) + " rows\n";
  for (const TDiffRow& row : Rows) {
    std::string line = " ";
    for (const TDiffCell& cell : row) line += " " + cell.Show();
    text += line + "\n";
  }
  return text;
}

namespace {

// Kinds must match first, so the text '1' never equals the number 1, while two NULLs count as
// equal, unlike in SQL.
bool DiffSameCell(const TDiffCell& a, const TDiffCell& b) {
  if (a.Kind != b.Kind) return false;
  if (a.Kind == TDiffCell::dkText) return a.Text == b.Text;
  if (a.Kind == TDiffCell::dkNull) return true;
  // The tolerance grows with the larger value: 3 and 3.000000000001 are equal, but 0 matches
  // nothing except 0. The exact test comes first because two equal infinities subtract to NaN,
  // which would fail the tolerance test.
  return a.Number == b.Number || std::fabs(a.Number - b.Number) <= 1e-12 * std::max(std::fabs(a.Number), std::fabs(b.Number));
}

bool DiffSameRow(const TDiffRow& a, const TDiffRow& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!DiffSameCell(a[i], b[i])) return false;
  }
  return true;
}

// A sort key that puts rows equal to 1e-12 next to each other.
std::string DiffRowKey(const TDiffRow& row) {
  std::string key;
  for (const TDiffCell& cell : row) {
    char text[64];
    if (cell.Kind == TDiffCell::dkNumber) {
      // Eleven significant digits are coarser than the tolerance of DiffSameCell, so rounding
      // noise drops out of the key: 0.1 + 0.2 and 0.3 both give 3.0000000000e-01.
      std::snprintf(text, sizeof text, "%.10e", cell.Number);
      key += "n" + std::string(text);
    } else {
      key += cell.Kind == TDiffCell::dkNull ? "z" : "t" + cell.Text;
    }
    // Ends each cell so that neighbours cannot run together: without it the rows ('a', 'tb') and
    // ('at', 'b') would both give the key tattb.
    key += '\x01';
  }
  return key;
}

// Sorts both sides by key and compares them pairwise, so duplicates count: x, x, y against x, y, y
// fails at the second pair. The keys only decide the order; equality is left to DiffSameRow with
// its tolerance.
bool DiffSameMultiset(const std::vector<TDiffRow>& a, const std::vector<TDiffRow>& b) {
  if (a.size() != b.size()) return false;
  // Keys made once per row: the comparison runs after every statement.
  const auto keyed = [](const std::vector<TDiffRow>& rows) {
    std::vector<std::pair<std::string, const TDiffRow*>> list;
    list.reserve(rows.size());
    // Keeps pointers instead of copies, so a and b must stay unchanged until the comparison is
    // done.
    for (const TDiffRow& row : rows) list.emplace_back(DiffRowKey(row), &row);
    std::sort(list.begin(), list.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    return list;
  };
  const auto sorted_a = keyed(a);
  const auto sorted_b = keyed(b);
  for (size_t i = 0; i < a.size(); ++i) {
    if (!DiffSameRow(*sorted_a[i].second, *sorted_b[i].second)) return false;
  }
  return true;
}

// Compares just the sort columns of two rows. Keys count from 1, so key 3 reads cell 2; a key
// outside either row makes the rows unequal instead of reading past the end.
bool DiffSameKeys(const TDiffRow& a, const TDiffRow& b, const std::vector<int32_t>& order) {
  for (int32_t key : order) {
    const size_t i = static_cast<size_t>(key - 1);
    if (i >= a.size() || i >= b.size() || !DiffSameCell(a[i], b[i])) return false;
  }
  return true;
}

TDiffRow DiffDatasetRow(TVLRDataSet& dataset) {
  TDiffRow row;
  for (int32_t i = 0; i < dataset.FieldCount(); ++i) {
    TField& field = *dataset.Fields()[i];
    TDiffCell cell;
    if (field.IsNull()) {
      cell.Kind = TDiffCell::dkNull;
    } else {
      switch (field.DataType()) {
        case ftString:
        case ftFixedChar:
        case ftWideString:
        case ftFixedWideChar:
        case ftMemo:
        case ftWideMemo:
          cell.Kind = TDiffCell::dkText;
          // UTF-8 is also what sqlite3_column_text returns, so texts from the two engines can be
          // compared byte by byte.
          cell.Text = WideToUtf8(field.AsString());
          break;
        case ftBoolean:
          cell.Kind = TDiffCell::dkNumber;
          // SQLite has no boolean type and gives 1 or 0 for a truth value, so a boolean is turned
          // into the same numbers here.
          cell.Number = field.AsBoolean() ? 1 : 0;
          break;
        default:
          cell.Kind = TDiffCell::dkNumber;
          cell.Number = field.AsFloat();
      }
    }
    row.push_back(cell);
  }
  return row;
}

}  // namespace

bool SameResult(const TDiffResult& ours, const TDiffResult& theirs, const std::vector<int32_t>& order) {
  // An error on either side is never a match, even if both engines fail, so a refused statement
  // counts as a difference.
  if (!ours.Error.empty() || !theirs.Error.empty()) return false;
  if (ours.Rows.size() != theirs.Rows.size()) return false;
  if (order.empty()) return DiffSameMultiset(ours.Rows, theirs.Rows);
  size_t start = 0;
  // Goes one step past the last row to close the final run of equal keys. With keys 3, 3, 1 the
  // run of rows 0 and 1 is compared at i = 2 and row 2 at i = 3. Rows with equal keys may come in
  // any order, so each run is compared as a multiset.
  for (size_t i = 0; i <= ours.Rows.size(); ++i) {
    if (i < ours.Rows.size() && !DiffSameKeys(ours.Rows[i], theirs.Rows[i], order)) return false;
    // The end test must come first, as it keeps Rows[i] from being read at i equal to the size.
    if (i == ours.Rows.size() || !DiffSameKeys(ours.Rows[i], ours.Rows[start], order)) {
      const auto first = static_cast<std::ptrdiff_t>(start);
      const auto last = static_cast<std::ptrdiff_t>(i);
      if (!DiffSameMultiset({ours.Rows.begin() + first, ours.Rows.begin() + last},
                            {theirs.Rows.begin() + first, theirs.Rows.begin() + last})) {
        return false;
      }
      start = i;
    }
  }
  return true;
}

namespace {

// The column list of CREATE TABLE, the same text in both dialects.
std::string DiffCreateColumns() {
  std::string create = " (";
  for (const TDiffColumn& column : DiffColumns()) {
    // Indexed by the column type's value, so the entries must stay in the order of that enum.
    static const char* const kTypes[] = {"INTEGER", "DOUBLE", "VARCHAR(8)"};
    create += std::string(create.size() > 2 ? ", " : "") + column.Name + " " + kTypes[column.Type];
  }
  return create + ")";
}

// The INSERT names no columns, so row needs one value for each column of DiffColumns, in the same
// order.
std::string DiffInsertText(const TDiffTable& table, const std::vector<TDiffValue>& row) {
  std::string insert = "INSERT INTO " + table.Name + " VALUES (";
  for (size_t i = 0; i < row.size(); ++i) insert += (i > 0 ? ", " : "") + row[i].Literal();
  return insert + ")";
}

// Runs the statement processor holds (first, when sql is given, the one of
// sql): the last command's rows, or the error.
TDiffResult DiffRunOurs(TVLRLocalSQLProcessor& processor, const std::string* sql) {
  TDiffResult result;
  try {
    if (sql != nullptr) processor.PrepareStatement(W(sql->c_str()));
    processor.OpenQuery(nullptr);
    // A last command that is no cursor command, or one without a result dataset, gives zero rows
    // and no error. That is how statements such as CREATE TABLE or INSERT succeed here.
    auto* query = dynamic_cast<TVLRSQLCursorCommand*>(processor.LastCommand());
    if (query != nullptr && query->GetResultDataset() != nullptr) {
      TVLRDataSet& dataset = *query->GetResultDataset();
      for (dataset.First(); !dataset.Eof(); dataset.Next()) result.Rows.push_back(DiffDatasetRow(dataset));
    }
  } catch (const std::exception& e) {
    result.Error = e.what();
    // An empty Error means success to every caller, so an exception without a message needs some
    // text to be seen as a failure.
    if (result.Error.empty()) result.Error = "exception";
  }
  return result;
}

}  // namespace

void LowerTexts(TDiffResult& result) {
  for (TDiffRow& row : result.Rows) {
    for (TDiffCell& cell : row) {
      // The cast to unsigned char is needed because tolower is undefined for negative values,
      // which bytes of UTF-8 texts can be where char is signed.
      for (char& c : cell.Text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
}

// An empty disk_path keeps the tables in memory. Otherwise the database file must be created and
// opened, and its parameters copied into the processor's defaults, before the first statement
// runs, since the loading below goes through those defaults.
TDiffOwnEngine::TDiffOwnEngine(const TDiffWorld& world, bool with_indexes, bool case_insensitive,
                               const WideString& disk_path)
    : FProcessor(sql_test::MemoryProcessor(case_insensitive)) {
  if (!disk_path.empty()) {
    components_test::CreateContainerFile(disk_path);
    FDatabase = std::make_unique<TVLRDatabase>();
    FDatabase->SetDatabaseFileName(disk_path);
    FDatabase->SetDatabaseName("diffworld");
    FDatabase->Open();
    // The statements' defaults name the alias and its session together: a
    // table opens by the name, a copied sub-query by the session's name.
    FDatabase->Handle()->SetDatabaseParams(FProcessor->DefaultDatabaseParams());
  }
  const std::string create = DiffCreateColumns();
  for (const TDiffTable& table : world.Tables) {
    FTableNames.push_back(table.Name);
    // Frees the name first, so that the world's rows go into a new table and not on top of rows
    // already stored under it.
    Run("DROP TABLE IF EXISTS " + table.Name);
    Run("CREATE TABLE " + table.Name + create);
    for (const std::vector<TDiffValue>& row : table.Rows) Run(DiffInsertText(table, row));
  }
  if (with_indexes) {
    for (const std::string& index : world.Indexes) Run(index);
  }
}

// The tables are dropped through the processor, so this has to happen before the reset. The
// processor goes before the database components because its defaults may refer to a session of
// FDatabase.
TDiffOwnEngine::~TDiffOwnEngine() {
  for (const std::string& name : FTableNames) Run("DROP TABLE IF EXISTS " + name);
  FProcessor.reset();
}

TDiffResult TDiffOwnEngine::Run(const std::string& sql) { return DiffRunOurs(*FProcessor, &sql); }

// The new processor shares this engine's database parameters and its case setting. Its session
// belongs to a database component held here, so the processor should not outlive the engine.
std::unique_ptr<TVLRLocalSQLProcessor> TDiffOwnEngine::NewProcessor() {
  std::unique_ptr<TVLRLocalSQLProcessor> processor = sql_test::MemoryProcessor(FProcessor->CaseInsensitive());
  processor->DefaultDatabaseParams() = FProcessor->DefaultDatabaseParams();
  // Without a session in the defaults, which is the in-memory case, a database component is opened
  // on first use and kept. Later processors therefore run in the same session and see the same
  // session variables.
  if (processor->DefaultDatabaseParams().Session == nullptr) {
    if (FMemoryDatabase == nullptr) {
      FMemoryDatabase = std::make_unique<TVLRDatabase>();
      FMemoryDatabase->SetInMemory(true);
      FMemoryDatabase->SetDatabaseName("MEMORY");
      FMemoryDatabase->SetHandleShared(true);
      FMemoryDatabase->Open();
    }
    FMemoryDatabase->Handle()->SetDatabaseParams(processor->DefaultDatabaseParams());
    // Set after SetDatabaseParams, which is handed these same defaults, so that the engine's own
    // case setting is the one that stands.
    processor->DefaultDatabaseParams().CaseInsensitive = FProcessor->CaseInsensitive();
  }
  return processor;
}

TDiffHeld::TDiffHeld(TDiffOwnEngine& engine, const std::string& sql, const std::vector<TDiffParam>& params)
    : FProcessor(engine.NewProcessor()) {
  // A parse error is kept instead of thrown, and Run then returns it each time, in the same form
  // as an error at run time.
  try {
    FProcessor->PrepareStatement(W(sql.c_str()));
  } catch (const std::exception& e) {
    FError = e.what();
    if (FError.empty()) FError = "exception";
  }
  // Drops the prefix character, so :p is registered as p, while the SQLite side binds by the full
  // name. A name must therefore not be empty, as substr(1) would throw.
  for (const TDiffParam& param : params) FProcessor->SQLParams().AddCreated()->SetName(W(param.Name.substr(1).c_str()));
  if (params.empty()) FProcessor->SQLParams().AddCreated()->SetName(u"unused");
}

// Parameters are matched by position and not by name, so params must keep the constructor's order
// and hold no more entries than were given there. The null text passed to DiffRunOurs makes it run
// the prepared commands again without parsing.
TDiffResult TDiffHeld::Run(const std::vector<TDiffParam>& params) {
  if (!FError.empty()) return {{}, FError};
  for (size_t i = 0; i < params.size(); ++i) {
    TVLRSQLParam& param = FProcessor->SQLParams().Items(static_cast<int32_t>(i));
    const TDiffValue& value = params[i].Value;
    if (value.Null) {
      // A NULL of the parameter's type, as an application binds one.
      static const TVLRBaseFieldType kTypes[] = {bftSignedInt32, bftDouble, bftVarchar};
      param.Clear(kTypes[value.Type]);
    } else if (value.Type == dctText) {
      param.SetAsString(AnsiString(value.Text));
    } else if (value.Type == dctDouble) {
      param.SetAsDouble(value.Number);
    } else {
      param.SetAsInteger(static_cast<int32_t>(value.Number));
    }
  }
  return DiffRunOurs(*FProcessor, nullptr);
}

// SQLite gets the same CREATE and INSERT texts but never the indexes. An index must not change
// which rows a query returns, so a difference that appears only with indexes points to this
// engine's use of them.
TDiffEngines::TDiffEngines(const TDiffWorld& world, bool with_indexes)
    : FOurs(world, with_indexes, false, WideString()) {
  sqlite3_open(":memory:", &FDb);
  const std::string create = DiffCreateColumns();
  for (const TDiffTable& table : world.Tables) {
    FTableNames.push_back(table.Name);
    TheirExec("CREATE TABLE " + table.Name + create);
    for (const std::vector<TDiffValue>& row : table.Rows) TheirExec(DiffInsertText(table, row));
  }
}

// sqlite3_close refuses to close while a prepared statement is still open, so it matters that
// TheirStep finalizes each one it is given.
TDiffEngines::~TDiffEngines() { sqlite3_close(FDb); }

void TDiffEngines::TheirExec(const std::string& sql) {
  if (sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "SQLite refused %s: %s\n", sql.c_str(), sqlite3_errmsg(FDb));
  }
}

TDiffResult TDiffEngines::Theirs(const std::string& sql) { return Theirs(sql, {}); }

TDiffResult TDiffEngines::Theirs(const std::string& text, const std::vector<TDiffParam>& params) {
  TDiffResult result;
  const char* rest = text.c_str();
  while (*rest != '\0') {
    sqlite3_stmt* statement = nullptr;
    // Compiles a single statement and moves rest to the text after it, so the loop works through a
    // script such as CREATE ...; SELECT ... one statement at a time. Each must have run before the
    // next is compiled, as the next may need its tables.
    if (sqlite3_prepare_v2(FDb, rest, -1, &statement, &rest) != SQLITE_OK) {
      result.Error = sqlite3_errmsg(FDb);
      return result;
    }
    // Only blanks or a comment were left, which compile to no statement; the result of the
    // statement before is kept.
    if (statement == nullptr) break;
    for (const TDiffParam& param : params) {
      const int index = sqlite3_bind_parameter_index(statement, param.Name.c_str());
      // Index 0 means that this statement does not name the parameter. That is normal in a script,
      // where each statement may use only some of them.
      if (index == 0) continue;
      const TDiffValue& value = param.Value;
      if (value.Null) {
        sqlite3_bind_null(statement, index);
      } else if (value.Type == dctText) {
        // SQLITE_TRANSIENT makes SQLite take its own copy of the text, so the binding does not
        // depend on how long params lives.
        sqlite3_bind_text(statement, index, value.Text.c_str(), -1, SQLITE_TRANSIENT);
      } else if (value.Type == dctDouble) {
        sqlite3_bind_double(statement, index, value.Number);
      } else {
        sqlite3_bind_int64(statement, index, static_cast<sqlite3_int64>(value.Number));
      }
    }
    result = TheirStep(statement);
    if (!result.Error.empty()) return result;
  }
  return result;
}

TDiffResult TDiffEngines::TheirStep(sqlite3_stmt* statement) {
  TDiffResult result;
  int status;
  while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
    TDiffRow row;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      TDiffCell cell;
      switch (sqlite3_column_type(statement, i)) {
        case SQLITE_NULL:
          // Nothing to set, as a new TDiffCell already is a NULL.
          break;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
          cell.Kind = TDiffCell::dkNumber;
          // Integers are read as doubles too, just as DiffDatasetRow does, so 1 from one engine
          // equals 1.0 from the other.
          cell.Number = sqlite3_column_double(statement, i);
          break;
        default:
          cell.Kind = TDiffCell::dkText;
          cell.Text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
      }
      row.push_back(cell);
    }
    result.Rows.push_back(row);
  }
  // The message is read before the statement is finalized, since a later SQLite call may replace
  // it. Rows fetched before the failure stay in the result, but SameResult looks at Error first.
  if (status != SQLITE_DONE) result.Error = sqlite3_errmsg(FDb);
  sqlite3_finalize(statement);
  return result;
}

namespace {

// Joins the contents of all tables into one result, each row led by its table's name. A row that
// ended up in the wrong table then differs in its first cell. The first table that cannot be read
// ends the walk with its error.
TDiffResult DiffAllTables(const std::vector<std::string>& names,
                          const std::function<TDiffResult(const std::string&)>& run) {
  TDiffResult all;
  for (const std::string& name : names) {
    TDiffResult one = run("SELECT * FROM " + name);
    if (!one.Error.empty()) return one;
    for (TDiffRow& row : one.Rows) {
      TDiffCell table;
      table.Kind = TDiffCell::dkText;
      table.Text = name;
      row.insert(row.begin(), table);
      all.Rows.push_back(row);
    }
  }
  return all;
}

}  // namespace

TDiffResult TDiffEngines::OurTables() {
  return DiffAllTables(FTableNames, [this](const std::string& sql) { return Ours(sql); });
}

TDiffResult TDiffEngines::TheirTables() {
  return DiffAllTables(FTableNames, [this](const std::string& sql) { return Theirs(sql); });
}

namespace {

struct TDiffOutcome {
  TDiffResult Ours;
  TDiffResult Theirs;
  bool Same = true;
};

TDiffOutcome DiffRun(const TDiffWorld& world, const TDiffQuery& query, bool with_indexes) {
  TDiffEngines engines(world, with_indexes);
  TDiffOutcome outcome;
  outcome.Ours = engines.Ours(query.Ours);
  outcome.Theirs = engines.Theirs(query.Theirs);
  // A change returns no rows worth comparing, so the tables after it are compared instead, without
  // regard to order. If either side failed, the other branch keeps the error messages and
  // SameResult reports a difference.
  if (query.Modifies && outcome.Ours.Error.empty() && outcome.Theirs.Error.empty()) {
    outcome.Ours = engines.OurTables();
    outcome.Theirs = engines.TheirTables();
    outcome.Same = SameResult(outcome.Ours, outcome.Theirs, {});
  } else {
    outcome.Same = SameResult(outcome.Ours, outcome.Theirs, query.Order);
  }
  return outcome;
}

}  // namespace

bool QueryDiffers(const TDiffWorld& world, const TDiffQuery& query, bool with_indexes) {
  return !DiffRun(world, query, with_indexes).Same;
}

TDiffWorld ReduceRows(const TDiffWorld& world, const TDiffQuery& query, bool with_indexes) {
  TDiffWorld best = world;
  // Drop halves, then quarters, ... then single rows, of each table, while
  // the difference stays; a bounded number of tries.
  int32_t tries = 0;
  for (size_t t = 0; t < best.Tables.size(); ++t) {
    // With 12 rows the chunks are 6, 3 and 1. If only the fifth row matters, the first pass drops
    // rows 7 to 12, the second rows 1 to 3, and the last leaves row 5 alone. The limit of 400
    // tries is shared by all tables.
    for (size_t chunk = std::max<size_t>(1, best.Tables[t].Rows.size() / 2); chunk >= 1 && tries < 400; chunk /= 2) {
      for (size_t start = 0; start < best.Tables[t].Rows.size() && tries < 400;) {
        TDiffWorld candidate = best;
        auto& rows = candidate.Tables[t].Rows;
        const size_t end = std::min(rows.size(), start + chunk);
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(start), rows.begin() + static_cast<std::ptrdiff_t>(end));
        ++tries;
        if (QueryDiffers(candidate, query, with_indexes)) {
          // start stays where it is, because the rows after the dropped chunk have moved down to
          // that position.
          best = candidate;
        } else {
          start += chunk;
        }
      }
      if (chunk == 1) break;
    }
  }
  return best;
}

TDiffCase ReduceCase(const TDiffWorld& world, const TDiffQuery& query, bool with_indexes) {
  // The predicate holds the address of the world and no copy, so that world must stay alive and
  // unchanged while ReduceClauses runs. Both uses below meet this: the row pass assigns
  // reduced.World only between them.
  const auto differs_over = [with_indexes](const TDiffWorld& over) {
    return [at = &over, with_indexes](const TDiffQuery& candidate) {
      return QueryDiffers(*at, candidate, with_indexes);
    };
  };
  TDiffCase reduced{world, ReduceClauses(query, differs_over(world))};
  reduced.World = ReduceRows(reduced.World, reduced.Query, with_indexes);
  // Fewer rows may let further clauses go.
  reduced.Query = ReduceClauses(reduced.Query, differs_over(reduced.World));
  return reduced;
}

std::string DescribeDifference(uint32_t seed, const TDiffWorld& world, const TDiffQuery& query, bool with_indexes) {
  const TDiffCase reduced = ReduceCase(world, query, with_indexes);
  // Runs the reduced case once more, because the reduction keeps only whether the engines differ
  // and not their rows. For a change the printed results are the tables' contents.
  const TDiffOutcome outcome = DiffRun(reduced.World, reduced.Query, with_indexes);
  std::string text = "VLR_SQL_DIFF_SEED=" + std::to_string(seed) + (with_indexes ? " (with indexes)" : "") +
                     "\nours:   " + query.Ours + "\nSQLite: " + query.Theirs + "\nreduced to\nours:   " +
                     reduced.Query.Ours + "\nSQLite: " + reduced.Query.Theirs + "\nreduced tables:\n";
  for (const TDiffTable& table : reduced.World.Tables) {
    // Printed as INSERT statements, so the reduced tables can be filled again by hand.
    for (const auto& row : table.Rows) text += "  " + DiffInsertText(table, row) + "\n";
  }
  if (with_indexes) {
    for (const std::string& index : reduced.World.Indexes) text += "  " + index + "\n";
  }
  text += "ours gives " + outcome.Ours.Show() + "SQLite gives " + outcome.Theirs.Show();
  return text;
}

}  // namespace vlr::sql_diff
