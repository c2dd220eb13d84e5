#include "platform/ui/Forms.h"

#include "platform/ui/Desktop.h"
#include "platform/ui/FormResource.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SysUtils.h"

#include <QApplication>
#include <QBackingStore>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <xcb/xcb.h>

TApplication* Application = nullptr;

// ---- TForm ---------------------------------------------------------------------------

TForm::TForm(QWidget* owner)
    : QWidget(owner, Qt::Window), FCanvas(&FBuffer), FCursorAnimator(new CursorAnimator(this)) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

TForm::~TForm() {
    // Owned forms go first, while they are still whole, so their OnDestroy runs.
    for (TForm* owned : findChildren<TForm*>(Qt::FindDirectChildrenOnly))
        owned->Free();
    for (TControl* control : std::vector<TControl*>(FControls))
        control->SetParent(nullptr);
}

void TForm::Free() {
    try {
        RaiseEvent(OnDestroy, this);
    } catch (const std::exception& error) {
        if (Application)
            Application->ShowException(error);
    }
    delete this;
}

void TForm::DoCreate() {
    try {
        LoadFormResource(this);
    } catch (const std::exception& error) {
        if (Application)
            Application->ShowException(error);
    }
    try {
        RaiseEvent(OnCreate, this);
    } catch (const std::exception& error) {
        if (!Application)
            throw;
        Application->ShowException(error);
    }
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
    TCloseAction action = caHide;
    if (OnClose)
        OnClose(this, action);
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
    Qt::WindowFlags flags = Qt::Window;
    if (FBorderStyle == bsNone)
        flags |= Qt::FramelessWindowHint;
    if (FFormStyle == fsStayOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);
    if (wasVisible)
        show();
}

void TForm::ApplyGeometry() {
    if (FWindowState == wsMaximized) {
        // Maximised borderless covers the primary screen from (0, 0) in physical pixels.
        const QSize size = CurrentDesktop().PrimaryScreenSize();
        setGeometry(0, 0, size.width(), size.height());
        // On X11 the full-screen state also keeps panels and window managers off it.
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            setWindowState(Qt::WindowFullScreen);
    } else {
        setWindowState(FWindowState == wsMinimized ? Qt::WindowMinimized : Qt::WindowNoState);
        setGeometry(FLeft, FTop, FWidth, FHeight);
    }
}

void TForm::SetBounds(int left, int top, int width, int height) {
    FLeft = left;
    FTop = top;
    FWidth = width;
    FHeight = height;
    if (FWindowState != wsMaximized)
        setGeometry(left, top, std::max(width, 0), std::max(height, 0));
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
    UpdateCursorAt(mapFromGlobal(QCursor::pos()));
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
    setCursor(StandardCursor(cursor));
}

void TForm::Refresh() {
    repaint();
}

void TForm::WndProc(TMessage& message) {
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

// Qt's backing store is already the off-screen image that reaches the window in one
// flush, so paints go straight into it; every form is double-buffered that way.
QImage* TForm::PaintTarget() {
    if (QBackingStore* store = backingStore()) {
        auto* image = dynamic_cast<QImage*>(store->paintDevice());
        if (image && image->depth() == 32 && image->width() >= width() &&
            image->height() >= height())
            return image;
    }
    if (FBuffer.size() != size())
        FBuffer = QImage(size(), QImage::Format_RGB32);
    return &FBuffer;
}

const QImage& TForm::ShownImage() const {
    return *const_cast<TForm*>(this)->PaintTarget();
}

void TForm::paintEvent(QPaintEvent* event) {
    const QRect area = event->rect();
    QImage* target = PaintTarget();
    FCanvas.SetTarget(target);
    FCanvas.Font = FFont;
    FCanvas.SetClipRect({area.left(), area.top(), area.right() + 1, area.bottom() + 1});
    // The background brush is erased before each paint, unless the handler covers it all.
    if (!FOpaquePaint || !OnPaint) {
        FCanvas.Brush = TBrush{FColor, bsSolid};
        FCanvas.FillRect({area.left(), area.top(), area.right() + 1, area.bottom() + 1});
    }
    try {
        RaiseEvent(OnPaint, this);
    } catch (const std::exception& error) {
        if (Application)
            Application->ShowException(error);
    }
    FCanvas.ClearClip();
    if (target == &FBuffer) {
        QPainter painter(this);
        painter.drawImage(area, FBuffer, area);
    }
}

void TForm::SendMouseMessage(unsigned msg, QMouseEvent* event) {
    TMessage message;
    message.Msg = msg;
    const Qt::MouseButtons buttons = event->buttons();
    message.WParam = (buttons & Qt::LeftButton ? MK_LBUTTON : 0) |
                     (buttons & Qt::RightButton ? MK_RBUTTON : 0) |
                     (buttons & Qt::MiddleButton ? MK_MBUTTON : 0);
    const QPoint p = event->position().toPoint();
    message.LParam = MakePointLParam(p.x(), p.y());
    Perform(message);
}

void TForm::Perform(TMessage& message) {
    // An error in a handler ends the handler, not the program: the error box shows it.
    try {
        WndProc(message);
    } catch (const std::exception& error) {
        if (Application)
            Application->ShowException(error);
    }
}

namespace {
unsigned ButtonMessage(Qt::MouseButton button, unsigned left, unsigned right, unsigned middle) {
    switch (button) {
    case Qt::LeftButton:
        return left;
    case Qt::RightButton:
        return right;
    case Qt::MiddleButton:
        return middle;
    default:
        return 0;
    }
}
} // namespace

void TForm::mousePressEvent(QMouseEvent* event) {
    if (unsigned msg =
            ButtonMessage(event->button(), WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN))
        SendMouseMessage(msg, event);
}

void TForm::mouseReleaseEvent(QMouseEvent* event) {
    if (unsigned msg = ButtonMessage(event->button(), WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP))
        SendMouseMessage(msg, event);
}

void TForm::mouseDoubleClickEvent(QMouseEvent* event) {
    if (unsigned msg =
            ButtonMessage(event->button(), WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK))
        SendMouseMessage(msg, event);
}

void TForm::mouseMoveEvent(QMouseEvent* event) {
    SendMouseMessage(WM_MOUSEMOVE, event);
    UpdateCursorAt(event->position().toPoint());
}

void TForm::keyPressEvent(QKeyEvent* event) {
    WORD key = VirtualKeyFromQt(event->key());
    if (!OnKeyDown || key == 0) {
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
    try {
        OnKeyDown(this, key, shift);
    } catch (const std::exception& error) {
        if (Application)
            Application->ShowException(error);
    }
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
    try {
        RaiseEvent(OnShow, this);
    } catch (const std::exception& error) {
        if (Application)
            Application->ShowException(error);
    }
    activateWindow();
    raise();
    UpdateCursor();
}

void TForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || isActiveWindow())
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

void TForm::RaiseDeactivate() {
    try {
        RaiseEvent(OnDeactivate, this);
    } catch (const std::exception& error) {
        if (Application)
            Application->ShowException(error);
    }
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

// ---- TApplicationEvents ---------------------------------------------------------------

bool TApplicationEvents::BindEvent(const QString& event, QObject* handlers, const QString& method) {
    if (event != "OnMessage")
        return false;
    OnMessage = BindHandler<MSG&, bool&>(handlers, method);
    return true;
}

TApplicationEvents::TApplicationEvents(QObject* owner) : TComponent(owner) {
    qApp->installEventFilter(this);
}

TApplicationEvents::~TApplicationEvents() {
    if (qApp)
        qApp->removeEventFilter(this);
}

bool TApplicationEvents::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || event == FLastEvent || !OnMessage)
        return false;
    // Only the program's own forms: a file dialog or menu runs its own loop and keeps
    // its keys, as on the original platform.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !qobject_cast<TForm*>(widget->window()))
        return false;
    FLastEvent = event;
    MSG msg;
    msg.hwnd = widget->window();
    msg.message = WM_KEYDOWN;
    msg.wParam = VirtualKeyFromQt(static_cast<QKeyEvent*>(event)->key());
    bool handled = false;
    try {
        OnMessage(msg, handled);
    } catch (const std::exception& error) {
        if (Application)
            Application->ShowException(error);
    }
    return handled;
}

// ---- TApplication ---------------------------------------------------------------------

namespace {
bool X11DisplayReachable() {
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    const bool ok = connection && !xcb_connection_has_error(connection);
    if (connection)
        xcb_disconnect(connection);
    return ok;
}
} // namespace

TApplication::TApplication(int& argc, char** argv) : FArgc(argc), FArgv(argv) {
    Application = this;
}

TApplication::~TApplication() {
    if (Application == this)
        Application = nullptr;
}

void TApplication::Initialize() {
    if (!qApp) {
        // Grabbing the screen and listing windows need X11; one snapshot pixel is one
        // screen pixel, so Qt's scaling stays off.
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display || !X11DisplayReachable()) {
            std::fprintf(stderr,
                         "%s: cannot open the X11 display%s%s; this program needs an "
                         "X11 desktop.\n",
                         FArgc > 0 ? QFileInfo(FArgv[0]).fileName().toLocal8Bit().constData()
                                   : "TolvaScreenShot",
                         display && *display ? " " : "", display ? display : "");
            std::exit(1);
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
        new QApplication(FArgc, FArgv);
        QApplication::setQuitOnLastWindowClosed(false);
    }
    if (!Screen)
        Screen = new TScreen;
    if (!Mouse)
        Mouse = new TMouse;
}

void TApplication::Run() {
    // The main form stays hidden: it exists only to host the session.
    if (FMainForm)
        QApplication::exec();
}

void TApplication::Terminate() {
    QCoreApplication::quit();
}

void TApplication::ShowException(const std::exception& error) {
    if (auto* e = dynamic_cast<const Exception*>(&error))
        ShowError(e->Message());
    else
        ShowError(QString::fromLocal8Bit(error.what()));
}

void TApplication::ShowError(const QString& message) {
    if (FErrorBox) {
        FErrorBox(message);
        return;
    }
    QMessageBox box(QMessageBox::Critical, ExeName(), message, QMessageBox::Ok);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

QString TApplication::ExeName() const {
    return FArgc > 0 ? QFileInfo(QString::fromLocal8Bit(FArgv[0])).completeBaseName()
                     : QStringLiteral("TolvaScreenShot");
}

WORD VirtualKeyFromQt(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<WORD>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<WORD>('0' + (key - Qt::Key_0));
    switch (key) {
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 0x0D;
    case Qt::Key_Tab:
        return 0x09;
    case Qt::Key_Backspace:
        return 0x08;
    case Qt::Key_Space:
        return 0x20;
    case Qt::Key_Delete:
        return 0x2E;
    case Qt::Key_Left:
        return 0x25;
    case Qt::Key_Up:
        return 0x26;
    case Qt::Key_Right:
        return 0x27;
    case Qt::Key_Down:
        return 0x28;
    default:
        return 0;
    }
}
