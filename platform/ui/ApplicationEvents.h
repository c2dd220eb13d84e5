#pragma once
// Application events: a hook into the application's message loop that sees each key
// message of the program's forms before it is dispatched, as WM_KEYDOWN with a
// virtual-key code.

#include "platform/ui/Controls.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <functional>

// A queued message as the application's message hook sees it.
struct MSG {
    QObject* hwnd = nullptr;
    unsigned message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

using TMessageEvent = std::function<void(MSG& Msg, bool& Handled)>;

class TApplicationEvents : public TComponent {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TApplicationEvents(QObject* owner);
    ~TApplicationEvents() override;
    TMessageEvent OnMessage;
    bool BindEvent(const QString& event, QObject* handlers, const QString& method) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The key event last seen and where: at a form's window, or at a widget. They tell a
    // key passed on to the next receiver from a new one.
    QEvent* FLastEvent = nullptr;
    bool FAfterWindow = false;
    QPointer<QWidget> FLastReceiver;
};
