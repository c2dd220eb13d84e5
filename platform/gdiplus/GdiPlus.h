#pragma once
// Vector drawing with pens, paths and line caps on a canvas, in pixels without
// antialiasing. A pen is centred on the outline it strokes.

#include "platform/ui/Graphics.h"

#include <QPolygonF>
#include <cstdint>
#include <vector>

// Results of the drawing calls; callers may ignore them.
enum Status { Ok = 0, GenericError = 1, InvalidParameter = 2 };

enum FillMode { FillModeAlternate = 0, FillModeWinding = 1 };

// Start and end caps of a pen's lines. The no-anchor cap draws nothing past the line's end.
enum LineCap { LineCapFlat = 0, LineCapNoAnchor = 0x10, LineCapCustom = 0xFF };

// 0xAARRGGBB.
using ARGB = std::uint32_t;
using TGPPoint = TPoint;

constexpr ARGB MakeColor(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return ARGB(a) << 24 | ARGB(r) << 16 | ARGB(g) << 8 | ARGB(b);
}
// An opaque colour from a TColor (red in the low byte).
constexpr ARGB ColorRefToARGB(TColor color) {
    return MakeColor(255, color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// Closed figures; the fill mode decides the inside where they overlap.
class TGPGraphicsPath {
public:
    explicit TGPGraphicsPath(FillMode fillMode = FillModeAlternate) : FFillMode(fillMode) {}

    Status AddPolygon(const TGPPoint* points, int count);

    FillMode GetFillMode() const { return FFillMode; }
    const std::vector<QPolygonF>& Figures() const { return FFigures; }

private:
    FillMode FFillMode;
    std::vector<QPolygonF> FFigures;
};

// A line end drawn from paths in the cap's own coordinates: units of the pen width, x across
// the line, y onward past the line's end. The paths are copied.
class TGPCustomLineCap {
public:
    TGPCustomLineCap(const TGPGraphicsPath* fillPath, const TGPGraphicsPath* strokePath,
                     LineCap baseCap = LineCapFlat, float baseInset = 0);

    const std::vector<QPolygonF>& StrokeFigures() const { return FStrokeFigures; }
    const std::vector<QPolygonF>& FillFigures() const { return FFillFigures; }
    LineCap BaseCap() const { return FBaseCap; }
    float BaseInset() const { return FBaseInset; }

private:
    std::vector<QPolygonF> FFillFigures;
    std::vector<QPolygonF> FStrokeFigures;
    LineCap FBaseCap;
    float FBaseInset;
};

class TGPPen {
public:
    explicit TGPPen(ARGB color, float width = 1) : FColor(color), FWidth(width) {}

    ARGB GetColor() const { return FColor; }
    float GetWidth() const { return FWidth; }

    Status SetStartCap(LineCap startCap);
    LineCap GetStartCap() const { return FStartCap; }
    // The cap is copied; null goes back to a flat end.
    Status SetCustomEndCap(const TGPCustomLineCap* customCap);
    const TGPCustomLineCap* CustomEndCap() const { return FHasEndCap ? &FEndCap : nullptr; }

private:
    ARGB FColor;
    float FWidth;
    LineCap FStartCap = LineCapFlat;
    bool FHasEndCap = false;
    TGPCustomLineCap FEndCap{nullptr, nullptr};
};

// Draws on the canvas's image within its clip rectangle, and tells the canvas what changed.
class TGPGraphics {
public:
    explicit TGPGraphics(TCanvas& canvas) : FCanvas(canvas) {}

    Status DrawLine(const TGPPen& pen, int x1, int y1, int x2, int y2);
    Status DrawRectangle(const TGPPen& pen, int x, int y, int width, int height);
    Status DrawEllipse(const TGPPen& pen, int x, int y, int width, int height);

private:
    TCanvas& FCanvas;
};
