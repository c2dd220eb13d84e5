#pragma once
// The keeper on X11: owns CLIPBOARD with the program's timestamp and serves TARGETS,
// TIMESTAMP, image/png and image/bmp until another client takes the clipboard.

#include <cstdint>

// Runs the keeper from the program's hand-over to its end; the process's exit code. The
// memory file at dataFd is read once the byte on filledFd says it is complete.
int KeepOnX11(int dataFd, int readyFd, uint32_t timestamp, int filledFd);
