// The data-access framework's database-engine error: a database error that
// carries the list of errors the engine reported, innermost last.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/exception.h"

// One error of the engine's list (codes in the engine's own numbering).
struct TDBError {
  int32_t ErrorCode = 0;
  int32_t SubCode = 0;
  int32_t NativeError = 0;
  int32_t Category = 0;
  WideString Message;
};

class EDBEngineError : public EDatabaseError {
 public:
  explicit EDBEngineError(WideString message, std::vector<TDBError> errors = {});
  const char* ClassName() const override { return "EDBEngineError"; }

  int32_t ErrorCount() const { return static_cast<int32_t>(FErrors.size()); }
  // Raises EListError "List index out of bounds (%d)" outside 0 .. ErrorCount() - 1.
  const TDBError& Errors(int32_t index) const;
  void AddError(TDBError error) { FErrors.push_back(std::move(error)); }

 private:
  std::vector<TDBError> FErrors;
};
