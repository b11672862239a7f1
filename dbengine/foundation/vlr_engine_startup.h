// The engine's start-up and shut-down: one explicit, ordered registry of the
// steps of the engine's units. StartEngine runs the registered start-up steps
// in the units' link order, StopEngine the shut-down steps in reverse. Nothing
// depends on the order in which static objects of different files are
// initialised: a layer registers its units by calling RegisterEngineUnit
// (each layer offers one function that registers all of its units), and the
// program calls those functions, then StartEngine, and StopEngine at the end.
//
// The foundation's own units are registered from the start:
//   memory        acquires the memory manager; ProcessMessagesInterval := 0
//   type tables   acquires; builds the SQL type names' CRCs
//   value sizes   acquires
//   values        acquires
//   types         acquires (the internal-file compression threshold is a
//                 constant)
//   constants     builds the reserved-word CRCs, the longest table-operation
//                 name and the file signature; EncryptionInUse := false;
//                 DesignMode := false
//   after the constants: acquires
// The date format's names are constants, so the date-format unit has no step.
//
// Higher layers fill their slots: the codec layer (class registry,
// compression, crypto parameters), the SQL lexer (its text constants), the
// storage layer (pages: the page unit's global lock at start-up; at shut-down
// it stops the cache-manager thread), the tables, expressions and stored
// functions, and the main components (the database list with "MEMORY" and
// "TEMP", the session list with the session "Default"). With every unit
// registered, 20 of them acquire the memory manager.
//
// Thread safety: registration may come from any thread; StartEngine and
// StopEngine are meant for the main thread before and after the program's
// main part, and serialize with each other.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vlr {

// The engine's units in link order: start-up runs them top to bottom,
// shut-down bottom to top.
enum class TVLREngineUnit : uint8_t {
  CRC,                 // codecs: frees its CRC tables at shut-down
  CodecUtilities,      // codecs: the string-format registry
  RandomGenerator,     // codecs: releases the process-wide generator
  CodecClassRegistry,  // codecs: the list of codec classes
  Memory,              // foundation
  TypeTables,          // foundation
  Compression,         // codecs: the temporary-files folder
  ValueSizes,          // foundation
  Values,              // foundation
  SQLLexer,            // SQL processor: the lexer's text constants
  CryptoParameters,    // codecs
  StoredFunctions,     // expressions and stored routines
  MemoryEngine,        // tables
  TemporaryEngine,     // tables
  DatabaseFile,        // storage
  DiskEngine,          // tables
  LocalEngine,         // sessions
  BTree,               // storage
  Pages,               // storage: global lock, cache-manager thread
  BaseEngine,          // tables
  BaseClasses,         // tables
  DateFormat,          // foundation (nothing to do)
  Expressions,         // expressions
  Types,               // foundation
  Constants,           // foundation
  AfterConstants,      // foundation
  MainComponents,      // components: databases, session list, "Default"
};

struct TVLREngineUnitSteps {
  // The registry acquires the memory manager before StartUp and releases it
  // after ShutDown.
  bool AcquiresMemoryManager = false;
  std::function<void()> StartUp;   // may be empty
  std::function<void()> ShutDown;  // may be empty
};

// Adds the steps to the unit under `name`, after the unit's other steps;
// registering a name again replaces its steps in place. Takes effect at the
// next StartEngine.
void RegisterEngineUnit(TVLREngineUnit unit, const std::string& name, TVLREngineUnitSteps steps);

// Runs every start-up step in order. When a step raises, the units started
// so far are shut down in reverse and the failure propagates. Does nothing
// while the engine runs.
void StartEngine();
// Runs the shut-down steps of what StartEngine started, in reverse. Every
// step runs even when an earlier one raises; the first failure propagates
// afterwards. Does nothing while the engine is stopped.
void StopEngine();
bool EngineStarted();

}  // namespace vlr
