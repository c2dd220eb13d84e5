#include "editor/capturetool.h"

Tfrmcapturetool* frmcapturetool = nullptr;
