// Resources of the program: data compiled into the program and registered
// at start-up by name and type (the stand-in for the resources of the
// program's own module). Names and types are matched without regard to case.
#pragma once

#include <cstdint>
#include <span>

#include "platform/rtl/exception.h"
#include "platform/rtl/types.h"

VLR_DECLARE_EXCEPTION(EResNotFound, Exception);

// The data must outlive the program (compiled-in arrays).
void RegisterResource(WideStringView name, WideStringView type, std::span<const uint8_t> data);
void UnregisterResource(WideStringView name, WideStringView type);
bool FindResource(WideStringView name, WideStringView type, std::span<const uint8_t>& data);
// Raises EResNotFound "Resource <name> not found".
std::span<const uint8_t> LoadResource(WideStringView name, WideStringView type);
