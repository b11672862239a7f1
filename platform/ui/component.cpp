#include "component.h"

#include "platform/rtl/exception.h"
#include "platform/rtl/sysutils.h"

TComponent::~TComponent() {
  // Later components may refer to earlier ones (a control to its parent):
  // free them in reverse order of creation.
  while (!FComponents.empty()) FComponents.pop_back();
}

void TComponent::InsertComponent(std::unique_ptr<TComponent> component) {
  if (!component) return;
  component->FOwner = this;
  FComponents.push_back(std::move(component));
}

std::unique_ptr<TComponent> TComponent::RemoveComponent(TComponent* component) {
  for (auto it = FComponents.begin(); it != FComponents.end(); ++it) {
    if (it->get() != component) continue;
    std::unique_ptr<TComponent> result = std::move(*it);
    FComponents.erase(it);
    result->FOwner = nullptr;
    return result;
  }
  return nullptr;
}

TComponent* TComponent::Components(int32_t index) const {
  CheckListIndex(index, ComponentCount());
  return FComponents[static_cast<size_t>(index)].get();
}

TComponent* TComponent::FindComponent(WideStringView name) const {
  if (name.empty()) return nullptr;
  for (const auto& component : FComponents) {
    if (SameText(component->Name, name)) return component.get();
  }
  return nullptr;
}
