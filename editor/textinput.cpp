#include "editor/textinput.h"

#include "editor/bmpedit.h"
#include "editor/capturetool.h"

Tfrmtextinput* frmtextinput = nullptr;

namespace {
// The move command as a press on the caption gives it.
constexpr WPARAM SC_DRAGMOVE = SC_MOVE | 2;
constexpr QChar Backspace(8);
} // namespace

// The window owner is the form's owner (the capture overlay), which keeps the box above it.
Tfrmtextinput::Tfrmtextinput(QWidget* AOwner) : TForm(AOwner) {
    SetStackingLevel(tlTextBox);
}

Tfrmtextinput::~Tfrmtextinput() {
    if (frmtextinput == this)
        frmtextinput = nullptr;
}

// The box only grows: wider while a line fits before the right limit, wrapping once one
// does not; taller while the lines fit above the bottom limit, refusing characters once
// they do not.
void Tfrmtextinput::Memo1Change(TObject*) {
    Caninput = true;
    if (!frmcapturetool)
        return;
    TCanvas& canvas = Canvas();
    canvas.Font.Name = FontName();
    canvas.Font.SetSize(frmcapturetool->TextSize);
    const QStringList lines = Memo1->Lines();
    for (const QString& line : lines) {
        const int w = canvas.TextWidth(line) + 5;
        if (w <= Width())
            continue;
        if (w < MaxTextWidth)
            SetBounds(Left(), Top(), w, Height());
        else
            Memo1->SetWordWrap(true);
    }
    // Wrapping may have made more lines.
    const int h = int(Memo1->Lines().size()) * canvas.TextHeight("W") + 5;
    if (h <= Height())
        return;
    if (h < MaxTextHeight)
        SetBounds(Left(), Top(), Width(), h);
    else
        Caninput = false;
}

void Tfrmtextinput::Memo1KeyPress(TObject*, QChar& Key) {
    if (!Caninput && Key != Backspace)
        Key = QChar(0);
}

void Tfrmtextinput::Memo1MouseMove(TObject*, TShiftState Shift, int, int) {
    if (!(Shift & ssLeft))
        return;
    Memo1->SetCursor(crSizeAll);
    ReleaseCapture();
    // Returns once the button is released, the box where it was dropped.
    TMessage move{WM_SYSCOMMAND, SC_DRAGMOVE, 0, 0};
    Perform(move);
    if (frmeditbmp)
        KeepInside(frmeditbmp->Left(), frmeditbmp->Top(), frmeditbmp->Width(),
                   frmeditbmp->Height());
}

// Left edge first, then right, so a box wider than the area ends at its right edge; the
// same for top and bottom.
void Tfrmtextinput::KeepInside(int areaLeft, int areaTop, int areaWidth, int areaHeight) {
    int left = Left();
    int top = Top();
    if (left < areaLeft)
        left = areaLeft;
    if (left + Width() > areaLeft + areaWidth)
        left = areaLeft + areaWidth - Width();
    if (top < areaTop)
        top = areaTop;
    if (top + Height() > areaTop + areaHeight)
        top = areaTop + areaHeight - Height();
    if (left != Left() || top != Top())
        SetBounds(left, top, Width(), Height());
}
