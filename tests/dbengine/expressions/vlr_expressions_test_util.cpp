/*
 * Builds the plan operators used by the expression tests and turns expression trees into text that
 * can be compared. An operator either holds columns of its own or gathers those of its inputs, and
 * Columns() puts them into one sequence whose positions serve as field numbers. Lookup, values and
 * types go through that sequence, so a number returned by FieldExists can be passed to
 * GetFieldValue. Describe walks a tree recursively, and FilterText uses it for an operator's
 * filter.
 */
#include "tests/dbengine/expressions/vlr_expressions_test_util.h"

#include "dbengine/expressions/vlr_expr_node_comparison.h"
#include "dbengine/expressions/vlr_expr_node_variable.h"
#include "dbengine/foundation/vlr_utils.h"
#include "platform/rtl/text.h"

namespace vlr::expressions_test {

TTestAO::TTestAO(const WideString& table, std::initializer_list<const char16_t*> columns) {
  for (const char16_t* name : columns) FOwnColumns.push_back(TTestColumn{table, name});
}

TTestAO::TTestAO(TVLRJoinType join_type, std::unique_ptr<TTestAO> left, std::unique_ptr<TTestAO> right)
    : FIsJoin(true), FJoinType(join_type), FLeft(std::move(left)), FRight(std::move(right)) {}

// A single input is kept on the left; the join flag stays false, which tells this form from a
// join.
TTestAO::TTestAO(std::unique_ptr<TTestAO> input) : FLeft(std::move(input)) {}

// The pointers lead into the operators' own vectors, which are filled in the constructor alone and
// so do not move later.
std::vector<TTestColumn*> TTestAO::Columns() {
  std::vector<TTestColumn*> columns;
  for (TTestColumn& column : FOwnColumns) columns.push_back(&column);
  for (TTestAO* input : {FLeft.get(), FRight.get()}) {
    if (input == nullptr) continue;
    for (TTestColumn* column : input->Columns()) columns.push_back(column);
  }
  return columns;
}

// A number out of range throws std::out_of_range; a negative one becomes a huge index and throws
// as well.
TTestColumn& TTestAO::Column(int32_t field_no) { return *Columns().at(static_cast<size_t>(field_no)); }

int32_t TTestAO::FieldExists(WideStringView field_name, WideStringView table_name, bool unhide,
                             TVLRIntegerArray* field_numbers, bool unhide_children_only) {
  if (unhide && unhide_children_only) ++UnhideRequests;
  const std::vector<TTestColumn*> columns = Columns();
  int32_t count = 0;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (UpperCaseWide(columns[i]->Name) != UpperCaseWide(field_name)) continue;
    if (!table_name.empty() && UpperCaseWide(columns[i]->Table) != UpperCaseWide(table_name)) continue;
    ++count;
    // Numbers are appended without clearing the array. In a join of t(a, b) with u(b), b without a
    // table name appends 1 and 2 and returns 2, which marks the name as ambiguous.
    if (field_numbers != nullptr) field_numbers->Append(static_cast<int32_t>(i));
  }
  return count;
}

void TTestAO::GetFieldValue(TVLRVariant& value, int32_t field_no, bool copy, bool /*access_to_hidden*/) {
  value.Assign(Column(field_no).Value.get(), copy);
}

bool TTestAO::SourceDatasetFieldExists(WideStringView field_name) {
  // Looks at the operator's own columns alone, so a join or grouping operator answers false.
  for (const TTestColumn& column : FOwnColumns) {
    if (UpperCaseWide(column.Name) == UpperCaseWide(field_name)) return true;
  }
  return false;
}

void TTestAO::SetValue(WideStringView name, const std::unique_ptr<TVLRVariant>& value) {
  for (TTestColumn* column : Columns()) {
    // Sets each column of that name, on both sides of a join if both have it.
    if (UpperCaseWide(column->Name) == UpperCaseWide(name)) column->Value->Assign(value.get(), true);
  }
}

std::string TTestAO::FilterText() const { return FFilter == nullptr ? "-" : Describe(*FFilter); }

std::string Describe(const TVLRExprNode* node) {
  if (node == nullptr) return "-";
  if (const auto* column = dynamic_cast<const TVLRExprNodeField*>(node)) {
    return U8(column->TableName().empty() ? column->FieldName() : column->TableName() + u"." + column->FieldName());
  }
  if (const auto* variable = dynamic_cast<const TVLRExprNodeVariable*>(node)) {
    return variable->IsSessionVar() ? U8(variable->Name()) : "?" + std::to_string(variable->ParamIndex());
  }
  if (dynamic_cast<const TVLRExprNodeConst*>(node) != nullptr) {
    // Value() is not available on a const node, hence the cast.
    TVLRVariant& value = const_cast<TVLRExprNode*>(node)->Value();
    if (value.IsNull()) return "NULL";
    const std::string text = U8(value.GetAsWideString());
    return value.IsStringDataType() ? "'" + text + "'" : text;
  }
  const std::string op = U8(GetOperatorName(node->Operator()));
  std::vector<std::string> parts;
  for (int32_t i = 0; i < node->GetChildrenCount(); ++i) parts.push_back(Describe(node->GetChild(i)));
  // Starting at 1 leaves out the tested operand: the parts a, 1, 2 give "(a IN (1, 2))".
  auto joined = [&](size_t from, const std::string& separator) {
    std::string text;
    for (size_t i = from; i < parts.size(); ++i) text += (i > from ? separator : "") + parts[i];
    return text;
  };
  switch (node->Operator()) {
    case doAND:
    case doOR:
      // The parentheses stay with a single child, so an AND over just k1 = 1 reads "((k1 = 1))"
      // and differs from the bare comparison.
      return "(" + joined(0, " " + op + " ") + ")";
    case doNOT:
      return "NOT " + joined(0, "");
    case doISNULL:
    case doISNOTNULL:
      return "(" + parts.at(0) + " " + op + ")";
    case doIN:
      return "(" + parts.at(0) + " IN (" + joined(1, ", ") + "))";
    case doNOTIN:
      return "(" + parts.at(0) + " NOT IN (" + joined(1, ", ") + "))";
    case doBETWEEN:
      return "(" + parts.at(0) + " BETWEEN " + joined(1, " AND ") + ")";
    default:
      return "(" + joined(0, " " + op + " ") + ")";
  }
}

}  // namespace vlr::expressions_test
