// The row storage of a table (TVLRBaseRecordManager): the operations, in
// their order, that the disk, memory and temporary record managers
// implement, and the few defaults they share. A record manager that keeps
// the defaults of UpdateRecord and DeleteRecord (the temporary one) answers
// every update and delete with false and changes nothing.
//
// Not thread-safe: callers hold the table object's lock.
#pragma once

#include <cstdint>
#include <vector>

#include "dbengine/foundation/vlr_navigation_info.h"
#include "dbengine/foundation/vlr_record_id_array.h"
#include "platform/rtl/streams.h"

namespace vlr {

class TVLRBaseRecordManager {
 public:
  virtual ~TVLRBaseRecordManager() = default;
  TVLRBaseRecordManager(const TVLRBaseRecordManager&) = delete;
  TVLRBaseRecordManager& operator=(const TVLRBaseRecordManager&) = delete;

  // ---- virtual operations, in slot order ----
  virtual int64_t GetRecordCount() { return FRecordCount; }
  // Removes every row.
  virtual void Empty(int32_t session_id) = 0;
  // Stores a new row from a record buffer; record_id receives its id.
  virtual bool AddRecord(const void* record_buffer, TVLRRecordID& record_id, int32_t session_id) = 0;
  virtual bool UpdateRecord(const void* /*record_buffer*/, const TVLRRecordID& /*record_id*/,
                            int32_t /*session_id*/) {
    return false;
  }
  virtual bool DeleteRecord(TVLRRecordID& /*record_id*/, int32_t /*session_id*/) { return false; }
  // UpdateRecord of an image read with the varchar values of the fields
  // values_read marks only (by number in the table's definitions): each
  // other field keeps the value stored, which the image does not hold. A
  // manager whose reads give every value updates as UpdateRecord.
  virtual bool UpdateRecordReadIn(const void* record_buffer, const TVLRRecordID& record_id, int32_t session_id,
                                  const std::vector<bool>& /*values_read*/) {
    return UpdateRecord(record_buffer, record_id, session_id);
  }
  // Whether record_id still names a row.
  virtual bool IsRecordExists(TVLRRecordID& record_id, int32_t session_id) = 0;
  // Reads the row info.RecordID (grmCurrent), or steps to the next or prior
  // one in physical order, into info.RecordBuffer.
  virtual void GetRecordBuffer(TVLRNavigationInfo& info) = 0;
  // An estimate of the row's number in physical order.
  virtual int64_t GetApproximateRecNo(const TVLRRecordID& record_id, int32_t session_id) = 0;
  // Every row of a table kept in a stream.
  virtual void LoadFromStream(TStream& /*stream*/) {}
  virtual void SaveToStream(TStream& /*stream*/) {}
  // Appends a row while a stream is read.
  virtual void AddLoadedRecord(const void* /*record_buffer*/, TVLRRecordID& /*record_pos*/) {}
  // Called once the caller's whole operation around AddRecord or UpdateRecord
  // (row, indexes, the write) has succeeded: record_buffer, the image that
  // was stored, takes what the manager made for it. The disk manager swaps
  // each modified BLOB's in-memory block for its new stored item's record id
  // there; nothing here.
  virtual void ApplyStoredValues(void* /*record_buffer*/) {}
  // A scan of consecutive rows in storage order begins and ends (calls
  // nest): in between, a manager may keep the page it stands on for the next
  // step instead of asking its cache again. The table's lock is held
  // throughout.
  virtual void BeginScan() {}
  virtual void EndScan() {}

  int32_t RecordBufferSize() const { return FRecordBufferSize; }
  void SetRecordBufferSize(int32_t value) { FRecordBufferSize = value; }
  // Copied from the table before each read through the manager.
  bool Repair() const { return FRepair; }
  void SetRepair(bool value) { FRepair = value; }

 protected:
  TVLRBaseRecordManager() = default;

  int32_t FRecordBufferSize = 0;
  int64_t FRecordCount = 0;
  bool FRepair = false;
};

// BeginScan .. EndScan of a manager (none for a null one) for a scope.
class TVLRRecordScan {
 public:
  explicit TVLRRecordScan(TVLRBaseRecordManager* manager) : FManager(manager) {
    if (FManager != nullptr) FManager->BeginScan();
  }
  ~TVLRRecordScan() {
    if (FManager != nullptr) FManager->EndScan();
  }
  TVLRRecordScan(const TVLRRecordScan&) = delete;
  TVLRRecordScan& operator=(const TVLRRecordScan&) = delete;

 private:
  TVLRBaseRecordManager* FManager;
};

}  // namespace vlr
