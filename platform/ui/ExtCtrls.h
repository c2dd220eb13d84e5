#pragma once
// The paint box: a windowless control that its owner paints in OnPaint on the control's
// Canvas, and that reports the mouse over it.

#include "platform/ui/Controls.h"

class TPaintBox : public TGraphicControl {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TPaintBox(QObject* AOwner);

    TNotifyEvent OnPaint;
    TNotifyEvent OnMouseLeave;

    bool BindEvent(const QString& event, QObject* handlers, const QString& method) override;

protected:
    void Paint() override;
    void CMMouseLeave(TMessage& Message) override;
};
