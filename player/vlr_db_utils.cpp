/*
 * Works on a container's two tables: tblSetting with the configuration, markers and stored files,
 * and tblData with the content entries. OpenDatabaseAndTable gives the database component an
 * alias, and the settings and list readers build short-lived tables and queries bound by that
 * alias alone, so the container must be open under the same alias first. OpenContainer chains the
 * file check, the open, the deployed marker and the configuration. OpenDataBlob,
 * ReplaceFileContent and ExtractAllFiles instead use the caller's table and move its cursor.
 */
#include "player/vlr_db_utils.h"

#include <vector>

#include "dbengine/components/vlr_query.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/ui/application.h"
#include "platform/vzone/zone_paths.h"
#include "platform/win/contained_path.h"
#include "platform/win/temp_runs.h"
#include "player/container_password.h"
#include "player/player_utils.h"
#include "player/virtual_zone.h"
#include "support/file_helpers.h"
#include "support/log_calls.h"
#include "support/text_helpers.h"

namespace vlr_db_utils {

// The database and the tables and queries built here take their alias from this function, so an
// empty alias means the same container on both sides.
WideString AliasOr(WideStringView alias) { return alias.empty() ? WideString(kContainerAlias) : WideString(alias); }

AnsiString AliasName(WideStringView alias) { return WideToAnsi(AliasOr(alias)); }

// Only the names are set; the table comes back closed and the caller opens it.
std::unique_ptr<vlr::TVLRTable> NewTable(WideStringView alias, WideStringView table_name) {
  auto table = std::make_unique<vlr::TVLRTable>();
  table->SetDatabaseName(AliasName(alias));
  table->SetTableName(table_name);
  return table;
}

// The statement is stored, not run: the caller uses Open for a select and ExecSQL for a statement
// without rows. The text goes in as it is, without parameters.
std::unique_ptr<vlr::TVLRQuery> NewQuery(WideStringView alias, WideStringView sql) {
  auto query = std::make_unique<vlr::TVLRQuery>();
  query->SetDatabaseName(AliasName(alias));
  query->SQL().Clear();
  query->SQL().Add(WideString(sql));
  return query;
}

// The empty option set asks for neither case-insensitive nor partial matching. After True the
// cursor stands on the row, so the caller can read its fields directly.
bool LocateSetting(vlr::TVLRTable& settings, WideStringView setting_name) {
  return settings.Locate(u"SettingName", Variant(WideString(setting_name)), {});
}

}  // namespace vlr_db_utils

bool OpenDatabaseAndTable(const WideString& file_name, std::unique_ptr<vlr::TVLRDatabase>& database,
                          std::unique_ptr<vlr::TVLRTable>& table, bool exclusive, bool read_only,
                          WideStringView alias, WideString* failure) {
  using namespace vlr_db_utils;
  try {
    // Freed first, because a plain assignment would build the new component while the old one
    // still existed, possibly under the same alias.
    database.reset();
    database = std::make_unique<vlr::TVLRDatabase>();
    database->SetDatabaseFileName(file_name);
    database->Close();
    database->SetDatabaseName(AliasName(alias));
    // Encryption, sharing and access mode must be set before Open, which works with them.
    SetContainerCrypto(database->CryptoParams());
    database->SetExclusive(exclusive);
    database->SetReadOnly(read_only);
    database->Open();
    // The password serves only the open, so the component does not keep it while the container is
    // in use.
    WipeContainerPassword(*database);
    // A read-only container cannot be altered, so it keeps its old layout and is not checked. The
    // caller's table is released first because it may still hold tblData.
    if (!read_only) {
      table.reset();
      std::unique_ptr<vlr::TVLRTable> check = NewTable(alias, u"tblData");
      check->Open();
      // The layout is judged by the number of columns, not by name: ID and Val alone make 2, while
      // a table with Flags has 3 and is left as it is.
      if (check->FieldDefs().Count() == 2) {
        LogDebug(u"New Field \"Flags\" must be added...");
        // The checking table must let go of tblData before the statement changes its structure.
        check.reset();
        NewQuery(alias, u"ALTER TABLE tblData ADD (Flags integer DEFAULT 0);")->ExecSQL();
      } else {
        LogDebug(u"Field \"Flags\" already there");
      }
    }
    table.reset();
    table = NewTable(alias, u"tblData");
    table->Open();
    return true;
  } catch (const std::exception& e) {
    LogError(u"Error opening database and table", e);
    if (failure != nullptr) *failure = ExceptionMessage(e);
    // The table goes before the database it is bound to.
    table.reset();
    database.reset();
    return false;
  }
}

bool CloseDatabaseAndTable(std::unique_ptr<vlr::TVLRDatabase>& database, std::unique_ptr<vlr::TVLRTable>& table) {
  try {
    // Either variable may already be nil, so closing twice, or after a failed open, does nothing.
    // The table is closed while its database is still there.
    if (table) {
      table->Close();
      table.reset();
    }
    if (database) {
      database->Close();
      database.reset();
    }
    return true;
  } catch (const std::exception& e) {
    LogError(u"Error closing database and table", e);
    // The caller's variables are nil after a failure too.
    table.reset();
    database.reset();
    return false;
  }
}

bool ReadConfigFromTable(TTolbeckConfig& config, bool log_all, bool accept_empty, WideStringView alias) {
  using namespace vlr_db_utils;
  try {
    std::unique_ptr<vlr::TVLRTable> settings = NewTable(alias, u"tblSetting");
    settings->Open();
    WideString xml;
    // With no row found, xml stays empty and the parser below gets that empty text, the same as
    // for a row whose Setting is empty. If the new row cannot be inserted or posted, the exception
    // ends the read as False, even with accept_empty.
    if (LocateSetting(*settings, u"XML")) {
      xml = settings->FieldByName(u"Setting").AsString();
    } else {
      LogInfo(u"Creating Setting entry...");
      settings->Insert();
      settings->FieldByName(u"SettingName").SetAsString(u"XML");
      settings->FieldByName(u"Setting").SetAsString(u"");
      settings->Post();
    }
    const int32_t code = config.ReadFromXMLString(xml);
    bool result = false;
    if (code == TTolbeckConfig::kReadOk) {
      result = true;
    } else if (code == TTolbeckConfig::kReadEmpty) {
      result = accept_empty;
      if (!accept_empty) LogError(u"No XML at opening the project!");
    } else {
      LogError(u"Error " + Utf8ToWide(std::to_string(code)) + u" reading Config.");
    }
    // Logged after a failed read too; what is logged is then whatever the config object holds at
    // that point.
    if (log_all) config.LogAll();
    return result;
  } catch (const std::exception& e) {
    LogError(u"Error reading XML from table!", e);
    return false;
  }
}

// The row's presence alone is the marker; its value is not read. False also covers settings that
// could not be read, which only the log tells apart.
bool IsDeployedMarkerSet(WideStringView alias) {
  using namespace vlr_db_utils;
  try {
    std::unique_ptr<vlr::TVLRTable> settings = NewTable(alias, u"tblSetting");
    settings->Open();
    return LocateSetting(*settings, u"deployed");
  } catch (const std::exception& e) {
    LogError(u"Error reading Deployed marker from table.", e);
    return false;
  }
}

bool OpenContainer(const WideString& file_name, std::unique_ptr<vlr::TVLRDatabase>& database,
                   std::unique_ptr<vlr::TVLRTable>& table, TTolbeckConfig& config, bool log_all, bool accept_empty,
                   bool ignore_deployed, int32_t open_mode, WideStringView alias, WideString* failure) {
  bool opened = false;
  // Set by the step that fails and handed out once at the end, so the caller's text is not touched
  // on success.
  WideString reason;
  try {
    if (!FileExists(file_name)) {
      LogError(u"Databasefile " + file_name + u" can not be found.");
      reason = u"The file does not exist.";
    } else {
      LogDebug(u"open \"" + file_name + u"\" with mode " + Utf8ToWide(std::to_string(open_mode)));
      // Mode 1 gives read_only true and exclusive false, mode 2 gives both false, and another
      // value such as 0 or 3 gives read_only false and exclusive true.
      const bool read_only = open_mode == 1;
      const bool exclusive = open_mode != 1 && open_mode != 2;
      // The order of these conditions matters, since each one does work: the marker and the
      // configuration are read through the alias that the first call opened, and a deployed
      // container is refused before its configuration is read.
      if (!OpenDatabaseAndTable(file_name, database, table, exclusive, read_only, alias, &reason)) {
        LogError(u"Database " + file_name + u" can not be opened.");
      } else if (!ignore_deployed && IsDeployedMarkerSet(alias)) {
        LogError(u"Can not open a Vardex database.");
        reason = u"It is marked as deployed.";
      } else if (!ReadConfigFromTable(config, log_all, accept_empty, alias)) {
        LogError(u"Config can not be read from Database " + file_name + u".");
        reason = u"Its configuration can not be read.";
      } else {
        opened = true;
      }
    }
  } catch (const std::exception& e) {
    LogError(u"Error opening Brisquet database \"" + file_name + u"\"", e);
    reason = ExceptionMessage(e);
  }
  if (!opened && failure != nullptr) *failure = reason;
  // Runs for a missing file as well, so a container the caller still had open in these variables
  // is closed too. After a failed OpenDatabaseAndTable both are nil already and nothing happens.
  if (!opened) CloseDatabaseAndTable(database, table);
  return opened;
}

bool ReadFileFromTable(const WideString& target_file, WideStringView setting_name, WideStringView alias) {
  using namespace vlr_db_utils;
  LogDebug(u"ReadFileFromTable...");
  try {
    std::unique_ptr<vlr::TVLRTable> settings = NewTable(alias, u"tblSetting");
    settings->Open();
    // Looked up before the target file is created, so an unknown name leaves an existing file at
    // that path untouched. The BLOB is opened before the file for the same reason.
    if (!LocateSetting(*settings, setting_name)) {
      LogWarn(u"ID " + WideString(setting_name) + u" can not be found in database.");
      return false;
    }
    vlr::TVLRBlobStream blob(settings->FieldByName(u"SettingBlob"), bmRead);
    TFileStream file(target_file, fmCreate);
    blob.SetPosition(0);
    // An empty BLOB skips the copy and leaves a file of zero bytes.
    if (blob.GetSize() > 0) file.CopyFrom(blob, blob.GetSize());
    return true;
  } catch (const std::exception& e) {
    LogError(u"Error reading file from database.", e);
    return false;
  }
}

bool ReadGDIPPictureFromTable(TPicture& picture, WideStringView setting_name, WideStringView alias) {
  using namespace vlr_db_utils;
  LogDebug(u"ReadGDIPPictureFromTable...");
  try {
    std::unique_ptr<vlr::TVLRTable> settings = NewTable(alias, u"tblSetting");
    settings->Open();
    if (LocateSetting(*settings, setting_name)) {
      LogDebug(u"creating TVLRBlobStream...");
      vlr::TVLRBlobStream blob(settings->FieldByName(u"SettingBlob"), bmRead);
      LogDebug(u"TVLRBlobStream created.");
      // An image that does not load is caught here and only logged; the outer handler, which
      // answers False, is left for failures to reach the table or the BLOB.
      try {
        picture.LoadFromStream(blob);
      } catch (const std::exception& e) {
        LogError(u"loading image failed in ReadGDIPPictureFromTable " + ExceptionMessage(e));
      }
    }
    LogDebug(u"Image successfully read");
    return true;
  } catch (const std::exception& e) {
    LogError(u"Error reading image from database in ReadGDIPPictureFromTable.", e);
    return false;
  }
}

bool ReadAllFileIds(TStringList& ids, WideStringView alias) {
  using namespace vlr_db_utils;
  // Cleared outside the try, so a failure cannot leave an earlier list behind. If reading stops
  // midway, the IDs read so far stay in the list along with the False result.
  ids.Clear();
  try {
    std::unique_ptr<vlr::TVLRQuery> query = NewQuery(alias, u"select ID from tblData order by ID");
    query->Open();
    for (; !query->Eof(); query->Next()) ids.Add(query->FieldByName(u"ID").AsString());
    return true;
  } catch (const std::exception& e) {
    LogError(u"Error reading all files from Brisquet.", e);
    return false;
  }
}

bool ReplaceFileContent(vlr::TVLRTable& table, const WideString& entry_name, const WideString& source_file) {
  using namespace vlr_db_utils;
  LogDebug(u"file to replace is \"" + entry_name + u"\" with content of file \"" + source_file + u"\"");
  vlr::TVLRDatabase* database = nullptr;
  bool started = false;
  try {
    // The source first: a missing one must not cost the stored entry.
    TFileStream source(source_file, fmOpenRead | fmShareDenyWrite);
    database = table.Database();
    if (database == nullptr) throw Exception(u"The table has no database");
    database->StartTransaction();
    // Set only once StartTransaction has returned. If that call raises because a transaction is
    // already running, the handler must not roll back work begun elsewhere.
    started = true;
    // The entry's rows are found by a key search on "idx", which matches ID
    // without regard to case, not by a walk of the table: a list of entries
    // saved back costs a search each.
    if (!SameText(table.GetIndexName(), u"idx")) table.SetIndexName(u"idx");
    // Without a matching row this stays the caller's spelling and the entry is simply added.
    // Replacing "docs\a.txt" where "Docs\A.txt" is stored keeps "Docs\A.txt"; with several
    // matches, the last one deleted gives the spelling.
    WideString stored_name = entry_name;
    // Each pass deletes the row it found, so the search also clears duplicates and ends when no
    // match is left.
    while (table.FindKey({Variant(entry_name)})) {
      // The new row keeps the spelling of the row it replaces.
      stored_name = table.FieldByName(u"ID").AsString();
      table.Delete();
      LogDebug(u"old entry deleted");
    }
    table.Insert();
    table.FieldByName(u"ID").SetAsString(stored_name);
    table.FieldByName(u"Flags").SetAsInteger(0);
    {
      // The inner block destroys the BLOB stream before Post, so no write stream is still open on
      // the row when it is stored.
      vlr::TVLRBlobStream blob(table.FieldByName(u"Val"), bmWrite);
      if (source.GetSize() > 0) blob.CopyFrom(source, source.GetSize());
    }
    table.Post();
    database->Commit();
    return true;
  } catch (const std::exception& e) {
    LogError(u"Error replacing file content of Brisquet.", e);
    // Has its own try because Cancel and Rollback can raise too, and the caller is to get False.
    // The unfinished insert is dropped first, then the transaction brings back the deleted rows.
    try {
      if (table.State() == dsInsert || table.State() == dsEdit) table.Cancel();
      if (started && database->InTransaction()) database->Rollback();
    } catch (const std::exception& rollback_error) {
      LogError(u"Error replacing file content of Brisquet.", rollback_error);
    }
    return false;
  }
}

// "a.tar.gz" gives "a.tar" and "gz"; "name." gives True with an empty extension; without a dot the
// whole trimmed text is the name and the result is False. Folders are not considered, so pass a
// name whose last dot belongs to the file.
bool SplitAtLastDot(WideStringView text, WideString& name_part, WideString& extension_part) {
  const WideString trimmed = Trim(text);
  name_part = trimmed;
  extension_part.clear();
  const size_t dot = trimmed.rfind(u'.');
  if (dot == WideString::npos) return false;
  name_part = trimmed.substr(0, dot);
  extension_part = trimmed.substr(dot + 1);
  return true;
}

std::unique_ptr<vlr::TVLRBlobStream> OpenDataBlob(const WideString& entry_name, vlr::TVLRTable& table,
                                                  TStringList& path_list, WideString& last_loaded) {
  try {
    // The key search needs the entry-name index to be current on the table. On a miss, path_list
    // and last_loaded keep their earlier values.
    if (!table.FindKey({Variant(entry_name)})) {
      LogError(u"Can not find data \"" + entry_name + u"\"...");
      return nullptr;
    }
    // Every folder, empty ones too, and a non-empty last piece.
    SplitString(entry_name, u"\\", path_list);
    last_loaded = entry_name;
    return std::make_unique<vlr::TVLRBlobStream>(table.FieldByName(u"Val"), bmRead);
  } catch (const std::exception& e) {
    LogError(u"Can not find data \"" + entry_name + u"\"...", e);
    return nullptr;
  }
}

bool IsNoExtractEntry(WideStringView entry_name) {
  const WideString lower = LowerCase(entry_name);
  for (const char16_t* marker : {u"noex\\", u"noextract\\", u"dontextract\\"}) {
    // The leading backslash makes the marker match a whole folder name: "docs\noex\a.txt" matches,
    // "docs\mynoex\a.txt" does not. The starts_with test covers a marker folder at the top, which
    // has no backslash before it.
    const WideString inside = WideString(u"\\") + marker;
    if (lower.find(inside) != WideString::npos || lower.starts_with(marker)) return true;
  }
  return false;
}

// False means a folder could not be created or an exception ended the walk. An entry that is
// refused or cannot be written is logged and skipped, and the result stays True.
bool ExtractAllFiles(const WideString& target_folder, WideStringView only_extension, vlr::TVLRTable& table,
                     TStringList* file_list, bool in_virtual_zone, bool register_com, WideStringView start_file,
                     bool rename_start_file, bool add_to_list) {
  bool result = true;
  try {
    // Filled while writing and registered only after the walk, when the other entries a library
    // may need have been written as well.
    std::vector<WideString> com_files;
    WideString start_name;
    WideString start_extension;
    SplitAtLastDot(start_file, start_name, start_extension);
    const bool start_is_exe = LowerCase(start_extension) == u"exe";
    const WideString start_lower = LowerCase(start_file);
    // Compared with the part after the last dot, so the caller passes "txt", not ".txt". An empty
    // value lets every extension through.
    const WideString only_extension_lower = LowerCase(only_extension);
    for (table.First(); !table.Eof(); table.Next()) {
      if (!result) continue;  // nothing more after a failed folder creation
      WideString entry = table.FieldByName(u"Id").AsString();
      if (IsNoExtractEntry(entry)) continue;
      if (!only_extension.empty()) {
        WideString name_part;
        WideString extension;
        SplitAtLastDot(entry, name_part, extension);
        if (LowerCase(extension) != only_extension_lower) continue;
      }
      // With the start file "app\Run.exe", this entry becomes "app\Run .exe", and its .manifest
      // and .config companions are renamed the same way, so that they still match the program's
      // new name.
      if (rename_start_file && start_is_exe && in_virtual_zone) {
        const WideString lower = LowerCase(entry);
        const char16_t* what = nullptr;
        if (lower == start_lower) {
          what = u"Change name of start file to ";
        } else if (lower == start_lower + u".manifest") {
          what = u"Change name of manifest file to ";
        } else if (lower == start_lower + u".config") {
          what = u"Change name of config file to ";
        }
        if (what != nullptr) {
          entry = SpaceBeforeExtension(entry);
          LogDebug(what + (u"\"" + entry + u"\""));
        }
      }
      // Entry names come from the package: only a path below the target
      // folder is written.
      WideString target;
      if (!ResolveContainedPath(target_folder, entry, target)) {
        LogError(u"Refused entry name \"" + entry + u"\": the name " + ContainedPathRefusal(target_folder, entry) +
                 u".");
        continue;
      }
      // Only real paths get their folders made here; after one failure the remaining rows are
      // passed over without writing.
      if (!in_virtual_zone && !ForceDirectoryExists(ExtractFilePath(target))) {
        LogError(u"Can not force d.");
        result = false;
        continue;
      }
      // Beside the container a file of the same name may be the user's own.
      if (!in_virtual_zone && !IsPathInTempDir(target) && FileExists(target) && !IsWrittenFile(target)) {
        LogError(u"The file \"" + target + u"\" was not written by this run; the entry \"" + entry +
                 u"\" is not written over it.");
        continue;
      }
      // Keeps the window responsive during a long extraction. Handlers run in the middle of the
      // walk, so nothing they start may move this table's cursor.
      Application().ProcessMessages();
      vlr::TVLRBlobStream blob(table.FieldByName(u"Val"), bmRead);
      if (!WriteZoneFileWhole(target, in_virtual_zone, blob)) {
        LogError(u"Can not create virtual file");
        continue;
      }
      // The length test protects the substr below: for a name of 3 characters, size() - 4 would
      // wrap round to a huge position and raise.
      if (in_virtual_zone && register_com && entry.size() >= 4) {
        const WideString ending = UpperCase(entry.substr(entry.size() - 4));
        if (ending == u".DLL" || ending == u".OCX") com_files.push_back(target);
      }
      // Reached only after a successful write, so refused or failed entries do not join the list
      // of files to delete.
      if (add_to_list && file_list != nullptr) AddFileToRemove(*file_list, target);
      Application().ProcessMessages();
    }
    if (in_virtual_zone && register_com) {
      for (const WideString& path : com_files) {
        LogDebug(u"register com dll/ocx...");
        // A try for each library, so one that raises does not keep the rest from being registered.
        // The returned code is only logged and does not change the result.
        try {
          LogDebug(u"result is: " + Utf8ToWide(std::to_string(RegisterZoneCOMLibraryInKit(path))));
        } catch (const std::exception& e) {
          LogError(u"Error while registering COM dll/ocx...", e);
        }
      }
    }
    return result;
  } catch (const std::exception& e) {
    LogError(u"Error on extracting...", e);
    return false;
  }
}

void AddFileToRemove(TStringList& list, const WideString& path) {
  list.Add(path);
  // The list keeps the path as given, while the run's record takes the path ZoneRealPath answers
  // for it.
  RecordRunFile(ZoneRealPath(path));
}

// Puts a space before the extension, treating ".exe.manifest" and ".exe.config" as one extension.
// "Run.exe.manifest" first becomes "Run.exe-manifest-file-extension", so its last dot is the one
// before "exe"; the space goes in there, and the swap back gives "Run .exe.manifest".
WideString SpaceBeforeExtension(WideStringView file_name) {
  WideString name = StringReplace(file_name, u".exe.manifest", u".exe-manifest-file-extension", TReplaceFlag::Both);
  name = StringReplace(name, u".exe.config", u".exe-config-file-extension", TReplaceFlag::Both);
  const size_t slash = name.find_last_of(u"\\/");
  const size_t dot = name.rfind(u'.');
  // A dot before the last slash belongs to a folder, so "dir.x\readme" counts as having no
  // extension and becomes "dir.x\readme .".
  if (dot == WideString::npos || (slash != WideString::npos && dot < slash)) {
    name += u" .";
  } else {
    name = name.substr(0, dot) + u" ." + name.substr(dot + 1);
  }
  name = StringReplace(name, u".exe-manifest-file-extension", u".exe.manifest", TReplaceFlag::Both);
  return StringReplace(name, u".exe-config-file-extension", u".exe.config", TReplaceFlag::Both);
}
