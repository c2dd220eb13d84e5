#pragma once
// The window list on sway, from its IPC: the windows it shows now, each a top-level window
// without children, its rectangle the window's content in physical pixels of the primary
// output. The program's own windows are left out. One reading of sway's tree serves a whole
// enumeration.

#include "platform/winapi/WindowSystem.h"

#include <string>

// Answers from the sway at socketPath (SWAYSOCK); no windows while nobody answers there.
std::unique_ptr<WindowSystem> CreateSwayWindowSystem(const std::string& socketPath);
