#pragma once
// Whether the X11 display can be reached, asked before the toolkit starts.

// True when the display that $DISPLAY names accepts a connection.
bool X11DisplayReachable();
