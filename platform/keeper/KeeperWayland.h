#pragma once
// The keeper on Wayland: sets the seat's selection through wlroots' data-control protocol,
// offering image/png and image/bmp, and serves it until another client sets the selection
// or the compositor goes away.

// Runs the keeper from the program's hand-over to its end; the process's exit code. The
// first process exits with ClipboardKeeperNoDataControl when the compositor offers no
// data-control manager, and with 1 when no compositor answers.
int KeepOnWayland(int dataFd, int readyFd);
