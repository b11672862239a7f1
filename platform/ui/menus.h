// Menus: menu items form a tree below a main menu's root item. A menu item
// is a component (its owner frees it); its parent item only lists it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "component.h"

class TMenuItem : public TComponent {
 public:
  TMenuItem() = default;
  ~TMenuItem() override;
  const char* ClassName() const override { return "TMenuItem"; }

  // Appends a sub-item (not owned); it leaves its former parent item.
  void Add(TMenuItem* item);
  void Remove(TMenuItem* item);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // REQUIRES: 0 <= index < Count(); otherwise EListError.
  TMenuItem* Items(int32_t index) const;
  TMenuItem* GetParent() const { return FParent; }

  WideString Caption;
  WideString Hint;
  bool Visible = true;
  bool Enabled = true;
  // The menu group of a top-level item, for merging with the menus of an
  // object activated in place (the container's groups are 0, 2 and 4).
  uint8_t GroupIndex = 0;

 private:
  TMenuItem* FParent = nullptr;
  std::vector<TMenuItem*> FItems;  // not owned
};

// A form's main menu; its top-level items are the sub-items of Items().
class TMainMenu : public TComponent {
 public:
  TMainMenu() : FItems(std::make_unique<TMenuItem>()) {}
  const char* ClassName() const override { return "TMainMenu"; }
  TMenuItem& Items() const { return *FItems; }

  // The window the menu bar belongs to (its form's), 0 headless without one.
  uintptr_t WindowHandle = 0;
  // The shared menu of an object active in place that the bar shows instead
  // of its own items; 0 when none.
  uintptr_t Ole2MenuHandle = 0;

 private:
  std::unique_ptr<TMenuItem> FItems;
};

// A context menu. Headless, showing it records where it was shown.
class TPopupMenu : public TComponent {
 public:
  TPopupMenu() : FItems(std::make_unique<TMenuItem>()) {}
  const char* ClassName() const override { return "TPopupMenu"; }
  TMenuItem& Items() const { return *FItems; }

  // Shows the menu at a point of the screen.
  void Popup(int32_t x, int32_t y);

  int32_t PopupCount = 0;
  int32_t PopupX = 0;
  int32_t PopupY = 0;

 private:
  std::unique_ptr<TMenuItem> FItems;
};
