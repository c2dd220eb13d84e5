#include "platform/gdiplus/GdiPlus.h"

#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

namespace {

// Mitred corners as GDI+ pens draw them by default.
constexpr qreal MiterLimit = 10;

QPainterPath Outline(const std::vector<QPolygonF>& figures) {
    QPainterPath path;
    for (const QPolygonF& figure : figures) {
        path.addPolygon(figure);
        path.closeSubpath();
    }
    return path;
}

// The area a pen of that width covers along the path: centred on it, flat ends, mitred
// corners.
QPainterPath Stroked(const QPainterPath& path, qreal width) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    stroker.setMiterLimit(MiterLimit);
    return stroker.createStroke(path);
}

// Fills the area without antialiasing: a pixel is painted when its centre lies inside.
Status Fill(TCanvas& canvas, const QPainterPath& area, ARGB color) {
    QImage* target = canvas.Target();
    if (!target || target->isNull())
        return InvalidParameter;
    if (area.isEmpty())
        return Ok;
    const TRect clip = canvas.ClipRect();
    {
        QPainter painter(target);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setClipRect(clip.Left, clip.Top, clip.Width(), clip.Height());
        painter.fillPath(area, QColor::fromRgba(color));
    }
    const QRect bounds = area.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1);
    canvas.Changed({bounds.left(), bounds.top(), bounds.right() + 1, bounds.bottom() + 1});
    return Ok;
}

// A cap's figures in canvas coordinates: scaled by the pen width, y along the line onward
// past its end, placed at the end.
std::vector<QPolygonF> CapFigures(const std::vector<QPolygonF>& figures, QPointF end,
                                  QPointF onward, qreal width) {
    const QPointF across(-onward.y(), onward.x());
    std::vector<QPolygonF> placed;
    for (const QPolygonF& figure : figures) {
        QPolygonF polygon;
        for (const QPointF& p : figure)
            polygon << end + width * (p.x() * across + p.y() * onward);
        placed.push_back(polygon);
    }
    return placed;
}

} // namespace

Status TGPGraphicsPath::AddPolygon(const TGPPoint* points, int count) {
    if (!points || count < 3)
        return InvalidParameter;
    QPolygonF figure;
    for (int i = 0; i < count; ++i)
        figure << QPointF(points[i].X, points[i].Y);
    FFigures.push_back(figure);
    return Ok;
}

TGPCustomLineCap::TGPCustomLineCap(const TGPGraphicsPath* fillPath,
                                   const TGPGraphicsPath* strokePath, LineCap baseCap,
                                   float baseInset)
    : FBaseCap(baseCap), FBaseInset(baseInset) {
    if (fillPath)
        FFillFigures = fillPath->Figures();
    if (strokePath)
        FStrokeFigures = strokePath->Figures();
}

Status TGPPen::SetStartCap(LineCap startCap) {
    FStartCap = startCap;
    return Ok;
}

Status TGPPen::SetCustomEndCap(const TGPCustomLineCap* customCap) {
    FHasEndCap = customCap != nullptr;
    FEndCap = customCap ? *customCap : TGPCustomLineCap(nullptr, nullptr);
    return Ok;
}

Status TGPGraphics::DrawLine(const TGPPen& pen, int x1, int y1, int x2, int y2) {
    const QLineF line(x1, y1, x2, y2);
    // A line of no length has no direction for its caps.
    if (line.length() == 0)
        return Ok;
    const qreal width = pen.GetWidth();
    const QPointF onward = (line.p2() - line.p1()) / line.length();
    const TGPCustomLineCap* cap = pen.CustomEndCap();
    const QPointF end = cap ? line.p2() - onward * cap->BaseInset() * width : line.p2();
    QPainterPath shaft(line.p1());
    shaft.lineTo(end);
    // The pen is opaque where the program draws: the parts are filled one by one rather
    // than merged, which costs more than the fills themselves.
    Status status = Fill(FCanvas, Stroked(shaft, width), pen.GetColor());
    if (!cap || status != Ok)
        return status;
    QPainterPath head = Outline(CapFigures(cap->FillFigures(), end, onward, width));
    head.setFillRule(Qt::OddEvenFill);
    if (!head.isEmpty())
        Fill(FCanvas, head, pen.GetColor());
    return Fill(FCanvas,
                Stroked(Outline(CapFigures(cap->StrokeFigures(), end, onward, width)), width),
                pen.GetColor());
}

Status TGPGraphics::DrawRectangle(const TGPPen& pen, int x, int y, int width, int height) {
    QPainterPath path;
    path.addRect(x, y, width, height);
    return Fill(FCanvas, Stroked(path, pen.GetWidth()), pen.GetColor());
}

Status TGPGraphics::DrawEllipse(const TGPPen& pen, int x, int y, int width, int height) {
    QPainterPath path;
    path.addEllipse(x, y, width, height);
    return Fill(FCanvas, Stroked(path, pen.GetWidth()), pen.GetColor());
}
