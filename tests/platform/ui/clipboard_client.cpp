// A program that ends as TolvaScreenShot ends after finishing a capture: it puts a region
// on the clipboard, hands the clipboard over, prints how, and exits. With "wait" it first
// prints "assigned" and waits until another client has taken the clipboard.
//   clipboard_client <width> <height> <keeper path> [wait]

#include "platform/ui/Clipboard.h"
#include "tests/platform/ui/ClipboardPattern.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
        QElapsedTimer timer;
        timer.start();
        while (QGuiApplication::clipboard()->ownsClipboard() && timer.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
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
