/*
 * Keeps a menu item's FParent and its parent's FItems in agreement, and lets a popup menu record
 * where it was shown.
 */
#include "menus.h"

#include <algorithm>

#include "platform/rtl/exception.h"

TMenuItem::~TMenuItem() {
  if (FParent) FParent->Remove(this);
  for (TMenuItem* item : FItems) item->FParent = nullptr;
}

void TMenuItem::Add(TMenuItem* item) {
  if (!item || item == this) return;
  // Leaving the old parent first keeps an item from being listed twice; adding it again to the
  // same parent moves it to the end.
  if (item->FParent) item->FParent->Remove(item);
  item->FParent = this;
  FItems.push_back(item);
}

void TMenuItem::Remove(TMenuItem* item) {
  auto it = std::find(FItems.begin(), FItems.end(), item);
  if (it == FItems.end()) return;
  FItems.erase(it);
  item->FParent = nullptr;
}

TMenuItem* TMenuItem::Items(int32_t index) const {
  CheckListIndex(index, Count());
  return FItems[static_cast<size_t>(index)];
}

void TPopupMenu::Popup(int32_t x, int32_t y) {
  ++PopupCount;
  PopupX = x;
  PopupY = y;
}
