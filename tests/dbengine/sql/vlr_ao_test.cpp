#include "dbengine/sql/vlr_ao.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/expressions/vlr_lexer.h"
#include "dbengine/foundation/vlr_variant.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace vlr_ao_test {

// A table source stand-in: integer columns of one current row, named in a
// table and alias, hidden until a name resolution unhides them.
class TRowAO : public TVLRAO {
 public:
  // Each column becomes a hidden link whose AO is this object, with its value stored at the same
  // position. Links are added in column order, so a column's index serves for both.
  TRowAO(const char16_t* table, const char16_t* alias, std::vector<std::pair<const char16_t*, int32_t>> columns)
      : TVLRAO(nullptr, nullptr, table, alias, nullptr, nullptr) {
    FIsAOTable = true;
    for (const auto& [name, value] : columns) {
      TVLRFieldLink link;
      link.FieldName = name;
      link.OriginalFieldName = name;
      link.TableName = table;
      link.TableAlias = alias;
      link.FieldType = aftInteger;
      link.FieldSize = 4;
      link.AO = this;
      link.IsHidden = true;
      FieldNo.push_back(AddFieldLink(std::move(link)));
      Values.push_back(value);
    }
  }
  // Both flags are ignored, so a child answers for hidden columns too; the refusal of a hidden
  // column that the tests expect has to come from the pair above it.
  void GetFieldValue(TVLRVariant& value, int32_t field_no, bool, bool) override {
    value.SetAsInteger(Values[static_cast<size_t>(field_no)]);
  }
  std::vector<int32_t> FieldNo;
  std::vector<int32_t> Values;
};

// A join stand-in: a link over every column of each child, left first.
class TPairAO : public TVLRAO {
 public:
  TPairAO(std::unique_ptr<TVLRAO> left, std::unique_ptr<TVLRAO> right)
      : TVLRAO(nullptr, nullptr, u"", u"", std::move(left), std::move(right)) {
    // Left() and Right() are used because the constructor's own parameters were moved into the
    // base and are empty by now.
    for (TVLRAO* child : {Left(), Right()}) {
      for (int32_t i = 0; i < child->FieldCount(); ++i) {
        TVLRFieldLink link = child->FieldLink(i).Copy();
        // The copy still points to the child's own source, so it is redirected to the child and to
        // the column's index there. Link 3 of the join, for example, becomes index 1 of the right
        // child.
        link.AO = child;
        link.FieldNo = i;
        link.IsHidden = true;
        AddFieldLink(std::move(link));
      }
    }
  }
  // Lets a test mark the left side as having no partner row.
  void SetLeftNull(bool value) { SetLeftAONull(value); }

 protected:
  // Counts up for each name it gives, so the first is Expr1. In a list of an aliased and an
  // unnamed expression the unnamed one is still Expr1, as the alias uses up no number.
  WideString GenerateExpressionName() override { return u"Expr" + AnsiToWide(std::to_string(++FNames)); }

 private:
  int FNames = 0;
};

// The links of the result are numbered 0 A.id, 1 A.x, 2 B.id and 3 B.y. Both sides have an id,
// which gives the tests an ambiguous name.
std::unique_ptr<TPairAO> MakeJoin() {
  return std::make_unique<TPairAO>(
      std::make_unique<TRowAO>(u"T1", u"A", std::vector<std::pair<const char16_t*, int32_t>>{{u"id", 1}, {u"x", 10}}),
      std::make_unique<TRowAO>(u"T2", u"B", std::vector<std::pair<const char16_t*, int32_t>>{{u"id", 2}, {u"y", 20}}));
}

// An empty table means an unqualified name, and the name * also sets AllFields, as a star in a
// select list needs.
TVLRSelectListItem Column(const char16_t* table, const char16_t* name, const char16_t* alias = u"") {
  TVLRSelectListItem item;
  item.TableName = table;
  item.FieldName = name;
  item.AllFields = WideStringView(name) == u"*";
  item.Pseudonym = alias;
  return item;
}

// The expression is only parsed here; its column names are bound later, when SetResultFields gets
// the item.
TVLRSelectListItem Expression(const char* text, const char16_t* alias = u"") {
  TVLRSelectListItem item;
  item.IsExpression = true;
  item.Pseudonym = alias;
  item.ValueExpr = std::make_unique<TVLRExpression>(nullptr, nullptr);
  TVLRLexer lexer(W(text));
  lexer.GetNextCommand();
  item.ValueExpr->ParseForValueExpression(lexer);
  return item;
}

// The output: each column's result name and its current value ("null").
std::vector<std::string> Output(TVLRAO& ao) {
  // Walks ResultFieldsOrder instead of the links themselves, because the result order can differ
  // from the link order and hidden links must not show up.
  std::vector<std::string> out;
  for (int32_t i = 0; i < ao.ResultFieldsOrder().ItemCount(); ++i) {
    const int32_t link_no = ao.ResultFieldsOrder().Items(i);
    TVLRVariant value;
    ao.GetFieldValue(value, link_no, true, false);
    out.push_back(U8(ao.GetResultFieldName(link_no)) + "=" + (value.IsNull() ? "null" : U8(value.GetAsWideString())));
  }
  return out;
}

class TVLRAOTest : public ::testing::Test {
 protected:
  sql_test::TSQLEngineScope FEngine;
};

TEST_F(TVLRAOTest, SelectListsGiveTheirColumnsInOrder) {
  using TItems = std::vector<TVLRSelectListItem (*)()>;
  // Items holds functions that make the items, since an item owns its expression through a
  // unique_ptr and so cannot be copied out of an initializer list.
  struct TCase {
    const char* Name;
    TItems Items;
    std::vector<std::string> Expected;
  };
  // Qualifiers match the table name or the alias in either case. For the bound expressions, x + y
  // is 10 + 20 = 30 and a.id * 10 + b.ID is 1 * 10 + 2 = 12.
  const std::vector<TCase> cases = {
      {"empty list: left columns then right", {}, {"id=1", "x=10", "id=2", "y=20"}},
      {"star", {[] { return Column(u"", u"*"); }}, {"id=1", "x=10", "id=2", "y=20"}},
      {"qualified star by alias", {[] { return Column(u"b", u"*"); }}, {"id=2", "y=20"}},
      {"qualified star by table", {[] { return Column(u"t1", u"*"); }}, {"id=1", "x=10"}},
      {"name as written, alias", {[] { return Column(u"", u"X"); }, [] { return Column(u"b", u"Y", u"yy"); }},
       {"X=10", "yy=20"}},
      {"ambiguous name takes the first", {[] { return Column(u"", u"id"); }}, {"id=1"}},
      {"same column twice is copied",
       {[] { return Column(u"", u"x"); }, [] { return Column(u"a", u"x", u"x2"); }},
       {"x=10", "x2=10"}},
      {"expressions named by alias or Expr",
       {[] { return Expression("1 + 2", u"three"); }, [] { return Expression("2 * 4"); },
        [] { return Column(u"", u"y"); }},
       {"three=3", "Expr1=8", "y=20"}},
      {"expressions bound to the columns",
       {[] { return Expression("x + y", u"s"); }, [] { return Expression("a.id * 10 + b.ID"); }},
       {"s=30", "Expr1=12"}},
      {"star beside an expression", {[] { return Column(u"a", u"*"); }, [] { return Expression("7"); }},
       {"id=1", "x=10", "Expr1=7"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new join for each case, as SetResultFields changes the links and the Expr counter runs on.
    auto ao = MakeJoin();
    TVLRSelectListItems items;
    for (auto make : c.Items) items.push_back(make());
    ao->SetResultFields(items, false);
    EXPECT_EQ(Output(*ao), c.Expected);
    EXPECT_EQ(ao->ResultFieldCount(), static_cast<int32_t>(c.Expected.size()));
  }
}

// One link can carry only one result name, so the second use of x needs a link of its own; the
// first must keep the name x. The true passed to SetResultFields is what DistinctApplied reports.
TEST_F(TVLRAOTest, TheSameColumnTwiceUsesTwoLinks) {
  auto ao = MakeJoin();
  TVLRSelectListItems items;
  items.push_back(Column(u"", u"x"));
  items.push_back(Column(u"", u"x", u"again"));
  ao->SetResultFields(items, true);
  ASSERT_EQ(ao->ResultFieldsOrder().ItemCount(), 2);
  EXPECT_NE(ao->ResultFieldsOrder().Items(0), ao->ResultFieldsOrder().Items(1));
  EXPECT_EQ(ao->GetResultFieldName(ao->ResultFieldsOrder().Items(0)), u"x");
  EXPECT_TRUE(ao->DistinctApplied());
}

// A match is counted on both inputs: id alone gives 2, a qualifier leaves one side, and * counts
// all columns in reach, 4 or 2. The number of collected links must agree with the returned count.
TEST_F(TVLRAOTest, FieldExistsCountsMatchesOfEveryInput) {
  auto ao = MakeJoin();
  struct TCase {
    const char16_t* Name;
    const char16_t* Table;
    int32_t Count;
  };
  for (const TCase& c : std::vector<TCase>{{u"id", u"", 2},
                                           {u"ID", u"a", 1},
                                           {u"id", u"T2", 1},
                                           {u"id", u"t3", 0},
                                           {u"nope", u"", 0},
                                           {u"*", u"", 4},
                                           {u"*", u"B", 2}}) {
    SCOPED_TRACE(U8(c.Name) + "/" + U8(c.Table));
    TVLRIntegerArray numbers(0, 16, 64);
    EXPECT_EQ(ao->FieldExists(c.Name, c.Table, false, &numbers, false), c.Count);
    EXPECT_EQ(numbers.ItemCount(), c.Count);
  }
  // Nothing was unhidden without the request.
  for (int32_t i = 0; i < ao->FieldCount(); ++i) EXPECT_TRUE(ao->FieldLink(i).IsHidden);
  TVLRIntegerArray numbers(0, 16, 64);
  ao->FieldExists(u"y", u"", true, &numbers, true);
  ASSERT_EQ(numbers.ItemCount(), 1);
  EXPECT_TRUE(ao->FieldLink(numbers.Items(0)).IsHidden);
  // The request reaches the right child, whose own y at index 1 is unhidden, while the pair's link
  // to it stays hidden.
  EXPECT_FALSE(ao->Right()->FieldLink(1).IsHidden);
}

TEST_F(TVLRAOTest, ColumnAccessErrors) {
  auto ao = MakeJoin();
  TVLRSelectListItems items;
  items.push_back(Column(u"", u"x"));
  ao->SetResultFields(items, false);
  TVLRVariant value;
  // B.y is the last of the four links, and selecting only x leaves it hidden.
  const int32_t hidden_y = 3;
  struct TCase {
    const char* Name;
    std::function<void()> Body;
    int32_t Code;
    std::string Text;
  };
  const std::vector<TCase> cases = {
      {"unknown column",
       [&] {
         TVLRSelectListItems unknown;
         unknown.push_back(Column(u"", u"NoSuch"));
         // The failing lists go to a join of their own, so ao keeps the selection that the cases
         // after them rely on.
         MakeJoin()->SetResultFields(unknown, false);
       },
       10305, "Cannot find field NoSuch"},
      {"unknown table's star",
       [&] {
         TVLRSelectListItems unknown;
         unknown.push_back(Column(u"zz", u"*"));
         MakeJoin()->SetResultFields(unknown, false);
       },
       10305, "Cannot find field *"},
      {"hidden column", [&] { ao->GetFieldValue(value, hidden_y, true, false); }, 10310,
       "Cannot access hidden field: table name = , field name = y, display name = , FieldNo = 3"},
      {"value past the end", [&] { ao->GetFieldValue(value, 4, true, false); }, 10307,
       "Invalid field number - FieldNo = 4, FieldCount = 4"},
      {"negative value", [&] { ao->GetFieldValue(value, -1, true, false); }, 10307,
       "Invalid field number - FieldNo = -1, FieldCount = 4"},
      {"name", [&] { ao->GetFieldName(4, false); }, 10306, "Invalid field number - FieldNo = 4, FieldCount = 4"},
      {"type", [&] { ao->GetFieldType(9); }, 10376, "Invalid field number - FieldNo = 9, FieldCount = 4"},
      {"size", [&] { ao->GetFieldSize(-2); }, 10377, "Invalid field number - FieldNo = -2, FieldCount = 4"},
      {"precision", [&] { ao->GetFieldPrecision(4); }, 10378, "Invalid field number - FieldNo = 4, FieldCount = 4"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto [code, text] = test_util::Failure(c.Body);
    EXPECT_EQ(code, c.Code);
    EXPECT_NE(text.find(c.Text), std::string::npos) << text;
  }
  // With the last argument true the hidden link can be read, and it gives the right row's 20.
  ao->GetFieldValue(value, hidden_y, true, true);
  EXPECT_EQ(value.GetAsInteger(), 20);
  // Unlike the accessors above, a result name asked for with a number out of range is empty and
  // raises nothing.
  EXPECT_EQ(ao->GetResultFieldName(7), u"");
}

TEST_F(TVLRAOTest, AnOuterRowWithoutPartnerReadsNullOnItsSide) {
  auto ao = MakeJoin();
  TVLRSelectListItems items;
  ao->SetResultFields(items, false);
  ao->SetLeftNull(true);
  // Only the left columns turn null, although the left child still holds its values 1 and 10; the
  // right side reads on as before.
  EXPECT_EQ(Output(*ao), (std::vector<std::string>{"id=null", "x=null", "id=2", "y=20"}));
}

TEST_F(TVLRAOTest, TopRowNumbers) {
  struct TCase {
    int32_t First, Top;
    int64_t ExpectedFirst;
  };
  // A negative first row becomes 1, but 0 is kept as 0. A top count of 0 still counts as set, so
  // IsTopSet must not be derived from the count.
  for (const TCase& c : std::vector<TCase>{{-5, 3, 1}, {0, 3, 0}, {1, 0, 1}, {4, 2, 4}}) {
    auto ao = MakeJoin();
    EXPECT_FALSE(ao->IsTopSet());
    ao->SetTopRowCount(c.First, c.Top);
    EXPECT_TRUE(ao->IsTopSet());
    EXPECT_EQ(ao->FirstRowNo(), c.ExpectedFirst);
    EXPECT_EQ(ao->TopRowCount(), c.Top);
  }
}

}  // namespace vlr_ao_test
}  // namespace vlr
