// A query its caller prepared, looking rows up by a parameter, opened again
// with a new value each time over a database file: every open gives
// SQLite's rows for the same value (values of other types, NULL, keys that
// are missing), after rows changed by the query's own session or another
// one and after an index dropped or made between two opens; and while one
// equality on an index drives the search, the open asks which index serves
// the conditions once, not at each open. An open after the first keeps no
// copy of the parameters: the held tree takes their values at each run.
// An open asks for no index page past its key's last entry when that
// entry's leaf shows the end, and for each page it reads once.
// Whatever a caller set on a field before a close, the next open's fields
// are those a new query shows; fields set aside untouched leave and come
// back all together, without a search of a list or a name hashed. The
// result takes the table's columns' bytes straight from the source row; an
// open copies back only the links of the tree the last run changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_query.h"
#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/sql/vlr_ao.h"
#include "dbengine/sql/vlr_ao_table.h"
#include "dbengine/storage/vlr_cache.h"
#include "dbengine/tables/vlr_table_lock_manager.h"
#include "dbengine/tables/vlr_table_search.h"
#include "platform/db/field.h"
#include "platform/db/name_index.h"
#include "platform/db/numeric_fields.h"
#include "platform/db/params.h"
#include "platform/rtl/text.h"
#include "platform/ui/component.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_counter_test_util.h"
#include "tests/dbengine/sql/vlr_sql_oracle.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"

namespace vlr {
namespace sql_held_lookup_test {

using Rows = std::vector<std::string>;
using sql_counter_test::Exec;

// A value of the parameter: how the query takes it, and the literal
// SQLite's text has in its place.
struct TValue {
  void (*Set)(TParam& param);
  const char* Literal;
};

const TValue kValues[] = {
    {[](TParam& p) { p.SetAsInteger(3); }, "3"},
    {[](TParam& p) { p.SetAsInteger(17); }, "17"},
    {[](TParam& p) { p.SetAsInteger(999); }, "999"},  // missing
    {[](TParam& p) { p.Clear(); }, "NULL"},
    {[](TParam& p) { p.SetAsInteger(5); }, "5"},
    {[](TParam& p) { p.SetAsFloat(4.0); }, "4.0"},
    {[](TParam& p) { p.SetAsFloat(4.5); }, "4.5"},
    {[](TParam& p) { p.SetAsLargeInt(12); }, "12"},
    {[](TParam& p) { p.SetAsInteger(-1); }, "-1"},
    {[](TParam& p) { p.SetAsInteger(20); }, "20"},
    {[](TParam& p) { p.SetAsInteger(3); }, "3"},
    {[](TParam& p) { p.SetAsInteger(1); }, "1"},
};

// Each ":p" of text replaced by literal.
std::string WithLiteral(std::string text, const std::string& literal) {
  for (size_t at = text.find(":p"); at != std::string::npos; at = text.find(":p", at + literal.size())) {
    text.replace(at, 2, literal);
  }
  return text;
}

// The file with table k, unique on id and indexed on grp, open as "first"
// and "second", and SQLite beside it.
class SQLHeldLookup : public sql_counter_test::TTwoSessionFileTest {
 protected:
  SQLHeldLookup() : TTwoSessionFileTest("lookup.vdb") {
    Both("first", "CREATE TABLE k (id INTEGER, grp INTEGER, name VARCHAR(20), v DOUBLE)");
    Both("first", "CREATE UNIQUE INDEX k_id ON k (id)");
    Both("first", "CREATE INDEX k_grp ON k (grp)");
    for (int32_t id = 1; id <= 20; ++id) {
      const std::string grp = id % 7 == 0 ? "NULL" : std::to_string(id % 4);
      const std::string name = id % 5 == 0 ? "NULL" : "'name " + std::to_string(id * 3) + "'";
      Both("first", "INSERT INTO k VALUES (" + std::to_string(id) + ", " + grp + ", " + name + ", " +
                        std::to_string(id) + ".5)");
    }
  }
  void Both(const std::string& alias, const std::string& statement) {
    Exec(alias, statement);
    FOracle.Exec(statement);
  }
  // What one open did besides giving its rows.
  struct TOpenCounts {
    int64_t Asked = 0;   // searches that asked which index serves their conditions
    int64_t Copies = 0;  // parameter lists copied
    int64_t Locks = 0;   // table locks asked of the lock managers
    int64_t Resets = 0;  // key buffers and event values set empty again
    int64_t Pages = 0;   // pages asked of the caches
    int64_t Values = 0;  // result values taken through a value object
    int64_t Restored = 0;  // links copied back from their saved state
    int64_t Bindings = 0;  // pushed filters bound to their cursor's columns
    int64_t FirstMoves = 0;  // result datasets moved to their first row
    int64_t Rows = 0;
    // From the open to the close: searches of an owner's components for
    // one (a field leaving its dataset), components taken over or detached
    // one at a time, and names hashed by the indexes of names (of fields
    // and their definitions).
    int64_t Searches = 0;
    int64_t Singles = 0;
    int64_t Hashed = 0;
  };
  // Holds text, on the first session's database.
  static void PrepareOnFirst(TVLRQuery& query, const std::string& text) {
    query.SetDatabaseName("first");
    query.SQL().Add(W(text));
    query.Prepare();
  }
  // Opens the held query with value, expects SQLite's rows.
  TOpenCounts OpenAndCompare(TVLRQuery& query, const std::string& text, const TValue& value) {
    SCOPED_TRACE(value.Literal);
    value.Set(query.Params()[0]);
    const int64_t asked_before = TVLRTableSearch::ConditionExtractionCount();
    const int64_t copies_before = TVLRSQLParams::CopyCount();
    const int64_t locks_before = TVLRTableLockManager::RequestCount();
    const int64_t resets_before = TVLRDataSet::OpenBufferResetCount();
    const int64_t pages_before = TVLRCache::PageRequestsOfThread();
    const int64_t values_before = TVLRAO::ResultValuesThroughVariant();
    const int64_t restored_before = TVLRAO::RestoredLinkCount();
    const int64_t bindings_before = TVLRAOTable::FilterBindingCount();
    const int64_t first_moves_before = TVLRAO::ResultFirstMoveCount();
    const int64_t searches_before = TComponent::ListSearches();
    const int64_t singles_before = TComponent::SingleListChanges();
    const int64_t hashed_before = NamesHashedByIndexes();
    query.Open();
    TOpenCounts counts{TVLRTableSearch::ConditionExtractionCount() - asked_before,
                       TVLRSQLParams::CopyCount() - copies_before,
                       TVLRTableLockManager::RequestCount() - locks_before,
                       TVLRDataSet::OpenBufferResetCount() - resets_before,
                       TVLRCache::PageRequestsOfThread() - pages_before,
                       TVLRAO::ResultValuesThroughVariant() - values_before,
                       TVLRAO::RestoredLinkCount() - restored_before,
                       TVLRAOTable::FilterBindingCount() - bindings_before,
                       TVLRAO::ResultFirstMoveCount() - first_moves_before};
    Rows ours = sql_test::DatasetRows(query);
    counts.Rows = static_cast<int64_t>(ours.size());
    query.Close();
    counts.Searches = TComponent::ListSearches() - searches_before;
    counts.Singles = TComponent::SingleListChanges() - singles_before;
    counts.Hashed = NamesHashedByIndexes() - hashed_before;
    std::sort(ours.begin(), ours.end());
    Rows theirs = FOracle.Rows(WithLiteral(text, value.Literal));
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(ours, theirs);
    return counts;
  }
};

// Between the opens: the rows changed by the query's session and by another
// one. Forms that one equality on an index drives ask which index serves
// their conditions at fewer than half the opens; the others at each. No
// form copies its parameters at an open after the first, each reads its
// rows under the one read lock its open takes of the table, and none sets
// its key buffers or event values empty again: nothing wrote them.
TEST_F(SQLHeldLookup, AHeldLookUpAsksWhichIndexServesItsConditionsOnce) {
  enum TAsks { kOnce, kEachOpen };
  const struct {
    const char* Text;
    TAsks Asks;
  } cases[] = {
      {"SELECT * FROM k WHERE id = :p", kOnce},
      {"SELECT id, name FROM k WHERE :p = id", kOnce},
      {"SELECT * FROM k WHERE grp = :p", kOnce},
      {"SELECT id, v FROM k WHERE id = :p AND v > 3", kOnce},
      {"SELECT id FROM k WHERE id = :p AND name <> 'name 9'", kOnce},
      // Two parts on indexed columns: a value could change which serves.
      {"SELECT id FROM k WHERE id = :p AND grp = 1", kEachOpen},
      // A range, an OR.
      {"SELECT id FROM k WHERE id >= :p", kEachOpen},
      {"SELECT id FROM k WHERE id = :p OR v > 18", kEachOpen},
  };
  const std::string changes[] = {
      "INSERT INTO k VALUES (999, 1, 'late', 1.5)", "UPDATE k SET name = 'renamed', grp = 3 WHERE id = 5",
      "DELETE FROM k WHERE id = 17",                "UPDATE k SET id = 21 WHERE id = 20",
      "INSERT INTO k VALUES (20, NULL, 'back', 2.5)",
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    auto query = std::make_unique<TVLRQuery>();
    query->SetDatabaseName("first");
    query->SQL().Add(W(c.Text));
    query->Prepare();
    int64_t asked = 0;
    size_t open = 0;
    for (const TValue& value : kValues) {
      const TOpenCounts counts = OpenAndCompare(*query, c.Text, value);
      asked += counts.Asked;
      if (open > 0) {
        EXPECT_EQ(counts.Copies, 0) << open;
        EXPECT_LE(counts.Locks, 1) << open;
        EXPECT_EQ(counts.Resets, 0) << open;
      }
      if (open < std::size(changes)) Both(open % 2 == 0 ? "first" : "second", changes[open]);
      ++open;
    }
    const auto opens = static_cast<int64_t>(std::size(kValues));
    if (c.Asks == kOnce) {
      EXPECT_LT(asked, opens / 2);
    } else {
      EXPECT_GE(asked, opens);
    }
    query->UnPrepare();
    // The rows as they were for the next form.
    for (const char* undo : {"DELETE FROM k WHERE id = 999", "UPDATE k SET name = 'name 15', grp = 1 WHERE id = 5",
                             "INSERT INTO k VALUES (17, 1, 'name 51', 17.5)", "DELETE FROM k WHERE id = 20",
                             "UPDATE k SET id = 20, grp = 0, name = NULL WHERE id = 21"}) {
      Both("first", undo);
    }
  }
}

// A look-up by an equal key asks for no index page again once the leaf of
// its last row shows the entry after it holds another key: an open that
// finds its rows asks for no more pages than the index's leaf, the rows'
// pages and their text items. Keys whose rows run over many leaves (rows
// added below) come whole.
TEST_F(SQLHeldLookup, AHeldLookUpReadsNoIndexPagePastTheLastEqualEntry) {
  const struct {
    const char* Text;
    TValue Value;
    int64_t Pages;  // at most, at an open of a value the last open had
  } cases[] = {
      {"SELECT * FROM k WHERE id = :p", kValues[0], 4},
      {"SELECT id, v FROM k WHERE id = :p", kValues[0], 3},
      {"SELECT id, v FROM k WHERE :p = id", kValues[1], 3},
      {"SELECT id FROM k WHERE grp = :p", kValues[11], 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TVLRQuery query;
    PrepareOnFirst(query, c.Text);
    OpenAndCompare(query, c.Text, c.Value);
    EXPECT_LE(OpenAndCompare(query, c.Text, c.Value).Pages, c.Pages);
    query.UnPrepare();
  }
  Both("first", "CREATE TABLE many (id INTEGER, grp INTEGER)");
  Both("first", "CREATE INDEX many_grp ON many (grp)");
  Both("first", "INSERT INTO many SELECT a.id * 100 + b.id, a.id FROM k a, k b");
  const std::string text = "SELECT id FROM many WHERE grp = :p";
  TVLRQuery query;
  PrepareOnFirst(query, text);
  for (const TValue& value : kValues) OpenAndCompare(query, text, value);
  query.UnPrepare();
}

// Rows deleted and added again, and names grown and shrunk, leave the text
// items of a page out of their order of ids: a look-up of each key still
// gives SQLite's row.
TEST_F(SQLHeldLookup, AHeldLookUpReadsTheTextOfRowsWhoseItemsLeftTheirOrder) {
  for (const char* change : {"DELETE FROM k WHERE id IN (2, 5, 9, 14)",
                             "INSERT INTO k VALUES (21, 1, 'a longer name, 21', 21.5)",
                             "INSERT INTO k VALUES (22, 2, 'x', 22.5)",
                             "UPDATE k SET name = 'third row, renamed' WHERE id = 3",
                             "UPDATE k SET name = 'n' WHERE id = 11",
                             "INSERT INTO k VALUES (2, 0, 'two again', 2.25)"}) {
    Both(change[0] == 'D' || change[0] == 'U' ? "second" : "first", change);
  }
  const std::string text = "SELECT * FROM k WHERE id = :p";
  TVLRQuery query;
  PrepareOnFirst(query, text);
  for (int32_t id = 0; id <= 23; ++id) {
    SCOPED_TRACE(id);
    query.Params()[0].SetAsInteger(id);
    query.Open();
    const Rows ours = sql_test::DatasetRows(query);
    query.Close();
    EXPECT_EQ(ours, FOracle.Rows(WithLiteral(text, std::to_string(id))));
  }
  query.UnPrepare();
}

// A look-up by a key of one row asks for each page once: the index's leaf
// (the root of this small tree), which both finds the entry and gives its
// row's place, the row's page and its text item's page.
TEST_F(SQLHeldLookup, AHeldLookUpAsksForEachPageItReadsOnce) {
  const struct {
    const char* Text;
    int64_t Pages;  // at most, at an open of a value the last open had
  } cases[] = {
      {"SELECT * FROM k WHERE id = :p", 3},
      {"SELECT id, v FROM k WHERE id = :p", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TVLRQuery query;
    PrepareOnFirst(query, c.Text);
    for (const TValue& value : {kValues[0], kValues[1], kValues[11]}) {
      OpenAndCompare(query, c.Text, value);
      EXPECT_LE(OpenAndCompare(query, c.Text, value).Pages, c.Pages);
    }
    query.UnPrepare();
  }
}

// The fill of a held look-up's result copies the bytes of the table's
// columns (numbers and texts, NULL among them) straight from the source row;
// only computed columns go through a value object. Each open, the
// parameter's type changing among them, gives SQLite's rows.
TEST_F(SQLHeldLookup, AHeldLookUpCopiesItsTableColumnsStraightIntoItsResult) {
  // A name as long as its column allows.
  Both("first", "INSERT INTO k VALUES (30, 1, 'twenty characters!!!', 30.5)");
  const struct {
    const char* Text;
    int64_t Through;  // values per row through a value object
  } cases[] = {
      {"SELECT * FROM k WHERE id = :p", 0},
      {"SELECT v, id, grp FROM k WHERE id = :p", 0},
      {"SELECT id, grp FROM k WHERE grp = :p", 0},
      {"SELECT grp, v FROM k WHERE id >= :p ORDER BY grp DESC", 0},
      {"SELECT id, v * 2 AS w, :p AS q FROM k WHERE id = :p", 2},
      {"SELECT id, :p + v AS s, name FROM k WHERE grp = :p", 1},
      {"SELECT name, id FROM k WHERE id >= :p ORDER BY name", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TVLRQuery query;
    PrepareOnFirst(query, c.Text);
    int64_t rows = 0;
    for (const TValue& value : kValues) {
      const TOpenCounts counts = OpenAndCompare(query, c.Text, value);
      EXPECT_LE(counts.Values, counts.Rows * c.Through) << value.Literal;
      rows += counts.Rows;
    }
    EXPECT_GT(rows, 0);
    query.UnPrepare();
  }
}

// A run that leaves the links of a held look-up's tree as it saved them
// (columns of the table, computed ones, expressions typed by the parameter)
// has none of them copied back at the next open; a join's inputs, whose
// links a run points at their result tables, have theirs. The filter on the
// table's cursor stays bound to its columns from one open to the next, and
// the result table kept from the last open shows its new rows (or none)
// after one move to its first row. Each open gives SQLite's rows, the
// parameter's type changing among them; a table with a memo column fills
// its result through the dataset.
TEST_F(SQLHeldLookup, AHeldLookUpRestoresOnlyWhatItsLastRunChanged) {
  Both("first", "CREATE TABLE m (id INTEGER, note MEMO)");
  Both("first", "INSERT INTO m SELECT id, name FROM k");
  constexpr int64_t kAny = -1;
  const struct {
    const char* Text;
    int64_t Restored;  // at most, per open after the first
    int64_t Bindings;  // at most, per open after the first
  } cases[] = {
      {"SELECT * FROM k WHERE id = :p", 0, 0},
      {"SELECT id, :p AS twice, :p + id AS twice FROM k WHERE id = :p", 0, 0},
      {"SELECT name, v FROM k WHERE grp = :p AND v > 2", 0, 0},
      {"SELECT id FROM k WHERE :p > v AND grp = 1", 0, 0},
      {"SELECT id, note FROM m WHERE id = :p", 0, 0},
      {"SELECT a.id, b.name FROM k a JOIN k b ON b.id = a.id WHERE a.id = :p", kAny, kAny},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TVLRQuery query;
    PrepareOnFirst(query, c.Text);
    bool first = true;
    for (const TValue& value : kValues) {
      const TOpenCounts counts = OpenAndCompare(query, c.Text, value);
      if (!first && c.Restored != kAny) {
        EXPECT_LE(counts.Restored, c.Restored) << value.Literal;
        EXPECT_LE(counts.Bindings, c.Bindings) << value.Literal;
        EXPECT_LE(counts.FirstMoves, 1) << value.Literal;
      }
      first = false;
    }
    query.UnPrepare();
  }
}

// From its third open on (the second makes room to set its fields aside), a
// held look-up takes back the fields its last close set aside: they left
// and came back all together, not one by one, searched no list of
// components, and hashed no name, whether the fields are few or enough to
// be indexed by name.
TEST_F(SQLHeldLookup, AHeldLookUpsFieldsLeaveAndComeBackTogether) {
  std::string wide = "SELECT id";
  for (int32_t i = 1; i < 20; ++i) wide += ", id + " + std::to_string(i) + " AS c" + std::to_string(i);
  wide += ", name, v FROM k WHERE id = :p";
  for (const std::string& text : {std::string("SELECT * FROM k WHERE id = :p"), wide}) {
    SCOPED_TRACE(text);
    TVLRQuery query;
    PrepareOnFirst(query, text);
    for (int32_t run = 0; run < 2; ++run) OpenAndCompare(query, text, kValues[0]);
    for (const TValue& value : kValues) {
      const TOpenCounts counts = OpenAndCompare(query, text, value);
      EXPECT_EQ(counts.Searches, 0);
      EXPECT_EQ(counts.Singles, 0);
      EXPECT_EQ(counts.Hashed, 0);
    }
    query.UnPrepare();
  }
}

// An index dropped or made between two opens, by the query's session or
// another one: the next open serves its conditions by the indexes there
// are then.
TEST_F(SQLHeldLookup, AHeldLookUpFollowsTheIndexesOfEachOpen) {
  const std::string text = "SELECT * FROM k WHERE id = :p";
  auto query = std::make_unique<TVLRQuery>();
  query->SetDatabaseName("first");
  query->SQL().Add(W(text));
  query->Prepare();
  const struct {
    const char* Alias;
    const char* Ours;
    const char* Theirs;
  } changes[] = {
      {"first", "DROP INDEX k.k_id", "DROP INDEX k_id"},
      {"first", "CREATE INDEX k_id2 ON k (id)", "CREATE INDEX k_id2 ON k (id)"},
      {"first", "INSERT INTO k VALUES (3, 2, 'second three', 3.25)", "INSERT INTO k VALUES (3, 2, 'second three', 3.25)"},
      {"first", "DROP INDEX k.k_id2", "DROP INDEX k_id2"},
      {"first", "CREATE INDEX k_id_grp ON k (id, grp)", "CREATE INDEX k_id_grp ON k (id, grp)"},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.Ours);
    for (const TValue& value : {kValues[0], kValues[4], kValues[3], kValues[2]}) OpenAndCompare(*query, text, value);
    Exec(change.Alias, change.Ours);
    FOracle.Exec(change.Theirs);
  }
  for (const TValue& value : kValues) OpenAndCompare(*query, text, value);
  query->UnPrepare();
}

// Outputs of one name (named apart by their tables and counters) and an
// output whose type follows the parameter's: each open gives SQLite's rows
// under the names the first open gave, whether or not the last run's
// result columns serve again.
TEST_F(SQLHeldLookup, AHeldLookUpKeepsItsColumnNamesAndTakesEachRunsTypes) {
  const char* const texts[] = {
      "SELECT a.id, b.id, a.name, b.name FROM k a JOIN k b ON b.id = a.id WHERE a.id = :p",
      "SELECT id, k.id, id, name, v AS name FROM k WHERE k.id = :p",
      "SELECT id, :p AS twice, :p + id AS twice FROM k WHERE id = :p",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto query = std::make_unique<TVLRQuery>();
    query->SetDatabaseName("first");
    query->SQL().Add(W(text));
    query->Prepare();
    std::vector<std::string> first_names;
    for (const TValue& value : kValues) {
      SCOPED_TRACE(value.Literal);
      value.Set(query->Params()[0]);
      query->Open();
      const std::vector<std::string> names = sql_test::DatasetColumns(*query);
      if (first_names.empty()) first_names = names;
      EXPECT_EQ(names, first_names);
      Rows ours = sql_test::DatasetRows(*query);
      query->Close();
      std::sort(ours.begin(), ours.end());
      Rows theirs = FOracle.Rows(WithLiteral(text, value.Literal));
      std::sort(theirs.begin(), theirs.end());
      EXPECT_EQ(ours, theirs);
    }
    query->UnPrepare();
  }
}

// Each property a caller can see on a field, and what the field is and
// where it stands.
std::string FieldProperties(const TField& field) {
  std::string text = std::string(field.ClassName()) + " " + WideToUtf8(field.FieldName());
  text += " type " + std::to_string(field.DataType()) + " size " + std::to_string(field.Size());
  text += " no " + std::to_string(field.FieldNo()) + " at " + std::to_string(field.Index());
  text += " label '" + WideToUtf8(field.DisplayLabel) + "'";
  text += " kind " + std::to_string(field.FieldKind());
  for (const bool flag : {field.Required, field.ReadOnly, field.Visible, field.OnChange != nullptr,
                          field.OnValidate != nullptr, field.LookupDataSet != nullptr}) {
    text += flag ? " 1" : " 0";
  }
  for (const TProviderFlag flag : {pfInUpdate, pfInWhere, pfInKey, pfHidden}) {
    text += field.ProviderFlags.Contains(flag) ? " +" : " -";
  }
  text += " keys '" + WideToUtf8(field.KeyFields) + "' '" + WideToUtf8(field.LookupKeyFields) + "' '" +
          WideToUtf8(field.LookupResultField) + "'";
  text += " tag " + std::to_string(field.Tag) + " name '" + WideToUtf8(field.GetName()) + "' owns " +
          std::to_string(field.ComponentCount());
  if (const auto* integral = dynamic_cast<const TIntegralField*>(&field)) {
    text += " range " + std::to_string(integral->MinValue) + " " + std::to_string(integral->MaxValue);
  }
  if (const auto* number = dynamic_cast<const TFloatField*>(&field)) {
    text += " range " + std::to_string(number->MinValue) + " " + std::to_string(number->MaxValue);
  }
  return text;
}

std::vector<std::string> FieldsProperties(const TVLRQuery& query) {
  std::vector<std::string> all;
  for (int32_t i = 0; i < query.FieldCount(); ++i) all.push_back(FieldProperties(*query.Fields()[i]));
  return all;
}

// A component that counts the removals it hears of.
class TRemovalCounter : public TComponent {
 public:
  void Notification(TComponent* component, TOperation operation) override {
    if (operation == opRemove) ++Removals;
    TComponent::Notification(component, operation);
  }
  int32_t Removals = 0;
};

// Whatever a caller set on one field of an open held look-up, or nothing:
// after its close, each open shows fields with the properties of a query
// opened once, and SQLite's rows; a component that asked to hear of the
// field's end heard of it at the close.
TEST_F(SQLHeldLookup, AHeldLookUpsFieldsAreANewQuerysAfterWhatACallerSetOnThem) {
  const std::string text = "SELECT * FROM k WHERE id = :p";
  std::vector<std::string> fresh;
  {
    TVLRQuery query;
    query.SetDatabaseName("first");
    query.SQL().Add(W(text));
    query.Params()[0].SetAsInteger(3);
    query.Open();
    fresh = FieldsProperties(query);
    query.Close();
  }
  const struct {
    const char* Name;
    void (*Set)(TField& field, TComponent& listener);
    int32_t Removals;
  } touches[] = {
      {"nothing", [](TField&, TComponent&) {}, 0},
      {"DisplayLabel", [](TField& f, TComponent&) { f.DisplayLabel = u"Value"; }, 0},
      {"Required", [](TField& f, TComponent&) { f.Required = !f.Required; }, 0},
      {"ReadOnly", [](TField& f, TComponent&) { f.ReadOnly = true; }, 0},
      {"Visible", [](TField& f, TComponent&) { f.Visible = false; }, 0},
      {"ProviderFlags", [](TField& f, TComponent&) { f.ProviderFlags = TProviderFlags{pfInKey}; }, 0},
      {"KeyFields", [](TField& f, TComponent&) { f.KeyFields = u"id"; }, 0},
      {"OnChange", [](TField& f, TComponent&) { f.OnChange = [](TField&) {}; }, 0},
      {"OnValidate", [](TField& f, TComponent&) { f.OnValidate = [](TField&) {}; }, 0},
      {"Tag", [](TField& f, TComponent&) { f.Tag = 7; }, 0},
      {"Name", [](TField& f, TComponent&) { f.SetName(u"ValueField"); }, 0},
      {"MaxValue", [](TField& f, TComponent&) { dynamic_cast<TFloatField&>(f).MaxValue = 9; }, 0},
      {"an owned component", [](TField& f, TComponent&) { f.CreateComponent<TComponent>(); }, 0},
      {"a free notification", [](TField& f, TComponent& listener) { listener.FreeNotification(&f); }, 1},
  };
  for (const auto& touch : touches) {
    SCOPED_TRACE(touch.Name);
    TRemovalCounter listener;
    TVLRQuery query;
    PrepareOnFirst(query, text);
    for (int32_t run = 0; run < 2; ++run) {
      query.Params()[0].SetAsInteger(3);
      query.Open();
      if (run == 1) touch.Set(query.FieldByName(u"v"), listener);
      query.Close();
    }
    EXPECT_EQ(listener.Removals, touch.Removals);
    for (const TValue& value : {kValues[1], kValues[2], kValues[0]}) {
      SCOPED_TRACE(value.Literal);
      value.Set(query.Params()[0]);
      query.Open();
      EXPECT_EQ(FieldsProperties(query), fresh);
      Rows ours = sql_test::DatasetRows(query);
      query.Close();
      EXPECT_EQ(ours, FOracle.Rows(WithLiteral(text, value.Literal)));
    }
    query.UnPrepare();
  }
}

}  // namespace sql_held_lookup_test
}  // namespace vlr
