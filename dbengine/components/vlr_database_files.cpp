// TVLRDatabase: the database as a file and as a whole: create, delete,
// rename, exists, and the stream and file images.
#include <algorithm>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "dbengine/codecs/vlr_file_stream.h"
#include "dbengine/codecs/vlr_stream.h"
#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/components/vlr_data_set_interface.h"
#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_database_internal.h"
#include "dbengine/components/vlr_local_databases.h"
#include "dbengine/components/vlr_local_session.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_stream_routines.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/tables/disk/vlr_disk_database_data.h"
#include "dbengine/tables/disk/vlr_disk_messages.h"
#include "dbengine/tables/memory/vlr_memory_database_data.h"
#include "dbengine/tables/vlr_database_data.h"
#include "platform/db/data_set.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"
#include "platform/win/file_handle.h"
#include "support/log_calls.h"

namespace vlr {

namespace {

// Every attempt to delete a file that is still there waits this long at
// most, one millisecond between tries.
constexpr uint32_t kDeleteRetryMilliseconds = 100;

// Holds the process-wide database list locked for one scope, so an early return or a raised error
// still unlocks it. It cannot be copied, because a copy would unlock the list a second time. A
// pointer from FindDatabaseData is used only inside such a scope, since other holders of the lock
// may free its object.
class TDatabaseListScope {
 public:
  TDatabaseListScope() { DatabaseDataList().Lock(); }
  ~TDatabaseListScope() { DatabaseDataList().Unlock(); }
  TDatabaseListScope(const TDatabaseListScope&) = delete;
  TDatabaseListScope& operator=(const TDatabaseListScope&) = delete;
};

}  // namespace

// The Unicode name wins when both are set. DeleteDatabase takes an empty result to mean that
// neither name was given.
WideString TVLRDatabase::FileNameInUse() const {
  return FDatabaseFileNameUnicode.empty() ? AnsiToWide(FDatabaseFileName) : FDatabaseFileNameUnicode;
}

// Asks the cheapest source first: the own connection, then the databases already open in this
// process, then a new session handle. An in-memory database is settled by the list alone and never
// reaches the handle.
bool TVLRDatabase::Exists() {
  if (GetConnected()) return true;
  if (FInMemory) {
    TDatabaseListScope lock;
    return FindDatabaseData(true, false, FDatabaseName, u"") != nullptr;
  }
  {
    // The inner scope unlocks the list before the session handle below is made.
    TDatabaseListScope lock;
    if (FTemporary) {
      // Temporary databases are looked up by database name, disk databases by file name.
      if (FindDatabaseData(false, true, FDatabaseName, u"") != nullptr) return true;
    } else if (!FDatabaseFileName.empty() || !FDatabaseFileNameUnicode.empty()) {
      if (FindDatabaseData(false, false, FDatabaseFileName, FDatabaseFileNameUnicode) != nullptr) return true;
    }
  }
  return CreateSessionHandle()->GetDatabaseExists();
}

// The session lock is declared before the handle is made, so it outlasts it: the handle is
// destroyed at the end of its own statement, still under the lock.
void TVLRDatabase::CreateDatabase() {
  CheckDatabaseName();
  CheckSessionName(true);
  CheckClosed();
  TSessionLock lock(*FSession);
  CreateSessionHandle()->CreateDatabase();
}

// Takes one of three ways: an in-memory database is freed from the list, a temporary one is
// refused, and a disk database has its file deleted with retries. FSkipDatabaseNameCheck drops the
// test for being closed along with the two name checks.
void TVLRDatabase::DeleteDatabase() {
  if (!FSkipDatabaseNameCheck) {
    CheckDatabaseName();
    CheckSessionName(true);
    CheckClosed();
  }
  if (FInMemory) {
    // Lookup, count and free share one lock, so no other holder of it can free the object in
    // between.
    TDatabaseListScope lock;
    TVLRDatabaseData* data = FindDatabaseData(true, false, FDatabaseName, u"");
    // An in-memory database that is not in the list counts as deleted already, without an error.
    if (data == nullptr) return;
    // Connected sessions and their cursors keep pointers to the object:
    // it goes only when nobody is connected, this component included.
    const int32_t count = data->GetSessionsCount();
    if (count > 0) RaiseVLR(11945, SDatabaseUsedByOtherSessions, {FDatabaseName, count});
    FreeLocalDatabase(data);
    return;
  }
  if (FTemporary) RaiseVLR(12167, SDatabaseOperationNotSupported);
  const WideString name = FileNameInUse();
  if (name.empty()) RaiseVLR(kDeleteWithoutFileNameCode, SDeleteWithoutFileName, {FDatabaseName});
  // Taken once, so the limit covers all tries together and not each one.
  const uint32_t start = GetTickCount();
  for (;;) {
    // A file another handle holds open refuses; the retries wait for it.
    DeleteFile(name);
    // Success is judged by the file being gone, not by what DeleteFile reports. A file that was
    // never there therefore ends the loop on the first pass, without a sleep.
    if (!FileExistsAnsiOrUnicode("", name)) break;
    // Tested after the delete, so at least one try is made. With 99 ms gone the loop sleeps and
    // tries again; with 100 it gives up and leaves the verdict to Exists below.
    if (GetTickCountDiff(GetTickCount(), start) >= kDeleteRetryMilliseconds) break;
    Sleep(1);
  }
  // Exists also looks at the databases open in this process, so this can raise for more than a
  // file left on disk.
  if (Exists()) RaiseVLR(12166, SCannotDeleteDatabase, {name});
}

void TVLRDatabase::RenameDatabase(AnsiStringView new_database_file_name,
                                  WideStringView new_database_file_name_unicode) {
  CheckDatabaseName();
  CheckSessionName(true);
  CheckClosed();
  if (!new_database_file_name.empty() && new_database_file_name == FDatabaseFileName) return;
  if (!new_database_file_name_unicode.empty() && new_database_file_name_unicode == FDatabaseFileNameUnicode) return;
  // When both new names are given, the file is moved to the Unicode one.
  const bool unicode = !new_database_file_name_unicode.empty();
  const WideString from = FileNameInUse();
  const WideString to = unicode ? WideString(new_database_file_name_unicode) : AnsiToWide(new_database_file_name);
  // Never over an existing file; the names change only with the file.
  const int error = MoveFile(from, to);
  if (error != 0) RaiseVLR(kRenameDatabaseFailedCode, SRenameDatabaseFailed, {from, to, SysErrorMessage(error)});
  if (unicode) {
    SetDatabaseFileNameUnicode(new_database_file_name_unicode);
  } else {
    SetDatabaseFileNameAnsi(new_database_file_name);
  }
}

// ---- images --------------------------------------------------------------------------------

void TVLRDatabase::BindTable(TVLRTable& table) {
  // The temporary flag is only ever set here, not cleared, so the callers pass a table they have
  // just made.
  table.SetInMemory(FInMemory);
  if (FTemporary) table.SetTemporary(true);
  table.SetDatabaseName(FDatabaseName);
  table.SetSessionName(FSessionName);
}

// Reads what SaveTablesToStream writes: a count, then that many table images. One table component
// serves them all, and a count of zero loads nothing. Tables finished before an error stay loaded.
void TVLRDatabase::LoadAllTablesFromStream(TStream& stream) {
  const auto count = LoadNumberFromStream<int32_t>(stream, 11342);
  TVLRTable table;
  BindTable(table);
  // Each table takes the place of one of its name only once it loaded
  // whole: a damaged stream leaves the tables it did not finish as they were.
  for (int32_t i = 0; i < count; ++i) table.LoadTableFromStream(stream);
}

void TVLRDatabase::SaveTablesToStream(TStringList* table_list, TStream& stream,
                                      TCompressionAlgorithm compression_algorithm, uint8_t compression_mode,
                                      int32_t block_size) {
  // Refused before the count is written, so the stream is still untouched.
  if (table_list == nullptr) RaiseVLR(11609, SCompNilPointerOccured);
  // The count goes first because the loader needs it to know when to stop: for the tables A and B
  // the stream gets 2, the image of A, then the image of B. The list must not change during the
  // call, or the count would no longer match.
  SaveNumberToStream<int32_t>(table_list->Count(), stream, 11339);
  TVLRTable table;
  BindTable(table);
  for (int32_t i = 0; i < table_list->Count(); ++i) {
    table.SetTableName((*table_list)[i]);
    table.SaveTableToStream(stream, compression_algorithm, compression_mode, block_size);
  }
}

// The names are collected before anything is written. If the component is not connected,
// GetTablesList opens it and closes it again before the first table is saved.
void TVLRDatabase::SaveAllTablesToStream(TStream& stream, TCompressionAlgorithm compression_algorithm,
                                         uint8_t compression_mode, int32_t block_size) {
  TStringList names;
  GetTablesList(&names);
  SaveTablesToStream(&names, stream, compression_algorithm, compression_mode, block_size);
}

// An early refusal, made before LoadDatabaseFromStream closes anything. LoadIntoNewMemoryDatabase
// counts again at the moment of the exchange.
void TVLRDatabase::CheckInMemoryDatabaseUnused() {
  TDatabaseListScope lock;
  TVLRDatabaseData* data = FindDatabaseData(true, false, FDatabaseName, u"");
  if (data == nullptr) return;
  // This component's own session goes with its Close, unless other
  // components hold the same handle.
  const bool own_session_goes = FHandle && FHandle.use_count() == 1 && FHandle->Connected();
  // With three sessions, one of them this component's alone, others is 2 and the load is refused;
  // with only the own session it is 0 and the load goes on.
  const int32_t others = data->GetSessionsCount() - (own_session_goes ? 1 : 0);
  if (others > 0) RaiseVLR(11945, SDatabaseUsedByOtherSessions, {FDatabaseName, others});
}

// Loads the stream into a database under a scratch name and gives it the real name only once it is
// complete. Until then the old database stays in the list, so a damaged stream costs only the
// scratch one.
void TVLRDatabase::LoadIntoNewMemoryDatabase(TStream& stream) {
  TVLRDatabaseData* fresh = nullptr;
  AnsiString scratch;
  {
    // The name is tested and taken under one lock, so two loads at once cannot settle on the same
    // scratch name.
    TDatabaseListScope lock;
    do {
      scratch = GenerateUniqueName("VLRLoad_");
    } while (FindDatabaseData(true, false, scratch, u"") != nullptr);
    auto made = std::make_unique<TVLRMemoryDatabaseData>();
    made->SetDatabaseName(scratch);
    // The list owns the object from here on; fresh only points to it.
    fresh = AdoptLocalDatabase(std::move(made));
  }
  try {
    {
      // The handle lives in its own scope, so the loading session is gone before the database gets
      // its final name.
      std::unique_ptr<TVLRLocalSession> handle = CreateSessionHandle();
      handle->SetDatabaseName(scratch);
      handle->SetDatabaseFileName(scratch);
      handle->LoadDatabaseFromStream(stream);
    }
    TDatabaseListScope lock;
    if (TVLRDatabaseData* old = FindDatabaseData(true, false, FDatabaseName, u"")) {
      // The list was not locked during the load, so a session may have connected since
      // CheckInMemoryDatabaseUnused.
      const int32_t count = old->GetSessionsCount();
      if (count > 0) RaiseVLR(11945, SDatabaseUsedByOtherSessions, {FDatabaseName, count});
      // Freed before the rename and under the same lock, so the list never shows two databases of
      // this name to another holder of the lock.
      FreeLocalDatabase(old);
    }
    fresh->SetDatabaseName(FDatabaseName);
  } catch (...) {
    FreeLocalDatabase(fresh);
    throw;
  }
}

void TVLRDatabase::LoadDatabaseFromStream(TStream& stream) {
  // Neither a file nor the temporary database loads a stream: refused
  // before anything changes.
  if (FTemporary) RaiseVLR(12167, SDatabaseOperationNotSupported);
  if (!FInMemory) RaiseVLR(kDiskLoadDatabaseFromStreamCode, SDiskOperationNotSupported);
  CheckDatabaseName();
  CheckSessionName(true);
  // Must come before the closing below: a refusal here leaves the connection and its data sets
  // open.
  CheckInMemoryDatabaseUnused();
  const bool was_connected = GetConnected();
  std::vector<IVLRDataSet*> reopen;
  if (was_connected) {
    std::vector<IVLRDataSet*> data_sets;
    {
      // The list is copied under its lock and walked afterwards, so no data set is closed while
      // the lock is held.
      std::lock_guard<std::mutex> guard(FDataSetsLock);
      data_sets = FDataSets;
    }
    for (IVLRDataSet* data_set : data_sets) {
      // Only data sets that were open are remembered, so restore does not open others.
      if (!data_set->FrameworkDataSet().GetActive()) continue;
      reopen.push_back(data_set);
      data_set->FrameworkDataSet().Close();
    }
    // The own session has to go, or LoadIntoNewMemoryDatabase would count it and refuse.
    Close();
  }
  // Brings back the state before the call: the connection first, because the data sets need it,
  // then the data sets in the order they were closed.
  auto restore = [&] {
    if (!was_connected) return;
    Open();
    for (IVLRDataSet* data_set : reopen) data_set->FrameworkDataSet().Open();
  };
  try {
    LoadIntoNewMemoryDatabase(stream);
  } catch (...) {
    // An error in reopening is only logged, so that the caller gets the error of the load itself.
    try {
      restore();
    } catch (const std::exception& e) {
      LogError(u"Reopening a database after a failed load", e);
    }
    throw;
  }
  // Outside the try: if reopening fails now, the caller sees that error although the new data is
  // already in place.
  restore();
}

void TVLRDatabase::SaveDatabaseToStream(TStream& stream, TCompressionAlgorithm compression_algorithm,
                                        uint8_t compression_mode, int32_t block_size) {
  WithConnection([&](TVLRBaseSession& handle) {
    handle.SaveDatabaseToStream(stream, CompressionAlgorithmToEngine(compression_algorithm), compression_mode,
                                block_size);
  });
}

// The file is opened before the database is checked, so a file that cannot be opened is the first
// error reported. Others are kept from writing it until the load returns.
void TVLRDatabase::LoadDatabaseFromFile(AnsiStringView file_name, WideStringView file_name_unicode) {
  std::unique_ptr<TVLRFileStream> stream = database_backup::OpenForReadingDenyWrite(file_name, file_name_unicode);
  LoadDatabaseFromStream(*stream);
}

void TVLRDatabase::SaveDatabaseToFile(AnsiStringView file_name, WideStringView file_name_unicode,
                                      TCompressionAlgorithm compression_algorithm, uint8_t compression_mode,
                                      int32_t block_size) {
  // ChosenName prefers the ANSI name, the reverse of FileNameInUse.
  database_backup::WriteFileBeside(database_backup::ChosenName(file_name, file_name_unicode),
                                   kSaveDatabaseFileFailedCode, SSaveDatabaseFileFailed, [&](TStream& stream) {
                                     SaveDatabaseToStream(stream, compression_algorithm, compression_mode,
                                                          block_size);
                                   });
}

WideString TVLRDatabase::ExportDatabaseToSQL(bool export_structure, bool add_drop_table_command, bool export_indexes,
                                             bool add_drop_index_command, bool export_data, bool export_blob_fields,
                                             bool use_brackets_for_names, bool export_foreign_keys,
                                             bool export_stored_functions, bool export_views) {
  return WithConnection([&](TVLRBaseSession& handle) {
    // All ten arguments are bool, so the compiler would not notice two of them swapped; keep the
    // order of the parameters.
    return handle.ExportDatabaseToSQL(export_structure, add_drop_table_command, export_indexes,
                                      add_drop_index_command, export_data, export_blob_fields, use_brackets_for_names,
                                      export_foreign_keys, export_stored_functions, export_views);
  });
}

}  // namespace vlr
