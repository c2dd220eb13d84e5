#include "editor/colortool.h"

Tfrmcolortool* frmcolortool = nullptr;
