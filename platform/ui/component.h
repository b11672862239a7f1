// The framework's component: a named object with a Tag that may own other
// components and frees them with itself. Headless: nothing here draws.
//
// Ownership: a component created through CreateComponent belongs to the
// component it was created on; RemoveComponent hands it back to the caller.
// Not thread-safe: components live on the UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/rtl/types.h"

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
  // Takes over a component made elsewhere.
  void InsertComponent(std::unique_ptr<TComponent> component);
  // Detaches an owned component and gives it to the caller; nullptr when
  // this component does not own it.
  std::unique_ptr<TComponent> RemoveComponent(TComponent* component);

  TComponent* GetOwner() const { return FOwner; }
  int32_t ComponentCount() const { return static_cast<int32_t>(FComponents.size()); }
  // REQUIRES: 0 <= index < ComponentCount(); otherwise EListError.
  TComponent* Components(int32_t index) const;
  // The owned component of that name (A to Z folded); nullptr when none.
  TComponent* FindComponent(WideStringView name) const;

  WideString Name;
  int32_t Tag = 0;

 private:
  TComponent* FOwner = nullptr;
  std::vector<std::unique_ptr<TComponent>> FComponents;
};
