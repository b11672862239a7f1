// The local cursor's repair: every readable row of a disk table is copied
// into a new table, forwards from the first row past every row or page that
// cannot be read; only where the pass cannot move on at all, backwards from
// the last row to that place. The new table then takes the old one's name.
#include <cstring>
#include <exception>
#include <vector>

#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/components/vlr_local_cursor.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_disk_record_format.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

namespace vlr {

namespace {

const AnsiString kCRLF = "\r\n";

AnsiString LogText(WideStringView text) { return WideToAnsi(text); }

// The row being inserted goes, with the BLOB values its buffer holds.
void CancelTargetRow(TVLRLocalCursor& target) {
  try {
    target.InternalCancel(true);
  } catch (const std::exception&) {
  }
}

}  // namespace

bool TVLRLocalCursor::RepairTable(AnsiString& log, TVLRBaseSession* new_session,
                                  TVLRConstraintDefs* constraint_defs) {
  if (IsMemoryOrTemporary()) return true;
  if (!FExclusive) RaiseVLR(11165, SCompTableNotExclusive, {FTableName});
  try {
    OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    InternalInitFieldDefs();
  } catch (const std::exception&) {
    return false;
  }
  if (new_session == nullptr && (FConstraintDefs.ForeignKeysExists() || FConstraintDefs.ForeignKeysActionsExists())) {
    // The old table's drop, which keeps foreign keys, would refuse it after
    // the copy: refused before anything is made, the table stays as it was.
    CloseTable();
    RaiseVLR(11481, SForeignKeyViolatedOnDelete, {FTableName});
  }
  TVLRLocalCursor target;
  target.SetDirectSetAutoInc(true);
  target.SetInMemory(false);
  target.SetExclusive(true);
  target.SetSession(new_session != nullptr ? new_session : FSession);
  WideString new_name;
  do {
    new_name = FTableName + u"_REPAIRED_" + AnsiToWide(GenerateUniqueName(""));
  } while (target.Session()->TableExists(new_name));
  target.SetTableName(new_name);

  TVLRFieldDefs fields;
  TVLRIndexDefs indexes;
  TVLRConstraintDefs constraints;
  try {
    fields.Assign(FFieldDefs);
    indexes.Assign(FIndexDefs);
    constraints.Assign(FConstraintDefs);
    // The foreign keys go to the caller, who adds them once the table is back.
    if (constraint_defs != nullptr) constraints.ExtractForeignKeys(constraint_defs);
    target.CreateTable(&fields, &indexes, &constraints);
    target.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  } catch (const std::exception&) {
    log += LogText(SRepairCannotCreateTable) + LogText(new_name) + kCRLF;
    try {
      CloseTable();
    } catch (const std::exception&) {
    }
    return false;
  }

  std::exception_ptr copy_failure;
  try {
    CopyRecordsForRepair(target, log);
  } catch (...) {
    copy_failure = std::current_exception();
  }
  target.CloseTable();
  CloseTable();
  if (copy_failure && new_session == nullptr) {
    // A partial copy must not replace the table: the new one goes.
    try {
      target.DeleteTable(false);
    } catch (const std::exception&) {
    }
    std::rethrow_exception(copy_failure);
  }
  if (new_session == nullptr) {
    try {
      DeleteTable(false);
    } catch (...) {
      DropCopyOrNameIt(target, new_name, log);
      throw;
    }
  }
  try {
    target.RenameTable(FTableName);
  } catch (const std::exception&) {
    if (new_session == nullptr) log += LogText(SRepairRenameFailed) + LogText(new_name) + kCRLF;
    throw;
  }
  if (copy_failure) std::rethrow_exception(copy_failure);
  return true;
}

void TVLRLocalCursor::DropCopyOrNameIt(TVLRLocalCursor& target, WideStringView new_name, AnsiString& log) {
  bool old_table_stays = true;
  try {
    old_table_stays = FSession->TableExists(FTableName);
    if (old_table_stays) {
      // The table is as it was: the copy goes.
      target.DeleteTable(false);
      return;
    }
  } catch (const std::exception&) {
  }
  log += LogText(old_table_stays ? SRepairCopyNotDropped : SRepairRenameFailed) + LogText(new_name) + kCRLF;
}

void TVLRLocalCursor::CopyRecordsForRepair(TVLRLocalCursor& target, AnsiString& log) {
  uint8_t* const saved_source_buffer = FCurrentRecordBuffer;
  uint8_t* const saved_target_buffer = target.FCurrentRecordBuffer;
  uint8_t* source_buffer = nullptr;
  uint8_t* target_buffer = nullptr;
  struct TRestore {
    TVLRLocalCursor& Source;
    TVLRLocalCursor& Target;
    uint8_t* SavedSource;
    uint8_t* SavedTarget;
    uint8_t*& SourceBuffer;
    uint8_t*& TargetBuffer;
    ~TRestore() {
      Source.FRepair = false;
      Target.SetKeepsIndexDuplicates(false);
      Source.FCurrentRecordBuffer = SavedSource;
      Target.FCurrentRecordBuffer = SavedTarget;
      Source.FreeRecordBuffer(SourceBuffer);
      Target.FreeRecordBuffer(TargetBuffer);
    }
  } restore{*this, target, saved_source_buffer, saved_target_buffer, source_buffer, target_buffer};
  FRepair = true;
  // The rows the table holds stay, also those a unique index would refuse
  // now (CopyOneRecordForRepair names them).
  target.SetKeepsIndexDuplicates(true);
  source_buffer = AllocateRecordBuffer();
  target_buffer = target.AllocateRecordBuffer();
  FCurrentRecordBuffer = source_buffer;
  target.FCurrentRecordBuffer = target_buffer;

  std::vector<int64_t> autoinc_values(static_cast<size_t>(FFieldDefs.Count()), 0);
  bool autoinc_set = false;
  const AnsiString table_name = LogText(FTableName);

  // One pass copies every row it reaches and logs and passes every place it
  // cannot read (the page maps lead past a damaged row page). It ends at the
  // table's end, at the place the other pass reached, or where it cannot
  // move on at all: then true.
  TVLRRecordID forward_reached;
  bool forward_moved = false;
  auto pass = [&](bool forward, const TVLRRecordID* stop_at, TVLRRecordID& reached, bool& moved) {
    FirstPosition = forward;
    LastPosition = !forward;
    const TVLRGetRecordMode mode = forward ? grmNext : grmPrior;
    const TVLRGetRecordResult end = forward ? grrEOF : grrBOF;
    for (;;) {
      const TVLRRecordID before = CurrentRecordID;
      const bool before_edge = FirstPosition || LastPosition;
      TVLRGetRecordResult result = grrError;
      WideString failure;
      try {
        result = GetRecordBuffer(mode);
        if (result == grrError) {
          const int32_t item = CurrentRecordID.PageItemNo == kNoPageItem ? -1 : int32_t{CurrentRecordID.PageItemNo};
          RaiseVLR(forward ? 11167 : 11168,
                   Format(SRepairCannotGetRecord, {CurrentRecordID.PageNo, item}) + FTableName);
        }
      } catch (const Exception& e) {
        result = grrError;
        failure = e.Message();
      }
      if (result == end) return false;
      const bool at_edge = FirstPosition || LastPosition;
      const bool progressed = at_edge != before_edge || !(CurrentRecordID == before);
      if (progressed && !at_edge && stop_at != nullptr && CurrentRecordID == *stop_at) return false;
      if (result == grrOK) {
        CopyOneRecordForRepair(target, log, autoinc_values, autoinc_set);
      } else {
        log += LogText(forward ? SRepairFromFirst : SRepairFromLast) + table_name + kCRLF + LogText(failure) + kCRLF;
        if (!progressed) return true;
      }
      reached = CurrentRecordID;
      moved = true;
    }
  };
  // Backward from the last row only when the forward pass could not go on,
  // up to the place it reached.
  if (pass(true, nullptr, forward_reached, forward_moved)) {
    TVLRRecordID backward_reached;
    bool backward_moved = false;
    pass(false, forward_moved ? &forward_reached : nullptr, backward_reached, backward_moved);
  }

  if (autoinc_set) {
    for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
      const TVLRFieldDef& field = *FFieldDefs.GetDef(i);
      if (IsAutoIncAdvancedFieldType(field.AdvancedFieldType()) && !field.AutoincCycled()) {
        target.SetLastAutoincValue(autoinc_values[static_cast<size_t>(i)], i);
      }
    }
  }
}

bool TVLRLocalCursor::CopyOneRecordForRepair(TVLRLocalCursor& target, AnsiString& log,
                                             std::vector<int64_t>& autoinc_values, bool& autoinc_set) {
  const AnsiString table_name = LogText(FTableName);
  WideString handled_field;
  try {
    std::memcpy(target.FCurrentRecordBuffer, FCurrentRecordBuffer, static_cast<size_t>(FBookmarkOffset));
    target.InternalInsert();
    for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
      const TVLRFieldDef& field = *FFieldDefs.GetDef(i);
      if (!IsBLOBBaseFieldType(field.BaseFieldType())) continue;
      handled_field = field.Name();
      TVLRStream* written = target.InternalCreateBlobStream(true, i, bomWrite);
      try {
        TVLRStream* read = InternalCreateBlobStream(false, i, bomRead);
        read->SetPosition(0);
        written->CopyFrom(*read, read->GetSize());
      } catch (const std::exception& e) {
        written->SetSize(0);
        log += LogText(SRepairCannotReadBLOB) + LogText(field.Name()) + "." + table_name + kCRLF +
               LogText(ExceptionMessage(e)) + kCRLF;
      }
      written->SetModified(true);
      target.InternalCloseBLOB(i);
    }
    ClearBLOBStreams(false);
    handled_field.clear();
    target.InternalPost(true);
    const WideString kept_index = target.TakeKeptIndexDuplicate();
    if (target.ErrorCode() != 0) {
      // A row the new table refuses is lost with the old table: it is told.
      log += LogText(SRepairCannotInsert) + "." + table_name + kCRLF + LogText(target.ErrorMessage()) + kCRLF;
      CancelTargetRow(target);
      return false;
    }
    if (!kept_index.empty()) {
      const int32_t item = CurrentRecordID.PageItemNo == kNoPageItem ? -1 : int32_t{CurrentRecordID.PageItemNo};
      log += LogText(Format(SRepairKeptIndexDuplicate, {kept_index, CurrentRecordID.PageNo, item})) + table_name +
             kCRLF;
    }
    for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
      const TVLRFieldDef& field = *FFieldDefs.GetDef(i);
      if (!IsAutoIncAdvancedFieldType(field.AdvancedFieldType()) || field.AutoincCycled()) continue;
      handled_field = field.Name();
      TVLRVariant value;
      GetFieldValue(value, i, true, true);
      if (value.IsNull()) continue;
      const int64_t copied = value.GetAsInt64();
      int64_t& extreme = autoinc_values[static_cast<size_t>(i)];
      if (!autoinc_set || (field.AutoincIncrement() < 0 ? copied < extreme : copied > extreme)) extreme = copied;
    }
    autoinc_set = true;
    return true;
  } catch (const std::exception& e) {
    log += LogText(SRepairCannotInsert) + LogText(handled_field) + "." + table_name + kCRLF +
           LogText(ExceptionMessage(e)) + kCRLF;
    try {
      ClearBLOBStreams(false);
    } catch (const std::exception&) {
    }
    CancelTargetRow(target);
    return false;
  }
}

}  // namespace vlr
