#include "platform/ui/ApplicationEvents.h"

#include "platform/ui/Application.h"
#include "platform/ui/FormResource.h"
#include "platform/ui/Forms.h"
#include "platform/ui/KeyCodes.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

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

namespace {

// The program's form that a window of the window system shows, or null.
TForm* FormOfWindow(QObject* window) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->windowHandle() == window)
            return qobject_cast<TForm*>(top);
    }
    return nullptr;
}

bool StrictAncestor(const QWidget* ancestor, const QWidget* of) {
    for (const QWidget* w = of ? of->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (w == ancestor)
            return true;
    }
    return false;
}

} // namespace

// Qt hands one key event to several receivers: a key from the window system reaches the
// form's window first, then the focused widget, then each parent while it is ignored; a key
// sent straight to a widget goes the same way up from there. Only the first receiver is a
// new key. Qt builds its key events on the stack, so the next key may well come at the same
// address: what follows a window, or goes up to a parent of the last receiver, is the same
// key; anything else is a new one.
bool TApplicationEvents::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !OnMessage)
        return false;
    QWidget* form = nullptr;
    if (auto* widget = qobject_cast<QWidget*>(watched)) {
        const bool passedOn =
            event == FLastEvent &&
            (FAfterWindow || (FLastReceiver && StrictAncestor(widget, FLastReceiver)));
        FLastEvent = event;
        FLastReceiver = widget;
        FAfterWindow = false;
        if (passedOn)
            return false;
        form = widget->window();
    } else if (watched->isWindowType()) {
        FLastEvent = event;
        FLastReceiver = nullptr;
        FAfterWindow = true;
        form = FormOfWindow(watched);
    }
    // Only the program's own forms: a file dialog or menu runs its own loop and keeps
    // its keys, as on the original platform.
    if (!form || !qobject_cast<TForm*>(form))
        return false;
    MSG msg;
    msg.hwnd = form;
    msg.message = WM_KEYDOWN;
    msg.wParam = VirtualKeyFromQt(static_cast<QKeyEvent*>(event)->key());
    bool handled = false;
    RunHandler([&] { OnMessage(msg, handled); });
    return handled;
}
