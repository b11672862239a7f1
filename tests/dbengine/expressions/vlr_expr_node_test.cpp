// The node model: column nodes bound to record buffers and to plan
// operators, copies, the size rule of text results, and the moves of outer
// columns and aliases.
#include "dbengine/expressions/vlr_expr_node.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "dbengine/expressions/vlr_expr_node_aggregated.h"
#include "dbengine/expressions/vlr_expr_node_arithmetic.h"
#include "dbengine/expressions/vlr_expr_node_boolean.h"
#include "dbengine/expressions/vlr_expr_node_case.h"
#include "dbengine/expressions/vlr_expr_node_cast.h"
#include "dbengine/expressions/vlr_expr_node_comparison.h"
#include "dbengine/expressions/vlr_expr_node_is_null_function.h"
#include "dbengine/expressions/vlr_expr_node_null_if_function.h"
#include "dbengine/expressions/vlr_expr_node_stored_function.h"
#include "dbengine/expressions/vlr_expr_node_string_function.h"
#include "dbengine/expressions/vlr_expr_node_variable.h"
#include "dbengine/tables/vlr_field_data.h"
#include "tests/dbengine/expressions/vlr_expressions_test_util.h"

namespace vlr::expressions_test {
namespace vlr_expr_node_test {

using test_support::TTestCursor;

// A node of a text-valued function, for the size rule of the base class.
class TTestTextNode : public TVLRExprNode {
 public:
  using TVLRExprNode::TVLRExprNode;
  // CopyFailures looks for this name in the message of a copy that cannot be made.
  const char* ClassName() const override { return "TTestTextNode"; }
  // Hands out the value as it stands and evaluates no operand, so a test of this node sees only
  // what the base class works out.
  TVLRVariant* GetDataValue() override { return &FValue; }
  TVLRAdvancedFieldType GetDataType() override { return Type; }
  // A test sets this after construction to choose the branch of the size rule; aftInteger, for
  // one, makes the result no text at all.
  TVLRAdvancedFieldType Type = aftWideString;
};

// The order of the columns matters: the tests address them by number as well as by name, n as 0, s
// as 1, w as 2 and b as 3.
class ExprNodeTest : public ExpressionsTest {
 protected:
  ExprNodeTest() { OpenCursor(cursor_, {{u"n"}, {u"s", aftString, 10}, {u"w", aftWord}, {u"b", aftBlob}}); }
  TTestCursor cursor_;
};

// The node is bound in its constructor, by a lookup that ignores case: N finds the column n. From
// then on each read goes to the record buffer the node is bound to, so the values set beforehand
// show up without any copying step.
TEST_F(ExprNodeTest, AColumnReadsItsRecordBufferInPlaceAndItsNullFlag) {
  SetField(cursor_, 0, Int(5));
  SetField(cursor_, 1, Text("abc"));
  TVLRExprNodeField n(nullptr, &cursor_, u"N", u"anything");  // the table name is not compared
  TVLRExprNodeField s(nullptr, &cursor_, u"s", u"");
  EXPECT_EQ(n.FieldNo(), 0);
  EXPECT_EQ(n.GetDataValue()->GetAsInteger(), 5);
  EXPECT_EQ(s.GetDataValue()->GetAsString(), "abc");
  // A linked value points into the record buffer instead of owning its bytes. It therefore changes
  // with the buffer and must not be used once that buffer is gone.
  EXPECT_TRUE(s.GetDataValue()->IsDataLinked());
  EXPECT_EQ(s.GetDataType(), aftString);
  EXPECT_EQ(s.GetDataSize(), 10);
  // The flag set, the stale bytes still there: null of the column's type.
  SetFieldNull(cursor_.CurrentRecordBuffer(), 0, true);
  EXPECT_TRUE(n.GetDataValue()->IsNull());
  // A null still carries the column's type, so code that chooses by type needs no special case for
  // it.
  EXPECT_EQ(n.GetDataValue()->DataType(), bftSignedInt32);
  // Another buffer of the same cursor.
  uint8_t* other = cursor_.AllocateRecordBuffer();
  // A new buffer holds no usable record until it is initialised, so this comes before the field is
  // written.
  cursor_.InternalInitRecord(other, false);
  TVLRVariant seven;
  seven.SetAsInteger(7);
  cursor_.SetFieldValue(seven, 0, true, other);
  // Only the node moves to the other buffer. The cursor's current buffer stays where it was, with
  // field 0 still flagged null, so the 7 read next can only come from the new one.
  n.AssignCursorBuffer(other);
  EXPECT_EQ(n.GetDataValue()->GetAsInteger(), 7);
  // The node still points at this buffer, so the last read through n has to come before the
  // release.
  cursor_.FreeRecordBuffer(other);
}

// With the visible list {2}, the one visible definition has index 0 but shows field 2 of the
// record. The node searches the visible names and must then translate the position, or it would
// read n in place of w.
TEST_F(ExprNodeTest, AColumnOnlyAmongTheVisibleFieldsBindsToTheFieldItShows) {
  TTestCursor cursor;
  // The list is set before the cursor is opened, so that the visible definitions can be built from
  // it.
  cursor.SetVisibleFields({2});
  OpenCursor(cursor, {{u"n"}, {u"s", aftString, 10}, {u"w", aftWord}});
  // The new name belongs to the visible definition alone; the field underneath is still w, and a
  // lookup by the alias has to reach it.
  cursor.VisibleFieldDefs().GetDef(0)->SetName(u"Alias");
  TVLRExprNodeField alias(nullptr, &cursor, u"ALIAS", u"");
  EXPECT_EQ(alias.FieldNo(), 2);
  EXPECT_EQ(alias.GetDataType(), aftWord);
}

TEST_F(ExprNodeTest, BindingAndReadingFailures) {
  // Each body runs inside Failure, which turns what is raised into a code and a message. A node
  // built with a null cursor is legal and stays unbound, so the failure comes later, from
  // AssignCursor or from the read. With a cursor present the constructor itself looks up the name
  // and raises 30115.
  const struct {
    const char* what;
    std::function<void()> body;
    int32_t code;
    const char* message;
  } cases[] = {
      {"no cursor", [] { TVLRExprNodeField(nullptr, nullptr, u"n", u"").AssignCursor(nullptr); }, 30202,
       "Value is Null - Native error: 30202"},
      {"no such field", [this] { TVLRExprNodeField(nullptr, &cursor_, u"nope", u""); }, 30115,
       "Field 'nope' not found - Native error: 30115"},
      {"unbound", [] { TVLRExprNodeField(nullptr, nullptr, u"n", u"").GetDataValue(); }, 30196,
       "Dataset and AO not assigned - Native error: 30196"},
      {"a buffer but no field",
       [this] {
         // A buffer alone does not say which field to read. The node has neither a cursor nor an
         // operator, so the read fails just as it does for a node that was given nothing.
         TVLRExprNodeField node(nullptr, nullptr, u"n", u"");
         node.AssignCursorBuffer(cursor_.CurrentRecordBuffer());
         node.GetDataValue();
       },
       30196, "Dataset and AO not assigned - Native error: 30196"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Failure(c.body), std::make_pair(c.code, std::string(c.message)));
  }
}

// The node is bound to row, a copy of the record, while the cursor's current buffer is a different
// one. The BLOB is fetched through the cursor, which has to work on the node's buffer for the
// duration of the read and get its own back afterwards.
TEST_F(ExprNodeTest, ABLOBColumnIsReadWholeThroughTheCursorWhoseBufferComesBack) {
  cursor_.InternalInitRecord(cursor_.CurrentRecordBuffer(), false);
  // The null flag has to be cleared, since a column flagged null would give a null and never reach
  // the BLOB read.
  SetFieldNull(cursor_.CurrentRecordBuffer(), 3, false);
  // The BLOB is filed under the page number of this record and the field number 3, so the record
  // must be appended before SetBLOB can name it.
  cursor_.CurrentRecordID = {cursor_.AppendCurrentRecord(), 0};
  cursor_.FirstPosition = false;
  cursor_.SetBLOB(cursor_.CurrentRecordID.PageNo, 3, {'x', 'y', 'z'});
  uint8_t* row = cursor_.AllocateRecordBuffer();
  // The whole record is copied, null flags included, so the node sees the same BLOB column as in
  // the current buffer.
  std::copy_n(cursor_.CurrentRecordBuffer(), cursor_.RecordBufferSize(), row);
  TVLRExprNodeField blob(nullptr, &cursor_, u"b", u"");
  blob.AssignCursorBuffer(row);
  // Remembered before the first read, to compare with after a read that succeeds and after one
  // that throws.
  uint8_t* const current = cursor_.CurrentRecordBuffer();
  const TVLRVariant& value = *blob.GetDataValue();
  // The size leaves out the terminator, yet the next check depends on it: building a string from a
  // bare char pointer reads up to the first zero byte.
  ASSERT_EQ(value.DataSize(), 3);  // the bytes, a terminator after them
  EXPECT_EQ(std::string(static_cast<const char*>(value.PData())), "xyz");
  EXPECT_EQ(cursor_.CurrentRecordBuffer(), current);
  // The next read throws halfway, and the cursor's own buffer must come back on that path too.
  // Otherwise the cursor would be left on row, which is freed at the end of the test.
  cursor_.FailNextBLOBRead = true;
  EXPECT_THROW(blob.GetDataValue(), std::exception);
  EXPECT_EQ(cursor_.CurrentRecordBuffer(), current);
  cursor_.FreeRecordBuffer(row);
}

// A(id, x) joined with B(id, y).
class AOBindingTest : public ExpressionsTest {
 protected:
  // The join's result columns are those of A followed by those of B: A.id is 0, A.x is 1, B.id is
  // 2 and B.y is 3. The field numbers expected below follow from this order.
  AOBindingTest()
      : join_(ajtInner, std::make_unique<TTestAO>(u"A", std::initializer_list<const char16_t*>{u"id", u"x"}),
              std::make_unique<TTestAO>(u"B", std::initializer_list<const char16_t*>{u"id", u"y"})) {}
  TTestAO join_;
};

TEST_F(AOBindingTest, AColumnBindsToTheOneResultColumnOfItsName) {
  // Column 3 is B.y. Its type and size are set before the node is bound, and the node has to
  // report them as its own.
  join_.Column(3).Type = aftString;
  join_.Column(3).Size = 12;
  join_.SetValue(u"y", Text("why"));
  TVLRExprNodeField y(nullptr, nullptr, u"Y", u"");
  y.AssignAO(&join_);
  EXPECT_EQ(y.FieldNo(), 3);
  EXPECT_EQ(y.GetDataType(), aftString);
  EXPECT_EQ(y.GetDataSize(), 12);
  EXPECT_EQ(y.GetDataValue()->GetAsString(), "why");
  // The columns it reads must reach the operator's rows.
  EXPECT_GT(join_.UnhideRequests, 0);
  // The name id occurs in both inputs, and the table name, compared without case, settles on the
  // one of B: column 2, not 0.
  TVLRExprNodeField qualified(nullptr, nullptr, u"id", u"b");
  EXPECT_TRUE(qualified.CanBeAssigned(&join_));
  qualified.AssignAO(&join_);
  EXPECT_EQ(qualified.FieldNo(), 2);
  EXPECT_TRUE(qualified.IsLinkedToSourceDataset(&join_) == false);  // a join has no source dataset
  // CanBeAssigned only asks whether the name can be found there. It may be put to another operator
  // while the node stays bound to the join.
  EXPECT_TRUE(qualified.CanBeAssigned(join_.Right()));
  EXPECT_FALSE(qualified.CanBeAssigned(nullptr));
}

TEST_F(AOBindingTest, AnAmbiguousOrUnknownColumnIsNotBound) {
  TVLRExprNodeField id(nullptr, nullptr, u"id", u"");
  // Without a table name id matches columns 0 and 2. The node does not take the first match: it
  // declines the operator, and binding to it anyway raises an error.
  EXPECT_FALSE(id.CanBeAssigned(&join_));
  // The message joins table and column with a dot even when the table name is empty, hence '.id'.
  EXPECT_EQ(Failure([&] { id.AssignAO(&join_); }),
            std::make_pair(30197, std::string("Field '.id' not found - Native error: 30197")));
  TVLRExprNodeField z(nullptr, nullptr, u"z", u"a");
  EXPECT_EQ(Failure([&] { z.AssignAO(&join_); }).second, "Field 'a.z' not found - Native error: 30197");
}

TEST_F(AOBindingTest, ColumnsOfATableSourceAreLinkedToItsDataset) {
  TTestAO& a = *join_.Left();
  TVLRExprNodeField x(nullptr, nullptr, u"x", u"");
  EXPECT_FALSE(x.IsLinkedToSourceDataset(&a));  // not bound to it yet
  // The link to the dataset comes from the binding, not from the name, so the same question gets
  // another answer after this call.
  x.AssignAO(&a);
  EXPECT_TRUE(x.IsLinkedToSourceDataset(&a));
  EXPECT_TRUE(x.ContainsFieldOfAO(&a));
  EXPECT_FALSE(x.ContainsFieldOfAO(join_.Right()));
}

TEST_F(AOBindingTest, OuterColumnsAreReplacedByConstants) {
  // (a.x = o.z) AND (a.x > o.w) over A, whose query knows no table o.
  TTestAO& a = *join_.Left();
  // The helper takes the table first, as in SQL, whereas the node's constructor wants the name
  // first.
  auto column = [](const char16_t* table, const char16_t* name) {
    return std::make_unique<TVLRExprNodeField>(nullptr, nullptr, name, table);
  };
  TVLRExprNodeBoolean tree(nullptr, doAND,
                           std::make_unique<TVLRExprNodeComparison>(nullptr, doEQ, column(u"a", u"x"),
                                                                    column(u"o", u"z"), true, false, false),
                           std::make_unique<TVLRExprNodeComparison>(nullptr, doGT, column(u"a", u"x"),
                                                                    column(u"o", u"w"), true, false, false),
                           false, false);
  TVLRExternalFieldNodes nodes;
  // The walk swaps each column that A cannot supply for a constant and moves the column node into
  // the list. Both a.x nodes stay, because A has that column.
  EXPECT_TRUE(tree.ExtractAllExternalFieldNodes(nodes, &a));
  // The new constants have no value yet and print as NULL.
  EXPECT_EQ(Describe(&tree), "((a.x = NULL) AND (a.x > NULL))");
  ASSERT_EQ(nodes.FieldNodes.size(), 2u);
  EXPECT_EQ(Describe(nodes.FieldNodes[0].get()), "o.z");
  EXPECT_EQ(Describe(nodes.FieldNodes[1].get()), "o.w");
  // The two lists run in parallel: ConstNodes[i] is the node, still in the tree, that stands where
  // FieldNodes[i] was. A caller evaluates the one and stores the result in the other, so their
  // order must not change independently.
  EXPECT_EQ(nodes.ConstNodes[0], tree.GetChild(0)->GetChild(1));
  EXPECT_EQ(nodes.ConstNodes[1], tree.GetChild(1)->GetChild(1));
  TVLRExternalFieldNodes none;
  // The outer columns are already gone from the tree, so a second walk finds nothing to move and
  // says so.
  EXPECT_FALSE(tree.ExtractAllExternalFieldNodes(none, &a));
}

TEST_F(AOBindingTest, AliasesOfTheSelectListNameTheirColumns) {
  TVLRSelectListItems items(3);
  items[0].TableName = u"a";
  items[0].FieldName = u"x";
  items[0].Pseudonym = u"ax";
  // This item has an alias but no column behind it, so a node named ex has nothing to be renamed
  // to and keeps its name.
  items[1].IsExpression = true;
  items[1].Pseudonym = u"ex";
  items[2].FieldName = u"y";
  items[2].Pseudonym = u"ay";
  // AX matches ax without regard to case and takes both table and column, giving a.x. A node with
  // a table, t.ax, names a real column and is left alone. For ay the item has no table, so the
  // result is the bare y.
  for (const auto& [name, table, expected] : {std::tuple{u"AX", u"", "a.x"}, std::tuple{u"ex", u"", "ex"},
                                              std::tuple{u"ax", u"t", "t.ax"}, std::tuple{u"ay", u"", "y"}}) {
    TVLRExprNodeField node(nullptr, nullptr, name, table);
    node.ReplacePseudonyms(items);
    EXPECT_EQ(Describe(&node), expected);
  }
}

TEST_F(AOBindingTest, ANameNoOperatorTookIsReportedWithItsTable) {
  TVLRExprNodeComparison tree(nullptr, doEQ, Const(Int(1)),
                              std::make_unique<TVLRExprNodeField>(nullptr, nullptr, u"z", u"a"), true, false, false);
  // With no operator given, no column can be found. The check starts at the comparison and
  // descends to its operands, passing the constant and stopping at a.z.
  EXPECT_EQ(Failure([&] { tree.CheckInvalidFieldNames(nullptr); }),
            std::make_pair(11764, std::string("Field 'a.z' not found - Native error: 11764")));
  EXPECT_EQ(Failure([] { TVLRExprNodeField(nullptr, nullptr, u"z", u"").CheckInvalidFieldNames(nullptr); }).second,
            "Field 'z' not found - Native error: 11764");
  // A constant names no column, so there is nothing to report; FailureCode gives 0 when nothing is
  // raised.
  EXPECT_EQ(FailureCode([] { TVLRExprNodeConst(nullptr).CheckInvalidFieldNames(nullptr); }), 0);
  // Beside columns the operators have, the one they do not is named; an
  // ambiguous one counts as missing.
  TVLRExprNodeComparison mixed(nullptr, doEQ, std::make_unique<TVLRExprNodeField>(nullptr, nullptr, u"x", u""),
                               std::make_unique<TVLRExprNodeField>(nullptr, nullptr, u"z", u"b"), true, false, false);
  // The join supplies x, so the check goes on to the right operand and names that one.
  EXPECT_EQ(Failure([&] { mixed.CheckInvalidFieldNames(&join_); }).second,
            "Field 'b.z' not found - Native error: 11764");
  EXPECT_EQ(Failure([&] { TVLRExprNodeField(nullptr, nullptr, u"id", u"").CheckInvalidFieldNames(&join_); }).first,
            11764);
  // Only B has a y, so the bare name is unambiguous and passes.
  EXPECT_EQ(FailureCode([&] { TVLRExprNodeField(nullptr, nullptr, u"y", u"").CheckInvalidFieldNames(&join_); }), 0);
}

TEST_F(ExprNodeTest, TheSizeOfTextResults) {
  // Builds a node with the given operator and operands and then sets its result type, since
  // operator and type together select the rule under test.
  auto text_node = [](TVLRDataOperator op, TVLRAdvancedFieldType type, TVLRExprNodePtr a, TVLRExprNodePtr b) {
    auto node = std::make_unique<TTestTextNode>(nullptr, op, std::move(a), std::move(b), false, false);
    node->Type = type;
    return node;
  };
  auto column = [this](const char16_t* name) {
    return std::make_unique<TVLRExprNodeField>(nullptr, &cursor_, name, u"");
  };
  // A second cursor supplies operands cursor_ lacks: e is a text with declared size 0, which
  // counts as unknown, and b here is a byte, not the BLOB of the same name.
  TTestCursor texts;
  OpenCursor(texts, {{u"e", aftString, 0}, {u"b", aftByte}, {u"i", aftInteger}, {u"l", aftLargeint}});
  auto text_column = [&texts](const char16_t* name) {
    return std::make_unique<TVLRExprNodeField>(nullptr, &texts, name, u"");
  };
  // HEX takes two digits a byte and one more: a word gives 2 * 2 + 1 = 5, a large integer 8 * 2 +
  // 1 = 17. The prefixes add their own length, 5 + 1 and 5 + 2. Fixed-size parts are added up, 3 +
  // 2 = 5, and a part of unknown size counts as 1024, so 1024 + 2 = 1026. A varchar concatenation
  // gets 2048 whatever its parts; 0 means the rule gives no size.
  const struct {
    const char* what;
    TVLRExprNodePtr node;
    int32_t size;
  } cases[] = {
      {"HEX of a word", text_node(doHEX, aftWideChar, column(u"w"), nullptr), 5},
      {"HEX of a byte", text_node(doHEX, aftWideChar, text_column(u"b"), nullptr), 3},
      {"HEX of an integer", text_node(doHEX, aftWideChar, text_column(u"i"), nullptr), 9},
      {"HEX of a large integer", text_node(doHEX, aftWideChar, text_column(u"l"), nullptr), 17},
      {"HEX of a text", text_node(doHEX, aftWideChar, column(u"s"), nullptr), 22},
      {"HEX of a text of unknown size", text_node(doHEX, aftWideChar, text_column(u"e"), nullptr), 1024},
      {"HEX with the $ prefix", text_node(doHEX, aftWideChar, column(u"w"), Const(Int(1))), 6},
      {"HEX with the 0x prefix", text_node(doHEX, aftWideChar, column(u"w"), Const(Int(2))), 7},
      {"HEX with a null format", text_node(doHEX, aftWideChar, column(u"w"), Const(Null(bftSignedInt32))), 5},
      {"a fixed-size concatenation",
       text_node(doCONCAT, aftChar, Const(Text("abc", bftChar)), Const(Text("de", bftChar))), 5},
      {"a varchar concatenation", text_node(doCONCAT, aftString, column(u"s"), Const(Text("de"))), 2048},
      {"a part of unknown size", text_node(doMAX, aftChar, text_column(u"e"), Const(Text("de", bftChar))), 1026},
      {"GROUP_CONCAT", text_node(doGROUP_CONCAT, aftString, column(u"s"), nullptr), 1024},
      {"another operator", text_node(doUPPER, aftString, column(u"s"), nullptr), 0},
      {"a result that is no text", text_node(doCONCAT, aftInteger, column(u"s"), nullptr), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.node->GetDataSize(), c.size);
  }
}

TEST_F(ExprNodeTest, ACopyBelongsToItsExpressionAndKeepsColumnBindings) {
  TVLRExpression source(nullptr, nullptr);
  TVLRExpression target(nullptr, nullptr);
  SetField(cursor_, 0, Int(3));
  // The tree is (n > 2) OR (s IS NULL), built with source as the parent of its columns and
  // operators.
  source.SetRoot(std::make_unique<TVLRExprNodeBoolean>(
      &source, doOR,
      std::make_unique<TVLRExprNodeComparison>(&source, doGT,
                                               std::make_unique<TVLRExprNodeField>(&source, &cursor_, u"n", u""),
                                               Const(Int(2)), true, false, false),
      std::make_unique<TVLRExprNodeBoolean>(
          &source, doISNULL, std::make_unique<TVLRExprNodeField>(&source, &cursor_, u"s", u""), false, false),
      false, false));
  // The copy is handed to the caller. Target becomes its parent expression but does not take it as
  // its root.
  TVLRExprNodePtr copy = source.RootExprNode()->MakeCopy(&target);
  EXPECT_EQ(Describe(copy.get()), Describe(source.RootExprNode()));
  EXPECT_EQ(copy->ParentExpr(), &target);
  // The new parent has to reach every level, so a column two levels down is checked as well as the
  // root.
  EXPECT_EQ(copy->GetChild(0)->GetChild(0)->ParentExpr(), &target);
  auto* column = dynamic_cast<TVLRExprNodeField*>(copy->GetChild(0)->GetChild(0));
  ASSERT_NE(column, nullptr);
  // The copy is ready to evaluate without another lookup: it has the same cursor and field number
  // and so reads the same record as the original.
  EXPECT_EQ(column->Cursor(), &cursor_);
  EXPECT_EQ(column->FieldNo(), 0);
  EXPECT_TRUE(copy->GetBooleanValue());
  // Now 1 > 2 is false and the result rests on s IS NULL alone. Both trees read the changed
  // buffer, so they are compared with each other and not with a fixed value.
  SetField(cursor_, 0, Int(1));
  EXPECT_EQ(copy->GetBooleanValue(), source.RootExprNode()->GetBooleanValue());
}

TEST_F(ExprNodeTest, CopyFailures) {
  TVLRExprNodeField field(nullptr, &cursor_, u"n", u"");
  TVLRExprNodeConst constant(nullptr);
  // The three failures have codes of their own: 12191 for a null source, 12192 for a source of
  // another class and 12193 for a class that cannot be copied.
  EXPECT_EQ(FailureCode([&] { field.Assign(nullptr); }), 12191);
  EXPECT_EQ(Failure([&] { field.Assign(&constant); }).second,
            "Error in Assign method - invalid source class. Self.ClassName = TVLRExprNodeField, Source.ClassName = "
            "TVLRExprNodeConst - Native error: 12192");
  TTestTextNode uncopyable(nullptr, false, false);
  const auto [code, message] = Failure([&] { uncopyable.MakeCopy(nullptr); });
  EXPECT_EQ(code, 12193);
  // A search backwards from position 0 can only match at the start, so this tests the beginning of
  // the message. What follows "Self = " is not compared.
  EXPECT_EQ(message.rfind("Error in TTestTextNode object - cannot make a copy of the command. Self = ", 0), 0u);
  // A node inside a tree fails the same way: the copy is not made.
  TVLRExprNodeBoolean tree(nullptr, doNOT, std::make_unique<TTestTextNode>(nullptr, false, false), false, false);
  EXPECT_EQ(FailureCode([&] { tree.MakeCopy(nullptr); }), 12193);
}

// Code walking a tree tells a node's class by its kind: every class answers
// as a type test would, for each class asked, through a pointer to const
// too, and a class without a kind of its own is no class with one.
TEST_F(ExprNodeTest, AKindTellsANodesClassAsATypeTestWould) {
  // Gives a new constant on each call, because every node takes ownership of its operands and none
  // can be shared.
  const auto one = [] { return Const(Int(1)); };
  const std::vector<std::function<TVLRExprNodePtr()>> makers = {
      [&] { return std::make_unique<TVLRExprNodeField>(nullptr, &cursor_, u"n", u""); },
      [&] { return one(); },
      [] { return std::make_unique<TVLRExprNodeVariable>(nullptr, u"@v", nullptr, -1); },
      [&] { return std::make_unique<TVLRExprNodeBoolean>(nullptr, doAND, one(), one(), true, false); },
      [&] { return std::make_unique<TVLRExprNodeComparison>(nullptr, doGT, one(), one(), true, true, false); },
      [&] { return std::make_unique<TVLRExprNodeArithmetic>(nullptr, doADD, one(), one(), true, false); },
      [] { return std::make_unique<TVLRExprNodeAggregated>(nullptr, doCOUNTALL); },
      [] { return std::make_unique<TVLRExprNodeStoredFunction>(nullptr, u"f", nullptr); },
      [&] {
        return std::make_unique<TVLRExprNodeStringFunction>(nullptr, doUPPER, one(), nullptr, attBoth, true, false);
      },
      [&] { return std::make_unique<TVLRExprNodeIsNullFunction>(nullptr, doISNULLFUNCTION, one(), one()); },
      // Classes without a kind of their own.
      [&] { return std::make_unique<TVLRExprNodeNullIfFunction>(nullptr, doNULLIFFUNCTION, one(), one()); },
      [&] { return std::make_unique<TVLRExprNodeCast>(nullptr, one(), aftInteger); },
      [] { return std::make_unique<TTestTextNode>(nullptr, doUNDEFINED, true, false); },
  };
  int32_t kinded = 0;
  for (const auto& make : makers) {
    const TVLRExprNodePtr node = make();
    SCOPED_TRACE(node->ClassName());
    TVLRExprNode* p = node.get();
    const TVLRExprNode* cp = p;
    // The argument is a typed null pointer that only serves to deduce T. Both casts must give the
    // same pointer, or both null, and the result is 1 when the node is a T.
    const auto agree = [&]<class T>(T*) {
      EXPECT_EQ(NodeAs<T>(p), dynamic_cast<T*>(p)) << static_cast<int>(T::kKind);
      EXPECT_EQ(NodeAs<T>(cp), dynamic_cast<const T*>(cp)) << static_cast<int>(T::kKind);
      return NodeAs<T>(p) != nullptr ? 1 : 0;
    };
    const int32_t answered =
        agree(static_cast<TVLRExprNodeField*>(nullptr)) + agree(static_cast<TVLRExprNodeConst*>(nullptr)) +
        agree(static_cast<TVLRExprNodeVariable*>(nullptr)) + agree(static_cast<TVLRExprNodeBoolean*>(nullptr)) +
        agree(static_cast<TVLRExprNodeComparison*>(nullptr)) + agree(static_cast<TVLRExprNodeArithmetic*>(nullptr)) +
        agree(static_cast<TVLRExprNodeAggregated*>(nullptr)) +
        agree(static_cast<TVLRExprNodeStoredFunction*>(nullptr)) +
        agree(static_cast<TVLRExprNodeStringFunction*>(nullptr)) +
        agree(static_cast<TVLRExprNodeIsNullFunction*>(nullptr));
    // A node with a kind answers to exactly one of the ten classes, one of kind Other to none.
    EXPECT_EQ(answered, node->Kind() == TVLRExprNodeKind::Other ? 0 : 1);
    kinded += answered;
  }
  // Ten of the makers build classes with a kind, one each. A new kinded class needs a maker, a
  // term in the sum above and a higher count here.
  EXPECT_EQ(kinded, 10);
  // A null node is no node of any class: NodeAs accepts it and gives null.
  EXPECT_EQ(NodeAs<TVLRExprNodeField>(static_cast<TVLRExprNode*>(nullptr)), nullptr);
}

}  // namespace vlr_expr_node_test
}  // namespace vlr::expressions_test
