// TVLRTable: import from and export to any dataset of the framework, the
// table's SQL script and the batch move into the table. Import and export
// report through a text log (one line per failure) and answer whether it
// stayed unchanged; a failed copy keeps the rows copied so far.
#include <exception>
#include <functional>
#include <memory>

#include "dbengine/components/vlr_batch_move.h"
#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/components/vlr_record_copy.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_exception.h"
#include "platform/db/field_defs.h"
#include "platform/db/index_defs.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"
#include "platform/rtl/text.h"
#include "support/log_calls.h"

namespace vlr {

namespace table_import {

// The framework types this engine stores otherwise.
void AdjustImportedTypes(TFieldDefs& defs) {
  // Works in place on the importing table's own definitions, so the source keeps its types. A type
  // not named here passes unchanged, and an ftString without Fixed stays as it is.
  for (int32_t i = 0; i < defs.Count(); ++i) {
    TFieldDef& def = defs[i];
    if (def.DataType == ftBCD) {
      def.DataType = ftFloat;
    } else if (def.DataType == ftString && def.Fixed) {
      def.DataType = ftFixedChar;
    } else if (def.DataType == ftOraBlob) {
      def.DataType = ftBlob;
    } else if (def.DataType == ftOraClob) {
      def.DataType = ftMemo;
    }
  }
}

// Each line is a message template whose one argument is the failure text, narrowed to ANSI because
// the log is an AnsiString.
void AddLine(AnsiString& log, const char16_t* line, const WideString& message) {
  log += WideToAnsi(Format(line, {message}));
}

}  // namespace table_import

bool TVLRTable::ImportTable(TDataSet& source_table, AnsiString& log) {
  using namespace table_import;
  // The caller's log may already hold lines, so success is judged against this copy and not by the
  // log being empty: a log that enters with two old lines and leaves with the same two gives true.
  const AnsiString log_before = log;
  // Must come before the clearing below: an open table raises here with its definitions still
  // intact.
  CheckInactive();
  IndexDefs().Clear();
  AdvIndexDefs().Clear();
  FieldDefs().Clear();
  AdvFieldDefs().Clear();
  ForeignKeyDefs().Clear();
  if (auto* engine_source = dynamic_cast<TVLRDataSet*>(&source_table)) {
    AssignDefinitions(*engine_source);
  } else {
    // The source's definitions are refreshed before they are copied, as a source that was never
    // opened may not have read them yet. Only FieldDefs are filled on this path, and CreateTable
    // derives the empty AdvFieldDefs from them.
    source_table.FieldDefs().Update();
    FieldDefs().Assign(source_table.FieldDefs());
  }
  AdjustImportedTypes(FieldDefs());
  // Only the creation is turned into a log line. An exception from Open further down reaches the
  // caller instead.
  try {
    CreateTable();
  } catch (const std::exception& e) {
    AddLine(log, SImportCannotCreateTable, ExceptionMessage(e));
    return false;
  }
  Open();
  if (Handle() == nullptr) RaiseVLR(10259, SCompNilPointerOccured);
  WideString errors;
  // Failures returned in errors do not end the import: they become one log line, and the table is
  // still closed below.
  CopyDataSetRecords(source_table, *this, false, tbopImport, true, nullptr, errors);
  if (!errors.empty()) AddLine(log, SImportCannotCopyData, errors);
  // Closing a temporary table's cursor keeps the table only when it is
  // marked as being made.
  if (FTemporary && Handle() != nullptr) Handle()->SetCreateTableStarted(true);
  Close();
  return log == log_before;
}

bool TVLRTable::ImportTable(TDataSet& source_table) {
  // The log is thrown away here, so the caller learns that something failed but not what.
  AnsiString log;
  return ImportTable(source_table, log);
}

bool TVLRTable::ExportTable(TDataSet& destination_table, const std::function<void()>& create_table_pointer,
                            AnsiString& log) {
  using namespace table_import;
  const AnsiString log_before = log;
  const bool was_open = GetActive();
  // The destination has to be closed before its definitions are replaced and the table is created.
  destination_table.Close();
  TBookmark bookmark;
  // Taken before Close, since afterwards there is no current record to mark.
  if (was_open) bookmark = GetBookmark();
  // An open table is closed and opened again, so both cases go on from a newly opened cursor; the
  // bookmark makes up for the lost position.
  Close();
  Open();
  if (Handle() == nullptr) RaiseVLR(10262, SCompNilPointerOccured);
  // Only field definitions are handed over here, no index or foreign key definitions.
  if (auto* engine_destination = dynamic_cast<TVLRDataSet*>(&destination_table)) {
    engine_destination->AdvFieldDefs().Assign(AdvFieldDefs());
  } else {
    destination_table.FieldDefs().Assign(FieldDefs());
  }
  try {
    // An empty function is skipped. The destination must then exist already, or the Open below
    // fails and is logged.
    if (create_table_pointer) create_table_pointer();
  } catch (const std::exception& e) {
    AddLine(log, SExportCannotCreateTable, ExceptionMessage(e));
    return false;
  }
  try {
    destination_table.Open();
  } catch (const std::exception& e) {
    AddLine(log, SExportCannotOpenDestination, ExceptionMessage(e));
    return false;
  }
  WideString errors;
  CopyDataSetRecords(*this, destination_table, true, tbopExport, true, nullptr, errors);
  if (!errors.empty()) AddLine(log, SExportCannotCopyData, errors);
  if (was_open) {
    // A failure to return to the old record goes to the program's log and not into log, so it does
    // not turn a complete export into a false result.
    try {
      GotoBookmark(bookmark);
    } catch (const std::exception& e) {
      LogError(u"Returning an exported table to its record", e);
    }
  } else {
    Close();
  }
  return log == log_before;
}

bool TVLRTable::ExportTable(TDataSet& destination_table, const std::function<void()>& create_table_pointer) {
  AnsiString log;
  return ExportTable(destination_table, create_table_pointer, log);
}

WideString TVLRTable::ExportTableToSQL(bool export_structure, bool add_drop_table_command, bool export_indexes,
                                      bool add_drop_index_command, bool export_data, bool export_blob_fields,
                                      bool use_brackets_for_names, bool export_foreign_keys) {
  // Shared by both paths below, so an open and a closed table get the script with the same
  // options.
  auto export_sql = [&] {
    return RequireHandle(10262).ExportTableToSQL(export_structure, add_drop_table_command, export_indexes,
                                                  add_drop_index_command, export_data, export_blob_fields,
                                                  use_brackets_for_names, export_foreign_keys);
  };
  if (GetActive()) {
    InitFieldDefs();
    FieldDefs().Update();
    IndexDefs().Update();
    return export_sql();
  }
  Open();
  // Closes the table on return and also when the script raises. The script is built before this
  // destructor runs. Exceptions are caught inside because one leaving a destructor would end the
  // program.
  struct TClosed {
    TVLRTable& Table;
    ~TClosed() {
      try {
        Table.Close();
      } catch (const std::exception& e) {
        LogError(u"Closing a table opened for its SQL script", e);
      }
    }
  } closed{*this};
  return export_sql();
}

int64_t TVLRTable::BatchMove(TVLRDataSet& source, TVLRBatchMode mode) {
  TVLRBatchMove batch_move;
  batch_move.SetDestination(this);
  batch_move.SetSource(&source);
  batch_move.SetMode(mode);
  // The handler receives this table as sender instead of the batch move component. abort is passed
  // on by reference, so a handler that sets it reaches the running move.
  batch_move.OnProgress = [this](TComponent&, double progress, TVLRTableOperation operation, bool& abort) {
    if (OnProgress) OnProgress(*this, progress, operation, abort);
  };
  batch_move.Execute();
  return batch_move.MovedCount();
}

}  // namespace vlr
