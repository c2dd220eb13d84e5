#include "platform/ui/Forms.h"

#include "platform/ui/AnimatedCursor.h"
#include "platform/ui/Application.h"
#include "platform/ui/Backend.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/FormResource.h"
#include "platform/ui/PaintPasses.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowStore.h"

#include <QApplication>
#include <QBackingStore>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

// ---- TForm ---------------------------------------------------------------------------

namespace {
// Where the pointer was (screen coordinates) when the mouse event being handled was sent,
// and when the left button last went down, as the window system keeps them.
class PointerMessages : public QObject {
public:
    static QPoint Position() { return Instance() ? Instance()->FPosition : QCursor::pos(); }
    static QPoint LeftPress() { return Instance() ? Instance()->FLeftPress : QCursor::pos(); }
    static void Watch() {
        if (!Instance() && qApp) {
            Instance() = new PointerMessages(qApp);
            qApp->installEventFilter(Instance());
        }
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress &&
            type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        FPosition = mouse->globalPosition().toPoint();
        if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton)
            FLeftPress = FPosition;
        return false;
    }

private:
    explicit PointerMessages(QObject* parent) : QObject(parent) {}
    static QPointer<PointerMessages>& Instance() {
        static QPointer<PointerMessages> instance;
        return instance;
    }
    QPoint FPosition;
    QPoint FLeftPress;
};
} // namespace

namespace {
// Hosted forms have no window id of their own; theirs count down from the top of the id
// space, which no display server hands out to clients.
std::map<HWND, QPointer<QWidget>>& HostedForms() {
    static std::map<HWND, QPointer<QWidget>> forms;
    return forms;
}
} // namespace

TForm::TForm(QWidget* owner)
    : QWidget(owner, Qt::Window), FCanvas(&FBuffer), FCursorAnimator(new CursorAnimator(this)) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    PointerMessages::Watch();
}

TForm::~TForm() {
    // Owned forms go first, while they are still whole, so their OnDestroy runs.
    for (TForm* owned : findChildren<TForm*>(Qt::FindDirectChildrenOnly))
        owned->Free();
    for (TControl* control : std::vector<TControl*>(FControls))
        control->SetParent(nullptr);
    if (FHostedId)
        HostedForms().erase(FHostedId);
}

void TForm::Free() {
    RunHandler([this] { RaiseEvent(OnDestroy, this); });
    if (KeepsWindowUntilExit() && Application && Application->Terminated()) {
        // The program is ending: the window stays for the display system to remove, and
        // the form, whose OnDestroy has run, takes no more input and paints no more.
        setEnabled(false);
        setUpdatesEnabled(false);
        return;
    }
    delete this;
}

bool TForm::KeepsWindowUntilExit() const {
    return isWindow() && CurrentBackend().KeepsWindowsUntilExit();
}

void TForm::DoCreate() {
    RunHandler([this] { LoadFormResource(this); });
    // Without an application object there is no error box: the creator hears of the error.
    if (!Application)
        RaiseEvent(OnCreate, this);
    else
        RunHandler([this] { RaiseEvent(OnCreate, this); });
}

int TForm::ShowModal() {
    FModalResult = mrNone;
    QEventLoop loop;
    FModalLoop = &loop;
    setWindowModality(Qt::ApplicationModal);
    show();
    if (FModalResult == mrNone)
        loop.exec();
    FModalLoop = nullptr;
    // The loop has ended: the form is closed and leaves as its close action says.
    const TCloseAction action = DoClose();
    if (action == caFree)
        Release();
    else if (action != caNone)
        hide();
    if (QApplication::activeWindow() != this)
        RaiseDeactivate();
    return FModalResult;
}

void TForm::SetModalResult(TModalResult result) {
    FModalResult = result;
    if (result != mrNone && FModalLoop)
        FModalLoop->quit();
}

TCloseAction TForm::DoClose() {
    // After an error the form closes as far as the handler had chosen.
    TCloseAction action = caHide;
    if (OnClose)
        RunHandler([&] { OnClose(this, action); });
    return action;
}

void TForm::Close() {
    if (FModalLoop) {
        if (FModalResult == mrNone)
            SetModalResult(mrCancel);
        else
            FModalLoop->quit();
        return;
    }
    // A form on its way out closes no more.
    if (FClosing || FReleased)
        return;
    FClosing = true;
    const TCloseAction action = DoClose();
    FClosing = false;
    if (action == caNone)
        return;
    if (Application && Application->MainForm() == this) {
        Application->Terminate();
        return;
    }
    if (action == caFree)
        Release();
    else
        hide();
}

void TForm::Release() {
    FReleased = true;
    if (!KeepsWindowUntilExit())
        hide();
    QPointer<TForm> self(this);
    QTimer::singleShot(0, [self] {
        if (self)
            self->Free();
    });
}

void TForm::SetWindowState(TWindowState state) {
    FWindowState = state;
    ApplyGeometry();
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
    FBorderStyle = style;
    ApplyWindowFlags();
}

void TForm::SetFormStyle(int style) {
    FFormStyle = style;
    ApplyWindowFlags();
}

void TForm::ApplyWindowFlags() {
    const bool wasVisible = isVisible();
    if (IsToolForm() && CurrentBackend().HostsToolForms()) {
        setWindowFlags(Qt::Widget);
        SetScreenGeometry(WindowRect(FLeft, FTop, FWidth, FHeight)
                              .translated(ScreenOrigin().X, ScreenOrigin().Y));
        if (wasVisible)
            show();
        return;
    }
    Qt::WindowFlags flags = Qt::Window;
    if (FBorderStyle == bsNone)
        flags |= Qt::FramelessWindowHint;
    if (FFormStyle == fsStayOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    // A borderless form on a borderless owner (a bar or a canvas over the overlay) stands
    // exactly where the program puts it: a window manager would keep it inside the work area
    // or place it by a policy of its own. The owner itself stays managed, so other programs
    // can be activated above it and it gets the keyboard back.
    if (IsToolForm())
        flags |= Qt::X11BypassWindowManagerHint;
    setWindowFlags(flags);
    if (wasVisible)
        show();
}

// A borderless form on a borderless owner: a bar or a canvas over the overlay.
bool TForm::IsToolForm() const {
    const auto* owner = qobject_cast<const TForm*>(parentWidget());
    return owner && owner->BorderStyle() == bsNone && FBorderStyle == bsNone;
}

void TForm::SetScreenGeometry(const QRect& rect) {
    setGeometry(Hosted() ? rect.translated(-parentWidget()->mapToGlobal(QPoint(0, 0))) : rect);
}

void TForm::MoveWindowTo(const QPoint& position) {
    const QPoint onScreen = Hosted() ? parentWidget()->mapToGlobal(position) : position;
    const TPoint origin = ScreenOrigin();
    const QPoint at = (QPointF(onScreen - QPoint(origin.X, origin.Y)) * PixelScale()).toPoint();
    FLeft = at.x();
    FTop = at.y();
    move(position);
}

HWND TForm::Handle() {
    if (!Hosted())
        return static_cast<HWND>(winId());
    if (!FHostedId) {
        static HWND next = 0xFFFFFFFFu;
        FHostedId = next--;
        HostedForms()[FHostedId] = this;
    }
    return FHostedId;
}

QWidget* FindFormWindow(HWND window) {
    const auto hosted = HostedForms().find(window);
    if (hosted != HostedForms().end())
        return hosted->second;
    return QWidget::find(window);
}

void TForm::ApplyGeometry() {
    if (FWindowState == wsMaximized) {
        // Maximised borderless covers the primary screen in physical pixels, where the
        // primary lies.
        const QSize size = CurrentDesktop().PrimaryScreenSize();
        const QRect pixels = WindowRect(0, 0, size.width(), size.height());
        const TPoint origin = ScreenOrigin();
        setGeometry(pixels.translated(origin.X, origin.Y));
        if (CurrentBackend().FullScreenForMaximised())
            setWindowState(Qt::WindowFullScreen);
    } else {
        setWindowState(FWindowState == wsMinimized ? Qt::WindowMinimized : Qt::WindowNoState);
        const TPoint origin = ScreenOrigin();
        SetScreenGeometry(WindowRect(FLeft, FTop, FWidth, FHeight).translated(origin.X, origin.Y));
    }
}

// Physical pixels per unit of the window system's coordinates: 1 where the toolkit's scaling
// is off (X11), the output's scale where the toolkit draws physical pixels behind logical
// coordinates (Wayland). Forms, their paint and their mouse messages count in physical
// pixels, as the snapshot does.
qreal TForm::PixelScale() const {
    if (const QWindow* window = windowHandle())
        return window->devicePixelRatio();
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

QRect TForm::WindowRect(int left, int top, int width, int height) const {
    const qreal scale = PixelScale();
    if (scale == 1.0)
        return {left, top, width, height};
    return {qRound(left / scale), qRound(top / scale), qRound(width / scale),
            qRound(height / scale)};
}

// The form's own pixels per unit of the window system's coordinates: physical pixels, or
// for a form drawn at the output's scale, the logical ones.
qreal TForm::FormPixelScale() const {
    return FDrawnAtOutputScale ? 1.0 : PixelScale();
}

void TForm::SetDrawnAtOutputScale(bool value) {
    FDrawnAtOutputScale = value;
}

QPoint TForm::ToPixels(const QPointF& p) const {
    return (p * FormPixelScale()).toPoint();
}

QRegion TForm::FromPixels(const QRegion& pixels) const {
    const qreal scale = FormPixelScale();
    if (scale == 1.0)
        return pixels;
    QRegion logical;
    for (const QRect& r : pixels)
        logical += QRectF(QPointF(r.topLeft()) / scale, QSizeF(r.size()) / scale).toAlignedRect();
    return logical;
}

int TForm::ClientWidth() const {
    return qRound(width() * PixelScale());
}

int TForm::ClientHeight() const {
    return qRound(height() * PixelScale());
}

// In the form's own pixels; the bounds keep the screen pixels they cover.
void TForm::SetClientWidth(int w) {
    FWidth = qRound(w * PixelScale() / FormPixelScale());
    resize(qRound(w / FormPixelScale()), height());
}

void TForm::SetClientHeight(int h) {
    FHeight = qRound(h * PixelScale() / FormPixelScale());
    resize(width(), qRound(h / FormPixelScale()));
}

void TForm::RepaintPixels(const QRegion& region) {
    repaint(FromPixels(region));
}

void TForm::UpdatePixels(const QRegion& region) {
    update(FromPixels(region));
}

void TForm::SetBounds(int left, int top, int width, int height) {
    FLeft = left;
    FTop = top;
    FWidth = width;
    FHeight = height;
    if (FWindowState != wsMaximized) {
        const TPoint origin = ScreenOrigin();
        SetScreenGeometry(WindowRect(left, top, std::max(width, 0), std::max(height, 0))
                              .translated(origin.X, origin.Y));
    }
}

void TForm::SetCursor(TCursor cursor) {
    FCursor = cursor;
    UpdateCursor();
}

void TForm::InsertControl(TControl* control) {
    if (std::find(FControls.begin(), FControls.end(), control) == FControls.end())
        FControls.push_back(control);
}

void TForm::RemoveControl(TControl* control) {
    std::erase(FControls, control);
}

void TForm::UpdateCursor() {
    UpdateCursorAt(ToPixels(mapFromGlobal(QCursor::pos())));
}

void TForm::UpdateCursorAt(const QPoint& p) {
    // The application cursor overrides all; otherwise the control under the pointer
    // shows its own, and elsewhere the form's.
    TCursor cursor = Screen ? Screen->Cursor() : crDefault;
    if (cursor == crDefault) {
        for (TControl* control : FControls) {
            if (control->Cursor() != crDefault && PtInRect(control->BoundsRect(), {p.x(), p.y()}))
                cursor = control->Cursor();
        }
    }
    if (cursor == crDefault)
        cursor = FCursor;
    HCURSOR installed = Screen ? Screen->Cursors(cursor) : nullptr;
    if (installed) {
        FCursorAnimator->Show(installed);
        return;
    }
    FCursorAnimator->Show(nullptr);
    // Asked for on every pointer move: the window system hears of a cursor only when it
    // changes (on Wayland each one is a new cursor surface).
    const QCursor wanted = StandardCursor(cursor);
    if (!testAttribute(Qt::WA_SetCursor) || this->cursor().shape() != wanted.shape())
        setCursor(wanted);
}

void TForm::Refresh() {
    repaint();
}

void TForm::WndProc(TMessage& message) {
    if (message.Msg == WM_ERASEBKGND) {
        // The background brush fills the area being painted, unless the paint handler
        // covers it all.
        if (!FOpaquePaint || !OnPaint) {
            FCanvas.Brush = TBrush{FColor, bsSolid};
            FCanvas.FillRect(FCanvas.ClipRect());
        }
        message.Result = 1;
        return;
    }
    if (message.Msg == WM_SYSCOMMAND) {
        if ((message.WParam & 0xFFF0) == SC_MOVE)
            StartSystemMove();
        return;
    }
    // A message over a graphic control (or for the one holding the mouse) is its alone.
    if (message.Msg >= WM_MOUSEFIRST && message.Msg <= WM_MOUSELAST && RouteMouseToControl(message))
        return;
    if (!OnMouseDown)
        return;
    const int x = LParamX(message.LParam), y = LParamY(message.LParam);
    switch (message.Msg) {
    case WM_LBUTTONDOWN:
        OnMouseDown(this, mbLeft, ssLeft, x, y);
        break;
    case WM_RBUTTONDOWN:
        OnMouseDown(this, mbRight, ssRight, x, y);
        break;
    case WM_MBUTTONDOWN:
        OnMouseDown(this, mbMiddle, ssMiddle, x, y);
        break;
    default:
        break;
    }
}

TGraphicControl* TForm::ControlAt(const QPoint& p, bool allowDisabled) const {
    for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
        auto* graphic = qobject_cast<TGraphicControl*>(*it);
        if (graphic && graphic->Visible() && (allowDisabled || graphic->Enabled()) &&
            PtInRect(graphic->BoundsRect(), {p.x(), p.y()}))
            return graphic;
    }
    return nullptr;
}

void TForm::SetMouseControl(TGraphicControl* control) {
    if (FMouseControl == control)
        return;
    QPointer<TGraphicControl> left = FMouseControl;
    FMouseControl = control;
    if (left)
        left->Perform(CM_MOUSELEAVE);
    if (control)
        control->Perform(CM_MOUSEENTER);
}

bool TForm::RouteMouseToControl(TMessage& message) {
    const QPoint p(LParamX(message.LParam), LParamY(message.LParam));
    if (message.Msg == WM_MOUSEMOVE)
        SetMouseControl(ControlAt(p, true));
    TControl* target = GetCaptureControl();
    if (target && target->Parent() != this)
        target = nullptr;
    if (!target)
        target = ControlAt(p, false);
    if (!target)
        return false;
    const unsigned m = message.Msg;
    const bool press = m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN ||
                       m == WM_LBUTTONDBLCLK || m == WM_RBUTTONDBLCLK || m == WM_MBUTTONDBLCLK;
    const bool release = m == WM_LBUTTONUP || m == WM_RBUTTONUP || m == WM_MBUTTONUP;
    if (press && (target->ControlStyle() & csCaptureMouse))
        SetCaptureControl(target);
    TMessage local = message;
    local.LParam = MakePointLParam(p.x() - target->Left(), p.y() - target->Top());
    QPointer<TControl> guard(target);
    target->WndProc(local);
    // The mouse is let go once no button is held any more.
    if (release && guard && GetCaptureControl() == guard &&
        !(message.WParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)))
        ReleaseCapture();
    message.Result = local.Result;
    return true;
}

void TForm::StartSystemMove() {
    // Held on a child window (a memo), whose pointer events the form never sees.
    if (!FLeftHeld) {
        if (QGuiApplication::mouseButtons() & Qt::LeftButton)
            FollowPointerWhileLeftHeld();
        return;
    }
    // A window manager moves the window itself; without one the window follows the
    // pointer until the left button is released.
    if (CurrentBackend().StartWindowManagerMove(this, FPressPointer))
        return;
    FFollowingPointer = true;
    FMoveStartPos = pos();
}

namespace {
// Moves a window with the pointer: takes the moves over its widgets, and ends at the
// release, which still reaches the widget that had the press.
class PointerFollower : public QObject {
public:
    PointerFollower(QWidget* window, QEventLoop& loop, std::function<void(const QPoint&)> moveTo)
        : FWindow(window), FLoop(loop), FMoveTo(std::move(moveTo)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != FWindow)
            return false;
        if (event->type() == QEvent::MouseMove) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            FMoveTo(mouse->globalPosition().toPoint());
            if (!(mouse->buttons() & Qt::LeftButton))
                FLoop.quit();
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            FMoveTo(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            FLoop.quit();
        }
        return false;
    }

private:
    QWidget* FWindow;
    QEventLoop& FLoop;
    std::function<void(const QPoint&)> FMoveTo;
};
} // namespace

// As the system's move loop: returns once the button is released, the window where it
// was dropped.
void TForm::FollowPointerWhileLeftHeld() {
    // The window keeps its place under the pointer as it was at the press; the moves
    // before the one that asked for this count too.
    const QPoint pressPointer = PointerMessages::LeftPress();
    const QPoint startPos = pos();
    const auto moveTo = [this, pressPointer, startPos](const QPoint& pointer) {
        MoveWindowTo(startPos + pointer - pressPointer);
    };
    moveTo(PointerMessages::Position());
    QEventLoop loop;
    PointerFollower follower(this, loop, moveTo);
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    qApp->installEventFilter(&follower);
    loop.exec();
    if (qApp)
        qApp->removeEventFilter(&follower);
}

// Qt's backing store is already the off-screen image that reaches the window in one
// flush, so paints go straight into it; every form is double-buffered that way. A hosted
// form shares its owner's store and may be shaped: it paints through the toolkit, which
// puts it in its place and clips it to its shape.
QImage* TForm::PaintTarget() {
    const QSize pixels = size() * FormPixelScale();
    if (FStore)
        if (QImage* own = FStore->Pixels(pixels))
            return own;
    const bool storePixels = !Hosted() && FormPixelScale() == PixelScale();
    if (QBackingStore* store = storePixels ? backingStore() : nullptr) {
        auto* image = dynamic_cast<QImage*>(store->paintDevice());
        if (image && image->depth() == 32 && image->width() >= pixels.width() &&
            image->height() >= pixels.height()) {
            if (image->devicePixelRatio() == 1.0)
                return image;
            // One canvas pixel is one screen pixel: a scaled store is painted through a view
            // of its pixels without the scale.
            FStoreView = QImage(image->bits(), image->width(), image->height(),
                                image->bytesPerLine(), image->format());
            return &FStoreView;
        }
    }
    if (FBuffer.size() != pixels)
        FBuffer = QImage(pixels, QImage::Format_RGB32);
    return &FBuffer;
}

const QImage& TForm::ShownImage() const {
    return *const_cast<TForm*>(this)->PaintTarget();
}

namespace {
// Pixels of a 32-bit image that a paint must leave as they were.
class KeptPixels {
public:
    KeptPixels(const QImage& image, const QRegion& region) {
        for (const QRect& r : region)
            FSaved.emplace_back(r, image.copy(r));
    }
    // Row by row: the toolkit may hold a painter on the store, and a second one would fail.
    void Restore(QImage& image) const {
        for (const auto& [r, pixels] : FSaved)
            for (int y = 0; y < r.height(); ++y)
                std::memcpy(image.scanLine(r.top() + y) + r.left() * 4, pixels.constScanLine(y),
                            std::size_t(r.width()) * 4);
    }

private:
    std::vector<std::pair<QRect, QImage>> FSaved;
};
} // namespace

void TForm::paintEvent(QPaintEvent* event) {
    if (FStore && !FStore->Pixels(size() * FormPixelScale()))
        return LeaveStoreOfItsOwn();
    // A pass may cover more than was asked for, as the bounding rectangle of what it joins.
    for (const QRect& pass : PaintPasses(event->region()))
        PaintArea(pass, event->region());
    if (FStore && !FStore->Show(event->region()))
        LeaveStoreOfItsOwn();
}

// Where the form's own store fails, the toolkit's serves from then on.
void TForm::LeaveStoreOfItsOwn() {
    FStore.reset();
    setAttribute(Qt::WA_PaintOnScreen, false);
    update();
}

QPaintEngine* TForm::paintEngine() const {
    return FStore ? nullptr : QWidget::paintEngine();
}

bool TForm::WantsStoreOfItsOwn() const {
    if (Hosted() || FWindowState != wsMaximized || FormPixelScale() != 1.0)
        return false;
    for (const QWidget* widget : findChildren<QWidget*>())
        if (widget->window() == this)
            return false;
    return true;
}

// Before the window is first shown, so that its first frame comes from the store.
void TForm::UseStoreOfItsOwn() {
    if (FStore || !WantsStoreOfItsOwn())
        return;
    FStore = CurrentBackend().CreateWindowStore(this);
    if (FStore)
        setAttribute(Qt::WA_PaintOnScreen);
}

void TForm::PaintArea(const QRect& logical, const QRegion& asked) {
    const qreal scale = FormPixelScale();
    const QRect area =
        scale == 1.0 ? logical
                     : QRectF(QPointF(logical.topLeft()) * scale, QSizeF(logical.size()) * scale)
                           .toAlignedRect();
    QImage* target = PaintTarget();
    // Only a paint straight into the store can reach beyond what the toolkit asked for.
    const KeptPixels kept(*target,
                          target == &FBuffer ? QRegion() : HostedPixelsOutside(asked, area));
    FCanvas.SetTarget(target);
    FCanvas.Font = FFont;
    FCanvas.SetClipRect({area.left(), area.top(), area.right() + 1, area.bottom() + 1});
    TMessage erase{WM_ERASEBKGND, 0, 0, 0};
    Perform(erase);
    RunHandler([this] { RaiseEvent(OnPaint, this); });
    FCanvas.ClearClip();
    // Graphic controls paint over what the form painted, in the order they were placed.
    const TRect areaRect{area.left(), area.top(), area.right() + 1, area.bottom() + 1};
    for (TControl* control : std::vector<TControl*>(FControls)) {
        if (auto* graphic = qobject_cast<TGraphicControl*>(control))
            graphic->PaintOn(*target, areaRect);
    }
    kept.Restore(*target);
    // Where a form pixel covers several screen pixels, each is a copy of it: sharp, as the
    // skins were drawn.
    if (target == &FBuffer) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRectF(logical), FBuffer, area);
    }
}

// A paint covers the bounding rectangle of what the toolkit asked for. The toolkit paints the
// forms hosted in this window only where it asked, and an opaque one before its owner: the
// pixels they show in that rectangle beyond what was asked for must survive the paint. In
// physical pixels.
QRegion TForm::HostedPixelsOutside(const QRegion& painted, const QRect& area) const {
    QRegion hosted;
    for (const TForm* form : findChildren<TForm*>(Qt::FindDirectChildrenOnly))
        if (form->Hosted() && form->isVisible())
            hosted += form->geometry();
    hosted -= painted;
    if (hosted.isEmpty())
        return {};
    const qreal scale = PixelScale();
    QRegion pixels;
    for (const QRect& r : hosted)
        pixels += QRectF(QPointF(r.topLeft()) * scale, QSizeF(r.size()) * scale).toAlignedRect();
    return pixels & area;
}

namespace {
WPARAM ButtonState(Qt::MouseButtons buttons) {
    return (buttons & Qt::LeftButton ? MK_LBUTTON : 0) |
           (buttons & Qt::RightButton ? MK_RBUTTON : 0) |
           (buttons & Qt::MiddleButton ? MK_MBUTTON : 0) |
           (buttons & Qt::XButton1 ? MK_XBUTTON1 : 0) | (buttons & Qt::XButton2 ? MK_XBUTTON2 : 0);
}
} // namespace

void TForm::SendMouseMessage(unsigned msg, QMouseEvent* event) {
    TMessage message;
    message.Msg = msg;
    message.WParam = ButtonState(event->buttons());
    // The extra buttons say which one in the high word.
    if (msg >= WM_XBUTTONDOWN && msg <= WM_XBUTTONDBLCLK)
        message.WParam |= (event->button() == Qt::XButton2 ? XBUTTON2 : XBUTTON1) << 16;
    const QPoint p = ToPixels(event->position());
    message.LParam = MakePointLParam(p.x(), p.y());
    Perform(message);
}

// The wheel turns as WM_MOUSEWHEEL, tilts as WM_MOUSEHWHEEL, the distance in the high word.
void TForm::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    TMessage message;
    message.Msg = delta.y() != 0 || delta.x() == 0 ? WM_MOUSEWHEEL : WM_MOUSEHWHEEL;
    const int distance = message.Msg == WM_MOUSEWHEEL ? delta.y() : delta.x();
    message.WParam =
        ButtonState(event->buttons()) | (WPARAM(static_cast<std::uint16_t>(distance)) << 16);
    const QPoint p = ToPixels(event->position());
    message.LParam = MakePointLParam(p.x(), p.y());
    Perform(message);
}

void TForm::Perform(TMessage& message) {
    RunHandler([&] { WndProc(message); });
}

namespace {
unsigned ButtonMessage(Qt::MouseButton button, unsigned left, unsigned right, unsigned middle,
                       unsigned extra) {
    switch (button) {
    case Qt::LeftButton:
        return left;
    case Qt::RightButton:
        return right;
    case Qt::MiddleButton:
        return middle;
    case Qt::XButton1:
    case Qt::XButton2:
        return extra;
    default:
        return 0;
    }
}
} // namespace

void TForm::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        FLeftHeld = true;
        FPressPointer = event->globalPosition().toPoint();
    }
    if (unsigned msg = ButtonMessage(event->button(), WM_LBUTTONDOWN, WM_RBUTTONDOWN,
                                     WM_MBUTTONDOWN, WM_XBUTTONDOWN))
        SendMouseMessage(msg, event);
}

void TForm::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        FLeftHeld = false;
        // The move ends with the release, which it keeps to itself.
        if (FFollowingPointer) {
            FFollowingPointer = false;
            return;
        }
    }
    if (unsigned msg =
            ButtonMessage(event->button(), WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP, WM_XBUTTONUP))
        SendMouseMessage(msg, event);
}

void TForm::mouseDoubleClickEvent(QMouseEvent* event) {
    if (unsigned msg = ButtonMessage(event->button(), WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK,
                                     WM_MBUTTONDBLCLK, WM_XBUTTONDBLCLK))
        SendMouseMessage(msg, event);
}

void TForm::mouseMoveEvent(QMouseEvent* event) {
    if (FFollowingPointer) {
        MoveWindowTo(FMoveStartPos + event->globalPosition().toPoint() - FPressPointer);
        return;
    }
    SendMouseMessage(WM_MOUSEMOVE, event);
    UpdateCursorAt(ToPixels(event->position()));
}

void TForm::keyPressEvent(QKeyEvent* event) {
    WORD key = VirtualKeyFromQt(event->key());
    if (!OnKeyDown || key == 0) {
        // Keys a hosted form leaves stop there, as at a window's edge: the owner would take
        // an Esc typed into a text box for its own.
        if (Hosted())
            event->accept();
        else
            QWidget::keyPressEvent(event);
        return;
    }
    TShiftState shift = 0;
    if (event->modifiers() & Qt::ShiftModifier)
        shift |= ssShift;
    if (event->modifiers() & Qt::ControlModifier)
        shift |= ssCtrl;
    if (event->modifiers() & Qt::AltModifier)
        shift |= ssAlt;
    RunHandler([&] { OnKeyDown(this, key, shift); });
}

void TForm::leaveEvent(QEvent* event) {
    RunHandler([this] { SetMouseControl(nullptr); });
    QWidget::leaveEvent(event);
}

void TForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (TControl* control : std::vector<TControl*>(FControls))
        control->RealignToParent();
}

bool TForm::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    // The hint of the control under the pointer shows as the desktop's tooltip.
    auto* help = static_cast<QHelpEvent*>(event);
    TGraphicControl* control = ControlAt(ToPixels(help->pos()), true);
    if (control && control->HintShown()) {
        const TRect r = control->BoundsRect();
        QToolTip::showText(help->globalPos(), control->Hint(), this,
                           FromPixels(QRect(r.Left, r.Top, r.Width(), r.Height())).boundingRect());
    } else {
        QToolTip::hideText();
        event->ignore();
    }
    return true;
}

void TForm::closeEvent(QCloseEvent* event) {
    // Closing from the window system goes the same way as Close.
    event->ignore();
    Close();
}

void TForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    // A form owned by another window has no taskbar button of its own; the hint goes on
    // before the window is mapped, which follows this event.
    if (parentWidget() && !Hosted())
        CurrentBackend().KeepOffTaskbar(this);
    UseStoreOfItsOwn();
    RunHandler([this] { RaiseEvent(OnShow, this); });
    if (TakesKeysOnShow())
        TakeKeys();
    BringForward();
    UpdateCursor();
    ReportPointerArrival();
}

// A form the window manager leaves alone takes the keyboard only when it has a control that
// reads keys: a bar taking it would cost the overlay the focus, and a window manager lowers
// an unfocused full-screen window under the panels.
bool TForm::TakesKeysOnShow() const {
    if (!Hosted() && !(windowFlags() & Qt::X11BypassWindowManagerHint))
        return true;
    return KeyReader() != nullptr;
}

QWidget* TForm::KeyReader() const {
    for (QWidget* control : findChildren<QWidget*>())
        if (control->focusPolicy() & Qt::TabFocus)
            return control;
    return nullptr;
}

// A form the window manager leaves alone holds the keyboard rather than take the focus: the
// window manager would see the overlay lose the focus, and it lowers an unfocused full-screen
// window under the panels. Focus that moves for a grab it leaves alone; the grab ends by
// itself when the form is hidden.
void TForm::TakeKeys() {
    // A hosted form is inside the window that has the keyboard: its control takes the focus.
    if (Hosted()) {
        if (QWidget* reader = KeyReader())
            reader->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!(windowFlags() & Qt::X11BypassWindowManagerHint)) {
        activateWindow();
        return;
    }
    // Only a mapped window can hold the keyboard: the show that called this maps it first.
    QTimer::singleShot(0, this, [this] {
        if (isVisible() && !(windowHandle() && windowHandle()->setKeyboardGrabEnabled(true)))
            activateWindow();
    });
}

// A window that appears under the resting pointer hears of it as of a move there, as the
// window system tells a window the pointer has come into: whatever follows the pointer is
// in place from the first frame on.
void TForm::ReportPointerArrival() {
    if (!isVisible())
        return;
    const QPoint local = mapFromGlobal(QCursor::pos());
    if (!rect().contains(local))
        return;
    const QPoint p = ToPixels(local);
    TMessage message;
    message.Msg = WM_MOUSEMOVE;
    message.WParam = ButtonState(QGuiApplication::mouseButtons());
    message.LParam = MakePointLParam(p.x(), p.y());
    Perform(message);
}

void TForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A compositor applies a new state to the screen with the window's next frame; where
    // the size stays, the toolkit sends none, and the compositor waits out its timeout. One
    // pixel is enough: the toolkit's next buffer starts as a copy of the shown one.
    if (event->type() == QEvent::WindowStateChange && isFullScreen() &&
        CurrentBackend().ShowsStateWithNextFrame())
        update(0, 0, 1, 1);
    // A hosted form is never the active window itself: its owner is.
    if (event->type() != QEvent::ActivationChange || isActiveWindow() || Hosted())
        return;
    // Raised only when another form of this program takes the focus: not for another
    // program, nor for a dialog or menu, which run loops of their own. Qt reports the new
    // active window once the change has settled.
    QPointer<TForm> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        auto* active = qobject_cast<TForm*>(QApplication::activeWindow());
        if (active && active != self)
            self->RaiseDeactivate();
    });
}

// The owner's visible forms from the bottom of the stacking order up: by level, and within
// a level in the order they were shown.
std::vector<TForm*> TForm::OwnedFormsBottomUp(const QWidget* owner) {
    std::vector<TForm*> forms;
    for (TForm* form : owner->findChildren<TForm*>(Qt::FindDirectChildrenOnly))
        if (form->isVisible())
            forms.push_back(form);
    std::sort(forms.begin(), forms.end(), [](const TForm* a, const TForm* b) {
        return std::pair(a->FStackingLevel, a->FShownSerial) <
               std::pair(b->FStackingLevel, b->FShownSerial);
    });
    return forms;
}

void TForm::RestackOwnedForms(const QWidget* owner) {
    for (TForm* form : OwnedFormsBottomUp(owner))
        form->raise();
}

// Whether the window system has the owner's forms in their levels: all above the owner, and
// no form below one of a lower level.
bool TForm::LevelsKept(const QWidget* owner, const std::vector<TForm*>& allBottomUp) {
    // Hosted forms are stacked by the toolkit, which keeps the order they were raised in.
    std::vector<TForm*> bottomUp;
    std::copy_if(allBottomUp.begin(), allBottomUp.end(), std::back_inserter(bottomUp),
                 [](const TForm* form) { return !form->Hosted(); });
    // The window handle's id: Qt may make the native window anew after the widget noted its
    // id, and the new one is what the window system stacks.
    const auto windowId = [](const QWidget* w) {
        return static_cast<unsigned long>(w->windowHandle() ? w->windowHandle()->winId()
                                                            : w->winId());
    };
    // A hidden owner has nothing to stand above: its unmapped window's place means nothing.
    std::vector<unsigned long> windows{owner->isVisible() ? windowId(owner) : 0ul};
    for (TForm* form : bottomUp)
        windows.push_back(windowId(form));
    const std::vector<int> positions = CurrentBackend().StackingPositions(windows);
    const auto below = [&](std::size_t a, std::size_t b) {
        return positions[a] >= 0 && positions[b] >= 0 && positions[a] > positions[b];
    };
    for (std::size_t i = 1; i < windows.size(); ++i) {
        if (below(0, i))
            return false;
        for (std::size_t j = i + 1; j < windows.size(); ++j)
            if (bottomUp[i - 1]->StackingLevel() < bottomUp[j - 1]->StackingLevel() && below(i, j))
                return false;
    }
    return true;
}

// A window manager raises a clicked window over everything of its layer: the owners whose
// forms it put out of their levels get them back in order.
void TForm::RestoreLevels() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        const std::vector<TForm*> owned = OwnedFormsBottomUp(window);
        if (!owned.empty() && !LevelsKept(window, owned))
            RestackOwnedForms(window);
    }
}

void TForm::BringForward() {
    static unsigned shown = 0;
    FShownSerial = ++shown;
    const QWidget* owner = parentWidget();
    if (!owner) {
        raise();
        return;
    }
    CurrentBackend().WatchRestacking(RestoreLevels);
    RestackOwnedForms(owner);
}

void TForm::RaiseDeactivate() {
    RunHandler([this] { RaiseEvent(OnDeactivate, this); });
}

bool BindFormEvent(TForm* form, const QString& event, QObject* handlers, const QString& method) {
    const std::map<QString, TNotifyEvent*> notifyEvents = {
        {"OnCreate", &form->OnCreate},   {"OnShow", &form->OnShow},
        {"OnPaint", &form->OnPaint},     {"OnDeactivate", &form->OnDeactivate},
        {"OnDestroy", &form->OnDestroy},
    };
    if (const auto found = notifyEvents.find(event); found != notifyEvents.end()) {
        *found->second = BindHandler<TObject*>(handlers, method);
        return true;
    }
    if (event == "OnClose") {
        form->OnClose = BindHandler<TObject*, TCloseAction&>(handlers, method);
        return true;
    }
    if (event == "OnKeyDown") {
        form->OnKeyDown = BindHandler<TObject*, WORD&, TShiftState>(handlers, method);
        return true;
    }
    if (event == "OnMouseDown") {
        form->OnMouseDown =
            BindHandler<TObject*, TMouseButton, TShiftState, int, int>(handlers, method);
        return true;
    }
    return false;
}
