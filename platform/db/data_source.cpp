/*
 * Sits between one dataset and a list of links. Dataset events enter through DataEvent and reach
 * the links first, then the event handlers. FState caches the dataset's state, and UpdateState
 * recomputes it after SetDataSet, SetEnabled and a deUpdateState event. SetDataSet keeps FDataSet
 * and the dataset's FDataSources list in step and has the dataset recount its buffers, as joining
 * and leaving links do.
 */
#include "platform/db/data_source.h"

#include <algorithm>

#include "platform/db/data_link.h"
#include "platform/db/database_error.h"
#include "platform/db/db_consts.h"

TDataSource::~TDataSource() {
  Destroying();
  // Done while the links are still attached, so they hear the change to dsInactive. The loop below
  // ends only because each link takes itself off FDataLinks.
  SetDataSet(nullptr);
  while (!FDataLinks.empty()) FDataLinks.back()->SetDataSource(nullptr);
}

void TDataSource::SetDataSet(TDataSet* data_set) {
  if (data_set == FDataSet) return;
  // The new dataset's masters must not lead back here. A circle elsewhere
  // in the chain would never end: after 1000 steps it counts as circular.
  const TDataSource* master = data_set != nullptr ? data_set->GetDataSource() : nullptr;
  for (int32_t steps = 0; master != nullptr; ++steps) {
    // Thrown before anything has changed, so a refused dataset leaves the present link whole.
    if (master == this || steps == 1000) DatabaseError(SCircularDataLink, this);
    master = master->FDataSet != nullptr ? master->FDataSet->GetDataSource() : nullptr;
  }
  if (FDataSet != nullptr) {
    TDataSet* old = FDataSet;
    old->FDataSources.erase(std::remove(old->FDataSources.begin(), old->FDataSources.end(), this),
                            old->FDataSources.end());
    FDataSet = nullptr;
    old->UpdateBufferCount();
  }
  FDataSet = data_set;
  if (FDataSet != nullptr) {
    FDataSet->FDataSources.push_back(this);
    FDataSet->UpdateBufferCount();
  }
  UpdateState();
}

void TDataSource::SetEnabled(bool value) {
  FEnabled = value;
  UpdateState();
}

void TDataSource::Edit() {
  // UpdateState gives dsInactive when there is no dataset, so dsBrowse stands in for a null test.
  if (AutoEdit && FState == dsBrowse) FDataSet->Edit();
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
  // Must come before the dsInactive test: an inactive source learns here that its dataset has
  // opened.
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (FState == dsInactive) return;
  NotifyDataLinks(event, info);
  switch (event) {
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      // Only deFieldChange carries a field in info; a null field tells the handler that the change
      // is not about a single one.
      if (OnDataChange) OnDataChange(*this, event == deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default: break;
  }
}

void TDataSource::UpdateState() {
  const TDataSetState state = FEnabled && FDataSet != nullptr ? FDataSet->State() : dsInactive;
  if (state == FState) return;
  // Stored before anyone is told, so links and handlers that ask State() see the new value, and a
  // nested call with the same state returns at once.
  FState = state;
  NotifyDataLinks(deUpdateState, 0);
  if (OnStateChange) OnStateChange(*this);
}

void TDataSource::NotifyDataLinks(TDataEvent event, intptr_t info) {
  // A link may leave (or another join) while it handles the event: walk a
  // copy and skip the ones that left.
  const std::vector<TDataLink*> links = FDataLinks;
  for (TDataLink* link : links) {
    if (std::find(FDataLinks.begin(), FDataLinks.end(), link) != FDataLinks.end()) link->DataEvent(event, info);
  }
}

void TDataSource::AddDataLink(TDataLink* link) {
  FDataLinks.push_back(link);
  if (FDataSet != nullptr) FDataSet->UpdateBufferCount();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
  FDataLinks.erase(std::remove(FDataLinks.begin(), FDataLinks.end(), link), FDataLinks.end());
  if (FDataSet != nullptr) FDataSet->UpdateBufferCount();
}
