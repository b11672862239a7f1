// TVLRAO: the execution protocol, parameters, re-execution and the hooks of
// correlated sub-queries.
#include <algorithm>
#include <atomic>
#include <utility>

#include "dbengine/components/vlr_table.h"
#include "dbengine/expressions/vlr_expr_node_const.h"
#include "dbengine/expressions/vlr_expr_node_field.h"
#include "dbengine/expressions/vlr_expr_node_text.h"
#include "dbengine/foundation/vlr_crc.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/sql/vlr_ao.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/rtl/sysutils.h"

namespace vlr {

namespace ao_execution {

// Plans on different threads add to this one counter, so it is atomic although a single plan is
// not thread-safe. Relaxed order is enough because no other data is published through it.
std::atomic<int64_t> gRestoredLinks{0};

}  // namespace ao_execution

// Only expressions still attached to a link or the filter are visited; those a materialization
// moved to FKeptExpressions are not. The visitor gets the live objects and, for a child's
// expression, that child rather than the operator the walk began at.
void TVLRAO::EnumerateExpressions(const TVLRExpressionVisitor& visit) {
  for (TVLRFieldLink& link : FFieldLinks) {
    if (link.Expr != nullptr) visit(*link.Expr, *this);
  }
  if (FFilterExpr != nullptr) visit(*FFilterExpr, *this);
  if (FLeftAO != nullptr) FLeftAO->EnumerateExpressions(visit);
  if (FRightAO != nullptr) FRightAO->EnumerateExpressions(visit);
}

// The walk covers the whole subtree, so this list also holds the nodes of the children's
// expressions. The pointers are not owned: they stay valid only as long as the expressions they
// live in.
void TVLRAO::CollectParamNodes() {
  EnumerateExpressions([this](TVLRExpression& expression, TVLRAO&) {
    std::vector<TVLRExprNode*> nodes;
    expression.ExtractAllParameterNodes(nodes);
    for (TVLRExprNode* node : nodes) {
      if (std::find(FParamNodes.begin(), FParamNodes.end(), node) == FParamNodes.end()) FParamNodes.push_back(node);
    }
  });
}

// A node already in node_list is skipped. Should node_list be this operator's own FParamNodes,
// every node is found there, so nothing is appended during the loop, and the test before clear()
// keeps the list from being emptied.
void TVLRAO::MoveParamNodes(std::vector<TVLRExprNode*>& node_list) {
  for (TVLRExprNode* node : FParamNodes) {
    if (std::find(node_list.begin(), node_list.end(), node) == node_list.end()) node_list.push_back(node);
  }
  if (&node_list != &FParamNodes) FParamNodes.clear();
  if (FLeftAO != nullptr) FLeftAO->MoveParamNodes(node_list);
  if (FRightAO != nullptr) FRightAO->MoveParamNodes(node_list);
}

// Changes no state. Gathered nodes come first, then those found only now: with a and b gathered
// and b and c found, the result is a, b, c.
std::vector<TVLRExprNode*> TVLRAO::AllParamNodes() {
  std::vector<TVLRExprNode*> nodes = FParamNodes;
  std::vector<TVLRExprNode*> found;
  EnumerateExpressions([&found](TVLRExpression& expression, TVLRAO&) { expression.ExtractAllParameterNodes(found); });
  for (TVLRExprNode* node : found) {
    if (std::find(nodes.begin(), nodes.end(), node) == nodes.end()) nodes.push_back(node);
  }
  return nodes;
}

void TVLRAO::Execute(bool is_root) {
  FIsRootAO = is_root;
  // The destructor runs on every way out, exceptions included, and reads FParametrized only then,
  // because the run below may still set it.
  struct TFreeIndexLists {
    TVLRAO& AO;
    ~TFreeIndexLists() {
      if (!AO.FParametrized) AO.FreeResultIndexLists();
    }
  } free_index_lists{*this};
  // Taken before the steps below can set FParametrized. A restored run skips PrepareRootExecution
  // and the filter's AssignAO; the restore itself rebinds only the links' expressions.
  const bool was_saved = FParametrized && FMaterializationDataSaved;
  if (was_saved) {
    RestoreMaterializationData();
  } else {
    if (FFilterExpr != nullptr) FFilterExpr->AssignAO(this);
    if (is_root) PrepareRootExecution();
  }
  // A running total (CUMSUM) counts this run's rows only.
  for (TVLRFieldLink& link : FFieldLinks) {
    if (link.Expr != nullptr) link.Expr->ResetRunningState();
  }
  if (FFilterExpr != nullptr) FFilterExpr->ResetRunningState();
  // Gathered at the first run, whether or not the tree is already kept for
  // runs again (a held statement's, a sub-query's).
  if (!FParamNodesCollected) {
    // This has to precede the children's runs and Materialize, which may release children and
    // expressions unless FParametrized tells them that the tree runs again.
    FParamNodesCollected = true;
    CollectParamNodes();
    if (!FParamNodes.empty()) FParametrized = true;
  }
  for (TVLRAO* child : {FLeftAO.get(), FRightAO.get()}) {
    if (child == nullptr) continue;
    // Copied before the child runs, since the child hands its own value down the same way; the
    // root's setting thus reaches every level.
    child->FRestartMaterialization = FRestartMaterialization;
    child->Execute(false);
    // A child kept for runs again makes its parent kept too, before the parent's Materialize
    // decides what to release.
    if (child->FParametrized) FParametrized = true;
    // Each child gathered its own list during its Execute. The root takes these over, dropping
    // those its own walk already found, and leaves the descendants' lists empty.
    if (is_root && !was_saved) child->MoveParamNodes(FParamNodes);
  }
  if (!FStreamed) Materialize();
}

// The same test picks the source of rows in Next, GetEof and GetRecordCount, so its outcome must
// not change in the middle of a scan. A materialized operator without a result table falls back to
// its own reading.
void TVLRAO::First() {
  if (FIsMaterialized && ResultDataset() != nullptr) {
    ResultDataset()->First();
  } else {
    InternalFirst();
  }
}

void TVLRAO::Next() {
  if (FIsMaterialized && ResultDataset() != nullptr) {
    ResultDataset()->Next();
  } else {
    InternalNext();
  }
}

bool TVLRAO::GetEof() {
  if (FIsMaterialized && ResultDataset() != nullptr) return ResultDataset()->Eof();
  return InternalEof();
}

// Moves the operator to its first row, so a scan in progress loses its place.
bool TVLRAO::HasRows() {
  First();
  return !GetEof();
}

int64_t TVLRAO::GetRecordCount() {
  if (FIsMaterialized && ResultDataset() != nullptr) return ResultDataset()->RecordCount();
  return InternalGetRecordCount();
}

void TVLRAO::LockTable(bool write_mode) {
  if (FLeftAO != nullptr) FLeftAO->LockTable(write_mode);
  if (FRightAO != nullptr) FRightAO->LockTable(write_mode);
}

void TVLRAO::UnlockTable() {
  if (FLeftAO != nullptr) FLeftAO->UnlockTable();
  if (FRightAO != nullptr) FRightAO->UnlockTable();
}

void TVLRAO::GetTableNames(TVLRBaseSession* session, TVLRWideStringList& table_names) {
  if (FLeftAO != nullptr) FLeftAO->GetTableNames(session, table_names);
  if (FRightAO != nullptr) FRightAO->GetTableNames(session, table_names);
}

// A non-root operator answers null even when it has a result table. Otherwise the caller owns the
// cursor returned.
std::unique_ptr<TVLRCursor> TVLRAO::ResetRootAOCursorInResultDataset() {
  if (!FIsRootAO || ResultDataset() == nullptr) return nullptr;
  return ResultDataset()->ResetHandle();
}

void TVLRAO::SetRestartMaterialization(bool value) {
  FRestartMaterialization = value;
  if (FLeftAO != nullptr) FLeftAO->SetRestartMaterialization(value);
  if (FRightAO != nullptr) FRightAO->SetRestartMaterialization(value);
}

// Covers this operator's links only, not the children's, and replaces any earlier save. The flag
// is set even with no links, so that the next parametrized Execute restores.
void TVLRAO::SaveMaterializationData() {
  FSavedFieldLinks.clear();
  for (const TVLRFieldLink& link : FFieldLinks) {
    TVLRFieldLink saved = link.CopyWithoutExpression();
    FSavedFieldLinks.push_back(std::move(saved));
  }
  FMaterializationDataSaved = true;
}

void TVLRAO::RestoreMaterializationData() {
  FIsMaterialized = false;
  // A successful set-aside leaves FResultDataset null, which is why Close is reached only when it
  // fails. A table source's dataset is left alone.
  if (!FIsAOTable && FResultDataset != nullptr && !SetAsideResultTable()) FResultDataset->Close();
  // The expressions stay the same objects: the parameter nodes are theirs.
  // The links are restored in place, their texts keeping their storage;
  // most come through a run as they were saved and are only compared.
  const size_t count = FSavedFieldLinks.size();
  // Sized before the links are cut back to the saved count, dropping links added since. With 3
  // links saved, 5 now and 2 expressions kept, the kept list is padded with nulls to 5 and the
  // links shrink to 3.
  FKeptExpressions.resize(std::max(FKeptExpressions.size(), FFieldLinks.size()));
  FFieldLinks.resize(count);
  int64_t restored = 0;
  for (size_t i = 0; i < count; ++i) {
    TVLRFieldLink& link = FFieldLinks[i];
    // An expression still on its link wins; a kept one is taken only where the link has none.
    if (link.Expr == nullptr && i < FKeptExpressions.size()) link.Expr = std::move(FKeptExpressions[i]);
    if (!link.SameWithoutExpression(FSavedFieldLinks[i])) {
      link.AssignWithoutExpression(FSavedFieldLinks[i]);
      ++restored;
    }
    if (link.Expr != nullptr) link.Expr->AssignAO(this);
  }
  FKeptExpressions.clear();
  if (restored > 0) ao_execution::gRestoredLinks.fetch_add(restored, std::memory_order_relaxed);
}

int64_t TVLRAO::RestoredLinkCount() { return ao_execution::gRestoredLinks.load(std::memory_order_relaxed); }

// ---- correlated sub-queries ----

bool TVLRAO::FindExternalFieldNodes() {
  // Nodes from every level of the subtree land in this operator's one list. The result tells
  // whether this call found any, whatever the list held before.
  bool found = false;
  EnumerateExpressions([&](TVLRExpression& expression, TVLRAO& owner) {
    if (expression.ExtractAllExternalFieldNodes(FExternalFieldNodes, &owner)) found = true;
  });
  // The outer columns belong to this operator now; the expression they came
  // from may go before they do (a filter the source's cursor takes whole).
  for (const TVLRExprNodePtr& node : FExternalFieldNodes.FieldNodes) node->SetParentExpr(nullptr);
  return found;
}

void TVLRAO::SetExternalFieldValues() {
  // The two lists are parallel: constant i stands for field node i.
  const size_t count = std::min(FExternalFieldNodes.FieldNodes.size(), FExternalFieldNodes.ConstNodes.size());
  for (size_t i = 0; i < count; ++i) {
    TVLRVariant* value = FExternalFieldNodes.FieldNodes[i]->GetDataValue();
    TVLRExprNodeConst* constant = FExternalFieldNodes.ConstNodes[i];
    // Without a value the constant must be set to null, or it would keep the previous outer row's:
    // after a row giving 7, a row giving none has to read as null, not 7.
    if (value == nullptr) {
      constant->Value().SetNull();
    } else {
      constant->SetDataValue(*value);
    }
  }
}

namespace ao_execution {

// 12432 naming an outer column and the table it was looked for in: the one
// written before it, else the outer table's.
[[noreturn]] void RaiseOuterFieldNotFound(const TVLRExprNode& node, IVLRAO* ao) {
  // The node's text serves as the name when the node is not a plain field.
  WideString field_name = GetExprNodeText(&node);
  WideString table_name;
  if (const auto* field = NodeAs<TVLRExprNodeField>(&node)) {
    field_name = field->FieldName();
    table_name = field->TableName();
  }
  // A table name written in the query wins, then the outer operator's alias, then its name. If ao
  // is no TVLRAO, the table name stays empty.
  if (const auto* outer = dynamic_cast<const TVLRAO*>(ao); table_name.empty() && outer != nullptr) {
    table_name = outer->TableAlias().empty() ? outer->TableName() : outer->TableAlias();
  }
  RaiseVLR(12432, SCannotFindFieldInTable, {field_name, table_name});
}

}  // namespace ao_execution

void TVLRAO::AssignExternalFieldNodes(IVLRAO* ao, bool outermost) {
  for (const TVLRExprNodePtr& node : FExternalFieldNodes.FieldNodes) {
    // Caught node by node, so one column that ao lacks does not keep the remaining nodes from
    // being bound. For the outermost query the first failure ends the loop, with the earlier nodes
    // already bound.
    try {
      node->AssignAO(ao);
    } catch (const Exception&) {
      // Unless a query further out may have the column, it is not there.
      if (outermost) ao_execution::RaiseOuterFieldNotFound(*node, ao);
    }
  }
}

void TVLRAO::CheckExternalFieldNodes(IVLRAO* ao) {
  for (const TVLRExprNodePtr& node : FExternalFieldNodes.FieldNodes) {
    if (!node->CanBeAssigned(ao)) ao_execution::RaiseOuterFieldNotFound(*node, ao);
  }
}

void TVLRAO::SetExternalFieldNodesCursor(TVLRCursor* cursor) {
  if (cursor == nullptr) return;
  // Computed once for the whole loop; comparing numbers first spares most nodes of other tables
  // the text comparison.
  const uint32_t table_crc = WideStringCRC32(cursor->TableName(), true);
  for (const TVLRExprNodePtr& node : FExternalFieldNodes.FieldNodes) {
    auto* field = NodeAs<TVLRExprNodeField>(node.get());
    // A CRC hit is confirmed by the name itself.
    if (field == nullptr || field->TableNameCRC() != table_crc || !AnsiSameText(field->TableName(), cursor->TableName())) {
      continue;
    }
    // A table of the same name opened by another session is not the one meant. Without a session
    // of its own the operator skips this test.
    if (LSession != nullptr && LSession != cursor->Session()) continue;
    try {
      field->AssignCursor(cursor);
    } catch (const Exception&) {
      // A column this cursor cannot bind is another table's.
    }
  }
}

void TVLRAO::SetExternalFieldNodesCursorBuffer(void* buffer) {
  // Unlike the cursor, the buffer is handed on without a test of table or session.
  for (const TVLRExprNodePtr& node : FExternalFieldNodes.FieldNodes) node->AssignCursorBuffer(buffer);
}

}  // namespace vlr
