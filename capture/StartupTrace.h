#pragma once
// Marks along the program's start, for the start-up benchmark: where TOLVA_STARTUP_TRACE
// names a file, the first mark of each name appends "name nanoseconds" (monotonic clock)
// to it; without the variable a mark does nothing.

void StartupMark(const char* name);
