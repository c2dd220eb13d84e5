#include "platform/ui/AnimatedCursor.h"

#include <QFile>
#include <QPixmap>
#include <QWidget>

namespace {

// A cursor file is a few kilobytes; a larger file is not read into memory at all.
constexpr qint64 MaxCursorFileBytes = 16 * 1024 * 1024;

} // namespace

AnimatedCursor::AnimatedCursor(AnimatedCursorData data) : FData(std::move(data)) {
    FCursors.reserve(FData.Frames.size());
    for (const CursorFrame& frame : FData.Frames)
        FCursors.emplace_back(QPixmap::fromImage(frame.Image), frame.HotSpot.x(),
                              frame.HotSpot.y());
}

HCURSOR LoadCursorFromFileW(const QString& path) {
    QFile file(path);
    // A device or pipe has no size to check before reading; a cursor is a plain file.
    if (!file.open(QIODevice::ReadOnly) || file.isSequential() || file.size() > MaxCursorFileBytes)
        return nullptr;
    auto data = ParseCursorFile(file.readAll());
    if (!data)
        return nullptr;
    return std::make_shared<const AnimatedCursor>(std::move(*data));
}

CursorAnimator::CursorAnimator(QWidget* target) : QObject(target), FTarget(target) {
    // Steps differ in length, so each step starts the timer afresh.
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, &CursorAnimator::Advance);
}

void CursorAnimator::Show(HCURSOR cursor) {
    // Forms show their cursor again on every pointer move; that must not restart the
    // animation, or it would stand still while the pointer moves, nor, where none shows,
    // take away the standard cursor the form has set.
    if (cursor == FCursor)
        return;
    FTimer.stop();
    FCursor = std::move(cursor);
    FStep = 0;
    if (!FCursor) {
        FTarget->unsetCursor();
        return;
    }
    ShowStep();
}

void CursorAnimator::Advance() {
    if (!FCursor)
        return;
    FStep = (FStep + 1) % static_cast<int>(FCursor->Data().Steps.size());
    ShowStep();
}

void CursorAnimator::ShowStep() {
    const CursorStep& step = FCursor->Data().Steps[FStep];
    FTarget->setCursor(FCursor->FrameCursor(step.Frame));
    if (FCursor->IsAnimated())
        FTimer.start(step.DurationMs);
}
