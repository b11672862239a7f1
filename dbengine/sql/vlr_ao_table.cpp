#include "dbengine/sql/vlr_ao_table.h"

#include <utility>

#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/sql/vlr_sql_messages.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_field_def.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

namespace vlr {

TVLRAOTable::TVLRAOTable(TVLRBaseSession* session, TVLRSQLParams* params, AnsiStringView database_name,
                         AnsiStringView session_name, WideStringView table_name, WideStringView table_alias,
                         bool in_memory, bool request_live)
    : TVLRAO(session, params, table_name, table_alias, nullptr, nullptr),
      FSourceDataset(std::make_unique<TVLRTable>()),
      FInMemory(in_memory),
      FSessionName(session_name),
      FDatabaseName(database_name) {
  FRequestLive = request_live;
  FIsAOTable = true;
  OpenSource(table_name);
  AddSourceFieldLinks();
}

TVLRAOTable::~TVLRAOTable() = default;

void TVLRAOTable::OpenSource(WideStringView table_name) {
  FSourceDataset->SetInMemory(FInMemory);
  FSourceDataset->SetDatabaseName(FDatabaseName);
  FSourceDataset->SetSessionName(FSessionName);
  FSourceDataset->SetTableName(table_name);
  FSystemTable = FSourceDataset->IsSystemTable();
  if (FInMemory && !FSystemTable && !FSourceDataset->Exists()) {
    RaiseVLR(11505, SSqlTableDoesNotExist, {WideString(table_name)});
  }
  try {
    FSourceDataset->Open();
  } catch (const Exception& e) {
    RaiseVLR(10303, SSqlCannotOpenTableOrSubQuery,
             {WideString(table_name), AnsiToWide(FDatabaseName), AnsiToWide(FSessionName),
              WideString(FInMemory ? u"True" : u"False"), WideString(), e.Message()});
  }
}

void TVLRAOTable::AddSourceFieldLinks() {
  const TVLRFieldDefs& defs = FSourceDataset->Handle()->FieldDefs();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const TVLRFieldDef& def = *defs.GetDef(i);
    TVLRFieldLink link;
    link.FieldName = def.Name();
    link.OriginalFieldName = def.Name();
    link.TableName = FTableName;
    link.TableAlias = FTableAlias;
    link.FieldType = def.AdvancedFieldType();
    link.FieldSize = def.FieldSize();
    link.BLOBCompressionAlgorithm = def.BLOBCompressionAlgorithm();
    link.BLOBCompressionMode = def.BLOBCompressionMode();
    link.BLOBBlockSize = def.BLOBBlockSize();
    link.Dataset = FSourceDataset.get();
    link.FieldNo = i;
    link.IsHidden = true;
    AddFieldLink(std::move(link));
  }
}

bool TVLRAOTable::SourceDatasetFieldExists(WideStringView field_name) {
  TVLRCursor* cursor = FSourceDataset->Handle();
  return cursor != nullptr && cursor->FieldDefs().GetFieldDefByName(field_name) != nullptr;
}

TVLRCursor* TVLRAOTable::SourceCursor() { return FSourceDataset->Handle(); }

}  // namespace vlr
