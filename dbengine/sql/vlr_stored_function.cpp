/*
 * Runs the parsed body of a stored routine, on a parameter list and statement copies that a
 * session can keep between calls. Call takes a free frame from the session's pool or makes one,
 * writes the arguments into its list, runs the body and gives the frame back. Execute runs the
 * same body on the caller's own list, with a new copy of every statement. Both meet in RunBody,
 * which holds a nesting level for the length of the run and moves the RESULT entry to the caller.
 * SetCommands has to come before the first call, because frames are sized and filled from the
 * stored statements.
 */
#include "dbengine/sql/vlr_stored_function.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "dbengine/sql/vlr_sql_command.h"
#include "dbengine/sql/vlr_stored_function_messages.h"
#include "platform/rtl/sysutils.h"

namespace vlr {

namespace stored_function {

// Counted per thread, because the limit protects the stack of the thread that makes the nested
// calls.
thread_local int32_t RoutineNesting = 0;
std::atomic<uint64_t> gNextRoutineId{1};
// Routines a session keeps frames of; past it those of routines gone are
// dropped first, then the oldest.
constexpr size_t kMaxKeptRoutines = 32;
// Free frames kept per routine (calls from inside calls make more).
constexpr size_t kMaxFreeFrames = 8;
// Makes a session's frames once, whichever thread comes first.
std::mutex gSessionFramesLock;

}  // namespace stored_function

// One call's list and the copies of the statements that may run again
// (null where a statement is copied at every call).
struct TVLRStoredFunction::TFrame {
  // Declared before Commands so that it is destroyed after them: the copies are bound to this very
  // list object. For the same reason a reused frame has its list reset in place and never
  // replaced.
  std::unique_ptr<TVLRSQLParams> Params;
  std::vector<std::unique_ptr<TVLRSQLCommand>> Commands;
  // The session's context the copies took.
  AnsiString DatabaseName;
  AnsiString SessionName;
  bool InMemory = false;
  bool CaseInsensitive = false;

  // The copies were made under these settings, so a frame whose session has since changed one of
  // them must not run again.
  bool Fits(const TVLRBaseSession& session) const {
    return InMemory == session.InMemory() && CaseInsensitive == session.CaseInsensitive() &&
           DatabaseName == session.DatabaseName() && SessionName == session.SessionName();
  }
};

// The free frames of a session, per routine object.
class TVLRRoutineFrames : public TVLRSessionLayerState {
 public:
  using TFrame = TVLRStoredFunction::TFrame;

  static TVLRRoutineFrames& Of(TVLRBaseSession& session) {
    if (auto* frames = dynamic_cast<TVLRRoutineFrames*>(session.SQLLayerState())) return *frames;
    std::lock_guard guard(stored_function::gSessionFramesLock);
    // Looks again under the lock, since another thread may have set the state after the first
    // look. Without this, the second thread would replace a pool that the first already holds a
    // reference to.
    if (auto* frames = dynamic_cast<TVLRRoutineFrames*>(session.SQLLayerState())) return *frames;
    auto made = std::make_unique<TVLRRoutineFrames>();
    TVLRRoutineFrames& frames = *made;
    session.SetSQLLayerState(std::move(made));
    return frames;
  }

  // A free frame of the routine reset as a new one, else a new one.
  std::unique_ptr<TFrame> Take(const TVLRStoredFunction& routine, TVLRBaseSession& session) {
    std::unique_ptr<TFrame> frame;
    {
      std::lock_guard guard(FLock);
      if (TEntry* entry = Find(routine.Id()); entry != nullptr && !entry->Free.empty()) {
        // Once moved out, the frame belongs to this call alone, so the resets below need no lock.
        // A nested call of the same routine can't find it and gets another one.
        frame = std::move(entry->Free.back());
        entry->Free.pop_back();
      }
    }
    // A frame that no longer fits is destroyed on return, not put back, so frames of an old
    // context drain from the pool as they are met.
    if (frame == nullptr || !frame->Fits(session)) return routine.MakeFrame(session);
    if (frame->Params != nullptr) routine.ResetParams(*frame->Params);
    for (const std::unique_ptr<TVLRSQLCommand>& command : frame->Commands) {
      if (command != nullptr) command->ResetForNextRun();
    }
    return frame;
  }

  void GiveBack(const TVLRStoredFunction& routine, std::unique_ptr<TFrame> frame) {
    // Whatever is dropped goes after the lock is left.
    std::vector<TEntry> dropped;
    std::unique_ptr<TFrame> surplus;
    std::lock_guard guard(FLock);
    TEntry* entry = Find(routine.Id());
    if (entry == nullptr) {
      if (FEntries.size() >= stored_function::kMaxKeptRoutines) Prune(dropped);
      // The weak reference lets a dropped routine die while its frames are still pooled, and tells
      // Prune that it has. The routine must be owned by a shared_ptr, or the reference counts as
      // expired from the start.
      FEntries.push_back({routine.Id(), routine.weak_from_this(), {}});
      entry = &FEntries.back();
    }
    // If a routine recurses 10 deep, 10 frames come back as the calls end: the first 8 are kept
    // and the last 2 are destroyed.
    if (entry->Free.size() < stored_function::kMaxFreeFrames) {
      entry->Free.push_back(std::move(frame));
    } else {
      surplus = std::move(frame);
    }
  }

 private:
  struct TEntry {
    uint64_t RoutineId;
    std::weak_ptr<const TVLRStoredFunction> Routine;
    std::vector<std::unique_ptr<TFrame>> Free;
  };

  TEntry* Find(uint64_t routine_id) {
    for (TEntry& entry : FEntries) {
      // Matches by id and not by address, because a new routine may be allocated where a deleted
      // one stood.
      if (entry.RoutineId == routine_id) return &entry;
    }
    return nullptr;
  }

  // REQUIRES: FLock held.
  void Prune(std::vector<TEntry>& dropped) {
    for (auto it = FEntries.begin(); it != FEntries.end();) {
      if (it->Routine.expired()) {
        dropped.push_back(std::move(*it));
        it = FEntries.erase(it);
      } else {
        ++it;
      }
    }
    // Reached with the pool still full when no entry had expired. With 32 live entries the front
    // one, the earliest added, goes, and the caller's new entry makes 32 again. Order is that of
    // first being given back, not of last use.
    if (FEntries.size() >= stored_function::kMaxKeptRoutines) {
      dropped.push_back(std::move(FEntries.front()));
      FEntries.erase(FEntries.begin());
    }
  }

  std::mutex FLock;
  std::vector<TEntry> FEntries;
};

TVLRRoutineNestingLevel::TVLRRoutineNestingLevel(WideStringView function_name, int32_t levels) {
  // Both limits are tested before anything is changed: a constructor that throws gets no
  // destructor call, so a count raised earlier would never be lowered. With 64 levels in use, the
  // next call raises.
  if (stored_function::RoutineNesting >= kMaxRoutineNesting) {
    RaiseVLR(kRoutineNestingCode, SSfNestedTooDeeply, {kMaxRoutineNesting, WideString(function_name)});
  }
  if (HeldParseLevels() + levels > kMaxParseDepth) {
    RaiseVLR(kRoutineNestingCode, SSfNestedLevelsTooDeeply, {kMaxParseDepth, WideString(function_name)});
  }
  FOuterLevels = HeldParseLevels();
  SetHeldParseLevels(FOuterLevels + levels);
  ++stored_function::RoutineNesting;
}

TVLRRoutineNestingLevel::~TVLRRoutineNestingLevel() {
  --stored_function::RoutineNesting;
  // Puts back the saved value instead of subtracting, so levels must end in the reverse order of
  // their making, as scoped objects do.
  SetHeldParseLevels(FOuterLevels);
}

TVLRStoredFunction::TVLRStoredFunction(WideStringView function_name, std::unique_ptr<TVLRSQLParams> params,
                                       int32_t param_count, TVLRBaseFieldType result_type, int32_t result_type_size)
    : FFunctionName(function_name),
      FResultType(result_type),
      FResultTypeSize(result_type_size),
      FParams(std::move(params)),
      FParamCount(param_count),
      FId(stored_function::gNextRoutineId++) {
  if (FResultType == bftUnknown) return;
  if (FParams == nullptr) FParams = std::make_unique<TVLRSQLParams>();
  // RESULT goes last, so the positions of the declared parameters are unchanged. It counts in
  // FParams but not in FParamCount: a function of two parameters and no variables has 2 there and
  // a list of 3.
  TVLRSQLParam* result = FParams->AddCreated();
  result->SetName(u"RESULT");
  result->Clear(FResultType);
  if (FResultTypeSize > 0) result->SetMaxStrLen(FResultTypeSize);
}

TVLRStoredFunction::~TVLRStoredFunction() = default;

int32_t TVLRStoredFunction::GetParamIndex(WideStringView name) const {
  return FParams == nullptr ? -1 : FParams->GetParamIndexByName(name);
}

std::unique_ptr<TVLRSQLParams> TVLRStoredFunction::GetParams() const {
  if (FParams == nullptr) return nullptr;
  auto copy = std::make_unique<TVLRSQLParams>();
  copy->Assign(FParams.get());
  // Limits are copied entry by entry, so the copy has them whatever Assign itself carries over.
  for (int32_t i = 0; i < FParams->Count(); ++i) copy->Items(i).SetMaxStrLen(FParams->Items(i).MaxStrLen());
  return copy;
}

void TVLRStoredFunction::SetCommands(std::vector<std::unique_ptr<TVLRSQLCommand>> commands) {
  FCommands = std::move(commands);
  FRunsAgain.clear();
  // Kept parallel to FCommands; MakeFrame reads both by the same index.
  for (const std::unique_ptr<TVLRSQLCommand>& command : FCommands) FRunsAgain.push_back(command->CanRunAgain());
}

void TVLRStoredFunction::ResetParams(TVLRSQLParams& params) const {
  // Walks both lists by one index, so params must have come from GetParams and still have its
  // length.
  for (int32_t i = 0; i < params.Count(); ++i) {
    const TVLRSQLParam& declared = FParams->Items(i);
    TVLRSQLParam& param = params.Items(i);
    param.SetMaxStrLen(declared.MaxStrLen());
    // A parameter without a declared value keeps its buffer for the next
    // call's value.
    if (declared.IsNull() && !declared.IsBlob()) {
      param.ClearKeepingBuffer(declared.DataType());
    } else {
      param.Assign(&declared, true);
    }
  }
}

std::unique_ptr<TVLRStoredFunction::TFrame> TVLRStoredFunction::MakeFrame(TVLRBaseSession& session) const {
  auto frame = std::make_unique<TFrame>();
  frame->Params = GetParams();
  frame->DatabaseName = session.DatabaseName();
  frame->SessionName = session.SessionName();
  frame->InMemory = session.InMemory();
  frame->CaseInsensitive = session.CaseInsensitive();
  frame->Commands.resize(FCommands.size());
  for (size_t i = 0; i < FCommands.size(); ++i) {
    // Binds the copy to the frame's own list, which therefore has to exist by now. A slot left
    // null makes RunBody copy that statement at call time.
    if (FRunsAgain[i]) frame->Commands[i] = FCommands[i]->MakeCopy(&session, frame->Params.get());
  }
  return frame;
}

void TVLRStoredFunction::Call(TVLRBaseSession* session, int32_t argument_count, const TArgument& argument,
                              TVLRVariant* result_value) {
  if (session == nullptr) {
    IVLRStoredFunction::Call(session, argument_count, argument, result_value);
    return;
  }
  TVLRRoutineFrames& frames = TVLRRoutineFrames::Of(*session);
  // A call that fails drops its frame with it.
  std::unique_ptr<TFrame> frame = frames.Take(*this, *session);
  for (int32_t i = 0; i < argument_count; ++i) {
    // Arguments go by position into the front of the list. A null pointer leaves the entry at its
    // declared value.
    if (const TVLRVariant* value = argument(i); value != nullptr) frame->Params->Items(i).Assign(value, true);
  }
  RunBody(session, frame->Params.get(), &frame->Commands, result_value);
  frames.GiveBack(*this, std::move(frame));
}

void TVLRStoredFunction::Execute(TVLRBaseSession* session, TVLRSQLParams* call_params, TVLRVariant* result_value) {
  RunBody(session, call_params, nullptr, result_value);
}

void TVLRStoredFunction::RunBody(TVLRBaseSession* session, TVLRSQLParams* call_params,
                                 const std::vector<std::unique_ptr<TVLRSQLCommand>>* kept,
                                 TVLRVariant* result_value) {
  TVLRRoutineNestingLevel level(FFunctionName, FBodyDepth + kRoutineCallLevels);
  if (FResultType != bftUnknown) {
    // Checked before any statement runs, so a function called without a place for its result has
    // no side effects.
    if (result_value == nullptr) RaiseVLR(12118, SExprNilPointerOccured);
    result_value->ClearKeepingBuffer(FResultType);
  }
  const int32_t expected = FParams == nullptr ? 0 : FParams->Count();
  const int32_t passed = call_params == nullptr ? 0 : call_params->Count();
  // Compares whole lists, with variables and RESULT included: a function of two parameters and one
  // variable expects 4 entries, not 2.
  if (passed != expected) RaiseVLR(12114, SInvalidRoutineParamCount, {FFunctionName, passed, expected});
  for (size_t i = 0; i < FCommands.size(); ++i) {
    TVLRSQLCommand* run = kept != nullptr ? (*kept)[i].get() : nullptr;
    // Lives for one pass of the loop, so a statement copied for this call is destroyed before the
    // next one starts.
    std::unique_ptr<TVLRSQLCommand> copy;
    if (run == nullptr) {
      const TVLRSQLCommand& command = *FCommands[i];
      copy = command.MakeCopy(session, call_params);
      if (copy == nullptr) {
        RaiseVLR(12186, SCannotMakeCopy,
                 {AnsiString(command.ClassName()),
                  IntToHex(static_cast<int64_t>(reinterpret_cast<uintptr_t>(&command)), 8)});
      }
      run = copy.get();
    }
    bool read_only = false;
    run->ExecSQL(true, true, read_only);
  }
  if (FResultType == bftUnknown) return;
  TVLRSQLParam* result = call_params == nullptr ? nullptr : call_params->GetParamByName(u"RESULT");
  if (result == nullptr) RaiseVLR(12117, SSfNoResultVariable, {FFunctionName});
  result_value->Assign(result, true);
  // A null is not cast; the next line gives it the declared type instead, so the caller gets a
  // typed null.
  if (!result_value->IsNull() && result_value->DataType() != FResultType) result_value->Cast(FResultType);
  if (result_value->IsNull()) result_value->Clear(FResultType);
}

}  // namespace vlr
