/*
 * Keeps cursor handles in a list searched from the front, where the kind of name, number or text,
 * is part of the key and decides which field is compared.
 */
#include "flash-host/saved_cursors.h"

bool TSavedCursors::Find(HINSTANCE instance, const char* name, HCURSOR& cursor) const {
  // Settled first because a numeric name is no readable pointer and must not reach the text
  // comparison.
  const bool by_text = !IsIntResource(name);
  std::lock_guard guard(m_cs);
  for (const auto& saved : FSavedCursors) {
    if (saved->hInstance != instance || saved->bString != by_text) continue;
    if (by_text ? saved->strResName != name : saved->nResId != ResourceId(name)) continue;
    // A zero handle in the first match ends the search as a miss.
    if (saved->hCur == 0) return false;
    cursor = saved->hCur;
    return true;
  }
  return false;
}

void TSavedCursors::Add(HCURSOR cursor, HINSTANCE instance, const char* name) {
  auto saved = std::make_unique<TSavedCursor>();
  saved->hCur = cursor;
  saved->hInstance = instance;
  saved->bString = !IsIntResource(name);
  if (saved->bString) {
    saved->strResName = name;
  } else {
    saved->nResId = ResourceId(name);
  }
  std::lock_guard guard(m_cs);
  FSavedCursors.push_back(std::move(saved));
}

size_t TSavedCursors::Count() const {
  std::lock_guard guard(m_cs);
  return FSavedCursors.size();
}
