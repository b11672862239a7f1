/*
 * Keeps a tree of components in which an owner holds its children in FComponents and frees them,
 * and tells interested components when others come or go. Inserting lists a component before
 * announcing it; removing announces it while it is still listed. The news reaches children flagged
 * FHearsSiblings, which FHearing counts so that the walk is skipped at zero. FreeNotification
 * links two components outside ownership and is recorded on both sides, so whichever dies first is
 * forgotten by the other. Designing, loading and destroying states are passed down the tree.
 */
#include "platform/ui/component.h"

#include <algorithm>

#include "platform/rtl/exception.h"
#include "platform/rtl/sysutils.h"

TComponent::~TComponent() {
  Destroying();
  // Whoever keeps a pointer to this component forgets it now.
  while (!FFreeNotifies.empty()) {
    // The link is dropped on both sides before the other component is told, and the list is read
    // afresh each turn, since a handler may change it.
    TComponent* other = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    other->ForgetFreeNotification(this);
    other->Notification(this, opRemove);
  }
  // Later components may refer to earlier ones (a control to its parent, a
  // dataset to its database): free them in reverse order of creation, each
  // removal announced to the ones that remain.
  while (!FComponents.empty()) {
    TComponent* last = FComponents.back().get();
    if (last->FHearsSiblings) --FHearing;
    for (size_t i = 0; FHearing > 0 && i + 1 < FComponents.size(); ++i) {
      if (FComponents[i]->FHearsSiblings) FComponents[i]->Notification(last, opRemove);
    }
    // Taken off the list and cleared of its owner first; its destructor runs at the end of this
    // turn.
    std::unique_ptr<TComponent> doomed = std::move(FComponents.back());
    FComponents.pop_back();
    doomed->FOwner = nullptr;
  }
}

void TComponent::InsertComponent(std::unique_ptr<TComponent> component) {
  if (!component) return;
  ++component_list_counts::tSingleChanges;
  TComponent* inserted = component.get();
  FComponents.push_back(std::move(component));
  inserted->FOwner = this;
  if (inserted->FHearsSiblings) ++FHearing;
  Notification(inserted, opInsert);
}

// Counts only lookups that missed the last place: removing from the middle adds two, one before
// and one after the notification, if handlers leave the list alone.
int64_t TComponent::ListSearches() { return component_list_counts::tSearches; }

int64_t TComponent::SingleListChanges() { return component_list_counts::tSingleChanges; }

// Hands ownership to the caller, who frees the component by dropping the result. Null means it was
// not in the list or a handler took it out.
std::unique_ptr<TComponent> TComponent::RemoveComponent(TComponent* component) {
  // The latest components are the likeliest to go first: the last one is
  // taken without a search, any other found from the back.
  auto owned = [&] {
    if (!FComponents.empty() && FComponents.back().get() == component) return std::prev(FComponents.end());
    ++component_list_counts::tSearches;
    auto it = std::find_if(FComponents.rbegin(), FComponents.rend(), [&](const auto& c) { return c.get() == component; });
    return it == FComponents.rend() ? FComponents.end() : std::prev(it.base());
  };
  if (owned() == FComponents.end()) return nullptr;
  ++component_list_counts::tSingleChanges;
  Notification(component, opRemove);
  auto it = owned();  // a notification may have changed the list
  if (it == FComponents.end()) return nullptr;
  std::unique_ptr<TComponent> result = std::move(*it);
  FComponents.erase(it);
  result->FOwner = nullptr;
  if (result->FHearsSiblings) --FHearing;
  return result;
}

// Takes up to count components off the end and appends them in list order: from A B C D with count
// 2, D then C are taken and the reverse gives C D. Returns how many were added.
size_t TComponent::RemoveLastComponents(size_t count, std::vector<std::unique_ptr<TComponent>>& into) {
  const size_t first = into.size();
  bool moved_on = false;
  while (into.size() - first < count && !FComponents.empty() && !moved_on) {
    TComponent* last = FComponents.back().get();
    Notification(last, opRemove);
    auto it = std::prev(FComponents.end());
    // A handler changed the tail. The component may be gone by now, so only its address is
    // compared; the batch ends here, even short of count.
    if (FComponents.empty() || FComponents.back().get() != last) {
      // As RemoveComponent: the component goes from where it is now.
      moved_on = true;
      it = std::find_if(FComponents.begin(), FComponents.end(), [&](const auto& c) { return c.get() == last; });
      if (it == FComponents.end()) break;
    }
    into.push_back(std::move(*it));
    FComponents.erase(it);
    last->FOwner = nullptr;
    if (last->FHearsSiblings) --FHearing;
  }
  std::reverse(into.begin() + static_cast<std::ptrdiff_t>(first), into.end());
  return into.size() - first;
}

// Each component is announced before the next is added, so in a batch of A and B, A can hear of B
// but not B of A. SingleListChanges leaves batches out.
void TComponent::InsertComponents(std::vector<std::unique_ptr<TComponent>>& from) {
  FComponents.reserve(FComponents.size() + from.size());
  for (std::unique_ptr<TComponent>& component : from) {
    if (!component) continue;
    TComponent* inserted = component.get();
    FComponents.push_back(std::move(component));
    inserted->FOwner = this;
    if (inserted->FHearsSiblings) ++FHearing;
    Notification(inserted, opInsert);
  }
  from.clear();
}

TComponent* TComponent::Components(int32_t index) const {
  CheckListIndex(index, ComponentCount());
  return FComponents[static_cast<size_t>(index)].get();
}

TComponent* TComponent::FindComponent(WideStringView name) const {
  // Without this an empty name would match the first unnamed component.
  if (name.empty()) return nullptr;
  for (const auto& component : FComponents) {
    if (SameText(component->FName, name)) return component.get();
  }
  return nullptr;
}

void TComponent::SetName(WideStringView name) { FName = WideString(name); }

void TComponent::SetDesigning(bool value) {
  if (value) {
    FComponentState.Include(csDesigning);
  } else {
    FComponentState.Exclude(csDesigning);
  }
  for (const auto& component : FComponents) component->SetDesigning(value);
}

void TComponent::Destroying() {
  // Spares a repeated walk of the subtree when each child's own destructor calls this again.
  if (FComponentState.Contains(csDestroying)) return;
  FComponentState.Include(csDestroying);
  for (const auto& component : FComponents) component->Destroying();
}

void TComponent::BeginLoading() {
  FComponentState.Include(csLoading).Include(csReading);
  for (const auto& component : FComponents) component->BeginLoading();
}

void TComponent::EndLoading() {
  // Clears csReading in the whole tree before the first Loaded runs.
  EndReading();
  CallLoaded();
}

void TComponent::EndReading() {
  FComponentState.Exclude(csReading);
  for (const auto& component : FComponents) component->EndReading();
}

void TComponent::CallLoaded() {
  if (FComponentState.Contains(csLoading)) Loaded();
  // Loaded may create or free components: walk by index.
  for (size_t i = 0; i < FComponents.size(); ++i) FComponents[i]->CallLoaded();
}

// Until this runs csLoading stays set, and another CallLoaded would call Loaded again.
void TComponent::Loaded() { FComponentState.Exclude(csLoading); }

void TComponent::FreeNotification(TComponent* component) {
  if (component == nullptr || component == this) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component) == FFreeNotifies.end()) {
    FFreeNotifies.push_back(component);
  }
  if (std::find(component->FFreeNotifies.begin(), component->FFreeNotifies.end(), this) ==
      component->FFreeNotifies.end()) {
    component->FFreeNotifies.push_back(this);
  }
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (component == nullptr) return;
  ForgetFreeNotification(component);
  component->ForgetFreeNotification(this);
}

void TComponent::ForgetFreeNotification(TComponent* component) {
  if (FFreeNotifies.empty()) return;
  FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), component), FFreeNotifies.end());
}

void TComponent::SetHearsSiblings(bool value) {
  // A repeated value must not be counted twice. A component without an owner is counted when it is
  // inserted.
  if (value == FHearsSiblings) return;
  FHearsSiblings = value;
  if (FOwner == nullptr) return;
  if (value) {
    ++FOwner->FHearing;
  } else {
    --FOwner->FHearing;
  }
}

// Goes down only through children that hear siblings. The subject itself, while still listed, can
// be among them.
void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove) RemoveFreeNotification(component);
  // A handler may free components: walk by index.
  for (size_t i = 0; FHearing > 0 && i < FComponents.size(); ++i) {
    if (FComponents[i]->FHearsSiblings) FComponents[i]->Notification(component, operation);
  }
}
