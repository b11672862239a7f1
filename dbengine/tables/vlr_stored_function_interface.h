// IVLRStoredFunction: what the layers below the SQL layer know of a parsed
// stored routine (a function or a procedure). The SQL layer parses and runs
// routines (their bodies are statements); the expression parser's call node
// and routine variables, and the stored-function manager's callers, reach a
// routine only through this face.
//
// A routine is shared: the manager hands out shared references, so a routine
// dropped or altered while a call runs lives until that call ends.
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/foundation/vlr_field_types.h"
#include "platform/rtl/types.h"

namespace vlr {

class TVLRBaseSession;
class TVLRSQLParams;
class TVLRVariant;

class IVLRStoredFunction {
 public:
  virtual ~IVLRStoredFunction() = default;

  // The name as the routine's text declares it.
  virtual const WideString& FunctionName() const = 0;
  // bftUnknown for a procedure.
  virtual TVLRBaseFieldType ResultType() const = 0;
  virtual int32_t ResultTypeSize() const = 0;
  // The declared parameters: the leading entries of the list.
  virtual int32_t ParamCount() const = 0;
  // The index of the parameter, variable or RESULT entry of that name
  // (case-insensitive), -1 when none.
  virtual int32_t GetParamIndex(WideStringView name) const = 0;
  // A fresh copy of the parameter list (parameters, variables, RESULT) for
  // one call; null when the routine declares nothing.
  virtual std::unique_ptr<TVLRSQLParams> GetParams() const = 0;
  // Runs the body on call_params (a list GetParams made, filled by the
  // caller); a function's result goes to result_value.
  virtual void Execute(TVLRBaseSession* session, TVLRSQLParams* call_params, TVLRVariant* result_value) = 0;
};

using TVLRStoredFunctionRef = std::shared_ptr<IVLRStoredFunction>;

}  // namespace vlr
