#include "editor/bmpedit.h"

#include "editor/capturetool.h"
#include "editor/textinput.h"
#include "platform/gdiplus/GdiPlus.h"

#include <algorithm>
#include <cstdlib>

Tfrmeditbmp* frmeditbmp = nullptr;

namespace {

// Pen widths in pixels for a size step: two per step for outlines, the step plus two for
// the arrow.
int OutlineWidth(int PenSize) {
    return 2 * PenSize;
}
int ArrowWidth(int PenSize) {
    return PenSize + 2;
}

void DrawOutline(TPoint StartPt, TPoint EndPt, TCanvas& Canvas, int PenSize, TColor Color,
                 Status (TGPGraphics::*draw)(const TGPPen&, int, int, int, int)) {
    TGPGraphics graphics(Canvas);
    const TGPPen pen(ColorRefToARGB(Color), float(OutlineWidth(PenSize)));
    (graphics.*draw)(pen, std::min(StartPt.X, EndPt.X), std::min(StartPt.Y, EndPt.Y),
                     std::abs(EndPt.X - StartPt.X), std::abs(EndPt.Y - StartPt.Y));
}

} // namespace

void DrawShapeRect(TPoint StartPt, TPoint EndPt, TCanvas& Canvas, int PenSize, TColor Color) {
    DrawOutline(StartPt, EndPt, Canvas, PenSize, Color, &TGPGraphics::DrawRectangle);
}

void DrawShapeEllipse(TPoint StartPt, TPoint EndPt, TCanvas& Canvas, int PenSize, TColor Color) {
    DrawOutline(StartPt, EndPt, Canvas, PenSize, Color, &TGPGraphics::DrawEllipse);
}

void DrawShapeArrow(TPoint StartPt, TPoint EndPt, TCanvas& Canvas, int PenSize, TColor Color) {
    TGPGraphics graphics(Canvas);
    TGPPen pen(ColorRefToARGB(Color), float(ArrowWidth(PenSize)));
    TGPGraphicsPath path(FillModeAlternate);
    path.AddPolygon(ArrowCapPoints, 3);
    const TGPCustomLineCap cap(nullptr, &path, LineCapFlat, 0);
    pen.SetStartCap(LineCapNoAnchor);
    pen.SetCustomEndCap(&cap);
    graphics.DrawLine(pen, StartPt.X, StartPt.Y, EndPt.X, EndPt.Y);
}

Tfrmeditbmp::Tfrmeditbmp(QWidget* AOwner) : TForm(AOwner) {
    SetStackingLevel(tlCanvas);
}

Tfrmeditbmp::~Tfrmeditbmp() {
    if (frmeditbmp == this)
        frmeditbmp = nullptr;
}

void Tfrmeditbmp::FormCreate(TObject*) {
    for (TBitmap* bitmap :
         {&oldbmp, &copybmp0, &copybmp1, &copybmp2, &copybmp3, &copybmp4, &Tembmp})
        bitmap->SetSize(0, 0);
    islmd = false;
    copybmpnum = 0;
}

void Tfrmeditbmp::FormDestroy(TObject*) {
    for (TBitmap* bitmap :
         {&oldbmp, &copybmp0, &copybmp1, &copybmp2, &copybmp3, &copybmp4, &Tembmp})
        bitmap->SetSize(0, 0);
}

void Tfrmeditbmp::PaintBox1Paint(TObject*) {
    PaintBox1->Canvas().Draw(0, 0, oldbmp);
}

void Tfrmeditbmp::PaintBox1MouseDown(TObject*, TMouseButton, TShiftState, int X, int Y) {
    bx = X;
    by = Y;
    islmd = true;
    PaintBox1->Canvas().Brush.Style = bsClear;
    SetPenSizeAndColor();
    switch (CurEditKind) {
    case EkBursh:
        PaintBox1->Canvas().MoveTo(X, Y);
        break;
    case EkText:
        if (frmtextinput && frmtextinput->Showing())
            CommitOpenText();
        else
            OpenTextBox(X, Y);
        break;
    default:
        break;
    }
}

void Tfrmeditbmp::PaintBox1MouseMove(TObject*, TShiftState, int X, int Y) {
    if (CurEditKind == EkText || !islmd)
        return;
    if (CurEditKind == EkBursh) {
        PaintBox1->Canvas().LineTo(X, Y);
        return;
    }
    if (!frmcapturetool)
        return;
    // The working image plus one shape, composed off screen and shown in one transfer.
    const TPoint StartPt{bx, by}, EndPt{X, Y};
    Tembmp.Canvas().Draw(0, 0, oldbmp);
    const Tfrmcapturetool& tool = *frmcapturetool;
    if (CurEditKind == EkRect)
        DrawShapeRect(StartPt, EndPt, Tembmp.Canvas(), tool.RpenSize, tool.Rcolor);
    else if (CurEditKind == EkEllipse)
        DrawShapeEllipse(StartPt, EndPt, Tembmp.Canvas(), tool.epensize, tool.ecolor);
    else
        DrawShapeArrow(StartPt, EndPt, Tembmp.Canvas(), tool.Arrowpensize, tool.ArrowColor);
    PaintBox1->Canvas().Draw(0, 0, Tembmp);
}

void Tfrmeditbmp::PaintBox1MouseUp(TObject*, TMouseButton, TShiftState, int, int) {
    islmd = false;
    if (CurEditKind == EkText)
        return;
    // What the surface shows is the edit: the last preview, or the strokes drawn on it.
    const TRect whole{0, 0, PaintBox1->Width(), PaintBox1->Height()};
    oldbmp.Canvas().CopyRect(whole, PaintBox1->Canvas(), whole);
    TakeSnapshot();
}

void Tfrmeditbmp::TakeSnapshot() {
    // The store keeps the bare region and the first four edits; a fifth edit and those
    // after it only count.
    if (copybmpnum == 4) {
        copybmpnum = 5;
        return;
    }
    ++copybmpnum;
    TBitmap* const snapshots[] = {&copybmp1, &copybmp2, &copybmp3, &copybmp4};
    if (copybmpnum >= 1 && copybmpnum <= 4) {
        const TRect whole{0, 0, oldbmp.Width(), oldbmp.Height()};
        snapshots[copybmpnum - 1]->Canvas().CopyRect(whole, oldbmp.Canvas(), whole);
    }
}

void Tfrmeditbmp::CancelEdit() {
    --copybmpnum;
    if (copybmpnum < 0) {
        copybmpnum = 0;
        return;
    }
    const TBitmap* const snapshots[] = {&copybmp0, &copybmp1, &copybmp2, &copybmp3, &copybmp4};
    oldbmp.Canvas().Draw(0, 0, *snapshots[std::min(copybmpnum, 4)]);
    PaintBox1->Canvas().Draw(0, 0, oldbmp);
}

void Tfrmeditbmp::SetPenSizeAndColor() {
    if (!frmcapturetool)
        return;
    TCanvas& surface = PaintBox1->Canvas();
    if (frmcapturetool->curEditKind == EkBursh) {
        surface.Pen.Color = frmcapturetool->Bcolor;
        surface.Pen.Width = frmcapturetool->Bpensize;
    } else if (frmcapturetool->curEditKind == EkText) {
        surface.Font.SetSize(frmcapturetool->TextSize);
        surface.Brush.Color = frmcapturetool->textColor;
    }
}

void Tfrmeditbmp::OpenTextBox(int X, int Y) {
    if (!frmtextinput || !frmcapturetool)
        return;
    const int TextSize = frmcapturetool->TextSize;
    frmtextinput->SetBounds(Left() + X, Top() + Y, 30, 2 * TextSize);
    if (frmtextinput->Top() + frmtextinput->Height() > Top() + Height() ||
        frmtextinput->Left() + frmtextinput->Width() > Left() + Width())
        return;
    TMemo* memo = frmtextinput->Memo1;
    memo->Clear();
    frmtextinput->MaxTextWidth = Width() - X - 2;
    frmtextinput->MaxTextHeight = Height() - Y - 2;
    memo->SetFontSize(TextSize);
    memo->SetFontColor(frmcapturetool->textColor);
    memo->SetWordWrap(false);
    frmtextinput->Caninput = true;
    frmtextinput->show();
}

void Tfrmeditbmp::CommitOpenText() {
    if (!frmtextinput || !frmtextinput->Showing())
        return;
    frmtextinput->hide();
    const QString text = frmtextinput->Memo1->Text();
    if (text.isEmpty() || !frmcapturetool)
        return;
    const int Half = frmcapturetool->TextSize / 2;
    const int X0 = frmtextinput->Left() - Left() + Half;
    const int Y0 = frmtextinput->Top() - Top() - Half + 4;
    // Only size and colour are set: the face stays the canvas's default.
    TCanvas& canvas = oldbmp.Canvas();
    canvas.Brush.Style = bsClear;
    canvas.Font.Color = frmcapturetool->textColor;
    canvas.Font.SetSize(frmcapturetool->TextSize);
    // Lines are spaced by the size, not by the box's own line height.
    const QStringList lines = frmtextinput->Memo1->Lines();
    for (int i = 0; i < lines.size(); ++i)
        canvas.TextOut(X0, Y0 + i * (canvas.Font.Size() + Half), lines[i]);
    PaintBox1->Canvas().Draw(0, 0, oldbmp);
    TakeSnapshot();
}

void Tfrmeditbmp::WndProc(TMessage& Message) {
    // The surface paints every pixel: nothing to erase first.
    if (Message.Msg == WM_ERASEBKGND) {
        Message.Result = 1;
        return;
    }
    TForm::WndProc(Message);
}
