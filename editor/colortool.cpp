#include "editor/colortool.h"

#include "editor/bmpedit.h"
#include "editor/capturetool.h"
#include "editor/textinput.h"
#include "platform/ui/FormResource.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SysUtils.h"

#include <QCoreApplication>

Tfrmcolortool* frmcolortool = nullptr;

namespace {

constexpr TColor HoverBorder = 0x00915B33;

// The text tool stores points, the others a size step.
int TextSizeOfStep(int Size, int Current) {
    switch (Size) {
    case 1:
        return 9;
    case 2:
        return 12;
    case 3:
        return 16;
    default:
        return Current;
    }
}

} // namespace

Tfrmcolortool::Tfrmcolortool(QWidget* AOwner) : TForm(AOwner) {
    SetStackingLevel(tlBar);
    // Its skin is drawn for the eye: as large on a scaled output as on any other.
    SetDrawnAtOutputScale(true);
    // The form resource creates these by class name.
    RegisterComponentClass(&TBitmapForm::staticMetaObject);
    RegisterComponentClass(&TPNGButton::staticMetaObject);
}

Tfrmcolortool::~Tfrmcolortool() {
    if (frmcolortool == this)
        frmcolortool = nullptr;
}

void Tfrmcolortool::FollowToolbar(const TForm& Toolbar) {
    const int below = Toolbar.Top() + Toolbar.ClientHeight() + 5;
    const int top = below + ClientHeight() > Screen->WorkAreaHeight()
                        ? Toolbar.Top() - 5 - ClientHeight()
                        : below;
    SetBounds(Toolbar.Left(), top, ClientWidth(), ClientHeight());
}

void Tfrmcolortool::FormCreate(TObject*) {
    AppPath = ExtractFilePath(QCoreApplication::applicationFilePath());
    // The colour box repaints on every pointer move over a cell.
    SetDoubleBuffered(true);
    colorbmp = std::make_unique<TBitmap>();
    MouseonBmp = std::make_unique<TBitmap>();
    MouseonBmp->SetSize(15, 15);
    // A missing palette ends the set-up here; the error box tells, the sizes still work.
    colorbmp->LoadFromFile(AppPath + "images/color.bmp");
    BigRect = {3, 6, 27, 30};
    CurColor = clRed;
    MouseInColor = false;
    for (int i = 0; i < 8; ++i) {
        ColorRect[size_t(i)] = {34 + 15 * i, 5, 45 + 15 * i, 16};
        ColorRect[size_t(8 + i)] = {34 + 15 * i, 20, 45 + 15 * i, 31};
    }
}

void Tfrmcolortool::FormDestroy(TObject*) {
    colorbmp.reset();
    MouseonBmp.reset();
}

void Tfrmcolortool::SelectSize(TPNGButton* Button, int Size) {
    for (TPNGButton* b : {btnsmall, btnmiddle, btnbig})
        b->SetChecked(b == Button);
    SetToolPenSize(Size);
}

void Tfrmcolortool::btnsmallClick(TObject*) {
    SelectSize(btnsmall, 1);
}

void Tfrmcolortool::btnmiddleClick(TObject*) {
    SelectSize(btnmiddle, 2);
}

void Tfrmcolortool::btnbigClick(TObject*) {
    SelectSize(btnbig, 3);
}

void Tfrmcolortool::colorboxPaint(TObject*) {
    // Without a palette there is nothing to show.
    if (!colorbmp || colorbmp->Empty())
        return;
    TCanvas& C = colorbox->Canvas();
    C.Draw(0, 0, *colorbmp);
    C.Brush = TBrush{CurColor, bsSolid};
    C.FillRect(BigRect);
    if (!MouseInColor)
        return;
    // The hovered cell framed: a dark blue border, a white ring, the colour unchanged.
    TCanvas& tile = MouseonBmp->Canvas();
    tile.Brush = TBrush{HoverBorder, bsSolid};
    tile.FillRect({0, 0, 15, 15});
    tile.Brush.Color = clWhite;
    tile.FillRect({1, 1, 14, 14});
    tile.CopyRect({2, 2, 13, 13}, colorbmp->Canvas(), MouseInRect);
    C.Draw(MouseInRect.Left - 2, MouseInRect.Top - 2, *MouseonBmp);
}

void Tfrmcolortool::colorboxMouseMove(TObject*, TShiftState, int X, int Y) {
    MouseInColor = false;
    // Without a palette the cells were never set up and none reacts.
    for (const TRect& cell : ColorRect) {
        if (PtInRect(cell, {X, Y})) {
            MouseInColor = true;
            MouseInRect = cell;
            colorbox->Repaint();
            return;
        }
    }
    // Off the cells the tile last drawn stays until the next repaint.
}

void Tfrmcolortool::colorboxMouseLeave(TObject*) {
    MouseInColor = false;
    colorbox->Repaint();
}

void Tfrmcolortool::colorboxMouseDown(TObject*, TMouseButton, TShiftState, int X, int Y) {
    if (!MouseInColor)
        return;
    CurColor = colorbox->Canvas().Pixels(X, Y);
    SetToolColor(CurColor);
    colorbox->Repaint();
}

void Tfrmcolortool::SetToolPenSize(int Size) {
    if (!frmcapturetool)
        return;
    Tfrmcapturetool& tool = *frmcapturetool;
    switch (tool.curEditKind) {
    case EkRect:
        tool.RpenSize = Size;
        break;
    case EkEllipse:
        tool.epensize = Size;
        break;
    case EkArrow:
        tool.Arrowpensize = Size;
        break;
    case EkBursh:
        tool.Bpensize = Size;
        break;
    case EkText:
        tool.TextSize = TextSizeOfStep(Size, tool.TextSize);
        // An open text box takes the size at once.
        if (frmtextinput && frmtextinput->Memo1)
            frmtextinput->Memo1->SetFontSize(tool.TextSize);
        break;
    }
}

void Tfrmcolortool::SetToolColor(TColor Color) {
    if (!frmcapturetool)
        return;
    Tfrmcapturetool& tool = *frmcapturetool;
    switch (tool.curEditKind) {
    case EkRect:
        tool.Rcolor = Color;
        break;
    case EkEllipse:
        tool.ecolor = Color;
        break;
    case EkArrow:
        tool.ArrowColor = Color;
        break;
    case EkBursh:
        tool.Bcolor = Color;
        break;
    case EkText:
        if (frmtextinput && frmtextinput->Memo1)
            frmtextinput->Memo1->SetFontColor(Color);
        tool.textColor = Color;
        break;
    }
}
