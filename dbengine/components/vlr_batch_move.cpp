/*
 * Runs a batch move as one pass over the source: Execute checks the settings, opens both datasets,
 * pairs their fields, and hands each source record to ProcessRecord, which inserts, edits or
 * deletes in the destination. Copying and posting are separate steps, so that a value that did not
 * survive counts as a problem and a refused post as a key violation; each either ends the run or
 * is recorded in an optional auxiliary table. The field map and auxiliary tables are members
 * shared by these steps and must be set up before the loop. A local guard object restores the
 * datasets on every way out.
 */
#include "dbengine/components/vlr_batch_move.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/components/vlr_data_set.h"
#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_record_copy.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/tables/vlr_cursor.h"
#include "platform/db/database_error.h"
#include "platform/db/field.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"
#include "support/log_calls.h"

namespace vlr {

namespace batch_move {

// Whether a value read back from the destination is the source's value: the
// same variant, or the same number or text where the two fields hold it in
// different kinds.
bool SameFieldValue(const TField& destination, const TField& source) {
  // A null matches only another null, never an empty text or a zero.
  if (destination.IsNull() || source.IsNull()) return destination.IsNull() == source.IsNull();
  if (destination.AsVariant() == source.AsVariant()) return true;
  auto is_number = [](const TField& field) {
    switch (field.DataType()) {
      case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftAutoInc:
      case ftLargeint: case ftShortint: case ftByte: case ftLongWord: case ftExtended: case ftBCD: case ftFMTBcd:
        return true;
      default:
        return false;
    }
  };
  // Doubles hold every integer exactly only up to 2^53, which is why CopyRecord compares
  // ftLargeint sources through AsLargeInt and not here.
  if (is_number(destination) && is_number(source)) return destination.AsFloat() == source.AsFloat();
  return destination.AsString() == source.AsString();
}

// A field by value: 64-bit integers through their 64-bit value (a null
// source leaves the destination as it is), fixed-length texts as stored,
// others by assignment.
void AssignField(TField& destination, const TField& source) {
  if (source.DataType() == ftLargeint) {
    if (!source.IsNull()) destination.SetAsLargeInt(source.AsLargeInt());
  } else if (!AssignStoredText(destination, source)) {
    destination.Assign(source);
  }
}

// Whether every name of a ";"- or ","-separated list is a field of defs.
bool AllFieldsIn(const TFieldDefs& defs, WideStringView names) {
  size_t start = 0;
  // For "A; B" the first pass takes "A" and sets start to 2, the second takes " B", trims it and
  // sets start to 5, past the size of 4. With <= a trailing separator gives one more, empty name,
  // which is skipped; an empty list is therefore true.
  while (start <= names.size()) {
    size_t end = names.find_first_of(u";,", start);
    if (end == WideStringView::npos) end = names.size();
    WideStringView name = names.substr(start, end - start);
    while (!name.empty() && name.front() == u' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == u' ') name.remove_suffix(1);
    if (!name.empty() && defs.IndexOf(name) < 0) return false;
    start = end + 1;
  }
  return true;
}

// Relies on the batch operations being declared in the order of TVLRBatchMode: batDelete, 4,
// becomes the fourth value after tbopBatchAppend.
TVLRTableOperation OperationOf(TVLRBatchMode mode) {
  return static_cast<TVLRTableOperation>(tbopBatchAppend + static_cast<int>(mode));
}

}  // namespace batch_move

TVLRBatchMove::TVLRBatchMove() = default;

TVLRBatchMove::~TVLRBatchMove() = default;

void TVLRBatchMove::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove) return;
  // Two separate tests, because the same component can be set on both sides until CheckParameters
  // refuses it.
  if (component == FDestination) FDestination = nullptr;
  if (component == FSource) FSource = nullptr;
}

void TVLRBatchMove::SetDestination(TVLRTable* value) {
  FDestination = value;
  // Asks for the opRemove call that clears the pointer in Notification. A component replaced later
  // may still report its removal; it then matches neither pointer and changes nothing.
  if (value != nullptr) FreeNotification(value);
}

void TVLRBatchMove::SetSource(TVLRDataSet* value) {
  FSource = value;
  if (value != nullptr) FreeNotification(value);
}

void TVLRBatchMove::SetMappings(const TStringList& value) {
  FMappings.Clear();
  for (int32_t i = 0; i < value.Count(); ++i) FMappings.Add(value[i]);
}

// Cuts at the first "=": "A=B" gives A and B, "A" gives A for both. Blanks are kept, so "A = B"
// names "A " and " B".
void TVLRBatchMove::SplitMapping(const WideString& line, WideString& destination, WideString& source) {
  const size_t equals = line.find(u'=');
  destination = line.substr(0, equals);
  source = equals == WideString::npos ? destination : line.substr(equals + 1);
}

void TVLRBatchMove::CheckParameters() {
  if (FDestination == nullptr || FSource == nullptr ||
      static_cast<TVLRDataSet*>(FDestination) == FSource) {
    DatabaseError(SInvalidBatchMoveParameters, this);
  }
  // A second component over the destination's table would meet its own new
  // rows (append) or be replaced while it is read (copy).
  if (auto* source_table = dynamic_cast<TVLRTable*>(FSource)) {
    // Names compare without regard to case, and the in-memory flag must match too: a memory table
    // and a disk table of the same name are different tables.
    if (UpperCaseWide(source_table->GetTableName()) == UpperCaseWide(FDestination->GetTableName()) &&
        UpperCaseWide(AnsiToWide(source_table->GetDatabaseName())) ==
            UpperCaseWide(AnsiToWide(FDestination->GetDatabaseName())) &&
        source_table->GetInMemory() == FDestination->GetInMemory()) {
      DatabaseError(SInvalidBatchMoveParameters, this);
    }
  }
  if (FUseTransactions && FCommitCount < 1) DatabaseError(SInvalidBatchMoveCommitCount, this);
}

// Builds the destination's definitions from the source's and creates the table. Needs the source
// open and its mapping names checked, both done by Execute; the fields must be complete before the
// indexes and foreign keys are tested against them.
void TVLRBatchMove::CreateCopyDestination() {
  TVLRTable& destination = *FDestination;
  destination.Close();
  if (FMappings.Count() > 0) {
    destination.FieldDefs().Clear();
    for (int32_t i = 0; i < FMappings.Count(); ++i) {
      WideString destination_name, source_name;
      SplitMapping(FMappings[i], destination_name, source_name);
      const TFieldDef& def = FSource->FieldDefs().Find(source_name);
      destination.FieldDefs().Add(destination_name, def.DataType, def.Size, def.Required);
    }
  } else {
    destination.FieldDefs().Assign(FSource->FieldDefs());
  }
  TVLRDataSet::IndexDefsAssign(FSource->IndexDefs(), destination.IndexDefs());
  // The engine-side definitions follow the framework's when empty.
  destination.AdvFieldDefs().Clear();
  destination.ForeignKeyDefs().Assign(FSource->ForeignKeyDefs());
  // Mappings may leave out or rename fields the source's indexes and foreign
  // keys use: those could not be created over the copy's fields.
  for (int32_t i = destination.IndexDefs().Count() - 1; i >= 0; --i) {
    // Goes from the last index down so that a deletion does not shift those still to be tested.
    // With the mapping "ID=CustNo" an index over CustNo is dropped, because the new table only
    // knows ID.
    if (!batch_move::AllFieldsIn(destination.FieldDefs(), destination.IndexDefs()[i].Fields)) {
      destination.IndexDefs().Delete(i);
    }
  }
  for (int32_t i = destination.ForeignKeyDefs().Count() - 1; i >= 0; --i) {
    if (!batch_move::AllFieldsIn(destination.FieldDefs(), destination.ForeignKeyDefs().Defs(i)->Columns)) {
      destination.ForeignKeyDefs().Delete(i);
    }
  }
  destination.CreateTable();
}

// Stores field pointers of both datasets, so Execute calls it once both are open, and the map
// serves only that run.
void TVLRBatchMove::BuildFieldMap() {
  FFieldMap.clear();
  TVLRTable& destination = *FDestination;
  // Goes from position to definition to field by name, so the order of the field objects does not
  // matter. Null for a position out of range, such as the -1 of an unknown name, or for a
  // definition without a field.
  auto field_at = [](TDataSet& data_set, int32_t position) -> TField* {
    if (position < 0 || position >= data_set.FieldDefs().Count()) return nullptr;
    return data_set.FindField(data_set.FieldDefs()[position].Name);
  };
  if (FMappings.Count() > 0) {
    for (int32_t i = 0; i < FMappings.Count(); ++i) {
      WideString destination_name, source_name;
      SplitMapping(FMappings[i], destination_name, source_name);
      TFieldMapEntry entry;
      entry.DestinationPosition = destination.FieldDefs().IndexOf(destination_name);
      entry.Source = field_at(*FSource, FSource->FieldDefs().IndexOf(source_name));
      entry.Destination = field_at(destination, entry.DestinationPosition);
      // A mapping line asked for this pair, so a missing side ends the run; the pairing by
      // position below just leaves such a pair out.
      if (entry.Source == nullptr || entry.Destination == nullptr) DatabaseError(SInvalidBatchMoveParameters, this);
      FFieldMap.push_back(entry);
    }
    return;
  }
  // With 5 source and 3 destination fields the first three are paired, whatever their names.
  const int32_t n = std::min(destination.FieldDefs().Count(), FSource->FieldDefs().Count());
  for (int32_t i = 0; i < n; ++i) {
    TFieldMapEntry entry{field_at(*FSource, i), field_at(destination, i), i};
    if (entry.Source != nullptr && entry.Destination != nullptr) FFieldMap.push_back(entry);
  }
}

// AppendByPosition fills this table by field position, so definitions must be the dataset whose
// records will be written to it.
std::unique_ptr<TVLRTable> TVLRBatchMove::CreateAuxiliaryTable(const WideString& name, TVLRDataSet& definitions) {
  auto table = std::make_unique<TVLRTable>();
  table->SetSessionName(FDestination->GetSessionName());
  table->SetDatabaseName(FDestination->GetDatabaseName());
  table->SetInMemory(FDestination->GetInMemory());
  table->SetTableName(name);
  table->SetExclusive(true);
  // Only the fields are taken over, no indexes, so records that repeat a key do not collide on a
  // copied unique index.
  table->FieldDefs().Assign(definitions.FieldDefs());
  table->CreateTable();
  table->Open();
  return table;
}

bool TVLRBatchMove::CopyRecord() {
  try {
    bool same = true;
    for (const TFieldMapEntry& entry : FFieldMap) {
      batch_move::AssignField(*entry.Destination, *entry.Source);
      if (entry.Source->DataType() == ftLargeint) {
        // Compared as 64-bit integers: as doubles 9007199254740993 and 9007199254740992 would look
        // equal.
        if (!entry.Source->IsNull() && entry.Destination->AsLargeInt() != entry.Source->AsLargeInt()) same = false;
      } else if (!entry.Destination->IsBlob() && !batch_move::SameFieldValue(*entry.Destination, *entry.Source)) {
        same = false;
      }
    }
    return same;
  } catch (const Exception&) {
    // An error while converting one value makes the whole record a problem, so FAbortOnProblem
    // decides about it as about a changed value.
    return false;
  }
}

void TVLRBatchMove::PostCopiedRecord(bool copied) {
  TVLRTable& destination = *FDestination;
  if (!copied) {
    // Leaves the insert or edit state first, so that neither the raise nor the next record meets a
    // half-filled one.
    destination.Cancel();
    if (FAbortOnProblem) DatabaseError(SBatchMoveProblem, this);
    RecordProblem();
    return;
  }
  try {
    destination.Post();
  } catch (const Exception& e) {
    // Any Exception from Post takes the key-violation path. Its text reaches the caller only when
    // the run aborts; otherwise the source record is noted and the loop goes on.
    destination.Cancel();
    if (FAbortOnKeyViol) DatabaseError(WideString(SBatchMoveKeyViolation) + e.Message(), this);
    RecordKeyViolation();
    return;
  }
  ++FMovedCount;
}

// Fills the search key of the active index from the source record and looks it up. On success the
// destination stands on the found row, which RecordChange, Edit and Delete then work on.
bool TVLRBatchMove::FindDestinationKey() {
  TVLRTable& destination = *FDestination;
  destination.SetKey();
  for (int32_t k = 0; k < destination.IndexFieldCount(); ++k) {
    TField& key_field = destination.GetIndexField(k);
    const int32_t position = destination.FieldDefs().IndexOf(key_field.FieldName());
    // Key fields are matched to the map by their position in the definitions, and the first entry
    // wins. A key field that is unmapped or has a null source stays as SetKey left it.
    for (const TFieldMapEntry& entry : FFieldMap) {
      if (entry.DestinationPosition != position) continue;
      if (!entry.Source->IsNull()) batch_move::AssignField(key_field, *entry.Source);
      break;
    }
  }
  return destination.GotoKey();
}

void TVLRBatchMove::ProcessRecord(TVLRBatchMode mode) {
  TVLRTable& destination = *FDestination;
  switch (mode) {
    case batAppend:
    case batCopy:
      destination.Insert();
      PostCopiedRecord(CopyRecord());
      return;
    case batUpdate:
    case batAppendUpdate:
      if (FindDestinationKey()) {
        // Before Edit, while the destination still shows the old values that the changed table is
        // to keep.
        RecordChange();
        destination.Edit();
      } else if (mode == batAppendUpdate) {
        destination.Insert();
      } else {
        // batUpdate passes over a source record without a counterpart; it raises none of the four
        // counters, though the loop still counts it as processed.
        return;
      }
      PostCopiedRecord(CopyRecord());
      return;
    case batDelete:
      if (!FindDestinationKey()) return;
      // The row must be saved before Delete removes it, so FChangedCount rises before the outcome
      // is known.
      RecordChange();
      try {
        destination.Delete();
      } catch (const Exception& e) {
        if (FAbortOnKeyViol) DatabaseError(WideString(SBatchMoveKeyViolation) + e.Message(), this);
        RecordKeyViolation();
        return;
      }
      ++FMovedCount;
      return;
  }
}

namespace batch_move {

// The fields of from into a new record of to, by position, posted.
void AppendByPosition(TVLRTable& to, TDataSet& from) {
  to.Insert();
  const int32_t n = std::min(to.FieldCount(), from.FieldCount());
  for (int32_t i = 0; i < n; ++i) AssignField(*to.Fields().Fields(i), *from.Fields().Fields(i));
  to.Post();
}

}  // namespace batch_move

void TVLRBatchMove::RecordProblem() {
  ++FProblemCount;
  // FSource still stands on the failed record, because the loop calls Next only after
  // ProcessRecord returns.
  if (FProblemTable) batch_move::AppendByPosition(*FProblemTable, *FSource);
}

void TVLRBatchMove::RecordKeyViolation() {
  ++FKeyViolCount;
  if (FKeyViolTable) batch_move::AppendByPosition(*FKeyViolTable, *FSource);
}

void TVLRBatchMove::RecordChange() {
  ++FChangedCount;
  // Copies the destination's row, unlike the two methods above, so it needs the position
  // FindDestinationKey found.
  if (FChangedTable) batch_move::AppendByPosition(*FChangedTable, *FDestination);
}

void TVLRBatchMove::Progress(double progress, TVLRTableOperation operation, bool& abort) {
  if (OnProgress) OnProgress(*this, progress, operation, abort);
}

void TVLRBatchMove::RunRecordLoop(TVLRBatchMode mode) {
  TVLRDataSet& source = *FSource;
  TVLRDatabase& database = *FDestination->Database();
  // Taken from FMode, not mode: Execute turns batCopy into batAppend, but progress should still
  // report a copy.
  const TVLRTableOperation operation = batch_move::OperationOf(FMode);
  double total = 0;
  // With a record limit the run starts at the current record, otherwise at the first. A limit of
  // 100 over only 40 remaining records ends with a progress of 0.4.
  if (FRecordCount > 0) {
    total = static_cast<double>(FRecordCount);
  } else {
    total = source.RecordCount();
    source.First();
  }
  FMovedCount = FKeyViolCount = FProblemCount = FChangedCount = 0;
  int64_t processed = 0;
  while (!source.Eof() && !(FRecordCount > 0 && processed >= FRecordCount)) {
    // Opens a transaction only when none is active, whatever state the last Commit left behind.
    if (FUseTransactions && !database.InTransaction()) database.StartTransaction();
    ProcessRecord(mode);
    source.Next();
    ++processed;
    // With a commit count of 1000 and 2500 records this commits after 1000 and 2000; the remaining
    // 500 are committed after the loop.
    if (FUseTransactions && FCommitCount > 0 && processed % FCommitCount == 0) {
      // Evaluated after Next, so Eof already tells whether another record follows.
      const bool last = source.Eof() || (FRecordCount > 0 && processed >= FRecordCount);
      database.Commit(last);
    }
    bool abort = false;
    Progress(total > 0 ? static_cast<double>(processed) / total : 1.0, operation, abort);
    if (abort) {
      // Undoes only what came after the last commit: an abort at record 2300 with batches of 1000
      // keeps 2000. The counters are not lowered.
      if (database.InTransaction()) database.Rollback();
      break;
    }
  }
  if (FUseTransactions && database.InTransaction()) database.Commit(true);
}

void TVLRBatchMove::Execute() {
  CheckParameters();
  TVLRTable& destination = *FDestination;
  TVLRDataSet& source = *FSource;
  const bool destination_was_open = destination.GetActive();
  const bool source_was_open = source.GetActive();
  FProblemTable.reset();
  FChangedTable.reset();
  FKeyViolTable.reset();
  TVLRBatchMode mode = FMode;
  source.DisableControls();
  destination.DisableControls();
  TBookmark source_position;
  // Its destructor runs on each exit, normal or by exception. It holds the bookmark by reference
  // because that is filled only after the source is open.
  struct TRestore {
    TVLRBatchMove& Move;
    bool DestinationWasOpen;
    bool SourceWasOpen;
    TBookmark& SourcePosition;
    ~TRestore() {
      TVLRTable& destination = *Move.FDestination;
      TVLRDataSet& source = *Move.FSource;
      // An exception leaving a destructor would end the program, so failures are logged, and the
      // controls disabled above are enabled again in any case.
      try {
        if (DestinationWasOpen && destination.GetActive()) destination.First();
        // The bookmark is still empty when the run failed before taking it; the source then stays
        // where it is.
        if (SourceWasOpen && !SourcePosition.empty() && source.GetActive()) source.GotoBookmark(SourcePosition);
        if (!DestinationWasOpen) destination.Close();
        if (!SourceWasOpen) source.Close();
      } catch (const std::exception& e) {
        LogError(u"Restoring the datasets after a batch move", e);
      }
      Move.FProblemTable.reset();
      Move.FChangedTable.reset();
      Move.FKeyViolTable.reset();
      source.EnableControls();
      destination.EnableControls();
    }
  } restore{*this, destination_was_open, source_was_open, source_position};

  source.Open();
  source.CheckBrowseMode();
  if (source_was_open) source_position = source.GetBookmark();
  // Mapping lines name source fields that must exist before anything moves.
  for (int32_t i = 0; i < FMappings.Count(); ++i) {
    // Checked before CreateCopyDestination, so a wrong name ends the run before the destination is
    // touched.
    WideString destination_name, source_name;
    SplitMapping(FMappings[i], destination_name, source_name);
    if (source.FieldDefs().IndexOf(source_name) < 0) DatabaseError(SInvalidBatchMoveParameters, this);
  }
  // Remembered because mode changes to batAppend below, while the temporary-table step still has
  // to know that the table is new.
  const bool created = mode == batCopy;
  if (created) {
    CreateCopyDestination();
    mode = batAppend;
  }
  destination.Open();
  // Closing a temporary table's cursor keeps the table only when it is
  // marked as made by it, as an import's new table is.
  if (created && destination.GetTemporary() && destination.Handle() != nullptr) {
    destination.Handle()->SetCreateTableStarted(true);
  }
  destination.CheckBrowseMode();
  // Asked only after Open, because FindDestinationKey searches through the fields of the index
  // active then.
  if ((mode == batUpdate || mode == batAppendUpdate) && destination.IndexFieldCount() < 1) {
    DatabaseError(SBatchMoveNeedsIndex, this);
  }
  BuildFieldMap();
  if (!FProblemTableName.empty()) FProblemTable = CreateAuxiliaryTable(FProblemTableName, source);
  if (!FKeyViolTableName.empty()) FKeyViolTable = CreateAuxiliaryTable(FKeyViolTableName, source);
  // Defined like the destination, whose old rows it receives; the two tables above receive source
  // records.
  if (!FChangedTableName.empty()) FChangedTable = CreateAuxiliaryTable(FChangedTableName, destination);

  TVLRDatabase& database = *destination.Database();
  if (FUseTransactions) database.StartTransaction();
  try {
    RunRecordLoop(mode);
  } catch (...) {
    // A rollback that fails is only logged, so that the rethrow below passes on the error that
    // stopped the loop.
    try {
      if (database.InTransaction()) database.Rollback();
    } catch (const std::exception& e) {
      LogError(u"Rolling back a failed batch move", e);
    }
    throw;
  }
}

}  // namespace vlr
