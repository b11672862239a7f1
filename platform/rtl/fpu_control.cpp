#include "platform/rtl/fpu_control.h"

#include <atomic>
#include <cfenv>

namespace {

std::atomic<uint16_t> g_control_word{kDefault8087CW};

int RoundingMode(uint16_t control_word) {
  switch ((control_word >> 10) & 3) {
    case 0: return FE_TONEAREST;
    case 1: return FE_DOWNWARD;
    case 2: return FE_UPWARD;
    default: return FE_TOWARDZERO;
  }
}

}  // namespace

void Set8087CW(uint16_t control_word) {
  g_control_word = control_word;
  std::fesetround(RoundingMode(control_word));
  // Traps are never enabled here (see the header); with the default
  // environment every exception is already masked.
}

uint16_t Get8087CW() { return g_control_word; }
