#pragma once
// Loading a library by name at run time, as the Windows kernel offers it.

#include "platform/winapi/WinTypes.h"

using HMODULE = void*;
using FARPROC = void (*)();

// A Windows library name that stands for one of ours ("winmm.dll") loads that library from
// the folder of the module that calls; any other name goes to the dynamic linker as it is.
// Returns null when the library cannot be loaded.
HMODULE LoadLibraryA(const char* fileName);
// Null when the module has no such entry; cast the result to the entry's own type.
FARPROC GetProcAddress(HMODULE module, const char* procName);
BOOL FreeLibrary(HMODULE module);
