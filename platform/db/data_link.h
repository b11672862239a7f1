// Data links: what a control or a detail dataset attaches to a data source
// to follow a dataset. A link is active while its source's dataset is open,
// hears the dataset's data events through the virtual operations below, and
// sees BufferCount records of the dataset's window (the dataset sizes its
// window to the largest BufferCount of its links), from its first record
// on, ActiveRecord being the current one's place among them.
//
// TDetailDataLink names the dataset a link feeds; TMasterDataLink, the link
// of a detail dataset to its master, keeps the master's fields named by
// FieldNames (";"-separated) and calls OnMasterChange when the master moves
// or one of those fields changes, OnMasterDisable when the master closes.
// Not thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/db/data_set.h"
#include "platform/rtl/types.h"

class TDataSource;

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TDataSource* data_source);
  TDataSet* DataSet() const;
  bool Active() const { return FActive; }
  bool Editing() const { return FEditing; }
  int32_t BufferCount() const { return FBufferCount; }
  // REQUIRES: count >= 1.
  void SetBufferCount(int32_t count);
  // The current record's place among the link's records.
  int32_t ActiveRecord() const;
  // The records of the window the link sees, at most BufferCount.
  int32_t RecordCount() const;
  // Asks the data source to edit; true when the dataset is then editing.
  bool Edit();
  // Calls UpdateData; RecordChanged is not called for changes meanwhile.
  void UpdateRecord();

  bool ReadOnly = false;

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int32_t /*distance*/) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* /*field*/) {}
  virtual void UpdateData() {}

 private:
  friend class TDataSource;

  void DataEvent(TDataEvent event, intptr_t info);
  void UpdateState();
  void UpdateRange();

  TDataSource* FDataSource = nullptr;  // not owned
  int32_t FBufferCount = 1;
  int32_t FFirstRecord = 0;
  bool FActive = false;
  bool FEditing = false;
  bool FUpdating = false;
};

class TDetailDataLink : public TDataLink {
 public:
  // The dataset this link feeds; none here.
  virtual TDataSet* GetDetailDataSet() const { return nullptr; }
};

class TMasterDataLink : public TDetailDataLink {
 public:
  using TLinkNotifyEvent = std::function<void()>;

  explicit TMasterDataLink(TDataSet* detail) : FDetail(detail) {}
  TDataSet* GetDetailDataSet() const override { return FDetail; }

  const WideString& FieldNames() const { return FFieldNames; }
  void SetFieldNames(WideStringView names);
  // The master's fields named by FieldNames while active.
  const std::vector<TField*>& Fields() const { return FFields; }

  TLinkNotifyEvent OnMasterChange;
  TLinkNotifyEvent OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* field) override;

 private:
  TDataSet* FDetail;  // not owned
  WideString FFieldNames;
  std::vector<TField*> FFields;
};
