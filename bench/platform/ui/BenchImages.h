/*
 * Builds synthetic test pictures entirely in memory, each function returning a fresh Format_RGB32
 * image and sharing no state with the other. The desktop painter layers wallpaper, overlapping
 * windows and a bottom bar through QPainter, and its text needs a running Qt GUI application. The
 * photo painter computes each pixel directly.
 */
#pragma once
// Two kinds of capture at a given size, drawn the same way on every run: a desktop (flat
// windows, anti-aliased text lines, icons, a gradient wallpaper) and a photo (smooth colour
// fields with sensor noise).

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

// Needs w of at least 2200 and h of at least 1560, since the largest window is 2199 x 1499 and the
// modulus that places it must stay positive.
inline QImage DesktopLikeImage(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb(20 + 40 * y / h, 60 + 80 * x / w, 120 + 100 * y / h);
    }
    // Every later draw continues this one sequence, so adding, removing or reordering a draw
    // changes the rest of the picture.
    std::mt19937 rng(7);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    QFont font("DejaVu Sans");
    font.setPixelSize(15);
    p.setFont(font);
    const char* words[] = {"capture", "region", "window", "file", "edit", "view",      "build",
                           "0x7f3a",  "return", "const",  "int",  "void", "selection", "menu"};
    for (int win = 0; win < 7; ++win) {
        const int ww = 900 + int(rng() % 1300), wh = 600 + int(rng() % 900);
        // The 60 keeps windows above the bottom bar: the lowest edge is h - 61, the bar starts at
        // h - 48.
        const int wx = int(rng() % uint32_t(w - ww)), wy = int(rng() % uint32_t(h - wh - 60));
        p.fillRect(wx, wy, ww, wh, QColor(250, 250, 250));
        QLinearGradient title(wx, wy, wx + ww, wy);
        title.setColorAt(0, QColor(40, 80, 160));
        title.setColorAt(1, QColor(90, 140, 220));
        p.fillRect(wx, wy, ww, 32, title);
        p.setPen(QColor(160, 160, 160));
        p.drawRect(wx, wy, ww - 1, wh - 1);
        p.fillRect(wx + 1, wy + 32, 200, wh - 33, QColor(236, 238, 242));
        for (int ty = wy + 60; ty < wy + wh - 20; ty += 20) {
            int tx = wx + 220;
            while (tx < wx + ww - 120) {
                const QString word = words[rng() % std::size(words)];
                p.setPen(rng() % 5 == 0 ? QColor(0, 90, 200) : QColor(30, 30, 30));
                p.drawText(tx, ty, word);
                tx += 12 * int(word.size()) + int(rng() % 30);
            }
        }
        // The last icon ends 514 pixels below the window's top, inside even the shortest window of
        // 600.
        for (int i = 0; i < 12; ++i) {
            const QColor c(int(rng() % 256), int(rng() % 256), int(rng() % 256));
            p.fillRect(wx + 20, wy + 50 + i * 40, 24, 24, c);
        }
    }
    p.fillRect(0, h - 48, w, 48, QColor(30, 32, 40));
    for (int i = 0; i < 20; ++i) {
        QLinearGradient icon(0, h - 44, 0, h - 4);
        icon.setColorAt(0, QColor(int(rng() % 256), int(rng() % 256), int(rng() % 256)));
        icon.setColorAt(1, QColor(int(rng() % 256), int(rng() % 256), int(rng() % 256)));
        p.fillRect(8 + i * 48, h - 44, 40, 40, icon);
    }
    p.end();
    return image;
}

inline QImage PhotoLikeImage(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 3.0f);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const float fy = float(y) / float(h);
        for (int x = 0; x < w; ++x) {
            const float fx = float(x) / float(w);
            const float base = 0.5f +
                               0.25f * std::sin(9 * fx + 3 * fy) * std::cos(7 * fy - 2 * fx) +
                               0.15f * std::sin(31 * fx * fy + 5 * fx);
            // Noise is drawn per channel, so the grain is coloured rather than grey.
            auto channel = [&](float tint) {
                const float v = 255.0f * std::clamp(base * tint + 0.1f * fy, 0.0f, 1.0f);
                // Clamped again because noise can leave the range: qRgb keeps only the low 8 bits,
                // so 259 would turn into 3.
                return std::clamp(int(v + noise(rng)), 0, 255);
            };
            line[x] = qRgb(channel(1.1f), channel(0.9f), channel(0.7f));
        }
    }
    return image;
}
