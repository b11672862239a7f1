// TSavedCursors: the cursor cache of the LoadCursorA substitute. An entry
// keeps the handle made for an instance and a cursor name (a number or a
// text); handles are never destroyed by the cache.
//
// Thread safety: Find and Add each hold the cache's lock.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/flash/win32_types.h"
#include "platform/rtl/types.h"

struct TSavedCursor {
  HCURSOR hCur = 0;
  HINSTANCE hInstance = 0;
  bool bString = false;     // the name was a text
  uint16_t nResId = 0;      // the number, when not a text
  AnsiString strResName;    // the text
};

class TSavedCursors {
 public:
  // The handle of the first entry for the instance and name, when it is
  // not 0. name is a text or a number below 0x10000.
  bool Find(HINSTANCE instance, const char* name, HCURSOR& cursor) const;
  void Add(HCURSOR cursor, HINSTANCE instance, const char* name);
  size_t Count() const;

 private:
  mutable std::mutex m_cs;
  std::vector<std::unique_ptr<TSavedCursor>> FSavedCursors;
};
