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

struct CursorFrame {
    QImage Image; // ARGB32
    QPoint HotSpot;
};

struct CursorStep {
    int Frame = 0;        // index into Frames
    int DurationMs = 0;   // how long the frame shows
};

struct AnimatedCursorData {
    std::vector<CursorFrame> Frames;
    std::vector<CursorStep> Steps; // at least one; a static cursor has one step
};

// Parses a RIFF "ACON" animated cursor, or a plain .cur/.ico cursor file. Returns nothing for
// data that is not a well-formed cursor; never reads outside the given bytes.
std::optional<AnimatedCursorData> ParseCursorFile(const QByteArray& bytes);

class AnimatedCursor {
public:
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

// Shows a cursor on a widget, stepping through its animation with a timer.
class CursorAnimator : public QObject {
    Q_OBJECT
public:
    explicit CursorAnimator(QWidget* target);
    // Shows the cursor and animates it; a null cursor stops the animation.
    void Show(HCURSOR cursor);
    // The step showing now (for tests).
    int CurrentStep() const { return FStep; }

private:
    void Advance();

    QWidget* FTarget;
    HCURSOR FCursor;
    QTimer FTimer;
    int FStep = 0;
};
