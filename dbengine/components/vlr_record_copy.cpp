#include "dbengine/components/vlr_record_copy.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <cstdint>
#include <exception>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_local_cursor.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_field_types.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/tables/disk/vlr_disk_table_data.h"
#include "dbengine/tables/vlr_field_data.h"
#include "platform/db/blob_fields.h"
#include "platform/db/data_set.h"
#include "platform/db/database_error.h"
#include "platform/db/numeric_fields.h"
#include "platform/db/string_fields.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"
#include "platform/rtl/text.h"
#include "support/log_calls.h"

namespace vlr {

namespace record_copy {

constexpr char16_t kLineEnd[] = u"\r\n";

// How a value goes over: through a variant (any pair of types), or in its
// buffer form when both fields share one form and size and the destination
// takes that buffer as it is (text; numbers without a range of the
// destination's own).
enum class TCopyForm { Variant, Text, Number };

struct TCopyEntry {
  TField* Source = nullptr;
  TField* Destination = nullptr;
  int32_t DestinationIndex = -1;
  const TVLRAdvFieldDef* DestinationDef = nullptr;
  TCopyForm Form = TCopyForm::Variant;
  // The buffer form's scratch space.
  std::vector<char> Buffer;
};

TCopyForm CopyFormOf(const TField& source, const TField& destination) {
  const TFieldType type = source.DataType();
  if (destination.DataType() != type || typeid(source) != typeid(destination) ||
      source.DataSize() != destination.DataSize() || source.FieldKind() != fkData ||
      destination.FieldKind() != fkData) {
    return TCopyForm::Variant;
  }
  if (type == ftString || type == ftWideString || type == ftFixedChar || type == ftFixedWideChar) {
    return TCopyForm::Text;
  }
  const auto* integral = dynamic_cast<const TIntegralField*>(&destination);
  if (integral != nullptr && integral->MinValue == 0 && integral->MaxValue == 0) return TCopyForm::Number;
  // A float's variant is its buffer's double.
  const auto* floating = dynamic_cast<const TFloatField*>(&destination);
  if (type == ftFloat && floating != nullptr && floating->MinValue == 0 && floating->MaxValue == 0) {
    return TCopyForm::Number;
  }
  return TCopyForm::Variant;
}

bool IsWideText(TFieldType type) { return type == ftWideString || type == ftFixedWideChar; }

// The source's value into the destination in buffer form; a text's buffer
// zeroed past the text as the text setters leave it.
void CopyBuffer(TCopyEntry& entry) {
  std::vector<char>& buffer = entry.Buffer;
  const auto size = static_cast<size_t>(entry.Source->DataSize());
  // A character more, as the text getters read.
  buffer.assign(size + 2, 0);
  entry.Source->GetData(buffer.data());
  if (entry.Form == TCopyForm::Text) {
    size_t end = 0;
    if (IsWideText(entry.Source->DataType())) {
      while (end + 1 < size && (buffer[end] != 0 || buffer[end + 1] != 0)) end += 2;
    } else {
      end = static_cast<size_t>(std::find(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(size), 0) -
                                buffer.begin());
    }
    std::fill(buffer.begin() + static_cast<ptrdiff_t>(std::min(end, size)), buffer.end(), 0);
  }
  entry.Destination->SetData(buffer.data());
}

// The smallest or largest auto-increment value written per destination
// column.
struct TAutoincTrack {
  bool Tracked = false;
  int64_t Largest = 0;
  int64_t Smallest = 0;
};

// The progress event of the source or the destination table; false when
// it asks to abort.
bool ReportProgress(TDataSet& source, TDataSet& destination, bool on_source, TVLRTableOperation operation,
                    double progress) {
  auto* table = dynamic_cast<TVLRTable*>(on_source ? &source : &destination);
  if (table == nullptr) return true;
  bool abort = false;
  table->DoProgress(progress, operation, abort);
  return !abort;
}

std::vector<TCopyEntry> BuildEntries(TDataSet& source, TDataSet& destination, bool by_name,
                                     const TVLRWideStringList* field_names) {
  auto* engine_destination = dynamic_cast<TVLRDataSet*>(&destination);
  std::vector<TCopyEntry> entries;
  for (int32_t i = 0; i < source.FieldCount(); ++i) {
    TCopyEntry entry;
    entry.Source = source.Fields().Fields(i);
    if (by_name) {
      entry.DestinationIndex = destination.FieldDefs().IndexOf(entry.Source->FieldName());
    } else if (field_names != nullptr && i < field_names->Count()) {
      entry.DestinationIndex = destination.FieldDefs().IndexOf(field_names->GetStrings(i));
    } else if (i < destination.FieldDefs().Count()) {
      entry.DestinationIndex = i;
    }
    if (entry.DestinationIndex < 0) continue;
    const WideString& name = destination.FieldDefs()[entry.DestinationIndex].Name;
    entry.Destination = destination.FindField(name);
    if (entry.Destination == nullptr) continue;
    if (engine_destination != nullptr) entry.DestinationDef = engine_destination->AdvFieldDefs().Find(name);
    entry.Form = CopyFormOf(*entry.Source, *entry.Destination);
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The BLOB bytes written into the destination, 0 for other values.
int64_t CopyField(TCopyEntry& entry) {
  if (entry.Source->IsNull()) {
    // A new row's fields start empty; clearing a BLOB opens a stream on it.
    if (!entry.Destination->IsNull()) entry.Destination->Clear();
  } else if (entry.Form != TCopyForm::Variant) {
    CopyBuffer(entry);
  } else if (entry.Destination->DataType() == ftLargeint) {
    entry.Destination->SetAsLargeInt(entry.Source->AsLargeInt());
  } else if (entry.Destination->DataType() == ftBytes) {
    entry.Destination->SetAsString(entry.Source->AsString());
  } else if (entry.Source->IsBlob() && dynamic_cast<TBlobField*>(entry.Destination) != nullptr) {
    // What a BLOB field's Assign does, with the size seen.
    const TBytes bytes = entry.Source->AsBytes();
    entry.Destination->SetAsBytes(bytes);
    return static_cast<int64_t>(bytes.size());
  } else if (!AssignStoredText(*entry.Destination, *entry.Source)) {
    entry.Destination->Assign(*entry.Source);
  }
  return 0;
}

void Track(const TCopyEntry& entry, std::vector<TAutoincTrack>& tracks) {
  if (entry.DestinationDef == nullptr || !IsAutoIncAdvancedFieldType(entry.DestinationDef->DataType)) return;
  if (entry.Destination->IsNull()) return;
  const int64_t value = entry.Destination->AsLargeInt();
  TAutoincTrack& track = tracks[static_cast<size_t>(entry.DestinationIndex)];
  if (!track.Tracked) {
    track = TAutoincTrack{true, value, value};
    return;
  }
  if (value > track.Largest) track.Largest = value;
  if (value < track.Smallest) track.Smallest = value;
}

// Runs a step whose failure follows an earlier one: it is logged, never raised.
template <class Step>
void LoggingFailure(const char16_t* what, Step&& step) noexcept {
  try {
    step();
  } catch (const std::exception& e) {
    LogError(what, e);
  } catch (...) {
    LogError(WideString(what) + u": unknown error");
  }
}

// The transactions of a batched copy: one open from a batch's first row
// until kCopyBatchRows rows or kCopyBatchBlobBytes of BLOB values, which
// stay in memory until the commit.
class TCopyBatches {
 public:
  explicit TCopyBatches(TVLRDatabase* database) : FDatabase(database) {}

  void BeforeRow() {
    if (FDatabase == nullptr || FOpen) return;
    FDatabase->StartTransaction();
    FOpen = true;
  }
  void AfterRow(int64_t blob_bytes) {
    if (!FOpen) return;
    FBlobBytes += blob_bytes;
    if (++FRows >= kCopyBatchRows || FBlobBytes >= kCopyBatchBlobBytes) Commit();
  }
  // A commit that fails has undone its batch and ended the transaction.
  void Commit() {
    if (!FOpen) return;
    FOpen = false;
    FRows = 0;
    FBlobBytes = 0;
    FDatabase->Commit(false);
  }
  // Keeps what the copy posted before it failed; a failure here is the
  // first failure's consequence.
  void CommitQuietly() noexcept { LoggingFailure(u"Committing the rows of a failed copy", [this] { Commit(); }); }

 private:
  TVLRDatabase* FDatabase;
  bool FOpen = false;
  int32_t FRows = 0;
  int64_t FBlobBytes = 0;
};

// A disk table in a database being rebuilt takes the keys of its indexes
// that refuse no row once, from all its rows, after the copy (a whole tree
// from sorted keys instead of a descent and a page change per key). Not in
// a repair, which keeps a table whose copy failed part way: its indexes
// must hold its rows without a second step that may fail.
class TDeferredIndexes {
 public:
  TDeferredIndexes(TVLRCursor* destination, TVLRDatabase* batch_database, TVLRTableOperation operation) {
    auto* local = dynamic_cast<TVLRLocalCursor*>(destination);
    if (local == nullptr || batch_database == nullptr || operation == tbopRepair) return;
    auto* disk = dynamic_cast<TVLRDiskTableData*>(local->TableData());
    if (disk != nullptr && disk->DeferIndexMaintenance(*local) > 0) {
      FTable = disk;
      FCursor = local;
    }
  }
  // After the last batch's commit.
  void Build() {
    if (FTable == nullptr) return;
    TVLRDiskTableData* table = std::exchange(FTable, nullptr);
    table->BuildDeferredIndexes(*FCursor);
  }
  // A failed copy's table keeps indexes that hold the rows it has.
  void BuildQuietly() noexcept { LoggingFailure(u"Building the indexes of a failed copy", [this] { Build(); }); }

 private:
  TVLRDiskTableData* FTable = nullptr;
  TVLRLocalCursor* FCursor = nullptr;
};

// The rows of an engine table written straight into its cursor: each row
// made in a record buffer of the cursor's (defaults, then the source's
// values in their buffer form) and handed to the table, without the
// dataset's insert, post and resync of every row. Only where that protocol
// adds nothing to the row or its refusal: no record, dataset or field
// events, no calculated fields, a destination that may change, and every
// column going over in a buffer form that neither dataset converts. A
// refusal reads as the dataset's would, and the row is cancelled as there.
class TStraightInsert {
 public:
  // Null where the dataset protocol must write the rows.
  static std::unique_ptr<TStraightInsert> Make(TDataSet& source, TDataSet& destination,
                                               const std::vector<TCopyEntry>& entries);
  TStraightInsert(TVLRDataSet& source, TVLRDataSet& destination, TVLRCursor& cursor)
      : FSource(source), FDestination(destination), FCursor(cursor), FSavedBuffer(cursor.CurrentRecordBuffer()) {
    FBuffer = FCursor.AllocateRecordBuffer();
  }
  ~TStraightInsert() {
    if (FCursor.HeldRow.Buffer == FBuffer) FCursor.HeldRow = {};
    FCursor.SetCurrentRecordBuffer(FSavedBuffer);
    FCursor.FreeRecordBuffer(FBuffer);
  }
  TStraightInsert(const TStraightInsert&) = delete;
  TStraightInsert& operator=(const TStraightInsert&) = delete;

  void Write(std::vector<TCopyEntry>& entries, int32_t record_no, WideString& errors);
  // The destination reads its rows again, as after a posted row.
  void Finish() {
    FCursor.SetCurrentRecordBuffer(FSavedBuffer);
    if (FWritten) FDestination.Refresh();
  }

 private:
  // How one entry's value goes from the source's row into the new one. A
  // plain column (fixed size, neither text nor BLOB, of one memory size on
  // both sides) takes the source's bytes as they are, which is what its trip
  // through FValue would leave; the others take that trip.
  struct TColumnCopy {
    bool Plain = false;
    int32_t From = 0;  // full field numbers
    int32_t To = 0;
    int32_t FromOffset = 0;
    int32_t ToOffset = 0;
    int32_t Size = 0;
  };

  TVLRDataSet& FSource;
  TVLRDataSet& FDestination;
  TVLRCursor& FCursor;
  uint8_t* FSavedBuffer;
  uint8_t* FBuffer = nullptr;
  std::vector<uint8_t> FValue;
  std::vector<TColumnCopy> FColumns;
  bool FWritten = false;
};

// A field whose record-buffer bytes go through the field buffer unchanged
// both ways: neither zero-terminated text nor a BLOB.
bool IsPlainField(const TVLRFieldDef& def) {
  return !IsBLOBAdvancedFieldType(def.AdvancedFieldType()) && !IsStringBaseFieldType(def.AdvancedFieldType()) &&
         !IsStringBaseFieldType(def.BaseFieldType()) && def.MemoryDataSize() >= 0;
}

std::atomic<int64_t> gBufferedValues{0};

std::unique_ptr<TStraightInsert> TStraightInsert::Make(TDataSet& source, TDataSet& destination,
                                                       const std::vector<TCopyEntry>& entries) {
  auto* from = dynamic_cast<TVLRDataSet*>(&source);
  auto* into = dynamic_cast<TVLRTable*>(&destination);
  if (from == nullptr || into == nullptr || from->Handle() == nullptr || !into->CanInsertStraight()) return nullptr;
  TVLRCursor& cursor = *into->Handle();
  int32_t value_size = 0;
  for (const TCopyEntry& entry : entries) {
    if (entry.Form == TCopyForm::Variant || entry.Source->FieldNo() <= 0 || entry.Destination->FieldNo() <= 0) {
      return nullptr;
    }
    const TVLRFieldDef* read = from->Handle()->VisibleFieldDefs().GetDef(entry.Source->FieldNo() - 1);
    const TVLRFieldDef* written = cursor.VisibleFieldDefs().GetDef(entry.Destination->FieldNo() - 1);
    if (FieldFormDiffersFromColumn(*read, *entry.Source) || FieldFormDiffersFromColumn(*written, *entry.Destination)) {
      return nullptr;
    }
    value_size = std::max({value_size, entry.Source->DataSize(), entry.Destination->DataSize(), read->MemoryDataSize(),
                           written->MemoryDataSize()});
  }
  auto straight = std::unique_ptr<TStraightInsert>(new TStraightInsert(*from, *into, cursor));
  // A character more, as the text getters read.
  straight->FValue.resize(static_cast<size_t>(value_size) + 2);
  const TVLRFieldDefs& read_defs = from->Handle()->FieldDefs();
  const TVLRFieldDefs& written_defs = cursor.FieldDefs();
  for (const TCopyEntry& entry : entries) {
    TColumnCopy column;
    column.From = from->Handle()->VisibleFieldDefs().GetDef(entry.Source->FieldNo() - 1)->FieldNoReference();
    column.To = cursor.VisibleFieldDefs().GetDef(entry.Destination->FieldNo() - 1)->FieldNoReference();
    if (column.From >= 0 && column.From < read_defs.Count() && column.To >= 0 && column.To < written_defs.Count()) {
      const TVLRFieldDef& read = *read_defs.GetDef(column.From);
      const TVLRFieldDef& written = *written_defs.GetDef(column.To);
      column.Plain = IsPlainField(read) && IsPlainField(written) && read.MemoryDataSize() == written.MemoryDataSize();
      column.FromOffset = read.MemoryOffset();
      column.ToOffset = written.MemoryOffset();
      column.Size = read.MemoryDataSize();
    }
    straight->FColumns.push_back(column);
  }
  return straight;
}

void TStraightInsert::Write(std::vector<TCopyEntry>& entries, int32_t record_no, WideString& errors) {
  // A fresh row as the dataset's insert makes it: no bytes of the last one.
  std::memset(FBuffer, 0, static_cast<size_t>(FCursor.BookmarkOffset()));
  FCursor.InternalInitRecord(FBuffer, true);
  const TVLRCursor& source = *FSource.Handle();
  const TRecordBuffer row = FSource.ActiveBuffer();
  for (size_t i = 0; i < entries.size(); ++i) {
    TCopyEntry& entry = entries[i];
    const TColumnCopy& column = FColumns[i];
    try {
      if (column.Plain && row != nullptr) {
        source.CheckFieldRead(column.From);
        const bool has_value = !IsFieldNull(row, column.From);
        SetFieldNull(FBuffer, column.To, !has_value);
        if (has_value) {
          std::memcpy(FBuffer + column.ToOffset, row + column.FromOffset, static_cast<size_t>(column.Size));
        }
        continue;
      }
      gBufferedValues.fetch_add(1, std::memory_order_relaxed);
      // As CopyBuffer reads it: zeros past the value end its text.
      std::fill(FValue.begin(), FValue.end(), 0);
      const bool has_value = source.GetFieldData(entry.Source->FieldNo() - 1, FValue.data(), row);
      FCursor.SetFieldData(entry.Destination->FieldNo() - 1, has_value ? FValue.data() : nullptr, FBuffer);
    } catch (const std::exception& e) {
      errors += Format(SCopyFieldWithNull, {record_no, entry.Source->FieldName(), ExceptionMessage(e)}) + kLineEnd;
    }
  }
  FCursor.SetCurrentRecordBuffer(FBuffer);
  WideString refusal;
  try {
    FCursor.InternalPost(true);
  } catch (const std::exception& e) {
    refusal = WideString(SErrorInsertingRecord) + ExceptionMessage(e);
  }
  if (refusal.empty() && FCursor.ErrorCode() != 0) {
    refusal = FCursor.ErrorMessage().empty() ? Format(SCursorErrorCode, {FCursor.ErrorCode()}) : FCursor.ErrorMessage();
  }
  if (refusal.empty()) {
    FWritten = true;
    return;
  }
  // The refusal as the dataset raises it, under its name when it has one.
  try {
    DatabaseError(refusal, &FDestination);
  } catch (const std::exception& e) {
    errors += Format(SCopyRecordNotImported, {record_no, ExceptionMessage(e)}) + kLineEnd;
  }
  FCursor.SetCurrentRecordBuffer(FBuffer);
  FCursor.InternalCancel(true);
}

// Every row from the source's current one on, until the end, a source that
// cannot move or an abort.
void CopyRows(TDataSet& source, TDataSet& destination, bool progress_on_source, TVLRTableOperation operation,
              bool by_name, const TVLRWideStringList* field_names, WideString& errors, int32_t record_count,
              bool track, std::vector<TAutoincTrack>& tracks, TCopyBatches& batches) {
  std::vector<TCopyEntry> entries = BuildEntries(source, destination, by_name, field_names);
  // Only a copy's destination is a table of the statement's own, which no
  // data link or control shows.
  std::unique_ptr<TStraightInsert> straight =
      operation == tbopCopy && !track ? TStraightInsert::Make(source, destination, entries) : nullptr;
  int32_t record_no = 1;
  int32_t last_whole = 0;
  while (!source.Eof()) {
    batches.BeforeRow();
    int64_t blob_bytes = 0;
    if (straight != nullptr) {
      straight->Write(entries, record_no, errors);
    } else {
      destination.Insert();
      for (TCopyEntry& entry : entries) {
        try {
          blob_bytes += CopyField(entry);
          if (track) Track(entry, tracks);
        } catch (const std::exception& e) {
          errors += Format(SCopyFieldWithNull, {record_no, entry.Source->FieldName(), ExceptionMessage(e)}) + kLineEnd;
        }
      }
      try {
        destination.Post();
      } catch (const std::exception& e) {
        errors += Format(SCopyRecordNotImported, {record_no, ExceptionMessage(e)}) + kLineEnd;
        // A row left inserting would be posted again by the next Insert.
        destination.Cancel();
      }
    }
    batches.AfterRow(blob_bytes);
    ++record_no;
    try {
      source.Next();
    } catch (const std::exception&) {
      errors += WideString(kLineEnd) + Format(SCopyCannotRetrieveRecord, {record_no, record_no - 1}) + kLineEnd;
      break;
    }
    if (record_count > 0) {
      const double progress = static_cast<double>(record_no) * 100 / record_count;
      const auto whole = static_cast<int32_t>(std::floor(progress));
      if (whole > last_whole) {
        last_whole = whole;
        if (!ReportProgress(source, destination, progress_on_source, operation, progress)) {
          errors += WideString(kLineEnd) + SCopyOperationAborted;
          break;
        }
      }
    }
  }
  if (straight != nullptr) straight->Finish();
}

}  // namespace record_copy

int64_t StraightCopyBufferedValues() { return record_copy::gBufferedValues.load(std::memory_order_relaxed); }

bool AssignStoredText(TField& destination, const TField& source) {
  const auto* text = dynamic_cast<const TStringField*>(&source);
  if (text == nullptr || !text->FixedChar() || source.IsNull()) return false;
  const TFieldType type = destination.DataType();
  if (dynamic_cast<TStringField*>(&destination) == nullptr && type != ftMemo && type != ftWideMemo &&
      type != ftFmtMemo) {
    return false;
  }
  // Two zero bytes past the buffer end a text of either width.
  std::vector<char> buffer(static_cast<size_t>(source.DataSize()) + 2, 0);
  source.GetData(buffer.data());
  WideString stored;
  if (record_copy::IsWideText(source.DataType())) {
    const size_t units = buffer.size() / 2;
    stored.resize(units);
    std::memcpy(stored.data(), buffer.data(), units * 2);
    stored.resize(std::char_traits<char16_t>::length(stored.c_str()));
  } else {
    stored = AnsiToWide(AnsiStringView(buffer.data(), std::strlen(buffer.data())));
  }
  destination.SetAsString(stored);
  return true;
}

void CopyDataSetRecords(TDataSet& source, TDataSet& destination, bool progress_on_source,
                        TVLRTableOperation operation, bool by_name, const TVLRWideStringList* field_names,
                        WideString& errors, TVLRDatabase* batch_database) {
  using namespace record_copy;
  errors.clear();
  source.CheckBrowseMode();
  const int32_t record_count = source.RecordCount();
  if (!ReportProgress(source, destination, progress_on_source, operation, 0)) {
    errors = SCopyOperationAborted;
    return;
  }
  const TBookmark bookmark = source.GetBookmark();
  auto* engine_destination = dynamic_cast<TVLRTable*>(&destination);
  TVLRCursor* destination_cursor = engine_destination != nullptr ? engine_destination->Handle() : nullptr;
  const bool track = destination_cursor != nullptr &&
                     (operation == tbopImport || operation == tbopRestructure || operation == tbopRepair);
  std::vector<TAutoincTrack> tracks;
  if (track) {
    tracks.resize(static_cast<size_t>(destination.FieldDefs().Count()));
    destination_cursor->SetDirectSetAutoInc(true);
  }
  bool first = true;
  try {
    source.First();
  } catch (const std::exception&) {
    errors += SCopyCannotRetrieveFirst;
    first = false;
  }
  TCopyBatches batches(batch_database);
  if (first) {
    TDeferredIndexes deferred(destination_cursor, batch_database, operation);
    try {
      CopyRows(source, destination, progress_on_source, operation, by_name, field_names, errors, record_count,
               track, tracks, batches);
      batches.Commit();
      deferred.Build();
    } catch (...) {
      batches.CommitQuietly();
      deferred.BuildQuietly();
      if (track) destination_cursor->SetDirectSetAutoInc(false);
      throw;
    }
  }
  if (track) {
    destination_cursor->SetDirectSetAutoInc(false);
    for (size_t i = 0; i < tracks.size(); ++i) {
      if (!tracks[i].Tracked) continue;
      const WideString& name = destination.FieldDefs()[static_cast<int32_t>(i)].Name;
      const TVLRAdvFieldDef* def = engine_destination->AdvFieldDefs().Find(name);
      const bool negative = def != nullptr && def->AutoincIncrement < 0;
      engine_destination->SetLastAutoincValue(negative ? tracks[i].Smallest : tracks[i].Largest, name);
    }
  }
  try {
    source.GotoBookmark(bookmark);
  } catch (const std::exception&) {
    // The copy is done; where the source stands is no failure of it.
  }
  ReportProgress(source, destination, progress_on_source, operation, 100);
}

}  // namespace vlr
