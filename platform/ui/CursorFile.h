#pragma once
// Cursor files: a static (.cur, .ico) or animated (.ani) cursor read into a list of frames
// and a sequence of steps, each showing one frame for a while.

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <optional>
#include <vector>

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
