// The name a routine's text declares, replaced: a renamed routine's text
// declares its new name, so that it parses into a routine calls by that
// name find.
#pragma once

#include "platform/rtl/types.h"

namespace vlr {

// The text with the name after CREATE FUNCTION|PROCEDURE replaced by
// new_name, written as a plain word when the lexer reads it as one, else
// bracketed. A text whose header cannot be found comes back unchanged.
WideString ReplaceRoutineTextName(WideStringView text, WideStringView new_name);

}  // namespace vlr
