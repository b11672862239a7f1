// The data source: the component between a dataset and its data links. It
// passes the dataset's data events on to its links (while Enabled), follows
// the dataset's state, and raises its own change events.
// Not owned by the dataset or the links; each side forgets the other when
// it goes. Not thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/db/data_set.h"
#include "platform/ui/component.h"

class TDataLink;

class TDataSource : public TComponent {
 public:
  using TDataChangeEvent = std::function<void(TDataSource& sender, TField* field)>;
  using TNotifyEvent = std::function<void(TDataSource& sender)>;

  TDataSource() = default;
  ~TDataSource() override;
  const char* ClassName() const override { return "TDataSource"; }

  TDataSet* GetDataSet() const { return FDataSet; }
  // EDatabaseError "Circular datalinks are not allowed" when data_set takes
  // its master values from this source, directly or through others.
  void SetDataSet(TDataSet* data_set);
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool value);
  // The dataset's state while enabled and linked; dsInactive otherwise.
  TDataSetState State() const { return FState; }
  // Puts the dataset into edit state when AutoEdit allows it.
  void Edit();

  bool AutoEdit = true;
  TDataChangeEvent OnDataChange;
  TNotifyEvent OnStateChange;
  TNotifyEvent OnUpdateData;

 private:
  friend class TDataSet;
  friend class TDataLink;

  void DataEvent(TDataEvent event, intptr_t info);
  void UpdateState();
  void NotifyDataLinks(TDataEvent event, intptr_t info);
  void AddDataLink(TDataLink* link);
  void RemoveDataLink(TDataLink* link);

  TDataSet* FDataSet = nullptr;  // not owned
  bool FEnabled = true;
  TDataSetState FState = dsInactive;
  std::vector<TDataLink*> FDataLinks;  // not owned
};
