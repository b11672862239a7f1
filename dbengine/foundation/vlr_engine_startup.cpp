/*
 * Holds a table of steps keyed by engine unit, runs them in key order and unwinds them in reverse.
 * StartEngine works on a copy of the table and moves each step that succeeded to the running list,
 * which ShutDown consumes both after a failed start and in StopEngine. The table and the run state
 * have separate locks, so a step may register units while the engine starts. A step must not call
 * StartEngine, StopEngine or EngineStarted, because its thread already holds run_lock.
 */
#include "vlr_engine_startup.h"

#include <exception>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "vlr_constants.h"
#include "vlr_engine_settings.h"
#include "vlr_field_types.h"
#include "vlr_memory_manager.h"

namespace vlr {

namespace {

struct TNamedSteps {
  std::string Name;
  TVLREngineUnitSteps Steps;
};

// Units in link order; within a unit, steps in registration order.
using TStepTable = std::map<TVLREngineUnit, std::vector<TNamedSteps>>;

void AddSteps(TStepTable& table, TVLREngineUnit unit, const std::string& name, TVLREngineUnitSteps steps) {
  std::vector<TNamedSteps>& slot = table[unit];
  for (TNamedSteps& entry : slot) {
    if (entry.Name == name) {
      // The entry keeps its place in the order. Names are compared within one unit only, so the
      // same name under two units makes two entries.
      entry.Steps = std::move(steps);
      return;
    }
  }
  slot.push_back({name, std::move(steps)});
}

TVLREngineUnitSteps Acquiring(std::function<void()> start_up = {}) {
  TVLREngineUnitSteps steps;
  steps.AcquiresMemoryManager = true;
  steps.StartUp = std::move(start_up);
  return steps;
}

void AddFoundationSteps(TStepTable& table) {
  using U = TVLREngineUnit;
  AddSteps(table, U::Memory, "memory", Acquiring([] { SetProcessMessagesInterval(0); }));
  // Called for its side effect: the CRC table is built now instead of at the first look-up of a
  // type name.
  AddSteps(table, U::TypeTables, "type tables", Acquiring([] { SQLFieldTypeNameCRCs(); }));
  AddSteps(table, U::ValueSizes, "value sizes", Acquiring());
  AddSteps(table, U::Values, "values", Acquiring());
  AddSteps(table, U::Types, "types", Acquiring());
  // Built without Acquiring, so this step takes no reference on the memory manager. Its resets run
  // at every start, which clears flags left by an earlier run in the same process.
  TVLREngineUnitSteps constants;
  constants.StartUp = [] {
    InitConstantsUnit();
    ResetEncryptionInUse();
    SetDesignMode(false);
  };
  AddSteps(table, U::Constants, "constants", std::move(constants));
  AddSteps(table, U::AfterConstants, "after constants", Acquiring());
}

struct TEngineRegistry {
  std::mutex table_lock;  // guards table
  TStepTable table;
  std::mutex run_lock;  // serializes StartEngine and StopEngine; guards the rest
  bool started = false;
  std::vector<TVLREngineUnitSteps> running;  // started steps, in start order

  TEngineRegistry() { AddFoundationSteps(table); }
};

TEngineRegistry& Registry() {
  // Created on the first call, so a unit can register itself even while static objects of other
  // files are still being initialised.
  static TEngineRegistry registry;
  return registry;
}

// Returns copies so that the steps run without table_lock and a registration made meanwhile cannot
// disturb the list being walked.
std::vector<TVLREngineUnitSteps> StepsInOrder(TEngineRegistry& registry) {
  std::lock_guard<std::mutex> guard(registry.table_lock);
  std::vector<TVLREngineUnitSteps> steps;
  for (const auto& [unit, slot] : registry.table) {
    for (const TNamedSteps& entry : slot) steps.push_back(entry.Steps);
  }
  return steps;
}

// Shuts down `running` in reverse; returns the first failure.
std::exception_ptr ShutDown(std::vector<TVLREngineUnitSteps>& running) {
  std::exception_ptr first_failure;
  while (!running.empty()) {
    // Taken off the list before it runs, so a step that raises is not tried again and the list
    // ends up empty in every case.
    const TVLREngineUnitSteps steps = std::move(running.back());
    running.pop_back();
    try {
      if (steps.ShutDown) steps.ShutDown();
    } catch (...) {
      // Later units must still release what they hold; the failure is
      // raised once all of them have run.
      if (!first_failure) first_failure = std::current_exception();
    }
    // Done even when the step raised, to balance the one acquisition made in StartEngine.
    if (steps.AcquiresMemoryManager) ReleaseMemoryManager();
  }
  return first_failure;
}

}  // namespace

void RegisterEngineUnit(TVLREngineUnit unit, const std::string& name, TVLREngineUnitSteps steps) {
  TEngineRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.table_lock);
  AddSteps(registry.table, unit, name, std::move(steps));
}

void StartEngine() {
  TEngineRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.run_lock);
  if (registry.started) return;
  for (TVLREngineUnitSteps& steps : StepsInOrder(registry)) {
    if (steps.AcquiresMemoryManager) AcquireMemoryManager();
    try {
      if (steps.StartUp) steps.StartUp();
    } catch (...) {
      // The failing unit is not in the running list yet, so its own reference is given back here;
      // ShutDown covers the units before it.
      if (steps.AcquiresMemoryManager) ReleaseMemoryManager();
      ShutDown(registry.running);  // the start-up failure is the one to report
      throw;
    }
    registry.running.push_back(std::move(steps));
  }
  registry.started = true;
}

void StopEngine() {
  TEngineRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.run_lock);
  if (!registry.started) return;
  // Cleared before the steps run, so the engine counts as stopped even if one raises and can be
  // started again.
  registry.started = false;
  if (std::exception_ptr failure = ShutDown(registry.running)) std::rethrow_exception(failure);
}

bool EngineStarted() {
  TEngineRegistry& registry = Registry();
  // Waits for a start or stop in progress on another thread, so the answer is never a
  // half-finished state.
  std::lock_guard<std::mutex> guard(registry.run_lock);
  return registry.started;
}

}  // namespace vlr
