// What the database object forwards to its stored-function manager, which
// the expressions layer builds; the database object owns the manager and
// passes every call on unchanged.
#pragma once

#include <memory>

#include "platform/rtl/types.h"

class TStringList;

namespace vlr {

class TVLRBaseSession;
class TVLRLexer;
struct TToken;
class TVLRStoredFunction;
class TVLRStoredFunctionCallParams;
class TVLRSQLParams;
class TVLRVariant;
class TVLRWideStringList;

class IVLRStoredFunctionManager {
 public:
  virtual ~IVLRStoredFunctionManager() = default;

  virtual void CreateStoredFunction(TVLRBaseSession* session, WideStringView sql_script) = 0;
  virtual void CreateStoredFunction(TVLRStoredFunction& stored_function, WideStringView sql_script) = 0;
  virtual void ParseStoredFunction(TVLRBaseSession* session, TVLRLexer& lexer, TToken& token,
                                   std::unique_ptr<TVLRStoredFunction>& stored_function, WideString& sql_script) = 0;
  virtual void DropStoredFunction(TVLRBaseSession* session, WideStringView function_name) = 0;
  virtual void AlterStoredFunction(TVLRBaseSession* session, WideStringView function_name,
                                   WideStringView new_sql_script) = 0;
  virtual void AlterStoredFunctionRename(TVLRBaseSession* session, WideStringView function_name,
                                         WideStringView new_function_name) = 0;
  virtual bool ExecuteStoredFunction(TVLRBaseSession* session, WideStringView function_name,
                                     TVLRVariant& result_value, TVLRSQLParams* params) = 0;
  // The routine's SQL text, empty when none.
  virtual WideString FindStoredFunction(WideStringView function_name) = 0;
  // The parsed routine (the manager keeps it), null when absent.
  virtual TVLRStoredFunction* GetStoredFunctionByName(WideStringView function_name, TVLRBaseSession* session) = 0;
  // The routine named by token with the call's arguments parsed into params;
  // null when there is none.
  virtual TVLRStoredFunction* ParseStoredFunctionParams(TVLRBaseSession* session, TVLRLexer& lexer,
                                                        TVLRStoredFunction* parent_function, TToken& token,
                                                        std::unique_ptr<TVLRStoredFunctionCallParams>& params) = 0;
  virtual void GetStoredFunctions(TStringList& function_names, TStringList& function_sql_scripts,
                                  bool sort_names_by_alphabet) = 0;
  virtual void GetStoredFunctions(TVLRWideStringList& function_names, TVLRWideStringList& function_sql_scripts,
                                  bool sort_names_by_alphabet) = 0;
  virtual void ExportStoredFunctionsToSQL(WideString& sql) = 0;
};

}  // namespace vlr
