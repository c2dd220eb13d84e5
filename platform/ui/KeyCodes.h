#pragma once
// Virtual-key codes: keys reach OnKeyDown and the application's message hook as the codes
// of the original platform.

#include <cstdint>

using WORD = std::uint16_t;

// Virtual-key code of a Qt key (Esc is VK_ESCAPE); 0 for keys without one.
WORD VirtualKeyFromQt(int key);
