/*
 * Turns window messages into control events and property changes into repaints. Mouse input and
 * changes of font, caption or enabled state go through WndProc, which picks the method or CM_
 * handler; changes of bounds, colour or visibility call Invalidate directly. A control has a form
 * as its parent or none, and a client-aligned one follows the form's client size except while
 * loading. TGraphicControl passes its rectangle to the form for repainting, and PaintOn later
 * draws it through a surface of its own. The mouse capture is one pointer shared by all controls.
 */
#include "platform/ui/Controls.h"

#include "platform/ui/Application.h"
#include "platform/ui/FormResource.h"
#include "platform/ui/Forms.h"

#include <algorithm>
#include <map>

namespace {

// The window system keeps one mouse capture for the whole program.
QPointer<TControl>& Capture() {
    static QPointer<TControl> capture;
    return capture;
}

// Maps the held buttons alone: MK_LBUTTON with MK_RBUTTON gives ssLeft | ssRight, and other bits
// in keys are dropped.
TShiftState ShiftFromKeys(WPARAM keys) {
    return (keys & MK_LBUTTON ? ssLeft : 0u) | (keys & MK_RBUTTON ? ssRight : 0u) |
           (keys & MK_MBUTTON ? ssMiddle : 0u);
}

} // namespace

TControl* GetCaptureControl() {
    return Capture();
}

void SetCaptureControl(TControl* control) {
    Capture() = control;
}

BOOL ReleaseCapture() {
    Capture() = nullptr;
    return 1;
}

// ---- TComponent ---------------------------------------------------------------------

bool TComponent::BindEvent(const QString&, QObject*, const QString&) {
    return false;
}

void TComponent::DefineProperties(TFiler&) {}

// DefineProperties lists the component's properties to a TFiler; the local Reader ignores every
// name but the wanted one and hands its data to that reader. A component that defines nothing, as
// the base class does, makes any name throw.
void TComponent::ReadBinaryProperty(const QString& name, const QByteArray& data) {
    // Runs the reader of the property of that name, if the component defines one.
    class Reader : public TFiler {
    public:
        Reader(const QString& name, const QByteArray& data) : FName(name), FStream(data) {}
        void DefineBinaryProperty(const QString& name, const TStreamProc& readData,
                                  const TStreamProc&, bool) override {
            if (name != FName || FFound)
                return;
            // Set before the null check, so a property defined without a reader counts as existing
            // and its data is skipped without an error. A second definition of the same name is
            // ignored.
            FFound = true;
            if (readData)
                readData(FStream);
        }
        bool FFound = false;

    private:
        QString FName;
        TMemoryStream FStream;
    } reader(name, data);
    DefineProperties(reader);
    if (!reader.FFound)
        throw Exception(
            QStringLiteral("Error reading %1.%2: property does not exist").arg(objectName(), name));
}

TGraphic* TComponent::PictureObject(const QString&) {
    return nullptr;
}

// ---- TControl -----------------------------------------------------------------------

TControl::TControl(QObject* owner) : TComponent(owner) {}

// QPointer clears itself only in QObject's destructor, which runs after this one. Clearing the
// capture here first means RemoveControl does not run while the capture still names a
// half-destroyed control.
TControl::~TControl() {
    if (Capture() == this)
        Capture() = nullptr;
    if (FParent)
        FParent->RemoveControl(this);
}

TForm* TControl::Parent() const {
    return FParent;
}

// Moves the control to another form, or takes it off its form when parent is null. Any other kind
// of parent throws before anything has changed.
void TControl::SetParent(TWinControl* parent) {
    auto* form = qobject_cast<TForm*>(parent);
    if (parent && !form)
        throw Exception(QStringLiteral("Control '%1' can only lie on a form").arg(objectName()));
    if (FParent == form)
        return;
    // Has to come before FParent changes: the old form must repaint the place the control leaves.
    // The call at the end does the same for the new form.
    Invalidate();
    if (FParent)
        FParent->RemoveControl(this);
    FParent = form;
    if (!FParent)
        return;
    FParent->InsertControl(this);
    if (FParentColor)
        FColor = FParent->Color();
    if (FAlign == alClient)
        RealignToParent();
    Invalidate();
}

// For a client-aligned control on a form the arguments are ignored once loading is over: with a
// client area of 400 by 300, SetBounds(10, 10, 50, 20) gives {0, 0, 400, 300}. Otherwise Right and
// Bottom are the sums, here 60 and 30.
void TControl::SetBounds(int left, int top, int width, int height) {
    TRect bounds{left, top, left + width, top + height};
    if (FAlign == alClient && FParent && !Loading())
        bounds = {0, 0, FParent->ClientWidth(), FParent->ClientHeight()};
    if (bounds == FBounds)
        return;
    // Invalidate reads the current bounds, so one call covers the old rectangle and the one after
    // the assignment covers the new.
    Invalidate();
    FBounds = bounds;
    Invalidate();
}

void TControl::SetAlign(TAlign align) {
    if (FAlign == align)
        return;
    FAlign = align;
    RealignToParent();
}

// The range is checked before the cast; a number outside alNone to alCustom leaves the alignment
// as it was.
void TControl::SetAlignNumber(int value) {
    if (value >= alNone && value <= alCustom)
        SetAlign(static_cast<TAlign>(value));
}

// Makes up for the alignment that SetBounds and RealignToParent leave out while Loading() is true.
void TControl::Loaded() {
    TComponent::Loaded();
    RealignToParent();
}

void TControl::RealignToParent() {
    if (FAlign == alClient && FParent && !Loading())
        SetBounds(0, 0, FParent->ClientWidth(), FParent->ClientHeight());
}

void TControl::SetAutoSize(bool value) {
    if (FAutoSize == value)
        return;
    FAutoSize = value;
    if (value)
        SetBounds(Left(), Top(), Width(), Height());
}

// A graphic control's Invalidate does nothing while it is hidden, so hiding must invalidate before
// the flag changes and showing after it.
void TControl::SetVisible(bool visible) {
    if (FVisible == visible)
        return;
    // Hidden, the old rectangle is painted once more without it.
    if (!visible)
        Invalidate();
    FVisible = visible;
    Invalidate();
}

void TControl::SetEnabled(bool enabled) {
    if (FEnabled == enabled)
        return;
    FEnabled = enabled;
    Perform(CM_ENABLEDCHANGED);
}

void TControl::SetColor(TColor color) {
    // Cleared even when the colour stays the same: a colour set explicitly must survive a later
    // SetParent, which copies the form's colour while this flag is set.
    FParentColor = false;
    if (FColor == color)
        return;
    FColor = color;
    Invalidate();
}

// Sends CM_FONTCHANGED even for an equal font. The setters for name, height and colour change one
// field of a copy and come through here, so they send it too.
void TControl::SetFont(const TFont& font) {
    FFont = font;
    Perform(CM_FONTCHANGED);
}

void TControl::SetFontName(const QString& name) {
    TFont font = FFont;
    font.Name = name;
    SetFont(font);
}

void TControl::SetFontHeight(int height) {
    TFont font = FFont;
    font.Height = height;
    SetFont(font);
}

void TControl::SetFontColor(int color) {
    TFont font = FFont;
    font.Color = color;
    SetFont(font);
}

void TControl::SetCaption(const QString& caption) {
    if (FCaption == caption)
        return;
    FCaption = caption;
    Perform(CM_TEXTCHANGED);
}

void TControl::SetShowHint(bool value) {
    FShowHint = value;
    FParentShowHint = false;
}

// An empty hint is not shown whatever the flags say. Until SetShowHint is called with either
// value, FParentShowHint may leave the decision to the form, and without a form the answer is then
// no.
bool TControl::HintShown() const {
    if (FHint.isEmpty())
        return false;
    if (FParentShowHint)
        return FParent && FParent->ShowHint();
    return FShowHint;
}

void TControl::SetCursor(TCursor cursor) {
    if (FCursor == cursor)
        return;
    FCursor = cursor;
    if (FParent)
        FParent->UpdateCursor();
}

// Runs WndProc directly, so the message has been handled on return. Result starts at 0, which is
// what a message nobody answers returns.
LPARAM TControl::Perform(unsigned msg, WPARAM wParam, LPARAM lParam) {
    TMessage message{msg, wParam, lParam, 0};
    WndProc(message);
    return message.Result;
}

void TControl::WndProc(TMessage& message) {
    switch (message.Msg) {
    case WM_MOUSEMOVE:
        MouseMove(ShiftFromKeys(message.WParam), LParamX(message.LParam), LParamY(message.LParam));
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
        MouseButtonMessage(message, mbLeft, message.Msg != WM_LBUTTONUP,
                           message.Msg == WM_LBUTTONDBLCLK);
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_RBUTTONUP:
        MouseButtonMessage(message, mbRight, message.Msg != WM_RBUTTONUP,
                           message.Msg == WM_RBUTTONDBLCLK);
        break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_MBUTTONUP:
        MouseButtonMessage(message, mbMiddle, message.Msg != WM_MBUTTONUP,
                           message.Msg == WM_MBUTTONDBLCLK);
        break;
    case CM_MOUSEENTER:
        CMMouseEnter(message);
        break;
    case CM_MOUSELEAVE:
        CMMouseLeave(message);
        break;
    case CM_FONTCHANGED:
        CMFontChanged(message);
        break;
    case CM_TEXTCHANGED:
        CMTextChanged(message);
        break;
    case CM_ENABLEDCHANGED:
        CMEnabledChanged(message);
        break;
    default:
        break;
    }
}

// With both csClickEvents and csDoubleClicks, a left double click runs press, release (Click),
// second press (DblClick), release without a click. Without csDoubleClicks the second press arms
// FClicked again, so the second release raises another Click. Click and DblClick come before the
// MouseUp or MouseDown of the same message.
void TControl::MouseButtonMessage(const TMessage& message, TMouseButton button, bool down,
                                  bool dbl) {
    const int x = LParamX(message.LParam), y = LParamY(message.LParam);
    TShiftState shift = ShiftFromKeys(message.WParam);
    if (down) {
        // The second press of a double click raises the double click, not a second click;
        // a control without double clicks takes it as a plain press.
        const bool secondPress = dbl && (FControlStyle & csDoubleClicks);
        const bool clicks = button == mbLeft && (FControlStyle & csClickEvents);
        // A press and a release of the left button on the control make a click.
        if (clicks && !secondPress)
            FClicked = true;
        if (clicks && secondPress)
            DblClick();
        // ssDouble depends on csDoubleClicks alone, so a right or middle double press carries it
        // although no DblClick is raised.
        MouseDown(button, shift | (secondPress ? ssDouble : 0u), x, y);
        return;
    }
    if (button == mbLeft && FClicked) {
        // Cleared before Click runs and also when the release lies outside the control, so one
        // press gives at most one click. MouseUp follows in either case.
        FClicked = false;
        if (PtInRect(ClientRect(), {x, y}))
            Click();
    }
    MouseUp(button, shift, x, y);
}

void TControl::Click() {
    RaiseEvent(OnClick, this);
}

void TControl::DblClick() {
    RaiseEvent(OnDblClick, this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseDown)
        OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseUp)
        OnMouseUp(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
    if (OnMouseMove)
        OnMouseMove(this, shift, x, y);
}

// Returns true when the name is known here, and binding again replaces the earlier handler. The
// maps hold the addresses of this object's own event members; names not listed go to TComponent,
// which answers false.
bool TControl::BindEvent(const QString& event, QObject* handlers, const QString& method) {
    const std::map<QString, TNotifyEvent*> notifyEvents = {{"OnClick", &OnClick},
                                                           {"OnDblClick", &OnDblClick}};
    if (const auto found = notifyEvents.find(event); found != notifyEvents.end()) {
        *found->second = BindHandler<TObject*>(handlers, method);
        return true;
    }
    const std::map<QString, TMouseEvent*> mouseEvents = {{"OnMouseDown", &OnMouseDown},
                                                         {"OnMouseUp", &OnMouseUp}};
    if (const auto found = mouseEvents.find(event); found != mouseEvents.end()) {
        *found->second =
            BindHandler<TObject*, TMouseButton, TShiftState, int, int>(handlers, method);
        return true;
    }
    if (event == "OnMouseMove") {
        OnMouseMove = BindHandler<TObject*, TShiftState, int, int>(handlers, method);
        return true;
    }
    return TComponent::BindEvent(event, handlers, method);
}

// ---- TGraphicControl ----------------------------------------------------------------

TGraphicControl::TGraphicControl(QObject* owner) : TControl(owner), FCanvas(&FSurface) {}

// The rectangle is in the form's coordinates. A control that is hidden, empty or without a form
// asks for nothing.
void TGraphicControl::Invalidate() {
    const TRect r = BoundsRect();
    if (Parent() && Visible() && r.Width() > 0 && r.Height() > 0)
        Parent()->UpdatePixels(QRect(r.Left, r.Top, r.Width(), r.Height()));
}

void TGraphicControl::Repaint() {
    const TRect r = BoundsRect();
    if (Parent() && Visible() && r.Width() > 0 && r.Height() > 0)
        Parent()->RepaintPixels(QRect(r.Left, r.Top, r.Width(), r.Height()));
}

void TGraphicControl::PaintOn(QImage& target, const TRect& area) {
    const TRect b = BoundsRect();
    // The part to paint, limited to the image as well, since the row copies below do not check
    // their range. A control at {10, 10, 60, 40} with area {40, 0, 200, 20} on a 100 by 100 image
    // gives {40, 10, 60, 20}.
    const TRect clip{std::max({b.Left, area.Left, 0}), std::max({b.Top, area.Top, 0}),
                     std::min({b.Right, area.Right, target.width()}),
                     std::min({b.Bottom, area.Bottom, target.height()})};
    if (!Visible() || clip.Right <= clip.Left || clip.Bottom <= clip.Top)
        return;
    // The control paints on a surface of its own size that starts as what the form
    // painted under it; what lies in the clip goes back to the form.
    if (FSurface.size() != QSize(Width(), Height()))
        FSurface = QImage(Width(), Height(), QImage::Format_RGB32);
    // The same clip in the control's own coordinates: {30, 0, 50, 10} in that example.
    const TRect local{clip.Left - b.Left, clip.Top - b.Top, clip.Right - b.Left,
                      clip.Bottom - b.Top};
    // Rows are copied as QRgb, so target must hold 32-bit pixels. Outside the clip the surface
    // keeps old or unset pixels, which is why the canvas is clipped to local and just the clip is
    // copied back.
    for (int y = clip.Top; y < clip.Bottom; ++y)
        std::copy_n(reinterpret_cast<const QRgb*>(target.constScanLine(y)) + clip.Left,
                    clip.Width(),
                    reinterpret_cast<QRgb*>(FSurface.scanLine(y - b.Top)) + local.Left);
    FCanvas.SetTarget(&FSurface);
    FCanvas.SetClipRect(local);
    // The canvas lives on between paints, so font, pen and brush are reset to keep what one
    // WMPaint selected out of the next.
    FCanvas.Font = Font();
    FCanvas.Pen = TPen{};
    FCanvas.Brush = TBrush{};
    RunHandler([this] { WMPaint(); });
    FCanvas.ClearClip();
    for (int y = clip.Top; y < clip.Bottom; ++y)
        std::copy_n(reinterpret_cast<const QRgb*>(FSurface.constScanLine(y - b.Top)) + local.Left,
                    clip.Width(), reinterpret_cast<QRgb*>(target.scanLine(y)) + clip.Left);
}
