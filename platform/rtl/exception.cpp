#include "exception.h"

#include <utility>

#include "text.h"

Exception::Exception(WideString message)
    : FMessage(std::move(message)), FUtf8(WideToUtf8(FMessage)) {}

void Exception::SetMessage(WideString message) {
  FMessage = std::move(message);
  FUtf8 = WideToUtf8(FMessage);
}
