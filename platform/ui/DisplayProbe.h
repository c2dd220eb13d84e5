#pragma once
// Whether the program can run at all: the X11 display is asked before the toolkit starts.

// True when the display that $DISPLAY names accepts a connection.
bool X11DisplayReachable();
