// A program that ends as TolvaScreenShot ends after finishing a capture: it puts a region
// on the clipboard, hands the clipboard over, prints how, and exits.
//   clipboard_client <width> <height> <keeper path>

#include "platform/ui/Clipboard.h"
#include "tests/platform/ClipboardPattern.h"

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    const int w = std::atoi(argv[1]);
    const int h = std::atoi(argv[2]);
    const QString keeper = QString::fromLocal8Bit(argv[3]);
    QGuiApplication app(argc, argv);
    Clipboard()->KeeperPath = keeper;
    Clipboard()->Assign(ClipboardPattern(w, h));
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
