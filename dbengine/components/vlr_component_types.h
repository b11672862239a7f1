// Enumerations and event signatures the session, database and dataset
// components share: the kinds of long database and table operations their
// progress events report, the database notifications of a session, and the
// record-event value arrays.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/rtl/types.h"

class TDataSet;
class TStream;

namespace vlr {

class TVLRDatabase;
class TVLRVariant;

// The long operations of a database (its OnProgress).
enum TVLRDatabaseOperation : uint8_t {
  dbopCompact,
  dbopRepair,
  dbopCopy,
  dbopChangeDatabaseSettings,
  dbopBackup,
  dbopRestore
};

// The long operations of a table (OnTableProgress and the tables' own
// progress events).
enum TVLRTableOperation : uint8_t {
  tbopImport,
  tbopExport,
  tbopCopy,
  tbopRestructure,
  tbopRepair,
  tbopBatchAppend,
  tbopBatchUpdate,
  tbopBatchAppendUpdate,
  tbopBatchCopy,
  tbopBatchDelete
};

// What a session tells its OnDBNotify of its database components.
enum TVLRDatabaseEvent : uint8_t { dbOpen, dbClose, dbAdd, dbRemove };

// The field values of one record as the record events see them; the values
// belong to the dataset that raises the event, which a handler may change
// in place.
using TVLRArrayOfTVLRVariant = std::vector<TVLRVariant*>;

// Setting abort ends the operation.
using TVLRDatabaseProgressEvent =
    std::function<void(TVLRDatabase& sender, double progress, TVLRDatabaseOperation operation, bool& abort)>;
using TVLRTableProgressEvent =
    std::function<void(TVLRDatabase& sender, double progress, TVLRTableOperation operation, bool& abort)>;
using TVLRErrorEvent = std::function<void(TVLRDatabase& sender, int32_t error_code, int32_t native_error,
                                          WideStringView error_message)>;
// The record events: the sender is the dataset that changes the record.
// Setting abort in a Before event blocks the change.
using TVLRBeforeInsertRecordEvent = std::function<void(TDataSet& sender, WideStringView table_name,
                                                       const TVLRArrayOfTVLRVariant& field_values, bool& abort)>;
using TVLRBeforeUpdateRecordEvent =
    std::function<void(TDataSet& sender, WideStringView table_name, const TVLRArrayOfTVLRVariant& old_field_values,
                       const TVLRArrayOfTVLRVariant& new_field_values, bool& abort)>;
using TVLRBeforeDeleteRecordEvent = TVLRBeforeInsertRecordEvent;
using TVLRAfterInsertRecordEvent =
    std::function<void(TDataSet& sender, WideStringView table_name, const TVLRArrayOfTVLRVariant& field_values)>;
using TVLRAfterUpdateRecordEvent =
    std::function<void(TDataSet& sender, WideStringView table_name, const TVLRArrayOfTVLRVariant& old_field_values,
                       const TVLRArrayOfTVLRVariant& new_field_values)>;
using TVLRAfterDeleteRecordEvent = TVLRAfterInsertRecordEvent;
// The SQL events: the sender is the query.
using TVLRBeforeExecuteSQLEvent = std::function<void(TDataSet& sender, bool& abort)>;
using TVLRAfterExecuteSQLEvent = std::function<void(TDataSet& sender)>;
// The events of a database server; a local database never raises them.
using TVLRDatabaseNotifyEvent = std::function<void(TVLRDatabase& sender)>;
using TVLRReceiveTextMessageEvent = std::function<void(TVLRDatabase& sender, AnsiStringView message)>;
using TVLRReceiveUnicodeTextMessageEvent = std::function<void(TVLRDatabase& sender, WideStringView message)>;
using TVLRReceiveBinaryMessageEvent =
    std::function<void(TVLRDatabase& sender, const void* buffer, int32_t buffer_size)>;
using TVLRReceiveStreamMessageEvent = std::function<void(TVLRDatabase& sender, TStream& stream)>;

}  // namespace vlr
