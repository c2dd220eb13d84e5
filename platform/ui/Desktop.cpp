#include "platform/ui/Desktop.h"

#include <QGuiApplication>

namespace {
std::unique_ptr<Desktop>& Installed() {
    static std::unique_ptr<Desktop> desktop;
    return desktop;
}
} // namespace

Desktop& CurrentDesktop() {
    auto& desktop = Installed();
    if (!desktop)
        desktop = CreateX11Desktop();
    return *desktop;
}

void SetDesktop(std::unique_ptr<Desktop> desktop) {
    Installed() = std::move(desktop);
}

TPoint ScreenOrigin() {
    if (!Installed() && QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    return CurrentDesktop().PrimaryOrigin();
}
