#include "dbengine/sql/vlr_sql_union.h"

#include <utility>

#include "dbengine/foundation/vlr_constants.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/sql/vlr_sql_messages.h"

namespace vlr {

TVLRQueryExprNode::TVLRQueryExprNode() = default;

TVLRQueryExprNode::~TVLRQueryExprNode() = default;

void TVLRQueryExprNode::Assign(const TVLRQueryExprNode* source) {
  if (source == nullptr) RaiseVLR(12194, SSqlNilPointerOccured);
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
    SelectCommand =
        std::make_unique<TVLRSQLSelect>(nullptr, select.DatabaseParams(), select.StoredFunction(), false, false);
    SelectCommand->Assign(&select);
  }
}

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
  if (FUnion) ParseOrderBy();
  TVLRSQLSelect* into = nullptr;
  if (FRootNode->NodeType == qetSelect) {
    into = FRootNode->SelectCommand.get();
  } else if (FRootNode->NodeType == qetUnion) {
    into = FRootNode->FindFirstIntoSelect();
  }
  if (into != nullptr && !into->IntoTable().empty()) {
    FIntoTable = into->IntoTable();
    FIntoDatabase = into->IntoDatabase();
    FIntoMemory = into->IntoMemory();
  }
}

std::unique_ptr<TVLRQueryExprNode> TVLRSQLUnion::ParseQueryExpression() {
  std::unique_ptr<TVLRQueryExprNode> node = ParseQueryTerm();
  // Set operations come with their operator.
  if (IsWord(rwUNION) || IsWord(rwEXCEPT) || IsWord(rwMINUS)) RaiseNotAvailable(Token);
  return node;
}

std::unique_ptr<TVLRQueryExprNode> TVLRSQLUnion::ParseQueryTerm() {
  std::unique_ptr<TVLRQueryExprNode> node = ParseQueryPrimary();
  if (IsWord(rwINTERSECT)) RaiseNotAvailable(Token);
  return node;
}

std::unique_ptr<TVLRQueryExprNode> TVLRSQLUnion::ParseQueryPrimary() {
  if (Token.TokenType == tktLeftParenthesis) RaiseNotAvailable(Token);
  if (!IsWord(rwSELECT) && !IsWord(rwGET)) RaiseTokenExpected(30194, GetReservedWordText(rwSELECT));
  TVLRParseLevel level(*LLex, Token);
  auto node = std::make_unique<TVLRQueryExprNode>();
  node->NodeType = qetSelect;
  node->SelectCommand = std::make_unique<TVLRSQLSelect>(LLex, FDatabaseParams, LStoredFunction, FUnion, FSubQuery);
  node->SelectCommand->SetParams(LParams);
  ReadCurrentToken();
  return node;
}

std::unique_ptr<TVLRAO> TVLRSQLUnion::BuildAOTree(TVLRBaseSession* session, TVLRSQLParams* params) {
  TVLRSQLSelect& select = *FRootNode->SelectCommand;
  select.SetParams(LParams);
  select.SetRequestLive(FRequestLive);
  std::unique_ptr<TVLRAO> root = select.BuildAOTree(session, params);
  CopyOrderBy(select);
  return root;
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

std::unique_ptr<TVLRSQLCommand> TVLRSQLUnion::CreateCopy() const {
  return std::make_unique<TVLRSQLUnion>(nullptr, FDatabaseParams, LStoredFunction, false);
}

void TVLRSQLUnion::Assign(const TVLRSQLCommand* source) {
  TVLRSQLCursorCommand::Assign(source);
  const auto& query = static_cast<const TVLRSQLUnion&>(*source);
  if (&query == this) return;
  FRootNode.reset();
  if (query.FRootNode != nullptr) {
    FRootNode = std::make_unique<TVLRQueryExprNode>();
    FRootNode->Assign(query.FRootNode.get());
  }
  FUnion = query.FUnion;
}

}  // namespace vlr
