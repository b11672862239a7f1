// The floating-point control word of the run-time library (Set8087CW).
//
// The word keeps the x87 layout: bits 0-5 mask the six exceptions (invalid,
// denormal, zero divide, overflow, underflow, precision), bits 8-9 the
// precision, bits 10-11 the rounding. What applies on this platform:
// - the rounding, through fesetround, for all floating-point code;
// - the exception masks are recorded only: this system never relies on
//   floating-point traps (operations check their operands and raise the
//   error themselves), so every exception stays masked whatever the word;
// - the precision is recorded only: SSE arithmetic has none to set.
// Get8087CW answers the word last set, which tests read.
#pragma once

#include <cstdint>

inline constexpr uint16_t kDefault8087CW = 0x1332;

void Set8087CW(uint16_t control_word);
uint16_t Get8087CW();
