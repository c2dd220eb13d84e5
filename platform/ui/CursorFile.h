#pragma once
// Cursors loaded from files: a static or animated cursor is a list of frames and a
// sequence of steps, each showing one frame for a while.

#include <QCursor>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

struct CursorFrame {
    QImage Image; // ARGB32
    QPoint HotSpot;
};

struct CursorStep {
    int Frame = 0;      // index into Frames
    int DurationMs = 0; // how long the frame shows
};

struct AnimatedCursorData {
    std::vector<CursorFrame> Frames; // at least one
    std::vector<CursorStep> Steps;   // at least one; a static cursor has one step
};

// Parses a RIFF "ACON" animated cursor, or a plain .cur/.ico cursor file. Returns nothing for
// data that is not a well-formed cursor; never reads outside the given bytes, and allocates
// no more than the bytes can fill (frames are at most 256 x 256 pixels).
std::optional<AnimatedCursorData> ParseCursorFile(const QByteArray& bytes);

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
    // gives the widget its default cursor back.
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
