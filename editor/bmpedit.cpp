#include "editor/bmpedit.h"

Tfrmeditbmp* frmeditbmp = nullptr;
