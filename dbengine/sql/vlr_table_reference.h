// TVLRTableReference: one entry of a FROM clause: a table, a sub-query text
// or a join of two references, which own their sides.
//
// Not thread-safe: it belongs to one statement.
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/expressions/vlr_ao_interface.h"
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
