// The system modules this platform provides, with the procedures it
// implements: "kernel32.dll" (modules, virtual memory, the working set),
// "user32.dll" (classes, windows, cursors, menus), "winmm.dll" (wave-out
// sound) and "urlmon.dll" (its two binding functions, known by address only
// until the platform provides them). Ordinals follow the order below from 1.
#pragma once

class TSystemModules;

void AddStandInSystemModules(TSystemModules& modules);
