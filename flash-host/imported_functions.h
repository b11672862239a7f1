// TImportedFunctions: the imports of a mapped image that were resolved by
// name, each with the address of its import slot, so that an import can be
// re-pointed after the load (SetNewAddress). Imports by ordinal are not in
// it.
//
// A library is recorded by its file-name part (after the last "\" or ":");
// both names are compared without regard to case.
//
// Thread safety: none of its own; filled while the image is mapped.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/flash/win32_types.h"
#include "platform/rtl/types.h"

class TImportedFunction {
 public:
  TImportedFunction(AnsiStringView dll_name, AnsiStringView proc_name, void* address_of_address);
  bool IsEqual(AnsiStringView dll_name, AnsiStringView proc_name) const;
  void* GetAddress() const { return FAddressOfAddress; }
  const AnsiString& DLLName() const { return FDLLName; }
  const AnsiString& ProcName() const { return FProcName; }

 private:
  AnsiString FDLLName;
  AnsiString FProcName;
  void* FAddressOfAddress;  // a 32-bit slot inside the mapped image, maybe unaligned
};

class TImportedFunctions {
 public:
  void Add(AnsiStringView dll_name, AnsiStringView proc_name, void* address_of_address);
  // Writes new_address into the slot of every matching entry; true when
  // at least one matched.
  bool SetNewAddress(AnsiStringView dll_name, AnsiStringView proc_name, FARPROC new_address);
  const std::vector<std::unique_ptr<TImportedFunction>>& Items() const { return FList; }

 private:
  std::vector<std::unique_ptr<TImportedFunction>> FList;
};

// The file-name part of a library name: everything after the last "\" or
// ":".
AnsiString LibraryFileName(AnsiStringView dll_name);
