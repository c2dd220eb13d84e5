#include "platform/ui/Desktop.h"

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
