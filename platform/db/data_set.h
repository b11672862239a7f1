// The framework's dataset: a cursor over records with states, navigation,
// editing, bookmarks, fields and data events, on top of a record-buffer
// protocol that a descendant implements for its own storage.
//
// Record buffers. The dataset keeps a window of BufferCount() record
// buffers (1 without data links; the largest BufferCount of the links of its
// data sources otherwise) plus one spare, each made by AllocRecordBuffer and
// given back with FreeRecordBuffer. Buffers 0 .. BufferedRecordCount() - 1
// hold consecutive records in the descendant's order; ActiveRecord() is the
// index of the current one. A buffer's layout is the descendant's, except
// that it holds the record's bookmark (Get/SetBookmarkData), its bookmark
// flag (Get/SetBookmarkFlag) and, CalcFieldsSize() bytes long, the area of
// the calculated and lookup fields (value-present byte at Field.Offset(),
// then the value in the field's buffer form).
//
// The descendant keeps a cursor of its own. The protocol:
//   1. GetRecord(buffer, gmNext / gmPrior / gmCurrent, check) moves the
//      cursor (not for gmCurrent) and fills buffer with the record there,
//      including bookmark, flag bfCurrent and the calculated fields
//      (GetCalcFields); grBOF / grEOF when there is none, grError (or an
//      exception when check is set) when it failed.
//   2. The dataset re-positions the cursor on a buffered record before it
//      fetches from there (SetCurrentRecord): InternalSetToRecord(buffer)
//      for flags bfCurrent and bfInserted, InternalFirst (before the first
//      record) for bfBOF, InternalLast (after the last) for bfEOF.
//      CursorPosChanged() forgets which buffer the cursor is on.
//   3. Insert moves the spare buffer in at the active place, InitRecord
//      (InternalInitRecord, ClearCalcFields, flag bfInserted) fills it, its
//      bookmark becomes that of the record it is inserted before (flag
//      bfBOF in an empty dataset); Append's buffer gets flag bfEOF.
//      InternalInsert follows.
//   4. Before InternalEdit, InternalPost, InternalCancel and InternalDelete
//      the cursor is positioned on the active buffer (UpdateCursorPos): for
//      a new record that is the record it goes before, or before the first
//      (bfBOF) or after the last (bfEOF) record.
//   5. After InternalPost and InternalAddRecord the cursor stands on the
//      posted record; after InternalDelete on the record that followed the
//      deleted one (or after the last); after InternalCancel anywhere. The
//      dataset then resynchronises: GetRecord(gmCurrent) first.
//   6. InternalGotoBookmark puts the cursor on a bookmarked record, which
//      GetRecord(gmCurrent) then reads.
//
// States: dsInactive -> (Open) dsBrowse <-> dsEdit / dsInsert / dsSetKey;
// dsCalcFields, dsFilter, dsNewValue, ... are temporary states a descendant
// or the calculation of fields enters and leaves (SetTempState,
// RestoreState). Close returns to dsInactive from any state.
//
// Data events reach the data sources and through them the data links
// (data_link.h), unless DisableControls is in force: then they are held and
// EnableControls sends one deUpdateState and one deDataSetChange for them.
//
// A descendant whose destructor may find the dataset open calls Destroying()
// and Close() there: the protocol's operations are its own.
// Not thread-safe: one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/db/field.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "platform/db/index_defs.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/set.h"
#include "platform/rtl/streams.h"
#include "platform/ui/component.h"

class TDataSource;
class TDataLink;
class TParams;

enum TDataSetState : uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening
};

// Info of DataEvent: deFieldChange and deFocusControl carry the TField*,
// deDataSetScroll the distance scrolled; the others 0.
enum TDataEvent : uint8_t {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  dePropertyChange,
  deFieldListChange,
  deFocusControl
};

enum TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : uint8_t { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TResyncModeFlag : uint8_t { rmExact, rmCenter };
using TResyncMode = TSet<TResyncModeFlag>;
enum TDataAction : uint8_t { daFail, daAbort, daRetry };
// What a provider's change does to a record, and what became of it.
enum TUpdateKind : uint8_t { ukModify, ukInsert, ukDelete };
enum TUpdateAction : uint8_t { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };
enum TLocateOption : uint8_t { loCaseInsensitive, loPartialKey };
using TLocateOptions = TSet<TLocateOption>;
enum TFilterOption : uint8_t { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = TSet<TFilterOption>;

using TRecordBuffer = uint8_t*;
// A bookmark's bytes (BookmarkSize of them); empty for none.
using TBookmark = std::vector<uint8_t>;

class TDataSet : public TComponent {
 public:
  using TDataSetNotifyEvent = std::function<void(TDataSet& data_set)>;
  using TDataSetErrorEvent = std::function<void(TDataSet& data_set, EDatabaseError& error, TDataAction& action)>;
  using TFilterRecordEvent = std::function<void(TDataSet& data_set, bool& accept)>;

  TDataSet();
  ~TDataSet() override;
  const char* ClassName() const override { return "TDataSet"; }

  // Opening and closing. While csReading, Active is only remembered and
  // Loaded applies it.
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool GetActive() const { return FState != dsInactive && FState != dsOpening; }
  virtual void SetActive(bool value);
  void Loaded() override;

  TDataSetState State() const { return FState; }
  bool Modified() const { return FModified; }
  // Bof: at the first record after First or a failed move back; Eof: at the
  // last record after Last or a failed move on; both in an empty dataset.
  bool Bof() const { return FBOF; }
  bool Eof() const { return FEOF; }
  bool IsEmpty() const { return FActiveRecord >= FRecordCount; }
  bool CanModify() const { return GetCanModify(); }

  // Navigation (each first leaves edit states through CheckBrowseMode).
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves by distance records as far as there are; returns the distance
  // moved, negative backwards.
  int32_t MoveBy(int32_t distance);
  void Refresh();

  // Editing.
  void Insert();
  void Append();
  void Edit();
  // Posts an edit or insert; a descendant may also post its own states.
  virtual void Post();
  virtual void Cancel();
  void Delete();
  // Insert or Append with these values assigned to the fields in order,
  // posted through InternalAddRecord.
  void InsertRecord(const std::vector<Variant>& values) { AddRecord(values, false); }
  void AppendRecord(const std::vector<Variant>& values) { AddRecord(values, true); }
  // Assigns values to the first fields in order (the dataset must be in an
  // edit state); an empty variant leaves a field alone.
  void SetFields(const std::vector<Variant>& values);
  // Posts an edit, cancels an unmodified one, posts a key.
  void CheckBrowseMode();
  // Asks the data links to put their pending values into the fields.
  void UpdateRecord();
  void CheckActive() const;
  void CheckInactive() const;

  // Bookmarks.
  bool BookmarkAvailable() const;
  // The active record's bookmark; empty when none is available.
  TBookmark GetBookmark() const;
  // Moves to the bookmarked record; EDatabaseError "Record not found" when
  // the descendant cannot read it.
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark);
  // -1, 0 or 1 as b1 stands before, on or after b2.
  virtual int32_t CompareBookmarks(const TBookmark& b1, const TBookmark& b2);

  // -1 where the descendant cannot tell.
  int32_t RecordCount() { return GetRecordCount(); }
  int32_t RecNo() { return GetRecNo(); }
  void SetRecNo(int32_t value) { SetRecNoValue(value); }

  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount > 0; }

  // Fields and their definitions. Names match without regard to case.
  TFields& Fields() { return FFields; }
  const TFields& Fields() const { return FFields; }
  int32_t FieldCount() const { return FFields.Count(); }
  TField* FindField(WideStringView name) const { return FFields.FindField(name); }
  TField& FieldByName(WideStringView name) const { return FFields.FieldByName(name); }
  TField* FieldByNumber(int32_t field_no) const { return FFields.FieldByNumber(field_no); }
  // The fields named in a ";"-separated list, in its order.
  void GetFieldList(std::vector<TField*>& list, WideStringView field_names) const;
  // The value of one field, or a variant array of the values of several.
  Variant FieldValues(WideStringView field_names) const;
  // Marks the definitions as reached from outside (FieldDefsReached).
  TFieldDefs& FieldDefs() {
    FFieldDefsReached = true;
    return *FFieldDefs;
  }
  bool DefaultFields() const { return FDefaultFields; }
  // Reads the field definitions (InitFieldDefs) unless they are up to date.
  virtual void InitFieldDefs();
  virtual void UpdateIndexDefs() {}
  // A field or index definition list was changed from outside.
  virtual void DefChanged() {}

  // Searching, filtering. The base offers none: FindRecord and Locate
  // answer false, Lookup an empty variant.
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool Found() const { return FFound; }
  virtual bool Locate(WideStringView key_fields, const Variant& key_values, TLocateOptions options);
  virtual Variant Lookup(WideStringView key_fields, const Variant& key_values, WideStringView result_fields);
  const WideString& Filter() const { return FFilterText; }
  void SetFilter(WideStringView text) { SetFilterText(text); }
  bool Filtered() const { return FFiltered; }
  void SetFilteredValue(bool value) { SetFiltered(value); }
  TFilterOptions FilterOptions() const { return FFilterOptions; }
  void SetFilterOptionsValue(TFilterOptions options) { SetFilterOptions(options); }
  const TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }
  void SetOnFilterRecordValue(TFilterRecordEvent handler) { SetOnFilterRecord(std::move(handler)); }

  // Field data: GetFieldData answers false for NULL (a null buffer only
  // asks). The three-argument forms convert through DataConvert when the
  // caller wants the non-native form.
  virtual bool GetFieldData(TField* field, void* buffer) = 0;
  virtual void SetFieldData(TField* field, const void* buffer) = 0;
  bool GetFieldData(TField* field, void* buffer, bool native_format);
  void SetFieldData(TField* field, const void* buffer, bool native_format);
  // Date fields: native day count <-> TDateTime; time fields: native
  // milliseconds <-> TDateTime; date-time fields: native milliseconds since
  // 1 January of year 1 <-> TDateTime; any other type is copied.
  virtual void DataConvert(TField* field, const void* source, void* dest, bool to_native);
  // The stream of a BLOB field of the current record; nullptr when the
  // dataset has none.
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
  // A BLOB stream of the field is done with; a descendant stores what it
  // wrote. Nothing here.
  virtual void CloseBlob(TField* /*field*/) {}
  // Reads the active record into buffer; false when there is none.
  virtual bool GetCurrentRecord(TRecordBuffer buffer);
  virtual bool GetIsIndexField(const TField& field) const;

  // Sends a data event to the fields' calculation and the data sources.
  virtual void DataEvent(TDataEvent event, intptr_t info);
  // The data source this dataset takes its master values from; none here.
  virtual TDataSource* GetDataSource() const { return nullptr; }
  // True when data_source leads back to this dataset through the masters.
  bool IsLinkedTo(const TDataSource* data_source) const;
  virtual void GetDetailLinkFields(std::vector<TField*>& master_fields, std::vector<TField*>& detail_fields);

  // Provider support: what a data provider asks of the dataset it reads and
  // changes. The framework's answers: no SQL (executing a statement raises
  // SProviderSQLNotSupported), the quote character '"', no transaction, no
  // record applied; the key fields those whose ProviderFlags hold pfInKey;
  // no table name, order, index list or parameters; nothing to execute
  // (PSExecute raises SProviderExecuteNotSupported). With a
  // result_set the provider owns the dataset a statement returns; an order
  // or index list returned is the caller's.
  virtual int32_t PSExecuteStatement(WideStringView sql, const TParams& params,
                                     std::unique_ptr<TDataSet>* result_set);
  virtual WideString PSGetQuoteChar() { return u"\""; }
  virtual void PSEndTransaction(bool /*commit*/) {}
  virtual void PSReset() {}
  virtual bool PSInTransaction() { return false; }
  virtual bool PSIsSQLBased() { return false; }
  virtual bool PSIsSQLSupported() { return false; }
  virtual void PSStartTransaction() {}
  virtual bool PSUpdateRecord(TUpdateKind /*update_kind*/, TDataSet& /*delta*/) { return false; }
  // ";"-separated.
  virtual WideString PSGetKeyFields();
  virtual WideString PSGetTableName() { return WideString(); }
  // The table or command the provider names.
  virtual void PSSetCommandText(WideStringView /*command_text*/) {}
  virtual std::unique_ptr<TIndexDef> PSGetDefaultOrder() { return nullptr; }
  // Those whose options share one with index_types (all for none).
  virtual std::unique_ptr<TIndexDefs> PSGetIndexDefs(TIndexOptions /*index_types*/) { return nullptr; }
  // The values the provider's next fetch is for.
  virtual void PSSetParams(const TParams& /*params*/) {}
  virtual void PSExecute();
  virtual TParams* PSGetParams() { return nullptr; }

  // The current record's buffer (state browse, edit, insert); nullptr while
  // closed.
  TRecordBuffer ActiveBuffer() const;

  bool AutoCalcFields = true;

  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
  TDataSetNotifyEvent OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnDeleteError, OnEditError, OnPostError;

 protected:
  // The definitions as the dataset's own code reaches them, unmarked.
  TFieldDefs& OwnFieldDefs() { return *FFieldDefs; }
  // Whether FieldDefs handed the definitions out since this was cleared:
  // a descendant that keeps definitions between opens keeps none that a
  // hand from outside may have changed.
  bool FieldDefsReached() const { return FFieldDefsReached; }
  void ClearFieldDefsReached() { FFieldDefsReached = false; }

  // The record-buffer protocol (see the file head).
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
  virtual void GetBookmarkData(TRecordBuffer buffer, void* data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode get_mode, bool do_check) = 0;
  virtual int32_t GetRecordSize() = 0;
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
  virtual void InternalClose() = 0;
  virtual void InternalDelete() = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalGotoBookmark(const void* bookmark) = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  virtual void InternalLast() = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) = 0;
  virtual void SetBookmarkData(TRecordBuffer buffer, const void* data) = 0;
  // Optional steps; the base does nothing, except InternalPost, which
  // checks the required fields, and InternalHandleException, which hands
  // the error to the application's exception handler.
  virtual void InternalCancel() {}
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalPost();
  virtual void InternalRefresh() {}
  virtual void InternalHandleException(const std::exception& error);
  // InternalInitRecord, ClearCalcFields, flag bfInserted.
  virtual void InitRecord(TRecordBuffer buffer);
  virtual bool GetCanModify() const { return true; }
  virtual int32_t GetRecordCount() { return -1; }
  virtual int32_t GetRecNo() { return -1; }
  virtual void SetRecNoValue(int32_t /*value*/) {}
  // Sets Found() as its result.
  virtual bool FindRecord(bool restart, bool go_forward);
  void SetFound(bool value) { FFound = value; }
  virtual void SetFiltered(bool value) { FFiltered = value; }
  virtual void SetFilterText(WideStringView text) { FFilterText = WideString(text); }
  virtual void SetFilterOptions(TFilterOptions options) { FFilterOptions = options; }
  virtual void SetOnFilterRecord(TFilterRecordEvent handler) { FOnFilterRecord = std::move(handler); }
  // InternalInitFieldDefs, or InternalOpen / InternalClose.
  virtual void OpenCursor(bool info_query);
  virtual void CloseCursor();

  // Calculated fields: GetCalcFields runs CalculateFields in state
  // dsCalcFields when there are calculated or lookup fields; that clears
  // the area (ClearCalcFields), computes the lookup fields and raises
  // OnCalcFields.
  virtual void GetCalcFields(TRecordBuffer buffer);
  virtual void CalculateFields(TRecordBuffer buffer);
  virtual void ClearCalcFields(TRecordBuffer /*buffer*/) {}
  int32_t CalcFieldsSize() const { return FCalcFieldsSize; }
  TRecordBuffer CalcBuffer() const { return FCalcBuffer; }

  // Fields: CreateFields makes one default field per field definition;
  // BindFields binds the fields to the definitions and lays out the
  // calculated-field area (or undoes that). DestroyFields frees the default
  // fields; with set_aside it keeps them instead when each is still as
  // CreateFields made it and there is room (FSpareFields), and the next
  // CreateFields takes them back if they are made like the definitions
  // then, one for one, in order (otherwise it frees them and makes new
  // ones). A field freed unlisted and ownerless with nothing set on it
  // tells no one, so a field taken back is one a caller cannot tell from a
  // new one. FreeSpareFields frees those set aside.
  void CreateFields();
  void DestroyFields(bool set_aside = false);
  void FreeSpareFields() {
    FSpareFields.clear();
    FSpareNames.Clear();
  }
  void BindFields(bool binding);
  void CheckRequiredFields();

  void SetState(TDataSetState value);
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState value);
  void SetModified(bool value) { FModified = value; }
  void SetBookmarkSize(int32_t size) { FBookmarkSize = size; }
  int32_t BookmarkSize() const { return FBookmarkSize; }

  // Buffers (see the file head).
  int32_t BufferCount() const { return FBufferCount; }
  TRecordBuffer Buffers(int32_t index) const { return FBuffers[static_cast<size_t>(index)]; }
  int32_t BufferedRecordCount() const { return FRecordCount; }
  int32_t ActiveRecord() const { return FActiveRecord; }
  // The buffer the descendant's cursor is known to stand on; -1 when not.
  int32_t CurrentRecord() const { return FCurrentRecord; }
  // The spare buffer, free for a descendant's scratch work.
  TRecordBuffer TempBuffer() const { return FBuffers[static_cast<size_t>(FRecordCount)]; }
  void UpdateCursorPos();
  void CursorPosChanged() { FCurrentRecord = -1; }
  // Rebuilds the window around the cursor's record: rmExact requires
  // GetRecord(gmCurrent) to succeed; rmCenter puts the record in the middle
  // of the window, else it keeps its place.
  virtual void Resync(TResyncMode mode);
  void ClearBuffers();
  void SetCurrentRecord(int32_t index);
  bool GetNextRecord();
  bool GetPriorRecord();
  int32_t GetNextRecords();
  int32_t GetPriorRecords();
  // The window's size from the data links' buffer counts.
  void UpdateBufferCount();

  // Runs operation; a failure goes to error_event, which may retry or abort.
  void CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& error_event);

  virtual void DoOnNewRecord();
  void DoBeforeScroll();
  void DoAfterScroll();

 private:
  friend class TDataSource;
  friend class TDataLink;
  friend class TField;
  friend class TFieldDefs;

  void Fire(const TDataSetNotifyEvent& event) {
    if (event) event(*this);
  }
  void OpenCursorComplete();
  void SetBufferCount(int32_t count);
  void FreeBuffers();
  void ActivateBuffers();
  void BeginInsertAppend();
  void EndInsertAppend();
  void AddRecord(const std::vector<Variant>& values, bool append);
  void NotifyDataSources(TDataEvent event, intptr_t info);
  void CalculateLookupFields();
  // Clears the BLOB fields' Modified flags once an edit has ended.
  void FreeFieldBuffers();
  // CreateFields' taking back of the fields set aside; false when they
  // are not made like the definitions (see DestroyFields).
  bool TakeBackSpareFields();
  // DestroyFields' setting aside of all the fields in one move, when each
  // is one CreateFields made, still as made, and they are the dataset's
  // last components, in list order; false when not (the fields still
  // listed and owned), or when a notification moved the components (those
  // detached then freed).
  bool SetFieldsAside();
  TField& SpareField(size_t index) const;

  TDataSetState FState = dsInactive;
  bool FModified = false;
  bool FBOF = true;
  bool FEOF = true;
  bool FDefaultFields = false;
  bool FStreamedActive = false;
  bool FFound = false;
  std::vector<TRecordBuffer> FBuffers;  // FBufferCount + 1 while open
  int32_t FBufferCount = 0;
  int32_t FRecordCount = 0;
  int32_t FActiveRecord = 0;
  int32_t FCurrentRecord = -1;
  TRecordBuffer FCalcBuffer = nullptr;
  int32_t FCalcFieldsSize = 0;
  int32_t FBookmarkSize = 0;
  int32_t FDisableCount = 0;
  bool FHeldStateChange = false;
  bool FHeldDataChange = false;
  std::vector<TDataSource*> FDataSources;  // not owned; they register
  TFields FFields;
  // Default fields a close set aside (DestroyFields), in list order, owned
  // by nothing else. Setting them aside takes no memory: CreateFields
  // reserves room for as many as it makes once a close wanted to set
  // fields aside (FSpareRoomWanted), so that a dataset whose closes never
  // do takes none.
  std::vector<std::unique_ptr<TComponent>> FSpareFields;
  // The index of their names the list had (TFields::SetNamesAside).
  TNameIndex<TField*> FSpareNames;
  bool FSpareRoomWanted = false;
  std::unique_ptr<TFieldDefs> FFieldDefs;
  bool FFieldDefsReached = false;
  WideString FFilterText;
  bool FFiltered = false;
  TFilterOptions FFilterOptions;
  TFilterRecordEvent FOnFilterRecord;
};
