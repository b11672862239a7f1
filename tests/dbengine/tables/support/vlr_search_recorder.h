// Records what drives each search of the table objects while it lives: the
// index and condition of the key conditions an index scan follows, or that
// the table is scanned (the search observer of vlr_table_search.h).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "dbengine/tables/vlr_table_search.h"

namespace vlr::test_support {

class TSearchRecorder {
 public:
  // Installs itself; the observer it replaces comes back when it goes.
  TSearchRecorder();
  ~TSearchRecorder();
  TSearchRecorder(const TSearchRecorder&) = delete;
  TSearchRecorder& operator=(const TSearchRecorder&) = delete;

  std::vector<TVLRSearchDrive> Drives() const;
  // Each search as "table: scan", "table: index =" or, for a range,
  // "table: index >= <".
  std::vector<std::string> Texts() const;
  void Clear();

  static std::string Text(const TVLRSearchDrive& drive);

 private:
  mutable std::mutex FMutex;
  std::vector<TVLRSearchDrive> FDrives;
  TVLRSearchObserver FPrevious;
};

}  // namespace vlr::test_support
