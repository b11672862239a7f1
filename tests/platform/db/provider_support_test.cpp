// The framework's provider answers: the key fields from the fields' provider
// flags, the execute refusal, the index selection by options, and what it
// reads from SQL text: the one table a query reads and the order of its
// ORDER BY clause.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/db/data_set.h"
#include "platform/db/database_error.h"
#include "platform/db/index_defs.h"
#include "platform/db/sql_text.h"
#include "platform/rtl/text.h"
#include "tests/platform/db/support/test_memory_data_set.h"

namespace provider_support_test {

// The column order matters to the tests below: ORDER BY numbers count these fields from 1, and the
// key field list follows it.
std::unique_ptr<TTestMemoryDataSet> NewDataSet() {
  auto data = std::make_unique<TTestMemoryDataSet>(std::vector<TTestMemoryDataSet::TColumn>{
      {u"ID", ftInteger}, {u"Name", ftString, 10}, {u"Total", ftFloat}});
  data->Open();
  return data;
}

TEST(ProviderSupportTest, KeyFieldsFollowTheProviderFlags) {
  std::unique_ptr<TTestMemoryDataSet> data = NewDataSet();
  EXPECT_EQ(data->PSGetKeyFields(), u"");
  // Total is flagged before ID, yet the answer is ID;Total: the list follows the order of the
  // fields and not that of the flagging.
  data->FieldByName(u"Total").ProviderFlags.Include(pfInKey);
  data->FieldByName(u"ID").ProviderFlags.Include(pfInKey);
  EXPECT_EQ(data->PSGetKeyFields(), u"ID;Total");
  // The framework has nothing more to offer.
  EXPECT_EQ(data->PSGetTableName(), u"");
  EXPECT_EQ(data->PSGetDefaultOrder(), nullptr);
  // A null pointer and not an empty list, which a caller has to check before reading it.
  EXPECT_EQ(data->PSGetIndexDefs({}), nullptr);
  EXPECT_EQ(data->PSGetParams(), nullptr);
  // The dataset's name becomes the prefix of the error message checked below.
  data->SetName(u"Orders");
  try {
    data->PSExecute();
    FAIL() << "executed";
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(WideToUtf8(error.Message()), "Orders: Execute not supported");
  }
}

// An index is taken when it has at least one of the options asked for, and the selection holds
// copies in the order of the source list.
TEST(ProviderSupportTest, IndexesAreSelectedByTheirOptions) {
  TIndexDefs defs(nullptr);
  defs.Add(u"Plain", u"Name", {});
  defs.Add(u"Key", u"ID", {ixPrimary, ixUnique});
  TIndexDef& unique = defs.Add(u"ByName", u"Name;ID", {ixUnique, ixCaseInsensitive});
  unique.DescFields = u"ID";
  unique.CaseInsFields = u"Name";
  struct TCase {
    TIndexOptions Types;
    std::vector<std::string> Names;
  };
  // An empty option set takes all indexes. Asking for primary and case-insensitive together gives
  // Key and ByName, though neither has both options. An option that no index has gives an empty
  // list.
  for (const TCase& c : {TCase{{}, {"Plain", "Key", "ByName"}}, TCase{{ixUnique}, {"Key", "ByName"}},
                         TCase{{ixPrimary, ixCaseInsensitive}, {"Key", "ByName"}}, TCase{{ixDescending}, {}}}) {
    std::unique_ptr<TIndexDefs> selected = SelectIndexDefs(defs, c.Types);
    // Holds for the case without a match too: the answer is an empty list and not a null pointer.
    ASSERT_NE(selected, nullptr);
    std::vector<std::string> names;
    for (int32_t i = 0; i < selected->Count(); ++i) names.push_back(WideToUtf8((*selected)[i].Name));
    EXPECT_EQ(names, c.Names);
  }
  // Copies, with the field lists of both kinds.
  std::unique_ptr<TIndexDefs> selected = SelectIndexDefs(defs, {ixCaseInsensitive});
  ASSERT_EQ(selected->Count(), 1);
  // A different address shows that the selection owns its own definition and does not point into
  // defs.
  EXPECT_NE(&(*selected)[0], &unique);
  EXPECT_EQ((*selected)[0].DescFields, u"ID");
  EXPECT_EQ((*selected)[0].CaseInsFields, u"Name");
}

TEST(ProviderSupportTest, TheTableNameIsThatOfTheOneTableASelectReads) {
  struct TCase {
    const char* SQL;
    const char* Table;
  };
  // The name comes back without its brackets or quotes, with a doubled quote made single. A FROM
  // inside a subquery of the select list, a quoted text or a comment does not count, and reading
  // stops at the end of the first statement. A qualified name such as db.t gives none, just like a
  // join or a union.
  for (const TCase& c : {
           TCase{"SELECT * FROM Orders", "Orders"},
           TCase{"select a, b from orders where a = 1 order by b", "orders"},
           TCase{"SELECT * FROM Orders o WHERE o.a > 0", "Orders"},
           TCase{"SELECT * FROM Orders AS o", "Orders"},
           TCase{"SELECT * FROM [Order Lines]; SELECT * FROM Other", "Order Lines"},
           TCase{"SELECT * FROM \"a\"\"b\" GROUP BY x", "a\"b"},
           TCase{"SELECT (SELECT MAX(x) FROM Inner) FROM Outer", "Outer"},
           TCase{"SELECT 'FROM x' , y FROM /* FROM z */ Real -- FROM w", "Real"},
           // Anything but one table of its own gives none.
           TCase{"SELECT * FROM a, b", ""},
           TCase{"SELECT * FROM a JOIN b ON a.x = b.x", ""},
           TCase{"SELECT * FROM a x LEFT OUTER JOIN b y ON x.i = y.i", ""},
           TCase{"SELECT * FROM db.t", ""},
           TCase{"SELECT * FROM (SELECT * FROM t)", ""},
           TCase{"SELECT * FROM a UNION SELECT * FROM b", ""},
           TCase{"SELECT 1", ""},
           TCase{"SELECT * FROM", ""},
           TCase{"UPDATE t SET a = 1", ""},
           TCase{"DELETE FROM t", ""},
           TCase{"", ""},
       }) {
    EXPECT_EQ(WideToUtf8(GetTableNameFromSQL(Utf8ToWide(c.SQL))), c.Table) << c.SQL;
  }
}

// The clause becomes a field list joined with semicolons, and the descending and case-insensitive
// columns are listed a second time in lists of their own.
TEST(ProviderSupportTest, TheOrderByClauseGivesAnIndexDefinition) {
  std::unique_ptr<TTestMemoryDataSet> data = NewDataSet();
  struct TCase {
    const char* SQL;
    bool Index;
    const char* Fields;
    const char* DescFields;
    const char* CaseInsFields;
  };
  // Numbers are turned into names through the dataset's fields: 2 is Name and 1 is ID, while 0 and
  // 4 fall outside the three fields. Names are not looked up there, as [A b] shows, and a table
  // prefix is dropped. An ORDER BY within parentheses belongs to the subquery. If a single item is
  // an expression or is missing, the whole clause gives no index.
  for (const TCase& c : {
           TCase{"SELECT * FROM t ORDER BY Name", true, "Name", "", ""},
           TCase{"SELECT * FROM t ORDER BY Name DESC, ID ASC", true, "Name;ID", "Name", ""},
           TCase{"SELECT * FROM t ORDER BY 2 DESCENDING, 1", true, "Name;ID", "Name", ""},
           TCase{"SELECT * FROM t x ORDER BY x.Name NOCASE DESC, [A b]", true, "Name;A b", "Name", "Name"},
           TCase{"SELECT * FROM t ORDER BY Name;", true, "Name", "", ""},
           TCase{"SELECT * FROM (SELECT * FROM u ORDER BY a) ORDER BY b", true, "b", "", ""},
           TCase{"SELECT a FROM t ORDER BY a UNION SELECT b FROM u ORDER BY 1", true, "ID", "", ""},
           // No index gives these.
           TCase{"SELECT * FROM t", false, "", "", ""},
           TCase{"SELECT * FROM (SELECT * FROM u ORDER BY a)", false, "", "", ""},
           TCase{"SELECT * FROM t ORDER BY 4", false, "", "", ""},
           TCase{"SELECT * FROM t ORDER BY 0", false, "", "", ""},
           TCase{"SELECT * FROM t ORDER BY UPPER(Name)", false, "", "", ""},
           TCase{"SELECT * FROM t ORDER BY ID + 1", false, "", "", ""},
           TCase{"SELECT * FROM t ORDER BY INDEX ByName", false, "", "", ""},
           TCase{"SELECT * FROM t ORDER BY", false, "", "", ""},
           TCase{"SELECT * FROM t ORDER BY Name,", false, "", "", ""},
           TCase{"SELECT * FROM t WHERE s = 'ORDER BY x'", false, "", "", ""},
       }) {
    std::unique_ptr<TIndexDef> index = GetIndexForOrderBy(Utf8ToWide(c.SQL), *data);
    // Stops the test on a mismatch; the line after it then skips the cases that rightly give no
    // index, as there is nothing to read.
    ASSERT_EQ(index != nullptr, c.Index) << c.SQL;
    if (!index) continue;
    EXPECT_EQ(WideToUtf8(index->Fields), c.Fields) << c.SQL;
    EXPECT_EQ(WideToUtf8(index->DescFields), c.DescFields) << c.SQL;
    EXPECT_EQ(WideToUtf8(index->CaseInsFields), c.CaseInsFields) << c.SQL;
    EXPECT_EQ(index->Name, u"") << c.SQL;
  }
}

}  // namespace provider_support_test
