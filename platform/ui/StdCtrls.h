#pragma once
// The memo: a multi-line plain-text box with a window of its own on its form, on Qt's plain
// text editor. Its lines are the display lines: a wrapped line gives one per row, and an
// empty last line is not one.

#include "platform/ui/Controls.h"

#include <QChar>
#include <QPlainTextEdit>
#include <QStringList>

// A typed character, which the handler may change; character 0 discards it.
using TKeyPressEvent = std::function<void(TObject* Sender, QChar& Key)>;

class TMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TMemo(QObject* AOwner);

    // The display lines, as the memo shows them now.
    QStringList Lines() const;
    QString Text() const;
    void SetText(const QString& text);
    void Clear();

    bool WordWrap() const;
    void SetWordWrap(bool value);
    bool WantTabs() const;
    void SetWantTabs(bool value);

    const TFont& Font() const { return FFont; }
    // Face, size (points at 96 pixels per inch) and colour of the text.
    void SetFont(const TFont& font);
    void SetFontSize(int points);
    void SetFontColor(TColor color);

    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor cursor);

    TNotifyEvent OnChange;
    TKeyPressEvent OnKeyPress;
    TMouseMoveEvent OnMouseMove;

private:
    TFont FFont;
    TCursor FCursor = crDefault;
};
