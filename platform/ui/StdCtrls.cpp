#include "platform/ui/StdCtrls.h"

TMemo::TMemo(QObject* AOwner) : QPlainTextEdit(qobject_cast<QWidget*>(AOwner)) {}

QStringList TMemo::Lines() const {
    return {};
}

QString TMemo::Text() const {
    return toPlainText();
}

void TMemo::SetText(const QString& text) {
    setPlainText(text);
}

void TMemo::Clear() {
    clear();
}

bool TMemo::WordWrap() const {
    return lineWrapMode() != NoWrap;
}

void TMemo::SetWordWrap(bool value) {
    setLineWrapMode(value ? WidgetWidth : NoWrap);
}

bool TMemo::WantTabs() const {
    return !tabChangesFocus();
}

void TMemo::SetWantTabs(bool value) {
    setTabChangesFocus(!value);
}

void TMemo::SetFont(const TFont& font) {
    FFont = font;
}

void TMemo::SetFontSize(int points) {
    FFont.SetSize(points);
}

void TMemo::SetFontColor(TColor color) {
    FFont.Color = color;
}

void TMemo::SetCursor(TCursor cursor) {
    FCursor = cursor;
}
