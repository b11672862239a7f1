/*
 * Records import slots by library and function name and patches them later. Add stores the
 * library's bare file name and IsEqual reduces the caller's name the same way, so a full path
 * matches too. The slots are not owned: they must still be mapped and writable when SetNewAddress
 * runs.
 */
#include "flash-host/imported_functions.h"

#include <cstring>

#include "platform/rtl/locale.h"

AnsiString LibraryFileName(AnsiStringView dll_name) {
  const size_t separator = dll_name.find_last_of("\\:");
  return AnsiString(separator == AnsiStringView::npos ? dll_name : dll_name.substr(separator + 1));
}

TImportedFunction::TImportedFunction(AnsiStringView dll_name, AnsiStringView proc_name, void* address_of_address)
    : FDLLName(LibraryFileName(dll_name)), FProcName(proc_name), FAddressOfAddress(address_of_address) {}

bool TImportedFunction::IsEqual(AnsiStringView dll_name, AnsiStringView proc_name) const {
  return LocaleCompareAnsi(LibraryFileName(dll_name), FDLLName, false) == 0 &&
         LocaleCompareAnsi(proc_name, FProcName, false) == 0;
}

void TImportedFunctions::Add(AnsiStringView dll_name, AnsiStringView proc_name, void* address_of_address) {
  FList.push_back(std::make_unique<TImportedFunction>(dll_name, proc_name, address_of_address));
}

bool TImportedFunctions::SetNewAddress(AnsiStringView dll_name, AnsiStringView proc_name, FARPROC new_address) {
  bool found = false;
  for (const auto& function : FList) {
    if (!function->IsEqual(dll_name, proc_name)) continue;
    // memcpy copes with an unaligned slot. The loop goes on afterwards, since Add keeps duplicates
    // and each slot needs the new address.
    std::memcpy(function->GetAddress(), &new_address, sizeof new_address);
    found = true;
  }
  return found;
}
