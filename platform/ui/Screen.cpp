/*
 * Answers screen and pointer questions by asking the current desktop on each call, so no size is
 * cached here. The application-wide cursor and the table of installed cursors are the state a
 * screen object holds; a change of the former is pushed straight to the open forms.
 */
#include "platform/ui/Screen.h"

#include "platform/ui/Desktop.h"
#include "platform/ui/Forms.h"

#include <QApplication>
#include <QWidget>

TScreen* Screen = nullptr;
TMouse* Mouse = nullptr;

int TScreen::Width() const {
    return CurrentDesktop().PrimaryScreenSize().width();
}
int TScreen::Height() const {
    return CurrentDesktop().PrimaryScreenSize().height();
}
int TScreen::WorkAreaLeft() const {
    return CurrentDesktop().WorkArea().Left;
}
int TScreen::WorkAreaWidth() const {
    return CurrentDesktop().WorkArea().Width();
}
int TScreen::WorkAreaHeight() const {
    return CurrentDesktop().WorkArea().Height();
}

void TScreen::SetCursor(TCursor cursor) {
    if (FCursor == cursor)
        return;
    // Stored before the loop, so a form that reads Cursor() while updating sees the new value.
    FCursor = cursor;
    // Forms pick the new cursor up at once, not only on the next pointer move.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* form = qobject_cast<TForm*>(window))
            form->UpdateCursor();
    }
}

void TScreen::SetCursors(TCursor index, HCURSOR cursor) {
    if (cursor)
        FCursors[index] = std::move(cursor);
    else
        FCursors.erase(index);
}

// Looks only among installed cursors: a built-in number that nobody installed gives null, and its
// shape comes from StandardCursor instead.
HCURSOR TScreen::Cursors(TCursor index) const {
    const auto found = FCursors.find(index);
    return found == FCursors.end() ? nullptr : found->second;
}

QCursor StandardCursor(TCursor cursor) {
    switch (cursor) {
    case crCross:
        return Qt::CrossCursor;
    case crSizeNESW:
        return Qt::SizeBDiagCursor;
    case crSizeNS:
        return Qt::SizeVerCursor;
    case crSizeNWSE:
        return Qt::SizeFDiagCursor;
    case crSizeWE:
        return Qt::SizeHorCursor;
    case crSizeAll:
        return Qt::SizeAllCursor;
    case crHourGlass:
        return Qt::WaitCursor;
    default:
        return Qt::ArrowCursor;
    }
}

TPoint TMouse::CursorPos() const {
    return CurrentDesktop().CursorPos();
}
