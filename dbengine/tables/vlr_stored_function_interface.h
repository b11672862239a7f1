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
#include <functional>
#include <memory>

#include "dbengine/foundation/vlr_field_types.h"
#include "dbengine/foundation/vlr_sql_params.h"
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
  // One call whose first argument_count parameters take argument(i), asked
  // in order (null leaves the parameter as declared), then runs as Execute.
  // Here on a list GetParams makes; a routine may keep its lists and
  // statements between calls instead.
  using TArgument = std::function<const TVLRVariant*(int32_t index)>;
  virtual void Call(TVLRBaseSession* session, int32_t argument_count, const TArgument& argument,
                    TVLRVariant* result_value) {
    std::unique_ptr<TVLRSQLParams> call_params = GetParams();
    for (int32_t i = 0; i < argument_count; ++i) {
      if (const TVLRVariant* value = argument(i); value != nullptr) call_params->Items(i).Assign(value, true);
    }
    Execute(session, call_params.get(), result_value);
  }
};

using TVLRStoredFunctionRef = std::shared_ptr<IVLRStoredFunction>;

}  // namespace vlr
