// The system modules this platform provides, with the procedures it
// implements: "kernel32.dll" (modules, virtual memory, the working set),
// "user32.dll" (classes, windows, cursors, menus), "winmm.dll" (wave-out
// sound), "urlmon.dll" (CreateURLMoniker and RegisterBindStatusCallback,
// platform/com) and "oleaut32.dll" (type libraries, ole_aut32.h). "kernel32.dll" also has the file and event functions of
// kernel_files.h. Ordinals follow the order below from 1.
#pragma once

class TSystemModules;

void AddStandInSystemModules(TSystemModules& modules);
