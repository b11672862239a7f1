// TVLRInstalledHook: the slot of one hook or factory that a higher layer
// installs at start-up and a lower one calls (the table layer's factories,
// the expression parser's hooks, the search observer). Installing returns
// the function replaced; a caller takes a copy and calls it outside the
// lock, so the function may be replaced meanwhile.
//
// Thread safety: any thread may install, copy or ask; Installed() takes no
// lock, for a hot path that does nothing while the slot is empty.
#pragma once

#include <atomic>
#include <mutex>
#include <utility>

namespace vlr {

template <class Function>
class TVLRInstalledHook {
 public:
  // Installs function (an empty one uninstalls); the one it replaces.
  Function Exchange(Function function) {
    std::lock_guard<std::mutex> guard(FLock);
    std::swap(FFunction, function);
    FInstalled.store(static_cast<bool>(FFunction));
    return function;
  }
  // A copy of the installed function, empty when none is.
  Function Get() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FFunction;
  }
  bool Installed() const { return FInstalled.load(); }

 private:
  mutable std::mutex FLock;
  Function FFunction;  // guarded by FLock
  std::atomic<bool> FInstalled{false};
};

}  // namespace vlr
