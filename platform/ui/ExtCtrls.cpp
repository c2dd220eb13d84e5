#include "platform/ui/ExtCtrls.h"

TPaintBox::TPaintBox(QObject* AOwner) : TGraphicControl(AOwner) {}

bool TPaintBox::BindEvent(const QString& event, QObject* handlers, const QString& method) {
    return TGraphicControl::BindEvent(event, handlers, method);
}

void TPaintBox::Paint() {
    RaiseEvent(OnPaint, this);
}

void TPaintBox::CMMouseLeave(TMessage&) {
    RaiseEvent(OnMouseLeave, this);
}
