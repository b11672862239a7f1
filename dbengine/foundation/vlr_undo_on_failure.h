// A clean-up that runs when its scope is left unless dismissed first: the
// undo of a multi-step operation whose last step dismisses it on success.
// The clean-up runs in a destructor, so it must not raise.
#pragma once

#include <utility>

namespace vlr {

template <class Cleanup>
class TUndoOnFailure {
 public:
  explicit TUndoOnFailure(Cleanup cleanup) : FCleanup(std::move(cleanup)) {}
  ~TUndoOnFailure() {
    if (FArmed) FCleanup();
  }
  TUndoOnFailure(const TUndoOnFailure&) = delete;
  TUndoOnFailure& operator=(const TUndoOnFailure&) = delete;
  void Dismiss() { FArmed = false; }

 private:
  Cleanup FCleanup;
  bool FArmed = true;
};

}  // namespace vlr
