#pragma once
// Forms. A form is a top-level Qt window; its owner frees it, and a window owner keeps it
// above that window. Where the backend hosts tool forms, a borderless form on a borderless
// owner is drawn inside the owner's window instead, with the same bounds and stacking.
// Mouse input reaches the form's window procedure as Windows-style messages; keys reach
// OnKeyDown with virtual-key codes.

#include "platform/ui/Controls.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/KeyCodes.h"

#include <QEventLoop>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class WindowStore;

class CursorAnimator;

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };

using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TKeyEvent = std::function<void(TObject* Sender, WORD& Key, TShiftState Shift)>;

// The system menu's move command: the window system moves the window with the mouse.
constexpr unsigned WM_SYSCOMMAND = 0x0112;
constexpr WPARAM SC_MOVE = 0xF010;

class TForm : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(int BorderStyle READ BorderStyle WRITE SetBorderStyle)
    Q_PROPERTY(int Color READ Color WRITE SetColor)
    Q_PROPERTY(bool DoubleBuffered READ DoubleBuffered WRITE SetDoubleBuffered)
    Q_PROPERTY(QString FontName READ FontName WRITE SetFontName)
    Q_PROPERTY(int FontHeight READ FontHeight WRITE SetFontHeight)
    Q_PROPERTY(int FormStyle READ FormStyle WRITE SetFormStyle)
    Q_PROPERTY(int ClientWidth READ ClientWidth WRITE SetClientWidth)
    Q_PROPERTY(int ClientHeight READ ClientHeight WRITE SetClientHeight)
    Q_PROPERTY(bool Scaled MEMBER FScaled)
    Q_PROPERTY(bool KeyPreview MEMBER FKeyPreview)
    Q_PROPERTY(bool ShowHint READ ShowHint WRITE SetShowHint)

public:
    // The owner frees the form. Construction does not run OnCreate: CreateForm does, once
    // the form resource has been read.
    explicit TForm(QWidget* owner);
    ~TForm() override;

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    TNotifyEvent OnPaint;
    TNotifyEvent OnDeactivate;
    TNotifyEvent OnDestroy;
    TCloseEvent OnClose;
    TKeyEvent OnKeyDown;
    TMouseEvent OnMouseDown;

    // Shows the form and runs a message loop until it is closed; returns its ModalResult.
    int ShowModal();
    // Ends the modal loop (with mrCancel if no result is set) or hides the form, then
    // carries out the close action that OnClose chose.
    void Close();
    // Frees the form from the event loop once the handler that asked has returned.
    void Release();
    // Raises OnDestroy, then frees the form and the forms it owns; a window that the backend
    // keeps until exit is left up when the program is ending.
    void Free();

    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult result);
    bool Showing() const { return isVisible(); }
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool enabled) { setEnabled(enabled); }

    TWindowState WindowState() const { return FWindowState; }
    void SetWindowState(TWindowState state);
    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle style);
    // The border style as form resources give it, a number; one that names no style is ignored.
    void SetBorderStyle(int style) {
        if (style >= bsNone && style <= bsSizeToolWin)
            SetBorderStyle(TFormBorderStyle(style));
    }
    int FormStyle() const { return FFormStyle; }
    void SetFormStyle(int style);
    // Every paint reaches the window in one copy; the backing store does this for all forms.
    bool DoubleBuffered() const { return FDoubleBuffered; }
    void SetDoubleBuffered(bool value) { FDoubleBuffered = value; }

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString& caption) { setWindowTitle(caption); }
    int Color() const { return FColor; }
    void SetColor(int color) { FColor = color; }
    QString FontName() const { return FFont.Name; }
    void SetFontName(const QString& name) { FFont.Name = name; }
    int FontHeight() const { return FFont.Height; }
    void SetFontHeight(int height) { FFont.Height = height; }
    // The form has no frame of its own: its size is its client size, in physical pixels.
    int ClientWidth() const;
    void SetClientWidth(int w);
    int ClientHeight() const;
    void SetClientHeight(int h);

    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetBounds(int left, int top, int width, int height);

    // The form's own pixels are the output's logical pixels: at an output scale of 2 each
    // covers 2 x 2 screen pixels. For bars, whose skins are drawn for the eye; elsewhere a
    // form pixel is a screen pixel, as the picture's are. Bounds stay in screen pixels.
    void SetDrawnAtOutputScale(bool value);

    // The form's own pixels per unit of the window system's coordinates.
    qreal FormPixelScale() const;
    // A rectangle of the form's own pixels in the window system's coordinates: where a child
    // window (a memo's editor) goes.
    QRect PixelsToWindow(const QRect& pixels) const { return FromPixels(pixels).boundingRect(); }

    // Paints the region again now, or from the event loop; in the form's own pixels.
    void RepaintPixels(const QRegion& region);
    void UpdatePixels(const QRegion& region);

    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor cursor);

    // Among the forms of one window owner, a form of a higher level always lies above one of
    // a lower level, whatever raises them; within a level, the one shown last is on top.
    int StackingLevel() const { return FStackingLevel; }
    void SetStackingLevel(int level) { FStackingLevel = level; }

    // The window's id on the display; for a form hosted in its owner's window, an id of the
    // program's own that FindFormWindow knows.
    HWND Handle();
    // Hints of the controls that leave it to the form show as tooltips.
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool value) { FShowHint = value; }

    // The canvas OnPaint draws on.
    TCanvas& Canvas() { return FCanvas; }
    // What the window shows, as its last paints left it.
    const QImage& ShownImage() const;
    // The paint handler covers every pixel, so the background is not erased first (it
    // still is while no handler is assigned).
    void SetOpaquePaint(bool value) { FOpaquePaint = value; }
    // Invalidates and repaints the whole form at once.
    void Refresh();

    // Runs OnCreate after the form resource is read; errors go to the error box and the
    // form stays as the handler left it.
    void DoCreate();

    // Controls placed on this form (for the pointer's cursor).
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    void UpdateCursor();
    // The same, for the pointer at a known place in the form (no query to the display).
    void UpdateCursorAt(const QPoint& pointer);

    // Runs a message through the window procedure, as a message from the window system;
    // an error a handler raises goes to the error box.
    void Perform(TMessage& message);

protected:
    // The window procedure: every mouse message of the form passes here, and
    // WM_ERASEBKGND before each paint.
    virtual void WndProc(TMessage& message);

    void paintEvent(QPaintEvent* event) override;
    // None while the form's pixels are in a store of its own: the toolkit then leaves the
    // window's pixels to the paint.
    QPaintEngine* paintEngine() const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void SendMouseMessage(unsigned msg, QMouseEvent* event);
    bool TakesKeysOnShow() const;
    // The first control that reads keys; null when the form has none.
    QWidget* KeyReader() const;
    void TakeKeys();
    void ReportPointerArrival();
    void ApplyWindowFlags();
    bool IsToolForm() const;
    // Drawn inside the owner's window rather than as a window of its own.
    bool Hosted() const { return !isWindow(); }
    // Places the form at a rectangle of the window system's screen coordinates.
    void SetScreenGeometry(const QRect& rect);
    // Moves the form to a position of its parent's coordinates (the screen's for a window),
    // and notes where that is in physical pixels.
    void MoveWindowTo(const QPoint& position);
    // What this paint would write over forms hosted here that are not painted again.
    QRegion HostedPixelsOutside(const QRegion& painted, const QRect& area) const;
    // One pass of a paint over a rectangle of the window (in its units); asked is all that
    // the toolkit asked this paint for, which the rectangle may reach beyond.
    void PaintArea(const QRect& logical, const QRegion& asked);
    void ApplyGeometry();
    void RaiseDeactivate();
    // On top of its level among the forms of its window owner.
    void BringForward();
    static std::vector<TForm*> OwnedFormsBottomUp(const QWidget* owner);
    static void RestackOwnedForms(const QWidget* owner);
    static bool LevelsKept(const QWidget* owner, const std::vector<TForm*>& bottomUp);
    static void RestoreLevels();
    TCloseAction DoClose();
    // Graphic controls: painted after the form, handed the mouse messages over them.
    TGraphicControl* ControlAt(const QPoint& p, bool allowDisabled) const;
    bool RouteMouseToControl(TMessage& message);
    void SetMouseControl(TGraphicControl* control);
    void StartSystemMove();
    void FollowPointerWhileLeftHeld();
    QImage* PaintTarget();
    // A maximised form without windowed controls repaints small parts of a screenful.
    bool WantsStoreOfItsOwn() const;
    void UseStoreOfItsOwn();
    void LeaveStoreOfItsOwn();
    qreal PixelScale() const;
    // A rectangle in physical pixels as the window system's coordinates.
    QRect WindowRect(int left, int top, int width, int height) const;
    // A point in the window system's coordinates as the form's own pixels.
    QPoint ToPixels(const QPointF& p) const;
    // A region in the form's own pixels as the window system's coordinates, whole pixels
    // covered.
    QRegion FromPixels(const QRegion& pixels) const;
    // Whether the backend keeps this form's window until the form is freed, or until exit
    // when it is freed as the program ends.
    bool KeepsWindowUntilExit() const;

    TModalResult FModalResult = mrNone;
    QPointer<QEventLoop> FModalLoop;
    bool FClosing = false;
    bool FReleased = false;
    HWND FHostedId = 0;
    TWindowState FWindowState = wsNormal;
    TFormBorderStyle FBorderStyle = bsSizeable;
    int FFormStyle = fsNormal;
    bool FDoubleBuffered = false;
    bool FScaled = true;
    bool FDrawnAtOutputScale = false;
    bool FKeyPreview = false;
    TColor FColor = clBtnFace;
    TFont FFont;
    int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    TCursor FCursor = crDefault;
    int FStackingLevel = 0;
    unsigned FShownSerial = 0; // orders the forms of one level: higher was shown later
    // Where paints go when the window system's backing store is not an image we can draw
    // into directly.
    QImage FBuffer;
    QImage FStoreView;
    std::unique_ptr<WindowStore> FStore;
    bool FOpaquePaint = false;
    TCanvas FCanvas;
    std::vector<TControl*> FControls;
    bool FShowHint = false;
    QPointer<TGraphicControl> FMouseControl; // the graphic control under the pointer
    // A move of the window that follows the pointer until the button is released.
    bool FFollowingPointer = false;
    bool FLeftHeld = false;
    QPoint FPressPointer, FMoveStartPos;
    CursorAnimator* FCursorAnimator;
};

// The widget of a window id that Handle gave: a window of the program, or a hosted form.
QWidget* FindFormWindow(HWND window);

// Binds one of the form's own events (OnCreate, OnClose, ...) to a handler method by name;
// false for an event the form does not have.
bool BindFormEvent(TForm* form, const QString& event, QObject* handlers, const QString& method);

// Creates a form of class T owned by owner, reads its form resource and runs OnCreate.
template <class T> T* CreateForm(QWidget* owner) {
    T* form = new T(owner);
    form->DoCreate();
    return form;
}
