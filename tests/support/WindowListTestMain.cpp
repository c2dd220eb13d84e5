// main() for tests of the window list on a real X server: the desktop under test is a
// fresh Xvfb display, read by the X11 window system, while Qt itself only needs to exist,
// on its offscreen platform.

#include "platform/ui/Screen.h"
#include "platform/x11/X11WindowSystem.h"
#include "tests/support/XvfbServer.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    XvfbServer xvfb(1024, 768);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Screen = new TScreen;
    SetWindowSystem(CreateX11WindowSystem());
    const int result = RUN_ALL_TESTS();
    SetWindowSystem(nullptr);
    return result;
}
