#pragma once
// The region a clipboard test puts on the clipboard: every pixel different from its
// neighbours, so a shifted, flipped or swapped channel shows.

#include <QImage>

inline QImage ClipboardPattern(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x * 7 + y) & 0xFF, (y * 5 + x * 3) & 0xFF, (x ^ y) & 0xFF));
    return image;
}
