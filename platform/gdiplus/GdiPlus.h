#pragma once
// Vector drawing with pens, paths and line caps on a canvas, without antialiasing.

#include "platform/ui/Graphics.h"
