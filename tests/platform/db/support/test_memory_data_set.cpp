/*
 * Keeps rows as byte images in a vector and serves them to TDataSet through record buffers, noting
 * many of the protocol calls in Calls. FCursor is a position in that vector, from -1 before the
 * first row to the row count after the last, while buffers carry row ids and so find their row
 * again when positions shift. InternalOpen lays out the image, and all buffer and slot arithmetic
 * rests on its result. The dataset's state decides which buffer a field reads; filters, ranges and
 * searches use this to show the fields a row without moving the cursor.
 */
#include "tests/platform/db/support/test_memory_data_set.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/db/blob_fields.h"
#include "platform/db/data_source.h"
#include "platform/db/database_error.h"
#include "platform/db/db_consts.h"
#include "platform/db/field_internal.h"
#include "platform/rtl/sysutils.h"

namespace {

// A bookmark is the row's int32_t id, so this is also the bookmark size.
constexpr int32_t kIdSize = 4;
// Buffer: image, id, flag, calculated fields.
constexpr int32_t kTrailerSize = kIdSize + 1;

// Bytes of a value of the type in a row image (a BLOB keeps a pool index).
int32_t ValueSize(const TTestMemoryDataSet::TColumn& column) {
  // The size must match the field's DataSize, because GetFieldData and SetFieldData copy that many
  // bytes and a larger value would run into the next slot. Strings include their terminator: size
  // 5 takes 6 bytes, wide size 3 takes 2 * (3 + 1) = 8, and a guid takes 38 + 1. A type without a
  // case here gets the four bytes of a pool index.
  switch (column.DataType) {
    case ftString:
    case ftFixedChar: return column.Size + 1;
    case ftGuid: return 39;
    case ftWideString:
    case ftFixedWideChar: return 2 * (column.Size + 1);
    case ftShortint:
    case ftByte: return 1;
    case ftSmallint:
    case ftWord:
    case ftBoolean: return 2;
    case ftInteger:
    case ftLongWord:
    case ftAutoInc:
    case ftDate:
    case ftTime: return 4;
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftDateTime: return 8;
    case ftTimeStamp: return 16;
    case ftBytes:
    case ftVarBytes: return column.Size;
    default: return 4;  // BLOB kinds
  }
}

}  // namespace

// Collects what is written and, for the writing modes, stores it as the
// field's new value when it goes (a write stream that wrote nothing empties
// the value).
class TTestMemoryDataSet::TBlobStream : public TMemoryStream {
 public:
  TBlobStream(TTestMemoryDataSet& data_set, TField& field, TBlobStreamMode mode, TRecordBuffer record,
              const std::vector<uint8_t>& content)
      : FDataSet(data_set), FField(field), FMode(mode), FRecord(record) {
    // Reading and read-write streams begin with a copy of the stored value, while a write stream
    // begins empty and so replaces it. Writing moves the position to the end, hence the return to
    // 0 below.
    if (mode != bmWrite && !content.empty()) WriteBuffer(content.data(), static_cast<int32_t>(content.size()));
    SetPosition(0);
  }
  // The value is stored here, so the field keeps its old content until the stream is destroyed.
  // The record buffer taken at creation is written to, which means that the stream has to go
  // before that buffer does.
  ~TBlobStream() override {
    if (FMode == bmRead) return;
    // Contents are added and never overwritten. Stored rows keep their older index, so cancelling
    // an edit brings back the previous value with nothing to undo in the pool.
    FDataSet.FBlobs.emplace_back(Memory(), Memory() + Size());
    const int32_t index = static_cast<int32_t>(FDataSet.FBlobs.size()) - 1;
    uint8_t* slot = FDataSet.SlotOf(FRecord, FField);
    // The first byte of a slot tells whether there is a value. A stream that ends empty marks the
    // field as null.
    slot[0] = Size() > 0 ? 1 : 0;
    std::memcpy(slot + 1, &index, sizeof(index));
    if (auto* blob = dynamic_cast<TBlobField*>(&FField)) blob->Modified = true;
    // An exception that left a destructor would end the program, so errors from the change
    // handlers are passed on to the dataset's handler instead.
    try {
      FField.DataChanged();
    } catch (const std::exception& error) {
      FDataSet.InternalHandleException(error);
    }
  }

 private:
  TTestMemoryDataSet& FDataSet;
  TField& FField;
  TBlobStreamMode FMode;
  TRecordBuffer FRecord;
};

TTestMemoryDataSet::TTestMemoryDataSet(std::vector<TColumn> columns) : FColumns(std::move(columns)) {
  // Both handlers hold this object's address, so the dataset must stay where it was built.
  FMasterLink.OnMasterChange = [this] { MasterChanged(); };
  FMasterLink.OnMasterDisable = [this] { MasterDisabled(); };
}

TTestMemoryDataSet::~TTestMemoryDataSet() {
  // Closing is done here and not left to the base class, because the overrides that it calls, such
  // as InternalClose, can no longer be reached once this destructor has finished.
  Destroying();
  Close();
}

// --- The protocol --------------------------------------------------------

TRecordBuffer TTestMemoryDataSet::AllocRecordBuffer() {
  // Zeroed memory means that all fields are null and the id is 0. The size depends on FImageSize,
  // so buffers have to be taken after InternalOpen has laid out the image, and they go back
  // through std::free.
  return static_cast<TRecordBuffer>(std::calloc(static_cast<size_t>(FImageSize + kTrailerSize + CalcFieldsSize()), 1));
}

void TTestMemoryDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  std::free(buffer);
  buffer = nullptr;
}

// The id serves as the bookmark, so a bookmark still leads to its row after rows are inserted or
// removed before it.
void TTestMemoryDataSet::GetBookmarkData(TRecordBuffer buffer, void* data) {
  std::memcpy(data, buffer + FImageSize, kIdSize);
}

void TTestMemoryDataSet::SetBookmarkData(TRecordBuffer buffer, const void* data) {
  std::memcpy(buffer + FImageSize, data, kIdSize);
}

TBookmarkFlag TTestMemoryDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(buffer[FImageSize + kIdSize]);
}

void TTestMemoryDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) {
  buffer[FImageSize + kIdSize] = value;
}

TGetResult TTestMemoryDataSet::GetRecord(TRecordBuffer buffer, TGetMode get_mode, bool /*do_check*/) {
  static const char* const kModes[] = {"current", "next", "prior"};
  // The names are picked by the numeric value of the mode, so their order must follow that of
  // TGetMode.
  Calls.push_back(std::string("GetRecord(") + kModes[get_mode] + ")");
  const int32_t n = static_cast<int32_t>(FRows.size());
  switch (get_mode) {
    case gmNext: {
      // From -1 the search starts at row 0. From the row count it stays there and answers grEOF,
      // so repeated calls past the end change nothing.
      int32_t i = std::min(FCursor + 1, n);
      while (i < n && !Visible(i)) ++i;
      FCursor = i;
      if (i >= n) return grEOF;
      break;
    }
    case gmPrior: {
      // The mirror of the case above: after InternalLast the search starts at the last row, and it
      // ends at -1 when no visible row is left.
      int32_t i = std::min(FCursor, n) - 1;
      while (i >= 0 && !Visible(i)) --i;
      FCursor = std::max(i, -1);
      if (i < 0) return grBOF;
      break;
    }
    case gmCurrent:
      // The cursor does not move here. A row that the filter or range now hides is answered with
      // grEOF, the same as a position past the end.
      if (FCursor < 0) return grBOF;
      if (FCursor >= n || !Visible(FCursor)) return grEOF;
      break;
  }
  FillBuffer(buffer, FCursor);
  return grOK;
}

void TTestMemoryDataSet::FillBuffer(TRecordBuffer buffer, int32_t index) {
  const TRow& row = FRows[static_cast<size_t>(index)];
  std::memcpy(buffer, row.Image.data(), row.Image.size());
  std::memcpy(buffer + FImageSize, &row.Id, kIdSize);
  SetBookmarkFlag(buffer, bfCurrent);
  // Comes last because the calculation can read the stored fields, which must be in the buffer by
  // then.
  GetCalcFields(buffer);
}

void TTestMemoryDataSet::InternalFirst() {
  Calls.push_back("InternalFirst");
  // Before the first row and not on it: the next GetRecord with gmNext delivers row 0.
  FCursor = -1;
}

void TTestMemoryDataSet::InternalLast() {
  Calls.push_back("InternalLast");
  FCursor = static_cast<int32_t>(FRows.size());
}

void TTestMemoryDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  Calls.push_back("InternalSetToRecord");
  const int32_t index = IndexOfId(IdOf(buffer));
  // A buffer whose row no longer exists leaves the cursor where it is, whereas
  // InternalGotoBookmark raises an error in that case.
  if (index >= 0) FCursor = index;
}

void TTestMemoryDataSet::InternalGotoBookmark(const void* bookmark) {
  Calls.push_back("InternalGotoBookmark");
  int32_t id = 0;
  std::memcpy(&id, bookmark, kIdSize);
  const int32_t index = IndexOfId(id);
  if (index < 0) DatabaseError(SRecordNotFound, this);
  FCursor = index;
}

void TTestMemoryDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  // The definitions follow the column order, which SlotOf relies on when it turns a field number
  // into an index of FSlotOffsets.
  for (const TColumn& column : FColumns) FieldDefs().Add(column.Name, column.DataType, column.Size, column.Required);
}

void TTestMemoryDataSet::InternalOpen() {
  Calls.push_back("InternalOpen");
  // Marked as out of date first, so that Update builds the definitions from the columns again.
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  FSlotOffsets.clear();
  FImageSize = 0;
  for (const TColumn& column : FColumns) {
    FSlotOffsets.push_back(FImageSize);
    // A slot is one byte for null or not, then the value. An integer, a string of 10 and a float
    // take 5, 12 and 9 bytes, which gives offsets 0, 5 and 17 and an image of 26.
    FImageSize += 1 + ValueSize(column);
  }
  // Laid out like a record buffer, so SlotOf works on it too. It can be sized only now that the
  // image size is known.
  FKeyBuffer.assign(static_cast<size_t>(FImageSize + kTrailerSize + CalcFieldsSize()), 0);
  SetBookmarkSize(kIdSize);
  FCursor = -1;
  FCursorOpen = true;
  FRangeActive = false;
  // If the master is already active when the detail opens, the range has to apply from the first
  // fetch on. The first link field alone decides it.
  if (FMasterLink.Active() && !FMasterLink.Fields().empty()) {
    FRangeActive = true;
    FRangeValue = FMasterLink.Fields()[0]->AsString();
  }
}

void TTestMemoryDataSet::InternalClose() {
  Calls.push_back("InternalClose");
  // Only the fields and the cursor go. Rows and BLOB contents stay, so opening again shows the
  // same data.
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  FCursorOpen = false;
}

void TTestMemoryDataSet::InitRecord(TRecordBuffer buffer) {
  Calls.push_back("InitRecord");
  TDataSet::InitRecord(buffer);
}

void TTestMemoryDataSet::InternalInitRecord(TRecordBuffer buffer) {
  Calls.push_back("InternalInitRecord");
  // Clearing the null bytes along with the values makes all stored fields null. The id, the flag
  // and the calculated fields behind the image are not touched.
  std::memset(buffer, 0, static_cast<size_t>(FImageSize));
}

void TTestMemoryDataSet::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + FImageSize + kTrailerSize, 0, static_cast<size_t>(CalcFieldsSize()));
}

int32_t TTestMemoryDataSet::InsertRow(TRecordBuffer buffer, int32_t position) {
  // The new row gets a fresh id, and whatever id the buffer carries is ignored. The position must
  // lie between 0 and the row count.
  TRow row{FNextId++, std::vector<uint8_t>(buffer, buffer + FImageSize)};
  FRows.insert(FRows.begin() + position, std::move(row));
  return position;
}

void TTestMemoryDataSet::InternalPost() {
  Calls.push_back("InternalPost");
  // Runs before any row is changed, so an exception from it leaves the rows as they were.
  TDataSet::InternalPost();
  TRecordBuffer buffer = ActiveBuffer();
  if (State() == dsInsert) {
    // The new row goes in at the cursor. The clamp turns -1 into 0, so it becomes the first row,
    // and a cursor past the end appends it.
    FCursor = InsertRow(buffer, std::clamp(FCursor, 0, static_cast<int32_t>(FRows.size())));
    return;
  }
  // The edited row is looked up by the id in its buffer and not by the cursor, which fetching may
  // have moved. It keeps its id and position and gets a new image.
  const int32_t index = IndexOfId(IdOf(buffer));
  FRows[static_cast<size_t>(index)].Image.assign(buffer, buffer + FImageSize);
  FCursor = index;
}

void TTestMemoryDataSet::InternalAddRecord(TRecordBuffer buffer, bool append) {
  Calls.push_back("InternalAddRecord");
  const int32_t n = static_cast<int32_t>(FRows.size());
  FCursor = InsertRow(buffer, append ? n : std::clamp(FCursor, 0, n));
}

void TTestMemoryDataSet::InternalDelete() {
  Calls.push_back("InternalDelete");
  const int32_t index = IndexOfId(IdOf(ActiveBuffer()));
  FRows.erase(FRows.begin() + index);
  // The cursor now stands on the row that followed the deleted one. After the last row is deleted
  // it equals the row count, which GetRecord reports as grEOF.
  FCursor = index;
}

// --- Field data ------------------------------------------------------------

TRecordBuffer TTestMemoryDataSet::RecordBufferOfState() {
  // This choice is what lets one set of fields read the active record, the key being set, a
  // calculation or a row under test. A null answer means that there is no record, and fields then
  // read as null.
  switch (State()) {
    case dsBrowse: return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert: return ActiveBuffer();
    case dsSetKey: return FKeyBuffer.data();
    case dsCalcFields: return CalcBuffer();
    case dsFilter: return FFilterBuffer;
    default: return nullptr;
  }
}

uint8_t* TTestMemoryDataSet::SlotOf(TRecordBuffer buffer, const TField& field) {
  // Field numbers count from 1. Fields without a number have no column and lie behind the trailer,
  // at their own offset.
  if (field.FieldNo() > 0) return buffer + FSlotOffsets[static_cast<size_t>(field.FieldNo() - 1)];
  return buffer + FImageSize + kTrailerSize + field.Offset();
}

bool TTestMemoryDataSet::GetFieldData(TField* field, void* buffer) {
  TRecordBuffer record = RecordBufferOfState();
  if (record == nullptr) return false;
  const uint8_t* slot = SlotOf(record, *field);
  if (slot[0] == 0) return false;
  // A null buffer just asks whether there is a value. For a BLOB nothing is copied, as the slot
  // holds a pool index and the content goes through CreateBlobStream.
  if (buffer != nullptr && !field->IsBlob()) std::memcpy(buffer, slot + 1, static_cast<size_t>(field->DataSize()));
  return true;
}

void TTestMemoryDataSet::SetFieldData(TField* field, const void* buffer) {
  const TDataSetState state = State();
  if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields && state != dsFilter &&
      state != dsNewValue) {
    DatabaseError(SNotEditing, this);
  }
  TRecordBuffer record = RecordBufferOfState();
  // In set-key state the writes land in the key buffer, which serves the one field that GotoKey
  // compares.
  if (state == dsSetKey && !AnsiSameText(field->FieldName(), KeyField)) {
    DatabaseError(u"Field '" + field->FieldName() + u"' is not the key field", this);
  }
  // Validation comes before the slot is touched, so a handler that throws leaves the old value in
  // place. Calculated fields have no field number and are not validated.
  if (field->FieldNo() > 0) field->Validate(buffer);
  uint8_t* slot = SlotOf(record, *field);
  const size_t size = field->IsBlob() ? sizeof(int32_t) : static_cast<size_t>(field->DataSize());
  slot[0] = buffer != nullptr ? 1 : 0;
  if (buffer != nullptr && !field->IsBlob()) {
    std::memcpy(slot + 1, buffer, size);
  } else {
    // Clearing zeroes the value as well as the null byte, so that null slots hold equal bytes when
    // GotoKey compares them whole.
    std::memset(slot + 1, 0, size);
  }
  // Values written during a calculation or a filter run are not edits of the user's record, so no
  // change is reported for them.
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue) field->DataChanged();
}

std::unique_ptr<TStream> TTestMemoryDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  if (mode != bmRead && State() != dsEdit && State() != dsInsert) DatabaseError(SNotEditing, this);
  TRecordBuffer record = RecordBufferOfState();
  std::vector<uint8_t> content;
  if (record != nullptr) {
    const uint8_t* slot = SlotOf(record, *field);
    // The index stays at -1 for a null field, and the stream then starts with no content.
    int32_t index = -1;
    if (slot[0] != 0) std::memcpy(&index, slot + 1, sizeof(index));
    // Copied, because storing a later value may move the pool's elements in memory.
    if (index >= 0) content = FBlobs[static_cast<size_t>(index)];
  }
  return std::make_unique<TBlobStream>(*this, *field, mode, record, content);
}

// --- Rows, keys, ranges, searches ------------------------------------------

int32_t TTestMemoryDataSet::IdOf(TRecordBuffer buffer) const {
  int32_t id = 0;
  // Copied byte by byte because the id follows an image of any length, such as 26, and may not be
  // aligned for an int32_t.
  std::memcpy(&id, buffer + FImageSize, kIdSize);
  return id;
}

int32_t TTestMemoryDataSet::IndexOfId(int32_t id) const {
  for (size_t i = 0; i < FRows.size(); ++i) {
    if (FRows[i].Id == id) return static_cast<int32_t>(i);
  }
  return -1;
}

// Runs read while the fields show the row at index, without moving the cursor or touching the
// active buffer. The row's image is copied to a scratch buffer, and the filter state makes
// RecordBufferOfState return it. Calculated fields are left zeroed and so read as null. The
// scratch buffer dies on return, so read must not hand out pointers into it.
template <class F>
auto TTestMemoryDataSet::WithRow(int32_t index, F read) {
  std::vector<uint8_t> scratch(static_cast<size_t>(FImageSize + kTrailerSize + CalcFieldsSize()), 0);
  std::memcpy(scratch.data(), FRows[static_cast<size_t>(index)].Image.data(), static_cast<size_t>(FImageSize));
  // Kept because calls can nest: a filter handler that asks for RowValue comes back here while the
  // outer row is still being read.
  TRecordBuffer saved = FFilterBuffer;
  FFilterBuffer = scratch.data();
  const TDataSetState old = SetTempState(dsFilter);
  // Restoring in a destructor puts the state and the buffer back even when read throws, as a
  // filter handler may.
  struct TRestore {
    TTestMemoryDataSet& DataSet;
    TRecordBuffer Saved;
    TDataSetState Old;
    ~TRestore() {
      DataSet.RestoreState(Old);
      DataSet.FFilterBuffer = Saved;
    }
  } restore{*this, saved, old};
  return read();
}

bool TTestMemoryDataSet::Visible(int32_t index) {
  // The range is tested before the filter, so the handler never sees rows of another master
  // record. The detail field and the master's value are compared as text.
  if (FRangeActive &&
      WithRow(index, [&] { return FieldByName(DetailField).AsString(); }) != FRangeValue) {
    return false;
  }
  if (!Filtered() || !OnFilterRecord()) return true;
  return WithRow(index, [&] {
    // Starts as true, so a handler that does not set it keeps the row.
    bool accept = true;
    OnFilterRecord()(*this, accept);
    return accept;
  });
}

// Lists stored rows in their order, including those that a filter or range hides; WindowIds lists
// just the buffered ones.
std::vector<int32_t> TTestMemoryDataSet::RowIds() const {
  std::vector<int32_t> ids;
  for (const TRow& row : FRows) ids.push_back(row.Id);
  return ids;
}

std::vector<int32_t> TTestMemoryDataSet::WindowIds() const {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < BufferedRecordCount(); ++i) ids.push_back(IdOf(Buffers(i)));
  return ids;
}

Variant TTestMemoryDataSet::RowValue(int32_t index, WideStringView field_name) {
  return WithRow(index, [&] { return FieldByName(field_name).AsVariant(); });
}

TBookmarkFlag TTestMemoryDataSet::ActiveFlag() { return GetBookmarkFlag(ActiveBuffer()); }

int32_t TTestMemoryDataSet::ActiveRowId() const { return IsEmpty() ? 0 : IdOf(ActiveBuffer()); }

void TTestMemoryDataSet::SetKey() {
  CheckBrowseMode();
  // Zeroed, so the key is null until it is written and no earlier key remains.
  std::fill(FKeyBuffer.begin(), FKeyBuffer.end(), 0);
  SetState(dsSetKey);
}

void TTestMemoryDataSet::Post() {
  if (State() != dsSetKey) {
    TDataSet::Post();
    return;
  }
  // In set-key state nothing is stored in the rows. The pending input is taken into the key
  // buffer, which keeps it for GotoKey after the return to browse state.
  UpdateRecord();
  SetState(dsBrowse);
}

bool TTestMemoryDataSet::GotoKey() {
  CheckBrowseMode();
  const TField& key = FieldByName(KeyField);
  const uint8_t* wanted = SlotOf(FKeyBuffer.data(), key);
  // The null byte is compared along with the value, 1 + 4 bytes for an integer, so a null key
  // finds a null field. The key must be a stored field, because a row image ends before the
  // calculated ones.
  const size_t size = 1 + static_cast<size_t>(key.DataSize());
  for (int32_t i = 0; i < static_cast<int32_t>(FRows.size()); ++i) {
    const uint8_t* slot = SlotOf(FRows[static_cast<size_t>(i)].Image.data(), key);
    if (std::memcmp(slot, wanted, size) != 0 || !Visible(i)) continue;
    // The order matters: the scroll event comes while the old record is still current, then the
    // cursor moves, then Resync fills the buffers around it, and the second event sees the new
    // record.
    DoBeforeScroll();
    FCursor = i;
    Resync({rmExact, rmCenter});
    DoAfterScroll();
    return true;
  }
  return false;
}

void TTestMemoryDataSet::SetMasterSource(TDataSource* source) {
  // Checked before linking, so a refused source leaves the present link in place. A null source
  // skips the check and removes the link.
  if (source != nullptr && IsLinkedTo(source)) DatabaseError(SCircularDataLink, this);
  FMasterLink.SetDataSource(source);
}

TDataSource* TTestMemoryDataSet::GetDataSource() const { return FMasterLink.DataSource(); }

void TTestMemoryDataSet::MasterChanged() {
  // Comes before the range changes, so that work in progress is settled under the old range. First
  // then fetches again with the new one.
  CheckBrowseMode();
  FRangeActive = true;
  FRangeValue = FMasterLink.Fields()[0]->AsString();
  First();
}

void TTestMemoryDataSet::MasterDisabled() {
  FRangeActive = false;
  First();
}

// Searches from the first row, whatever the cursor, and answers with a position in FRows or -1.
// Hidden rows are passed over. Neither the cursor nor the buffers are changed, so Lookup can use
// it as it is.
int32_t TTestMemoryDataSet::FindRow(WideStringView key_fields, const Variant& key_values, TLocateOptions options) {
  std::vector<TField*> fields;
  GetFieldList(fields, key_fields);
  for (int32_t i = 0; i < static_cast<int32_t>(FRows.size()); ++i) {
    if (!Visible(i)) continue;
    const bool match = WithRow(i, [&] {
      for (size_t k = 0; k < fields.size(); ++k) {
        // With one key field the variant is the value itself; with several it is an array whose
        // elements follow the order of the fields.
        const Variant wanted = fields.size() == 1 ? key_values : key_values.Array().GetElement(static_cast<uint32_t>(k));
        // Null matches null alone. Without this branch it would be compared as text.
        if (wanted.VarType() == VT_NULL) {
          if (!fields[k]->IsNull()) return false;
          continue;
        }
        const WideString have = fields[k]->AsString();
        const WideString text = field_internal::VariantText(wanted);
        // For a partial match the field's text is cut to the length of the wanted text: Smith
        // against sm becomes Sm, which matches if case is ignored too. The options apply to all
        // key fields alike.
        const WideString compared = options.Contains(loPartialKey) ? have.substr(0, text.size()) : have;
        if (options.Contains(loCaseInsensitive) ? !AnsiSameText(compared, text) : compared != text) return false;
      }
      return true;
    });
    if (match) return i;
  }
  return -1;
}

bool TTestMemoryDataSet::Locate(WideStringView key_fields, const Variant& key_values, TLocateOptions options) {
  CheckBrowseMode();
  const int32_t index = FindRow(key_fields, key_values, options);
  // A miss returns before any event or move, so the current record stays as it was.
  if (index < 0) return false;
  DoBeforeScroll();
  FCursor = index;
  Resync({rmExact, rmCenter});
  DoAfterScroll();
  return true;
}

Variant TTestMemoryDataSet::Lookup(WideStringView key_fields, const Variant& key_values,
                                   WideStringView result_fields) {
  const int32_t index = FindRow(key_fields, key_values, {});
  // Null stands for no matching row. A field that is null in the row found can give the same
  // answer.
  if (index < 0) return Variant::Null();
  return WithRow(index, [&] { return FieldValues(result_fields); });
}

bool TTestMemoryDataSet::BookmarkValid(const TBookmark& bookmark) {
  // A bookmark too short to hold an id, the empty one included, is refused before its bytes are
  // read.
  if (bookmark.size() < static_cast<size_t>(kIdSize)) return false;
  int32_t id = 0;
  std::memcpy(&id, bookmark.data(), kIdSize);
  return IndexOfId(id) >= 0;
}

int32_t TTestMemoryDataSet::CompareBookmarks(const TBookmark& b1, const TBookmark& b2) {
  // Bookmarks are ordered by where their rows stand now and not by id, so a later row inserted at
  // the front compares as less. One that is no longer valid counts as -1, which puts it before all
  // valid ones and makes two such bookmarks equal.
  auto position = [&](const TBookmark& b) {
    if (!BookmarkValid(b)) return -1;
    int32_t id = 0;
    std::memcpy(&id, b.data(), kIdSize);
    return IndexOfId(id);
  };
  const int32_t p1 = position(b1);
  const int32_t p2 = position(b2);
  return p1 < p2 ? -1 : p1 > p2 ? 1 : 0;
}

// Counts visible rows, so with a filter set its handler runs for each row that passes the range,
// on every call.
int32_t TTestMemoryDataSet::GetRecordCount() {
  int32_t count = 0;
  for (int32_t i = 0; i < static_cast<int32_t>(FRows.size()); ++i) count += Visible(i) ? 1 : 0;
  return count;
}

// The number counts from 1 among visible rows: with four rows and the second hidden, the third has
// number 2. A row being inserted has no number yet and gives -1, as does a missing record.
int32_t TTestMemoryDataSet::GetRecNo() {
  if (State() == dsInsert) return -1;
  TRecordBuffer record = RecordBufferOfState();
  if (record == nullptr) return -1;
  const int32_t index = IndexOfId(IdOf(record));
  int32_t number = 0;
  for (int32_t i = 0; i <= index; ++i) number += Visible(i) ? 1 : 0;
  return index < 0 ? -1 : number;
}

void TTestMemoryDataSet::SetRecNoValue(int32_t value) {
  CheckBrowseMode();
  int32_t number = 0;
  for (int32_t i = 0; i < static_cast<int32_t>(FRows.size()); ++i) {
    // The short circuit keeps hidden rows from raising the number. A value below 1 or above the
    // visible count matches no row, and the loop ends without moving the cursor.
    if (!Visible(i) || ++number != value) continue;
    DoBeforeScroll();
    FCursor = i;
    Resync({rmCenter});
    DoAfterScroll();
    return;
  }
}
