// The query component over a stand-in statement processor: the text and its
// parameters, preparing and running, RowsAffected, the usage flags, the
// master link and the stored parameters. The SQL layer's own processor runs
// it in that layer's tests.
#include "dbengine/components/vlr_query.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dbengine/components/vlr_local_databases.h"
#include "dbengine/components/vlr_local_session.h"
#include "dbengine/tables/vlr_sql_processor.h"
#include "platform/db/data_source.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/string_list.h"
#include "tests/dbengine/components/support/vlr_database_error_text.h"
#include "tests/dbengine/components/support/vlr_test_sql_processor.h"
#include "tests/dbengine/components/vlr_data_set_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace vlr_query_test {

using namespace data_set_test;
using components_test::DatabaseErrorText;
using components_test::OpenResultTable;
using components_test::TTestSQLProcessor;
using components_test::TTestSQLProcessorScope;
using test_util::FailureCode;

// tblPairs (A, B integers) with four rows and tblMaster (A) with 1 to 4.
void CreateQueryTables(TVLRDatabase& database) {
  // Every column becomes an aftInteger field. The index and constraint lists stay empty, so
  // repeated values are accepted, as with the two rows of tblPairs that have A = 1.
  auto make = [&](WideStringView name, const std::vector<WideString>& columns) {
    TVLRFieldDefs fields;
    TVLRIndexDefs indexes;
    TVLRConstraintDefs constraints;
    for (const WideString& column : columns) {
      TVLRFieldDef& field = *fields.AddCreated();
      field.SetName(column);
      field.SetFieldDefDataType(aftInteger, 0);
    }
    std::unique_ptr<TVLRCursor> cursor = database.Handle()->CreateCursor(name, false);
    cursor->CreateTable(&fields, &indexes, &constraints);
  };
  make(u"tblPairs", {u"A", u"B"});
  make(u"tblMaster", {u"A"});
  std::unique_ptr<TVLRTable> pairs = OpenTable(u"tblPairs");
  // The tests depend on this spread: A = 1 selects two rows, A = 2 and A = 3 one row each, and the
  // 4 that tblMaster also holds matches none.
  for (auto [a, b] : std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {1, 2}, {2, 1}, {3, 5}}) {
    pairs->InsertRecord({Variant(a), Variant(b)});
  }
  std::unique_ptr<TVLRTable> master = OpenTable(u"tblMaster");
  for (int32_t a : {1, 2, 3, 4}) master->InsertRecord({Variant(a)});
}

// The stand-in's answer: "SELECT" texts give tblPairs, filtered on A by
// the parameter A when there is one; "FAIL" raises 30001; anything else
// affects three rows.
std::unique_ptr<TVLRCursor> PairsScript(TTestSQLProcessor& processor) {
  const WideString& text = processor.SQLText();
  // Searching backwards from position 0 can match only at the very start, so this is a
  // case-sensitive "starts with" test.
  if (text.rfind(u"FAIL", 0) == 0) RaiseVLR(30001, u"the statement failed");
  if (text.rfind(u"SELECT", 0) != 0) {
    processor.SetRowsAffected(3);
    // Without a cursor there is no result set. ExecSQL accepts that, whereas Open on such a
    // statement fails with 20001 after the statement has run.
    return nullptr;
  }
  // With A set to 1 the filter becomes "A = 1" and leaves the rows 1,1 and 1,2. An empty parameter
  // text gives an empty filter and so the whole table.
  const std::string a = processor.ParamText(u"A");
  return OpenResultTable(processor, u"tblPairs", a.empty() ? WideString() : u"A = " + Utf8ToWide(a));
}

class QueryTest : public ::testing::Test {
 protected:
  QueryTest() { CreateQueryTables(fixture_.Database()); }

  // The query finds its database through the alias and is returned unprepared. An empty sql adds
  // no line at all, which the cases without text rely on. Parameters can be set right after this
  // call, because the text is parsed when it changes.
  std::unique_ptr<TVLRQuery> NewQuery(WideStringView sql) {
    auto query = std::make_unique<TVLRQuery>();
    query->SetDatabaseName(kAlias);
    if (!sql.empty()) query->SQL().Add(WideString(sql));
    return query;
  }
  // Lists the records as "A,B" texts. Each call starts again from the first record and leaves the
  // dataset at its end, so the same query can be listed repeatedly.
  static std::vector<std::string> Rows(TDataSet& data_set) {
    std::vector<std::string> rows;
    for (data_set.First(); !data_set.Eof(); data_set.Next()) {
      rows.push_back(WideToUtf8(data_set.FieldByName(u"A").AsString() + u"," + data_set.FieldByName(u"B").AsString()));
    }
    return rows;
  }

  // The order of these two members matters. The database exists before the constructor's body
  // creates the tables in it, and the processor scope, declared second, is destroyed first, while
  // the database is still there.
  TContainerFixture fixture_;
  TTestSQLProcessorScope processors_{PairsScript};
};

// The rows in the order CreateQueryTables inserts them, which is the order an unfiltered open is
// expected to give.
const std::vector<std::string> kAllPairs = {"1,1", "1,2", "2,1", "3,5"};

TEST_F(QueryTest, QuestionMarksBecomeNamedParameters) {
  std::unique_ptr<TVLRQuery> query = NewQuery(u"select * from t where a = ? and b = '?' and c = ?");
  // Only marks outside quotes are counted, starting from 0, so the third "?" of the text becomes
  // number 1. The rewriting also turns the single quotes into double ones and leaves a space
  // before the line end.
  EXPECT_EQ(WideToUtf8(query->Text()),
            "select * from t where a = :VLR_MS_Param0 and b = \"?\" and c = :VLR_MS_Param1 \r\n");
  ASSERT_EQ(query->ParamCount(), 2);
  EXPECT_EQ(WideToUtf8(query->Params()[0].Name), "VLR_MS_Param0");
  EXPECT_EQ(WideToUtf8(query->Params()[1].Name), "VLR_MS_Param1");
  // A "?" only inside quotes leaves the text as written.
  query->SQL().Clear();
  query->SQL().Add(u"select '?' from t");
  EXPECT_EQ(WideToUtf8(query->Text()), "select '?' from t\r\n");
  EXPECT_EQ(query->ParamCount(), 0);
}

TEST_F(QueryTest, ParamsFollowTheTextUnlessParamCheckIsOff) {
  std::unique_ptr<TVLRQuery> query = NewQuery(u"SELECT * FROM tblPairs WHERE A = :A AND B = :B");
  query->ParamByName(u"A").SetAsInteger(7);
  // The list goes from A, B to A, C in one step: A is in both texts, B only in the old one and C
  // only in the new one.
  query->SQL().SetText(u"SELECT * FROM tblPairs WHERE A = :A AND C = :C");
  // A name the text keeps keeps its value; a name it drops goes.
  ASSERT_EQ(query->ParamCount(), 2);
  EXPECT_EQ(query->ParamByName(u"A").AsInteger(), 7);
  EXPECT_TRUE(query->ParamByName(u"C").IsNull());
  EXPECT_EQ(DatabaseErrorText([&] { query->ParamByName(u"B"); }), "Parameter 'B' not found");

  query->SetParamCheck(false);
  query->SQL().Clear();
  query->SQL().Add(u"SELECT * FROM tblPairs WHERE D = :D");
  // With the check off the list is still A, C from the earlier text, although the new text names
  // only D.
  ASSERT_EQ(query->ParamCount(), 2);
  EXPECT_EQ(WideToUtf8(query->Params()[1].Name), "C");
}

TEST_F(QueryTest, ParametersReachTheProcessorInTheirEngineTypes) {
  std::unique_ptr<TVLRQuery> query = NewQuery(u"UPDATE t SET a = :S, b = :W, c = :N, d = :I, e = :L, f = :M");
  query->ParamByName(u"S").SetAsString(u"caf\u00e9");
  query->ParamByName(u"W").SetAsWideString(u"\u0416");
  query->ParamByName(u"I").SetAsInteger(-5);
  query->ParamByName(u"L").SetAsBlob({0x41, 0x42});
  // An empty memo is not sent as an empty value: the processor sees it as a BLOB that is NULL.
  query->ParamByName(u"M").SetAsMemo(u"");
  query->ExecSQL();
  auto& runs = processors_.Log().Runs;
  ASSERT_EQ(runs.size(), 1u);
  // The order is that of the names in the text, not of the assignments above. N was given neither
  // a value nor a type, so it arrives as Unknown and NULL instead of being left out.
  EXPECT_EQ(runs[0].Params, (std::vector<std::string>{"S:STRING=caf\u00e9", "W:WIDECHAR=\u0416", "N:Unknown=NULL",
                                                        "I:INTEGER=-5", "L:BLOB=AB", "M:BLOB=NULL"}));
}

TEST_F(QueryTest, ExecSQLCountsRowsAndLeavesAnUnpreparedQueryUnprepared) {
  std::unique_ptr<TVLRQuery> query = NewQuery(u"UPDATE tblPairs SET B = 0");
  // -1 means that no count is known yet, as distinct from a run that affected 0 rows.
  EXPECT_EQ(query->RowsAffected(), -1);
  query->ExecSQL();
  EXPECT_EQ(query->RowsAffected(), 3);
  // ExecSQL had to prepare the query itself, so it also undoes that: the statement is freed and
  // the database let go, while the count of the run survives.
  EXPECT_FALSE(query->GetPrepared());
  EXPECT_EQ(query->StmtHandle(), nullptr);
  EXPECT_EQ(query->Database(), nullptr);
  EXPECT_EQ(processors_.Log().Freed, processors_.Log().Made);

  // An explicit Prepare keeps the one statement over the runs.
  query->Prepare();
  // Preparing forgets the 3 of the earlier run, so an old count cannot be taken for one of the new
  // statement.
  EXPECT_EQ(query->RowsAffected(), -1);
  query->ExecSQL();
  query->ExecSQL();
  EXPECT_TRUE(query->GetPrepared());
  EXPECT_EQ(query->RowsAffected(), 3);
  // One statement comes from the first ExecSQL and one from Prepare. The two runs after Prepare
  // share the latter.
  EXPECT_EQ(processors_.Log().Made, 2);
  query->UnPrepare();
  // The count belongs to the query, not to the statement, so it outlives the freeing of the
  // statement.
  EXPECT_EQ(query->RowsAffected(), 3);
  EXPECT_EQ(query->Database(), nullptr);
  EXPECT_EQ(processors_.Log().Freed, 2);
}

TEST_F(QueryTest, AFailedRunLeavesNoFlagAndNoCount) {
  std::unique_ptr<TVLRQuery> query = NewQuery(u"FAIL now");
  EXPECT_EQ(FailureCode([&] { query->ExecSQL(); }), 30001);
  EXPECT_FALSE(query->GetPrepared());
  EXPECT_EQ(query->Database(), nullptr);
  EXPECT_EQ(query->RowsAffected(), -1);
  EXPECT_EQ(FailureCode([&] { query->Open(); }), 30001);
  EXPECT_FALSE(query->GetActive());
  EXPECT_EQ(query->Database(), nullptr);
  // Both failed attempts made a processor, and the failure path has to free it just as a normal
  // end would.
  EXPECT_EQ(processors_.Log().Freed, processors_.Log().Made);
}

TEST_F(QueryTest, OpenCloseOpenGivesTheSameRows) {
  struct TCase {
    const char* Name;
    const char16_t* SQL;
    bool Prepare;
    // How many processors the sequence Open, Close, Open is expected to make, counting one made by
    // an explicit Prepare.
    int32_t Made;
  };
  const TCase cases[] = {
      // Closing unprepares a query that was not prepared explicitly, and
      // frees the statement of one without parameters all the same: the
      // next open prepares a new one.
      {"without parameters", u"SELECT * FROM tblPairs", false, 2},
      {"without parameters, prepared", u"SELECT * FROM tblPairs", true, 2},
      {"with parameters", u"SELECT * FROM tblPairs WHERE A = :A", false, 2},
      {"with parameters, prepared", u"SELECT * FROM tblPairs WHERE A = :A", true, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The log runs on through all cases, so each case is measured against the number made before
    // it.
    const int32_t made = processors_.Log().Made;
    std::unique_ptr<TVLRQuery> query = NewQuery(c.SQL);
    if (query->ParamCount() > 0) query->ParamByName(u"A").SetAsInteger(1);
    if (c.Prepare) query->Prepare();
    query->Open();
    const std::vector<std::string> first = Rows(*query);
    query->Close();
    query->Open();
    EXPECT_EQ(Rows(*query), first);
    const std::vector<std::string> expected = query->ParamCount() > 0 ? std::vector<std::string>{"1,1", "1,2"} : kAllPairs;
    EXPECT_EQ(first, expected);
    EXPECT_EQ(processors_.Log().Made - made, c.Made);
    query->Close();
    // An explicitly prepared query keeps its database after Close. Only UnPrepare lets it go, and
    // for a query that is already unprepared the call does no harm.
    query->UnPrepare();
    EXPECT_EQ(query->Database(), nullptr);
  }
  EXPECT_EQ(processors_.Log().Freed, processors_.Log().Made);
}

TEST_F(QueryTest, TheFixedFailures) {
  std::unique_ptr<TVLRQuery> empty = NewQuery(u"");
  std::unique_ptr<TVLRQuery> update = NewQuery(u"UPDATE tblPairs SET B = 0");
  std::unique_ptr<TVLRQuery> open = NewQuery(u"SELECT * FROM tblPairs");
  // It stays open through the whole loop, because both 30141 cases and the ExecSQL after the loop
  // need an active dataset.
  open->Open();
  struct TCase {
    const char* Name;
    std::function<void()> Body;
    int32_t Code;
  };
  const TCase cases[] = {
      {"Prepare without text", [&] { empty->Prepare(); }, 30142},
      {"Open without text", [&] { empty->Open(); }, 20034},
      {"ExecSQL without text", [&] { empty->ExecSQL(); }, 20034},
      {"Prepare on an open query", [&] { open->Prepare(); }, 30141},
      {"Prepared := false on an open query", [&] { open->SetPrepared(false); }, 30141},
      {"Open of a statement without rows", [&] { update->Open(); }, 20001},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(FailureCode(c.Body), c.Code);
  }
  // This refusal is checked by its message and not by an engine code, so it stands outside the
  // table of cases.
  EXPECT_EQ(DatabaseErrorText([&] { open->ExecSQL(); }), "Cannot perform this operation on an open dataset");
  // The statement without rows ran before the open failed.
  EXPECT_EQ(update->RowsAffected(), 3);
  EXPECT_FALSE(update->GetActive());
}

TEST_F(QueryTest, TheDatabaseEventsAroundARun) {
  std::vector<std::string> events;
  // The cast is valid because only queries run statements in this test. Setting abort to true
  // stops the run before the processor sees the text, here for texts that start with DROP.
  fixture_.Database().BeforeExecuteSQL = [&](TDataSet& sender, bool& abort) {
    events.push_back(std::string("before ") + WideToUtf8(static_cast<TVLRQuery&>(sender).Text()));
    abort = static_cast<TVLRQuery&>(sender).Text().rfind(u"DROP", 0) == 0;
  };
  fixture_.Database().AfterExecuteSQL = [&](TDataSet&) { events.push_back("after"); };
  std::unique_ptr<TVLRQuery> query = NewQuery(u"UPDATE tblPairs SET B = 0");
  query->ExecSQL();
  // The text handed to the event ends in a line break, since it is put together from the lines of
  // the SQL list.
  EXPECT_EQ(events, (std::vector<std::string>{"before UPDATE tblPairs SET B = 0\r\n", "after"}));
  std::unique_ptr<TVLRQuery> blocked = NewQuery(u"DROP TABLE tblPairs");
  // The component's name becomes the prefix of the error message checked below.
  blocked->SetName(u"Query1");
  EXPECT_EQ(DatabaseErrorText([&] { blocked->ExecSQL(); }), "Query1: Execute SQL script is blocked by database event");
  // The one run is the UPDATE. The blocked statement never reached the processor, and its query
  // has let the database go again.
  EXPECT_EQ(processors_.Log().Runs.size(), 1u);
  EXPECT_EQ(blocked->Database(), nullptr);
}

TEST_F(QueryTest, TheProcessorRunsInTheQuerysContext) {
  std::unique_ptr<TVLRQuery> query = NewQuery(u"SELECT * FROM tblPairs");
  query->SetRequestLive(true);
  query->SetCaseInsensitive(true);
  query->Open();
  const components_test::TTestSQLLog& log = processors_.Log();
  EXPECT_EQ(log.Defaults.Session, fixture_.Database().Handle());
  EXPECT_TRUE(log.Defaults.ParamsSet);
  EXPECT_EQ(log.Defaults.DatabaseName, kAlias);
  // The addresses are compared: the processor has to work on the query's own parameter list, so
  // that values set later reach it.
  EXPECT_EQ(log.Defaults.Params, &query->Params());
  EXPECT_TRUE(log.Defaults.RequestLive);
  EXPECT_TRUE(log.Defaults.CaseInsensitive);
  EXPECT_TRUE(log.RequestLive);
  EXPECT_TRUE(log.CaseInsensitive);
  EXPECT_FALSE(log.InMemory);
  // The processor's read-only flag becomes the dataset's.
  EXPECT_FALSE(query->GetReadOnly());
}

TEST_F(QueryTest, AChangedTextClosesAndUnprepares) {
  std::unique_ptr<TVLRQuery> query = NewQuery(u"SELECT * FROM tblPairs WHERE A = :A");
  query->ParamByName(u"A").SetAsInteger(3);
  query->Prepare();
  query->Open();
  EXPECT_EQ(Rows(*query), (std::vector<std::string>{"3,5"}));
  // Even an empty line is a change of text. The query must not stay open on a result of its former
  // text, so it closes and frees its statement.
  query->SQL().Add(u"");
  EXPECT_FALSE(query->GetActive());
  EXPECT_FALSE(query->GetPrepared());
  EXPECT_EQ(query->Database(), nullptr);
  EXPECT_EQ(processors_.Log().Freed, processors_.Log().Made);

  // SetSQL takes only a different text.
  TVLRWideStringList same(0, 100, 10);
  // The copy has equal text but is another list object, so the check below shows that SetSQL
  // compares contents and leaves an open query alone when they are equal.
  same.SetText(query->SQL().Text());
  query->Open();
  query->SetSQL(same);
  EXPECT_TRUE(query->GetActive());
  same.Add(u"");
  query->SetSQL(same);
  EXPECT_FALSE(query->GetActive());
  // The three lines are the SELECT, the empty line added directly, and the empty line that came
  // with the second SetSQL.
  EXPECT_EQ(query->SQL().Count(), 3);
}

TEST_F(QueryTest, AMastersMovesRefreshTheParametersButNotItsKeyEditing) {
  std::unique_ptr<TVLRTable> master = OpenTable(u"tblMaster", u"");
  TDataSource source;
  source.SetDataSet(master.get());
  std::unique_ptr<TVLRQuery> query = NewQuery(u"SELECT * FROM tblPairs WHERE A = :A");
  // From here on the parameter A takes its value from the master's field of the same name. The
  // master stands on its first record, A = 1, which gives the two rows expected below.
  query->SetDataSource(&source);
  query->Prepare();
  query->Open();
  EXPECT_EQ(Rows(*query), (std::vector<std::string>{"1,1", "1,2"}));
  // A value taken from the master leaves Bound false. That marks the parameter as one the next
  // move of the master may fill again.
  EXPECT_FALSE(query->ParamByName(u"A").Bound);
  const size_t runs = processors_.Log().Runs.size();

  // The master moves from 1 to 2, and the open query has to run exactly once more for it.
  master->Next();
  EXPECT_EQ(Rows(*query), (std::vector<std::string>{"2,1"}));
  EXPECT_EQ(processors_.Log().Runs.size(), runs + 1);
  // A prepared, parameterised statement stays: the new values reach it as
  // changed parameters.
  EXPECT_TRUE(processors_.Log().Runs.back().ParamsChanged);

  const size_t before_key = processors_.Log().Runs.size();
  // While a search key is being edited, the master's fields hold the key and not a record. Running
  // the detail query on those values would show rows for a record the master is not on.
  master->SetKey();
  EXPECT_EQ(processors_.Log().Runs.size(), before_key);
  master->Cancel();

  // A parameter given a value of its own keeps it.
  query->ParamByName(u"A").SetAsInteger(3);
  master->Next();
  EXPECT_EQ(Rows(*query), (std::vector<std::string>{"3,5"}));

  std::vector<TField*> master_fields;
  std::vector<TField*> detail_fields;
  // The two lists correspond by position. The link is found through the parameter's name, A, which
  // is a field in the master and in the query's own result.
  query->GetDetailLinkFields(master_fields, detail_fields);
  ASSERT_EQ(master_fields.size(), 1u);
  EXPECT_EQ(master_fields[0], &master->FieldByName(u"A"));
  ASSERT_EQ(detail_fields.size(), 1u);
  EXPECT_EQ(detail_fields[0], &query->FieldByName(u"A"));

  master->Close();
  // Closing the master does not close the detail query, which therefore needs a Close of its own.
  EXPECT_TRUE(query->GetActive());
  query->Close();
}

TEST_F(QueryTest, ACircularMasterLinkIsRefused) {
  std::unique_ptr<TVLRQuery> query = NewQuery(u"SELECT * FROM tblPairs");
  TDataSource own;
  own.SetDataSet(query.get());
  // The data source shows the query itself, the shortest possible circle. The refusal has to come
  // before the link is stored, which is why GetDataSource still gives null afterwards.
  EXPECT_EQ(DatabaseErrorText([&] { query->SetDataSource(&own); }), "Circular datalinks are not allowed");
  EXPECT_EQ(query->GetDataSource(), nullptr);
}

TEST_F(QueryTest, StoredParametersComeBackAsTheyWere) {
  std::unique_ptr<TVLRQuery> query = NewQuery(u"UPDATE t SET a = :I, b = :S, c = :W, d = :L, e = :N, f = :F");
  // The argument is the query to compare with. Parameters equal to that query's need no storing,
  // hence false against itself. With null to compare with, having any parameters is enough.
  EXPECT_FALSE(query->ParamDataStored(query.get()));
  EXPECT_TRUE(query->ParamDataStored(nullptr));
  query->ParamByName(u"I").SetAsInteger(-7);
  query->ParamByName(u"S").SetAsString(u"abc");
  query->ParamByName(u"W").SetAsWideString(u"\u0416x");
  query->ParamByName(u"L").SetAsBlob({0, 1, 255});
  query->ParamByName(u"F").SetAsFloat(2.5);
  // N gets a type and a direction but no value, so the round trip also covers a NULL that still
  // has its type.
  query->ParamByName(u"N").DataType = ftInteger;
  query->ParamByName(u"N").ParamType = ptInput;
  TMemoryStream stream;
  query->WriteParamData(stream);

  std::unique_ptr<TVLRQuery> read = NewQuery(u"");
  EXPECT_FALSE(read->ParamDataStored(nullptr));
  EXPECT_TRUE(read->ParamDataStored(query.get()));
  // Writing leaves the position at the end of the stream, so it has to go back before anything can
  // be read.
  stream.SetPosition(0);
  read->ReadParamData(stream);
  EXPECT_TRUE(read->Params().IsEqual(query->Params()));
  EXPECT_FALSE(read->ParamDataStored(query.get()));

  // A count the stream cannot hold, and a stream cut short.
  std::vector<uint8_t> bytes = test_util::StreamBytes(stream);
  std::vector<uint8_t> huge = bytes;
  // Raising this byte makes the count far larger than the remaining bytes could supply. The reader
  // has to notice that and raise EReadError.
  huge[3] = 0x7f;
  TMemoryStream huge_stream = test_util::StreamOf(huge);
  EXPECT_THROW(read->ReadParamData(huge_stream), EReadError);
  bytes.resize(bytes.size() - 3);
  TMemoryStream short_stream = test_util::StreamOf(bytes);
  EXPECT_THROW(read->ReadParamData(short_stream), std::exception);
  // Neither failed read may leave a half-filled list: the parameters are still those of the last
  // successful read.
  EXPECT_TRUE(read->Params().IsEqual(query->Params()));
}

TEST_F(QueryTest, AQueryWhoseDatabaseObjectWentLetsItsSessionGo) {
  TVLRDatabase memory;
  memory.SetDatabaseName("QueryMemory");
  memory.SetInMemory(true);
  memory.Open();
  auto query = std::make_unique<TVLRQuery>();
  query->SetInMemory(true);
  // The name alone is not enough: the query is marked as in-memory as well, and so finds the
  // component above, as the pointer check after Prepare confirms.
  query->SetDatabaseName("QueryMemory");
  query->SQL().Add(u"UPDATE nothing");
  query->Prepare();
  ASSERT_EQ(query->Database(), &memory);
  // As a statement that drops the database would: the object goes while
  // the session is connected to it.
  auto* session = dynamic_cast<TVLRLocalSession*>(memory.Handle());
  ASSERT_NE(session, nullptr);
  // This removes the database's data behind the back of the session, which still refers to it.
  ASSERT_TRUE(FreeLocalDatabase(session->DatabaseData()));
  // Unpreparing has to cope with the missing data: the query drops its reference to the component,
  // and the component no longer counts as connected.
  query->UnPrepare();
  EXPECT_EQ(query->Database(), nullptr);
  EXPECT_FALSE(memory.GetConnected());
}

}  // namespace vlr_query_test
}  // namespace vlr
