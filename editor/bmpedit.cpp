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

// The rectangle two points span, widened by how far a pen reaches past them.
TRect SpanOf(TPoint a, TPoint b, int reach) {
    TRect r{std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X) + 1, std::max(a.Y, b.Y) + 1};
    InflateRect(r, reach, reach);
    return r;
}

TRect Union(const TRect& a, const TRect& b) {
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
            std::max(a.Bottom, b.Bottom)};
}

// The pixel centre rule may paint the pixel a rounding further out.
constexpr int PixelSlack = 2;

} // namespace

// Outlines reach half their pen width past their points (one width is allowed), but one
// folded flat, with no height or no width, turns back on itself at its corners, where
// the mitre reaches the miter limit: ten widths. The arrow's shaft reaches half its width;
// its head four widths past the end and its stroked outline a mitre further, so six
// widths around the end.
TRect ShapeBounds(TEditKind Kind, TPoint StartPt, TPoint EndPt, int PenSize) {
    if (Kind == EkArrow) {
        const int width = ArrowWidth(PenSize);
        return Union(SpanOf(StartPt, EndPt, width + PixelSlack),
                     SpanOf(EndPt, EndPt, 6 * width + PixelSlack));
    }
    const bool flat = (StartPt.X == EndPt.X) != (StartPt.Y == EndPt.Y);
    const int width = OutlineWidth(PenSize);
    return SpanOf(StartPt, EndPt, (flat ? 10 * width : width) + PixelSlack);
}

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
    FPreviewShown = false;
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
    // The working image plus one shape, composed off screen and shown in one transfer. The
    // first preview of a drag takes the whole working image; each later one changes only
    // what the previous shape and this one cover.
    const TPoint StartPt{bx, by}, EndPt{X, Y};
    const TRect shape = ShapeBounds(CurEditKind, StartPt, EndPt, PreviewPenSize());
    const TRect changed =
        FPreviewShown ? Union(FPreviewBounds, shape) : TRect{0, 0, Tembmp.Width(), Tembmp.Height()};
    CopyArea(Tembmp.Canvas(), oldbmp, changed);
    DrawPreviewShape(StartPt, EndPt);
    CopyArea(PaintBox1->Canvas(), Tembmp, changed);
    FPreviewBounds = shape;
    FPreviewShown = true;
}

int Tfrmeditbmp::PreviewPenSize() const {
    const Tfrmcapturetool& tool = *frmcapturetool;
    return CurEditKind == EkRect      ? tool.RpenSize
           : CurEditKind == EkEllipse ? tool.epensize
                                      : tool.Arrowpensize;
}

void Tfrmeditbmp::DrawPreviewShape(TPoint StartPt, TPoint EndPt) {
    const Tfrmcapturetool& tool = *frmcapturetool;
    if (CurEditKind == EkRect)
        DrawShapeRect(StartPt, EndPt, Tembmp.Canvas(), tool.RpenSize, tool.Rcolor);
    else if (CurEditKind == EkEllipse)
        DrawShapeEllipse(StartPt, EndPt, Tembmp.Canvas(), tool.epensize, tool.ecolor);
    else
        DrawShapeArrow(StartPt, EndPt, Tembmp.Canvas(), tool.Arrowpensize, tool.ArrowColor);
}

void Tfrmeditbmp::CopyArea(TCanvas& target, const TBitmap& source, const TRect& area) {
    target.SetClipRect(area);
    target.Draw(0, 0, source);
    target.ClearClip();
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
