// The expressions layer's units in the engine's start-up and shut-down (see
// dbengine/foundation/vlr_engine_startup.h).
#pragma once

namespace vlr {

// Registers the SQL lexer's unit. Calling it again changes nothing.
void RegisterExpressionsEngineUnits();

}  // namespace vlr
