/*
 * Keeps a link's view of a dataset in step with its data source and turns data events into virtual
 * calls. Events arrive in DataEvent, which refreshes the active and editing flags or the visible
 * range before it calls the handler, so a handler finds them current. The master link builds on
 * these calls to tell an open detail dataset when its master values change.
 */
#include "platform/db/data_link.h"

#include <algorithm>

#include "platform/db/data_source.h"

// Virtual calls made from here reach TDataLink's own empty handlers, so a derived link is not told
// of this last change.
TDataLink::~TDataLink() { SetDataSource(nullptr); }

void TDataLink::SetDataSource(TDataSource* data_source) {
  if (data_source == FDataSource) return;
  if (FDataSource != nullptr) FDataSource->RemoveDataLink(this);
  FDataSource = data_source;
  if (FDataSource != nullptr) FDataSource->AddDataLink(this);
  UpdateState();
}

TDataSet* TDataLink::DataSet() const { return FDataSource != nullptr ? FDataSource->GetDataSet() : nullptr; }

void TDataLink::SetBufferCount(int32_t count) {
  if (count < 1 || count == FBufferCount) return;
  FBufferCount = count;
  // The dataset sizes its window from the links' counts, so FBufferCount must be stored before
  // this call; the window may shift, hence UpdateRange after it.
  if (TDataSet* data_set = DataSet()) data_set->UpdateBufferCount();
  if (FActive) UpdateRange();
}

int32_t TDataLink::ActiveRecord() const {
  const TDataSet* data_set = DataSet();
  return FActive && data_set != nullptr ? data_set->FActiveRecord - FFirstRecord : 0;
}

int32_t TDataLink::RecordCount() const {
  const TDataSet* data_set = DataSet();
  if (!FActive || data_set == nullptr) return 0;
  return std::min(FBufferCount, data_set->FRecordCount - FFirstRecord);
}

bool TDataLink::Edit() {
  if (!ReadOnly && FDataSource != nullptr) FDataSource->Edit();
  // The answer is the flag UpdateState keeps, not the outcome of the request itself.
  return FEditing;
}

void TDataLink::UpdateRecord() {
  FUpdating = true;
  // The destructor clears the flag even when UpdateData throws; otherwise the link would go on
  // ignoring record changes.
  struct TDone {
    bool& Updating;
    ~TDone() { Updating = false; }
  } done{FUpdating};
  UpdateData();
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
  // Handled ahead of the FActive test because this event is what makes an inactive link active.
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!FActive) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      // Only deFieldChange carries a field in info; a null field means the whole record.
      if (!FUpdating) RecordChanged(event == deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
      break;
    case deDataSetChange:
      UpdateRange();
      DataSetChanged();
      break;
    case deDataSetScroll:
      UpdateRange();
      DataSetScrolled(static_cast<int32_t>(info));
      break;
    case deLayoutChange:
      UpdateRange();
      LayoutChanged();
      break;
    case deUpdateRecord: UpdateRecord(); break;
    case deCheckBrowseMode: CheckBrowseMode(); break;
    default: break;
  }
}

void TDataLink::UpdateState() {
  const TDataSetState state = FDataSource != nullptr ? FDataSource->State() : dsInactive;
  const bool active = state != dsInactive;
  if (active != FActive) {
    FActive = active;
    // The range starts afresh at each opening and is settled before ActiveChanged, which may read
    // it.
    FFirstRecord = 0;
    if (active) UpdateRange();
    ActiveChanged();
  }
  const bool editing = active && (state == dsEdit || state == dsInsert);
  if (editing != FEditing) {
    FEditing = editing;
    EditingChanged();
  }
}

// Keeps the active record among the link's records, and the link's records
// within the window, filling it as far as the window allows.
void TDataLink::UpdateRange() {
  const TDataSet* data_set = DataSet();
  if (data_set == nullptr) return;
  const int32_t active = data_set->FActiveRecord;
  // With BufferCount 3, 10 records in the window, active 6 and first 2, the first two steps leave
  // 2 and the last raises it to 4, so the link sees records 4 to 6.
  int32_t first = std::max(0, std::min(FFirstRecord, data_set->FRecordCount - FBufferCount));
  first = std::min(first, active);
  first = std::max({first, active - FBufferCount + 1, 0});
  FFirstRecord = first;
}

void TMasterDataLink::SetFieldNames(WideStringView names) {
  if (names == FFieldNames) return;
  FFieldNames = WideString(names);
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  FFields.clear();
  if (Active()) {
    try {
      DataSet()->GetFieldList(FFields, FFieldNames);
    } catch (...) {
      // A failed lookup must not leave part of the list behind.
      FFields.clear();
      throw;
    }
  }
  if (FDetail == nullptr || !FDetail->GetActive() || FDetail->ComponentState().Contains(csDestroying)) return;
  // An active master without any named fields counts as disabled too.
  if (Active() && !FFields.empty()) {
    if (OnMasterChange) OnMasterChange();
  } else if (OnMasterDisable) {
    OnMasterDisable();
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (FDetail != nullptr && FDetail->GetActive()) FDetail->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* field) {
  // In dsSetKey the fields hold a search key, not a master record to follow.
  if (DataSource() == nullptr || DataSource()->State() == dsSetKey) return;
  if (FDetail == nullptr || !FDetail->GetActive() || FFields.empty()) return;
  // A null field always passes; a single field matters only if it is one of the linking fields.
  if (field != nullptr && std::find(FFields.begin(), FFields.end(), field) == FFields.end()) return;
  if (OnMasterChange) OnMasterChange();
}
