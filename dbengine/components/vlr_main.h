// The main components' unit: the engine's version text and the order of the
// layer's shut-down.
#pragma once

#include <functional>

#include "platform/rtl/types.h"

namespace vlr {

// The engine's version with two decimals and "." whatever the locale, then
// a blank: "6.00 ". Reads no format settings, so it is safe beside threads
// that format numbers.
WideString GetEngineVersionText();

// The main components' shut-down step, in its order:
//   1. free_session_list (when given) frees the session list with its
//      session components, whose database components close and disconnect
//      their local sessions from the database objects;
//   2. every database object this layer owns goes ("MEMORY", "TEMP" and the
//      in-memory databases sessions made; one already freed is not freed
//      again).
// The main components' shut-down step runs it with FreeSessionList; a
// second run finds nothing left.
// The engine registry releases the memory manager the step holds after it.
// REQUIRES: called from the engine's shut-down, after every other user of
// this layer has ended.
void FinalizeMainComponents(const std::function<void()>& free_session_list);

}  // namespace vlr
