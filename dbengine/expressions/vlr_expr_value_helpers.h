// Small operations on values that several function nodes share.
#pragma once

#include "dbengine/foundation/vlr_variant.h"

namespace vlr {

// value becomes a copy of source, never cut by a text limit value kept from
// an earlier use (its own limit is 0 afterwards unless source has one).
void CopyValue(TVLRVariant& value, const TVLRVariant& source);

// Casts value to type; a text result longer than the value's MaxStrLen
// (when above 0) is then cut to that many characters, whatever type the
// value had before.
void CastWithTextLimit(TVLRVariant& value, TVLRBaseFieldType type);

}  // namespace vlr
