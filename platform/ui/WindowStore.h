#pragma once
// The pixels of a form's window, kept by the program and brought to the screen by it, where
// the display system lets that cost less than the toolkit's store: a window that repaints a
// small part of a screenful at every pointer move, without windowed controls in it.

#include <QImage>
#include <QRegion>
#include <QSize>

class WindowStore {
public:
    virtual ~WindowStore() = default;
    // The window's pixels, `size` physical pixels, for a paint to write: the display system
    // has read all that were shown. Keeps them while the size stays; null when no store of
    // that size can be had.
    virtual QImage* Pixels(QSize size) = 0;
    // Brings the region of the pixels to the window, in physical pixels. False where the
    // display system could not take them: the store serves no more.
    virtual bool Show(const QRegion& region) = 0;
};
