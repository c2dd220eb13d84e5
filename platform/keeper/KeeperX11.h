#pragma once
// The keeper on X11: owns CLIPBOARD with the program's timestamp and serves TARGETS,
// TIMESTAMP, image/png and image/bmp until another client takes the clipboard.

#include <cstdint>

// Runs the keeper from the program's hand-over to its end; the process's exit code.
int KeepOnX11(int dataFd, int readyFd, uint32_t timestamp);
