// TVLRTable: key editing, searching by key, ranges and the master-detail
// link.
//
// The cursor searches with the lookup key and restricts itself to the
// current range's keys: copies of the range keys taken when the range is
// applied, so that editing a range key changes nothing until ApplyRange.
#include <cstring>
#include <functional>
#include <utility>

#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_exception.h"
#include "platform/db/database_error.h"
#include "platform/db/db_consts.h"

namespace vlr {

namespace table_keys {

// The temporary key state of SetKeyFields and SetLinkRange, left also on
// failure.
class TTemporaryKeyState {
 public:
  // old_state is what SetTempState returned, so the switch has already happened when the guard is
  // built. Copying is deleted because a second copy would restore the state twice.
  TTemporaryKeyState(TDataSetState old_state, std::function<void(TDataSetState)> restore)
      : FOldState(old_state), FRestore(std::move(restore)) {}
  ~TTemporaryKeyState() { FRestore(FOldState); }
  TTemporaryKeyState(const TTemporaryKeyState&) = delete;
  TTemporaryKeyState& operator=(const TTemporaryKeyState&) = delete;

 private:
  TDataSetState FOldState;
  std::function<void(TDataSetState)> FRestore;
};

}  // namespace table_keys

// ---- key editing ----------------------------------------------------------------------------

void TVLRTable::SetKeyBuffer(TVLRKeyIndex key_index, bool clear) {
  // Shared entry to key editing. The handle and browse checks come first, so a refusal leaves the
  // key buffers and the state as they were.
  TVLRCursor& cursor = RequireHandle(10286);
  CheckBrowseMode();
  TRecordBuffer key = KeyBuffers(key_index);
  SetKeyBufferPointer(key);
  // The old key must be saved before the clear, or kiSave would hold the initialised key instead
  // of the one being replaced.
  std::memcpy(KeyBuffers(kiSave), key, static_cast<size_t>(cursor.KeyBufferSize()));
  // This is the whole difference between the Set and Edit methods: without clear, the values of
  // the previous key stay and can be changed one by one.
  if (clear) InitKeyBuffer(key);
  SetState(dsSetKey);
  // The key's own modified flag is loaded into the dataset while the key is edited; Post writes it
  // back to the key's header.
  SetModified(ReadKeyHeader(key).Modified);
  DataEvent(deDataSetChange, 0);
}

void TVLRTable::SetKey() { SetKeyBuffer(kiLookup, true); }
void TVLRTable::EditKey() { SetKeyBuffer(kiLookup, false); }
void TVLRTable::SetRangeStart() { SetKeyBuffer(kiRangeStart, true); }
void TVLRTable::SetRangeEnd() { SetKeyBuffer(kiRangeEnd, true); }
void TVLRTable::EditRangeStart() { SetKeyBuffer(kiRangeStart, false); }
void TVLRTable::EditRangeEnd() { SetKeyBuffer(kiRangeEnd, false); }

void TVLRTable::Post() {
  TVLRDataSet::Post();
  // The inherited Post runs for record and key edits alike. Only a dataset still in the key state
  // goes on, to store the flag and return to browsing.
  if (State() != dsSetKey) return;
  TVLRKeyHeader header = ReadKeyHeader(KeyBuffer());
  header.Modified = Modified();
  WriteKeyHeader(KeyBuffer(), header);
  SetState(dsBrowse);
  DataEvent(deDataSetChange, 0);
}

void TVLRTable::CheckSetKeyMode() {
  if (State() != dsSetKey) DatabaseError(SNotEditing, this);
}

bool TVLRTable::GetKeyExclusive() {
  RequireHandle(10282);
  CheckSetKeyMode();
  return ReadKeyHeader(KeyBuffer()).Exclusive;
}

void TVLRTable::SetKeyExclusive(bool value) {
  RequireHandle(10283);
  CheckSetKeyMode();
  // The header is read, changed in one field and written back whole, so FieldCount and Modified
  // keep their values.
  TVLRKeyHeader header = ReadKeyHeader(KeyBuffer());
  header.Exclusive = value;
  WriteKeyHeader(KeyBuffer(), header);
}

int32_t TVLRTable::GetKeyFieldCount() {
  RequireHandle(10284);
  CheckSetKeyMode();
  return ReadKeyHeader(KeyBuffer()).FieldCount;
}

void TVLRTable::SetKeyFieldCount(int32_t value) {
  RequireHandle(10285);
  CheckSetKeyMode();
  TVLRKeyHeader header = ReadKeyHeader(KeyBuffer());
  // The searches and SetCursorRange read 0 as all index fields. With a three-column index, 2 uses
  // the first two columns and 0 uses all three. The value is not checked against the index here.
  header.FieldCount = value;
  WriteKeyHeader(KeyBuffer(), header);
}

void TVLRTable::SetKeyFields(TVLRKeyIndex key_index, const std::vector<Variant>& values) {
  RequireHandle(10289);
  if (IndexFieldCount() == 0) DatabaseError(SNoIndexActive, this);
  // Puts the dataset in the key state so that the index field objects write into the key buffer.
  // The guard leaves that state even when a field refuses its value.
  const table_keys::TTemporaryKeyState restore(SetTempState(dsSetKey), [this](TDataSetState old) { RestoreState(old); });
  TRecordBuffer key = KeyBuffers(key_index);
  SetKeyBufferPointer(key);
  InitKeyBuffer(key);
  // Values go to index columns by position, so more values than columns raise the index range
  // error of GetIndexField. Two values on a three-column index give FieldCount 2, while an empty
  // list gives 0, later read as all three.
  for (size_t i = 0; i < values.size(); ++i) GetIndexField(static_cast<int32_t>(i)).SetAsVariant(values[i]);
  TVLRKeyHeader header = ReadKeyHeader(key);
  header.FieldCount = static_cast<int32_t>(values.size());
  header.Modified = Modified();
  WriteKeyHeader(key, header);
}

// ---- searching by key -------------------------------------------------------------------------

bool TVLRTable::FindKey(const std::vector<Variant>& values) {
  // Checked before SetKeyFields, which switches the state itself and overwrites the lookup key.
  CheckBrowseMode();
  SetKeyFields(kiLookup, values);
  return GotoKey();
}

void TVLRTable::FindNearest(const std::vector<Variant>& values) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, values);
  GotoNearest();
}

bool TVLRTable::GotoKey() {
  TVLRCursor& cursor = RequireHandle(10290);
  CheckBrowseMode();
  // Called before the search, so it also runs for a key that is not found; DoAfterScroll waits for
  // a match.
  DoBeforeScroll();
  CursorPosChanged();
  TRecordBuffer key = KeyBuffers(kiLookup);
  const TVLRKeyHeader header = ReadKeyHeader(key);
  cursor.SetKeyBuffer(key);
  // A count of 0 stands for the full key: on a three-column index it searches by three columns,
  // while a count of 1 compares the first one alone.
  cursor.SetKeyFieldCount(header.FieldCount == 0 ? IndexFieldCount() : header.FieldCount);
  // On a miss the method returns without Resync, so the dataset's record buffers are not reloaded.
  if (!cursor.FindKey(scEqual)) return false;
  Resync({rmExact, rmCenter});
  DoAfterScroll();
  return true;
}

bool TVLRTable::GotoKeyBuffer(const uint8_t* key, int32_t field_count) {
  TVLRCursor& cursor = RequireHandle(10290);
  CheckBrowseMode();
  TRecordBuffer lookup = KeyBuffers(kiLookup);
  // Copies just the bytes before KeyOffset, so key must hold at least that many. The lookup key's
  // header is not overwritten by this and is adjusted separately below.
  std::memcpy(lookup, key, static_cast<size_t>(cursor.KeyOffset()));
  TVLRKeyHeader header = ReadKeyHeader(lookup);
  header.FieldCount = field_count;
  // GotoKey does not look at this flag, but a later GotoNearest on the same lookup key would, and
  // an earlier edit may have left it set.
  header.Exclusive = false;
  WriteKeyHeader(lookup, header);
  return GotoKey();
}

void TVLRTable::GotoNearest() {
  TVLRCursor& cursor = RequireHandle(10291);
  CheckBrowseMode();
  CursorPosChanged();
  TRecordBuffer key = KeyBuffers(kiLookup);
  const TVLRKeyHeader header = ReadKeyHeader(key);
  cursor.SetKeyBuffer(key);
  cursor.SetKeyFieldCount(header.FieldCount == 0 ? IndexFieldCount() : header.FieldCount);
  // With ascending keys 10, 20 and 30, a lookup of 20 stops at 20, or at 30 when exclusive. A
  // lookup of 35 finds nothing and falls back to the last record.
  if (!cursor.FindKey(header.Exclusive ? scGreater : scGreaterEqual)) cursor.InternalLast();
  // No rmExact here, unlike in GotoKey, because a neighbouring record is an acceptable result.
  Resync({rmCenter});
}

// ---- ranges ---------------------------------------------------------------------------------

void TVLRTable::SetRange(const std::vector<Variant>& start_values, const std::vector<Variant>& end_values) {
  CheckBrowseMode();
  // Both ends are written before the range is applied, so the cursor never gets a new start with
  // an old end.
  SetKeyFields(kiRangeStart, start_values);
  SetKeyFields(kiRangeEnd, end_values);
  ApplyRange();
}

void TVLRTable::ApplyRange() {
  CheckBrowseMode();
  // Applying an unchanged range leaves the dataset on its current record.
  if (SetCursorRange()) First();
}

bool TVLRTable::SetCursorRange() {
  TVLRCursor& cursor = RequireHandle(10296);
  const auto size = static_cast<size_t>(cursor.KeyBufferSize());
  TRecordBuffer start = KeyBuffers(kiRangeStart);
  TRecordBuffer end = KeyBuffers(kiRangeEnd);
  TRecordBuffer current_start = KeyBuffers(kiCurRangeStart);
  TRecordBuffer current_end = KeyBuffers(kiCurRangeEnd);
  // The comparison covers the headers too, so a changed field count or exclusive flag counts as a
  // new range even when the key values are the same.
  if (std::memcmp(start, current_start, size) == 0 && std::memcmp(end, current_end, size) == 0) return false;
  std::memcpy(current_start, start, size);
  std::memcpy(current_end, end, size);
  const TVLRKeyHeader start_header = ReadKeyHeader(current_start);
  const TVLRKeyHeader end_header = ReadKeyHeader(current_end);
  // Each end has its own field count and exclusive flag. Start values {5, 10} with end values {5}
  // pass counts 2 and 1; an end with count 0 uses all index fields.
  cursor.ApplyRange(current_start, current_end,
                    start_header.FieldCount == 0 ? IndexFieldCount() : start_header.FieldCount,
                    end_header.FieldCount == 0 ? IndexFieldCount() : end_header.FieldCount, start_header.Exclusive,
                    end_header.Exclusive);
  return true;
}

void TVLRTable::CancelRange() {
  CheckBrowseMode();
  // Brings the cursor to the dataset's current record before the range goes, so that Resync
  // reloads around that record. Without a range to clear, nothing is reloaded.
  UpdateCursorPos();
  if (ClearRange()) Resync({});
}

// ---- master-detail ------------------------------------------------------------------------------

void TVLRTable::SetLinkRange(const std::vector<TField*>& master_fields) {
  TVLRCursor& cursor = RequireHandle(10299);
  {
    const table_keys::TTemporaryKeyState restore(SetTempState(dsSetKey),
                                                 [this](TDataSetState old) { RestoreState(old); });
    TRecordBuffer key = KeyBuffers(kiRangeStart);
    SetKeyBufferPointer(key);
    InitKeyBuffer(key);
    // Master fields pair with index columns by position, not by name: the first master field fills
    // the first index column.
    for (size_t i = 0; i < master_fields.size(); ++i) {
      TField& index_field = GetIndexField(static_cast<int32_t>(i));
      const TField& master = *master_fields[i];
      // A null master value becomes a null key column that still counts in FieldCount; the column
      // is not dropped from the range.
      if (master.IsNull()) {
        index_field.Clear();
      } else if (master.DataType() == ftLargeint) {
        index_field.SetAsLargeInt(master.AsLargeInt());
      } else {
        index_field.Assign(master);
      }
    }
    TVLRKeyHeader header = ReadKeyHeader(key);
    header.Modified = true;
    header.FieldCount = static_cast<int32_t>(master_fields.size());
    WriteKeyHeader(key, header);
  }
  // Start and end become identical, header included, which makes the range an equality: a single
  // master value of 7 selects the detail rows whose first index column is 7.
  std::memcpy(KeyBuffers(kiRangeEnd), KeyBuffers(kiRangeStart), static_cast<size_t>(cursor.KeyBufferSize()));
}

void TVLRTable::CheckMasterRange() {
  // Without an active link or master fields the table opens unrestricted. SetCursorRange is called
  // directly because the table is only being opened, so there is no need for the move to the first
  // record that ApplyRange makes.
  if (!FMasterLink.Active() || FMasterLink.Fields().empty()) return;
  SetLinkRange(FMasterLink.Fields());
  SetCursorRange();
}

void TVLRTable::MasterChanged() {
  // An open detail table takes this path when its master moves. If the new master values give the
  // same keys, ApplyRange changes nothing and the detail keeps its record.
  CheckBrowseMode();
  SetLinkRange(FMasterLink.Fields());
  ApplyRange();
}

void TVLRTable::MasterDisabled() { CancelRange(); }

}  // namespace vlr
