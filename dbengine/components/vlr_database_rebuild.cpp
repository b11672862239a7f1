// TVLRDatabase: compact, repair, copy and change of settings over one
// rebuild. A second database is made beside the file it will replace (the
// source, or the copy's target), under a fresh name in the same folder so
// that the final rename is one step; stored functions, tables and then
// foreign keys are copied into it. Only once both databases closed cleanly
// does the new file take the replaced one's name; every failure or abort
// before that removes it, the replaced file untouched.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_database_internal.h"
#include "dbengine/components/vlr_foreign_key_def.h"
#include "dbengine/components/vlr_local_session.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_constants.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/storage/vlr_disk_page_manager.h"
#include "dbengine/tables/disk/vlr_disk_database_data.h"
#include "platform/db/database_error.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/win/file_handle.h"
#include "support/log_calls.h"

namespace vlr {

namespace database_rebuild {

// Whether the file begins with something else than the database magic: a
// database appended to a program. A file that cannot be read is left to
// the open to report.
bool AppendedToProgram(const WideString& file_name) {
  TFileHandle file;
  if (file.Open(file_name, TFileAccess::Read, TFileShare::Shared) != 0) return false;
  TVLRSignature first{};
  size_t read = 0;
  if (file.ReadAt(first.data(), first.size(), 0, read) != 0 || read != first.size()) return false;
  return first != VLRSignature();
}

// Whether a write into the rebuilt database's file failed: a repair logs
// failed rows and goes on, but a row lost to a failed write would be lost
// with the source it replaces.
bool NewFileWriteFailed(TVLRDatabase& rebuilt) {
  auto* session = dynamic_cast<TVLRLocalSession*>(rebuilt.Handle());
  auto* disk = session != nullptr ? dynamic_cast<TVLRDiskDatabaseData*>(session->DatabaseData()) : nullptr;
  TVLRDiskPageManager* page_manager = disk != nullptr ? disk->DiskPageManager() : nullptr;
  return page_manager != nullptr && page_manager->DatabaseFile().WriteFailed();
}

// The database object under an open database component.
TVLRDatabaseData& OpenData(TVLRDatabase& database) {
  auto* session = dynamic_cast<TVLRLocalSession*>(database.Handle());
  TVLRDatabaseData* data = session != nullptr ? session->DatabaseData() : nullptr;
  if (data == nullptr) RaiseVLR(10739, SRebuildUnknownError);
  return *data;
}

WideString ErrorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return ExceptionMessage(e);
  } catch (...) {
    return SRebuildUnknownError;
  }
}

}  // namespace database_rebuild

void TVLRDatabase::CompactDatabase() {
  if (FInMemory || FTemporary) RaiseVLR(10740, SRebuildOnlyDiskDatabase);
  AnsiString log;
  if (!RebuildDatabase(false, log, "", u"", nullptr, nullptr, false)) {
    RaiseVLR(10739, SCannotCompactDatabase,
             {database_backup::ChosenName(FDatabaseFileName, FDatabaseFileNameUnicode), AnsiToWide(log)});
  }
}

bool TVLRDatabase::RepairDatabase(bool use_low_level_table_access) {
  AnsiString log;
  return RepairDatabase(log, use_low_level_table_access);
}

bool TVLRDatabase::RepairDatabase(AnsiString& log, bool use_low_level_table_access) {
  if (FInMemory || FTemporary) RaiseVLR(10741, SRebuildOnlyDiskDatabase);
  return RebuildDatabase(true, log, "", u"", nullptr, nullptr, use_low_level_table_access);
}

bool TVLRDatabase::CopyDatabase(AnsiStringView new_database_file_name,
                                WideStringView new_database_file_name_unicode) {
  AnsiString log;
  return CopyDatabase(log, new_database_file_name, new_database_file_name_unicode);
}

bool TVLRDatabase::CopyDatabase(AnsiString& log, AnsiStringView new_database_file_name,
                                WideStringView new_database_file_name_unicode) {
  CheckClosed();
  return RebuildDatabase(false, log, new_database_file_name, new_database_file_name_unicode, nullptr, nullptr,
                         false);
}

bool TVLRDatabase::ChangeDatabaseSettings(TVLROptionsEditor* options, TVLRCryptoParamsEditor* crypto_params) {
  if (FInMemory || FTemporary) RaiseVLR(50029, SRebuildOnlyDiskDatabase);
  AnsiString log;
  return RebuildDatabase(false, log, "", u"", crypto_params, options, false);
}

bool TVLRDatabase::RebuildDatabase(bool repair, AnsiString& log, AnsiStringView new_database_file_name,
                                   WideStringView new_database_file_name_unicode,
                                   TVLRCryptoParamsEditor* crypto_params, TVLROptionsEditor* options,
                                   bool use_low_level_table_access) {
  using namespace database_backup;
  using namespace database_rebuild;
  log.clear();
  TVLRDatabaseOperation operation = repair ? dbopRepair : dbopCompact;
  if (options != nullptr || crypto_params != nullptr) operation = dbopChangeDatabaseSettings;
  const bool copy = !new_database_file_name.empty() || !new_database_file_name_unicode.empty();
  if (copy) operation = dbopCopy;

  CheckInactive();
  const WideString source_file = ChosenName(FDatabaseFileName, FDatabaseFileNameUnicode);
  if (!copy && !FExclusive) RaiseVLR(10743, SDatabaseNotExclusive, {source_file});
  const WideString target = copy ? ChosenName(new_database_file_name, new_database_file_name_unicode) : source_file;
  if (copy && !FInMemory && !FTemporary && SameFile(source_file, target)) {
    RaiseVLR(kCopyOntoSourceCode, SCopyOntoSource, {target});
  }
  // The rebuilt file is a plain database: in place it would drop the program.
  if (!copy && AppendedToProgram(source_file)) RaiseVLR(kRebuildExeDatabaseCode, SRebuildExeDatabase, {source_file});

  struct TReadOnlyRestored {
    TVLRDatabase& Database;
    bool ReadOnly;
    ~TReadOnlyRestored() { Database.FReadOnly = ReadOnly; }
  } read_only_restored{*this, FReadOnly};
  FReadOnly = true;

  // 4: the new database, its file beside the one it will replace.
  TVLRDatabase rebuilt(nullptr);
  rebuilt.SetSessionName(FSessionName);
  rebuilt.SetDatabaseName(GenerateUniqueName("TempDatabase"));
  const WideString fresh = FreshNameBeside(target);
  rebuilt.SetDatabaseFileNameUnicode(fresh);
  if (options != nullptr) {
    rebuilt.Options().Assign(*options);
  } else {
    rebuilt.Options().Assign(FOptionsEditor);
  }
  if (crypto_params != nullptr) {
    rebuilt.CryptoParams().Assign(*crypto_params);
  } else {
    rebuilt.CryptoParams().Assign(FCryptoParamsEditor);
  }
  rebuilt.LockParams().Assign(FLockParamsEditor);
  rebuilt.SetExclusive(true);

  bool created = false;
  // The new file goes, the source is closed: what every failure and abort
  // leaves is the replaced file as it was.
  auto discard = [&] {
    try {
      rebuilt.Close();
    } catch (const std::exception& e) {
      LogError(u"Closing a database rebuilt in vain", e);
    }
    try {
      Close();
    } catch (const std::exception& e) {
      LogError(u"Closing the source of a failed rebuild", e);
    }
    if (created) DeleteFile(fresh);
  };
  auto fail = [&](const char16_t* line, std::initializer_list<TVarRec> args) {
    log += WideToAnsi(Format(line, args));
    discard();
    return false;
  };
  auto abort_run = [&] {
    log += WideToAnsi(WideString(u"\r\n") + SCopyOperationAborted);
    discard();
    return false;
  };

  // 5 - 7
  try {
    rebuilt.CreateDatabase();
    created = true;
    if (!copy) TakePermissions(source_file, fresh);
  } catch (const std::exception& e) {
    created = FileExistsAnsiOrUnicode("", fresh);
    return fail(SRebuildCannotCreateDatabase, {fresh, ExceptionMessage(e)});
  }
  try {
    Open();
  } catch (const std::exception& e) {
    return fail(SRebuildCannotOpenDatabase, {source_file, ExceptionMessage(e)});
  }
  TVLRWideStringList table_names(0, 100, 10);
  try {
    GetTablesList(&table_names);
  } catch (const std::exception& e) {
    return fail(SRebuildCannotGetTables, {source_file, ExceptionMessage(e)});
  }
  bool abort = false;
  DoProgress(operation, abort, 0);
  if (abort) return abort_run();
  try {
    rebuilt.Open();
  } catch (const std::exception& e) {
    return fail(SRebuildCannotOpenDatabase, {fresh, ExceptionMessage(e)});
  }

  // 10: stored functions, copied as stored: a text that does not parse on
  // its own (a routine calling itself, one whose callee was dropped) comes
  // through as it is. A routine lost would be lost for good once the new
  // file replaces the source: only a repair goes on without them.
  try {
    OpenData(*this).CopyStoredFunctionsTo(OpenData(rebuilt));
  } catch (const std::exception& e) {
    log += WideToAnsi(Format(SRebuildCannotReadStoredFunctions, {source_file, ExceptionMessage(e)}));
    if (!repair) {
      discard();
      return false;
    }
  }

  // 11: tables, through one table component on the source.
  const int32_t count = table_names.Count();
  std::vector<std::unique_ptr<TVLRForeignKeyDefs>> foreign_keys;
  TVLRTable table;
  table.SetExclusive(true);
  table.SetDatabaseName(FDatabaseName);
  table.SetSessionName(FSessionName);
  for (int32_t i = 0; i < count; ++i) {
    const WideString name = table_names.GetStrings(i);
    foreign_keys.push_back(std::make_unique<TVLRForeignKeyDefs>());
    bool done = false;
    try {
      table.Close();
      table.SetTableName(name);
      table.OnProgress = [this](TVLRTable&, double progress, TVLRTableOperation table_operation, bool& stop) {
        if (OnTableProgress) OnTableProgress(*this, progress, table_operation, stop);
      };
      if (repair && use_low_level_table_access) {
        done = table.RepairTable(log, true, &rebuilt, foreign_keys.back().get());
      } else {
        // The restructure definitions are the table's own once read.
        if (!repair) table.IndexDefs().Update();
        done = table.RebuildTable(repair, log, foreign_keys.back().get(), &rebuilt);
      }
    } catch (...) {
      log += WideToAnsi(Format(SRebuildTableFailed, {name, ErrorText(std::current_exception())}));
    }
    if (NewFileWriteFailed(rebuilt)) return fail(SRebuildNewFileWriteFailed, {fresh});
    if (done || repair) {
      DoProgress(operation, abort, static_cast<double>((i + 1) * 100 / count));
      if (abort) return abort_run();
    }
    if (!done && !repair) return abort_run();
  }

  // 12: foreign keys, once every table they may reference exists.
  table.Close();
  table.SetDatabaseName(rebuilt.GetDatabaseName());
  bool keys_added = true;
  for (int32_t i = 0; i < count; ++i) {
    const WideString name = table_names.GetStrings(i);
    const TVLRForeignKeyDefs& keys = *foreign_keys[static_cast<size_t>(i)];
    for (int32_t k = 0; k < keys.Count(); ++k) {
      try {
        table.Close();
        table.SetTableName(name);
        table.AddForeignKey(*keys.Defs(k));
      } catch (const std::exception& e) {
        keys_added = false;
        log += WideToAnsi(Format(SRebuildCannotAddForeignKey, {keys.Defs(k)->Name, name, ExceptionMessage(e)}));
      }
    }
  }
  if (!keys_added && !repair) {
    discard();
    return false;
  }
  if (NewFileWriteFailed(rebuilt)) return fail(SRebuildNewFileWriteFailed, {fresh});

  // 13: both closed, then the one rename.
  try {
    rebuilt.Close();
  } catch (const std::exception& e) {
    return fail(SRebuildCannotCloseDatabase, {fresh, ExceptionMessage(e)});
  }
  try {
    Close();
  } catch (const std::exception& e) {
    return fail(SRebuildCannotCloseDatabase, {source_file, ExceptionMessage(e)});
  }
  if (const int error = ReplaceFile(target, fresh)) {
    return fail(SRebuildCannotReplaceFile, {target, fresh, SysErrorMessage(error)});
  }
  DoProgress(operation, abort, 100);
  return true;
}

}  // namespace vlr
