#pragma once
// The one application object a fuzz target that needs Qt keeps for its whole run, on the
// offscreen platform so that no display is needed.

#include <QApplication>
#include <cstdlib>

inline void StartOffscreenApplication(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Lives until exit: the inputs create and free widgets all along.
    static QApplication* app = new QApplication(*argc, *argv);
    (void)app;
}
