/*
 * Adds the prefix only when there is a component with a non-empty name, then throws EDatabaseError
 * in either case.
 */
#include "platform/db/database_error.h"

#include "platform/rtl/exception.h"
#include "platform/ui/component.h"

void DatabaseError(WideStringView message, const TComponent* component) {
  if (component != nullptr && !component->GetName().empty()) {
    throw EDatabaseError(component->GetName() + u": " + WideString(message));
  }
  throw EDatabaseError(WideString(message));
}
