#pragma once
// The paint box: a windowless control that its owner paints in OnPaint on the control's
// Canvas, and that reports the mouse over it. Drawing on the Canvas outside OnPaint reaches
// the screen at once, as drawing on a window does; the box keeps what it shows in a back
// buffer of its own size, so the Canvas also reads back what is on the screen.

#include "platform/ui/Controls.h"

#include <QImage>
#include <QRegion>

class TPaintBox : public TGraphicControl {
    Q_OBJECT
    Q_PROPERTY(int Align READ Align WRITE SetAlignValue)

public:
    Q_INVOKABLE explicit TPaintBox(QObject* AOwner);

    TNotifyEvent OnPaint;
    TNotifyEvent OnMouseLeave;

    bool BindEvent(const QString& event, QObject* handlers, const QString& method) override;
    // A new size empties the back buffer, and the next paint runs OnPaint over it.
    void Invalidate() override;
    void PaintOn(QImage& target, const TRect& area) override;

protected:
    void Paint() override;
    void CMMouseLeave(TMessage& Message) override;

private:
    void SetAlignValue(int align) { SetAlignNumber(align); }
    void FitBackBuffer();
    // Brings pixels drawn outside OnPaint (box coordinates) to the screen.
    void ShowDrawn(const TRect& rect);

    QImage FBack;
    // What of the back buffer OnPaint has not drawn yet.
    QRegion FBackStale;
    bool FPainting = false;
    // The paint under way only copies the back buffer to the screen.
    bool FShowingDrawn = false;
};
