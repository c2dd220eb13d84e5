#pragma once
// A window's pixels in memory shared with the X server, brought to the window with MIT-SHM
// over the toolkit's own connection.
//
// The toolkit's store asks the server, before each paint, whether it has read the pixels
// shown last: a round trip per frame. This store learns it from the events that arrive
// anyway (each carries the number of the last request the server read from this client),
// and asks only when no event has told it yet.

#include "platform/ui/WindowStore.h"

#include <memory>

class QWidget;

// Null where the server cannot share memory with the program or the window's pixels are
// not 32-bit words of 8-bit red, green and blue.
std::unique_ptr<WindowStore> CreateX11WindowStore(QWidget* window);
