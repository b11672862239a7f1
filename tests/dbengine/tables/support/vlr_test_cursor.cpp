/*
 * Runs a cursor over record images kept in FRows. Opening copies the definitions, computes the
 * layout and makes the buffers; a test then fills the current buffer and appends it as a row, and
 * GetRecordBuffer copies a row's image back into it. The position is CurrentRecordID.PageNo
 * together with the FirstPosition and LastPosition flags. BLOB streams are copies of a row's
 * bytes, held in FBLOBStreams with their field numbers at the same index in FBLOBStreamFields.
 */
#include "tests/dbengine/tables/support/vlr_test_cursor.h"

#include <cstring>
#include <stdexcept>

#include "dbengine/codecs/vlr_memory_stream.h"
#include "dbengine/foundation/vlr_memory_manager.h"

namespace vlr::test_support {

namespace {

// A stream whose reads fail, as a damaged stored value does.
class TFailingStream : public TVLRMemoryStream {
 public:
  int32_t Read(void*, int32_t) override { throw std::runtime_error("damaged BLOB"); }
};

// A stream that claims more bytes than a value can hold.
class THugeStream : public TVLRMemoryStream {
 public:
  // This is 4294967296, one more than 32 unsigned bits can hold. The operand is made 64 bits wide
  // before the shift, as shifting a 32-bit int by 32 is undefined.
  int64_t GetSize() override { return int64_t{1} << 32; }
};

}  // namespace

TTestCursor::~TTestCursor() { CloseTable(); }

// It does not return, which is why overrides with a result type can call it without a return
// statement.
void TTestCursorBase::NotHere() { throw std::logic_error("not offered by the test cursor"); }

void TTestCursor::OpenTableByFieldDefs(TVLRFieldDefs* field_defs, TVLRIndexDefs* index_defs,
                                       TVLRConstraintDefs* constraint_defs) {
  if (field_defs != nullptr) FFieldDefs.Assign(*field_defs);
  if (index_defs != nullptr) FIndexDefs.Assign(*index_defs);
  if (constraint_defs != nullptr) FConstraintDefs.Assign(*constraint_defs);
  // Sets the buffer geometry, so it comes before the buffers are allocated.
  InternalInitFieldDefs();
  FCurrentRecordBuffer = AllocateRecordBuffer();
  FEditRecordBuffer = AllocateRecordBuffer();
  InternalInitRecord(FCurrentRecordBuffer, false);
  FIsOpen = true;
  InternalFirst();
}

void TTestCursor::InternalInitFieldDefs() {
  FFieldDefs.RecalcFieldOffsets();
  if (FVisibleFieldNumbers.empty()) {
    for (int32_t i = 0; i < FFieldDefs.Count(); ++i) FVisibleFieldNumbers.push_back(i);
  }
  FVisibleFieldDefs.Clear();
  // With visible numbers {2, 0}, the first visible definition is a copy of field 2 that refers
  // back to 2, and the second is a copy of field 0.
  for (int32_t field_no : FVisibleFieldNumbers) {
    TVLRFieldDef* visible = FVisibleFieldDefs.AddCreated();
    visible->Assign(*FFieldDefs.GetDef(field_no));
    visible->SetFieldNoReference(field_no);
  }
  SetBufferGeometry(CalculatedSize);
}

// Stream pointers handed out by InternalCreateBlobStream end here. FRows is left alone, so the
// rows outlast the close.
void TTestCursor::CloseTable() {
  FBLOBStreams.clear();
  FBLOBStreamFields.clear();
  FreeRecordBuffer(FCurrentRecordBuffer);
  FreeRecordBuffer(FEditRecordBuffer);
  FIsOpen = false;
}

int32_t TTestCursor::AppendCurrentRecord() {
  // The bookmark's bytes are not part of the stored image. ReadRow copies back just the image's
  // size and so leaves them as they are.
  const auto size = static_cast<size_t>(FRecordSize - kBookmarkSize);
  FRows.push_back(TRow{std::vector<uint8_t>(FCurrentRecordBuffer, FCurrentRecordBuffer + size), {}, false});
  return static_cast<int32_t>(FRows.size()) - 1;
}

// The row is only marked, because erasing it would shift the numbers of later rows, which serve as
// record ids. A number out of range throws std::out_of_range.
void TTestCursor::DeleteRow(int32_t row) { FRows.at(static_cast<size_t>(row)).Deleted = true; }

void TTestCursor::SetBLOB(int32_t row, int32_t field_no, std::vector<uint8_t> bytes) {
  FRows.at(static_cast<size_t>(row)).BLOBs[field_no] = std::move(bytes);
}

bool TTestCursor::IsLiveRow(int64_t row) const {
  return row >= 0 && row < static_cast<int64_t>(FRows.size()) && !FRows[static_cast<size_t>(row)].Deleted;
}

bool TTestCursor::IsRecordExists() { return !FirstPosition && !LastPosition && IsLiveRow(CurrentRecordID.PageNo); }

int64_t TTestCursor::GetRecordCount() {
  int64_t count = 0;
  for (const TRow& row : FRows) count += row.Deleted ? 0 : 1;
  return count;
}

// Does no check of its own: callers make sure that the row is live first.
void TTestCursor::ReadRow(int32_t row) {
  const std::vector<uint8_t>& image = FRows[static_cast<size_t>(row)].Image;
  std::memcpy(FCurrentRecordBuffer, image.data(), image.size());
  CurrentRecordID = TVLRRecordID{row, 0};
  FirstPosition = false;
  LastPosition = false;
}

// Moves in physical order past deleted rows. With rows 0 to 2 and row 1 deleted, next from row 0
// tries 1, reads 2, and the following call finds nothing and returns grrEOF. The flags are part of
// the loop conditions, so next at the end or prior at the start reads no row. A deleted current
// row gives grrError without moving, and next or prior can still go on from its number.
TVLRGetRecordResult TTestCursor::GetRecordBuffer(TVLRGetRecordMode get_record_mode) {
  const auto rows = static_cast<int32_t>(FRows.size());
  switch (get_record_mode) {
    case grmCurrent:
      if (!IsRecordExists()) return grrError;
      ReadRow(CurrentRecordID.PageNo);
      return grrOK;
    case grmNext:
      for (int32_t row = FirstPosition ? 0 : CurrentRecordID.PageNo + 1; !LastPosition && row < rows; ++row) {
        if (!IsLiveRow(row)) continue;
        ReadRow(row);
        return grrOK;
      }
      InternalLast();
      return grrEOF;
    case grmPrior:
      for (int32_t row = LastPosition ? rows - 1 : CurrentRecordID.PageNo - 1; !FirstPosition && row >= 0; --row) {
        if (!IsLiveRow(row)) continue;
        ReadRow(row);
        return grrOK;
      }
      InternalFirst();
      return grrBOF;
  }
  return grrError;
}

void TTestCursor::DeactivateFilters() {
  ++DeactivateFiltersCount;
  FFilterExpression = nullptr;
  FSQLFilterExpression = nullptr;
  FilterRecord = nullptr;
}

// The cursor owns the stream; the pointer holds until that stream is closed or the streams are
// cleared. What is written to it does not go back to the row. Each test flag serves one stream,
// and if both are set the failing one comes first. Opening with bomWrite, or for a missing value,
// gives an empty stream.
TVLRStream* TTestCursor::InternalCreateBlobStream(bool /*to_insert*/, int32_t field_no, TVLRBLOBOpenMode open_mode) {
  std::unique_ptr<TVLRMemoryStream> stream;
  if (FailNextBLOBRead) {
    FailNextBLOBRead = false;
    stream = std::make_unique<TFailingStream>();
  } else if (NextBLOBIsHuge) {
    NextBLOBIsHuge = false;
    stream = std::make_unique<THugeStream>();
  } else {
    stream = std::make_unique<TVLRMemoryStream>();
  }
  if (open_mode != bomWrite && IsRecordExists()) {
    const auto& blobs = FRows[static_cast<size_t>(CurrentRecordID.PageNo)].BLOBs;
    if (auto found = blobs.find(field_no); found != blobs.end() && !found->second.empty()) {
      stream->TVLRMemoryStream::Write(found->second.data(), static_cast<int32_t>(found->second.size()));
      // Rewinds after the fill, so that the caller reads from the first byte.
      stream->SetPosition(0);
    }
  }
  FBLOBStreams.push_back(std::move(stream));
  FBLOBStreamFields.push_back(field_no);
  return FBLOBStreams.back().get();
}

// Counts the call even if no stream is open for the field. Only the first match is closed, and
// both lists lose the same index to stay paired.
void TTestCursor::InternalCloseBLOB(int32_t field_no) {
  ++BLOBCloseCount;
  for (size_t i = 0; i < FBLOBStreamFields.size(); ++i) {
    if (FBLOBStreamFields[i] != field_no) continue;
    FBLOBStreams.erase(FBLOBStreams.begin() + static_cast<std::ptrdiff_t>(i));
    FBLOBStreamFields.erase(FBLOBStreamFields.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

void TTestCursor::ClearBLOBStreams(bool /*write_only*/) {
  FBLOBStreams.clear();
  FBLOBStreamFields.clear();
}

}  // namespace vlr::test_support
