#pragma once
// A desktop of known pixels and what the overlay makes of them.

#include <QImage>

// What the overlay draws its frame and handles in, and its magnifier box.
const QRgb Highlight = qRgb(0, 120, 215);
const QRgb Black = qRgb(0, 0, 0);

struct Point {
    int X, Y;
};

// A desktop picture whose every pixel differs from its neighbours, with a pure red and a
// pure black block to read colours from.
inline QImage KnownDesktop(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           qRgb((x * 7 + y) & 0xFF, (y * 5 + 40) & 0xFF, (x * 3 + y * 2) & 0xFF));
    for (int y = 200; y < 220; ++y)
        for (int x = 200; x < 220; ++x) {
            image.setPixel(x, y, qRgb(255, 0, 0));
            image.setPixel(x + 40, y, qRgb(0, 0, 0));
        }
    return image;
}

inline QRgb Veiled(QRgb s) {
    return qRgb(qRed(s) * 160 / 255, qGreen(s) * 160 / 255, qBlue(s) * 160 / 255);
}

// Black mixed with the snapshot at 64/255, as under the size label.
inline QRgb Mixed64(QRgb s) {
    return qRgb(qRed(s) * 64 / 255, qGreen(s) * 64 / 255, qBlue(s) * 64 / 255);
}
