// The structure operations of TVLRDiskTableData: create, re-create, delete,
// empty and rename a table; rename a field; add and delete indexes and
// constraints. None is part of a transaction: each one's pages reach the
// file when it returns (ApplyChanges of the table cache).
//
// The structure-change pattern (RenameField, the index and constraint
// operations), under the table object's lock:
//   1. the operation's checks;
//   2. the table object's operation, which changes the definitions;
//   3. SaveMetaData (and SaveMostUpdatedData for the index operations);
//   4. ApplyChanges(TableState, dbstTableMetaData, TableMetaDataState);
//   5. SaveTableState.
// A failure in 2 to 5 cancels the cache's changes and reads the state, the
// definitions and the most-updated data back from the file, so the object
// matches the file again (pages allocated meanwhile may be lost to the
// table; nothing else).
//
// The catalog is changed under the database's table-list lock, taken
// exclusively by the step that writes it; CreateTable and RenameTable look
// the names up again under that lock, so two sessions or processes never
// end with two tables of one name.
#include <algorithm>

#include "dbengine/foundation/vlr_crc.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/index/vlr_base_index_manager.h"
#include "dbengine/tables/disk/vlr_disk_database_data.h"
#include "dbengine/tables/disk/vlr_disk_table_data.h"
#include "dbengine/tables/disk/vlr_disk_messages.h"
#include "dbengine/tables/disk/vlr_disk_table_messages.h"
#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/rtl/clock.h"
#include "support/log_calls.h"

namespace vlr {

namespace {

// Codes of this engine's own: a DeleteTable whose catalog lock is refused, a
// DeleteTable without a session, and a table that another session deleted
// while it was being created again.
constexpr int32_t kDeleteTableLockCode = 20302;
constexpr int32_t kDeleteTableNoSessionCode = 20303;
constexpr int32_t kRecreatedTableGoneCode = 20304;
// The catalog lock refused, or not given back, after a structure change.
constexpr int32_t kTouchCatalogLockCode = 20305;
constexpr int32_t kTouchCatalogUnlockCode = 20306;

// Runs step, logging instead of passing on its failure (clean-up after a
// failure that is raised anyway).
template <class Step>
void Quietly(const char16_t* what, Step&& step) {
  try {
    step();
  } catch (const std::exception& e) {
    LogError(what, e);
  }
}

}  // namespace

// ---- the structure-change pattern ----------------------------------------------------------------

void TVLRDiskTableData::RestoreFromFile(int32_t session_id) {
  Quietly(u"Cancelling a failed structure change", [&] { CancelChanges(); });
  Quietly(u"Reading the table state after a failed structure change", [&] { FTableState = LoadTableState(); });
  if (!IsTableOpened() || !FTableMetaDataFile || !FTableMostUpdatedFile) return;
  Quietly(u"Reading the definitions after a failed structure change", [&] {
    LoadMetadata(session_id);
    LoadMostUpdatedData(session_id);
    SetMUDLoaded(true, false);
    RefreshCursorsIndexDefs();
  });
}

void TVLRDiskTableData::ChangeStructure(int32_t session_id, bool save_mud, const std::function<void()>& change) {
  try {
    change();
    SaveMetaData(session_id);
    if (save_mud) SaveMostUpdatedData(session_id);
    TVLRAtomicChange file_change(LDiskPageManager);
    ApplyChanges(FTableState.TableState, dbstTableMetaData, FTableState.TableMetaDataState);
    SaveTableState();
    // Holders of this table's definitions in other sessions and processes
    // tell by the catalog's change count that they are stale.
    WithTableList(true, kTouchCatalogLockCode, kTouchCatalogUnlockCode, [&] {
      Catalog().Load();
      Catalog().Touch();
    });
    file_change.Commit();
  } catch (...) {
    RestoreFromFile(session_id);
    throw;
  }
}

void TVLRDiskTableData::RenameField(TVLRCursor* cursor, WideStringView field_name, WideStringView new_field_name) {
  TVLRTableDataLock lock(*this);
  if (!IsTableOpened() || !Exclusive()) RaiseVLR(10804, SDiskTableNotExclusive, {FTableName});
  if (cursor == nullptr || cursor->Session() == nullptr) RaiseVLR(10804, SNilPointerOccured);
  if (cursor->Session()->InTransaction()) RaiseVLR(10837, SDiskInsideTransaction);
  ChangeStructure(SessionIDOf(*cursor), false,
                  [&] { TVLRTableData::RenameField(cursor, field_name, new_field_name); });
}

void TVLRDiskTableData::AddIndex(TVLRIndexDef& index_def, TVLRCursor& cursor) {
  TVLRTableDataLock lock(*this);
  if (!cursor.Exclusive()) RaiseVLR(10609, SDiskTableNotExclusive, {FTableName});
  if (TransactionSessionID() != -1) RaiseVLR(10834, SDiskInsideTransaction);
  ChangeStructure(SessionIDOf(cursor), true, [&] {
    TVLRLockGuard cursors(FCursorListThreadSync, true);
    TVLRTableData::AddIndex(index_def, cursor);
  });
}

int32_t TVLRDiskTableData::DeferIndexMaintenance(TVLRCursor& cursor) {
  TVLRTableDataLock lock(*this);
  if (!FIndexManager || TransactionSessionID() != -1) return 0;
  if (FConstraintManager) {
    const TVLRConstraintDefs& constraints = FConstraintManager->ConstraintDefs();
    for (int32_t i = 0; i < constraints.Count(); ++i) {
      if (constraints.GetDef(i)->IsForeignKey()) return 0;
    }
  }
  {
    TVLRLockGuard cursors(FCursorListThreadSync, false);
    if (FCursorList.size() != 1 || FCursorList.front() != &cursor) return 0;
  }
  auto& manager = static_cast<TVLRBaseIndexManager&>(*FIndexManager);
  const TVLRIndexDefs& defs = manager.IndexDefs();
  int32_t deferred = 0;
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const TVLRIndexDef& def = *defs.GetIndexDef(i);
    if (def.Primary() || def.Unique() || def.ObjectID() == cursor.IndexID()) continue;
    manager.DeferIndex(def.ObjectID());
    ++deferred;
  }
  return deferred;
}

void TVLRDiskTableData::BuildDeferredIndexes(TVLRCursor& cursor) {
  TVLRTableDataLock lock(*this);
  if (TransactionSessionID() != -1) RaiseVLR(10834, SDiskInsideTransaction);
  if (!FIndexManager) return;
  ChangeStructure(SessionIDOf(cursor), true, [&] {
    static_cast<TVLRBaseIndexManager&>(*FIndexManager).BuildDeferredIndexes(SessionIDOf(cursor));
    IncTableState(ltoAddIndex);
  });
}

void TVLRDiskTableData::DeleteIndex(int32_t index_id, TVLRCursor* cursor) {
  TVLRTableDataLock lock(*this);
  if (cursor == nullptr || cursor->Session() == nullptr) RaiseVLR(11888, SNilPointerOccured);
  if (!cursor->Exclusive()) RaiseVLR(10610, SDiskTableNotExclusive, {FTableName});
  if (TransactionSessionID() != -1) RaiseVLR(10835, SDiskInsideTransaction);
  ChangeStructure(SessionIDOf(*cursor), true, [&] {
    TVLRLockGuard cursors(FCursorListThreadSync, true);
    TVLRTableData::DeleteIndex(index_id, cursor);
  });
}

void TVLRDiskTableData::DeleteAllIndexes(TVLRCursor& cursor) {
  TVLRTableDataLock lock(*this);
  if (!cursor.Exclusive()) RaiseVLR(10611, SDiskTableNotExclusive, {FTableName});
  ChangeStructure(SessionIDOf(cursor), true, [&] {
    TVLRLockGuard cursors(FCursorListThreadSync, true);
    if (!FIndexManager) return;
    // The table object's own deletion, one index at a time: the whole
    // change is written once.
    TVLRIndexDefs& defs = FIndexManager->IndexDefs();
    for (int32_t count = defs.Count(); count > 0; count = defs.Count()) {
      TVLRTableData::DeleteIndex(defs.GetIndexDef(0)->ObjectID(), &cursor);
      if (defs.Count() >= count) break;
    }
  });
}

void TVLRDiskTableData::AddForeignKey(TVLRCursor& cursor, TVLRConstraintDefForeignKey& constraint_def) {
  TVLRTableDataLock lock(*this);
  ChangeStructure(SessionIDOf(cursor), false, [&] { TVLRTableData::AddForeignKey(cursor, constraint_def); });
}

void TVLRDiskTableData::DeleteConstraint(TVLRCursor& cursor, WideStringView name, bool cascade,
                                         bool fk_partial_delete) {
  TVLRTableDataLock lock(*this);
  ChangeStructure(SessionIDOf(cursor), false,
                  [&] { TVLRTableData::DeleteConstraint(cursor, name, cascade, fk_partial_delete); });
}

void TVLRDiskTableData::RenameReferenceTableName(TVLRCursor& cursor, WideStringView old_name,
                                                 WideStringView new_name) {
  ChangeStructure(SessionIDOf(cursor), false,
                  [&] { TVLRTableData::RenameReferenceTableName(cursor, old_name, new_name); });
}

TVLRConstraintDefForeignKeyAction* TVLRDiskTableData::AddForeignKeyAction(
    TVLRCursor& cursor, const TVLRConstraintDefForeignKeyAction& constraint_def, WideStringView referenced_table_name,
    int32_t referenced_table_object_id) {
  if (!IsTableOpened() || !Exclusive()) RaiseVLR(11874, SDiskTableNotExclusive, {FTableName});
  TVLRConstraintDefForeignKeyAction* action = nullptr;
  ChangeStructure(SessionIDOf(cursor), false, [&] {
    action = TVLRTableData::AddForeignKeyAction(cursor, constraint_def, referenced_table_name,
                                                referenced_table_object_id);
  });
  return action;
}

// ---- creating a table --------------------------------------------------------------------------------

void TVLRDiskTableData::BuildTableDefinitions(TVLRCursor& cursor, TVLRFieldDefs& field_defs,
                                              TVLRIndexDefs& index_defs, TVLRConstraintDefs& constraint_defs) {
  BuildDefinitions(cursor, field_defs, index_defs, constraint_defs);
  if (FConstraintManager->ConstraintDefs().ForeignKeysExists()) LinkForeignKeys(cursor);
  static_cast<TVLRBaseIndexManager&>(*FIndexManager).CreateAllIndexes(SessionIDOf(cursor));
}

void TVLRDiskTableData::CreateTable(TVLRCursor& cursor, TVLRFieldDefs& field_defs, TVLRIndexDefs& index_defs,
                                    TVLRConstraintDefs& constraint_defs) {
  TVLRTableDataLock lock(*this);
  if (field_defs.Count() == 0) RaiseVLR(10025, SNoFieldsSpecified);
  ValidateFieldDefs(field_defs);
  ValidateIndexDefs(index_defs);
  ValidateConstraintDefs(constraint_defs);
  const WideString name = cursor.TableName();
  // An open table exists: a create of a new table only names that first.
  if (IsTableOpened() && cursor.CreateNewTableOnly()) RaiseVLR(kTableAlreadyExistsCode, STableAlreadyExists, {name});
  if (IsTableOpened()) RaiseVLR(10779, SDiskTableInUse, {FTableName});
  // Marked exclusive only once nobody has it open: the other sessions'
  // cursors would otherwise go on without table locks after the refusal.
  SetExclusive(true);
  const uint32_t crc = WideStringCRC32(name, true);
  bool exists = false;
  TVLRTableListItem item;
  int32_t new_table_id = -1;
  WithTableList(true, 10616, 10617, [&] {
    Catalog().Load();
    exists = Catalog().GetTableItemIfExists(crc, name, item);
    if (!exists) new_table_id = Catalog().GetNewTableID();
  });
  if (exists && cursor.CreateNewTableOnly()) RaiseVLR(kTableAlreadyExistsCode, STableAlreadyExists, {name});
  if (exists) {
    FTableItem = item;
    SetTableName(name);
    RecreateTable(cursor, field_defs, constraint_defs, index_defs);
    WithTableList(true, 12385, 12386, [&] {
      Catalog().Load();
      // Looked up again under the lock that writes: the catalog may have
      // changed since.
      int32_t item_index = -1;
      TVLRTableListItem current;
      if (!Catalog().GetTableItemIfExists(crc, name, current, item_index) || current.TableID != FTableItem.TableID) {
        RaiseVLR(kRecreatedTableGoneCode, SDiskTableNotInFile, {name, DatabaseTitle()});
      }
      FTableItem.CreationDate = Now();
      Catalog().UpdateTableItem(item_index, FTableItem, FComment);
      try {
        Catalog().Save();
      } catch (...) {
        Catalog().SetNotLoaded();
        throw;
      }
    });
  } else {
    CreateNewTable(cursor, new_table_id, field_defs, index_defs, constraint_defs);
  }
  Quietly(u"Giving a new table's pages to the shared cache", [&] { FCache->ExportPagesToParent(); });
}

void TVLRDiskTableData::FreeNewTableObjects() {
  FRecordManager.reset();
  FFieldManager.reset();
  FSequenceManager.reset();
  FIndexManager.reset();
  FConstraintManager.reset();
  FreeTableFileObjects();
  SetLockFile(nullptr);
}

void TVLRDiskTableData::CreateNewTable(TVLRCursor& cursor, int32_t table_id, TVLRFieldDefs& field_defs,
                                       TVLRIndexDefs& index_defs, TVLRConstraintDefs& constraint_defs) {
  const int32_t session_id = SessionIDOf(cursor);
  FTableState.TableState = NewTableStateValue();
  FTableState.TableMetaDataState = NewMetaDataStateValue();
  FTableState.TableFailureFlags = 0;
  FTableState.LastTableOperation = ltoCreateTable;
  SetTableName(cursor.TableName());
  FComment = cursor.Comment();
  FTableItem = TVLRTableListItem{};
  FTableItem.TableNameCRC = FTableNameCRC;
  FTableItem.TableID = table_id;
  FCache->SetTableID(FTableItem.TableID);
  try {
    FreeTableFileObjects();
    CreateTableFileObjects();
    auto lock_file = std::make_shared<TVLRTableLockFile>(LDiskPageManager, FCache.get(), FTableItem.TableID,
                                                         GetMaxWaitLockTime());
    SetLockFile(lock_file);
    BuildTableDefinitions(cursor, field_defs, index_defs, constraint_defs);
    FTableMetaDataFile->CreateFile(0, session_id, dbstTableMetaData, FTableState.TableMetaDataState);
    FTableItem.MetaDataFilePageNo = FTableMetaDataFile->StartPageNo();
    FTableMostUpdatedFile->CreateFile(0, session_id, dbstTableMostUpdatedData, FTableState.TableState);
    FTableItem.MostUpdatedDataFilePageNo = FTableMostUpdatedFile->StartPageNo();
    FTableItem.LockFilePageNo = lock_file->CreateFile(session_id, FTableState.TableState);
    FTableItem.CreationDate = Now();
    SetCreationDate(FTableItem.CreationDate);
    SaveMetaData(session_id);
    SaveMostUpdatedData(session_id);
    // The table stays closed: its first OpenTable loads what was written.
    FreeNewTableObjects();
    ApplyChanges(FTableState.TableState, dbstTableMetaData, FTableState.TableMetaDataState);
    FTableState.LastModificationDate = Now();
    WithTableList(true, 12387, 12388, [&] {
      Catalog().Load();
      // The catalog item and the table's state reach the file as one change.
      TVLRAtomicChange change(LDiskPageManager);
      try {
        // The catalog refuses a name another session or process took
        // meanwhile (30394).
        Catalog().CreateTable(FTableItem, FTableName, FComment);
        Catalog().Save();
      } catch (...) {
        Catalog().SetNotLoaded();
        throw;
      }
      SaveTableState();
      change.Commit();
    });
  } catch (...) {
    Quietly(u"Cancelling a failed table creation", [&] { CancelChanges(); });
    FreeNewTableObjects();
    throw;
  }
}

void TVLRDiskTableData::RecreateTable(TVLRCursor& cursor, TVLRFieldDefs& field_defs,
                                      TVLRConstraintDefs& constraint_defs, TVLRIndexDefs& index_defs) {
  const int32_t session_id = SessionIDOf(cursor);
  SetExclusive(true);
  LoadTableDefinitions(session_id);
  try {
    // The old pages freed and the new definitions written as one change.
    TVLRAtomicChange change(LDiskPageManager);
    TVLRTableData::DeleteTable(cursor.Session(), true, false);
    // Dropped rather than emptied: the new definitions make new roots, and
    // an emptied root would stay allocated to nothing.
    static_cast<TVLRBaseIndexManager&>(*FIndexManager).DropAllIndexes(session_id);
    FRecordManager->Empty(session_id);
    BuildTableDefinitions(cursor, field_defs, index_defs, constraint_defs);
    SaveMetaData(session_id);
    SaveMostUpdatedData(session_id);
    FTableState.TableState = NewTableStateValue();
    FTableState.TableMetaDataState = NewMetaDataStateValue();
    FTableState.TableFailureFlags = 0;
    FTableState.LastTableOperation = ltoCreateTable;
    ApplyChanges(FTableState.TableState, dbstTableMetaData, FTableState.TableMetaDataState);
    FTableState.LastModificationDate = Now();
    SaveTableState();
    change.Commit();
  } catch (...) {
    RestoreFromFile(session_id);
    UnloadTableDefinitions();
    throw;
  }
  UnloadTableDefinitions();
}

// ---- deleting a table -----------------------------------------------------------------------------------

void TVLRDiskTableData::DeleteTableFiles(int32_t session_id) {
  try {
    FTableMetaDataFile->DeleteFile(session_id, dbstTableMetaData, FTableState.TableMetaDataState);
    FTableMostUpdatedFile->DeleteFile(session_id, dbstTableMostUpdatedData, FTableState.TableState);
    auto lock_file =
        std::make_shared<TVLRTableLockFile>(LDiskPageManager, FCache.get(), TableID(), GetMaxWaitLockTime());
    SetLockFile(lock_file);
    lock_file->DeleteFile(FTableItem.LockFilePageNo, session_id, FTableState.TableState);
    ApplyChanges(FTableState.TableState, dbstNone, 0);
    FCache->ClearSharedCache();
  } catch (...) {
    Quietly(u"Cancelling a failed table deletion", [&] { CancelChanges(); });
    throw;
  }
}

void TVLRDiskTableData::DeleteTable(TVLRBaseSession* session, bool cascade, bool /*design_mode*/) {
  TVLRTableDataLock lock(*this);
  if (IsTableOpened()) RaiseVLR(10782, SDiskTableInUse, {FTableName});
  SetExclusive(true);
  if (session == nullptr) RaiseVLR(kDeleteTableNoSessionCode, SNilPointerOccured);
  const int32_t session_id = session->SessionID();
  if (!LDiskDatabaseData->InternalLockTableList(true)) {
    RaiseVLR(kDeleteTableLockCode, SErrorLockingTables, {DatabaseTitle()});
  }
  const auto unlock_table_list = [&] {
    if (!LDiskDatabaseData->InternalUnlockTableList()) {
      RaiseVLR(12171, SErrorUnlockingTables, {DatabaseTitle()});
    }
  };
  bool is_table = false;
  try {
    try {
      Catalog().Load();
    } catch (...) {
      Catalog().SetNotLoaded();
      throw;
    }
    is_table = Catalog().GetTableItemIfExists(FTableNameCRC, FTableName, FTableItem, FComment);
    if (!is_table) {
      if (!Catalog().ViewExists(FTableName)) {
        RaiseVLR(10780, SDiskTableNotInFile, {FTableName, DatabaseTitle()});
      }
      try {
        Catalog().DropView(FTableName, cascade);
        Catalog().Save();
      } catch (...) {
        Catalog().SetNotLoaded();
        throw;
      }
    }
  } catch (...) {
    LDiskDatabaseData->InternalUnlockTableList();
    throw;
  }
  if (!is_table) {
    unlock_table_list();
    return;
  }
  DeleteCatalogItem(session_id, cascade);
  unlock_table_list();
  LoadTableDefinitions(session_id);
  try {
    TVLRTableData::DeleteTable(session, cascade, false);
  } catch (...) {
    // The table stays: its catalog item comes back.
    Quietly(u"Putting back the catalog item of a table that could not be deleted", [&] {
      if (!LDiskDatabaseData->InternalLockTableList(true)) return;
      try {
        Catalog().Load();
        Catalog().CreateTable(FTableItem, FTableName, FComment);
        Catalog().Save();
        SaveTableState();
      } catch (...) {
        Catalog().SetNotLoaded();
        LDiskDatabaseData->InternalUnlockTableList();
        throw;
      }
      LDiskDatabaseData->InternalUnlockTableList();
    });
    UnloadTableDefinitions();
    throw;
  }
  // The catalog no longer names the table: what cannot be freed here is
  // lost to the file, never to another table.
  Quietly(u"Dropping the indexes of a deleted table",
          [&] { static_cast<TVLRBaseIndexManager&>(*FIndexManager).DropAllIndexes(session_id); });
  Quietly(u"Emptying the rows of a deleted table", [&] { FRecordManager->Empty(session_id); });
  UnloadTableDefinitions();
  DeleteTableFiles(session_id);
}

void TVLRDiskTableData::DeleteCatalogItem(int32_t session_id, bool cascade) {
  try {
    Catalog().DeleteViewsByTable(FTableName, cascade);
    if (LockManager().FileServer()) OpenLockFile();
    if (!TryToLockTableX(session_id)) RaiseVLR(11891, SDiskTableNotExclusive, {FTableName});
  } catch (...) {
    LDiskDatabaseData->InternalUnlockTableList();
    throw;
  }
  try {
    Catalog().DeleteTable(FTableNameCRC, FTableName);
    Catalog().Save();
  } catch (...) {
    Catalog().SetNotLoaded();
    TryToUnlockTableX(session_id);
    LDiskDatabaseData->InternalUnlockTableList();
    throw;
  }
  TryToUnlockTableX(session_id);
}

// ---- emptying and renaming -------------------------------------------------------------------------------

void TVLRDiskTableData::EmptyTable(TVLRCursor* cursor, bool skip_fk_check) {
  TVLRTableDataLock lock(*this);
  if (IsTableOpened()) RaiseVLR(10785, SDiskTableInUse, {FTableName});
  if (cursor == nullptr || cursor->Session() == nullptr) RaiseVLR(11887, SNilPointerOccured);
  if (cursor->Session()->InTransaction()) RaiseVLR(10836, SDiskInsideTransaction);
  const int32_t session_id = SessionIDOf(*cursor);
  OpenTable(*cursor);
  try {
    if (!skip_fk_check && FConstraintManager->ConstraintDefs().ForeignKeysActionsDeleteExists()) {
      RaiseVLR(11493, SDiskCannotEmptyTable, {FTableName});
    }
    try {
      TVLRAtomicChange change(LDiskPageManager);
      EmptyAllIndexes(session_id);
      FRecordManager->Empty(session_id);
      IncTableState(ltoEmpty);
      SaveMostUpdatedData(session_id);
      ApplyChanges(FTableState.TableState, dbstNone, 0);
      SaveTableState();
      change.Commit();
    } catch (...) {
      RestoreFromFile(session_id);
      throw;
    }
  } catch (...) {
    Quietly(u"Closing a table that could not be emptied", [&] { CloseTable(*cursor); });
    throw;
  }
  CloseTable(*cursor);
}

void TVLRDiskTableData::RenameTable(TVLRCursor* cursor, WideStringView new_table_name) {
  TVLRTableDataLock lock(*this);
  if (cursor == nullptr) RaiseVLR(11506, SNilPointerOccured);
  if (IsTableOpened()) RaiseVLR(10789, SDiskTableInUse, {FTableName});
  SetExclusive(true);
  const WideString old_name = FTableName;
  const WideString new_name(new_table_name);
  const uint32_t new_crc = WideStringCRC32(new_name, true);
  const int32_t session_id = SessionIDOf(*cursor);
  // The names as the catalog has them now: 11490 when the new one is taken,
  // 10791 when the old one is gone.
  const auto check_names = [&] {
    TVLRTableListItem other;
    if (Catalog().GetTableItemIfExists(new_crc, new_name, other)) {
      RaiseVLR(11490, SDiskCannotRenameTable, {old_name, new_name});
    }
    if (!Catalog().GetTableItemIfExists(FTableNameCRC, old_name, FTableItem, FComment)) {
      RaiseVLR(10791, SDiskTableNotInFile, {old_name, DatabaseTitle()});
    }
  };
  WithTableList(false, 10790, 10794, [&] {
    Catalog().Load();
    check_names();
    LoadTableDefinitions(session_id);
  });
  try {
    TVLRTableData::RenameTable(cursor, new_name);
    // Names change outside the catalog's hold of the database's lock: a
    // name is written under that lock taken for writing.
    SetTableName(old_name);
    WithTableList(true, 12169, 12170, [&] {
      Catalog().Load();
      check_names();
      TVLRAtomicChange change(LDiskPageManager);
      try {
        Catalog().RenameTable(old_name, new_name);
        SaveMetaData(session_id);
        ApplyChanges(FTableState.TableState, dbstTableMetaData, FTableState.TableMetaDataState);
        Catalog().Save();
      } catch (...) {
        Catalog().SetNotLoaded();
        throw;
      }
      SaveTableState();
      change.Commit();
    });
    SetTableName(new_name);
  } catch (...) {
    RestoreFromFile(session_id);
    SetTableName(old_name);
    UnloadTableDefinitions();
    throw;
  }
  UnloadTableDefinitions();
}

}  // namespace vlr
