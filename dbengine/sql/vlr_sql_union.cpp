/*
 * Parses a query into a binary tree, with SELECTs as leaves and set operations as inner nodes, and
 * builds the operator tree from it. Parsing descends from expression to term to primary, all
 * sharing the lexer, and FUnion records that a UNION, EXCEPT or MINUS was met, which moves ORDER
 * BY from the SELECTs to the whole statement. Building walks the tree bottom-up, each inner node
 * joining the operators of its two operands. Copying, rebinding and marking as a sub-query walk
 * the same tree, so a change to the node's shape touches them all.
 */
#include "dbengine/sql/vlr_sql_union.h"

#include <utility>

#include "dbengine/foundation/vlr_constants.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/sql/vlr_ao_union.h"
#include "dbengine/sql/vlr_sql_messages.h"

namespace vlr {

TVLRQueryExprNode::TVLRQueryExprNode() = default;

TVLRQueryExprNode::~TVLRQueryExprNode() = default;

void TVLRQueryExprNode::Assign(const TVLRQueryExprNode* source) {
  if (source == nullptr) RaiseVLR(12194, SSqlNilPointerOccured);
  // Without this test the resets below would destroy the subtrees about to be copied.
  if (source == this) return;
  NodeType = source->NodeType;
  All = source->All;
  Corresponding = source->Corresponding;
  CorrespondingFields.reset();
  if (source->CorrespondingFields != nullptr) {
    CorrespondingFields = std::make_unique<TVLRWideStringList>(0, 100, 10);
    CorrespondingFields->Assign(source->CorrespondingFields.get());
  }
  Left.reset();
  if (source->Left != nullptr) {
    Left = std::make_unique<TVLRQueryExprNode>();
    Left->Assign(source->Left.get());
  }
  Right.reset();
  if (source->Right != nullptr) {
    Right = std::make_unique<TVLRQueryExprNode>();
    Right->Assign(source->Right.get());
  }
  SelectCommand.reset();
  if (source->SelectCommand != nullptr) {
    const TVLRSQLSelect& select = *source->SelectCommand;
    // With a null lexer the constructor parses nothing; the clauses come from the Assign that
    // follows.
    SelectCommand =
        std::make_unique<TVLRSQLSelect>(nullptr, select.DatabaseParams(), select.StoredFunction(), false, false);
    SelectCommand->Assign(&select);
  }
}

// Gives null when no SELECT in the subtree has a target, so a SELECT it returns has a non-empty
// IntoTable.
TVLRSQLSelect* TVLRQueryExprNode::FindFirstIntoSelect() const {
  if (SelectCommand != nullptr && !SelectCommand->IntoTable().empty()) return SelectCommand.get();
  if (Left != nullptr) {
    if (TVLRSQLSelect* select = Left->FindFirstIntoSelect()) return select;
  }
  if (Right != nullptr) return Right->FindFirstIntoSelect();
  return nullptr;
}

TVLRSQLUnion::TVLRSQLUnion(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                           TVLRStoredFunction* stored_function, bool sub_query)
    : TVLRSQLCursorCommand(lexer, database_params, stored_function) {
  FSubQuery = sub_query;
  if (LLex != nullptr) Parse();
}

TVLRSQLUnion::~TVLRSQLUnion() = default;

void TVLRSQLUnion::Parse() {
  ReadCurrentToken();
  FRootNode = ParseQueryExpression();
  // Read once the whole tree is parsed, so the clause at the end of the last operand orders the
  // combined rows.
  if (FUnion) ParseOrderBy();
  TVLRSQLSelect* into = nullptr;
  if (FRootNode->NodeType == qetSelect) {
    into = FRootNode->SelectCommand.get();
  } else if (FRootNode->NodeType == qetUnion) {
    into = FRootNode->FindFirstIntoSelect();
  }
  // The emptiness test matters for a lone SELECT, which is taken above whether or not it has an
  // INTO.
  if (into != nullptr && !into->IntoTable().empty()) {
    FIntoTable = into->IntoTable();
    FIntoDatabase = into->IntoDatabase();
    FIntoMemory = into->IntoMemory();
  }
}

std::unique_ptr<TVLRQueryExprNode> TVLRSQLUnion::ParseQueryExpression() {
  std::unique_ptr<TVLRQueryExprNode> node = ParseQueryTerm();
  // The tree so far becomes the left operand at each turn: "a EXCEPT b UNION c" gives
  // UNION(EXCEPT(a, b), c). MINUS makes the same node as EXCEPT.
  while (IsWord(rwUNION) || IsWord(rwEXCEPT) || IsWord(rwMINUS)) {
    // Set before the right operand is parsed, since ParseQueryPrimary passes it to the SELECT as
    // the order to leave ORDER BY alone.
    FUnion = true;
    node = ParseSetOperation(std::move(node), IsWord(rwUNION) ? qetUnion : qetExcept);
  }
  return node;
}

// Takes in a whole run of INTERSECTs before returning, so "a UNION b INTERSECT c" gives UNION(a,
// INTERSECT(b, c)).
std::unique_ptr<TVLRQueryExprNode> TVLRSQLUnion::ParseQueryTerm() {
  std::unique_ptr<TVLRQueryExprNode> node = ParseQueryPrimary();
  while (IsWord(rwINTERSECT)) node = ParseSetOperation(std::move(node), qetIntersect);
  return node;
}

// At the operator's word: [ALL] [CORRESPONDING [BY (names)]] and the right
// operand (a term for UNION and EXCEPT, a primary for INTERSECT, which so
// binds tighter); left becomes the new node's left operand.
std::unique_ptr<TVLRQueryExprNode> TVLRSQLUnion::ParseSetOperation(std::unique_ptr<TVLRQueryExprNode> left,
                                                                   TVLRQueryExprType node_type) {
  auto node = std::make_unique<TVLRQueryExprNode>();
  node->NodeType = node_type;
  ReadNextToken();
  if (IsWord(rwALL)) {
    node->All = true;
    ReadNextToken();
  }
  if (IsWord(rwCORRESPONDING)) {
    node->Corresponding = true;
    // Without BY the name list stays null, and the token just read is already the start of the
    // right operand.
    if (ReadNextToken() && IsWord(rwBY)) ParseParenthesisedNameList(30193, node->CorrespondingFields);
  }
  node->Left = std::move(left);
  // An INTERSECT takes just a primary, leaving a further INTERSECT to the loop in ParseQueryTerm;
  // that keeps its chains growing to the left too.
  node->Right = node_type == qetIntersect ? ParseQueryPrimary() : ParseQueryTerm();
  return node;
}

std::unique_ptr<TVLRQueryExprNode> TVLRSQLUnion::ParseQueryPrimary() {
  if (Token.TokenType == tktLeftParenthesis) {
    TVLRParseLevel level(*LLex, Token);
    ReadNextToken();
    std::unique_ptr<TVLRQueryExprNode> node = ParseQueryExpression();
    if (Token.TokenType == tktRightParenthesis) ReadNextToken();
    return node;
  }
  if (!IsWord(rwSELECT) && !IsWord(rwGET)) RaiseTokenExpected(30194, GetReservedWordText(rwSELECT));
  TVLRParseLevel level(*LLex, Token);
  auto node = std::make_unique<TVLRQueryExprNode>();
  node->NodeType = qetSelect;
  node->SelectCommand = std::make_unique<TVLRSQLSelect>(LLex, FDatabaseParams, LStoredFunction, FUnion, FSubQuery);
  node->SelectCommand->SetParams(LParams);
  // The SELECT has moved the shared lexer on with its own reads. This statement's Token must catch
  // up, or the callers would look for a set operator in the old token.
  ReadCurrentToken();
  return node;
}

std::unique_ptr<TVLRAO> TVLRSQLUnion::BuildAOTree(TVLRBaseSession* session, TVLRSQLParams* params) {
  std::unique_ptr<TVLRAO> root = BuildNodeAO(*FRootNode, session, params);
  // A lone SELECT has put its ORDER BY into its own tree; for a set operation the order goes on
  // the root, over the combined rows.
  if (FRootNode->NodeType != qetSelect) ApplyOrderBy(*root);
  return root;
}

std::unique_ptr<TVLRAO> TVLRSQLUnion::BuildNodeAO(TVLRQueryExprNode& node, TVLRBaseSession* session,
                                                  TVLRSQLParams* params) {
  if (node.NodeType != qetSelect) {
    std::unique_ptr<TVLRAO> left = BuildNodeAO(*node.Left, session, params);
    std::unique_ptr<TVLRAO> right = BuildNodeAO(*node.Right, session, params);
    const TVLRUnionType union_type =
        node.NodeType == qetExcept ? autExcept : node.NodeType == qetIntersect ? autIntersect : autUnion;
    std::vector<WideString> by_names;
    if (node.CorrespondingFields != nullptr) {
      for (int32_t i = 0; i < node.CorrespondingFields->Count(); ++i) {
        by_names.push_back(node.CorrespondingFields->GetStrings(i));
      }
    }
    // The flag is the reverse of ALL: a plain UNION passes true, UNION ALL false. by_names is a
    // local, so the pointer to it is good only while the constructor runs; null means that no BY
    // list was written.
    return std::make_unique<TVLRAOUnion>(session, params, std::move(left), std::move(right), union_type,
                                         node.Corresponding, !node.All,
                                         node.CorrespondingFields != nullptr ? &by_names : nullptr,
                                         FDatabaseParams.CaseInsensitive);
  }
  TVLRSQLSelect& select = *node.SelectCommand;
  // Handed down at each build, so the SELECT works with this statement's present parameters and
  // live request.
  select.SetParams(LParams);
  select.SetRequestLive(FRequestLive);
  std::unique_ptr<TVLRAO> ao = select.BuildAOTree(session, params);
  CopyOrderBy(select);
  return ao;
}

// CreateCopy makes its statement with sub_query false, so a copy meant for a sub-query needs this
// afterwards, once Assign has given it its tree.
void TVLRSQLUnion::MarkAsSubQuery() {
  FSubQuery = true;
  // A lambda cannot call itself by name, so it receives itself as self; a null child ends the
  // descent.
  const auto mark = [](auto& self, TVLRQueryExprNode* node) -> void {
    if (node == nullptr) return;
    if (node->SelectCommand != nullptr) node->SelectCommand->SetSubQuery(true);
    self(self, node->Left.get());
    self(self, node->Right.get());
  };
  mark(mark, FRootNode.get());
}

void TVLRSQLUnion::UpdateExpressionParams() {
  const auto update = [this](auto& self, TVLRQueryExprNode* node) -> void {
    if (node == nullptr) return;
    if (node->SelectCommand != nullptr) RebindInnerQuery(*node->SelectCommand);
    self(self, node->Left.get());
    self(self, node->Right.get());
  };
  update(update, FRootNode.get());
}

// The result has no tree until Assign fills it, and BuildAOTree needs one.
std::unique_ptr<TVLRSQLCommand> TVLRSQLUnion::CreateCopy() const {
  return std::make_unique<TVLRSQLUnion>(nullptr, FDatabaseParams, LStoredFunction, false);
}

void TVLRSQLUnion::Assign(const TVLRSQLCommand* source) {
  TVLRSQLCursorCommand::Assign(source);
  const auto& query = static_cast<const TVLRSQLUnion&>(*source);
  // Stops a self-assignment before the reset below drops the only tree.
  if (&query == this) return;
  FRootNode.reset();
  if (query.FRootNode != nullptr) {
    FRootNode = std::make_unique<TVLRQueryExprNode>();
    FRootNode->Assign(query.FRootNode.get());
  }
  FUnion = query.FUnion;
}

}  // namespace vlr
