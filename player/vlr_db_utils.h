// The player's only door to the container: open the database and its content
// table, read the configuration record and the settings' files, read,
// replace and extract content entries. Every routine catches what it meets,
// writes one log line naming the failed step and reports failure as False,
// nil or an empty result; none raises.
//
// Entry names keep their "\" between folders; they become real paths only
// through ResolveContainedPath, so no entry is written outside its folder.
// An empty alias means "brisquetdb".
//
// The Flags column's upgrade of older containers and the list of every entry
// run SQL through the query component, whose statement processor the SQL
// layer's start-up installs; without it both fail as their routines do.
//
// Threads: every routine runs on the UI thread, except ReplaceFileContent,
// which the save thread runs on the main form's table while the UI thread
// leaves that table alone.
#pragma once

#include <cstdint>
#include <memory>

#include "container-config/tolbeck_config.h"
#include "dbengine/components/vlr_blob_stream.h"
#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_table.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/types.h"
#include "platform/ui/picture.h"

inline constexpr char16_t kContainerAlias[] = u"brisquetdb";

// On a failure, *failure (when given) receives what went wrong, for the user.
bool OpenDatabaseAndTable(const WideString& file_name, std::unique_ptr<vlr::TVLRDatabase>& database,
                          std::unique_ptr<vlr::TVLRTable>& table, bool exclusive, bool read_only,
                          WideStringView alias = u"", WideString* failure = nullptr);
bool CloseDatabaseAndTable(std::unique_ptr<vlr::TVLRDatabase>& database, std::unique_ptr<vlr::TVLRTable>& table);
// A missing "XML" row is made empty in a writable container (and the read
// then fails unless accept_empty).
bool ReadConfigFromTable(TTolbeckConfig& config, bool log_all, bool accept_empty, WideStringView alias = u"");
bool IsDeployedMarkerSet(WideStringView alias = u"");
// open_mode 1: read-only, shared; 2: writable, shared; else writable and
// exclusive. Every failure leaves both variables nil and, when failure is
// given, says there why the container was refused (the engine's reason, or
// the step that failed), for a message to the user.
bool OpenContainer(const WideString& file_name, std::unique_ptr<vlr::TVLRDatabase>& database,
                   std::unique_ptr<vlr::TVLRTable>& table, TTolbeckConfig& config, bool log_all, bool accept_empty,
                   bool ignore_deployed, int32_t open_mode, WideStringView alias = u"",
                   WideString* failure = nullptr);
// The settings row's BLOB into a new file (created or overwritten).
bool ReadFileFromTable(const WideString& target_file, WideStringView setting_name, WideStringView alias = u"");
// True also when the row is missing or the picture does not load.
bool ReadGDIPPictureFromTable(TPicture& picture, WideStringView setting_name, WideStringView alias = u"");
bool ReadAllFileIds(TStringList& ids, WideStringView alias = u"");
// Replaces the entry's rows (matched without regard to case, as "idx"
// matches) by one row with the source file's bytes and Flags 0, in one
// transaction of the table's database; False with the old rows kept on any
// failure, the source's absence included.
bool ReplaceFileContent(vlr::TVLRTable& table, const WideString& entry_name, const WideString& source_file);
bool SplitAtLastDot(WideStringView text, WideString& name_part, WideString& extension_part);
// The entry found on the table's current index ("idx"), open for reading
// (the caller frees it), or nil.
std::unique_ptr<vlr::TVLRBlobStream> OpenDataBlob(const WideString& entry_name, vlr::TVLRTable& table,
                                                  TStringList& path_list, WideString& last_loaded);
// Every entry written below the folder (through WriteZoneFileWhole). Outside
// the temporary folders (beside the container) an existing file this run did
// not write is never written over: that entry is refused, logged. With
// add_to_list, what was written joins the file list (AddFileToRemove).
bool ExtractAllFiles(const WideString& target_folder, WideStringView only_extension, vlr::TVLRTable& table,
                     TStringList* file_list, bool in_virtual_zone, bool register_com, WideStringView start_file,
                     bool rename_start_file, bool add_to_list);
// Puts a file this run wrote on the list of files removed when the player
// closes, and records it for the run's end and, should the run be killed,
// for the next run's sweep (RecordRunFile, platform/win/temp_runs.h; a zone
// path by its backing file).
void AddFileToRemove(TStringList& list, const WideString& path);
WideString SpaceBeforeExtension(WideStringView file_name);
// Whether the entry carries one of the no-extract markers.
bool IsNoExtractEntry(WideStringView entry_name);
