/*
 * Runs a TVLRAOTable over the three-row container table tblData, and tries two table names that
 * cannot be opened. The main test follows a source through its states in order: its field links
 * start hidden, SetResultFields picks a plain column and a computed one, and then the source
 * dataset's cursor moves while values are read through link numbers. The values come from the
 * dataset's current row, so each read depends on where that cursor stands.
 */
#include "dbengine/sql/vlr_ao_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_table.h"
#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/expressions/vlr_lexer.h"
#include "dbengine/foundation/vlr_variant.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/vlr_data_set_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace vlr_ao_table_test {

using data_set_test::kAlias;

class TVLRAOTableTest : public ::testing::Test {
 protected:
  // The ids are added out of order and in mixed case, so a test that compares rows has to sort
  // them or set an order itself.
  TVLRAOTableTest() { FFixture.AddContent({{"b", {1}}, {"a", {2}}, {"C", {3}}}); }

  data_set_test::TContainerFixture FFixture;
};

TEST_F(TVLRAOTableTest, ATableSourceShowsItsFieldsAsHiddenLinksUntilSelected) {
  TVLRAOTable ao(nullptr, nullptr, kAlias, "", u"tblData", u"d", false, false);
  ASSERT_EQ(ao.FieldCount(), 3);
  for (int32_t i = 0; i < ao.FieldCount(); ++i) {
    EXPECT_TRUE(ao.FieldLink(i).IsHidden);
    EXPECT_EQ(ao.FieldLink(i).FieldNo, i);
    EXPECT_EQ(ao.FieldLink(i).TableAlias, u"d");
  }
  EXPECT_EQ(ao.GetFieldName(0, false), u"ID");
  EXPECT_TRUE(ao.SourceDatasetFieldExists(u"flags"));
  EXPECT_FALSE(ao.SourceDatasetFieldExists(u"nope"));
  EXPECT_NE(ao.SourceCursor(), nullptr);
  // The source carries the alias d, so the right field name under the qualifier x counts no match.
  EXPECT_EQ(ao.FieldExists(u"id", u"x", false, nullptr, false), 0);

  TVLRSelectListItems items;
  TVLRSelectListItem item;
  // Qualifier and field are written in another case than the alias d and the stored ID, so the
  // selection below works only if both match without regard to case.
  item.TableName = u"D";
  item.FieldName = u"id";
  items.push_back(std::move(item));
  TVLRSelectListItem computed;
  computed.IsExpression = true;
  computed.ValueExpr = std::make_unique<TVLRExpression>(nullptr, nullptr);
  TVLRLexer lexer(u"d.ID + '!'");
  // The lexer has to stand on its first command before the expression is parsed from it.
  lexer.GetNextCommand();
  computed.ValueExpr->ParseForValueExpression(lexer);
  items.push_back(std::move(computed));
  ao.SetResultFields(items, false);
  ASSERT_EQ(ao.ResultFieldCount(), 2);
  std::vector<std::string> ids;
  for (ao.SourceDataset()->First(); !ao.SourceDataset()->Eof(); ao.SourceDataset()->Next()) {
    TVLRVariant value;
    ao.GetFieldValue(value, ao.GetFirstResultFieldNo(), true, false);
    std::string row = U8(value.GetAsWideString());
    ao.GetFieldValue(value, ao.ResultFieldsOrder().Items(1), true, false);
    ids.push_back(row + "/" + U8(value.GetAsWideString()));
  }
  // Sorting makes the check independent of the read order; in byte order the capital comes first,
  // hence C, a, b.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"C/C!", "a/a!", "b/b!"}));
  // The result name is the select list's spelling, id, while the stored field is ID.
  EXPECT_EQ(ao.GetResultFieldName(0), u"id");

  ao.SourceDataset()->First();
  TVLRVariant value;
  // Link 2 was not selected and is still hidden, so the read raises; the same read with the last
  // argument true goes through.
  EXPECT_EQ(test_util::FailureCode([&] { ao.GetFieldValue(value, 2, true, false); }), 10310);
  ao.GetFieldValue(value, 2, true, true);
  EXPECT_EQ(value.GetAsInteger(), 0);
}

TEST_F(TVLRAOTableTest, ATableThatCannotOpenSaysWhatWasOpened) {
  const auto [code, text] = test_util::Failure(
      [] { TVLRAOTable ao(nullptr, nullptr, kAlias, "", u"tblNope", u"", false, false); });
  // The text is compared only up to the line after "Error:", so the underlying cause may be worded
  // freely.
  EXPECT_EQ(code, 10303);
  EXPECT_NE(text.find("Cannot open table or sub-query. \r\nTableName = tblNope\r\nDatabaseName = brisquetdb\r\n"
                      "SessionName = \r\nInMemory = False\r\nSubQuery SQL: \r\n\r\nError: \r\n"),
            std::string::npos)
      << text;
}

TEST_F(TVLRAOTableTest, AMissingInMemoryTableIsNamed) {
  const auto [code, text] =
      test_util::Failure([] { TVLRAOTable ao(nullptr, nullptr, "MEMORY", "", u"tblNope", u"", true, false); });
  // The in-memory case gives its own code and names the table, where the container case above
  // gives 10303 and the list of what was opened.
  EXPECT_EQ(code, 11505);
  EXPECT_NE(text.find("Table 'tblNope' does not exist"), std::string::npos) << text;
}

}  // namespace vlr_ao_table_test
}  // namespace vlr
