// The system's handle and value types as the in-memory Flash engine and its
// host exchange them, with the constants they use.
//
// Handles (modules, windows, menus, cursors, kernel objects) are opaque
// numbers of the stand-in that issued them. A procedure address (FARPROC)
// is 32 bits wide, as an import slot of a 32-bit image is: it names a
// procedure of the procedure table (procedure_table.h), not machine code.
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"

using BYTE = uint8_t;
using WORD = uint16_t;
using LONG = int32_t;
using ATOM = uint16_t;
using LCID = uint32_t;
using LANGID = uint16_t;
using FARPROC = uint32_t;
using HANDLE = uintptr_t;
using HMODULE = uintptr_t;
using HINSTANCE = uintptr_t;
using HMENU = uintptr_t;
using HICON = uintptr_t;
using HCURSOR = uintptr_t;
using HBRUSH = uintptr_t;
using SIZE_T = uintptr_t;
using DWORD_PTR = uintptr_t;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using HDC = uintptr_t;
using HACCEL = uintptr_t;
using COLORREF = uint32_t;

// number × numerator ÷ denominator with a 64-bit product, rounded half away
// from zero, as the system's MulDiv; -1 when the denominator is 0 or the
// result does not fit in 32 bits.
inline constexpr int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator) {
  if (denominator == 0) return -1;
  const int64_t product = static_cast<int64_t>(number) * numerator;
  const bool negative = (product < 0) != (denominator < 0);
  const uint64_t magnitude = static_cast<uint64_t>(product < 0 ? -product : product);
  const uint64_t divisor = static_cast<uint64_t>(denominator < 0 ? -static_cast<int64_t>(denominator) : denominator);
  const uint64_t quotient = (magnitude + divisor / 2) / divisor;
  if (quotient > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return -1;
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(quotient)) : static_cast<int32_t>(quotient);
}

inline constexpr HANDLE INVALID_HANDLE_VALUE = static_cast<HANDLE>(-1);

// Reasons a DLL entry routine is called with.
inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;
inline constexpr DWORD DLL_THREAD_ATTACH = 2;

// A resource, class or procedure "name" argument that is a number below
// 0x10000 instead of a pointer to text.
inline constexpr bool IsIntResource(uintptr_t value) { return (value >> 16) == 0; }
template <class Char>
inline constexpr bool IsIntResource(const Char* name) {
  return IsIntResource(reinterpret_cast<uintptr_t>(name));
}
template <class Char = char>
inline const Char* MakeIntResource(uint16_t id) {
  return reinterpret_cast<const Char*>(static_cast<uintptr_t>(id));
}
template <class Char>
inline uint16_t ResourceId(const Char* name) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name));
}

// Resource types.
inline constexpr uint16_t RT_CURSOR = 1;
inline constexpr uint16_t RT_MENU = 4;
inline constexpr uint16_t RT_GROUP_CURSOR = 12;
inline constexpr uint16_t RT_VERSION = 16;

// The instance handle of the program module that carries the host: the
// classic load address of a 32-bit program.
inline constexpr HINSTANCE kProgramInstance = 0x00400000;
