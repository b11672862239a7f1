// The model run: searches of a memory table with nullable indexed columns
// (ascending, descending, case-insensitive text, integers, doubles, dates)
// for random AND conditions against constants, parameters and session
// variables, with three-valued logic on and off. The oracle is the
// expression evaluated on every row; the table search, which hands the
// comparisons its indexes can serve to B-tree scans, must find exactly
// those rows and give the expression back as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "dbengine/expressions/vlr_expr_node_boolean.h"
#include "dbengine/expressions/vlr_expr_node_comparison.h"
#include "dbengine/expressions/vlr_expr_node_variable.h"
#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/tables/memory/vlr_memory_database_data.h"
#include "dbengine/tables/memory/vlr_memory_table_data.h"
#include "dbengine/tables/vlr_engine_factories.h"
#include "dbengine/tables/vlr_field_data.h"
#include "dbengine/tables/vlr_record_bitmap.h"
#include "platform/rtl/sysutils.h"
#include "tests/dbengine/expressions/vlr_expressions_test_util.h"
#include "tests/dbengine/tables/support/vlr_test_local_session.h"

namespace vlr::expressions_test {
namespace vlr_expression_search_test {

using test_support::TTestCursor;

class TModelSession : public test_support::TTestLocalSession {
 public:
  TModelSession(TVLRDatabaseData& database, int32_t session_id) : TTestLocalSession(database, session_id) {
    FSessionVariables = std::make_unique<TVLRSQLParams>();
  }
};

// The columns of the table "M", each with an index of its own.
struct TModelColumn {
  const char16_t* Name;
  TVLRAdvancedFieldType Type;
  int32_t Size;
  const char16_t* Index;
  bool Descending;
  bool CaseInsensitive;
};
constexpr TModelColumn kColumns[] = {
    {u"i", aftInteger, 0, u"ByI", false, false},       {u"sd", aftSmallint, 0, u"BySdDesc", true, false},
    {u"l", aftLargeint, 0, u"ByL", false, false},      {u"d", aftDouble, 0, u"ByDDesc", true, false},
    {u"t", aftString, 4, u"ByTNoCase", false, true},   {u"tc", aftString, 4, u"ByTcDesc", true, false},
    {u"dt", aftDate, 0, u"ByDt", false, false},
};
constexpr int32_t kColumnCount = 7;

const char* const kTexts[] = {"a", "A", "ab", "Ab", "abc", "b", "B", "abcd", "ab c", "AB"};
constexpr int64_t k2p53 = int64_t{1} << 53;

class SearchModelTest : public ExpressionsTest {
 protected:
  SearchModelTest()
      : FCursors(SetLocalCursorFactory([] { return std::make_unique<TTestCursor>(); })),
        random_(2024) {
    database_ = std::make_unique<TVLRMemoryDatabaseData>();
    database_->SetDatabaseName("MEMORY");
    database_->SetDatabaseNameUnicode(u"MEMORY");
    session_ = std::make_unique<TModelSession>(*database_, 1);
    TTestCursor creator;
    creator.SetSession(session_.get());
    creator.SetTableName(u"M");
    creator.SetInMemory(true);
    auto made = std::make_unique<TVLRMemoryTableData>(database_.get(), 16);
    made->SetTableName(u"M");
    table_ = dynamic_cast<TVLRMemoryTableData*>(database_->AddTableData(std::move(made)));
    TVLRFieldDefs fields;
    TVLRIndexDefs indexes;
    for (const TModelColumn& column : kColumns) {
      TVLRFieldDef* def = fields.AddCreated();
      def->SetName(column.Name);
      def->SetFieldDefDataType(column.Type, column.Size);
      auto index = std::make_unique<TVLRIndexDef>();
      index->SetName(column.Index);
      index->SetColumnCount(1);
      index->GetIndexColumn(0).SetFieldName(column.Name);
      index->GetIndexColumn(0).SetDescending(column.Descending);
      index->GetIndexColumn(0).SetCaseInsensitive(column.CaseInsensitive);
      indexes.Add(std::move(index));
    }
    TVLRConstraintDefs constraints;
    table_->CreateTable(creator, fields, indexes, constraints);
    cursor_.SetSession(session_.get());
    cursor_.SetTableName(u"M");
    cursor_.SetInMemory(true);
    cursor_.OpenTableByFieldDefs(&table_->FieldManager()->FieldDefs(), nullptr, nullptr);
    table_->OpenTable(cursor_);
    bitmap_ = std::make_unique<TVLRRecordBitmap>(table_);
  }
  ~SearchModelTest() override {
    table_->CloseTable(cursor_);
    cursor_.CloseTable();
    bitmap_.reset();
    session_.reset();
    database_.reset();
    SetLocalCursorFactory(std::move(FCursors));
  }

  int32_t Pick(int32_t n) { return static_cast<int32_t>(random_() % static_cast<uint32_t>(n)); }

  // A value for a cell of the column, NULL one time in five.
  std::unique_ptr<TVLRVariant> CellValue(int32_t column) {
    if (Pick(5) == 0) return nullptr;
    switch (column) {
      case 0: return Int(Pick(7) - 3);
      case 1: return Int(Pick(5) - 2);
      case 2: {
        const int64_t values[] = {-2, -1, 0, 1, 2, k2p53, k2p53 + 1};
        return Typed(bftSignedInt64, values[Pick(7)]);
      }
      case 3: {
        const double values[] = {-1.5, -1, 0, 0.5, 1, 2.5};
        return Dbl(values[Pick(6)]);
      }
      case 4:
      case 5: return Text(kTexts[Pick(10)]);
      default: {
        auto value = std::make_unique<TVLRVariant>(bftDate);
        value->SetAsVLRDate(700000 + Pick(4));
        return value;
      }
    }
  }

  // A value to compare the column with: of its family, beside it (fractions
  // against integers, values outside a column's range, text longer than
  // the column, numbers against text) or NULL.
  std::unique_ptr<TVLRVariant> Operand(int32_t column) {
    if (Pick(8) == 0) return Null(Pick(2) == 0 ? bftUnknown : bftSignedInt32);
    switch (column) {
      case 0:
      case 1:
      case 2:
        switch (Pick(7)) {
          case 0: return Int(100000);
          case 1: return Typed(bftSignedInt64, k2p53 + 1);
          case 2: return Dbl(Pick(5) - 2 + 0.5);
          case 3: return Dbl(Pick(5) - 2);
          case 4: return Text(Pick(2) == 0 ? "01" : "-1");
          default: return Int(Pick(7) - 3);
        }
      case 3:
        switch (Pick(4)) {
          case 0: return Int(Pick(5) - 2);
          case 1: return Text("1");
          default: {
            const double values[] = {-1.5, 0, 0.5, 1, 2.5, 0.25};
            return Dbl(values[Pick(6)]);
          }
        }
      case 4:
      case 5:
        switch (Pick(6)) {
          case 0: return Text("abcde");
          case 1: return Wide(Pick(2) == 0 ? u"ab" : u"\u0125");
          case 2: return Int(Pick(3));
          default: return Text(kTexts[Pick(10)]);
        }
      default: {
        if (Pick(3) == 0) {
          auto value = std::make_unique<TVLRVariant>(bftDateTime);
          value->SetAsVLRDateTime({700001, 5000});
          return value;
        }
        auto value = std::make_unique<TVLRVariant>(bftDate);
        value->SetAsVLRDate(699999 + Pick(6));
        return value;
      }
    }
  }

  void InsertRows(int32_t count) {
    const TVLRFieldDefs& fields = cursor_.FieldDefs();
    for (int32_t row = 0; row < count; ++row) {
      uint8_t* buffer = cursor_.CurrentRecordBuffer();
      std::fill_n(buffer, cursor_.RecordBufferSize(), uint8_t{0});
      cursor_.InternalInitRecord(buffer, false);
      for (int32_t column = 0; column < kColumnCount; ++column) {
        std::unique_ptr<TVLRVariant> value = CellValue(column);
        if (value != nullptr) cursor_.SetFieldValue(*value, column, true, buffer);
      }
      ASSERT_TRUE(table_->InsertRecord(cursor_));
    }
    ASSERT_EQ(fields.Count(), kColumnCount);
  }

  // The value node of a comparison: a constant, a parameter or a session
  // variable holding value.
  TVLRExprNodePtr ValueNode(std::unique_ptr<TVLRVariant> value) {
    switch (Pick(4)) {
      case 0: {
        const int32_t index = params_.Count();
        params_.AddCreated()->Assign(value.get(), true);
        return std::make_unique<TVLRExprNodeVariable>(nullptr, u"p", nullptr, index);
      }
      case 1: {
        const WideString name = u"@v" + IntToStr(session_->SessionVariables()->Count());
        TVLRSQLParam* variable = session_->SessionVariables()->AddCreated();
        variable->SetName(name);
        variable->Assign(value.get(), true);
        return std::make_unique<TVLRExprNodeVariable>(nullptr, name, nullptr, -1);
      }
      default: return Const(value);
    }
  }

  // A random AND of one to three comparisons.
  std::unique_ptr<TVLRExpression> RandomCondition(bool three_valued) {
    auto expression = std::make_unique<TVLRExpression>(session_.get(), &params_);
    const TVLRDataOperator ops[] = {doEQ, doNE, doLT, doLE, doGT, doGE};
    for (int32_t parts = 1 + Pick(3); parts > 0; --parts) {
      const int32_t column = Pick(kColumnCount);
      TVLRExprNodePtr field = std::make_unique<TVLRExprNodeField>(nullptr, &cursor_, kColumns[column].Name, u"");
      TVLRExprNodePtr value = ValueNode(Operand(column));
      const bool column_right = Pick(2) == 0;
      expression->AddNode(std::make_unique<TVLRExprNodeComparison>(
          nullptr, ops[Pick(6)], column_right ? std::move(value) : std::move(field),
          column_right ? std::move(field) : std::move(value), three_valued, Pick(2) == 0, false));
    }
    // Bound column by column: binding the whole expression would give every
    // comparison the cursor's case rule.
    return expression;
  }

  // The rows meeting the expression, evaluated on every row.
  std::vector<TVLRRecordID> Oracle(TVLRExpression& expression) {
    std::vector<TVLRRecordID> rows;
    cursor_.FirstPosition = true;
    cursor_.LastPosition = false;
    while (table_->GetRecordBuffer(cursor_, grmNext) == grrOK) {
      expression.AssignCursorBuffer(cursor_.CurrentRecordBuffer());
      if (expression.GetResult()) rows.push_back(cursor_.CurrentRecordID);
    }
    return rows;
  }

  // The rows FindRecord finds stepping forward from the start.
  std::vector<TVLRRecordID> Searched(TVLRExpression& expression) {
    std::vector<TVLRRecordID> rows;
    TVLRRecordID found;
    bool restart = true;
    while (table_->FindRecord(cursor_, &expression, nullptr, restart, true, &found, nullptr, false, false)) {
      rows.push_back(found);
      cursor_.CurrentRecordID = found;
      cursor_.FirstPosition = cursor_.LastPosition = false;
      restart = false;
      if (rows.size() > 1000) break;
    }
    return rows;
  }

  std::vector<TVLRRecordID> Shown(TVLRExpression& expression) {
    bitmap_->SetActive(false);
    table_->FindRecord(cursor_, &expression, nullptr, true, true, nullptr, bitmap_.get(), false, false);
    std::vector<TVLRRecordID> rows;
    for (int32_t i = 0; i < bitmap_->VisibleRecords().ItemCount(); ++i) rows.push_back(bitmap_->VisibleRecords().Items(i));
    return rows;
  }

  // The condition's parts in a fixed order: given back, a part may end up
  // elsewhere in the AND.
  static std::string Canonical(const TVLRExpression& expression) {
    const TVLRExprNode* root = expression.RootExprNode();
    if (root == nullptr || root->Operator() != doAND) return Describe(expression);
    std::vector<std::string> parts;
    for (int32_t i = 0; i < root->GetChildrenCount(); ++i) parts.push_back(Describe(root->GetChild(i)));
    std::sort(parts.begin(), parts.end());
    std::string text;
    for (const std::string& part : parts) text += part + ";";
    return text;
  }

  TVLRLocalCursorFactory FCursors;
  std::mt19937 random_;
  std::unique_ptr<TVLRMemoryDatabaseData> database_;
  std::unique_ptr<TModelSession> session_;
  TVLRMemoryTableData* table_ = nullptr;
  TTestCursor cursor_;
  std::unique_ptr<TVLRRecordBitmap> bitmap_;
  TVLRSQLParams params_;
};

TEST_F(SearchModelTest, IndexSearchesFindTheRowsTheConditionAccepts) {
  InsertRows(90);
  int32_t with_keys = 0;
  int32_t nonempty = 0;
  int32_t case_insensitive_keys = 0;
  for (int32_t step = 0; step < 600; ++step) {
    const bool three_valued = step % 2 == 0;
    std::unique_ptr<TVLRExpression> expression = RandomCondition(three_valued);
    SCOPED_TRACE("step " + std::to_string(step) + (three_valued ? " 3VL " : " 2VL ") + Describe(*expression));
    const std::vector<TVLRRecordID> expected = Oracle(*expression);
    const std::string before = Canonical(*expression);
    {
      // How much of it an index takes (for the figures below).
      TVLRScanSearchConditionArray array;
      TVLRExtractedConditionsInfo info;
      expression->ExtractIndexScanConditions(table_->IndexManager()->IndexDefs(), array, info);
      with_keys += info.empty() ? 0 : 1;
      for (const TVLRExtractedConditionInfo& record : info) {
        case_insensitive_keys += record.Node->CaseInsensitive() ? 1 : 0;
      }
      TVLRScanSearchConditionArray::ReturnConditionsToExpressions(info);
    }
    nonempty += expected.empty() ? 0 : 1;
    EXPECT_EQ(Searched(*expression), expected);
    EXPECT_EQ(Shown(*expression), expected);
    EXPECT_EQ(Canonical(*expression), before);
    EXPECT_EQ(expression->LentNodeCount(), 0);
    if (HasFailure()) break;
  }
  // The run is worth its time only when indexes took part often and the
  // searches found rows.
  EXPECT_GT(with_keys, 250);
  EXPECT_GT(case_insensitive_keys, 20);
  EXPECT_GT(nonempty, 150);
}

}  // namespace vlr_expression_search_test
}  // namespace vlr::expressions_test
