// TVLRAOTable: reading the source, live or materialized results, the push
// of WHERE into the source's cursor, locks and re-execution.
#include <atomic>
#include <utility>

#include "dbengine/components/vlr_local_cursor.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/sql/vlr_ao_table.h"
#include "dbengine/sql/vlr_sql_messages.h"
#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_cursor.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"

namespace vlr {

namespace ao_table_execution {

std::atomic<int64_t> gFilterBindings{0};

}  // namespace ao_table_execution

TVLRTable* TVLRAOTable::ResultDataset() const {
  if (FResultDataset != nullptr) return FResultDataset.get();
  return FSourceDataset.get();
}

TVLRDataSet& TVLRAOTable::ReadDataset() const {
  if (FSourceDataset != nullptr) return *FSourceDataset;
  if (FSubQueryDataset != nullptr) return *FSubQueryDataset;
  return *FResultDataset;
}

void TVLRAOTable::InternalFirst() { ReadDataset().First(); }

bool TVLRAOTable::HasRows() {
  // First would list every row the source's filter takes, for the moves
  // that could follow; a search that stops at the first row answers alone.
  if (FIsMaterialized && FAnsweredFromSource && FResultDataset == nullptr && FSourceDataset != nullptr &&
      FSourceDataset->GetActive()) {
    if (auto* cursor = dynamic_cast<TVLRLocalCursor*>(FSourceDataset->Handle())) return cursor->HasVisibleRecord();
  }
  return TVLRAO::HasRows();
}

void TVLRAOTable::InternalNext() { ReadDataset().Next(); }

bool TVLRAOTable::InternalEof() { return ReadDataset().Eof(); }

int64_t TVLRAOTable::InternalGetRecordCount() { return ReadDataset().RecordCount(); }

void TVLRAOTable::LockTable(bool write_mode) {
  if (FTableLocked || FSourceDataset == nullptr) return;
  TVLRCursor* cursor = FSourceDataset->Handle();
  // Temporary tables belong to one session: nobody to keep out.
  if (cursor == nullptr || cursor->IsTemporaryTable()) return;
  FSourceDataset->LockTable(write_mode);
  FTableLocked = true;
  FTableLockedInWriteMode = write_mode;
}

void TVLRAOTable::UnlockTable() {
  if (!FTableLocked) return;
  FTableLocked = false;
  if (FSourceDataset != nullptr && FSourceDataset->Handle() != nullptr) {
    FSourceDataset->UnlockTable(FTableLockedInWriteMode);
  }
}

void TVLRAOTable::EnumerateExpressions(const TVLRExpressionVisitor& visit) {
  TVLRAO::EnumerateExpressions(visit);
  if (FSQLFilter != nullptr) visit(*FSQLFilter, *this);
}

void TVLRAOTable::GetTableNames(TVLRBaseSession* session, TVLRWideStringList& table_names) {
  // A sub-query's own run names and locks what it reads.
  if (session == nullptr || FTableName.empty()) return;
  const auto same = [](const AnsiString& a, const AnsiString& b) { return AnsiSameText(AnsiToWide(a), AnsiToWide(b)); };
  if (session->InMemory() != FInMemory || !same(session->SessionName(), FSessionName) ||
      !same(session->DatabaseName(), FDatabaseName)) {
    return;
  }
  table_names.Add(FTableName, true);
}

std::unique_ptr<TVLRCursor> TVLRAOTable::ResetRootAOCursorInResultDataset() {
  if (!FIsRootAO || ResultDataset() == nullptr) return nullptr;
  std::unique_ptr<TVLRCursor> cursor = ResultDataset()->ResetHandle();
  // A live result filters through the tree's WHERE; the cursor outlives
  // the tree (a view's processor goes once its cursor is out).
  if (cursor != nullptr && FSQLFilter != nullptr && cursor->SQLFilterExpression() == FSQLFilter.get()) {
    cursor->KeepSQLFilter(std::move(FSQLFilter));
  }
  return cursor;
}

void TVLRAOTable::SetRestartMaterialization(bool value) {
  TVLRAO::SetRestartMaterialization(value);
  if (value && FSourceDataset != nullptr && FSourceDataset->Handle() != nullptr) {
    FSourceDataset->Handle()->DisableRecordBitmap();
  }
}

void TVLRAOTable::RestoreMaterializationData() {
  TVLRAO::RestoreMaterializationData();
  if (FResultDataset != nullptr && !SetAsideResultTable()) {
    FResultDataset->Close();
    FResultDataset.reset();
  }
  if (FSourceDataset == nullptr) return;
  if (!FSourceDataset->GetActive()) FSourceDataset->Open();
  RestoreSourceFilter();
  FSourceDataset->Handle()->DisableRecordBitmap();
}

void TVLRAOTable::RestoreSourceFilter() {
  if (FSQLFilter != nullptr && FSourceDataset->Handle()->SQLFilterExpression() == FSQLFilter.get()) {
    if (TVLRExprNode* root = FSQLFilter->RootExprNode(); root != nullptr) root->PrepareConstTypes();
    return;
  }
  BindSourceFilter();
}

void TVLRAOTable::BindSourceFilter() {
  if (FSQLFilter != nullptr) ao_table_execution::gFilterBindings.fetch_add(1, std::memory_order_relaxed);
  FSourceDataset->SetSQLFilter(FSQLFilter.get());
}

int64_t TVLRAOTable::FilterBindingCount() {
  return ao_table_execution::gFilterBindings.load(std::memory_order_relaxed);
}

bool TVLRAOTable::RerunInPlace() {
  if (!FIsMaterialized || !FAnsweredFromSource || FResultDataset != nullptr || FSubQueryDataset != nullptr ||
      FSourceDataset == nullptr || !FSourceDataset->GetActive() || FSourceDataset->Handle() == nullptr ||
      FFilterExpr != nullptr) {
    return false;
  }
  for (const TVLRFieldLink& link : FFieldLinks) {
    if (link.Expr != nullptr) return false;
  }
  if (FSQLFilter != nullptr) {
    // The outer values were just copied into the filter's constants.
    if (FSourceDataset->Handle()->SQLFilterExpression() != FSQLFilter.get()) return false;
    if (TVLRExprNode* root = FSQLFilter->RootExprNode(); root != nullptr) root->PrepareConstTypes();
  }
  FSourceDataset->Handle()->DisableRecordBitmap();
  return true;
}

void TVLRAOTable::PushFilterToSource() {
  if (FFilterExpr == nullptr) return;
  FSQLFilter = FFilterExpr->ExtractFilterConditionsAssignedToSourceDataset(this);
  if (FSQLFilter != nullptr) BindSourceFilter();
  if (FFilterExpr->IsEmpty()) FFilterExpr.reset();
}

bool TVLRAOTable::IsMaterializationRequired() {
  bool required = FIsRootAO && !FRequestLive;
  if (FTopRowCount >= 0 || FSourceDataset->Handle()->VisibleFieldDefs().Count() < FieldCount() || FDistinctApplied ||
      !FResultTableName.empty() || FFilterExpr != nullptr) {
    required = true;
  }
  if (FResultIndexWanted && !FResultIndexColumns.empty()) {
    TVLRWideStringList fields(0, 100, 10);
    TVLRWideStringList directions(0, 100, 10);
    TVLRWideStringList case_rules(0, 100, 10);
    for (const TVLRResultIndexColumn& column : FResultIndexColumns) {
      fields.Add(GetFieldName(column.LinkNo, false));
      directions.Add(column.Descending ? u"DESC" : u"ASC");
      case_rules.Add(column.CaseInsensitive ? u"NO_CASE" : u"CASE");
    }
    const WideString index_name = FSourceDataset->FindIndex(fields, directions, case_rules);
    if (index_name.empty()) return true;
    FSourceDataset->SetIndexName(index_name);
    // The source reads in the order asked: the result needs no index.
    if (!FParametrized) FreeResultIndexLists();
  }
  return required;
}

void TVLRAOTable::Materialize() {
  if (FIsMaterialized) return;
  FAnsweredFromSource = false;
  if (FSubQueryDataset != nullptr) {
    // A later run of the tree runs the query again with its values.
    if (FMaterializationDataSaved && LQueryParams != nullptr) OpenSubQuery([] {});
    // A sub-query's rows are copied: its filter, order and columns apply
    // while they are.
    TVLRAO::Materialize();
    for (TVLRFieldLink& link : FFieldLinks) {
      if (link.Dataset == FSubQueryDataset.get()) link.Dataset = nullptr;
    }
    if (!FParametrized) FSubQueryDataset.reset();
    FIsMaterialized = true;
    return;
  }
  if (!FSourceDataset->GetActive()) {
    FSourceDataset->Open();
    BindSourceFilter();
  }
  if (FSourceDataset->GetCaseInsensitive() != FCaseInsensitive) FSourceDataset->SetCaseInsensitive(FCaseInsensitive);
  if (!FResultIndexName.empty()) {
    TIndexDefs& index_defs = FSourceDataset->IndexDefs();
    index_defs.Update();
    if (index_defs.IndexOf(FResultIndexName) < 0) {
      RaiseVLR(11667, SSqlIndexDoesNotExist, {FResultIndexName, FSourceDataset->Handle()->TableName()});
    }
    FSourceDataset->SetIndexName(FResultIndexName);
  }
  if (FResultFieldsOrder.ItemCount() == 0) {
    // An input of a join serves its visible columns under their names.
    TakeVisibleLinksAsOutput();
    for (int32_t i = 0; i < FResultFieldsOrder.ItemCount(); ++i) {
      TVLRFieldLink& link = MutableFieldLink(FResultFieldsOrder.Items(i));
      if (link.DisplayName.empty()) link.DisplayName = link.FieldName;
    }
  }
  if (!FRestartMaterialization) {
    PushFilterToSource();
    FMaterializationRequired = IsMaterializationRequired();
  }
  if (FFirstRowDecides && FFilterExpr == nullptr && !IsTopSet() && FResultTableName.empty()) {
    AnswerFromSource();
    return;
  }
  if (FMaterializationRequired) {
    TVLRAO::Materialize();
    FinishTableSource(false);
    return;
  }
  struct TFinishLive {
    TVLRAOTable& AO;
    ~TFinishLive() { AO.FinishTableSource(true); }
  } finish{*this};
  ServeLive();
}

void TVLRAOTable::AnswerFromSource() {
  TVLRCursor& cursor = *FSourceDataset->Handle();
  // Only the first row is read: no bitmap of every row the filter takes.
  cursor.DisableRecordBitmap();
  bool computed = false;
  for (int32_t i = 0; i < FResultFieldsOrder.ItemCount() && !computed; ++i) {
    computed = FieldLink(FResultFieldsOrder.Items(i)).Expr != nullptr;
  }
  if (computed) {
    // The first row's computed columns are evaluated as a copy would: one
    // that fails fails the query.
    FSourceDataset->First();
    if (!FSourceDataset->Eof()) {
      TVLRVariant value;
      for (int32_t i = 0; i < FResultFieldsOrder.ItemCount(); ++i) {
        GetFieldValue(value, FResultFieldsOrder.Items(i), false, true);
      }
    }
  }
  if (FParametrized && !FMaterializationDataSaved) SaveMaterializationData();
  FIsMaterialized = true;
  FAnsweredFromSource = true;
}

void TVLRAOTable::ServeLive() {
  // The output columns are known here: Materialize took the visible links
  // for an operator without a select list.
  TVLRWideStringList names(0, 100, 10);
  TVLRWideStringList display_names(0, 100, 10);
  for (int32_t i = 0; i < FResultFieldsOrder.ItemCount(); ++i) {
    const int32_t link_no = FResultFieldsOrder.Items(i);
    const TVLRFieldLink& link = FieldLink(link_no);
    if (link.IsHidden) {
      RaiseVLR(11498, SSqlCannotAccessHiddenField, {FTableName, link.FieldName, link.DisplayName, link_no});
    }
    if (link.DisplayName.empty()) RaiseVLR(11500, SSqlEmptyFieldDisplayName, {FTableName, link.FieldName, link_no});
    names.Add(GetFieldName(link_no, false));
    display_names.Add(link.DisplayName);
  }
  FSourceDataset->First();
  if (FReadByColumnNumbers) return;
  // Columns made anew are read again; the rows seen stay those of the first
  // read otherwise.
  if (names.Count() > 0 && FSourceDataset->ApplyProjection(names, display_names)) {
    FSourceDataset->Handle()->DisableRecordBitmap();
    FSourceDataset->First();
  }
}

void TVLRAOTable::FinishTableSource(bool live) {
  FLive = live;
  if (live) {
    if (FParametrized && !FMaterializationDataSaved) SaveMaterializationData();
    // The links keep reading the source by its field numbers: it is the
    // result now.
    for (int32_t i = 0; i < FResultFieldsOrder.ItemCount(); ++i) {
      TVLRFieldLink& link = MutableFieldLink(FResultFieldsOrder.Items(i));
      link.AO = nullptr;
      link.Dataset = FSourceDataset.get();
    }
  } else {
    UnlockTable();
    if (!FParametrized && FSourceDataset != nullptr) {
      if (FSourceDataset->GetActive()) FSourceDataset->SetSQLFilter(nullptr);
      for (TVLRFieldLink& link : FFieldLinks) {
        if (link.Dataset == FSourceDataset.get()) link.Dataset = nullptr;
      }
      FSourceDataset.reset();
      FSQLFilter.reset();
    }
  }
  FIsMaterialized = true;
}

void TVLRAOTable::ReleaseSourcesBeforeCopy() {
  UnlockTable();
  if (FSourceDataset != nullptr && FSourceDataset->GetActive()) {
    FSourceDataset->SetSQLFilter(nullptr);
    FSourceDataset->Close();
  }
}

}  // namespace vlr
