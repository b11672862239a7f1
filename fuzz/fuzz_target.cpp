#include "fuzz/fuzz_target.h"

namespace {

// Filled during static initialisation, before any test runs.
std::vector<TFuzzTarget>& Registry() {
  static std::vector<TFuzzTarget> targets;
  return targets;
}

}  // namespace

bool RegisterFuzzTarget(const TFuzzTarget& target) {
  Registry().push_back(target);
  return true;
}

const std::vector<TFuzzTarget>& FuzzTargets() { return Registry(); }
