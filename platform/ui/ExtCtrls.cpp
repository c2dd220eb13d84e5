#include "platform/ui/ExtCtrls.h"

#include "platform/ui/Application.h"
#include "platform/ui/FormResource.h"
#include "platform/ui/Forms.h"

#include <QScopedValueRollback>
#include <algorithm>

namespace {

// Copies a rectangle of pixels between two 32-bit images of the same format.
void CopyPixels(const QImage& from, const TRect& rect, QImage& to, int toX, int toY) {
    // Nothing is clipped here: the rectangle must lie inside the source and, once moved to (toX,
    // toY), inside the target.
    for (int y = rect.Top; y < rect.Bottom; ++y)
        std::copy_n(reinterpret_cast<const QRgb*>(from.constScanLine(y)) + rect.Left, rect.Width(),
                    reinterpret_cast<QRgb*>(to.scanLine(toY + y - rect.Top)) + toX);
}

} // namespace

TPaintBox::TPaintBox(QObject* AOwner) : TGraphicControl(AOwner) {
    Canvas().SetTarget(&FBack);
    Canvas().OnChange = [this](const TRect& rect) { ShowDrawn(rect); };
}

bool TPaintBox::BindEvent(const QString& event, QObject* handlers, const QString& method) {
    if (event == "OnPaint" || event == "OnMouseLeave") {
        (event == "OnPaint" ? OnPaint : OnMouseLeave) = BindHandler<TObject*>(handlers, method);
        return true;
    }
    return TGraphicControl::BindEvent(event, handlers, method);
}

void TPaintBox::Paint() {
    RaiseEvent(OnPaint, this);
}

void TPaintBox::CMMouseLeave(TMessage&) {
    RaiseEvent(OnMouseLeave, this);
}

void TPaintBox::FitBackBuffer() {
    const QSize size(std::max(Width(), 0), std::max(Height(), 0));
    if (FBack.size() == size)
        return;
    FBack = size.isEmpty() ? QImage() : QImage(size, QImage::Format_RGB32);
    if (!FBack.isNull())
        FBack.fill(ColorToRgb(Color()));
    FBackStale = QRegion(0, 0, size.width(), size.height());
}

void TPaintBox::Invalidate() {
    FitBackBuffer();
    TGraphicControl::Invalidate();
}

void TPaintBox::PaintOn(QImage& target, const TRect& area) {
    const TRect b = BoundsRect();
    const TRect clip{std::max({b.Left, area.Left, 0}), std::max({b.Top, area.Top, 0}),
                     std::min({b.Right, area.Right, target.width()}),
                     std::min({b.Bottom, area.Bottom, target.height()})};
    if (!Visible() || clip.Right <= clip.Left || clip.Bottom <= clip.Top)
        return;
    FitBackBuffer();
    const TRect local{clip.Left - b.Left, clip.Top - b.Top, clip.Right - b.Left,
                      clip.Bottom - b.Top};
    // A paint has OnPaint draw all of its area. Bringing drawn pixels to the screen, it
    // draws only what of the area it has not drawn yet: a paint in parts leaves the rest.
    const QRect localRect(local.Left, local.Top, local.Width(), local.Height());
    const QRegion toPaint = FShowingDrawn ? FBackStale.intersected(localRect) : QRegion(localRect);
    TCanvas& canvas = Canvas();
    for (const QRect& part : toPaint) {
        const TRect r{part.left(), part.top(), part.right() + 1, part.bottom() + 1};
        // OnPaint draws over what the form painted under the box.
        CopyPixels(target, {r.Left + b.Left, r.Top + b.Top, r.Right + b.Left, r.Bottom + b.Top},
                   FBack, r.Left, r.Top);
        canvas.SetClipRect(r);
        canvas.Font = Font();
        canvas.Brush.Color = Color();
        {
            QScopedValueRollback<bool> painting(FPainting, true);
            RunHandler([this] { WMPaint(); });
        }
        canvas.ClearClip();
    }
    FBackStale -= toPaint;
    CopyPixels(FBack, local, target, clip.Left, clip.Top);
}

void TPaintBox::ShowDrawn(const TRect& rect) {
    // Inside OnPaint the form's paint takes the pixels to the screen.
    TForm* form = Parent();
    if (FPainting || !form || !Visible() || !form->isVisible())
        return;
    // Set while the form repaints, so that PaintOn copies the buffer instead of running OnPaint,
    // which could draw over what was just drawn.
    QScopedValueRollback<bool> showing(FShowingDrawn, true);
    form->RepaintPixels(QRect(rect.Left + Left(), rect.Top + Top(), rect.Width(), rect.Height()));
}
