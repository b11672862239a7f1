// TVLRTable: the restructure of a table through a temporary copy.
//
// The rebuild, in its steps (each failure adds one log line and ends it):
//   1. the table is closed and, for its own opens, exclusive;
//   2. a temporary table object of the same kind, database and session,
//      named "TEMP_TABLE_" + name + "_" + a unique part no table has;
//   3. its definitions: the restructure definitions, foreign keys to the
//      table itself turned to the copy;
//   4. the copy is created and opened, then the table (exclusively: a
//      table open elsewhere fails here, before anything changed);
//   5. every row copied once, by column name, BLOBs with it (a repair
//      passes each row or page it cannot read and logs it);
//   6. a copy that logged anything: the copy is dropped, the table kept;
//   7. the copy is closed and the foreign keys of other tables that
//      reference the table get a twin, "VLRFKTNP_" + their name, that
//      references the copy;
//   8. the table is dropped (with what references it, the twins excepted)
//      and the copy takes its name, the twins dropping their prefix.
// Until step 8 a failure drops the copy (and its twins) and leaves the table
// as it was. A drop that fails once the table left the catalog keeps going:
// the copy, which then holds the only rows, takes the name. A failed final
// rename leaves the rows in the copy, whose name its log line carries.
// In a database file, steps 4 to 8 are one atomic change of the file: a
// process killed, or a rebuild that logs a failure, leaves the file with
// the table as it was and no copy.
//
// Into another database (a database rebuild) the copy has the table's own
// name there, takes no foreign keys (the caller adds them once every table
// exists), its rows go in committed batches (nothing else reads that
// database until it is whole), steps 7 and 8 fall away and the table itself
// is only read. A repair there keeps whatever rows it copied: its database
// replaces the source, so a row left behind would be lost.
#include "dbengine/components/vlr_table.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_definition_conversions.h"
#include "dbengine/components/vlr_record_copy.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/components/vlr_local_session.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/storage/vlr_page_manager.h"
#include "dbengine/tables/vlr_constraint_def.h"
#include "dbengine/tables/vlr_database_data.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "support/log_calls.h"

namespace vlr {

namespace table_rebuild {

// The store of the database file a component works in; none for others.
TVLRPageManager* FileStoreOf(TVLRDatabase* database) {
  auto* session = database != nullptr ? dynamic_cast<TVLRLocalSession*>(database->Handle()) : nullptr;
  TVLRDatabaseData* data = session != nullptr ? session->DatabaseData() : nullptr;
  return data != nullptr ? data->PageManager() : nullptr;
}

constexpr char16_t kTemporaryTablePrefix[] = u"TEMP_TABLE_";

// A table component of the same database, session and kind as table.
void SameDatabaseAs(const TVLRTable& table, TVLRTable& other) {
  other.SetInMemory(table.GetInMemory());
  if (table.GetTemporary()) other.SetTemporary(true);
  other.SetDatabaseName(table.GetDatabaseName());
  other.SetSessionName(table.GetSessionName());
}

}  // namespace table_rebuild

bool TVLRTable::RestructureTable(AnsiString& log) { return RebuildTable(false, log); }

bool TVLRTable::RestructureTable() {
  AnsiString log;
  return RestructureTable(log);
}

void TVLRTable::RedirectReferencingForeignKeys(WideStringView copy_name) {
  using namespace table_rebuild;
  const TVLRConstraintDefs& defs = RequireHandle(11581).ConstraintDefs();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    if (defs.GetDef(i)->ConstraintType() != ctFKAction) continue;
    const auto& action = static_cast<const TVLRConstraintDefForeignKeyAction&>(*defs.GetDef(i));
    // A key of the table to itself is the copy's own already.
    if (SameText(action.ReferencedTableName(), FTableName)) continue;
    TVLRTable referencing;
    SameDatabaseAs(*this, referencing);
    referencing.SetTableName(action.ReferencedTableName());
    referencing.IndexDefs().Update();
    const TVLRForeignKeyDef* key = referencing.ForeignKeyDefs().Find(action.ReferencedFKName());
    if (key == nullptr) RaiseVLR(11581, SCannotFindForeignKey, {action.ReferencedFKName()});
    // Named after the key itself, so that the key keeps its name once the
    // copy takes the table's.
    TVLRForeignKeyDef twin;
    twin.Assign(*key);
    twin.Name = kTemporaryForeignKeyPrefix + key->Name;
    twin.ReferencedTableName = WideString(copy_name);
    referencing.AddForeignKey(twin);
  }
}

bool TVLRTable::RepairTable(AnsiString& log, bool use_low_level_table_access, TVLRDatabase* new_database,
                            TVLRForeignKeyDefs* fk_defs) {
  if (!use_low_level_table_access) return RebuildTable(true, log, fk_defs, new_database);
  bool repaired = false;
  RunMaintenance({11166, true, false, true}, [&](TVLRCursor& cursor) {
    TVLRConstraintDefs foreign_keys;
    TVLRBaseSession* new_session = new_database != nullptr ? new_database->Handle() : nullptr;
    repaired = cursor.RepairTable(log, new_session, fk_defs != nullptr ? &foreign_keys : nullptr);
    if (fk_defs != nullptr) ConstraintDefsToForeignKeyDefs(foreign_keys, *fk_defs, true);
  });
  return repaired;
}

bool TVLRTable::RepairTable(bool use_low_level_table_access) {
  AnsiString log;
  return RepairTable(log, use_low_level_table_access);
}

bool TVLRTable::RebuildTable(bool repair, AnsiString& log, TVLRForeignKeyDefs* fk_defs, TVLRDatabase* new_database) {
  using namespace table_rebuild;
  CheckInactive();
  TUsageFlagHold hold(*this, kDBFlagTableOperation);
  // The drop of step 8 is refused inside a transaction: refused here, before
  // a copy is made.
  if (!GetInMemory() && !FTemporary && Database() != nullptr && Database()->InTransaction()) {
    RaiseVLR(10838, SCompInsideTransaction);
  }
  const AnsiString log_before = log;
  const WideString operation = repair ? SRebuildRepair : SRebuildRestructure;
  const WideString table_name = FTableName;
  auto copy = std::make_unique<TVLRTable>();
  WideString copy_name;
  struct TRestored {
    TVLRTable& Table;
    bool Exclusive;
    ~TRestored() {
      Table.SetRepair(false);
      Table.FExclusive = Exclusive;
      try {
        Table.Close();
      } catch (const std::exception& e) {
        LogError(u"Closing a rebuilt table", e);
      }
    }
  } restored{*this, FExclusive};
  FExclusive = true;
  SetRepair(repair);

  auto add_line = [&](const char16_t* line, bool names_copy, const WideString& message) {
    const WideString text = names_copy ? Format(line, {operation, table_name, copy_name, message})
                                       : Format(line, {operation, table_name, message});
    log += WideToAnsi(text);
  };
  auto step = [&](const char16_t* line, bool names_copy, const std::function<void()>& work) {
    try {
      work();
      return true;
    } catch (const std::exception& e) {
      add_line(line, names_copy, ExceptionMessage(e));
    } catch (...) {
      add_line(line, names_copy, SRebuildUnknownError);
    }
    return false;
  };
  // The table as it was, the copy gone (with the twins that reference it);
  // failures of this clean-up are only logged.
  auto drop_copy = [&] {
    try {
      Close();
      copy->Close();
      copy->DeleteTable(true);
    } catch (const std::exception& e) {
      LogError(u"Dropping the copy of a failed table rebuild", e);
    }
  };

  // 2, 3: the copy's name and definitions.
  if (!step(SRebuildCannotCreateStructure, false, [&] {
        SameDatabaseAs(*this, *copy);
        if (new_database != nullptr) {
          copy->SetDatabaseName(new_database->GetDatabaseName());
          copy_name = table_name;
        } else if (!FTemporary) {
          do {
            copy_name = kTemporaryTablePrefix + table_name + u"_" + AnsiToWide(GenerateUniqueName(""));
          } while (Database() != nullptr && Database()->TableExists(copy_name));
        }
        copy->SetTableName(copy_name);
        copy->SetComment(FComment);
        TVLRForeignKeyDefs foreign_keys;
        if (repair) {
          Open();
          copy->AdvFieldDefs().Assign(AdvFieldDefs());
          IndexDefsAssign(IndexDefs(), copy->IndexDefs());
          foreign_keys.Assign(ForeignKeyDefs());
          Close();
        } else {
          copy->AdvFieldDefs().Assign(RestructureFieldDefs());
          IndexDefsAssign(RestructureIndexDefs(), copy->IndexDefs());
          foreign_keys.Assign(RestructureForeignKeyDefs());
        }
        if (new_database != nullptr) {
          // A table cannot be created before the one it references.
          if (fk_defs != nullptr) fk_defs->Assign(foreign_keys);
        } else {
          copy->ForeignKeyDefs().Assign(foreign_keys);
          RenameReferencedTableInForeignKeys(table_name, copy_name, copy->ForeignKeyDefs());
        }
      })) {
    return false;
  }
  // 4 to 8 as one change of the file (see the head of the file); ended as
  // failed unless the rebuild logged nothing.
  std::optional<TVLRAtomicChange> change;
  if (new_database == nullptr && !GetInMemory() && !FTemporary) change.emplace(FileStoreOf(Database()));
  // 4
  if (!step(SRebuildCannotCreateTemporary, true, [&] {
        copy->CreateTable(true);
        copy_name = copy->GetTableName();
      })) {
    return false;
  }
  if (!step(SRebuildCannotOpenTemporary, true, [&] { copy->Open(); }) ||
      !step(SRebuildCannotOpenSource, false, [&] { Open(); })) {
    drop_copy();
    return false;
  }
  // 5, 6
  WideString copy_errors;
  if (step(SRebuildCannotCopyRecords, false, [&] {
        TakeRepairPassed();
        CopyDataSetRecords(*this, *copy, true, repair ? tbopRepair : tbopRestructure, true, nullptr, copy_errors,
                           new_database);
        // Each row or page the copy passed is a damaged place of the log.
        copy_errors = TakeRepairPassed() + copy_errors;
      }) &&
      !copy_errors.empty()) {
    add_line(SRebuildCannotCopyData, false, copy_errors);
  }
  if (log != log_before) {
    if (new_database != nullptr && repair) {
      // The rows taken stay: the new database replaces the source.
      step(SRebuildCannotCloseTemporary, false, [&] { copy->Close(); });
      return false;
    }
    drop_copy();
    return false;
  }
  if (new_database != nullptr) {
    if (!step(SRebuildCannotCloseTemporary, false, [&] { copy->Close(); })) {
      drop_copy();
      return false;
    }
    return repair || log == log_before;
  }
  // 7
  if (!step(SRebuildCannotCloseTemporary, false, [&] { copy->Close(); }) ||
      !step(SRebuildCannotRecreateForeignKeys, false, [&] { RedirectReferencingForeignKeys(copy_name); })) {
    drop_copy();
    return false;
  }
  // 8
  if (!step(SRebuildCannotDeleteTable, false, [&] {
        Close();
        DeleteTable(true);
      })) {
    bool kept = true;
    try {
      kept = Exists();
    } catch (const std::exception& e) {
      LogError(u"Asking whether a table survived its failed drop", e);
    }
    if (kept) {
      drop_copy();
      return false;
    }
  }
  step(SRebuildCannotRenameTemporary, true, [&] { copy->RenameTable(table_name); });
  if (change && log == log_before) step(SRebuildCannotRenameTemporary, true, [&] { change->Commit(); });
  return log == log_before;
}

}  // namespace vlr
