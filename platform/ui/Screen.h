#pragma once
// The screen and mouse objects: primary screen size, the application-wide cursor and the
// table of numbered cursors.

#include "platform/ui/AnimatedCursor.h"
#include "platform/ui/Controls.h"

#include <QCursor>
#include <map>
#include <optional>

class TScreen {
public:
    int Width() const;
    int Height() const;
    // The work area is the primary screen less panels that reserve space (_NET_WORKAREA);
    // the whole screen where no window manager publishes one.
    int WorkAreaLeft() const;
    int WorkAreaWidth() const;
    int WorkAreaHeight() const;

    // The application-wide cursor: crDefault lets each window's own cursor show.
    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor cursor);

    // Cursors installed under a number, as Screen.Cursors[n] := handle. Installing a null
    // handle leaves the number undefined.
    void SetCursors(TCursor index, HCURSOR cursor);
    // The cursor that shows for a number: an installed one, a standard shape for the
    // built-in numbers, the arrow for anything else.
    HCURSOR Cursors(TCursor index) const;

private:
    TCursor FCursor = crDefault;
    std::map<TCursor, HCURSOR> FCursors;
};

// The standard shape for a built-in cursor number; the arrow for any other.
QCursor StandardCursor(TCursor cursor);

class TMouse {
public:
    TPoint CursorPos() const;
};

extern TScreen* Screen;
extern TMouse* Mouse;
