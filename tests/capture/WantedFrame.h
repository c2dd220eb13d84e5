#pragma once
// What a screenshot of the overlay should show, built from the snapshot taken before the
// start, and the checks that compare a screenshot with it.

#include "platform/winapi/WinTypes.h"
#include "tests/capture/KnownDesktop.h"

#include <QImage>
#include <algorithm>
#include <ostream>

// A frame as it should show: a colour for each pixel, or alpha 0 where anything goes.
class Wanted {
public:
    explicit Wanted(const QImage& snapshot) : FSnapshot(snapshot) {
        FImage = QImage(snapshot.size(), QImage::Format_ARGB32);
        for (int y = 0; y < snapshot.height(); ++y)
            for (int x = 0; x < snapshot.width(); ++x)
                FImage.setPixel(x, y, Veiled(snapshot.pixel(x, y)));
    }
    void Undimmed(const TRect& r) {
        ForEach(r,
                [&](int x, int y) { FImage.setPixel(x, y, FSnapshot.pixel(x, y) | 0xFF000000u); });
    }
    void Fill(const TRect& r, QRgb colour) {
        ForEach(r, [&](int x, int y) { FImage.setPixel(x, y, colour); });
    }
    void Skip(const TRect& r) {
        ForEach(r, [&](int x, int y) { FImage.setPixel(x, y, 0); });
    }
    const QImage& Image() const { return FImage; }

private:
    template <typename F> void ForEach(const TRect& r, F f) {
        for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, FImage.height()); ++y)
            for (int x = std::max(r.Left, 0); x < std::min(r.Right, FImage.width()); ++x)
                f(x, y);
    }
    const QImage& FSnapshot;
    QImage FImage;
};

struct Differences {
    int Count = 0;
    Point First{-1, -1};
    QRgb Shown = 0, Expected = 0;
};

inline std::ostream& operator<<(std::ostream& os, const Differences& d) {
    os << d.Count << " pixels differ";
    if (d.Count > 0)
        os << ", first at " << d.First.X << "," << d.First.Y << ": shown " << std::hex
           << (d.Shown & 0xFFFFFFu) << ", expected " << (d.Expected & 0xFFFFFFu) << std::dec;
    return os;
}

inline Differences Compare(const QImage& screen, const Wanted& wanted) {
    Differences d;
    const QImage& image = wanted.Image();
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* shown = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
        const QRgb* expected = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(expected[x]) == 0 || ((shown[x] ^ expected[x]) & 0xFFFFFFu) == 0)
                continue;
            if (d.Count++ == 0)
                d = {1, {x, y}, shown[x], expected[x]};
        }
    }
    return d;
}

// How many pixels of two images of one size differ in colour.
inline int DifferingPixels(const QImage& a, const QImage& b) {
    int differing = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            differing += ((a.pixel(x, y) ^ b.pixel(x, y)) & 0xFFFFFFu) != 0;
    return differing;
}

// Whether any pixel of the rectangle (right and bottom exclusive) has the colour.
inline bool AnyPixelIs(const QImage& image, int left, int top, int right, int bottom, QRgb colour) {
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if ((image.pixel(x, y) | 0xFF000000u) == colour)
                return true;
    return false;
}
