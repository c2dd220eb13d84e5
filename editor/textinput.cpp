#include "editor/textinput.h"

Tfrmtextinput* frmtextinput = nullptr;
