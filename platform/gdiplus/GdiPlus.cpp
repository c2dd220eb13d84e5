#include "platform/gdiplus/GdiPlus.h"
