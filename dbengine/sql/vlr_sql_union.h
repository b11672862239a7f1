// TVLRSQLUnion: the statement of every query, a lone SELECT included, and of
// the body of every sub-query. It holds the query's tree of query-expression
// nodes; a query of one SELECT is one qetSelect node.
//
// The grammar: expression := term {(UNION | EXCEPT | MINUS) [ALL]
// [CORRESPONDING [BY (names)]] term}; term := primary {INTERSECT ...
// primary}; primary := "(" expression [")"] | SELECT | GET. After a UNION,
// EXCEPT or MINUS the ORDER BY belongs to the whole expression.
//
// Not thread-safe: a statement belongs to one processor or routine.
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/sql/vlr_sql_cursor_command.h"
#include "dbengine/sql/vlr_sql_select.h"

namespace vlr {

class TVLRWideStringList;

// The kinds of query-expression node (one byte: DO NOT REORDER).
enum TVLRQueryExprType : uint8_t { qetSelect, qetUnion, qetExcept, qetIntersect };

class TVLRQueryExprNode {
 public:
  TVLRQueryExprNode();
  ~TVLRQueryExprNode();
  TVLRQueryExprNode(const TVLRQueryExprNode&) = delete;
  TVLRQueryExprNode& operator=(const TVLRQueryExprNode&) = delete;

  // A deep copy of source: 12194 for null.
  void Assign(const TVLRQueryExprNode* source);
  // The first SELECT with an INTO table: this node's, then the left
  // subtree's, then the right's.
  TVLRSQLSelect* FindFirstIntoSelect() const;

  TVLRQueryExprType NodeType = qetSelect;
  std::unique_ptr<TVLRQueryExprNode> Left;
  std::unique_ptr<TVLRQueryExprNode> Right;
  bool All = false;
  bool Corresponding = false;
  std::unique_ptr<TVLRWideStringList> CorrespondingFields;
  std::unique_ptr<TVLRSQLSelect> SelectCommand;
};

class TVLRSQLUnion final : public TVLRSQLCursorCommand {
 public:
  // Parses at the lexer's current token when lexer is given.
  TVLRSQLUnion(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params, TVLRStoredFunction* stored_function,
               bool sub_query);
  ~TVLRSQLUnion() override;

  void Parse() override;
  void UpdateExpressionParams() override;
  std::unique_ptr<TVLRSQLCommand> CreateCopy() const override;
  void Assign(const TVLRSQLCommand* source) override;
  const char* ClassName() const override { return "TVLRSQLUnion"; }
  std::unique_ptr<TVLRAO> BuildAOTree(TVLRBaseSession* session, TVLRSQLParams* params) override;

  const TVLRQueryExprNode* RootNode() const { return FRootNode.get(); }
  // The query and every SELECT of it become a sub-query's (a copy is made
  // as a statement of its own).
  void MarkAsSubQuery();
  bool IsUnion() const { return FUnion; }

 private:
  std::unique_ptr<TVLRQueryExprNode> ParseQueryExpression();
  std::unique_ptr<TVLRQueryExprNode> ParseQueryTerm();
  std::unique_ptr<TVLRQueryExprNode> ParseQueryPrimary();
  std::unique_ptr<TVLRQueryExprNode> ParseSetOperation(std::unique_ptr<TVLRQueryExprNode> left,
                                                       TVLRQueryExprType node_type);

  std::unique_ptr<TVLRAO> BuildNodeAO(TVLRQueryExprNode& node, TVLRBaseSession* session, TVLRSQLParams* params);

  std::unique_ptr<TVLRQueryExprNode> FRootNode;
  bool FUnion = false;
};

}  // namespace vlr
