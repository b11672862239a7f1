/*
 * Holds an exception's message as wide text and a UTF-8 copy that what() returns without
 * converting.
 */
#include "exception.h"

#include <utility>

#include "format.h"
#include "text.h"

// FUtf8 reads FMessage, not the moved-from parameter, so FMessage must stay declared first.
Exception::Exception(WideString message)
    : FMessage(std::move(message)), FUtf8(WideToUtf8(FMessage)) {}

void Exception::SetMessage(WideString message) {
  FMessage = std::move(message);
  FUtf8 = WideToUtf8(FMessage);
}

WideString ExceptionMessage(const std::exception& error) {
  if (const auto* own = dynamic_cast<const Exception*>(&error)) return own->Message();
  return Utf8ToWide(error.what());
}

void CheckListIndex(int32_t index, int32_t count) {
  if (index < 0 || index >= count) throw EListError(Format(WideStringView(SListIndexError), {index}));
}
