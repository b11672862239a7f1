// Raising the framework's database error: the message, prefixed with the
// name of the component it concerns ("Table1: ...") when it has one.
#pragma once

#include "platform/rtl/types.h"

class TComponent;

[[noreturn]] void DatabaseError(WideStringView message, const TComponent* component = nullptr);
