// TVLRMemoryTableData: the undo of a failed operation's record changes, and
// the index pages it notes the images of.
#include "dbengine/tables/memory/vlr_memory_table_data.h"

#include <cstring>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/foundation/vlr_stream_routines.h"
#include "dbengine/index/vlr_base_index_manager.h"
#include "dbengine/storage/vlr_page.h"
#include "dbengine/tables/memory/vlr_memory_database_data.h"
#include "dbengine/tables/memory/vlr_memory_messages.h"
#include "dbengine/tables/vlr_base_constraint_manager.h"
#include "dbengine/tables/vlr_base_sequence_manager.h"
#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_blob_slot.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_field_data.h"
#include "dbengine/tables/vlr_tables_messages.h"

namespace vlr {

// ---- undo of record changes ----

TVLRMemoryTableData::TSequenceValues TVLRMemoryTableData::SequenceValues() const {
  TSequenceValues values;
  if (!FSequenceManager) return values;
  const TVLRSequenceDefs& defs = FSequenceManager->SequenceDefs();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const TVLRSequenceDef& def = *defs.GetDef(i);
    values.emplace_back(def.ObjectID(), def.LastValue());
  }
  return values;
}

void TVLRMemoryTableData::RestoreSequences(const TSequenceValues& values) {
  if (!FSequenceManager) return;
  TVLRSequenceDefs& defs = FSequenceManager->SequenceDefs();
  for (const auto& [object_id, last_value] : values) {
    auto* def = static_cast<TVLRSequenceDef*>(defs.GetDefByObjectId(object_id));
    if (def != nullptr) def->SetLastValue(last_value);
  }
}

void TVLRMemoryTableData::ForgetRecordMarks() {
  FRecordMarks.clear();
  FSequencesAtLogStart.clear();
  FPageImages.clear();
  FPagesNoted.clear();
}

uint8_t* TVLRMemoryTableData::IndexPageSlot(int32_t page_no) {
  TVLRPage page(FPageManager.get(), nullptr);
  page.SetPageNo(page_no);
  FPageManager->InitPage(&page);
  return page.PageBuffer();
}

void TVLRMemoryTableData::NotePageImage(int32_t page_no, const uint8_t* bytes) {
  if (FRecordMarks.empty() || FPagesNoted.count(page_no) != 0) return;
  // The image is kept before the page counts as noted: a page noted
  // without its image would not be put back.
  TPageImage image;
  image.PageNo = page_no;
  if (bytes != nullptr) image.Bytes.assign(bytes, bytes + FPageManager->PageSize());
  FPageImages.push_back(std::move(image));
  try {
    FPagesNoted.insert(page_no);
  } catch (...) {
    FPageImages.pop_back();
    throw;
  }
}

TVLRPage* TVLRMemoryTableData::NotedPage(TVLRPage* page, const uint8_t* bytes) {
  if (page == nullptr) return nullptr;
  try {
    NotePageImage(page->PageNo(), bytes);
  } catch (...) {
    // The caller never gets the page: its hold goes here.
    PutPage(page);
    throw;
  }
  return page;
}

void TVLRMemoryTableData::RestorePageImages(size_t count) {
  if (FPageImages.size() <= count) return;
  while (FPageImages.size() > count) {
    const TPageImage& image = FPageImages.back();
    if (!image.Bytes.empty() && FPageManager->IsAllocated(image.PageNo)) {
      std::memcpy(IndexPageSlot(image.PageNo), image.Bytes.data(), image.Bytes.size());
    }
    FPageImages.pop_back();
  }
  FPagesNoted.clear();
  // Index positions remembered since may name entries that are gone.
  if (FIndexManager) FIndexManager->ClearIndexCache(-1);
}

// The mark is the operation's place among the operations in progress.
int64_t TVLRMemoryTableData::BeginRecordChanges() {
  TVLRMemoryRecordManager* records = MemoryRecordManager();
  if (records == nullptr) return -1;
  TRecordMark mark;
  mark.Sequences = SequenceValues();
  if (!records->UndoLogOpen()) FSequencesAtLogStart = mark.Sequences;
  mark.LogMark = records->UndoMark();
  mark.PageImageCount = FPageImages.size();
  FRecordMarks.push_back(std::move(mark));
  FPagesNoted.clear();
  return static_cast<int64_t>(FRecordMarks.size()) - 1;
}

// A failed operation's new BLOB values stay with the caller's buffer.
void TVLRMemoryTableData::EndRecordChanges(int64_t mark, bool undo) {
  if (mark < 0 || mark >= static_cast<int64_t>(FRecordMarks.size())) return;
  const auto index = static_cast<size_t>(mark);
  if (undo) {
    if (TVLRMemoryRecordManager* records = MemoryRecordManager()) {
      records->UndoTo(FRecordMarks[index].LogMark, false);
      // Outside a transaction nothing else waits in the log once the
      // outermost operation is undone.
      if (index == 0 && TransactionSessionID() == -1) records->RollbackUndo(false);
    }
    RestoreSequences(FRecordMarks[index].Sequences);
    RestorePageImages(FRecordMarks[index].PageImageCount);
  }
  FRecordMarks.resize(index);
  FPagesNoted.clear();
}

void TVLRMemoryTableData::DiscardSessionChanges(int32_t session_id) {
  if (session_id != TransactionSessionID()) {
    TVLRMemoryRecordManager* records = MemoryRecordManager();
    if (records != nullptr && records->UndoLogOpen()) {
      records->RollbackUndo(false);
      RestoreSequences(FSequencesAtLogStart);
    }
    RestorePageImages(0);
    ForgetRecordMarks();
  }
  TVLRAdvancedTableData::DiscardSessionChanges(session_id);
}

void TVLRMemoryTableData::ApplyChanges(uint32_t state1, TVLRDBStateType state_type2, uint32_t state2) {
  TVLRAdvancedTableData::ApplyChanges(state1, state_type2, state2);
  if (TVLRMemoryRecordManager* records = MemoryRecordManager()) records->CommitUndo();
  ForgetRecordMarks();
}

// Commit and rollback run whole under the session guard, as the operations
// do: the writer's commit moves the table state and drops the undo log, its
// rollback puts rows back and reads the state again, and another thread under
// the same session id may be in any of these. Taken for every session: which
// one is the writer may change until the guard is held (a write claims it
// before taking the guard).
void TVLRMemoryTableData::Commit(int32_t session_id) {
  const TVLRLockGuard guard(SessionsSync(), true);
  TVLRAdvancedTableData::Commit(session_id);
}

void TVLRMemoryTableData::Rollback(int32_t session_id) {
  const TVLRLockGuard guard(SessionsSync(), true);
  if (session_id == TransactionSessionID()) {
    // The blocks of rows the transaction stored are freed.
    TVLRMemoryRecordManager* records = MemoryRecordManager();
    if (records != nullptr && records->UndoLogOpen()) {
      records->RollbackUndo();
      RestoreSequences(FSequencesAtLogStart);
    }
    RestorePageImages(0);
    ForgetRecordMarks();
  }
  TVLRAdvancedTableData::Rollback(session_id);
}

// ---- IVLRIndexTable ----

const TVLRFieldDefs* TVLRMemoryTableData::IndexFieldDefs() const {
  return FFieldManager ? &FFieldManager->FieldDefs() : nullptr;
}

int32_t TVLRMemoryTableData::IndexPageSize() const { return FPageManager->PageSize(); }

int32_t TVLRMemoryTableData::GetNewObjectId() { return FDatabaseData->GetNewObjectId(); }

TVLRPage* TVLRMemoryTableData::AddIndexPage(int32_t session_id) {
  return NotedPage(AddPage(session_id, dbstIndex, FTableState.TableState, false), nullptr);
}

std::vector<int32_t> TVLRMemoryTableData::AddIndexPages(int32_t session_id, int32_t count) {
  TVLRPageArray pages(0, 1, 100);
  AddPages(pages, static_cast<uint32_t>(count), false, session_id, dbstIndex, FTableState.TableState, true);
  std::vector<int32_t> numbers;
  for (int32_t i = 0; i < pages.Count(); ++i) {
    numbers.push_back(pages.GetItem(i));
    NotePageImage(numbers.back(), nullptr);
  }
  return numbers;
}

TVLRPage* TVLRMemoryTableData::GetIndexPage(int32_t session_id, int32_t page_no) {
  TVLRPage* page = GetPage(session_id, page_no, dbstIndex, FTableState.TableState, true, false, false);
  return NotedPage(page, page != nullptr ? page->PageBuffer() : nullptr);
}

void TVLRMemoryTableData::RemoveIndexPage(int32_t session_id, int32_t page_no) {
  if (!FRecordMarks.empty() && FPageManager->IsAllocated(page_no)) NotePageImage(page_no, IndexPageSlot(page_no));
  RemovePage(session_id, page_no, dbstIndex, FTableState.TableState);
}

void TVLRMemoryTableData::UpdateIndexPage(int32_t session_id, TVLRPage* page) {
  UpdatePage(session_id, page, dbstIndex, FTableState.TableState, false);
}

int32_t TVLRMemoryTableData::IndexPageLimit() { return FPageManager->GetPageCount() + 1; }

void TVLRMemoryTableData::GetRecordBuffer(TVLRNavigationInfo& info) {
  if (!FRecordManager) RaiseVLR(10015, SNilPointerOccured);
  FRecordManager->GetRecordBuffer(info);
}

}  // namespace vlr
