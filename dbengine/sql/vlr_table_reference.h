// TVLRTableReference: one entry of a FROM clause: a table, a sub-query text
// or a join of two references, which own their sides.
//
// Not thread-safe: it belongs to one statement.
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/expressions/vlr_ao_interface.h"
#include "platform/db/params.h"
#include "platform/rtl/types.h"

namespace vlr {

class TVLRBaseSession;
class TVLRExpression;
class TVLRSQLParams;
class TVLRStoredFunction;
class TVLRWideStringList;

// The kinds of reference (one byte: DO NOT REORDER).
enum TVLRTableType : uint8_t { attTable, attJoinedTable, attSubQuery };

class TVLRTableReference {
 public:
  TVLRTableReference();
  ~TVLRTableReference();
  TVLRTableReference(const TVLRTableReference&) = delete;
  TVLRTableReference& operator=(const TVLRTableReference&) = delete;

  // Turns this reference into the join of a reference holding its current
  // fields (left) and right_node (right): chains grow to the left.
  void MakeJoin(std::unique_ptr<TVLRTableReference> right_node, TVLRJoinType join_type, bool is_natural,
                std::unique_ptr<TVLRWideStringList> fields, std::unique_ptr<TVLRExpression> on_condition);
  // A deep copy of source: 12189 for null.
  void Assign(const TVLRTableReference* source);
  // Both sides, then the ON condition take the routine, session and
  // parameters; the names take the session's defaults.
  void UpdateExpressionParams(TVLRStoredFunction* stored_function, TVLRBaseSession* session, TVLRSQLParams* params);

  TVLRTableType TableType = attTable;
  AnsiString SessionName;
  AnsiString DatabaseName;
  WideString TableName;
  WideString SubQuerySQL;
  // A sub-query's copy of the statement's query parameters (null without).
  std::unique_ptr<TParams> Params;
  WideString Pseudonym;
  bool InMemory = false;
  bool NaturalJoin = false;
  TVLRJoinType JoinType = ajtInner;
  std::unique_ptr<TVLRTableReference> LeftTable;
  std::unique_ptr<TVLRTableReference> RightTable;
  std::unique_ptr<TVLRWideStringList> UsingFields;
  std::unique_ptr<TVLRExpression> SearchCondition;
  bool SystemTable = false;
};

}  // namespace vlr
