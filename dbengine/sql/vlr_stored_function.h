// TVLRStoredFunction: a parsed stored routine (a function when it declares a
// result type, a procedure otherwise): its declared name, the list of its
// parameters, VAR variables and, for a function, a last entry "RESULT" of the
// result type; and its body, the parsed statements. The stored-function
// manager owns routines through shared references (a running call keeps its
// routine alive whatever is dropped or altered meanwhile).
//
// A call through Call runs on a frame, a list and copies of the statements
// that the calling session keeps for the routine between calls: taken from
// the session's free frames of this very routine object (so never from a
// routine since altered, dropped or re-created), reset as a new copy would
// be, and given back when the call ends well. A call that finds no free
// frame (the routine called from inside one of its running calls) makes
// one; a failed call's frame is dropped. Statements that keep something of
// a run (tables, cursors, results, sub-queries) are copied at every call
// anyway.
//
// Thread safety: a parsed routine is not changed; any number of threads may
// run it at once, each call on its own frame or copy of the list and of the
// statements.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/tables/vlr_stored_function_interface.h"
#include "platform/rtl/types.h"

namespace vlr {

class TVLRSQLCommand;

// Nested calls (and nested first-use parses) of routines a thread may be
// in at once.
inline constexpr int32_t kMaxRoutineNesting = 64;
// Parser levels a routine call holds besides its body's depth: the stack of
// the call's own frames.
inline constexpr int32_t kRoutineCallLevels = 4;

// One level of routine nesting of the calling thread for the life of the
// object, holding levels of the parsers' one limit (HeldParseLevels): each
// call's tree is evaluated and copied on the stack of the calls around it.
// 20520 past kMaxRoutineNesting, or when the levels held would pass
// kMaxParseDepth.
class TVLRRoutineNestingLevel {
 public:
  TVLRRoutineNestingLevel(WideStringView function_name, int32_t levels);
  ~TVLRRoutineNestingLevel();
  TVLRRoutineNestingLevel(const TVLRRoutineNestingLevel&) = delete;
  TVLRRoutineNestingLevel& operator=(const TVLRRoutineNestingLevel&) = delete;

 private:
  int32_t FOuterLevels;
};

class TVLRStoredFunction : public IVLRStoredFunction, public std::enable_shared_from_this<TVLRStoredFunction> {
 public:
  // params may be null (nothing declared); with a result type the RESULT
  // entry is appended (the list made when absent), null, its string limit
  // the result size when above 0.
  TVLRStoredFunction(WideStringView function_name, std::unique_ptr<TVLRSQLParams> params, int32_t param_count,
                     TVLRBaseFieldType result_type, int32_t result_type_size);
  ~TVLRStoredFunction() override;
  TVLRStoredFunction(const TVLRStoredFunction&) = delete;
  TVLRStoredFunction& operator=(const TVLRStoredFunction&) = delete;

  // ---- IVLRStoredFunction ----
  const WideString& FunctionName() const override { return FFunctionName; }
  TVLRBaseFieldType ResultType() const override { return FResultType; }
  int32_t ResultTypeSize() const override { return FResultTypeSize; }
  int32_t ParamCount() const override { return FParamCount; }
  int32_t GetParamIndex(WideStringView name) const override;
  std::unique_ptr<TVLRSQLParams> GetParams() const override;
  // 12118 for a function without result_value; 12114 when call_params does
  // not hold one entry per entry of the list; each body statement runs as a
  // copy bound to call_params (12186 when it cannot be copied); then the
  // RESULT entry (12117 when missing) goes to result_value, cast to the
  // result type. 20520 past kMaxRoutineNesting nested calls, or when the
  // body's depth and kRoutineCallLevels would pass the levels left.
  void Execute(TVLRBaseSession* session, TVLRSQLParams* call_params, TVLRVariant* result_value) override;
  // As Execute, on a frame of the session (see the file head); without a
  // session as the interface's call.
  void Call(TVLRBaseSession* session, int32_t argument_count, const TArgument& argument,
            TVLRVariant* result_value) override;

  // The body, given while the routine is parsed (its statements know the
  // routine).
  void SetCommands(std::vector<std::unique_ptr<TVLRSQLCommand>> commands);
  // The deepest nesting of the body's statements as the parsers counted it.
  int32_t BodyDepth() const { return FBodyDepth; }
  void SetBodyDepth(int32_t value) { FBodyDepth = value; }
  const TVLRSQLParams* Params() const { return FParams.get(); }
  // Unique in the process for the routine object's life and after it.
  uint64_t Id() const { return FId; }

 private:
  friend class TVLRRoutineFrames;
  struct TFrame;
  // The list back to what GetParams makes.
  void ResetParams(TVLRSQLParams& params) const;
  std::unique_ptr<TFrame> MakeFrame(TVLRBaseSession& session) const;
  // The body on call_params: each statement's kept copy (kept[i], reset)
  // or, where that is null or kept is, a new copy.
  void RunBody(TVLRBaseSession* session, TVLRSQLParams* call_params,
               const std::vector<std::unique_ptr<TVLRSQLCommand>>* kept, TVLRVariant* result_value);

  WideString FFunctionName;
  TVLRBaseFieldType FResultType;
  int32_t FResultTypeSize;
  std::unique_ptr<TVLRSQLParams> FParams;
  int32_t FParamCount;
  std::vector<std::unique_ptr<TVLRSQLCommand>> FCommands;
  // Per statement: its copy may run again (CanRunAgain).
  std::vector<bool> FRunsAgain;
  int32_t FBodyDepth = 0;
  uint64_t FId;
};

// The SQL layer's routine behind an expression's face (null for none or
// another kind).
inline TVLRStoredFunction* AsStoredFunction(IVLRStoredFunction* routine) {
  return dynamic_cast<TVLRStoredFunction*>(routine);
}

}  // namespace vlr
