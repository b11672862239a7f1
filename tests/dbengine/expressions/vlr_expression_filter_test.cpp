// Filters over a small table, evaluated row by row, and the nesting limit
// of the parsers.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "dbengine/expressions/vlr_expr_node_const.h"
#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/expressions/vlr_lexer.h"
#include "tests/dbengine/expressions/vlr_expressions_test_util.h"
#include "tests/dbengine/expressions/vlr_parser_test_util.h"

namespace vlr::expressions_test {
namespace vlr_expression_filter_test {

// PEOPLE(ID, NAME, CITY (wide), AMOUNT, BORN, ACTIVE).
class FilterTest : public ExpressionsTest {
 protected:
  // Only the layout is opened in the cursor. The rows are kept in rows_, and Matching puts them
  // into the record buffer one at a time.
  void SetUp() override {
    cursor_.SetSession(&session_);
    OpenCursor(cursor_, {{u"ID", aftInteger},
                         {u"NAME", aftString, 20},
                         {u"CITY", aftWideString, 20},
                         {u"AMOUNT", aftDouble},
                         {u"BORN", aftDate},
                         {u"ACTIVE", aftBoolean}});
    // Dates are given as day numbers: 730120 is the first day of 2000 and 730119 the day before,
    // which puts rows 1 and 3 on either side of YEAR(BORN) = 2000.
    auto date = [](int32_t days) { return Typed(bftDate, days); };
    // The values are move-only, so an initializer list cannot carry them. The fold over the comma
    // operator moves them in from left to right, which must be the order of the columns.
    auto row = [this](auto... values) {
      rows_.emplace_back();
      (rows_.back().push_back(std::move(values)), ...);
    };
    row(Int(1), Text("Anna"), Wide(u"Paris"), Dbl(10.5), date(730120), Bool(true));
    row(Int(2), Text("anneliese"), Wide(u"Z\u00fcrich"), Null(), Null(), Bool(false));
    // ACTIVE is null here, and NOT ACTIVE still holds for this row; in the CASE filter it takes
    // the ELSE branch.
    row(Int(3), Text("Bob"), Null(), Dbl(3), date(730119), Null());
    // The null NAME counts as different from 'Bob', so this row passes NAME <> 'Bob'.
    row(Int(4), Null(), Wide(u"\u03a9mega"), Dbl(-1), date(700000), Bool(true));
    row(Int(5), Text("ANN"), Wide(u"paris"), Dbl(0), date(740000), Bool(false));
  }

  // The IDs of the rows the expression holds for.
  std::set<int32_t> Matching(TVLRExpression& expression) {
    std::set<int32_t> ids;
    for (const auto& row : rows_) {
      // Every column is written for every row, nulls included, so nothing of the previous row is
      // left in the shared buffer.
      for (size_t i = 0; i < row.size(); ++i) SetField(cursor_, static_cast<int32_t>(i), row[i]);
      if (expression.GetResult()) ids.insert(row[0]->GetAsInteger());
    }
    return ids;
  }

  // Parses anew on each call, because the two flags take effect in the parse and not in the
  // evaluation.
  std::set<int32_t> Filter(const char16_t* text, bool case_insensitive, bool partial_key) {
    TVLRExpression expression(&session_, &params_);
    expression.ParseForFilter(cursor_, text, case_insensitive, partial_key);
    return Matching(expression);
  }

  // Declared before the cursor, which keeps a pointer to it, and so destroyed after it.
  TVariablesSession session_;
  test_support::TTestCursor cursor_;
  TVLRSQLParams params_;
  // One inner vector for each row, with one value for each column in the order given to
  // OpenCursor.
  std::vector<std::vector<std::unique_ptr<TVLRVariant>>> rows_;
};

TEST_F(FilterTest, RowsAreFilteredWithTheCaseAndPartialKeyRules) {
  struct TCase {
    const char16_t* Filter;
    // The expected IDs for the four settings of the two flags: neither, case only, partial key
    // only, and both.
    std::set<int32_t> Exact, IgnoringCase, Partial, PartialIgnoringCase;
  };
  // For NAME = 'Ann' no name is equal; ignoring case ANN is, the partial key accepts Anna, and
  // both together add anneliese. The partial key leaves LIKE unchanged. CITY >= 'Z' leaves out
  // paris, though its first letter has a higher code than Z, so wide texts are not ordered by
  // code. CITY = NULL holds for a null city.
  const TCase cases[] = {
      {u"NAME = 'Ann'", {}, {5}, {1}, {1, 2, 5}},
      {u"NAME LIKE 'an%'", {2}, {1, 2, 5}, {2}, {1, 2, 5}},
      {u"CITY = 'paris'", {5}, {1, 5}, {5}, {1, 5}},
      {u"CITY >= 'Z'", {2, 4}, {2, 4}, {2, 4}, {2, 4}},
      {u"NAME <> 'Bob'", {1, 2, 4, 5}, {1, 2, 4, 5}, {1, 2, 4, 5}, {1, 2, 4, 5}},
      {u"AMOUNT > 1 AND ACTIVE", {1}, {1}, {1}, {1}},
      {u"NAME IS NULL OR CITY = NULL", {3, 4}, {3, 4}, {3, 4}, {3, 4}},
      {u"ID IN (1, 3, 5) AND NOT ACTIVE", {3, 5}, {3, 5}, {3, 5}, {3, 5}},
      {u"YEAR(BORN) = 2000 OR ID BETWEEN 4 AND 4", {1, 4}, {1, 4}, {1, 4}, {1, 4}},
      {u"COALESCE(NAME, CITY) = 'Bob' OR ISNULL(AMOUNT)", {2, 3}, {2, 3}, {2, 3}, {2, 3}},
      {u"CASE WHEN ACTIVE THEN NAME ELSE 'bob' END = 'BOB'", {}, {2, 3, 5}, {}, {2, 3, 5}},
      {u"(ID = 1) IS NOT TRUE AND (ID) NOT IN (2)", {3, 4, 5}, {3, 4, 5}, {3, 4, 5}, {3, 4, 5}},
      // The partial key takes the length of the second operand unless the
      // first is a column: the function's value here.
      {u"UPPER(NAME) = 'ANN' OR LENGTH(CITY) = 5", {1, 4, 5}, {1, 4, 5}, {1, 4, 5}, {1, 4, 5}},
      {u"AMOUNT * 2 - 1 > ID + 0.5 OR (NAME || CITY) = 'Bob'", {1, 3}, {1, 3}, {1, 3}, {1, 3}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Filter));
    EXPECT_EQ(Filter(c.Filter, false, false), c.Exact);
    EXPECT_EQ(Filter(c.Filter, true, false), c.IgnoringCase);
    EXPECT_EQ(Filter(c.Filter, false, true), c.Partial);
    EXPECT_EQ(Filter(c.Filter, true, true), c.PartialIgnoringCase);
  }
  // A case-insensitive cursor makes every filter ignore case.
  cursor_.SetCaseInsensitive(true);
  // Both flags are off, yet the result is the set expected above for ignoring case.
  EXPECT_EQ(Filter(u"NAME = 'Ann'", false, false), (std::set<int32_t>{5}));
}

TEST_F(FilterTest, AFilterIsOneConditionOverTheCursorsColumns) {
  // Columns count from the start of the current command, so after "ID = 1;" the next token is at
  // column 2, behind one space. What follows the ";" is still read: a second condition or an open
  // string there is an error. Empty commands and comments alone count as blank.
  const std::initializer_list<TTextFailure> failures = {
      {"", 30119, "Blank SQL command"},
      {" ;; -- nothing", 30119, "Blank SQL command"},
      {"NOPE = 1", 30115, "Field 'NOPE' not found"},
      {"ID = 1 NAME = 'x'", 20423, "Unexpected token 'NAME' found at line 1, column 8"},
      {"ID = 1; ID = 2", 20423, "Unexpected token 'ID' found at line 1, column 2"},
      {"ID = 1 )", 30060, "Unexpected symbol ')' found at line 1, column 8"},
      {"ID = 1; 'open", 30061, "Unterminated string at line 1, column 2"},
  };
  CheckTextFailures(failures, [&](TVLRExpression& expression, const std::string& text) {
    expression.ParseForFilter(cursor_, W(text), false, false);
  });
  // A command's ";" ends the filter.
  EXPECT_EQ(Filter(u"ID = 1;", false, false), (std::set<int32_t>{1}));
}

TEST_F(FilterTest, NewParameterValuesChangeTheResultsWithoutANewParse) {
  TVLRSQLParam* id = params_.AddCreated();
  id->SetName(u"id");
  id->SetAsInteger(2);
  TVLRSQLParam* name = params_.AddCreated();
  // The filter writes :name in lower case, and the parameter is found all the same.
  name->SetName(u"Name");
  name->SetAsString("Bob");
  TVLRExpression expression(&session_, &params_);
  // The parse puts the current parameter values into constant nodes, so id is 2 and name is Bob in
  // the first result.
  expression.ParseForFilter(cursor_, u"ID = :id OR NAME = :name", false, false);
  EXPECT_EQ(Matching(expression), (std::set<int32_t>{2, 3}));
  std::vector<TVLRExprNode*> nodes;
  expression.ExtractAllParameterNodes(nodes);
  ASSERT_EQ(nodes.size(), 2u);
  for (TVLRExprNode* node : nodes) {
    // The cast is unchecked and relies on parameter nodes being constants.
    auto* constant = static_cast<TVLRExprNodeConst*>(node);
    // The nodes are told apart by the checksum of the parameter's name, so the test does not
    // depend on the order in which they were collected.
    if (node->ParamCRC() == id->NameCRC()) {
      // The value goes straight into the node. The parameter itself keeps its 2, and the tree is
      // not built again.
      constant->SetDataValue(*Int(4));
    } else {
      EXPECT_EQ(node->ParamCRC(), name->NameCRC());
      constant->SetDataValue(*Text("Anna"));
    }
  }
  EXPECT_EQ(Matching(expression), (std::set<int32_t>{1, 4}));
}

// A disk table's scan leaves the varchar values out of the rows it only
// checks when the condition tells it will not read them (NAME and CITY are
// varchars); anything it cannot follow counts as reading them.
TEST_F(FilterTest, AFilterTellsWhetherItMayReadVarcharValues) {
  TVLRSQLParam* id = params_.AddCreated();
  id->SetName(u"id");
  id->SetAsInteger(2);
  // The last case reads only a date, yet the answer is true: a function is not followed into its
  // operands. A wrong true costs an unneeded read, a wrong false would let the condition see
  // values that were never loaded.
  const struct {
    const char16_t* Filter;
    bool MayRead;
  } cases[] = {
      {u"ID = 3", false},
      {u"ID = :id OR NOT (AMOUNT > 1 AND ACTIVE)", false},
      {u"ID + 1 > 3 AND BORN IS NULL", false},
      {u"NAME = 'Ann'", true},
      {u"ID = 1 AND (AMOUNT > 2 OR CITY IS NULL)", true},
      {u"ID * 2 = LENGTH(NAME)", true},
      {u"YEAR(BORN) = 2000", true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(i);
    TVLRExpression expression(&session_, &params_);
    expression.ParseForFilter(cursor_, c.Filter, false, false);
    EXPECT_EQ(expression.MayReadValuesStoredOutsideRow(cursor_.CurrentRecordBuffer()), c.MayRead);
  }
  // Only the bound buffer is read.
  TVLRExpression expression(&session_, &params_);
  expression.ParseForFilter(cursor_, u"NAME = 'Ann'", false, false);
  std::vector<uint8_t> other(static_cast<size_t>(cursor_.RecordBufferSize()));
  // The column now reads the other buffer, so the answer for the cursor's own buffer turns to
  // false although the condition is unchanged.
  expression.AssignCursorBuffer(other.data());
  EXPECT_FALSE(expression.MayReadValuesStoredOutsideRow(cursor_.CurrentRecordBuffer()));
  EXPECT_TRUE(expression.MayReadValuesStoredOutsideRow(other.data()));
}

// ---- the nesting limit -----------------------------------------------------------------------

std::string Repeat(const std::string& text, int32_t count) {
  // A count of 0 gives an empty text, which a chain of one level relies on.
  std::string result;
  for (int32_t i = 0; i < count; ++i) result += text;
  return result;
}

// Texts that nest `levels` levels deep.
struct TNesting {
  const char* What;
  std::function<std::string(int32_t levels)> Text;
  // Where the level past the limit begins (column of line 1).
  std::function<int32_t(int32_t levels)> Column;
  // Deep evaluation has to give this value, so a tree that parses but is put together wrongly is
  // noticed too.
  bool Result;  // the value of the text at the limit
};

// Where each level opens with a fixed text, the last one begins after n - 1 of them: the third NOT
// is at 4 * 2 + 1 = 9. In the chain of - the "=" is the last level: two levels read "1 - 1 = 0",
// with "=" at column 4 * 1 + 3 = 7. The right side 2 - n is what 1 less n - 1 ones comes to, so
// the comparison is true.
const TNesting kNestings[] = {
    {"parentheses", [](int32_t n) { return Repeat("(", n) + "TRUE" + Repeat(")", n); },
     [](int32_t n) { return n; }, true},
    {"NOT", [](int32_t n) { return Repeat("NOT ", n) + "FALSE"; }, [](int32_t n) { return 4 * (n - 1) + 1; },
     false},
    {"AND and OR in turn",
     [](int32_t n) {
       // Each operator adds a level. The second begins behind FALSE, one " AND TRUE" and a space:
       // 5 + 9 + 2 = 16.
       std::string text = "FALSE";
       for (int32_t i = 0; i < n; ++i) text += i % 2 == 0 ? " AND TRUE" : " OR TRUE";
       return text;
     },
     // " AND TRUE" and " OR TRUE" take 17 columns a pair.
     [](int32_t n) { return 5 + (n - 1) / 2 * 17 + (n - 1) % 2 * 9 + 2; }, true},
    {"a chain of -", [](int32_t n) { return "1" + Repeat(" - 1", n - 1) + " = " + std::to_string(2 - n); },
     [](int32_t n) { return 4 * (n - 1) + 3; }, true},
    {"functions", [](int32_t n) { return Repeat("ABS(", n) + "1" + Repeat(")", n); },
     [](int32_t n) { return 4 * (n - 1) + 1; }, true},
    {"CASE", [](int32_t n) { return Repeat("CASE WHEN ", n) + "TRUE" + Repeat(" THEN TRUE END", n); },
     [](int32_t n) { return 10 * (n - 1) + 1; }, true},
    {"COALESCE", [](int32_t n) { return Repeat("COALESCE(", n) + "TRUE" + Repeat(")", n); },
     [](int32_t n) { return 9 * (n - 1) + 1; }, true},
};

// Runs work on a thread whose stack is painted first, and gives how many
// bytes of it the work reached.
size_t StackReached(size_t stack_size, const std::function<void()>& work) {
  void* stack = mmap(nullptr, stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  EXPECT_NE(stack, MAP_FAILED);
  auto* bytes = static_cast<uint8_t*>(stack);
  // The paint has to be in place before the thread starts, as the scan below recognises unused
  // stack by it.
  std::fill_n(bytes, stack_size, uint8_t{0xA5});
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack, stack_size);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  // The thread gets only a pointer to work, which stays valid because the join below waits for the
  // thread to end.
  EXPECT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  // The stack grows downwards, so the unused part is at the low end. The scan stops at the first
  // changed byte: if that lies 3 MiB up in an 8 MiB stack, 5 MiB were reached.
  size_t untouched = 0;
  while (untouched < stack_size && bytes[untouched] == 0xA5) ++untouched;
  // The memory is both the thread's stack and the record of its use, so it is released only after
  // the join and the scan.
  munmap(stack, stack_size);
  return stack_size - untouched;
}

// At the limit a text parses, evaluates, copies and frees; one level more
// fails with 20420 where that level begins.
TEST_F(FilterTest, NestingStopsAtTheLimit) {
  for (const TNesting& nesting : kNestings) {
    SCOPED_TRACE(nesting.What);
    // A thread stack as Linux gives it by default, with room to spare.
    const size_t reached = StackReached(8 << 20, [&] {
      // An exception that left the thread's function would end the whole process, so it is
      // reported as a test failure here.
      try {
        TVLRExpression expression(&session_, nullptr);
        ParseText(expression, nesting.Text(kMaxParseDepth));
        EXPECT_EQ(expression.GetResult(), nesting.Result);
        // Both expressions live inside this function, so copying and freeing the deep trees run on
        // the painted stack and count in the measurement.
        TVLRExpression copy(&session_, nullptr);
        copy.Assign(expression, true);
        EXPECT_EQ(copy.GetResult(), nesting.Result);
      } catch (const Exception& e) {
        ADD_FAILURE() << "raised: " << U8(e.Message());
      }
    });
    // At most 6 of the 8 MiB may be used, which keeps 2 MiB for callers that are already deep in
    // their stack.
    EXPECT_LT(reached, size_t{6} << 20);
    RecordProperty(std::string(nesting.What) + " stack bytes", std::to_string(reached));
    TVLRExpression expression(&session_, nullptr);
    // One level more runs on the test's own stack: the parser has to stop at the limit and not go
    // on until the stack is used up.
    const auto [code, message] = test_util::Failure([&] { ParseText(expression, nesting.Text(kMaxParseDepth + 1)); });
    EXPECT_EQ(code, 20420);
    EXPECT_EQ(message, "Expression nested too deeply at line 1, column " +
                           std::to_string(nesting.Column(kMaxParseDepth + 1)) + " - Native error: 20420");
    // A failed parse leaves no partial tree behind.
    EXPECT_TRUE(expression.IsEmpty());
  }
}

// Chains the grammar keeps flat do not nest, however long.
TEST_F(FilterTest, FlatChainsDoNotNest) {
  const std::string conditions = "TRUE" + Repeat(" AND TRUE", 20000);
  TVLRExpression expression(&session_, nullptr);
  ParseText(expression, conditions);
  // All operands hang under one AND node: the first TRUE and the 20000 that follow.
  EXPECT_EQ(expression.RootExprNode()->GetChildrenCount(), 20001);
  EXPECT_TRUE(expression.GetResult());
  // The second parse replaces the first tree. Each bracketed group has to give its level back when
  // it closes, or 20000 in a row would reach the limit. Only the final TRUE makes the result true,
  // so the evaluation must get to the end of the chain.
  ParseText(expression, "FALSE" + Repeat(" OR (1 = 2)", 20000) + " OR TRUE");
  EXPECT_TRUE(expression.GetResult());
}

}  // namespace vlr_expression_filter_test
}  // namespace vlr::expressions_test
