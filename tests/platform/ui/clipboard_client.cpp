// A program that ends as TolvaScreenShot ends after finishing a capture: it puts a region
// on the clipboard, hands the clipboard over, prints how, and exits. With "wait" it first
// prints "assigned" and waits until another client has taken the clipboard.
//   clipboard_client <width> <height> <keeper path> [wait]

#include "platform/ui/Clipboard.h"
#include "platform/x11/XcbReply.h"
#include "tests/platform/ui/ClipboardPattern.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

// Whether the X server names a window of another client as the owner of CLIPBOARD. Asked
// of the server, as Qt may not notice a claim made in the same millisecond as its own.
bool TakenByAnother() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return !QGuiApplication::clipboard()->ownsClipboard();
    const xcb_window_t owner = SelectionOwner(c, InternAtom(c, "CLIPBOARD"));
    const xcb_setup_t* setup = xcb_get_setup(c);
    return (owner & ~setup->resource_id_mask) != setup->resource_id_base;
}

// Sleeps in the event loop until another client owns the clipboard, or 20 seconds have
// passed. Every claim reaches Qt as an event (an XFixes notice, a SelectionClear), which
// wakes the loop to look again; the timer's own event ends the last wait.
void WaitUntilTaken() {
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(20000);
    while (!TakenByAnother() && deadline.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5)
        return 2;
    const bool wait = argc == 5 && std::strcmp(argv[4], "wait") == 0;
    const int w = std::atoi(argv[1]);
    const int h = std::atoi(argv[2]);
    const QString keeper = QString::fromLocal8Bit(argv[3]);
    QGuiApplication app(argc, argv);
    Clipboard()->KeeperPath = keeper;
    Clipboard()->Assign(ClipboardPattern(w, h));
    if (wait) {
        std::puts("assigned");
        std::fflush(stdout);
        WaitUntilTaken();
    }
    switch (Clipboard()->HandOver()) {
    case TClipboard::THandOver::Manager:
        std::puts("manager");
        break;
    case TClipboard::THandOver::Keeper:
        std::puts("keeper");
        break;
    case TClipboard::THandOver::None:
        std::puts("none");
        break;
    }
    return 0;
}
