// The expressions layer's units in the engine's start-up and shut-down (see
// dbengine/foundation/vlr_engine_startup.h).
#pragma once

namespace vlr {

// Registers the SQL lexer's unit and the expressions unit, which installs
// the expression factory (vlr_engine_factories.h) while the engine runs.
// Calling it again changes nothing.
void RegisterExpressionsEngineUnits();

}  // namespace vlr
