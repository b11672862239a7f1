// TVLRBatchMove: moves the records of a source dataset into a destination
// table: appends them, updates the records of the same key, appends or
// updates, creates the destination as a copy of the source and fills it, or
// deletes the records of the same key. It works only through the public
// operations of the dataset, table and database components.
//
// A run (Execute):
//   1. checks: both components set and not the same table ("Invalid batch
//      move parameters", also for a mapping line naming a missing field),
//      a commit count of at least 1 with transactions;
//   2. the source opened and its position kept; batCopy creates the
//      destination (then appends); the destination opened, an active index
//      required for the update modes;
//   3. the field map: one entry per mapping line ("dest=source", or one
//      name for both), else the fields of the same positions;
//   4. the auxiliary tables named (problem, key-violation, changed) created
//      beside the destination;
//   5. the record loop: from the first record (or RecordCount records from
//      the current one), one transaction per CommitCount records, progress
//      after each record with abort;
//   6. the source back on its record, both components back in their open
//      state, also on failure. Batches committed before a failure or an
//      abort stay.
// A "TEMP" destination refuses transactions (10831): such a run needs
// UseTransactions off.
//
// Ownership: the source and destination belong to the caller (free
// notifications clear them); the auxiliary table components exist for one
// run, their tables stay in the database. Not thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dbengine/components/vlr_component_types.h"
#include "platform/rtl/string_list.h"
#include "platform/ui/component.h"

class TField;

namespace vlr {

class TVLRDataSet;
class TVLRTable;

// Stored as one byte in forms: DO NOT CHANGE THESE VALUES.
enum TVLRBatchMode : uint8_t { batAppend = 0, batUpdate = 1, batAppendUpdate = 2, batCopy = 3, batDelete = 4 };

using TVLRBatchMoveProgress =
    std::function<void(TComponent& sender, double progress, TVLRTableOperation operation, bool& abort)>;

class TVLRBatchMove : public TComponent {
 public:
  TVLRBatchMove();
  ~TVLRBatchMove() override;
  const char* ClassName() const override { return "TVLRBatchMove"; }

  void Notification(TComponent* component, TOperation operation) override;
  // Raises the framework's database error with this component.
  void Execute();

  TVLRTable* GetDestination() const { return FDestination; }
  void SetDestination(TVLRTable* value);
  TVLRDataSet* GetSource() const { return FSource; }
  void SetSource(TVLRDataSet* value);
  TVLRBatchMode GetMode() const { return FMode; }
  void SetMode(TVLRBatchMode value) { FMode = value; }
  bool GetAbortOnKeyViol() const { return FAbortOnKeyViol; }
  void SetAbortOnKeyViol(bool value) { FAbortOnKeyViol = value; }
  bool GetAbortOnProblem() const { return FAbortOnProblem; }
  void SetAbortOnProblem(bool value) { FAbortOnProblem = value; }
  bool GetUseTransactions() const { return FUseTransactions; }
  void SetUseTransactions(bool value) { FUseTransactions = value; }
  int64_t GetCommitCount() const { return FCommitCount; }
  void SetCommitCount(int64_t value) { FCommitCount = value; }
  int64_t GetRecordCount() const { return FRecordCount; }
  void SetRecordCount(int64_t value) { FRecordCount = value; }
  const TStringList& GetMappings() const { return FMappings; }
  void SetMappings(const TStringList& value);
  TStringList& Mappings() { return FMappings; }
  const WideString& GetKeyViolTableName() const { return FKeyViolTableName; }
  void SetKeyViolTableName(WideStringView value) { FKeyViolTableName = WideString(value); }
  const WideString& GetProblemTableName() const { return FProblemTableName; }
  void SetProblemTableName(WideStringView value) { FProblemTableName = WideString(value); }
  const WideString& GetChangedTableName() const { return FChangedTableName; }
  void SetChangedTableName(WideStringView value) { FChangedTableName = WideString(value); }

  int64_t MovedCount() const { return FMovedCount; }
  int64_t KeyViolCount() const { return FKeyViolCount; }
  int64_t ProblemCount() const { return FProblemCount; }
  int64_t ChangedCount() const { return FChangedCount; }

  TVLRBatchMoveProgress OnProgress;

 private:
  // One field of the source and the destination field it goes into.
  struct TFieldMapEntry {
    TField* Source = nullptr;
    TField* Destination = nullptr;
    int32_t DestinationPosition = -1;
  };

  void CheckParameters();
  // The mapping line's destination and source names.
  static void SplitMapping(const WideString& line, WideString& destination, WideString& source);
  void CreateCopyDestination();
  void BuildFieldMap();
  std::unique_ptr<TVLRTable> CreateAuxiliaryTable(const WideString& name, TVLRDataSet& definitions);
  void RunRecordLoop(TVLRBatchMode mode);
  void ProcessRecord(TVLRBatchMode mode);
  // Copies the source record through the field map into the destination's
  // record being edited; false when a value did not survive (a problem).
  bool CopyRecord();
  // Posts the record CopyRecord filled, or handles the failure.
  void PostCopiedRecord(bool copied);
  // The destination's key from the mapped source fields, then GotoKey.
  bool FindDestinationKey();
  void RecordProblem();
  void RecordKeyViolation();
  void RecordChange();
  void Progress(double progress, TVLRTableOperation operation, bool& abort);

  TVLRTable* FDestination = nullptr;
  TVLRDataSet* FSource = nullptr;
  std::unique_ptr<TVLRTable> FProblemTable;
  std::unique_ptr<TVLRTable> FChangedTable;
  std::unique_ptr<TVLRTable> FKeyViolTable;
  TVLRBatchMode FMode = batAppend;
  bool FAbortOnKeyViol = true;
  bool FAbortOnProblem = true;
  bool FUseTransactions = true;
  int64_t FCommitCount = 1000;
  int64_t FRecordCount = 0;
  int64_t FMovedCount = 0;
  int64_t FKeyViolCount = 0;
  int64_t FProblemCount = 0;
  int64_t FChangedCount = 0;
  TStringList FMappings;
  WideString FKeyViolTableName;
  WideString FProblemTableName;
  WideString FChangedTableName;
  std::vector<TFieldMapEntry> FFieldMap;
};

}  // namespace vlr
