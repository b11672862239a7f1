/*
 * Takes over the message and the list by move; Errors checks the index while it is still signed,
 * before the cast.
 */
#include "db_engine_error.h"

EDBEngineError::EDBEngineError(WideString message, std::vector<TDBError> errors)
    : EDatabaseError(std::move(message)), FErrors(std::move(errors)) {}

const TDBError& EDBEngineError::Errors(int32_t index) const {
  CheckListIndex(index, ErrorCount());
  return FErrors[static_cast<size_t>(index)];
}
