// TVLRAO: materialization into result tables. The rows an operator produces
// are copied into a table of the temporary database (or the named table of
// SELECT ... INTO): filtered, told apart for DISTINCT, cut by TOP, and put in
// ORDER BY order by an index on the result table instead of a sort.
#include <utility>

#include "dbengine/components/vlr_adv_field_def.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/sql/vlr_ao.h"
#include "dbengine/sql/vlr_distinct_row_set.h"
#include "dbengine/sql/vlr_sql_messages.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_field_def.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"

namespace vlr {

namespace vlr_ao_materialize {

// An auto-increment column of a result holds plain numbers of its type.
TVLRAdvancedFieldType PlainFieldType(TVLRAdvancedFieldType type) {
  if (!IsAutoIncAdvancedFieldType(type)) return type;
  const TVLRBaseFieldType base = AdvancedFieldTypeToBaseFieldType(type);
  for (const TSQLFieldType& row : SQLFieldTypes) {
    if (row.BaseFieldType == base && !IsAutoIncAdvancedFieldType(row.AdvancedFieldType)) return row.AdvancedFieldType;
  }
  return type;
}

WideString JoinNames(const std::vector<WideString>& names) {
  WideString joined;
  for (const WideString& name : names) {
    if (!joined.empty()) joined += u";";
    joined += name;
  }
  return joined;
}

}  // namespace vlr_ao_materialize

// ---- ORDER BY ----

int32_t TVLRAO::FindOrderByLink(const TVLRSortSpecification& item) {
  if (!item.ColumnName.empty()) {
    TVLRIntegerArray found(0, 16, 4096);
    if (FieldExists(item.ColumnName, item.TableName, !FIsAOGroupBy, &found, false) == 0 || found.ItemCount() == 0) {
      RaiseVLR(30195, SSqlOrderByColumnNotFound, {item.ColumnName});
    }
    return found.Items(0);
  }
  // Numbers count the output columns from 1; 0 names none of them.
  if (item.ColumnNumber < 1 || item.ColumnNumber > FResultFieldCount) {
    RaiseVLR(11666, SSqlInvalidOrderByFieldNumber, {item.ColumnNumber - 1, FResultFieldCount});
  }
  return FResultFieldsOrder.Items(item.ColumnNumber - 1);
}

void TVLRAO::SetOrderBy(const TVLRSortSpecifications& specifications, int32_t count, WideStringView index_name) {
  FActivateIndexAfterMaterialize = true;
  if (!index_name.empty()) {
    FResultIndexName = WideString(index_name);
    return;
  }
  FResultIndexWanted = true;
  FResultIndexColumns.clear();
  for (int32_t i = 0; i < count && i < static_cast<int32_t>(specifications.size()); ++i) {
    const TVLRSortSpecification& item = specifications[static_cast<size_t>(i)];
    const int32_t link_no = FindOrderByLink(item);
    AddOrderByField(link_no);
    TVLRResultIndexColumn column;
    column.LinkNo = link_no;
    column.Name = GetResultTableFieldName(link_no);
    column.Descending = item.Descending;
    column.CaseInsensitive = item.CaseInsensitive;
    FResultIndexColumns.push_back(std::move(column));
  }
}

void TVLRAO::OrderRowsByLinks(const TVLRIntegerArray& link_numbers) {
  FActivateIndexAfterMaterialize = true;
  FResultIndexWanted = true;
  FResultIndexColumns.clear();
  for (int32_t i = 0; i < link_numbers.ItemCount(); ++i) {
    const int32_t link_no = link_numbers.Items(i);
    MutableFieldLink(link_no).IsHidden = false;
    TVLRResultIndexColumn column;
    column.LinkNo = link_no;
    column.Name = GetResultTableFieldName(link_no);
    FResultIndexColumns.push_back(std::move(column));
  }
}

void TVLRAO::AddOrderByField(int32_t link_no) {
  TVLRFieldLink& link = MutableFieldLink(link_no);
  if (link.DisplayName.empty()) link.DisplayName = link.FieldName;
  if (FResultFieldsOrder.IsValueExists(link_no)) return;
  link.IsHidden = false;
  FResultFieldsOrder.Append(link_no);
}

WideString TVLRAO::GetResultTableFieldName(int32_t link_no) const {
  // The result table names its columns by their output names, aliases
  // included, so the index must too.
  const TVLRFieldLink& link = FieldLink(link_no);
  return link.DisplayName.empty() ? link.FieldName : link.DisplayName;
}

void TVLRAO::FreeResultIndexLists() {
  FResultIndexWanted = false;
  FResultIndexColumns.clear();
}

// ---- the fill ----

void TVLRAO::TakeVisibleLinksAsOutput() {
  for (int32_t i = 0; i < FieldCount(); ++i) {
    if (!FieldLink(i).IsHidden) FResultFieldsOrder.Append(i);
  }
  // An input of a join whose columns nobody reads still has rows to count.
  if (FResultFieldsOrder.ItemCount() == 0 && FieldCount() > 0) {
    MutableFieldLink(0).IsHidden = false;
    FResultFieldsOrder.Append(0);
  }
  FResultFieldCount = FResultFieldsOrder.ItemCount();
}

void TVLRAO::Materialize() {
  if (FIsMaterialized) return;
  try {
    PrepareMaterialization();
    CreateResultTable();
    FillResultTable();
    if (FParametrized && !FMaterializationDataSaved) SaveMaterializationData();
    CompleteMaterialization();
  } catch (...) {
    ReleaseMaterializationBuffers();
    throw;
  }
  ReleaseMaterializationBuffers();
}

bool TVLRAO::NeedsCopyToResultTable() const {
  // A named result is always filled through a temporary table: the named
  // table may be the one being read (SELECT * INTO t FROM t).
  return !FResultTableName.empty();
}

void TVLRAO::PrepareMaterialization() {
  if (FDistinctApplied) ChooseDistinctAlgorithm();
  FFieldValue = std::make_unique<TVLRVariant>();
  if (FResultFieldsOrder.ItemCount() == 0) TakeVisibleLinksAsOutput();
  FDistinctFieldValues.clear();
  if (FDistinctAlgorithm != adaNone) {
    for (int32_t i = 0; i < FResultFieldsOrder.ItemCount(); ++i) {
      FDistinctFieldValues.push_back(std::make_unique<TVLRVariant>());
    }
  }
  if (FDistinctAlgorithm == adaByRecordHash || FDistinctAlgorithm == adaBySourceIndex) {
    FDistinctRows = std::make_unique<TVLRDistinctRowSet>(FCaseInsensitive);
  }
  FCandidateNo = 0;
  FTopApplied = IsTopSet();
  FTopInside = FTopApplied && !FResultIndexWanted;
  FApplyTopWillCopyToResultTable = NeedsCopyToResultTable();
}

std::unique_ptr<TVLRTable> TVLRAO::NewResultTable(bool named) const {
  auto table = std::make_unique<TVLRTable>();
  if (named) {
    table->SetInMemory(FResultInMemory);
    table->SetDatabaseName(FResultDatabaseName);
    table->SetTableName(FResultTableName);
  } else {
    table->SetInMemory(false);
    table->SetTemporary(true);
  }
  table->SetCaseInsensitive(FCaseInsensitive);
  return table;
}

void TVLRAO::CreateResultTable() {
  // A tree run again closed its last result already.
  if (FResultDataset != nullptr && FResultDataset->GetActive()) {
    FResultDataset->SetSQLFilter(nullptr);
    FResultDataset->Close();
  }
  FResultDataset = NewResultTable(!FResultTableName.empty() && !FApplyTopWillCopyToResultTable);
  TVLRAdvFieldDefs& defs = FResultDataset->AdvFieldDefs();
  defs.Clear();
  for (int32_t i = 0; i < FResultFieldsOrder.ItemCount(); ++i) {
    const int32_t link_no = FResultFieldsOrder.Items(i);
    TVLRFieldLink& link = MutableFieldLink(link_no);
    const WideString base_name = link.DisplayName.empty() ? link.FieldName : link.DisplayName;
    WideString name = base_name;
    // A second column of one name is named after its table, a third and
    // later ones get a counter as well.
    for (int32_t clash = 0; defs.IndexOf(name) >= 0; ++clash) {
      const WideString& table = link.TableAlias.empty() ? link.TableName : link.TableAlias;
      name = table + u"_" + base_name;
      if (clash > 0) name += u"_" + IntToStr(clash);
    }
    if (name != base_name) {
      link.DisplayName = name;
      for (TVLRResultIndexColumn& column : FResultIndexColumns) {
        if (column.LinkNo == link_no) column.Name = name;
      }
    }
    TVLRAdvFieldDef& def = defs.Add(name, vlr_ao_materialize::PlainFieldType(link.FieldType), link.FieldSize, false);
    def.BlobCompressionAlgorithm = static_cast<TCompressionAlgorithm>(link.BLOBCompressionAlgorithm);
    def.BlobCompressionMode = link.BLOBCompressionMode;
    if (link.BLOBBlockSize > 0) def.BlobBlockSize = link.BLOBBlockSize;
  }
  if (FResultIndexWanted && !FResultIndexColumns.empty()) {
    std::vector<WideString> fields;
    std::vector<WideString> descending;
    std::vector<WideString> case_insensitive;
    for (const TVLRResultIndexColumn& column : FResultIndexColumns) {
      fields.push_back(column.Name);
      if (column.Descending) descending.push_back(column.Name);
      if (column.CaseInsensitive) case_insensitive.push_back(column.Name);
    }
    TIndexDefs& index_defs = FResultDataset->IndexDefs();
    index_defs.Clear();
    WideString index_name;
    do {
      index_name = u"TEMPORARY_TABLE_INDEX_" + AnsiToWide(GenerateUniqueName(""));
    } while (index_defs.IndexOf(index_name) >= 0);
    TIndexDef& index = index_defs.Add(index_name, vlr_ao_materialize::JoinNames(fields), {});
    index.DescFields = vlr_ao_materialize::JoinNames(descending);
    index.CaseInsFields = vlr_ao_materialize::JoinNames(case_insensitive);
  }
  FResultDataset->CreateTable();
  FResultDataset->Open();
}

void TVLRAO::FillResultTable() {
  int64_t appended = 0;
  First();
  while (!GetEof()) {
    if (FTopInside && FTopRowCount >= 0 && appended >= FTopRowCount) break;
    if (IsRecordAccepted() && AppendResultRecord()) {
      ++appended;
      if (FFirstRowDecides && !FTopApplied && !FApplyTopWillCopyToResultTable) break;
    }
    Next();
  }
}

bool TVLRAO::AppendResultRecord() {
  const int32_t count = FResultFieldsOrder.ItemCount();
  if (FDistinctAlgorithm == adaByRecordHash) {
    std::vector<const TVLRVariant*> values;
    for (int32_t i = 0; i < count; ++i) {
      TVLRVariant& value = *FDistinctFieldValues[static_cast<size_t>(i)];
      GetFieldValue(value, FResultFieldsOrder.Items(i), false, true);
      if (i < FResultFieldCount) values.push_back(&value);
    }
    // Only the visible columns decide: those added for ORDER BY do not.
    if (!FDistinctRows->Add(values)) return false;
  }
  if (FTopInside && FFirstRowNo >= 0) {
    ++FCandidateNo;
    if (FCandidateNo < FFirstRowNo) return false;
  }
  FResultDataset->Append();
  for (int32_t i = 0; i < count; ++i) {
    TVLRVariant* value = FFieldValue.get();
    if (FDistinctAlgorithm == adaByRecordHash) {
      value = FDistinctFieldValues[static_cast<size_t>(i)].get();
    } else {
      GetFieldValue(*value, FResultFieldsOrder.Items(i), false, true);
    }
    FResultDataset->SetFieldValue(*value, i, true);
  }
  FResultDataset->Post();
  return true;
}

void TVLRAO::CompleteMaterialization() {
  if (FResultIndexWanted && FActivateIndexAfterMaterialize && !FResultIndexColumns.empty()) {
    TIndexDefs& index_defs = FResultDataset->IndexDefs();
    index_defs.SetUpdated(false);
    index_defs.Update();
    if (index_defs.Count() != 1) RaiseVLR(11385, SSqlInvalidIndexCount, {index_defs.Count()});
    // A copy: choosing the index reads the definitions again.
    const WideString index_name = index_defs.Items(0).Name;
    FResultDataset->SetIndexName(index_name);
  }
  const int32_t output_count = FResultFieldsOrder.ItemCount();
  if (FResultFieldCount > 0 && FResultFieldCount < output_count) {
    TVLRWideStringList names(0, 100, 10);
    for (int32_t i = 0; i < FResultFieldCount; ++i) names.Add(GetResultFieldName(FResultFieldsOrder.Items(i)));
    FResultDataset->ApplyProjection(names, names);
  }
  if (FApplyTopWillCopyToResultTable) {
    if (!FTopApplied || FTopInside) {
      FFirstRowNo = 1;
      FTopRowCount = -1;
    }
    ReleaseSourcesBeforeCopy();
    CopyTopRows();
  } else if (FTopApplied && !FTopInside) {
    CopyTopRows();
  }
  FIsMaterialized = true;
  ReleaseChildren();
}

void TVLRAO::CopyTopRows() {
  std::unique_ptr<TVLRTable> target = NewResultTable(FApplyTopWillCopyToResultTable);
  TVLRCursor& source_cursor = *FResultDataset->Handle();
  const TVLRFieldDefs& visible = source_cursor.VisibleFieldDefs();
  TVLRAdvFieldDefs& defs = target->AdvFieldDefs();
  for (int32_t i = 0; i < visible.Count(); ++i) {
    const TVLRFieldDef& field = *visible.GetDef(i);
    TVLRAdvFieldDef& def = defs.Add(field.Name(), field.AdvancedFieldType(), field.FieldSize(), false);
    def.BlobCompressionAlgorithm = static_cast<TCompressionAlgorithm>(field.BLOBCompressionAlgorithm());
    def.BlobCompressionMode = field.BLOBCompressionMode();
    if (field.BLOBBlockSize() > 0) def.BlobBlockSize = field.BLOBBlockSize();
  }
  target->CreateTable();
  target->Open();
  int64_t row_no = 0;
  int64_t copied = 0;
  TVLRVariant value;
  for (FResultDataset->First(); !FResultDataset->Eof(); FResultDataset->Next()) {
    if (FTopRowCount >= 0 && copied >= FTopRowCount) break;
    if (++row_no < FFirstRowNo) continue;
    target->Append();
    for (int32_t i = 0; i < visible.Count(); ++i) {
      FResultDataset->GetFieldValue(value, i, false, false);
      target->SetFieldValue(value, i, true);
    }
    target->Post();
    ++copied;
  }
  FResultDataset->Close();
  FResultDataset = std::move(target);
  FResultDataset->First();
}

void TVLRAO::ReleaseSourcesBeforeCopy() {
  if (FLeftAO != nullptr) FLeftAO->ReleaseSourcesBeforeCopy();
  if (FRightAO != nullptr) FRightAO->ReleaseSourcesBeforeCopy();
}

void TVLRAO::ReleaseMaterializationBuffers() {
  FFieldValue.reset();
  FDistinctFieldValues.clear();
  FDistinctRows.reset();
}

void TVLRAO::ReleaseChildren() {
  const bool repoint = !FIsRootAO || FSubQuery;
  FKeptExpressions.resize(FFieldLinks.size());
  int32_t repointed = 0;
  for (size_t i = 0; i < FFieldLinks.size(); ++i) {
    TVLRFieldLink& link = FFieldLinks[i];
    if (link.Expr != nullptr) {
      if (FParametrized) {
        FKeptExpressions[i] = std::move(link.Expr);
      } else {
        link.Expr.reset();
      }
    }
    if (repoint) {
      if (link.IsHidden) continue;
      const int32_t position = FResultFieldsOrder.IndexOf(static_cast<int32_t>(i));
      link.Dataset = FResultDataset.get();
      link.FieldNo = position >= 0 ? position : repointed;
      link.AO = nullptr;
      link.IsExpression = false;
      ++repointed;
    }
  }
  if (!FParametrized) {
    FLeftAO.reset();
    FRightAO.reset();
  }
}

}  // namespace vlr
