#pragma once
// The primary monitor of the X display: its picture read from the root window in strips,
// the pointer, the work area that panels leave, and the stay-on-top hint.

#include "platform/ui/Desktop.h"

std::unique_ptr<Desktop> CreateX11Desktop();
