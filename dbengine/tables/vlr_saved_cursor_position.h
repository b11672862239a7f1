// A cursor's position (SavePositionTo) kept for the length of an operation:
// put back when the keeper goes, also after a failure, unless the
// operation dismissed it because the cursor is to stay where it got.
#pragma once

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/tables/vlr_cursor.h"

namespace vlr {

class TVLRSavedCursorPosition {
 public:
  explicit TVLRSavedCursorPosition(TVLRCursor& cursor) : FCursor(cursor) { cursor.SavePositionTo(FPosition); }
  ~TVLRSavedCursorPosition() {
    if (FRestore) {
      try {
        FCursor.RestorePosition(FPosition);
      } catch (const EVLRException&) {
        // The operation's own failure, if any, is the one to report.
      }
    }
  }
  TVLRSavedCursorPosition(const TVLRSavedCursorPosition&) = delete;
  TVLRSavedCursorPosition& operator=(const TVLRSavedCursorPosition&) = delete;

  // The cursor keeps the position it has when the keeper goes.
  void Dismiss() { FRestore = false; }

 private:
  TVLRCursor& FCursor;
  // On the stack: a memory-manager block for every search cost a heap round.
  uint8_t FPosition[kSavedPositionSize];
  bool FRestore = true;
};

}  // namespace vlr
