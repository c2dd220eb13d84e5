#pragma once
// Cursor handles: a cursor read from a file, as Qt cursors ready to show, and the animator
// that steps a widget's cursor through its frames.

#include "platform/ui/CursorFile.h"

#include <QCursor>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

class QWidget;

class AnimatedCursor {
public:
    // Takes data as ParseCursorFile gives it; needs a QGuiApplication for the cursor pixmaps.
    explicit AnimatedCursor(AnimatedCursorData data);
    const AnimatedCursorData& Data() const { return FData; }
    const QCursor& FrameCursor(int frame) const { return FCursors[frame]; }
    bool IsAnimated() const { return FData.Steps.size() > 1; }

private:
    AnimatedCursorData FData;
    std::vector<QCursor> FCursors;
};

using HCURSOR = std::shared_ptr<const AnimatedCursor>;

// Null when the file is missing or not a cursor; no message either way.
HCURSOR LoadCursorFromFileW(const QString& path);

// Shows a cursor on a widget, stepping through its animation with a timer. The target
// widget is the animator's parent and frees it.
class CursorAnimator : public QObject {
    Q_OBJECT
public:
    explicit CursorAnimator(QWidget* target);
    // Shows the cursor from its first step and animates it; a static cursor needs no timer.
    // The cursor showing already goes on where it is. A null cursor stops the animation and
    // gives the widget its default cursor back; with none showing, it changes nothing.
    void Show(HCURSOR cursor);
    // Shows the next step, after the last the first again; the timer calls it.
    void Advance();
    // The step showing now, and how long it stays up: -1 when it stays (for tests).
    int CurrentStep() const { return FStep; }
    int StepTimeMs() const { return FTimer.isActive() ? FTimer.interval() : -1; }

private:
    void ShowStep();

    QWidget* FTarget;
    HCURSOR FCursor;
    QTimer FTimer;
    int FStep = 0;
};
