/*
 * Draws a push-button from up to four PNG pictures and tracks its press and hover state. Mouse and
 * enabled notifications update FButtonState and fMouseOverControl and ask for a repaint; Paint
 * then lets ChosenImage turn those two fields and FChecked into one picture. The disabled picture
 * is derived from the normal one by MakeDisabledImage, so it has to be made again after the normal
 * one changes.
 */
#include "controls/pngextra.h"

#include "controls/KivUIColor.h"
#include "platform/ui/FormResource.h"

void MakeDisabledImage(const TPngImage& Source, TPngImage& Dest) {
    Dest.Assign(Source);
    Dest.CreateAlpha();
    // A palette image keeps its transparency table as it came: an opaque copy.
    if (Dest.ColorType() == COLOR_PALETTE)
        return;
    // Integer division rounds down: alpha 255 becomes 85, 100 becomes 33, and 0 to 2 become 0.
    for (int y = 0; y < Source.Height(); ++y) {
        std::uint8_t* alpha = Dest.AlphaScanline(y);
        for (int x = 0; x < Source.Width(); ++x)
            alpha[x] = static_cast<std::uint8_t>(alpha[x] / 3);
    }
}

TPNGButton::TPNGButton(QObject* AOwner) : TGraphicControl(AOwner) {
    // Capture keeps mouse messages coming while a button is held, so a release outside the bounds
    // still reaches MouseUp and ends pbsDown.
    SetControlStyle(ControlStyle() | csCaptureMouse);
    SetBounds(Left(), Top(), 23, 23);
}

void TPNGButton::SetCaption(const QString& Value) {
    FCaption = Value;
    Repaint();
}

void TPNGButton::SetImageNormal(const TPngImage& Value) {
    FImageNormal.Assign(Value);
    MakeDisabledImage(FImageNormal, FImageDisabled);
    Repaint();
}

void TPNGButton::SetImageDown(const TPngImage& Value) {
    FImageDown.Assign(Value);
    Repaint();
}

void TPNGButton::SetImageOver(const TPngImage& Value) {
    FImageOver.Assign(Value);
    Repaint();
}

void TPNGButton::SetUseJoinPng(bool Value) {
    FUseJoinPng = Value;
    Repaint();
}

void TPNGButton::SetUseCaption(bool Value) {
    FuseCaption = Value;
    Repaint();
}

void TPNGButton::SetChecked(bool Value) {
    FChecked = Value;
    Repaint();
}

void TPNGButton::SetButtonState(TPNGButtonState Value) {
    FButtonState = Value;
    Repaint();
}

void TPNGButton::ChangeUIColor(TColor AColor) {
    // An empty picture passes through unchanged, as RecolorPngImage returns at once for it.
    RecolorPngImage(FImageDown, AColor);
    RecolorPngImage(FImageNormal, AColor);
    RecolorPngImage(FImageOver, AColor);
    Invalidate();
}

const TPngImage& TPNGButton::ChosenImage() const {
    // The checked look wins over every state.
    if (FChecked)
        return FImageDown;
    // A press shows only while the pointer is over the button. Without a down picture the choice
    // falls through to the over picture, then to the normal one.
    if (FButtonState == pbsDown && fMouseOverControl && !FImageDown.Empty())
        return FImageDown;
    if (fMouseOverControl && !FImageOver.Empty() && Enabled())
        return FImageOver;
    if (FButtonState == pbsDisabled && !FImageDisabled.Empty())
        return FImageDisabled;
    return FImageNormal;
}

void TPNGButton::DrawCaption(int X) {
    TCanvas& canvas = Canvas();
    // A clear brush lets the picture show between the letters.
    canvas.Brush.Style = bsClear;
    canvas.TextOut(X, (Height() - canvas.TextHeight(FCaption)) / 2, FCaption);
}

void TPNGButton::Paint() {
    // The font must be set before TextWidth and TextHeight measure the caption.
    Canvas().Font = Font();
    const TPngImage& image = ChosenImage();
    const bool caption = FuseCaption && !FCaption.isEmpty();
    if (!FUseJoinPng) {
        Canvas().Draw(0, 0, image);
        // Centred unless FTextLeft: width 80 and text width 40 start at 20.
        if (caption)
            DrawCaption(FTextLeft ? 2 : (Width() - Canvas().TextWidth(FCaption)) / 2);
        return;
    }
    // Joined: the state's face first, the icon over it.
    if (&image != &FImageNormal)
        Canvas().Draw(0, 0, image);
    Canvas().Draw(0, 0, FImageNormal);
    if (caption)
        DrawCaption(FImageNormal.Width() + 1);
}

void TPNGButton::Click() {
    // Reset first, so whatever the inherited Click runs already finds the button released.
    if (FButtonState == pbsDown)
        SetButtonState(pbsNormal);
    TGraphicControl::Click();
}

void TPNGButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    // Only pbsNormal can become pbsDown, so a disabled button ignores the press.
    if (FButtonState == pbsNormal && Button == mbLeft)
        SetButtonState(pbsDown);
    TGraphicControl::MouseDown(Button, Shift, X, Y);
}

void TPNGButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (FButtonState == pbsDown)
        SetButtonState(pbsNormal);
    TGraphicControl::MouseUp(Button, Shift, X, Y);
}

void TPNGButton::MouseMove(TShiftState Shift, int X, int Y) {
    // Sets the hover flag when no enter notification has, without raising OnMouseEnter. The bounds
    // test matters because captured moves can lie outside.
    if (PtInRect(ClientRect(), {X, Y}) && !fMouseOverControl && FButtonState != pbsDown) {
        fMouseOverControl = true;
        Repaint();
    }
    TGraphicControl::MouseMove(Shift, X, Y);
}

// The three notifications are the button's alone: none goes on to the inherited handling.
void TPNGButton::CMMouseEnter(TMessage&) {
    if (!Enabled())
        return;
    RaiseEvent(OnMouseEnter, this);
    fMouseOverControl = true;
    Repaint();
}

void TPNGButton::CMMouseLeave(TMessage&) {
    if (!Enabled())
        return;
    RaiseEvent(OnMouseExit, this);
    fMouseOverControl = false;
    Repaint();
}

void TPNGButton::CMEnabledChanged(TMessage&) {
    // Streamed or recoloured pictures bypass SetImageNormal, so the disabled copy is remade here,
    // before SetButtonState repaints with it.
    if (!Enabled())
        MakeDisabledImage(FImageNormal, FImageDisabled);
    SetButtonState(Enabled() ? pbsNormal : pbsDisabled);
}

bool TPNGButton::BindEvent(const QString& event, QObject* handlers, const QString& method) {
    if (event == "OnMouseEnter" || event == "OnMouseExit") {
        (event == "OnMouseEnter" ? OnMouseEnter : OnMouseExit) =
            BindHandler<TObject*>(handlers, method);
        return true;
    }
    return TGraphicControl::BindEvent(event, handlers, method);
}

TGraphic* TPNGButton::PictureObject(const QString& name) {
    if (name == "ImageNormal")
        return &FImageNormal;
    if (name == "ImageDown")
        return &FImageDown;
    if (name == "ImageOver")
        return &FImageOver;
    return nullptr;
}
