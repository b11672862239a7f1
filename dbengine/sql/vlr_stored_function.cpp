#include "dbengine/sql/vlr_stored_function.h"

#include <utility>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "dbengine/sql/vlr_sql_command.h"
#include "dbengine/sql/vlr_stored_function_messages.h"
#include "platform/rtl/sysutils.h"

namespace vlr {

namespace stored_function {

thread_local int32_t RoutineNesting = 0;

}  // namespace stored_function

TVLRRoutineNestingLevel::TVLRRoutineNestingLevel(WideStringView function_name, int32_t levels) {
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
  SetHeldParseLevels(FOuterLevels);
}

TVLRStoredFunction::TVLRStoredFunction(WideStringView function_name, std::unique_ptr<TVLRSQLParams> params,
                                       int32_t param_count, TVLRBaseFieldType result_type, int32_t result_type_size)
    : FFunctionName(function_name),
      FResultType(result_type),
      FResultTypeSize(result_type_size),
      FParams(std::move(params)),
      FParamCount(param_count) {
  if (FResultType == bftUnknown) return;
  if (FParams == nullptr) FParams = std::make_unique<TVLRSQLParams>();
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
  for (int32_t i = 0; i < FParams->Count(); ++i) copy->Items(i).SetMaxStrLen(FParams->Items(i).MaxStrLen());
  return copy;
}

void TVLRStoredFunction::SetCommands(std::vector<std::unique_ptr<TVLRSQLCommand>> commands) {
  FCommands = std::move(commands);
}

void TVLRStoredFunction::Execute(TVLRBaseSession* session, TVLRSQLParams* call_params, TVLRVariant* result_value) {
  TVLRRoutineNestingLevel level(FFunctionName, FBodyDepth + kRoutineCallLevels);
  if (FResultType != bftUnknown) {
    if (result_value == nullptr) RaiseVLR(12118, SExprNilPointerOccured);
    result_value->Clear(FResultType);
  }
  const int32_t expected = FParams == nullptr ? 0 : FParams->Count();
  const int32_t passed = call_params == nullptr ? 0 : call_params->Count();
  if (passed != expected) RaiseVLR(12114, SInvalidRoutineParamCount, {FFunctionName, passed, expected});
  for (const std::unique_ptr<TVLRSQLCommand>& command : FCommands) {
    std::unique_ptr<TVLRSQLCommand> copy = command->MakeCopy(session, call_params);
    if (copy == nullptr) {
      RaiseVLR(12186, SCannotMakeCopy,
               {AnsiString(command->ClassName()),
                IntToHex(static_cast<int64_t>(reinterpret_cast<uintptr_t>(command.get())), 8)});
    }
    bool read_only = false;
    copy->ExecSQL(true, true, read_only);
  }
  if (FResultType == bftUnknown) return;
  TVLRSQLParam* result = call_params == nullptr ? nullptr : call_params->GetParamByName(u"RESULT");
  if (result == nullptr) RaiseVLR(12117, SSfNoResultVariable, {FFunctionName});
  result_value->Assign(result, true);
  if (!result_value->IsNull() && result_value->DataType() != FResultType) result_value->Cast(FResultType);
  if (result_value->IsNull()) result_value->Clear(FResultType);
}

}  // namespace vlr
