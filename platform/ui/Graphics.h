#pragma once
// Colours, pens, brushes, fonts, canvases and bitmaps with the semantics the units rely on:
// Rectangle outlines with the pen and fills with the brush, right and bottom exclusive; a
// constant-alpha blend gives src * a / 255 + dst * (255 - a) / 255; CopyRect between
// different sizes stretches by nearest neighbour. Colours are 0x00BBGGRR.

#include "platform/ui/Streams.h"
#include "platform/winapi/WinTypes.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class LineGlyphs;
class QPainter;

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clFuchsia = 0xFF00FF;
// System colours carry 0xFF in the top byte and an index below.
constexpr TColor clHighlight = static_cast<TColor>(0xFF00000D);
constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000F);

QRgb ColorToRgb(TColor color);
TColor RgbToColor(QRgb rgb);

enum TPenStyle { psSolid, psClear, psDot };
enum TBrushStyle { bsSolid, bsClear };

struct TPen {
    TColor Color = clBlack;
    TPenStyle Style = psSolid;
    int Width = 1;
};

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

// Font sizes in points are taken at 96 pixels per inch whatever the display reports, so
// text looks the same on every machine (12 points = 16 pixels).
constexpr int FontPixelsPerInch = 96;

struct TFont {
    QString Name = "MS Sans Serif";
    int Height = -11; // negative: character height in pixels
    TColor Color = clBlack;

    // The height in points, rounded to the nearest point.
    int Size() const;
    void SetSize(int points);
};

// Draws into an image it does not own. All drawing is limited to the clip rectangle.
class TCanvas {
public:
    explicit TCanvas(QImage* target = nullptr) : FTarget(target) {}
    void SetTarget(QImage* target) { FTarget = target; }
    QImage* Target() const { return FTarget; }

    TPen Pen;
    TBrush Brush;
    TFont Font;

    // Told of the pixels each drawing call changed (within the clip), as the call returns:
    // a canvas on a window uses it to bring what was drawn to the screen.
    std::function<void(const TRect& Rect)> OnChange;
    // Reports drawing done on the target past the canvas's own calls.
    void Changed(const TRect& rect);

    void SetClipRect(const TRect& clip);
    void ClearClip();
    // Where drawing reaches: the clip rectangle within the image.
    TRect ClipRect() const;

    void Rectangle(int left, int top, int right, int bottom);
    // The pen position, and a line from it with the pen that moves it: one pixel wide
    // without antialiasing, or a round-ended stroke of the pen's width.
    TPoint PenPos() const { return FPenPos; }
    void MoveTo(int x, int y) { FPenPos = {x, y}; }
    void LineTo(int x, int y);
    void FillRect(const TRect& rect);
    // Nearest-neighbour copy; source pixels outside the source image read as black.
    void CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect);
    // A picture at its own size, blended by its own alpha.
    void Draw(int x, int y, const QImage& picture);
    void Draw(int x, int y, const class TGraphic& graphic);
    // Text over a rectangle of the brush colour (unless the brush is clear).
    void TextOut(int x, int y, const QString& text);
    // Same rectangle from source to here with constant alpha; the part outside either
    // image is left alone.
    void AlphaBlendFrom(const TRect& rect, const TCanvas& source, int alpha);
    // Same rectangle from source to here, each channel * alpha / 255 rounded down: the
    // source blended over black, whatever was here. The part outside either image is left
    // alone.
    void DarkenFrom(const TRect& rect, const TCanvas& source, int alpha);
    // The same for each of the rectangles, which do not overlap: a screenful of them in
    // all is shared out to helper threads as one.
    void DarkenFrom(const std::vector<TRect>& rects, const TCanvas& source, int alpha);
    // The pixel as a colour; black outside the image.
    TColor Pixels(int x, int y) const;
    // The text's size in the canvas's font, as TextOut draws it.
    int TextWidth(const QString& text) const;
    int TextHeight(const QString& text) const;

    QFont QtFont() const;

private:
    TRect Clip(const TRect& rect) const;
    // What a same-place transfer of the rectangle from source changes here: its part in
    // the clip and on the source; empty without a source.
    TRect SamePlaceArea(const TRect& rect, const TCanvas& source) const;
    bool CopyUnscaled(const TRect& d, const QImage& src, int dx, int dy);
    void Fill(const TRect& rect, QRgb rgb);
    void DottedOutline(int left, int top, int right, int bottom, QRgb rgb);
    void WriteLine(const TRect& cell, const std::function<void(QPainter&)>& drawGlyphs);

    // The toolkit's font for Font, with its metrics and the glyphs of plain lines: a frame
    // writes many lines, and they are looked up again only when the name or the height
    // changes.
    struct ResolvedFont {
        QString Name;
        int Height;
        QFont Font;
        QFontMetrics Metrics;
        std::shared_ptr<LineGlyphs> Glyphs;
    };
    const ResolvedFont& Resolved() const;

    QImage* FTarget;
    mutable std::optional<ResolvedFont> FResolved;
    TRect FClip;
    bool FClipped = false;
    TPoint FPenPos;
};

// A picture that form resources load and canvases draw: a bitmap or a PNG image.
class TGraphic {
public:
    virtual ~TGraphic() = default;
    virtual bool Empty() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Throws Exception with the reason when the data are not such a picture.
    virtual void LoadFromStream(TStream& stream) = 0;
    // Throws Exception when the file is missing or not such a picture.
    void LoadFromFile(const QString& path);
    // The pixels as drawing shows them.
    virtual const QImage& Image() const = 0;
};

// A bitmap with its canvas; pixels are Format_RGB32.
class TBitmap : public TGraphic {
public:
    TBitmap() : FCanvas(&FImage) {}
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const override { return FImage.width(); }
    int Height() const override { return FImage.height(); }
    void SetSize(int width, int height);
    void SetWidth(int width) { SetSize(width, Height()); }
    void SetHeight(int height) { SetSize(Width(), height); }
    bool Empty() const override { return FImage.isNull(); }
    // Any picture format Qt reads (BMP, PNG, ...).
    void LoadFromStream(TStream& stream) override;

    TCanvas& Canvas() { return FCanvas; }
    const TCanvas& Canvas() const { return FCanvas; }
    const QImage& Image() const override { return FImage; }
    // Takes over an image (as handing a bitmap handle to the object).
    void SetImage(QImage image);
    void Assign(const TBitmap& source) { SetImage(source.Image()); }

private:
    QImage FImage;
    TCanvas FCanvas;
};
