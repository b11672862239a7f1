// The framework's component: a named object with a Tag that may own other
// components and frees them with itself. Headless: nothing here draws.
//
// Ownership: a component created through CreateComponent belongs to the
// component it was created on; RemoveComponent hands it back to the caller.
// An owner frees its components last first.
//
// Notifications: when a component joins or leaves an owner, the owner's
// Notification hears of it (opInsert, opRemove), and the base Notification
// passes it on to every component the owner owns, down the whole ownership
// tree. A component that keeps a pointer to one it does not own asks it for
// FreeNotification and hears opRemove before that one goes.
//
// Component state: csLoading and csReading while the properties of a tree of
// components are being set as a stored form would set them (BeginLoading ..
// EndLoading, which then calls Loaded on each); csDesigning at design time;
// csDestroying once destruction has begun. A descendant whose destructor does
// work that asks for csDestroying calls Destroying() first, since the base
// destructor runs after it.
//
// Not thread-safe: components live on the UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/rtl/set.h"
#include "platform/rtl/types.h"

enum TComponentStateFlag : uint8_t { csLoading, csReading, csWriting, csDestroying, csDesigning };
using TComponentState = TSet<TComponentStateFlag>;

enum TOperation : uint8_t { opInsert, opRemove };

namespace component_list_counts {

// The searches of an owner's list of components this thread made, and the
// components it took over or detached one at a time
// (TComponent::ListSearches, SingleListChanges).
inline constinit thread_local int64_t tSearches = 0;
inline constinit thread_local int64_t tSingleChanges = 0;

}  // namespace component_list_counts

class TComponent {
 public:
  TComponent() = default;
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  // The framework's class name ("TButton"); what a component is, for views
  // of a form and for log lines.
  virtual const char* ClassName() const { return "TComponent"; }

  // Creates a component of type T owned by this one.
  template <class T, class... Args>
  T& CreateComponent(Args&&... args) {
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    T& result = *component;
    InsertComponent(std::move(component));
    return result;
  }
  // Takes over a component made elsewhere; this component's Notification
  // hears opInsert.
  void InsertComponent(std::unique_ptr<TComponent> component);
  // Detaches an owned component (after Notification opRemove) and gives it
  // to the caller; nullptr when this component does not own it.
  std::unique_ptr<TComponent> RemoveComponent(TComponent* component);
  // The searches of an owner's list RemoveComponent made on this thread to
  // find a component that is not the last one: a test seam.
  static int64_t ListSearches();
  // The components this thread's owners took over or detached one at a
  // time (InsertComponent, RemoveComponent): a test seam.
  static int64_t SingleListChanges();

  TComponent* GetOwner() const { return FOwner; }
  int32_t ComponentCount() const { return static_cast<int32_t>(FComponents.size()); }
  // REQUIRES: 0 <= index < ComponentCount(); otherwise EListError.
  TComponent* Components(int32_t index) const;
  // The owned component of that name (A to Z folded); nullptr when none.
  TComponent* FindComponent(WideStringView name) const;

  const WideString& GetName() const { return FName; }
  // Descendants that derive something from their name override this and
  // call the base, which stores it.
  virtual void SetName(WideStringView name);

  TComponentState ComponentState() const { return FComponentState; }
  // Marks this component and every component it owns as designed (or not).
  void SetDesigning(bool value);
  // Sets csDestroying on this component and every component it owns.
  void Destroying();

  // Property setting as a stored form does it: BeginLoading sets csLoading
  // and csReading on this component and every component it owns;
  // EndLoading clears csReading and calls Loaded on each, this one first,
  // then the owned ones in creation order.
  void BeginLoading();
  void EndLoading();
  // The base clears csLoading; descendants apply what they remembered
  // while reading, then call it.
  virtual void Loaded();

  // component will hear Notification(this, opRemove) before this one is
  // destroyed (and the other way round: the registration is mutual).
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);
  // The base forgets a removed component's free notification and passes
  // the notification on to every owned component.
  virtual void Notification(TComponent* component, TOperation operation);

  int32_t Tag = 0;

  // Whether nothing was set on this component since it was constructed: no
  // Tag, name or state, no owned components, no free notifications either
  // way. Freeing such a component, ownerless, tells no one anything.
  bool HasComponentDefaults() const {
    return Tag == 0 && FName.empty() && FComponentState.Empty() && FComponents.empty() && FFreeNotifies.empty();
  }

 protected:
  // A component that keeps no pointer to the other components of its owner
  // may stop hearing of their insertion and removal (it and the components
  // it owns): its owner then passes over it, so an owner of thousands of
  // such components (a dataset's fields) adds and removes each in constant
  // time. Free notifications reach it still.
  void SetHearsSiblings(bool value);

  // For an owner that sets a run of its last components aside and takes
  // it back (a dataset its fields): RemoveLastComponents detaches up to
  // count of the last owned components into into, in their order;
  // InsertComponents takes over the components of from, in their order,
  // and leaves it empty. Each is announced as RemoveComponent and
  // InsertComponent announce one (Notification opRemove, last first, while
  // it is still owned; opInsert once it is), with no search or shift of
  // the list. A notification that moves the component it announces ends
  // the removal after that one: the others stay owned. Returns how many
  // were detached. REQUIRES: room in into for count more, so that the
  // removal takes no memory.
  size_t RemoveLastComponents(size_t count, std::vector<std::unique_ptr<TComponent>>& into);
  void InsertComponents(std::vector<std::unique_ptr<TComponent>>& from);

 private:
  void EndReading();
  void CallLoaded();
  void ForgetFreeNotification(TComponent* component);

  TComponent* FOwner = nullptr;
  WideString FName;
  TComponentState FComponentState;
  std::vector<std::unique_ptr<TComponent>> FComponents;
  std::vector<TComponent*> FFreeNotifies;  // not owned; mutual
  bool FHearsSiblings = true;
  // How many owned components hear of the others.
  size_t FHearing = 0;
};
