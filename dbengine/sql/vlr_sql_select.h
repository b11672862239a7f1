// TVLRSQLSelect: one SELECT of a query (or the listing GET TABLES [n]). It
// parses its clauses in their fixed order: [ALL | DISTINCT] [TOP n [, m]]
// list [INTO target] FROM refs [WHERE] [GROUP BY cols] [HAVING] [ORDER BY];
// BuildAOTree turns them into a tree of operators.
//
// FROM takes a list of references: [MEMORY] [db.]name [[AS] alias], a
// sub-query "(SELECT ...)" [[AS] alias] kept as a text rebuilt from its
// tokens, or a parenthesised reference, each followed by its joins
// (CROSS | [NATURAL] [INNER | LEFT | RIGHT | FULL [OUTER]] JOIN ref
// [ON cond | USING (names)]). A list joins its references one by one, each
// next the first written one that a WHERE equality links to those joined
// (inner over those equalities), cross only when nothing links the rest;
// the columns keep the written order. GROUP BY, or an
// aggregate in the select list, puts a grouping operator over the FROM
// operator; HAVING filters its groups.
//
// Not thread-safe: a statement belongs to one processor or routine.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/sql/vlr_ao_table.h"
#include "dbengine/sql/vlr_fields.h"
#include "dbengine/sql/vlr_sql_cursor_command.h"
#include "dbengine/sql/vlr_table_reference.h"

namespace vlr {

class TVLRSQLSelect final : public TVLRSQLCursorCommand {
 public:
  // Parses at the lexer's current token when lexer is given. A sub-query
  // leaves ORDER BY to the query around it, as does a SELECT after a set
  // operator (do_not_parse_order_by).
  TVLRSQLSelect(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params, TVLRStoredFunction* stored_function,
                bool do_not_parse_order_by, bool sub_query);
  ~TVLRSQLSelect() override;

  void Parse() override;
  void UpdateExpressionParams() override;
  std::unique_ptr<TVLRSQLCommand> CreateCopy() const override;
  void Assign(const TVLRSQLCommand* source) override;
  const char* ClassName() const override { return "TVLRSQLSelect"; }
  // The operators of the FROM references with WHERE pushed into them, the
  // grouping operator when needed, TOP, the output columns and ORDER BY.
  // The statement keeps its clauses: the
  // tree works on copies, so a statement builds as often as it runs.
  std::unique_ptr<TVLRAO> BuildAOTree(TVLRBaseSession* session, TVLRSQLParams* params) override;

  bool Distinct() const { return FDistinct; }
  int32_t TopRowCount() const { return FTopRowCount; }
  int32_t FirstRowNo() const { return FFirstRowNo; }
  bool AllFields() const { return FAllFields; }
  const TVLRSelectListItems& SelectList() const { return FSelectList; }
  const std::vector<std::unique_ptr<TVLRTableReference>>& FromTables() const { return FFromTables; }
  TVLRExpression* SearchCondition() const { return FSearchCondition.get(); }
  const TVLRFields& GroupByFields() const { return FGroupByFields; }
  TVLRExpression* HavingCondition() const { return FHavingCondition.get(); }
  // Whether the query needs the grouping operator: GROUP BY, or an
  // aggregate in a select list that is not "*".
  bool GroupingNeeded() const;

 private:
  void ParseGetTables();
  void ParseSelectList();
  void ParseSelectItem();
  void ParseFromClause();
  // One reference with the joins after it into reference; false (nothing
  // read) at a token that starts none.
  bool ParseTableReference(TVLRTableReference& reference);
  void ParseNamedReference(TVLRTableReference& reference);
  void ParseSubQueryReference(TVLRTableReference& reference);
  // [AS] alias after a reference: as_code when AS has no name after it.
  void ParseReferenceAlias(TVLRTableReference& reference, int32_t as_code);
  // The chain of joins after a reference; each makes the reference the
  // left side of a new join, so chains grow to the left.
  void ParseJoins(TVLRTableReference& reference);
  std::unique_ptr<TVLRAO> BuildFromList(TVLRBaseSession* session, TVLRSQLParams* params, TVLRExpression* where);
  std::unique_ptr<TVLRAO> BuildTableReference(TVLRTableReference& reference, TVLRBaseSession* session,
                                              TVLRSQLParams* params, TVLRExpression* where, bool where_joins);
  std::unique_ptr<TVLRAO> BuildJoin(TVLRTableReference& reference, TVLRBaseSession* session, TVLRSQLParams* params,
                                    TVLRExpression* where, bool where_joins);
  // WHERE and HAVING: a condition, select-list aliases replaced unless "*".
  std::unique_ptr<TVLRExpression> ParseCondition();

  bool FDistinct = false;
  int32_t FTopRowCount = -1;
  int32_t FFirstRowNo = -1;
  bool FAllFields = false;
  TVLRSelectListItems FSelectList;
  std::vector<std::unique_ptr<TVLRTableReference>> FFromTables;
  std::unique_ptr<TVLRExpression> FSearchCondition;
  TVLRFields FGroupByFields;
  std::unique_ptr<TVLRExpression> FHavingCondition;
  bool FDoNotParseOrderBy;
  // Where the statement and its GROUP BY begin, for the errors of building.
  TToken FFirstToken;
  TToken FGroupToken;
  // The names the statement's command mentions (null: a copy of nothing).
  std::shared_ptr<const TVLRNamedColumns> FNamedColumns;
};

}  // namespace vlr
