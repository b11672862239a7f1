// What the database object forwards to its stored-function manager, which
// the SQL layer builds (a factory it installs, vlr_engine_factories.h); the
// database object owns the manager and passes every call on unchanged.
// Lookups hand out shared references to routines taken under the manager's
// lock, so a routine dropped or altered meanwhile lives while it is used.
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/tables/vlr_stored_function_interface.h"
#include "platform/rtl/types.h"

class TStream;
class TStringList;

namespace vlr {

class TVLRBaseSession;
class TVLRLexer;
struct TToken;
class TVLRStoredFunctionCallParams;
class TVLRSQLParams;
class TVLRVariant;
class TVLRWideStringList;

class IVLRStoredFunctionManager {
 public:
  virtual ~IVLRStoredFunctionManager() = default;

  virtual void CreateStoredFunction(TVLRBaseSession* session, WideStringView sql_script) = 0;
  // On success the manager holds the routine; on failure the caller still
  // does.
  virtual void CreateStoredFunction(const TVLRStoredFunctionRef& stored_function, WideStringView sql_script) = 0;
  virtual void ParseStoredFunction(TVLRBaseSession* session, TVLRLexer& lexer, TToken& token,
                                   TVLRStoredFunctionRef& stored_function, WideString& sql_script) = 0;
  virtual void DropStoredFunction(TVLRBaseSession* session, WideStringView function_name) = 0;
  virtual void AlterStoredFunction(TVLRBaseSession* session, WideStringView function_name,
                                   WideStringView new_sql_script) = 0;
  virtual void AlterStoredFunctionRename(TVLRBaseSession* session, WideStringView function_name,
                                         WideStringView new_function_name) = 0;
  virtual bool ExecuteStoredFunction(TVLRBaseSession* session, WideStringView function_name,
                                     TVLRVariant& result_value, TVLRSQLParams* params) = 0;
  // The routine's SQL text, empty when none.
  virtual WideString FindStoredFunction(WideStringView function_name) = 0;
  // The parsed routine, null when absent.
  virtual TVLRStoredFunctionRef GetStoredFunctionByName(WideStringView function_name, TVLRBaseSession* session) = 0;
  // A number no other state of any manager had: while it stays, a look-up
  // finds what the last one found. 0 when the manager cannot tell.
  virtual uint64_t Generation() const { return 0; }
  // The routine named by token with the call's arguments parsed into params;
  // null when there is none.
  virtual TVLRStoredFunctionRef ParseStoredFunctionParams(TVLRBaseSession* session, TVLRLexer& lexer,
                                                          IVLRStoredFunction* parent_function, TToken& token,
                                                          std::unique_ptr<TVLRStoredFunctionCallParams>& params) = 0;
  virtual void GetStoredFunctions(TStringList& function_names, TStringList& function_sql_scripts,
                                  bool sort_names_by_alphabet) = 0;
  virtual void GetStoredFunctions(TVLRWideStringList& function_names, TVLRWideStringList& function_sql_scripts,
                                  bool sort_names_by_alphabet) = 0;
  virtual void ExportStoredFunctionsToSQL(WideString& sql) = 0;
  // The stored layout at the stream's position (an in-memory database's
  // stream carries it after the tables).
  virtual void SaveToStream(TStream& stream) = 0;
  virtual void LoadFromStream(TStream& stream) = 0;
  // Every routine as stored (name, text, dates, checksums), unparsed, in
  // place of what target held: a database rebuilt into another file keeps
  // routines whose texts no longer parse on their own.
  virtual void CopyStoredLayoutTo(IVLRStoredFunctionManager& target) = 0;
};

}  // namespace vlr
