#pragma once
// Components, controls and graphic controls. A component's owner frees it (Qt's object
// tree); events are method pointers that an unassigned value skips. A control lies on a
// form in the form's client coordinates; a graphic control has no window of its own and
// paints on its form's canvas after the form has painted, in the order controls were
// placed. The form hands mouse messages and component messages to its controls.

#include "platform/ui/Graphics.h"
#include "platform/ui/Streams.h"
#include "platform/winapi/WinTypes.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

using TObject = QObject;
using TNotifyEvent = std::function<void(TObject* Sender)>;
using TWinControl = QWidget;

// Raises an event if it is assigned; an empty event is skipped.
inline void RaiseEvent(const TNotifyEvent& event, TObject* sender) {
    if (event)
        event(sender);
}

using TCursor = int;
constexpr TCursor crDefault = 0;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crSizeNESW = -6;
constexpr TCursor crSizeNS = -7;
constexpr TCursor crSizeNWSE = -8;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crDrag = -12;
constexpr TCursor crSizeAll = -22;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

// Modifier keys and mouse buttons held during an input event.
enum TShiftFlag : unsigned {
    ssShift = 1,
    ssAlt = 2,
    ssCtrl = 4,
    ssLeft = 8,
    ssRight = 16,
    ssMiddle = 32,
    ssDouble = 64
};
using TShiftState = unsigned;

using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;

// What a component is going through: being read from a form resource, or shown in a
// designer.
enum TComponentStateFlag : unsigned { csLoading = 1, csDesigning = 2 };
using TComponentState = unsigned;

// How a control behaves: it takes the mouse while a button is held on it, turns a press
// and release into a click, covers its whole rectangle when it paints, takes the second
// press of a double click as a double click (one click, then the double click).
enum TControlStyleFlag : unsigned {
    csCaptureMouse = 1,
    csClickEvents = 2,
    csOpaque = 4,
    csDoubleClicks = 8
};
using TControlStyle = unsigned;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

// Component messages: what changed about a control, sent through its window procedure.
constexpr unsigned CM_BASE = 0xB000;
constexpr unsigned CM_ENABLEDCHANGED = CM_BASE + 3;
constexpr unsigned CM_FONTCHANGED = CM_BASE + 4;
constexpr unsigned CM_TEXTCHANGED = CM_BASE + 18;
constexpr unsigned CM_MOUSEENTER = CM_BASE + 19;
constexpr unsigned CM_MOUSELEAVE = CM_BASE + 20;

class TForm;

class TComponent : public QObject {
    Q_OBJECT
public:
    explicit TComponent(QObject* owner) : QObject(owner) {}
    QObject* Owner() const { return parent(); }

    TComponentState ComponentState() const {
        return (FLoading ? csLoading : 0u) | (FDesigning ? csDesigning : 0u);
    }
    // Form resources: published properties are set while loading is on; Loaded runs once
    // the whole resource has been read.
    bool Loading() const { return FLoading; }
    void SetLoading(bool loading) { FLoading = loading; }
    // The designer's mode; the program never runs in it.
    void SetDesigning(bool designing) { FDesigning = designing; }
    virtual void Loaded() {}
    // Binds one of the component's events to a handler method of handlers by name;
    // false when the component has no such event.
    virtual bool BindEvent(const QString& event, QObject* handlers, const QString& method);
    // The binary properties the component stores in its form resource.
    virtual void DefineProperties(TFiler& Filer);
    // Receives a binary property (the hex text of the resource, decoded): hands it to the
    // reader that DefineProperties names for it.
    virtual void ReadBinaryProperty(const QString& name, const QByteArray& data);
    // The image object a form resource loads the named picture into; null when the
    // component has none of that name.
    virtual TGraphic* PictureObject(const QString& name);

private:
    bool FLoading = false;
    bool FDesigning = false;
};

// A control: bounds in its parent form's client coordinates, a cursor that shows while
// the pointer is over those bounds, and the published state that controls share. A plain
// control draws nothing.
class TControl : public TComponent {
    Q_OBJECT
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(bool ShowHint READ ShowHint WRITE SetShowHint)
    Q_PROPERTY(bool ParentShowHint READ ParentShowHint WRITE SetParentShowHint)
    Q_PROPERTY(QString FontName READ FontName WRITE SetFontName)
    Q_PROPERTY(int FontHeight READ FontHeight WRITE SetFontHeight)
    Q_PROPERTY(int FontColor READ FontColor WRITE SetFontColor)
    Q_PROPERTY(int Cursor READ Cursor WRITE SetCursor)

public:
    explicit TControl(QObject* owner);
    ~TControl() override;

    TForm* Parent() const;
    // Controls lie on forms only; another window as parent is refused with Exception.
    virtual void SetParent(TWinControl* parent);

    int Left() const { return FBounds.Left; }
    int Top() const { return FBounds.Top; }
    int Width() const { return FBounds.Width(); }
    int Height() const { return FBounds.Height(); }
    void SetLeft(int left) { SetBounds(left, Top(), Width(), Height()); }
    void SetTop(int top) { SetBounds(Left(), top, Width(), Height()); }
    void SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
    void SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }
    TRect BoundsRect() const { return FBounds; }
    // An alClient control keeps the parent's whole client area whatever it is given
    // (aligning waits while the control is loading).
    void SetBounds(int left, int top, int width, int height);
    int ClientWidth() const { return Width(); }
    int ClientHeight() const { return Height(); }
    TRect ClientRect() const { return {0, 0, Width(), Height()}; }

    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign align);
    // The alignment as form resources give it, a number; one that names no alignment is
    // ignored.
    void SetAlignNumber(int value);
    // Fits the control to the parent again (the form calls it when it is resized).
    void RealignToParent();
    // Aligns what loading left unaligned.
    void Loaded() override;
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);

    TControlStyle ControlStyle() const { return FControlStyle; }
    void SetControlStyle(TControlStyle style) { FControlStyle = style; }

    bool Visible() const { return FVisible; }
    void SetVisible(bool visible);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool enabled);

    TColor Color() const { return FColor; }
    void SetColor(TColor color);
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool value) { FParentColor = value; }

    const TFont& Font() const { return FFont; }
    void SetFont(const TFont& font);
    QString FontName() const { return FFont.Name; }
    void SetFontName(const QString& name);
    int FontHeight() const { return FFont.Height; }
    void SetFontHeight(int height);
    int FontColor() const { return FFont.Color; }
    void SetFontColor(int color);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);

    QString Hint() const { return FHint; }
    void SetHint(const QString& hint) { FHint = hint; }
    bool ShowHint() const { return FShowHint; }
    // Setting it decides for the control alone: ParentShowHint goes off.
    void SetShowHint(bool value);
    bool ParentShowHint() const { return FParentShowHint; }
    void SetParentShowHint(bool value) { FParentShowHint = value; }
    // Whether the hint shows as a tooltip: the own ShowHint, or the form's one while
    // ParentShowHint is on; never for an empty hint.
    bool HintShown() const;

    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor cursor);

    // Marks the control's rectangle for the next paint of its form.
    virtual void Invalidate() {}
    // Paints the control's rectangle now.
    virtual void Repaint() {}

    // Runs a message through the control's window procedure.
    LPARAM Perform(unsigned msg, WPARAM wParam = 0, LPARAM lParam = 0);
    // Mouse messages carry control coordinates; component messages name what changed.
    virtual void WndProc(TMessage& message);

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;

    bool BindEvent(const QString& event, QObject* handlers, const QString& method) override;

protected:
    virtual void Click();
    virtual void DblClick();
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);

    virtual void CMMouseEnter(TMessage&) {}
    virtual void CMMouseLeave(TMessage&) {}
    virtual void CMFontChanged(TMessage&) { Invalidate(); }
    virtual void CMTextChanged(TMessage&) { Invalidate(); }
    virtual void CMEnabledChanged(TMessage&) { Invalidate(); }

private:
    void MouseButtonMessage(const TMessage& message, TMouseButton button, bool down, bool dbl);

    QPointer<TForm> FParent;
    TRect FBounds;
    TAlign FAlign = alNone;
    bool FAutoSize = false;
    TControlStyle FControlStyle = csCaptureMouse | csClickEvents | csDoubleClicks;
    bool FVisible = true;
    bool FEnabled = true;
    TColor FColor = clBtnFace;
    bool FParentColor = true;
    TFont FFont;
    QString FCaption;
    QString FHint;
    bool FShowHint = false;
    bool FParentShowHint = true;
    TCursor FCursor = crDefault;
    bool FClicked = false;
};

// A control without a window that paints itself on its form's canvas: Canvas shows, during
// Paint, what the form painted under the control, in the control's own coordinates.
class TGraphicControl : public TControl {
    Q_OBJECT
public:
    explicit TGraphicControl(QObject* owner);

    TCanvas& Canvas() { return FCanvas; }

    void Invalidate() override;
    void Repaint() override;

    // The form's paint reaches the control here: the part of area (form coordinates) that
    // the control covers is painted into target.
    virtual void PaintOn(QImage& target, const TRect& area);

protected:
    // Draws the control on Canvas.
    virtual void Paint() {}
    // The paint message, with Canvas ready; it paints.
    virtual void WMPaint() { Paint(); }

private:
    TCanvas FCanvas;
    QImage FSurface;
};

// The control that has the mouse while a button is held, as the window system keeps one.
TControl* GetCaptureControl();
void SetCaptureControl(TControl* control);
// Lets the mouse go: the control that held it gets no more messages for being held.
BOOL ReleaseCapture();
