#include "db_engine_error.h"

#include "platform/rtl/format.h"

EDBEngineError::EDBEngineError(WideString message, std::vector<TDBError> errors)
    : EDatabaseError(std::move(message)), FErrors(std::move(errors)) {}

const TDBError& EDBEngineError::Errors(int32_t index) const {
  if (index < 0 || index >= ErrorCount()) throw EListError(Format(SListIndexError, {index}));
  return FErrors[static_cast<size_t>(index)];
}
