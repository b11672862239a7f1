// The player's own query, "select ID from tblData order by ID", on an
// enciphered container: through the fixture's case-insensitive index the
// rows are copied and ordered into a result table; through a
// case-sensitive index they come in order into a plain result table; a live
// request is served by tblData itself, writable.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_table.h"
#include "dbengine/sql/vlr_ao_table.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "dbengine/sql/vlr_sql_cursor_command.h"
#include "dbengine/tables/vlr_cursor.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/vlr_data_set_test_util.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"

namespace vlr {
namespace sql_player_query_test {

using data_set_test::kAlias;
using Rows = std::vector<std::string>;

constexpr char16_t kPlayerQuery[] = u"select ID from tblData order by ID";

class SQLPlayerQuery : public ::testing::Test {
 protected:
  // Rows go in out of order, with names chosen so that the orders differ: by bytes "Beta.txt" and
  // "Zeta.swf" would precede "alpha.swf" and the accented name would come last, while
  // FCollationOrder has alpha, Beta, the accented name, Zeta. A plain byte comparison therefore
  // cannot pass.
  SQLPlayerQuery() {
    FFixture.AddContent({{"Zeta.swf", {1}}, {"alpha.swf", {2}}, {"9.txt", {3}}, {"\xC3\xA9mile.pdf", {4}},
                         {"Beta.txt", {5}}, {"10.txt", {6}}});
    TVLRSQLDatabaseParams& params = FProcessor.DefaultDatabaseParams();
    params.ParamsSet = true;
    params.DatabaseName = kAlias;
  }

  // Reads the processor's last command, so it only makes sense after a statement has been
  // prepared. The cast to a reference throws std::bad_cast if that command is no cursor command.
  // References taken from it belong to that statement and should be fetched again after the next
  // QueryRows.
  TVLRSQLCursorCommand& Query() { return dynamic_cast<TVLRSQLCursorCommand&>(*FProcessor.LastCommand()); }
  TVLRAOTable& Root() { return dynamic_cast<TVLRAOTable&>(*Query().RootAO()); }

  data_set_test::TContainerFixture FFixture;
  TVLRLocalSQLProcessor FProcessor;
  const Rows FCollationOrder{"10.txt", "9.txt", "alpha.swf", "Beta.txt", "\xC3\xA9mile.pdf", "Zeta.swf"};
};

TEST_F(SQLPlayerQuery, TheCaseInsensitiveIndexLeavesTheOrderToTheResult) {
  EXPECT_EQ(sql_test::QueryRows(FProcessor, kPlayerQuery), FCollationOrder);
  EXPECT_TRUE(Root().MaterializationRequired());
  EXPECT_TRUE(FProcessor.ReadOnly());
  TVLRTable& result = *Query().GetResultDataset();
  ASSERT_NE(result.Handle(), nullptr);
  EXPECT_TRUE(result.Handle()->IsTemporaryTable());
}

TEST_F(SQLPlayerQuery, ACaseSensitiveIndexDeliversTheOrderAndServesALiveRequest) {
  {
    // The block ends the table component's life before the query runs; only the index it added
    // stays behind.
    TVLRTable table;
    table.SetDatabaseName(kAlias);
    table.SetTableName(u"tblData");
    table.AddIndex(u"ByID", u"ID", {});
  }
  EXPECT_EQ(sql_test::QueryRows(FProcessor, kPlayerQuery), FCollationOrder);
  EXPECT_TRUE(Root().MaterializationRequired());
  TVLRTable& copy = *Query().GetResultDataset();
  // With the updated flag cleared, Update reads the definitions again, so the zero below describes
  // the copy itself: the source's ByID index is not carried over.
  copy.IndexDefs().SetUpdated(false);
  copy.IndexDefs().Update();
  EXPECT_EQ(copy.IndexDefs().Count(), 0);

  FProcessor.SetRequestLive(true);
  EXPECT_EQ(sql_test::QueryRows(FProcessor, kPlayerQuery), FCollationOrder);
  EXPECT_FALSE(Root().MaterializationRequired());
  EXPECT_FALSE(FProcessor.ReadOnly());
  TVLRTable& live = *Query().GetResultDataset();
  EXPECT_EQ(sql_test::DatasetColumns(live), (std::vector<std::string>{"ID"}));
  // The first row in order is "10.txt". Renaming it through the live result and then querying with
  // live requests off shows that the edit reached tblData and not a copy.
  live.First();
  live.Edit();
  live.FieldByName(u"ID").SetAsString(u"11.txt");
  live.Post();
  FProcessor.SetRequestLive(false);
  EXPECT_EQ(sql_test::QueryRows(FProcessor, u"select ID from tblData where ID = '11.txt'"), (Rows{"11.txt"}));

  FProcessor.SetRequestLive(true);
  // A live request is not enough by itself: DISTINCT, TOP and a computed column each still give a
  // temporary, read-only result.
  for (const char16_t* text : {u"select distinct ID from tblData order by ID", u"select top 2 ID from tblData",
                               u"select ID + '' from tblData"}) {
    sql_test::QueryRows(FProcessor, text);
    EXPECT_TRUE(FProcessor.ReadOnly()) << WideToUtf8(text);
    EXPECT_TRUE(Query().GetResultCursor()->IsTemporaryTable()) << WideToUtf8(text);
  }
}

}  // namespace sql_player_query_test
}  // namespace vlr
