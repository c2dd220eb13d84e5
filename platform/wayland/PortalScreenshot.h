#pragma once
// The screen through the desktop portal's Screenshot method, non-interactive: the route on
// compositors without wlr-screencopy (GNOME, KDE Plasma).

#include <QImage>
#include <QString>
#include <chrono>

struct PortalScreenshot {
    // Format_RGB32; null when the portal gave no picture.
    QImage Image;
    // The file the portal named, and whether it was removed as made for this request.
    QString File;
    bool Removed = false;
};

// Asks the portal on the session bus for a screenshot without a dialog and waits up to
// timeout for the answer. On a null image, failure says what was missing.
PortalScreenshot TakePortalScreenshot(std::chrono::milliseconds timeout, QString& failure);
