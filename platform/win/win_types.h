// The system's basic value and window types, shared by every stand-in that
// takes or gives them (the posted messages here, the window system and the
// kernel handles of the Flash engine's platform above).
#pragma once

#include <cstdint>

using BOOL = int32_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using HWND = uintptr_t;  // a window of the window system; 0 is none
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
