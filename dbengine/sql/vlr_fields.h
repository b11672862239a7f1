// The column records of a statement and of its operators: TVLRFields, an
// owning list of select-list items (GROUP BY columns, the column lists of
// set operations), and TVLRSortSpecification, one ORDER BY item.
//
// Not thread-safe: they belong to one statement.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/expressions/vlr_ao_interface.h"
#include "platform/rtl/types.h"

namespace vlr {

class TVLRBaseSession;
class TVLRExprNode;
class TVLRExprNodeConst;
class TVLRExpression;
class TVLRExpressions;
class TVLRStoredFunction;

// One ORDER BY item: a result column by name ([TableName.]ColumnName) or by
// its number counted from 1 (ColumnNumber; -1 for a name).
struct TVLRSortSpecification {
  WideString TableName;
  WideString ColumnName;
  int32_t ColumnNumber = -1;
  bool Descending = false;
  bool CaseInsensitive = false;
};
using TVLRSortSpecifications = std::vector<TVLRSortSpecification>;

class TVLRFields {
 public:
  TVLRFields() = default;
  explicit TVLRFields(bool case_insensitive) : FCaseInsensitive(case_insensitive) {}
  TVLRFields(const TVLRFields&) = delete;
  TVLRFields& operator=(const TVLRFields&) = delete;

  // A copy of item, its expression copied too.
  void Append(const TVLRSelectListItem& item);
  void Append(TVLRSelectListItem&& item) { FItems.push_back(std::move(item)); }
  void Clear() { FItems.clear(); }
  // 12196 for null; a copy of every item, each expression copied with this
  // list's case rule.
  void Assign(const TVLRFields* source);
  // Every item's expression takes the routine, session and parameters.
  void UpdateExpressionParams(TVLRStoredFunction* stored_function, TVLRBaseSession* session, TVLRSQLParams* params);

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  bool Empty() const { return FItems.empty(); }
  const TVLRSelectListItem& operator[](int32_t index) const { return FItems[static_cast<size_t>(index)]; }
  TVLRSelectListItem& operator[](int32_t index) { return FItems[static_cast<size_t>(index)]; }
  bool CaseInsensitive() const { return FCaseInsensitive; }
  void SetCaseInsensitive(bool value) { FCaseInsensitive = value; }

 private:
  TVLRSelectListItems FItems;
  bool FCaseInsensitive = false;
};

// A copy of item whose expression (if any) is copied into a new expression
// with case_insensitive.
TVLRSelectListItem CopySelectListItem(const TVLRSelectListItem& item, bool case_insensitive);

// A copy of expression, its tree included, in a new expression of its
// session and parameters; null for null.
std::unique_ptr<TVLRExpression> CopyExpression(const TVLRExpression* expression);
// The expression, when there is one, takes the routine, session and
// parameters of the statement that holds it (a statement copied, or a
// routine's statement run in another session).
void RebindExpression(TVLRExpression* expression, TVLRStoredFunction* stored_function, TVLRBaseSession* session,
                      TVLRSQLParams* params);
// The parameter nodes take the values of the parameters of their names (a
// name the list lacks keeps its value); a sub-query node among them passes
// the values into its query and runs again at its next use.
void SetParamNodeValues(const std::vector<TVLRExprNode*>& nodes, const TVLRSQLParams& params);
// The same for the parameter nodes of the expression, when there is one.
void SetParamNodeValues(TVLRExpression* expression, const TVLRSQLParams& params);
// The same for the parameter nodes of every expression of the list.
void SetParamNodeValues(const TVLRExpressions& expressions, const TVLRSQLParams& params);

// The parameter nodes of a list of expressions, listed once and bound to
// the places of their parameters in a list of the names they were bound
// against: while a run's list has those names, the nodes take their values
// by place, without being listed again or looking a name up. Forget() once
// the expressions change.
class TVLRParamNodeBinding {
 public:
  void Forget();
  // As SetParamNodeValues(expressions, params).
  void SetValues(const TVLRExpressions& expressions, const TVLRSQLParams& params);

 private:
  static constexpr int32_t kSubQuery = -2;
  struct TBoundNode {
    TVLRExprNode* Node;
    TVLRExprNodeConst* Constant;  // null for a sub-query
    // The parameter's place, -1 for a name the list lacks, or kSubQuery.
    int32_t Place;
  };
  bool SameNames(const TVLRSQLParams& params) const;

  std::vector<TVLRExprNode*> FNodes;
  std::vector<TBoundNode> FBound;
  std::vector<WideString> FNames;
  bool FListed = false;
  bool FBoundToNames = false;
};

}  // namespace vlr
