#pragma once
// Where the user finds things on the toolbar and the picker: their sizes, the buttons'
// middles in toolbar coordinates and the palette's blue cell in picker coordinates.

#include "tests/capture/KnownDesktop.h"

#include <QColor>

constexpr int ToolbarWidth = 301;
constexpr int ToolbarHeight = 29;
constexpr int PickerWidth = 251;
constexpr int PickerHeight = 39;
// The picker stands this far under the toolbar.
constexpr int PickerGap = 5;

const QRgb Red = qRgb(255, 0, 0);
const QRgb Blue = qRgb(0, 0, 255); // the palette's eighth cell

const Point RectangleTool{15, 14}, EllipseTool{41, 14}, ArrowTool{67, 14}, BrushTool{93, 14},
    TextTool{121, 14}, UndoButton{157, 14}, SaveButton{187, 14}, CloseButton{223, 14},
    FinishButton{267, 14};
// The picker's eighth palette cell, and the swatch that shows the tool's colour.
const Point BlueCell{88 + 139 + 5, 1 + 5 + 5};
const Point Swatch{88 + 15, 1 + 18};
