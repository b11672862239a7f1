// SELECT run through the processor on an in-memory table: ORDER BY, TOP,
// DISTINCT and result names case by case, the errors of building and
// running a query, SELECT ... INTO, live results and re-execution with new
// parameter values.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_local_session.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_crc.h"
#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/sql/vlr_ao_table.h"
#include "dbengine/sql/vlr_sql_cursor_command.h"
#include "dbengine/tables/vlr_cursor.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/tables/support/vlr_search_recorder.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace sql_select_exec_test {

using Rows = std::vector<std::string>;

// Each test starts from a fresh six-row table T and one processor. Run sends a text through that
// processor and hands back its rows as strings, and Query gives the command behind the last run,
// so a test can look at its tree, dataset or cursor. Tests that need another mode replace
// FProcessor; T outlives the swap, being a table of the in-memory database rather than of the
// processor.
class SQLSelectExec : public ::testing::Test {
 protected:
  // Gives T these rows as ID, Grp, Name, Val: 1 0 b 0; 2 1 a 1.5; 3 0 B 3; 4 1 c 0; 5 0 a 1.5; 6
  // NULL A 3. The expected rows throughout the tests are worked out from them, so a change here
  // moves most of those results.
  SQLSelectExec() {
    // Rows chosen for the cases: IDs 1..6, two groups, case variants.
    std::vector<sql_test::TGeneratedRow> rows(6);
    const char* const names[] = {"b", "a", "B", "c", "a", "A"};
    for (int32_t i = 0; i < 6; ++i) {
      rows[i].ID = i + 1;
      rows[i].Grp = i % 2;
      rows[i].Name = names[i];
      rows[i].Val = (i % 3) * 1.5;
    }
    // Row 6 would have had Grp 1. As NULL it fails both Grp = 0 and Grp = 1, which is why the
    // group of 1 holds IDs 2 and 4 only.
    rows[5].GrpNull = true;
    // ID is the one indexed column. ORDER BY INDEX and the live result ordered by ID depend on
    // ByID, while ordering by Name has no index to use.
    sql_test::CreateMemoryTable(u"T", rows, {{u"ByID", u"ID"}});
  }

  // A row becomes one string with its columns joined by a bar, and a null shows as NULL, so row 3
  // of ID, Val reads 3|3. Statements without a result go through here too.
  Rows Run(WideStringView text) { return sql_test::QueryRows(*FProcessor, text); }
  // Needs a statement to have run first, since it dereferences the last command. The cast is to a
  // reference, so a command of another class throws std::bad_cast instead of giving null.
  TVLRSQLCursorCommand& Query() { return dynamic_cast<TVLRSQLCursorCommand&>(*FProcessor->LastCommand()); }

  // Declared before FProcessor because members are built in order and destroyed in reverse: the
  // engine scope is there before the processor is made and goes after it. Both exist before the
  // constructor body creates T.
  sql_test::TSQLEngineScope FEngine;
  std::unique_ptr<TVLRLocalSQLProcessor> FProcessor = sql_test::MemoryProcessor();
};

// Expected is compared in order, so a query without a full ORDER BY also pins the order in which
// its rows come.
struct TRowsCase {
  const char16_t* Query;
  Rows Expected;
};

// Column numbers count from 1 in the select list. In the first case Val ties the pairs 1 and 4, 2
// and 5, 3 and 6, and ID DESC turns each pair round, giving 4 1 5 2 6 3.
TEST_F(SQLSelectExec, OrderByTakesNamesNumbersQualifiersDirectionsAndHiddenColumns) {
  const TRowsCase cases[] = {
      {u"SELECT ID FROM T ORDER BY Val, ID DESC", {"4", "1", "5", "2", "6", "3"}},
      {u"SELECT ID, Val FROM T ORDER BY 2 DESC, 1", {"3|3", "6|3", "2|1.5", "5|1.5", "1|0", "4|0"}},
      // Text orders by the collation: a before A before b.
      {u"SELECT ID FROM T t ORDER BY t.Name, ID", {"2", "5", "6", "1", "3", "4"}},
      {u"SELECT ID FROM T ORDER BY Name NOCASE, ID", {"2", "5", "6", "1", "3", "4"}},
      {u"SELECT ID, Name AS N FROM T ORDER BY N DESC, ID", {"4|c", "3|B", "1|b", "6|A", "2|a", "5|a"}},
      // A column left out of the select list orders without showing.
      {u"SELECT Name FROM T ORDER BY ID DESC", {"A", "a", "c", "B", "a", "b"}},
      {u"SELECT ID FROM T ORDER BY INDEX ByID", {"1", "2", "3", "4", "5", "6"}},
      // One numeric column: NULL first ascending, last descending.
      {u"SELECT Grp FROM T ORDER BY Grp", {"NULL", "0", "0", "0", "1", "1"}},
      {u"SELECT Grp FROM T ORDER BY Grp DESC", {"1", "1", "0", "0", "0", "NULL"}},
      {u"SELECT Val FROM T ORDER BY Val DESC", {"3", "3", "1.5", "1.5", "0", "0"}},
      {u"SELECT ID FROM T WHERE ID > 2 ORDER BY ID DESC", {"6", "5", "4", "3"}},
      // A computed column orders as a plain one does.
      {u"SELECT ID, ID * -2 AS M FROM T WHERE ID < 4 ORDER BY M", {"3|-6", "2|-4", "1|-2"}},
  };
  // EXPECT lets the loop go on after a mismatch, so the query text is printed to tell which case
  // failed.
  for (const TRowsCase& c : cases) EXPECT_EQ(Run(c.Query), c.Expected) << WideToUtf8(c.Query);
}

// Negative numbers, zero, NULL and ties in one column, either direction:
// ties keep the order the rows were inserted in.
TEST_F(SQLSelectExec, OneNumericColumnOrdersNegativesNullsAndTies) {
  // IDs 3 and 6 tie at I = -1, and IDs 1 and 6 tie at D = -0.5. ID 4 is inserted with ID alone,
  // which leaves both numbers NULL.
  Run(u"CREATE TABLE N (ID INTEGER, I INTEGER, D DOUBLE)");
  for (const char16_t* text : {u"INSERT INTO N VALUES (1, -3, -0.5)", u"INSERT INTO N VALUES (2, 2, 0)",
                               u"INSERT INTO N VALUES (3, -1, 1.5)", u"INSERT INTO N (ID) VALUES (4)",
                               u"INSERT INTO N VALUES (5, 0, -2.25)", u"INSERT INTO N VALUES (6, -1, -0.5)"}) {
    Run(text);
  }
  // Descending is not the ascending list read backwards: 3 still comes before 6 in both orders of
  // I, as does 1 before 6 in both orders of D. Only the distinct values and the NULL change ends.
  const TRowsCase cases[] = {
      {u"SELECT ID FROM N ORDER BY I", {"4", "1", "3", "6", "5", "2"}},
      {u"SELECT ID FROM N ORDER BY I DESC", {"2", "5", "3", "6", "1", "4"}},
      {u"SELECT ID FROM N ORDER BY D", {"4", "5", "1", "6", "2", "3"}},
      {u"SELECT ID FROM N ORDER BY D DESC", {"3", "2", "1", "6", "5", "4"}},
  };
  for (const TRowsCase& c : cases) EXPECT_EQ(Run(c.Query), c.Expected) << WideToUtf8(c.Query);
}

// A BLOB column travels with its row through the in-memory sort.
TEST_F(SQLSelectExec, AnOrderedResultKeepsEachRowsBLOB) {
  // The rows go in as 2, 1, 3 and come out as 3, 2, 1, so each one changes place. A BLOB left at
  // its old position would show beside the wrong ID, and row 3 checks that an absent one stays
  // NULL.
  Run(u"CREATE TABLE D (ID INTEGER, Doc BLOB)");
  for (const char16_t* text : {u"INSERT INTO D VALUES (2, 'two')", u"INSERT INTO D VALUES (1, 'one')",
                               u"INSERT INTO D (ID) VALUES (3)"}) {
    Run(text);
  }
  EXPECT_EQ(Run(u"SELECT ID, Doc FROM D ORDER BY ID DESC"), (Rows{"3|NULL", "2|two", "1|one"}));
}

// The first number is the count and the optional second the row to start from, counted from 1
// after WHERE and ORDER BY. TOP 2, 3 gives rows 3 and 4, and a start of 0 works like 1. A window
// past the end is cut short: TOP 3, 5 over six rows gives two, and TOP 5, 7 none.
TEST_F(SQLSelectExec, TopCountsRowsFromTheFirstRowNumber) {
  const TRowsCase cases[] = {
      {u"SELECT TOP 2 ID FROM T ORDER BY ID DESC", {"6", "5"}},
      {u"SELECT TOP 2, 3 ID FROM T ORDER BY ID", {"3", "4"}},
      {u"SELECT TOP 2, 0 ID FROM T ORDER BY ID", {"1", "2"}},
      {u"SELECT TOP 0 ID FROM T", {}},
      {u"SELECT TOP 5, 7 ID FROM T ORDER BY ID", {}},
      {u"SELECT TOP 3, 5 ID FROM T ORDER BY ID", {"5", "6"}},
      // Without ORDER BY the first rows of the source that pass WHERE.
      {u"SELECT TOP 2 ID FROM T WHERE Grp = 1", {"2", "4"}},
      {u"SELECT TOP 2, 2 ID FROM T WHERE Grp = 0", {"3", "5"}},
      {u"SELECT DISTINCT TOP 2 Name FROM T ORDER BY Name DESC", {"c", "B"}},
  };
  for (const TRowsCase& c : cases) EXPECT_EQ(Run(c.Query), c.Expected) << WideToUtf8(c.Query);
}

// In the last case rows 1 to 5 pass WHERE with Grp 0 1 0 1 0. If the hidden ID counted in the
// comparison all five would come back instead of two.
TEST_F(SQLSelectExec, DistinctComparesTheVisibleValuesInTheirCommonType) {
  const TRowsCase cases[] = {
      // 1 and 1.0 from one CASE are one value.
      {u"SELECT DISTINCT CASE WHEN ID < 3 THEN 1 ELSE 1.0 END FROM T", {"1"}},
      {u"SELECT DISTINCT Name FROM T ORDER BY Name", {"a", "A", "b", "B", "c"}},
      {u"SELECT DISTINCT Grp FROM T ORDER BY Grp", {"NULL", "0", "1"}},
      // The hidden ORDER BY column does not make rows differ.
      {u"SELECT DISTINCT Grp FROM T WHERE Grp IS NOT NULL ORDER BY ID", {"0", "1"}},
  };
  for (const TRowsCase& c : cases) {
    Rows rows = Run(c.Query);
    // Several IDs fall together in each Grp value there, so the order of the two remaining rows is
    // not pinned and they are sorted first. The other cases are compared in the order they came.
    if (std::u16string_view(c.Query).find(u"ORDER BY ID") != std::u16string_view::npos) {
      std::sort(rows.begin(), rows.end());
    }
    EXPECT_EQ(rows, c.Expected) << WideToUtf8(c.Query);
  }
}

TEST_F(SQLSelectExec, DistinctInACaseInsensitiveQueryTakesCaseVariantsAsOne) {
  // The fixture's processor compares case-sensitively, as the five names of the previous test
  // show, so this test needs one of its own.
  FProcessor = sql_test::MemoryProcessor(true);
  // Without c there remain b, a, B, a and A, which fold to two values. Only the count is checked,
  // because either spelling may stand for its group.
  EXPECT_EQ(Run(u"SELECT DISTINCT Name FROM T WHERE Name <> 'c'").size(), 2u);
}

TEST_F(SQLSelectExec, ResultColumnsAreNamedByAliasOrNameAndClashesByTable) {
  // The first ID keeps its name, the second gets the table's alias in front, and the third,
  // clashing with that as well, also gets a number.
  Run(u"SELECT ID, ID, ID, Name AS Label, ID + 1 FROM T t");
  const std::vector<std::string> columns = sql_test::DatasetColumns(*Query().GetResultDataset());
  ASSERT_EQ(columns.size(), 5u);
  EXPECT_EQ((std::vector<std::string>(columns.begin(), columns.begin() + 4)),
            (std::vector<std::string>{"ID", "t_ID", "t_ID_1", "Label"}));
  // The unnamed expression gets a generated name of which only the start is fixed; rfind with
  // position 0 is a starts-with test.
  EXPECT_EQ(columns[4].rfind("Expr", 0), 0u) << columns[4];
  // Names clash when the locale upper-cases them alike, letter by letter;
  // a generated name also clashes with one taken before it.
  const struct {
    const char16_t* Query;
    std::vector<std::string> Columns;
  } cases[] = {
      {u"SELECT ID, id, Id FROM T t", {"ID", "t_id", "t_Id_1"}},
      {u"SELECT ID, id FROM T", {"ID", "T_id"}},
      {u"SELECT ID AS T_ID, ID, id FROM T t", {"T_ID", "ID", "t_id_1"}},
      // Upper-cased letter by letter, ß stays apart from SS.
      {u"SELECT Name AS Größe, ID AS GRÖSSE, ID AS grösse FROM T t", {"Größe", "GRÖSSE", "t_grösse"}},
  };
  for (const auto& c : cases) {
    Run(c.Query);
    EXPECT_EQ(sql_test::DatasetColumns(*Query().GetResultDataset()), c.Columns) << WideToUtf8(c.Query);
  }
}

// Text need only occur somewhere in the message, so a case can name just the part that matters.
struct TErrorCase {
  const char16_t* Query;
  int32_t Code;
  const char* Text;
};

TEST_F(SQLSelectExec, BuildingAndRunningRaiseTheirCodes) {
  // The ORDER BY messages print the field number counted from 0, so ORDER BY 0 reports -1 and
  // ORDER BY 3 reports 2. In the two unexpected-token cases the error falls on the word after WHER
  // or LIMIT, because a word following the table is accepted as its alias.
  const TErrorCase cases[] = {
      {u"SELECT ID FROM T ORDER BY 0", 11666, "Invalid field number in ORDER BY clause. FieldNo = -1, number of fields = 1"},
      {u"SELECT ID, Name FROM T ORDER BY 3", 11666, "FieldNo = 2, number of fields = 2"},
      {u"SELECT ID FROM T ORDER BY Nope", 30195, "Column 'Nope' from ORDER BY clause not found"},
      {u"SELECT ID FROM T ORDER BY INDEX Nope", 11667, "Error - index 'Nope' does not exist in table 'T'"},
      {u"SELECT Nope FROM T", 10305, "Cannot find field Nope"},
      // A condition naming no column says so, not that it cannot apply.
      {u"SELECT ID FROM T WHERE Nope = 1", 11764, "Nope"},
      {u"SELECT ID FROM Missing", 11505, "Table 'Missing' does not exist"},
      {u"SELECT ID FROM T WHER ID = 1", 20440, "Unexpected token 'ID' found at line 1, column 23"},
      {u"SELECT ID FROM T LIMIT 5", 20440, "Unexpected token '5' found at line 1, column 24"},
      {u"SELECT ID FROM T INTO U", 11337, "INTO clause should be before FROM, line 1, column 18"},
      {u"SELECT Name, COUNT(*) FROM T GROUP BY Grp", 10342,
       "Field is not included in GROUP BY list. Table name = '', Field name = 'Name'"},
  };
  for (const TErrorCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Query));
    // Stands outside the guarded call: preparing must succeed even for a bad text, and the error
    // is to come from OpenQuery.
    FProcessor->PrepareStatement(c.Query);
    const auto [code, text] = test_util::Failure([&] { FProcessor->OpenQuery(nullptr); });
    EXPECT_EQ(code, c.Code);
    EXPECT_NE(text.find(c.Text), std::string::npos) << text;
    // A failed run leaves no current query behind, and the same processor goes on to the next
    // case.
    EXPECT_EQ(FProcessor->Query(), nullptr);
  }
}

TEST_F(SQLSelectExec, SelectIntoAMemoryTableCopiesTheOrderedTopRowsAndReplacesIt) {
  // U holds all six rows after this, so the next statement has a table to replace.
  Run(u"SELECT ID, Name INTO MEMORY U FROM T ORDER BY ID DESC");
  Run(u"SELECT TOP 3 ID, Name INTO MEMORY U FROM T ORDER BY Name NOCASE, ID");
  // Read without ORDER BY, so the rows show the order they were written in. Names a, a, A tie
  // under NOCASE and ID settles them as 2, 5, 6.
  EXPECT_EQ(Run(u"SELECT * FROM U"), (Rows{"2|a", "5|a", "6|A"}));
  // Replacing also changes the structure: U had two columns and now has ID alone.
  Run(u"SELECT TOP 2 ID INTO MEMORY U FROM T");
  EXPECT_EQ(Run(u"SELECT * FROM U"), (Rows{"1", "2"}));
  // The table read and the one written may be the same.
  Run(u"SELECT * INTO MEMORY T FROM T");
  // Six rows remain only if the source was read before the table of the same name was replaced.
  EXPECT_EQ(Run(u"SELECT ID FROM T ORDER BY ID").size(), 6u);
}

TEST_F(SQLSelectExec, ALiveRequestIsServedByTheTableWhenNothingForcesACopy) {
  FProcessor->SetRequestLive(true);
  // A plain column list, a filter and an order that the ByID index provides leave nothing that
  // needs a temporary table.
  Run(u"SELECT ID, Name FROM T WHERE Grp = 1 ORDER BY ID");
  // The tree's root is the table node itself, with no node above it that would build a result of
  // its own.
  auto* root = dynamic_cast<TVLRAOTable*>(Query().RootAO());
  ASSERT_NE(root, nullptr);
  EXPECT_FALSE(root->MaterializationRequired());
  EXPECT_FALSE(FProcessor->ReadOnly());
  TVLRTable& result = *Query().GetResultDataset();
  EXPECT_EQ(sql_test::DatasetColumns(result), (std::vector<std::string>{"ID", "Name"}));
  EXPECT_EQ(sql_test::DatasetRows(result), (Rows{"2|a", "4|c"}));
  // An edit through the result changes the table.
  result.First();
  result.Edit();
  result.FieldByName(u"Name").SetAsString(u"z");
  result.Post();
  // The change is read back through a separate, non-live query, so the new name must have reached
  // T and not just the result.
  FProcessor->SetRequestLive(false);
  EXPECT_EQ(Run(u"SELECT Name FROM T WHERE ID = 2"), (Rows{"z"}));

  // Each text has one thing that rules out serving T directly: removing duplicates, a row limit, a
  // computed column, and an order that no index gives.
  const char16_t* const copied[] = {u"SELECT DISTINCT Name FROM T", u"SELECT TOP 1 ID FROM T",
                                    u"SELECT ID + 1 FROM T", u"SELECT ID FROM T ORDER BY Name"};
  FProcessor->SetRequestLive(true);
  for (const char16_t* text : copied) {
    Run(text);
    EXPECT_TRUE(FProcessor->ReadOnly()) << WideToUtf8(text);
    EXPECT_TRUE(Query().GetResultCursor()->IsTemporaryTable()) << WideToUtf8(text);
  }
}

TEST_F(SQLSelectExec, ReExecutionWithNewParametersReusesTheTree) {
  // Both modes are run because a live result and a copied one are refreshed differently, yet each
  // has to keep its tree.
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "materialized");
    FProcessor = sql_test::MemoryProcessor();
    FProcessor->SetRequestLive(live);
    TVLRSQLParam* param = FProcessor->SQLParams().AddCreated();
    param->SetName(u"G");
    param->SetAsInteger(0);
    EXPECT_EQ(Run(u"SELECT ID FROM T WHERE Grp = :G ORDER BY ID"), (Rows{"1", "3", "5"}));
    // The address is kept to compare later: an equal pointer after a run means the tree was used
    // again, not rebuilt. That needs the same text and a query with parameters.
    TVLRAO* tree = Query().RootAO();
    // The processor gives the held command the new value and runs it again.
    param->SetAsInteger(1);
    EXPECT_EQ(Run(u"SELECT ID FROM T WHERE Grp = :G ORDER BY ID"), (Rows{"2", "4"}));
    EXPECT_EQ(Query().RootAO(), tree);
    // The same through the command itself.
    param->SetAsInteger(0);
    // ReExecSQL takes no parameters, so the new values must be put into the command before it is
    // called.
    Query().UpdateParams(FProcessor->SQLParams());
    bool read_only = false;
    Query().ReExecSQL(live, read_only);
    EXPECT_EQ(Query().RootAO(), tree);
    // The flag is set by ReExecSQL: a copied result is read-only and a live one is not.
    EXPECT_EQ(read_only, !live);
    EXPECT_EQ(sql_test::DatasetRows(*Query().GetResultDataset()), (Rows{"1", "3", "5"}));
  }
}

TEST_F(SQLSelectExec, NewParameterValuesFindTheirNodesByNameNotByCRCAlone) {
  // Two names found by search whose CRCs collide.
  ASSERT_EQ(WideStringCRC32(u"PLXOHP1KV", true), WideStringCRC32(u"PUZRBWRZ0", true));
  // Both names go into the list with the one the query does not use in front, so a search that
  // stopped at an equal CRC would take the wrong value.
  TVLRSQLParams& params = FProcessor->SQLParams();
  TVLRSQLParam* first = params.AddCreated();
  first->SetName(u"PLXOHP1KV");
  first->SetAsInteger(1);
  TVLRSQLParam* second = params.AddCreated();
  second->SetName(u"PUZRBWRZ0");
  second->SetAsInteger(2);
  // Taking the first parameter by its CRC would give row 1 here.
  EXPECT_EQ(Run(u"SELECT ID FROM T WHERE ID = :PUZRBWRZ0"), (Rows{"2"}));
  first->SetAsInteger(4);
  second->SetAsInteger(5);
  Query().UpdateParams(params);
  bool read_only = false;
  Query().ReExecSQL(false, read_only);
  // The same check after UpdateParams: row 5 comes from the named parameter, where a match by CRC
  // alone would give 4.
  EXPECT_EQ(sql_test::DatasetRows(*Query().GetResultDataset()), (Rows{"5"}));
}

TEST_F(SQLSelectExec, ARunningSumStartsAfreshOnEveryRun) {
  TVLRSQLParam* param = FProcessor->SQLParams().AddCreated();
  param->SetName(u"G");
  param->SetAsInteger(0);
  // The sum runs over the IDs in order: 1, then 1 + 3 = 4, then 4 + 5 = 9.
  EXPECT_EQ(Run(u"SELECT ID, CUMSUM(ID) FROM T WHERE Grp = :G ORDER BY ID"), (Rows{"1|1", "3|4", "5|9"}));
  bool read_only = false;
  // If the total were carried over from the first run, the sums would go on from 9 as 10, 13 and
  // 18.
  Query().ReExecSQL(false, read_only);
  EXPECT_EQ(sql_test::DatasetRows(*Query().GetResultDataset()), (Rows{"1|1", "3|4", "5|9"}));
}

TEST_F(SQLSelectExec, GetTablesListsTheTablesInNameOrder) {
  // T exists already, so the order of creation is T, Alpha, Zeta and differs from the name order
  // expected below.
  Run(u"SELECT ID INTO MEMORY Alpha FROM T");
  Run(u"SELECT ID INTO MEMORY Zeta FROM T");
  Run(u"GET TABLES");
  TVLRTable& listing = *Query().GetResultDataset();
  EXPECT_EQ(sql_test::DatasetColumns(listing),
            (std::vector<std::string>{"Table Name", "Creation Date", "Last Modification Date", "Last Operation",
                                      "Status", "State", "MetaData State", "Comment"}));
  std::vector<std::string> names;
  for (listing.First(); !listing.Eof(); listing.Next()) names.push_back(WideToUtf8(listing.Fields()[0]->AsString()));
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "T", "Zeta"}));
  // Only the length of the Status text is checked, not its letters.
  EXPECT_EQ(listing.Fields()[4]->AsString().size(), 4u);
  // An argument that is no number is accepted, and the three tables are still listed.
  EXPECT_EQ(Run(u"GET TABLES x").size(), 3u);
  EXPECT_EQ(Run(u"GET TABLES 8").size(), 3u);
  // The number must be that of one of the eight columns, 1 to 8. Both neighbours of that range
  // fail with the code that a bad field number in ORDER BY gives.
  for (const char16_t* text : {u"GET TABLES 0", u"GET TABLES 9"}) {
    FProcessor->PrepareStatement(text);
    EXPECT_EQ(test_util::FailureCode([&] { FProcessor->OpenQuery(nullptr); }), 11666) << WideToUtf8(text);
  }
}

TEST_F(SQLSelectExec, OpenQuerySumsRowsNamesTablesAndLeavesTheCursorAtItsStart) {
  FProcessor->PrepareStatement(u"SELECT ID FROM T t WHERE ID > 4 ORDER BY ID");
  TVLRWideStringList names(0, 100, 10);
  TVLRCursor* cursor = FProcessor->OpenQuery(&names);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->GetRecordCount(), 2);
  // Ownership of the cursor passes from the result dataset to the caller, and it is the very
  // cursor that OpenQuery returned. As a local, taken is destroyed before the fixture's processor.
  std::unique_ptr<TVLRCursor> taken = FProcessor->ResetRootAOCursorInResultDataset();
  EXPECT_EQ(taken.get(), cursor);
}

TEST_F(SQLSelectExec, LastAutoincNamesAMissingColumnWhileTheQueryIsParsed) {
  TVLRTable table;
  table.SetInMemory(true);
  table.SetTableName(u"A");
  // Table A exists with ID as its only column, so the failure can come only from the name Nope.
  table.AdvFieldDefs().Add(u"ID", aftAutoInc, 0, false);
  table.CreateTable();
  FProcessor->PrepareStatement(u"SELECT LASTAUTOINC(MEMORY A, Nope) FROM T");
  EXPECT_EQ(test_util::FailureCode([&] { FProcessor->OpenQuery(nullptr); }), 30337);
}

// The last value is the session's: inserts through components of the
// in-memory database and through SQL count while a component keeps that
// database's session connected; a session begun after it has none.
TEST_F(SQLSelectExec, LastAutoincGivesTheLastValueTheSessionsInsertsDrew) {
  TVLRTable table;
  table.SetInMemory(true);
  table.SetTableName(u"A");
  table.AdvFieldDefs().Add(u"ID", aftAutoInc, 0, false);
  table.AdvFieldDefs().Add(u"V", aftInteger, 0, false);
  table.CreateTable();
  // The function has one value for the whole query, but T has six rows; TOP 1 keeps the result to
  // a single row.
  const char16_t* const query = u"SELECT TOP 1 LASTAUTOINC(MEMORY A, ID) FROM T";
  // This component stays open until the end of the test, which keeps the session that remembers
  // the value connected between the queries.
  table.Open();
  // The empty Variant leaves ID null, so the autoincrement field draws its first value, 1.
  table.InsertRecord({Variant(), Variant(1)});
  EXPECT_EQ(Run(query), (Rows{"1"}));
  // Three inserts through SQL draw 2, 3 and 4 from the same counter.
  for (int32_t i = 0; i < 3; ++i) {
    FProcessor->PrepareStatement(u"INSERT INTO MEMORY A (V) VALUES (7)");
    FProcessor->ExecuteQuery();
  }
  EXPECT_EQ(Run(query), (Rows{"4"}));
  // A second component reaches the same database by its name, and its insert draws 5.
  TVLRTable same_database;
  same_database.SetInMemory(true);
  same_database.SetDatabaseName("MEMORY");
  same_database.SetTableName(u"A");
  same_database.Open();
  same_database.InsertRecord({Variant(), Variant(8)});
  EXPECT_EQ(Run(query), (Rows{"5"}));
  same_database.Close();
  table.Close();
  // With both components closed no session holds a last value, and the query that worked before
  // now fails.
  EXPECT_EQ(test_util::FailureCode([&] { Run(query); }), 30012);
}

TEST_F(SQLSelectExec, ASubQueryIsPreparedOnceAndRunAgainForEachOuterRow) {
  sql_test::TParsedCommand parsed = sql_test::ParseCommand(*FProcessor, u"SELECT Name FROM T WHERE ID > 2");
  auto& query = dynamic_cast<TVLRSQLCursorCommand&>(*parsed.Command);
  // Running before PrepareSubQuery is refused, so the order is parse, prepare once, then execute
  // as often as needed.
  EXPECT_EQ(test_util::FailureCode([&] { query.ExecuteSubQuery(); }), 12426);
  // For IN the rows come ordered by the first column.
  EXPECT_FALSE(query.PrepareSubQuery(true));
  // IDs 3 to 6 give B, c, a, A, which come sorted although the text has no ORDER BY. The second
  // pass shows that a new run replaces the rows and does not add to them.
  for (int run = 0; run < 2; ++run) {
    query.ExecuteSubQuery();
    EXPECT_EQ(sql_test::DatasetRows(*query.GetResultDataset()), (Rows{"a", "A", "B", "c"})) << run;
  }
}

TEST_F(SQLSelectExec, ViewsOverViewsStopAtTheNestingLimit) {
  std::unique_ptr<TVLRLocalSession> session = components_test::NewMemorySession();
  session->SetConnected(true);
  // The processor borrows the pointer; the local unique_ptr stays the owner.
  FProcessor->DefaultDatabaseParams().Session = session.get();
  Run(u"CREATE VIEW W0 AS SELECT ID FROM T WHERE ID < 3");
  // Each new view runs the chain below it; the chain ends in 20420, as a
  // cycle of views in a hostile file does, long before the stack would.
  int32_t code = 0;
  int32_t depth = 1;
  // Stops at the first failure, with 60 as an end in case no limit is met. The increment still
  // runs after the failing pass, so depth - 1 is the number of the view that failed.
  for (; depth < 60 && code == 0; ++depth) {
    FProcessor->PrepareStatement(u"CREATE VIEW W" + IntToStr(depth) + u" AS SELECT * FROM W" + IntToStr(depth - 1));
    code = test_util::FailureCode([&] { FProcessor->OpenQuery(nullptr); });
  }
  EXPECT_EQ(code, 20420);
  EXPECT_GE(depth - 1, 10);
  EXPECT_LE(depth - 1, kMaxParseDepth / kQueryNestingLevels);
  // The failure does not harm the views below it: W5 still reaches down to W0, whose filter leaves
  // IDs 1 and 2.
  EXPECT_EQ(Run(u"SELECT * FROM W5 ORDER BY ID"), (Rows{"1", "2"}));
}

TEST_F(SQLSelectExec, WhereReachesTheIndexThroughTheSourcesCursor) {
  // Enough rows that a narrow range costs less through the index.
  sql_test::CreateMemoryTable(u"S", sql_test::GeneratedRows(300), {{u"ByID", u"ID"}});
  struct TDriveCase {
    const char16_t* Where;
    const char* Drive;
  };
  // The drive text names the table, then the index with the bounds used, or scan. The form matters
  // and not just the rows: 100 to 104 written as two comparisons uses ByID, while BETWEEN, OR and
  // an expression on ID scan.
  const TDriveCase cases[] = {
      {u"ID = 3", "S: ByID ="},
      {u"ID = :P", "S: ByID ="},
      {u"ID < 3", "S: ByID > <"},
      {u"ID > :P", "S: ByID >"},
      {u"ID <= 3", "S: ByID > <="},
      {u"ID >= 297", "S: ByID >="},
      {u"ID >= 100 AND ID <= 104", "S: ByID >= <="},
      {u"ID <> 3", "S: scan"},
      {u"ID = 3 OR ID = 4", "S: scan"},
      {u"ID BETWEEN 100 AND 104", "S: scan"},
      {u"Name LIKE 'a%'", "S: scan"},
      {u"ID + 0 = 3", "S: scan"},
  };
  for (const TDriveCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Where));
    // Made inside the loop and before the run, so it holds the searches of this case alone.
    test_support::TSearchRecorder recorder;
    FProcessor = sql_test::MemoryProcessor();
    TVLRSQLParam* param = FProcessor->SQLParams().AddCreated();
    param->SetName(u"P");
    param->SetAsInteger(297);
    Run(u"SELECT ID FROM S WHERE " + WideString(c.Where));
    std::vector<std::string> drives;
    for (const std::string& text : recorder.Texts()) {
      // Keeps the entries for S only, by their prefix; the first one is the search that is
      // compared.
      if (text.rfind("S:", 0) == 0) drives.push_back(text);
    }
    // ASSERT, because drives[0] must not be read from an empty list.
    ASSERT_FALSE(drives.empty());
    EXPECT_EQ(drives[0], c.Drive);
  }
}

// A range goes through the index while its rows lie on fewer pages than
// the table's, whatever the square of its row count; one whose rows cover
// every page scans the table. Either way the rows are the range's.
TEST_F(SQLSelectExec, ARangeGoesThroughTheIndexWhileItReadsFewerPagesThanAScan) {
  constexpr int32_t kRows = 3000;
  sql_test::CreateMemoryTable(u"SR", sql_test::GeneratedRows(kRows), {{u"ByID", u"ID"}});
  struct TRangeCase {
    int32_t Low;
    int32_t High;
    const char* Drive;
  };
  // The ranges hold 30, 60 and 2000 of the 3000 rows. The second is the telling one: 60 squared is
  // 3600, more than the table's rows, and the index is still chosen.
  const TRangeCase cases[] = {
      {1000, 1029, "SR: ByID >= <="},
      {2900, 2959, "SR: ByID >= <="},
      {1000, 2999, "SR: scan"},
  };
  for (const TRangeCase& c : cases) {
    const std::string where = "ID >= " + std::to_string(c.Low) + " AND ID <= " + std::to_string(c.High);
    SCOPED_TRACE(where);
    test_support::TSearchRecorder recorder;
    Rows rows = Run(u"SELECT ID FROM SR WHERE " + Utf8ToWide(where));
    std::vector<std::string> drives;
    for (const std::string& text : recorder.Texts()) {
      if (text.rfind("SR:", 0) == 0) drives.push_back(text);
    }
    ASSERT_FALSE(drives.empty());
    EXPECT_EQ(drives[0], c.Drive);
    Rows expected;
    for (int32_t id = c.Low; id <= c.High; ++id) expected.push_back(std::to_string(id));
    // An index and a scan may deliver rows in different orders and the query asks for none, so
    // both lists are sorted as text before they are compared.
    std::sort(rows.begin(), rows.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows, expected);
  }
}

}  // namespace sql_select_exec_test
}  // namespace vlr
