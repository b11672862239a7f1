/*
 * Parses a SELECT statement, or GET TABLES as a short form of one, and turns the parsed clauses
 * into a tree of TVLRAO operators. The parse methods share the lexer and Token: each starts at its
 * clause and leaves Token on what follows, so the next test of a word decides the next step.
 * BuildAOTree works on copies of the conditions. It joins the FROM items first, then adds
 * grouping, result columns, HAVING and order, while the operators take parts out of the copies. A
 * part that nothing took in the end raises an error. Assign and UpdateExpressionParams must cover
 * the same expressions as the parser fills.
 */
#include "dbengine/sql/vlr_sql_select.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dbengine/expressions/vlr_expr_node_comparison.h"
#include "dbengine/expressions/vlr_expr_node_field.h"
#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/foundation/vlr_constants.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_integer_array.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/sql/vlr_ao_group_by.h"
#include "dbengine/sql/vlr_ao_join.h"
#include "dbengine/sql/vlr_ao_table.h"
#include "dbengine/sql/vlr_sql_messages.h"
#include "platform/rtl/sysutils.h"

namespace vlr {

namespace sql_select {

// The token's type is tested along with its ReservedWord, so the word value counts only on a token
// that really is a keyword. OUTER is accepted as well; ParseJoins decides what it means when it
// stands alone.
bool IsJoinWord(const TToken& token) {
  switch (token.ReservedWord) {
    case rwCROSS: case rwNATURAL: case rwINNER: case rwLEFT: case rwRIGHT: case rwFULL: case rwOUTER: case rwJOIN:
      return token.TokenType == tktReservedWord;
    default:
      return false;
  }
}

// The name a USING column is qualified with on one side: the table's alias
// or name, none for a joined side.
WideString ReferenceName(const TVLRTableReference& reference) {
  if (reference.TableType == attJoinedTable) return WideString();
  return reference.Pseudonym.empty() ? reference.TableName : reference.Pseudonym;
}

TVLRSelectListItem JoinColumn(const WideString& table_name, const WideString& field_name) {
  TVLRSelectListItem item;
  item.TableName = table_name;
  item.FieldName = field_name;
  return item;
}

// An equality part of WHERE between two columns, with the FROM items that
// have each column (the first and second operand's).
struct TColumnEquality {
  // Indexes into the FROM items, ascending. The list is empty when no item has the column, and
  // holds several when an unqualified name exists in more than one item.
  std::vector<int32_t> Owners1;
  std::vector<int32_t> Owners2;
};

// The equalities of two columns among where's parts, each column looked up
// once per item, so that a part costs the items' count and each join of
// the list tells its own from them without a search of the joined tree.
std::unordered_map<const TVLRExprNode*, TColumnEquality> ColumnEqualities(const TVLRExpression& where,
                                                                          const std::vector<TVLRAO*>& items) {
  // Only the direct children of an AND at the root are parts; a root of another kind is one part
  // itself. So in a = b OR c = d the OR is the sole part, and it gives no equality.
  std::vector<TVLRExprNode*> parts;
  if (TVLRExprNode* root = where.RootExprNode(); IsAndNode(root)) {
    for (int32_t i = 0; i < root->GetChildrenCount(); ++i) parts.push_back(root->GetChild(i));
  } else if (root != nullptr) {
    parts.push_back(root);
  }
  const auto owners = [&items](const TVLRExprNodeField& column) {
    std::vector<int32_t> found;
    for (size_t i = 0; i < items.size(); ++i) {
      TVLRIntegerArray numbers(0, 4, 64);
      if (items[i]->FieldExists(column.FieldName(), column.TableName(), false, &numbers, false) > 0) {
        found.push_back(static_cast<int32_t>(i));
      }
    }
    return found;
  };
  std::unordered_map<const TVLRExprNode*, TColumnEquality> equalities;
  for (TVLRExprNode* part : parts) {
    // Both sides must be plain columns: a.x = b.x passes, while a.x = 5 or a.x = b.x + 1 is left
    // out and stays in WHERE as an ordinary filter.
    if (part->Operator() != doEQ || part->GetChildrenCount() != 2 ||
        NodeAs<TVLRExprNodeComparison>(part) == nullptr) {
      continue;
    }
    const auto* a = NodeAs<TVLRExprNodeField>(part->GetChild(0));
    const auto* b = NodeAs<TVLRExprNodeField>(part->GetChild(1));
    if (a == nullptr || b == nullptr) continue;
    // The key is the node's address, so the map holds good only while this same WHERE tree keeps
    // its nodes. BuildFromList looks its parts up by that address.
    equalities[part] = {owners(*a), owners(*b)};
  }
  return equalities;
}

// The pairs (i, j), i < j, of items that an equality joins (a column of one
// with a column of the other).
std::vector<std::pair<int32_t, int32_t>> JoinConditionLinks(
    const std::unordered_map<const TVLRExprNode*, TColumnEquality>& equalities) {
  // An equality inside one item (i equal to j) links nothing. Pairs are stored smaller index
  // first, so owners {2} and {0} give (0, 2). A pair may occur twice, which JoinOrder doesn't mind
  // since it only sets flags.
  std::vector<std::pair<int32_t, int32_t>> links;
  for (const auto& [part, equality] : equalities) {
    for (const int32_t j : equality.Owners2) {
      for (const int32_t i : equality.Owners1) {
        if (i != j) links.emplace_back(std::min(i, j), std::max(i, j));
      }
    }
  }
  return links;
}

// The order in which count FROM items are joined, links naming the pairs a
// WHERE equality joins: the first item, then always the first written item
// linked to one joined already, else the first written one left.
std::vector<size_t> JoinOrder(size_t count, const std::vector<std::pair<int32_t, int32_t>>& links) {
  // count must be at least 1, since item 0 is taken without a test. With four items and the links
  // (0, 2) and (1, 3) the order is 0, 2, 1, 3: 2 is linked to 0, then nothing left is linked so 1
  // comes as the first unjoined, and that makes 3 reachable.
  std::vector<std::vector<bool>> linked(count, std::vector<bool>(count, false));
  for (const auto& [i, j] : links) {
    linked[static_cast<size_t>(i)][static_cast<size_t>(j)] = true;
    linked[static_cast<size_t>(j)][static_cast<size_t>(i)] = true;
  }
  std::vector<size_t> order{0};
  std::vector<bool> joined(count, false);
  joined[0] = true;
  // reachable[k]: k is linked to a joined item.
  std::vector<bool> reachable = linked[0];
  while (order.size() < count) {
    size_t next = count;
    for (size_t k = 0; k < count && next == count; ++k) {
      if (!joined[k] && reachable[k]) next = k;
    }
    // Runs only when the search above found no linked item, as next is then still count. An
    // unjoined item must exist while order is shorter than count, so next is a valid index
    // afterwards.
    for (size_t k = 0; k < count && next == count; ++k) {
      if (!joined[k]) next = k;
    }
    order.push_back(next);
    joined[next] = true;
    // Adding the new item's links to the set kept so far avoids comparing with each joined item
    // again on the next round.
    for (size_t k = 0; k < count; ++k) reachable[k] = reachable[k] || linked[next][k];
  }
  return order;
}

}  // namespace sql_select

// With a lexer the statement is parsed at once. With a null lexer it stays empty until Assign
// fills it, which is how CreateCopy uses it. A subquery leaves ORDER BY unread, whatever
// do_not_parse_order_by says.
TVLRSQLSelect::TVLRSQLSelect(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                             TVLRStoredFunction* stored_function, bool do_not_parse_order_by, bool sub_query)
    : TVLRSQLCursorCommand(lexer, database_params, stored_function),
      FGroupByFields(database_params.CaseInsensitive),
      FDoNotParseOrderBy(do_not_parse_order_by || sub_query) {
  FSubQuery = sub_query;
  if (LLex != nullptr) {
    // Taken from the tokens of the whole command before the parse moves through them.
    // BuildTableReference later hands the result to the tables as the columns to read.
    FNamedColumns = TVLRNamedColumns::FromTokens(LLex->CurrentCommand().Tokens);
    Parse();
  }
}

TVLRSQLSelect::~TVLRSQLSelect() = default;

// The clauses are accepted in one fixed order. The select list has to be read before WHERE, HAVING
// and the ON conditions, because ParseCondition replaces pseudonyms from it.
void TVLRSQLSelect::Parse() {
  if (!ReadCurrentToken()) RaiseVLR(30155, SSqlBlankSQLCommand);
  FFirstToken = Token;
  if (IsWord(rwGET)) {
    ParseGetTables();
    return;
  }
  if (!IsWord(rwSELECT)) RaiseAtToken(30156, SSqlSQLTokenExpected);
  ReadNextToken();
  if (IsWord(rwALL)) {
    ReadNextToken();
  } else if (IsWord(rwDISTINCT)) {
    FDistinct = true;
    ReadNextToken();
  }
  if (IsWord(rwTOP)) {
    // TOP 10, 5 sets FTopRowCount to 10 and FFirstRowNo to 5. A number that StrToIntDef cannot
    // convert counts as 0. The read inside the next condition also moves past the count when no
    // comma follows.
    ExpectNextToken(TokenKind(tktInt), 30158, SSqlIntegerExpected);
    FTopRowCount = StrToIntDef(Token.Text, 0);
    if (ReadNextToken() && Token.TokenType == tktComma) {
      ExpectNextToken(TokenKind(tktInt), 30159, SSqlIntegerExpected);
      FFirstRowNo = StrToIntDef(Token.Text, 0);
      ReadNextToken();
    }
  }
  ParseSelectList();
  if (IsWord(rwINTO)) {
    // ParseTableName leaves its result in the statement's own name fields, so they are emptied
    // first and copied to the INTO fields afterwards.
    FTableName.clear();
    FDatabaseName.clear();
    FIntoMemory = false;
    ExpectNextToken(kNameOrKeywordKinds, 30165, SSqlTableNameExpected);
    ParseTableName();
    FIntoTable = FTableName;
    FIntoDatabase = FDatabaseName;
  }
  ParseFromClause();
  // An INTO in its proper place was read above, so one met here stands after the table list.
  if (IsWord(rwINTO)) RaiseVLR(11337, SSqlIntoBeforeFrom, {Token.LineNum, Token.ColumnNum});
  if (IsWord(rwWHERE)) FSearchCondition = ParseCondition();
  if (IsWord(rwGROUP)) {
    FGroupToken = Token;
    if (!ReadNextToken()) RaiseEndOfCommand();
    if (!IsWord(rwBY)) RaiseTokenExpected(30185, GetReservedWordText(rwBY));
    if (!ReadNextToken()) RaiseEndOfCommand();
    ParseFieldList(FGroupByFields);
  }
  if (IsWord(rwHAVING)) FHavingCondition = ParseCondition();
  // When this is skipped, Token stays on ORDER and the clause is left unread.
  if (!FDoNotParseOrderBy) ParseOrderBy();
}

// Fills the same fields as a parsed SELECT of all columns from the system table TABLES, so
// BuildAOTree needs no case of its own. GET TABLES alone sorts by column 1, GET TABLES 3 by column
// 3.
void TVLRSQLSelect::ParseGetTables() {
  if (!ReadNextToken()) RaiseEndOfCommand();
  if (!IsWord(rwTABLES)) RaiseTokenExpected(11978, GetReservedWordText(rwTABLES));
  FAllFields = true;
  auto reference = std::make_unique<TVLRTableReference>();
  reference->TableType = attTable;
  reference->TableName = u"TABLES";
  reference->SystemTable = true;
  reference->InMemory = GetDefaultInMemory();
  reference->DatabaseName = GetDefaultDatabaseName();
  reference->SessionName = GetDefaultSessionName();
  FFromTables.push_back(std::move(reference));
  TVLRSortSpecification sort_item;
  sort_item.ColumnNumber = 1;
  // Whatever follows TABLES is its column: a number names one, anything
  // else the first.
  if (ReadNextToken()) {
    if (Token.TokenType == tktInt) sort_item.ColumnNumber = StrToIntDef(Token.Text, 0);
    ReadNextToken();
  }
  FOrderBySpecs.push_back(std::move(sort_item));
}

// A bare * must be the whole list: no comma is looked for after it, so in SELECT *, a the comma
// reaches ParseFromClause, which raises 30184. The form t.*, a works, as t.* is an ordinary item.
void TVLRSQLSelect::ParseSelectList() {
  if (Token.TokenType != tktNone && IsTokenSymbol(Token, u"*")) {
    FAllFields = true;
    ReadNextToken();
    return;
  }
  for (;;) {
    ParseSelectItem();
    if (Token.TokenType != tktComma) return;
    if (!ReadNextToken()) RaiseEndOfCommand();
  }
}

void TVLRSQLSelect::ParseSelectItem() {
  TVLRSelectListItem item;
  // t.* names every column of t; the expression grammar has no such form.
  TToken dot;
  TToken star;
  const int32_t start = LLex->GetCurrentTokenNo();
  if (IsTokenOfKinds(Token, kNameKinds) && LLex->LookNextToken(dot) && dot.TokenType == tktDot) {
    // With the name at token start and the dot at start + 1, the star would be at start + 2. It is
    // read into a variable of its own so that Token still holds the table's name.
    LLex->SetCurrentTokenNo(start + 2, star);
    if (star.TokenType != tktNone && IsTokenSymbol(star, u"*")) {
      item.TableName = Token.Text;
      item.FieldName.assign(1, u'*');  // by count: GCC 12 takes a copy of a one-character literal for overlapping
      item.AllFields = true;
      Token = star;
      ReadNextToken();
    } else {
      // Not a star, so the lexer goes back to the name; the expression parser must see t.a from
      // its first token.
      LLex->SetCurrentTokenNo(start, Token);
    }
  }
  if (!item.AllFields) {
    const TToken item_start = Token;
    std::unique_ptr<TVLRExpression> expression = NewExpression();
    expression->ParseForValueExpression(*LLex);
    if (expression->IsEmpty()) RaiseAtToken(30160, SExpressionExpected);
    // The expression parser moved the lexer on by itself, so Token is out of date until it is read
    // again.
    ReadCurrentToken();
    // A plain column is kept as names only, with ValueExpr null and IsExpression unset. Code that
    // walks the select list must therefore expect a null ValueExpr.
    if (expression->IsField()) {
      expression->GetFieldInfo(item.TableName, item.FieldName);
      item.AllFields = item.FieldName == u"*";
    } else {
      item.IsExpression = true;
      item.ValueExpr = std::move(expression);
    }
  }
  // After AS a name or a keyword is required. Without AS a keyword is taken too, except FROM and
  // INTO, which end the list; a word put after an item is thus read as its pseudonym before it can
  // be seen as a clause.
  if (IsWord(rwAS)) {
    ExpectNextToken(kNameOrKeywordKinds, 30162, SSqlFieldPseudonymExpected);
    item.Pseudonym = Token.Text;
    ReadNextToken();
  } else if (IsTokenOfKinds(Token, kNameKinds) ||
             (Token.TokenType == tktReservedWord && !IsWord(rwFROM) && !IsWord(rwINTO))) {
    item.Pseudonym = Token.Text;
    ReadNextToken();
  }
  FSelectList.push_back(std::move(item));
}

void TVLRSQLSelect::ParseFromClause() {
  if (!IsWord(rwFROM)) RaiseTokenExpected(30184, GetReservedWordText(rwFROM));
  // The code tells the two failures apart: 30180 when no table follows FROM, 30181 when none
  // follows a comma.
  int32_t code = 30180;
  for (;;) {
    ExpectNextToken(kNameKeywordOrParenKinds, code, SSqlTableNameExpected);
    auto reference = std::make_unique<TVLRTableReference>();
    ParseTableReference(*reference);
    FFromTables.push_back(std::move(reference));
    if (Token.TokenType != tktComma) return;
    code = 30181;
  }
}

// Returns false, with nothing read, when Token cannot start a table reference, so that each caller
// can raise its own error. Joins that follow are folded into the same reference before it returns.
bool TVLRSQLSelect::ParseTableReference(TVLRTableReference& reference) {
  TVLRParseLevel level(*LLex, Token);
  if (Token.TokenType == tktLeftParenthesis) {
    TToken next;
    if (LLex->LookNextToken(next) && IsReservedWord(next, rwSELECT)) {
      ParseSubQueryReference(reference);
    } else {
      // Parentheses around a reference add no node: the inner one is parsed into the same object,
      // joins included, and joins after the closing parenthesis then wrap it as their left side.
      ReadNextToken();
      if (!ParseTableReference(reference)) RaiseAtToken(30179, SSqlFieldNameExpected);
      if (Token.TokenType == tktRightParenthesis) ReadNextToken();
    }
  } else if (IsTokenOfKinds(Token, kNameOrKeywordKinds)) {
    ParseNamedReference(reference);
  } else {
    return false;
  }
  ParseJoins(reference);
  return true;
}

void TVLRSQLSelect::ParseNamedReference(TVLRTableReference& reference) {
  if (IsWord(rwMEMORY)) {
    reference.InMemory = true;
    reference.DatabaseName = "MEMORY";
    if (!ReadNextToken()) RaiseEndOfCommand();
  } else {
    reference.InMemory = GetDefaultInMemory();
    reference.DatabaseName = GetDefaultDatabaseName();
  }
  reference.TableName = Token.Text;
  // Only the dot shows that the first name was the database. For d.t, TableName holds d at first;
  // d then moves to DatabaseName and t takes its place.
  if (ReadNextToken() && Token.TokenType == tktDot) {
    if (!ReadNextToken()) RaiseEndOfCommand();
    reference.DatabaseName = WideToAnsi(reference.TableName);
    reference.TableName = Token.Text;
    ReadNextToken();
  }
  ParseReferenceAlias(reference, 30177);
  reference.TableType = attTable;
  reference.SessionName = FDatabaseParams.SessionName;
}

// Without AS only a name is taken, not a keyword, so that WHERE, JOIN or ON after the table still
// starts its own clause. With AS a missing name raises as_code.
void TVLRSQLSelect::ParseReferenceAlias(TVLRTableReference& reference, int32_t as_code) {
  if (IsWord(rwAS)) {
    ExpectNextToken(kNameKinds, as_code, SSqlFieldPseudonymExpected);
    reference.Pseudonym = Token.Text;
    ReadNextToken();
  } else if (IsTokenOfKinds(Token, kNameKinds)) {
    reference.Pseudonym = Token.Text;
    ReadNextToken();
  }
}

// At "(" before SELECT: the text up to the matching ")" is rebuilt from its
// tokens, one blank apart, and opened as a query of its own when built.
void TVLRSQLSelect::ParseSubQueryReference(TVLRTableReference& reference) {
  ReadNextToken();
  reference.TableType = attSubQuery;
  reference.InMemory = GetDefaultInMemory();
  reference.DatabaseName = GetDefaultDatabaseName();
  reference.SessionName = GetDefaultSessionName();
  // The reference gets its own copy of the parameters, because the subquery is opened later from
  // its text as a separate query.
  if (FDatabaseParams.Params != nullptr && FDatabaseParams.Params->Count() > 0) {
    reference.Params = std::make_unique<TParams>(*FDatabaseParams.Params);
  }
  WideString text = Token.Text;
  if (!ReadNextToken()) RaiseVLR(11656, SSqlSubQueryInvalid, {text});
  // The opening parenthesis already passed counts as 1. In (SELECT a FROM t WHERE (b = 1)) the
  // depth goes to 2, back to 1, then to 0 at the last parenthesis, which ends the loop before it
  // is added to the text.
  int32_t depth = 1;
  for (;;) {
    if (Token.TokenType == tktLeftParenthesis) ++depth;
    if (Token.TokenType == tktRightParenthesis && --depth == 0) break;
    text += u" ";
    text += WrittenTokenText(Token);
    if (!ReadNextToken()) RaiseVLR(11657, SMissingRightParenthesis, {Token.LineNum, Token.ColumnNum});
  }
  reference.SubQuerySQL = std::move(text);
  ReadNextToken();
  ParseReferenceAlias(reference, 11659);
}

// Each round makes the reference built so far the left side of a new join, so a JOIN b ON x JOIN c
// ON y becomes (a JOIN b) JOIN c.
void TVLRSQLSelect::ParseJoins(TVLRTableReference& reference) {
  while (sql_select::IsJoinWord(Token)) {
    TVLRJoinType join_type = ajtInner;
    bool natural = false;
    bool join_words = false;
    // Each join word must be followed by another keyword.
    const auto next_keyword = [this, &join_words](int32_t code) {
      join_words = true;
      if (!ReadNextToken() || Token.TokenType != tktReservedWord) RaiseAtToken(code, SUnexpectedToken);
    };
    if (IsWord(rwCROSS)) {
      join_type = ajtCross;
      next_keyword(30168);
    } else {
      if (IsWord(rwNATURAL)) {
        natural = true;
        next_keyword(30169);
      }
      if (IsWord(rwINNER)) {
        next_keyword(30170);
      } else if (IsWord(rwLEFT) || IsWord(rwRIGHT) || IsWord(rwFULL)) {
        // The join type must be set before next_keyword replaces Token. The error code on the next
        // line is still chosen by the old word, since an argument is evaluated before the call.
        join_type = IsWord(rwLEFT) ? ajtLeftOuter : IsWord(rwRIGHT) ? ajtRightOuter : ajtFullOuter;
        next_keyword(IsWord(rwLEFT) ? 30171 : IsWord(rwRIGHT) ? 30172 : 30173);
        if (IsWord(rwOUTER)) next_keyword(30174);
      }
    }
    // Once a join word has been read, a missing JOIN is an error. With none read, the loop was
    // entered on an OUTER standing alone, which is left in Token for the caller.
    if (!IsWord(rwJOIN)) {
      if (join_words) RaiseTokenExpected(30175, GetReservedWordText(rwJOIN));
      return;
    }
    ReadNextToken();
    auto right = std::make_unique<TVLRTableReference>();
    // The right side reads its own joins first, so in a JOIN b JOIN c ON y ON x the right side is
    // b JOIN c ON y, and ON x belongs to the outer join.
    if (!ParseTableReference(*right)) RaiseAtToken(30176, SSqlTableNameExpected);
    std::unique_ptr<TVLRExpression> on_condition;
    std::unique_ptr<TVLRWideStringList> using_fields;
    if (IsWord(rwON)) {
      on_condition = ParseCondition();
    } else if (IsWord(rwUSING)) {
      ParseParenthesisedNameList(30167, using_fields);
    }
    reference.MakeJoin(std::move(right), join_type, natural, std::move(using_fields), std::move(on_condition));
  }
}

// Called with Token on the word before the condition (WHERE, HAVING or ON), and leaves it on the
// first token after the condition.
std::unique_ptr<TVLRExpression> TVLRSQLSelect::ParseCondition() {
  if (!ReadNextToken()) RaiseEndOfCommand();
  std::unique_ptr<TVLRExpression> condition = NewExpression();
  condition->ParseForBooleanExpression(*LLex);
  // Lets a condition use a select item's pseudonym: with a * 2 AS d, the test d > 4 is made on a *
  // 2. With a bare * there is no list to look in.
  if (!FAllFields) condition->ReplacePseudonyms(FSelectList);
  ReadCurrentToken();
  return condition;
}

// An aggregate in the select list needs grouping even without GROUP BY, as in SELECT COUNT(*) FROM
// t. BuildAOTree applies HAVING only when this is true.
bool TVLRSQLSelect::GroupingNeeded() const {
  if (!FGroupByFields.Empty()) return true;
  if (FAllFields) return false;
  for (const TVLRSelectListItem& item : FSelectList) {
    if (item.ValueExpr != nullptr && item.ValueExpr->IsAggregated()) return true;
  }
  return false;
}

std::unique_ptr<TVLRAO> TVLRSQLSelect::BuildAOTree(TVLRBaseSession* session, TVLRSQLParams* params) {
  // The operators take the parts they can test out of the condition, so a copy is used up here and
  // the parsed one stays whole for another build.
  std::unique_ptr<TVLRExpression> where = CopyExpression(FSearchCondition.get());
  if (where != nullptr) {
    where->SetSQLCommand(this);
    where->SetCaseInsensitive(FDatabaseParams.CaseInsensitive);
  }
  std::unique_ptr<TVLRAO> root = BuildFromList(session, params, where.get());
  // This first offer comes before grouping, so the parts taken here filter rows before they are
  // grouped. What cannot be placed yet stays for the second offer below.
  if (where != nullptr && !where->IsEmpty()) {
    FCorrelated = where->ApplyFilterParts(root.get(), false, false, FSubQuery, true);
  }
  TVLRSelectListItems select_list;
  for (const TVLRSelectListItem& item : FSelectList) {
    select_list.push_back(CopySelectListItem(item, FDatabaseParams.CaseInsensitive));
    if (select_list.back().ValueExpr != nullptr) select_list.back().ValueExpr->SetSQLCommand(this);
  }
  const bool grouping = GroupingNeeded();
  if (grouping) {
    root = std::make_unique<TVLRAOGroupBy>(session, params, std::move(root), &FGroupByFields);
    root->SetCaseInsensitive(FDatabaseParams.CaseInsensitive);
  }
  // A count of 0 counts as given, so TOP 0 is passed on; a negative one sets no limit.
  if (FTopRowCount >= 0) root->SetTopRowCount(FFirstRowNo, FTopRowCount);
  root->SetResultFields(select_list, FDistinct);
  std::unique_ptr<TVLRExpression> having = grouping ? CopyExpression(FHavingCondition.get()) : nullptr;
  if (having != nullptr && !having->IsEmpty()) {
    having->SetSQLCommand(this);
    having->SetCaseInsensitive(FDatabaseParams.CaseInsensitive);
    // A correlation already found by WHERE must not be overwritten by the result for HAVING, so
    // that result is stored only when none was found before.
    if (FCorrelated) {
      having->ApplyFilterParts(root.get(), true, false, true, false);
    } else {
      FCorrelated = having->ApplyFilterParts(root.get(), true, false, FSubQuery, true);
    }
    // HAVING gets no second offer. The names are checked first, so that a wrong column can be
    // reported as such before the general error is raised.
    if (!having->IsEmpty()) {
      having->CheckInvalidFieldNames(root.get());
      RaiseVLR(12428, SSqlSearchConditionNotApplicable);
    }
  }
  ApplyOrderBy(*root);
  // The second offer is made to the finished tree, with its result columns and order set. Anything
  // still left would be a test silently dropped, so it raises 30144.
  if (where != nullptr && !where->IsEmpty()) {
    const bool correlated = where->ApplyFilterParts(root.get(), false, false, FCorrelated || FSubQuery, false);
    if (!FCorrelated) FCorrelated = correlated;
    if (!where->IsEmpty()) {
      where->CheckInvalidFieldNames(root.get());
      RaiseVLR(30144, SSqlSearchConditionNotApplicable);
    }
  }
  return root;
}

// The references joined one by one: after the first, the next written one
// that a WHERE equality links to those joined so far, else (nothing links
// the rest) the next written one by a cross join. Each join takes the WHERE
// equalities between its two inputs; the columns keep the written order.
std::unique_ptr<TVLRAO> TVLRSQLSelect::BuildFromList(TVLRBaseSession* session, TVLRSQLParams* params,
                                                     TVLRExpression* where) {
  // All items are built before any two are joined, since inner joins written inside an item may
  // take equalities out of where. For that reason where is tested for emptiness only afterwards.
  std::vector<std::unique_ptr<TVLRAO>> items;
  for (auto& reference : FFromTables) items.push_back(BuildTableReference(*reference, session, params, where, true));
  // The plain pointers stay valid after the items are moved, because the operators themselves live
  // on inside the join tree.
  std::vector<TVLRAO*> written;
  for (const auto& item : items) written.push_back(item.get());
  std::vector<size_t> order(items.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  const bool where_joins = where != nullptr && !where->IsEmpty();
  std::unordered_map<const TVLRExprNode*, sql_select::TColumnEquality> equalities;
  // Up to two items keep the written order, as there is nothing to gain by another.
  if (items.size() > 2 && where_joins) {
    equalities = sql_select::ColumnEqualities(*where, written);
    // For FROM a, b, c WHERE a.x = c.x AND c.y = b.y the links are (0, 2) and (1, 2) and the order
    // is 0, 2, 1: a joins c on x, then b on y. In the written order a and b would have to be cross
    // joined first.
    order = sql_select::JoinOrder(items.size(), sql_select::JoinConditionLinks(equalities));
  }
  std::vector<bool> joined(items.size(), false);
  // The first item exists, since both ParseFromClause and ParseGetTables add at least one
  // reference. With a single one the loop below does not run.
  joined[order[0]] = true;
  std::unique_ptr<TVLRAO> result = std::move(items[order[0]]);
  for (size_t i = 1; i < order.size(); ++i) {
    const int32_t next = static_cast<int32_t>(order[i]);
    std::unique_ptr<TVLRAO> right = std::move(items[order[i]]);
    TVLRSelectListItems fields1;
    TVLRSelectListItems fields2;
    // The map is empty for two items, or when WHERE has no equality of two columns; the other
    // branch then lets the expression search the two inputs itself.
    if (where_joins && !equalities.empty()) {
      // A part joins when one column lies in an item joined so far and the
      // other in the next one.
      const auto in_joined = [&joined](const std::vector<int32_t>& owners) {
        return std::any_of(owners.begin(), owners.end(), [&joined](int32_t k) { return joined[static_cast<size_t>(k)]; });
      };
      const auto in_next = [next](const std::vector<int32_t>& owners) {
        return std::find(owners.begin(), owners.end(), next) != owners.end();
      };
      where->ExtractJoinConditions(
          [&](TVLRExprNode& part) {
            const auto found = equalities.find(&part);
            if (found == equalities.end()) return false;
            const sql_select::TColumnEquality& equality = found->second;
            return (in_joined(equality.Owners1) && in_next(equality.Owners2)) ||
                   (in_next(equality.Owners1) && in_joined(equality.Owners2));
          },
          fields1, fields2);
    } else if (where_joins) {
      where->ExtractJoinConditions(result.get(), right.get(), fields1, fields2);
    }
    // Set only after the extraction. Otherwise an equality of two columns that both lie in the
    // next item would pass as a join condition.
    joined[static_cast<size_t>(next)] = true;
    // The two lists run in parallel, one pair of columns for each equality taken, so an empty
    // first list means nothing links the inputs.
    const TVLRJoinType join_type = fields1.empty() ? ajtCross : ajtInner;
    result = std::make_unique<TVLRAOJoin>(session, params, std::move(result), std::move(right), join_type, false, false,
                                          fields1, fields2, FDatabaseParams.CaseInsensitive);
  }
  // The cast holds because an order that is not ascending needs at least three items, so the
  // result is a join. Without this step SELECT * would show the columns in join order.
  if (!std::is_sorted(order.begin(), order.end())) static_cast<TVLRAOJoin&>(*result).KeepColumnOrderOf(written);
  return result;
}

// Makes the operator for one reference, calling itself through BuildJoin for a joined one. Only
// joins use where and where_joins; a single table or subquery leaves WHERE to the filter step in
// BuildAOTree.
std::unique_ptr<TVLRAO> TVLRSQLSelect::BuildTableReference(TVLRTableReference& reference, TVLRBaseSession* session,
                                                           TVLRSQLParams* params, TVLRExpression* where,
                                                           bool where_joins) {
  if (reference.TableType == attJoinedTable) return BuildJoin(reference, session, params, where, where_joins);
  if (reference.TableType == attSubQuery) {
    auto source = std::make_unique<TVLRAOTable>(session, params, reference.DatabaseName, reference.SessionName,
                                                reference.Pseudonym, reference.InMemory, reference.SubQuerySQL,
                                                reference.Params.get(), LQueryParams);
    source->SetCaseInsensitive(FDatabaseParams.CaseInsensitive);
    return source;
  }
  auto source = std::make_unique<TVLRAOTable>(session, params, reference.DatabaseName, reference.SessionName,
                                              reference.TableName, reference.Pseudonym, reference.InMemory,
                                              FRequestLive, reference.SystemTable);
  source->SetCaseInsensitive(FDatabaseParams.CaseInsensitive);
  // Rows read to be changed are read whole.
  source->ReadColumnsNamed(FLockTablesInWriteMode ? nullptr : FNamedColumns.get());
  return source;
}

// where_joins: WHERE equalities may become join columns here. Only inner
// joins outside every null-supplying input take them: in an outer join
// they would keep null-extended rows that WHERE removes.
std::unique_ptr<TVLRAO> TVLRSQLSelect::BuildJoin(TVLRTableReference& reference, TVLRBaseSession* session,
                                                 TVLRSQLParams* params, TVLRExpression* where, bool where_joins) {
  const TVLRJoinType join_type = reference.JoinType;
  // An input is preserved when the join cannot replace its rows by nulls. Once where_joins is
  // false it stays so further down: in a LEFT JOIN (b JOIN c ON ...), the inner join of b and c
  // takes nothing from WHERE.
  const bool left_preserved = join_type == ajtInner || join_type == ajtCross || join_type == ajtLeftOuter;
  const bool right_preserved = join_type == ajtInner || join_type == ajtCross || join_type == ajtRightOuter;
  std::unique_ptr<TVLRAO> left =
      BuildTableReference(*reference.LeftTable, session, params, where, where_joins && left_preserved);
  std::unique_ptr<TVLRAO> right =
      BuildTableReference(*reference.RightTable, session, params, where, where_joins && right_preserved);
  std::unique_ptr<TVLRExpression> on_condition = CopyExpression(reference.SearchCondition.get());
  if (on_condition != nullptr) {
    on_condition->SetSQLCommand(this);
    on_condition->SetCaseInsensitive(FDatabaseParams.CaseInsensitive);
  }
  TVLRSelectListItems fields1;
  TVLRSelectListItems fields2;
  // A cross join has no join columns, and for a natural join TVLRAOJoin gets the flag with both
  // lists empty.
  if (join_type != ajtCross && !reference.NaturalJoin) {
    if (reference.UsingFields != nullptr) {
      const WideString left_name = sql_select::ReferenceName(*reference.LeftTable);
      const WideString right_name = sql_select::ReferenceName(*reference.RightTable);
      for (int32_t i = 0; i < reference.UsingFields->Count(); ++i) {
        const WideString name = reference.UsingFields->GetStrings(i);
        // a JOIN b USING (id) gives the pair a.id and b.id. A side that is itself a join has no
        // single name, so its column stays unqualified.
        fields1.push_back(sql_select::JoinColumn(left_name, name));
        fields2.push_back(sql_select::JoinColumn(right_name, name));
      }
    } else {
      if (on_condition != nullptr) on_condition->ExtractJoinConditions(left.get(), right.get(), fields1, fields2);
      // For an inner join a WHERE equality keeps the same rows whether it is tested during the
      // join or after it: a JOIN b ON a.k = b.k WHERE a.m = b.m joins on both k and m.
      if (join_type == ajtInner && where_joins && where != nullptr && !where->IsEmpty()) {
        where->ExtractJoinConditions(left.get(), right.get(), fields1, fields2);
      }
    }
  }
  auto join = std::make_unique<TVLRAOJoin>(session, params, std::move(left), std::move(right), join_type,
                                           reference.NaturalJoin, reference.UsingFields != nullptr, fields1, fields2,
                                           FDatabaseParams.CaseInsensitive);
  if (on_condition == nullptr || on_condition->IsEmpty()) return join;
  // What did not become a join column, such as b.n > 3, is offered to the operators as a filter.
  on_condition->ApplyFilterParts(join.get(), false, true, false, false);
  if (on_condition->IsEmpty()) return join;
  // What an outer join's inputs did not take tests its partners, when it
  // reads only the join's own columns.
  if (join->OuterJoin()) {
    std::vector<TVLRExprNode*> parts;
    on_condition->ExtractFilterConditionsAssignedToAO(join.get(), parts);
    // Either all remaining parts can be tested by the join itself, or the whole condition is
    // refused with 12230; a part left behind would otherwise go untested.
    if (static_cast<int32_t>(parts.size()) == on_condition->ConditionPartCount()) {
      join->SetPartnerCondition(std::move(on_condition));
      return join;
    }
  }
  RaiseVLR(12230, SSqlSearchConditionNotApplicable);
}

// Binds the parsed expressions to the current routine, session and parameters. Null is passed for
// plain columns and absent conditions. An expression field added to this class needs a line here
// and in Assign.
void TVLRSQLSelect::UpdateExpressionParams() {
  TVLRBaseSession* session = FDatabaseParams.Session;
  for (TVLRSelectListItem& item : FSelectList) RebindExpression(item.ValueExpr.get(), LStoredFunction, session, LParams);
  RebindExpression(FSearchCondition.get(), LStoredFunction, session, LParams);
  RebindExpression(FHavingCondition.get(), LStoredFunction, session, LParams);
  for (auto& reference : FFromTables) reference->UpdateExpressionParams(LStoredFunction, session, LParams);
  FGroupByFields.UpdateExpressionParams(LStoredFunction, session, LParams);
}

// The result is an empty statement, as the null lexer means no parse; the caller must use Assign
// to give it its contents.
std::unique_ptr<TVLRSQLCommand> TVLRSQLSelect::CreateCopy() const {
  return std::make_unique<TVLRSQLSelect>(nullptr, FDatabaseParams, LStoredFunction, false, false);
}

void TVLRSQLSelect::Assign(const TVLRSQLCommand* source) {
  TVLRSQLCursorCommand::Assign(source);
  // The cast is not checked: source must be a TVLRSQLSelect.
  const auto& select = static_cast<const TVLRSQLSelect&>(*source);
  if (&select == this) return;
  FDistinct = select.FDistinct;
  FTopRowCount = select.FTopRowCount;
  FFirstRowNo = select.FFirstRowNo;
  FAllFields = select.FAllFields;
  TVLRSelectListItems items;
  for (const TVLRSelectListItem& item : select.FSelectList) {
    items.push_back(CopySelectListItem(item, FDatabaseParams.CaseInsensitive));
  }
  FSelectList = std::move(items);
  // References own their join sides and conditions, so each gets a new object filled by its own
  // Assign rather than a shared pointer.
  std::vector<std::unique_ptr<TVLRTableReference>> references;
  for (const auto& reference : select.FFromTables) {
    references.push_back(std::make_unique<TVLRTableReference>());
    references.back()->Assign(reference.get());
  }
  FFromTables = std::move(references);
  FSearchCondition = CopyExpression(select.FSearchCondition.get());
  FHavingCondition = CopyExpression(select.FHavingCondition.get());
  FGroupByFields.Assign(&select.FGroupByFields);
  FDoNotParseOrderBy = select.FDoNotParseOrderBy;
  FFirstToken = select.FFirstToken;
  FGroupToken = select.FGroupToken;
  // Copied because a statement made without a lexer has no tokens to collect the names from.
  FNamedColumns = select.FNamedColumns;
  // The copied expressions belong to this statement, not the source.
  for (TVLRSelectListItem& item : FSelectList) {
    if (item.ValueExpr != nullptr) item.ValueExpr->SetSQLCommand(this);
  }
  if (FSearchCondition != nullptr) FSearchCondition->SetSQLCommand(this);
  if (FHavingCondition != nullptr) FHavingCondition->SetSQLCommand(this);
}

}  // namespace vlr
