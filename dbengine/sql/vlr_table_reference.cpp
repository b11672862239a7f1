/*
 * Builds, copies and binds the tree of table references behind a FROM clause. MakeJoin grows the
 * tree by pushing the current node down to the left, Assign clones a tree so that no node is
 * shared with its source, and UpdateExpressionParams walks it to rebind conditions and fill in
 * session defaults. Each node owns both its sides, so the two walks recurse until a side is null.
 */
#include "dbengine/sql/vlr_table_reference.h"

#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/sql/vlr_fields.h"
#include "dbengine/sql/vlr_sql_messages.h"
#include "dbengine/tables/vlr_base_session.h"

namespace vlr {

TVLRTableReference::TVLRTableReference() = default;

// Defined here because the unique_ptr members can only delete complete types, which the header
// merely forward-declares.
TVLRTableReference::~TVLRTableReference() = default;

// The object itself becomes the root, so pointers to it stay valid: for A JOIN B JOIN C, the
// second call leaves A JOIN B on the left and C on the right.
void TVLRTableReference::MakeJoin(std::unique_ptr<TVLRTableReference> right_node, TVLRJoinType join_type,
                                  bool is_natural, std::unique_ptr<TVLRWideStringList> fields,
                                  std::unique_ptr<TVLRExpression> on_condition) {
  auto left = std::make_unique<TVLRTableReference>();
  left->TableType = TableType;
  left->SessionName = std::move(SessionName);
  left->DatabaseName = std::move(DatabaseName);
  left->TableName = std::move(TableName);
  left->SubQuerySQL = std::move(SubQuerySQL);
  left->Params = std::move(Params);
  left->Pseudonym = std::move(Pseudonym);
  left->InMemory = InMemory;
  left->NaturalJoin = NaturalJoin;
  left->JoinType = JoinType;
  left->LeftTable = std::move(LeftTable);
  left->RightTable = std::move(RightTable);
  left->UsingFields = std::move(UsingFields);
  left->SearchCondition = std::move(SearchCondition);
  left->SystemTable = SystemTable;
  // A moved-from string has unspecified contents, so each is cleared; the moved unique_ptr members
  // are already null.
  SessionName.clear();
  DatabaseName.clear();
  TableName.clear();
  SubQuerySQL.clear();
  Pseudonym.clear();
  InMemory = false;
  SystemTable = false;
  TableType = attJoinedTable;
  LeftTable = std::move(left);
  RightTable = std::move(right_node);
  JoinType = join_type;
  NaturalJoin = is_natural;
  UsingFields = std::move(fields);
  SearchCondition = std::move(on_condition);
}

void TVLRTableReference::Assign(const TVLRTableReference* source) {
  if (source == nullptr) RaiseVLR(12189, SSqlNilPointerOccured);
  // Otherwise the resets below would destroy the parts about to be copied.
  if (source == this) return;
  TableType = source->TableType;
  SessionName = source->SessionName;
  DatabaseName = source->DatabaseName;
  TableName = source->TableName;
  SubQuerySQL = source->SubQuerySQL;
  Params.reset();
  if (source->Params != nullptr) Params = std::make_unique<TParams>(*source->Params);
  Pseudonym = source->Pseudonym;
  InMemory = source->InMemory;
  NaturalJoin = source->NaturalJoin;
  JoinType = source->JoinType;
  SystemTable = source->SystemTable;
  LeftTable.reset();
  if (source->LeftTable != nullptr) {
    LeftTable = std::make_unique<TVLRTableReference>();
    LeftTable->Assign(source->LeftTable.get());
  }
  RightTable.reset();
  if (source->RightTable != nullptr) {
    RightTable = std::make_unique<TVLRTableReference>();
    RightTable->Assign(source->RightTable.get());
  }
  UsingFields.reset();
  if (source->UsingFields != nullptr) {
    UsingFields = std::make_unique<TVLRWideStringList>(0, 100, 10);
    UsingFields->Assign(source->UsingFields.get());
  }
  SearchCondition = CopyExpression(source->SearchCondition.get());
}

void TVLRTableReference::UpdateExpressionParams(TVLRStoredFunction* stored_function, TVLRBaseSession* session,
                                                TVLRSQLParams* params) {
  if (LeftTable != nullptr) LeftTable->UpdateExpressionParams(stored_function, session, params);
  if (RightTable != nullptr) RightTable->UpdateExpressionParams(stored_function, session, params);
  RebindExpression(SearchCondition.get(), stored_function, session, params);
  // Without a session the conditions are still rebound, but the names and InMemory stay as they
  // were.
  if (session == nullptr) return;
  SessionName = session->SessionName();
  // A reference not in memory takes flag and database name together from the session, replacing
  // any name it had; one already in memory keeps its name unless empty.
  if (!InMemory) {
    InMemory = session->InMemory();
    DatabaseName = session->DatabaseName();
  }
  if (DatabaseName.empty()) DatabaseName = session->DatabaseName();
}

}  // namespace vlr
