// The stored-function file of a database file (TVLRDiskStoredFunctionFile):
// the routines' stored layout lives in the internal file of page type 17
// (object id -1, no cache, not compressed, not direct access) that the
// system directory lists as dbftStoredFunctionManager, its 8-byte header
// (Count, State) in the database file's header, and processes take turns at
// it through lock byte 2.
//
// The SQL layer's disk stored-function manager works on the file through
// this class (header, lock byte, content). Without the SQL layer (programs
// of the table layer alone) the database object keeps this class as its
// manager: a database without routines answers the questions as an empty
// manager does, and every change, and every question about a database that
// holds routines, is refused with kStoredRoutinesUnavailableCode; only the
// expression parser's question whether a name is a routine it can call is
// answered "no" even then, so that expressions over such a file parse and
// run.
//
// Thread safety: the questions read the header under lock byte 2 (between
// processes) and the object's own mutex (between threads); the file half's
// operations are used under the owning manager's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "dbengine/storage/vlr_database_format.h"
#include "dbengine/tables/vlr_stored_function_manager_interface.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"

namespace vlr {

class TVLRDiskPageManager;
class TVLRInternalDBFile;

// Lock byte 2 could not be had.
inline constexpr int32_t kLockStoredFunctionManagerCode = 12300;
// A change of routines, or a question about stored routines, that needs the
// expressions layer.
inline constexpr int32_t kStoredRoutinesUnavailableCode = 10494;

class TVLRDiskStoredFunctionFile : public IVLRStoredFunctionManager {
 public:
  // create: a new empty file and a zero header; start_page_no := the file's
  // first page. Else binds to the file at start_page_no (read on first
  // use). The page manager is not owned; the database object owns this.
  TVLRDiskStoredFunctionFile(TVLRDiskPageManager* page_manager, bool create, int32_t& start_page_no);
  ~TVLRDiskStoredFunctionFile() override;

  void CreateStoredFunction(TVLRBaseSession* session, WideStringView sql_script) override;
  void CreateStoredFunction(const TVLRStoredFunctionRef& stored_function, WideStringView sql_script) override;
  void ParseStoredFunction(TVLRBaseSession* session, TVLRLexer& lexer, TToken& token,
                           TVLRStoredFunctionRef& stored_function, WideString& sql_script) override;
  void DropStoredFunction(TVLRBaseSession* session, WideStringView function_name) override;
  void AlterStoredFunction(TVLRBaseSession* session, WideStringView function_name,
                           WideStringView new_sql_script) override;
  void AlterStoredFunctionRename(TVLRBaseSession* session, WideStringView function_name,
                                 WideStringView new_function_name) override;
  bool ExecuteStoredFunction(TVLRBaseSession* session, WideStringView function_name, TVLRVariant& result_value,
                             TVLRSQLParams* params) override;
  WideString FindStoredFunction(WideStringView function_name) override;
  TVLRStoredFunctionRef GetStoredFunctionByName(WideStringView function_name, TVLRBaseSession* session) override;
  TVLRStoredFunctionRef ParseStoredFunctionParams(TVLRBaseSession* session, TVLRLexer& lexer,
                                                IVLRStoredFunction* parent_function, TToken& token,
                                                std::unique_ptr<TVLRStoredFunctionCallParams>& params) override;
  void GetStoredFunctions(TStringList& function_names, TStringList& function_sql_scripts,
                          bool sort_names_by_alphabet) override;
  void GetStoredFunctions(TVLRWideStringList& function_names, TVLRWideStringList& function_sql_scripts,
                          bool sort_names_by_alphabet) override;
  void ExportStoredFunctionsToSQL(WideString& sql) override;
  // A database file keeps its routines in its own file.
  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;
  // A database without routines has none to copy.
  void CopyStoredLayoutTo(IVLRStoredFunctionManager& target) override;

  int32_t StartPageNo() const;

  // ---- the file half ----
  // Lock byte 2 (retrying until the lock time-out); false when not had.
  bool LockFile();
  void UnlockFile();
  TVLRSFMHeader ReadHeader();
  void WriteHeader(const TVLRSFMHeader& header);
  // The content after reading the file, at its start.
  TStream& ReadContent();
  // content's bytes (all of them) become the file's.
  void WriteContent(TStream& content);
  void EmptyContent();
  WideString DatabaseFileName() const;

 private:
  // The header read under lock byte 2 (12300 when it cannot be had; the
  // byte is given back also on failure); kStoredRoutinesUnavailableCode
  // when the file holds routines.
  void RequireNoRoutines();
  [[noreturn]] void RaiseUnavailable() const;

  TVLRDiskPageManager* LPageManager;
  std::unique_ptr<TVLRInternalDBFile> FHandle;
  std::mutex FLock;
  TVLRSFMHeader FHeader;  // guarded by FLock
};

}  // namespace vlr
