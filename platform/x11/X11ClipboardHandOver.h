#pragma once
// The clipboard after exit on X11: the freedesktop clipboard manager saves the image where
// one runs and answers, else the keeper takes CLIPBOARD over with the program's timestamp.

#include "platform/ui/Clipboard.h"

TClipboard::THandOver X11HandOverClipboard(TClipboard& clipboard);
