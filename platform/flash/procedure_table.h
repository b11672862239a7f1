// Procedure addresses of the stand-in world: the 32-bit values that fill the
// import slots of a mapped 32-bit image and that GetProcAddress answers.
//
// A 64-bit process cannot store its own function pointers in 32-bit slots,
// so every procedure that the system modules or the host hand out gets a
// 32-bit address here, together with its C++ function and type. Whoever
// holds an address can ask for the function back with the type it expects
// (ProcedureTarget); a procedure registered without code (one whose
// behaviour this platform does not provide) has an address only.
//
// Addresses are handed out once per function and never reused; they lie in
// a range no mapping of this platform uses (from 0xF0000000 up) and are
// never 0.
//
// Thread safety: all functions may be called from any thread.
#pragma once

#include <typeinfo>

#include "platform/flash/win32_types.h"
#include "platform/rtl/types.h"

using TUntypedProcedure = void (*)();

struct TProcedureEntry {
  AnsiString Name;
  const std::type_info* Type = nullptr;  // nullptr: address only
  TUntypedProcedure Target = nullptr;
};

// The address of a function: the same function of the same type always
// gets the same address; name is what it is known as.
FARPROC RegisterProcedure(AnsiStringView name, const std::type_info& type, TUntypedProcedure target);
// A new address for a procedure without code.
FARPROC RegisterForeignProcedure(AnsiStringView name);
// The entry behind an address; false when the address was never handed out.
bool FindProcedure(FARPROC address, TProcedureEntry& entry);

template <class F>
FARPROC ProcedureAddress(AnsiStringView name, F* function) {
  return RegisterProcedure(name, typeid(F*), reinterpret_cast<TUntypedProcedure>(function));
}

// The function behind an address when it has type F; nullptr otherwise.
template <class F>
F* ProcedureTarget(FARPROC address) {
  TProcedureEntry entry;
  if (!FindProcedure(address, entry) || entry.Type == nullptr || *entry.Type != typeid(F*)) return nullptr;
  return reinterpret_cast<F*>(entry.Target);
}
