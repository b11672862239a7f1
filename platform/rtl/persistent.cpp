/*
 * Copying is dispatched twice: on the target's Assign, then on the source's AssignTo.
 */
#include "persistent.h"

#include "exception.h"
#include "format.h"

void TPersistent::Assign(const TPersistent& source) { source.AssignTo(*this); }

void TPersistent::AssignTo(TPersistent& dest) const {
  throw EConvertError(Format(SAssignError, {ClassName(), dest.ClassName()}));
}
