// One disk database object over a file, with its local sessions and
// cursors: a "process" of the disk tables' tests and benchmarks. Two objects
// on one file have two handles, whose byte locks conflict as another
// process's do.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/tables/disk/vlr_disk_database_data.h"
#include "dbengine/tables/disk/vlr_disk_table_data.h"
#include "tests/dbengine/tables/support/vlr_test_cursor.h"
#include "tests/dbengine/tables/support/vlr_test_local_session.h"

namespace vlr::disk_test {

// The content table's definitions: ID Integer, NAME Varchar(name_size), DATA
// BLOB in blocks of blob_block_size compressed as given (mode 6), and the
// index "idx" on NAME.
inline void ContentDefs(TVLRFieldDefs& fields, TVLRIndexDefs& indexes, TVLRCompressionAlgorithm compression,
                        int32_t name_size, int32_t blob_block_size) {
  TVLRFieldDef& id = *fields.AddCreated();
  id.SetName(u"ID");
  id.SetFieldDefDataType(aftInteger, 0);
  TVLRFieldDef& name = *fields.AddCreated();
  name.SetName(u"NAME");
  name.SetFieldDefDataType(aftString, name_size);
  TVLRFieldDef& data = *fields.AddCreated();
  data.SetName(u"DATA");
  data.SetFieldDefDataType(aftBlob, 0);
  data.SetBLOBBlockSize(blob_block_size);
  data.SetBLOBCompressionAlgorithm(compression);
  data.SetBLOBCompressionMode(compression == acaNone ? 0 : 6);
  auto index = std::make_unique<TVLRIndexDef>();
  index->SetName(u"idx");
  index->SetColumnCount(1);
  index->GetIndexColumn(0).SetFieldName(u"NAME");
  indexes.Add(std::move(index));
}

// A cursor of the local engine's kind: it may keep its table lock when it
// closes the table.
class TLocalCursor : public test_support::TTestCursor, public IVLRLocalCursor {
 public:
  bool DoNotUnlockTable() const override { return KeepTableLock; }
  bool KeepTableLock = false;
};

// One database object over the fixture's file, with its sessions and
// cursors; it stands for one process.
class TDiskProcess {
 public:
  // crypto: the sessions' cipher and password (none: a plain file).
  TDiskProcess(const WideString& path, const TVLROptions& options, const TVLRCryptoInfo& crypto = {})
      : FPath(path), FOptions(options), FCrypto(crypto) {}
  ~TDiskProcess() { Close(); }

  test_support::TTestLocalSession& Connect(bool exclusive = false) {
    FSessions.push_back(std::make_unique<test_support::TTestLocalSession>(*Db, 0));
    test_support::TTestLocalSession& session = *FSessions.back();
    session.SetDatabaseFileNameUnicode(FPath);
    session.SetExclusive(exclusive);
    session.Options() = FOptions;
    session.CryptoParams() = FCrypto;
    session.LockParams() = LockParams;
    Db->ConnectSession(&session);
    return session;
  }
  TLocalCursor& NewCursor(TVLRBaseSession& session, WideStringView table_name, bool exclusive = false) {
    FCursors.push_back(std::make_unique<TLocalCursor>());
    TLocalCursor& cursor = *FCursors.back();
    cursor.SetSession(&session);
    cursor.SetTableName(table_name);
    cursor.SetExclusive(exclusive);
    return cursor;
  }
  TVLRDiskTableData& Table(TVLRCursor& cursor) {
    return dynamic_cast<TVLRDiskTableData&>(*Db->FindOrCreateTableData(cursor));
  }
  // The table opened through the cursor, whose buffers follow the table's
  // definitions.
  TVLRDiskTableData& Open(TLocalCursor& cursor) {
    TVLRDiskTableData& table = Table(cursor);
    table.OpenTable(cursor);
    cursor.OpenTableByFieldDefs(&table.FieldManager()->FieldDefs(), &table.IndexManager()->IndexDefs(), nullptr);
    table.InitCursorRecordLayout(cursor);
    return table;
  }
  // The table opened through the cursor with its object held, as the local
  // engine holds it from finding it until the cursor lets it go (a refused
  // opening gives the hold back): another thread's last release cannot
  // free it meanwhile.
  TVLRDiskTableData& OpenHeld(TLocalCursor& cursor) {
    auto& table = dynamic_cast<TVLRDiskTableData&>(*Db->HoldTableData(cursor));
    try {
      table.OpenTable(cursor);
    } catch (...) {
      Db->ReleaseTableData(&table);
      throw;
    }
    cursor.OpenTableByFieldDefs(&table.FieldManager()->FieldDefs(), &table.IndexManager()->IndexDefs(), nullptr);
    table.InitCursorRecordLayout(cursor);
    return table;
  }
  // The cursor leaves the table and gives its hold back, which frees the
  // object when nobody else has it.
  void CloseHeld(TVLRDiskTableData& table, TLocalCursor& cursor) {
    try {
      table.CloseTable(cursor);
    } catch (...) {
      cursor.CloseTable();
      Db->ReleaseTableData(&table);
      throw;
    }
    cursor.CloseTable();
    Db->ReleaseTableData(&table);
  }
  void CloseCursor(TLocalCursor& cursor) {
    Table(cursor).CloseTable(cursor);
    if (cursor.IsOpen()) cursor.CloseTable();
  }
  // Every cursor and session goes; the last disconnect closes the file.
  void Close() {
    if (!Db) return;
    for (auto& cursor : FCursors) {
      if (cursor->IsOpen()) {
        if (IVLRTableData* table = Db->FindTableData(*cursor)) dynamic_cast<TVLRTableData&>(*table).CloseTable(*cursor);
        if (cursor->IsOpen()) cursor->CloseTable();
      }
    }
    FCursors.clear();
    for (auto& session : FSessions) Db->DisconnectSession(session.get());
    FSessions.clear();
    Db.reset();
  }

  std::unique_ptr<TVLRDiskDatabaseData> Db = std::make_unique<TVLRDiskDatabaseData>();
  // The lock waits of the sessions connected from now on: 20 ms by default,
  // so that a refusal a test expects comes soon.
  TVLRLockParams LockParams{20, 1};

 private:
  WideString FPath;
  TVLROptions FOptions;
  TVLRCryptoInfo FCrypto;
  std::vector<std::unique_ptr<test_support::TTestLocalSession>> FSessions;
  std::vector<std::unique_ptr<TLocalCursor>> FCursors;
};

}  // namespace vlr::disk_test
