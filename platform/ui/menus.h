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

 private:
  std::unique_ptr<TMenuItem> FItems;
};
