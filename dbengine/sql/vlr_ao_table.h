// TVLRAOTable: the leaf of a query plan, reading one table through a table
// component and exposing its fields as hidden field links until a select
// list or a name resolution shows them.
//
// Not thread-safe: a plan belongs to one statement.
#pragma once

#include <memory>

#include "dbengine/sql/vlr_ao.h"
#include "platform/rtl/types.h"

namespace vlr {

class TVLRTable;

class TVLRAOTable : public TVLRAO {
 public:
  // Opens table_name of the database and session named (in memory with
  // in_memory): 11505 for an in-memory table that does not exist, 10303
  // with the table, database, session and the failure's message for any
  // failure to open.
  TVLRAOTable(TVLRBaseSession* session, TVLRSQLParams* params, AnsiStringView database_name,
              AnsiStringView session_name, WideStringView table_name, WideStringView table_alias, bool in_memory,
              bool request_live);
  ~TVLRAOTable() override;

  bool SourceDatasetFieldExists(WideStringView field_name) override;
  TVLRCursor* SourceCursor() override;

  TVLRTable* SourceDataset() const { return FSourceDataset.get(); }
  bool InMemory() const { return FInMemory; }
  bool SystemTable() const { return FSystemTable; }

 private:
  void OpenSource(WideStringView table_name);
  void AddSourceFieldLinks();

  std::unique_ptr<TVLRTable> FSourceDataset;
  bool FSystemTable = false;
  bool FInMemory = false;
  AnsiString FSessionName;
  AnsiString FDatabaseName;
};

}  // namespace vlr
