/*
 * Swaps itself in as the search observer and appends each reported drive to FDrives under FMutex.
 * The replaced observer is kept but not called meanwhile, and the destructor puts it back, so
 * nested recorders must end in reverse order of their creation.
 */
#include "tests/dbengine/tables/support/vlr_search_recorder.h"

#include "platform/rtl/text.h"

namespace vlr::test_support {

TSearchRecorder::TSearchRecorder() {
  FPrevious = SetSearchObserver([this](const TVLRSearchDrive& drive) {
    std::lock_guard<std::mutex> lock(FMutex);
    FDrives.push_back(drive);
  });
}

TSearchRecorder::~TSearchRecorder() { SetSearchObserver(std::move(FPrevious)); }

std::vector<TVLRSearchDrive> TSearchRecorder::Drives() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FDrives;
}

std::vector<std::string> TSearchRecorder::Texts() const {
  std::vector<std::string> texts;
  // Drives locks and returns a copy, so the formatting runs without the mutex, which must not be
  // locked twice by one thread.
  for (const TVLRSearchDrive& drive : Drives()) texts.push_back(Text(drive));
  return texts;
}

void TSearchRecorder::Clear() {
  std::lock_guard<std::mutex> lock(FMutex);
  FDrives.clear();
}

std::string TSearchRecorder::Text(const TVLRSearchDrive& drive) {
  static const char* const kConditions[] = {"none", "=", "<", ">", "<=", ">="};
  std::string text = U8(drive.TableName) + ":";
  if (drive.Keys.empty()) return text + " scan";
  text += " " + (drive.Keys[0].IndexName.empty() ? std::to_string(drive.Keys[0].IndexID) : U8(drive.Keys[0].IndexName));
  for (const TVLRSearchDriveKey& key : drive.Keys) {
    text += " ";
    // The table follows the numeric order of the conditions; a value past scGreaterEqual is shown
    // as "none" instead of indexing beyond it.
    text += kConditions[key.Condition <= scGreaterEqual ? key.Condition : scNone];
  }
  return text;
}

}  // namespace vlr::test_support
