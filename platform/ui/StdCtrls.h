#pragma once
// The memo: a multi-line plain-text box with a window of its own on its form, on Qt's plain
// text editor. Its lines are the display lines: a wrapped line gives one per row, and an
// empty last line is not one.

#include "platform/ui/Controls.h"

#include <QChar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStringList>

// A typed character, which the handler may change; character 0 discards it.
using TKeyPressEvent = std::function<void(TObject* Sender, QChar& Key)>;

class MemoEditor;

// The component lies on its form like any control (bounds, alignment, font); the editor
// window it owns is a child window of that form and follows the control's bounds.
class TMemo : public TControl {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)
    Q_PROPERTY(bool WantTabs READ WantTabs WRITE SetWantTabs)
    Q_PROPERTY(int Align READ PublishedAlign WRITE SetPublishedAlign)
    Q_PROPERTY(int BorderStyle READ BorderStyle WRITE SetBorderStyle)
    Q_PROPERTY(int Cursor READ Cursor WRITE SetCursor)

public:
    Q_INVOKABLE explicit TMemo(QObject* AOwner);
    ~TMemo() override;

    // The display lines, as the memo lays them out now.
    QStringList Lines() const;
    QString Text() const;
    void SetText(const QString& text);
    void Clear();

    bool WordWrap() const;
    void SetWordWrap(bool value);
    // Tab types a tab character instead of moving the focus.
    bool WantTabs() const;
    void SetWantTabs(bool value);
    // bsSingle (the default) draws a frame; bsNone draws none.
    int BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(int style);

    // Face, size (points at 96 pixels per inch) and colour of the text; Font, SetFont and
    // SetFontColor come from the control.
    void SetFontSize(int points);

    // crDefault shows the text cursor (an I-beam).
    void SetCursor(TCursor cursor);
    void SetFocus();

    // The editor window, for tests and for giving it the keyboard.
    QPlainTextEdit* Editor() const;

    void SetParent(TWinControl* parent) override;
    // The editor window follows the control's bounds and visibility.
    void Invalidate() override;
    void Repaint() override;

    // Every change of the text, including Clear and SetText.
    TNotifyEvent OnChange;
    // Each typed character (Backspace is character 8, Return 13, Tab 9), input-method
    // commits one character at a time; keys that type nothing (arrows, Delete) never come.
    TKeyPressEvent OnKeyPress;

    bool BindEvent(const QString& event, QObject* handlers, const QString& method) override;

protected:
    void CMFontChanged(TMessage& message) override;
    void CMEnabledChanged(TMessage& message) override;

private:
    friend class MemoEditor;
    int PublishedAlign() const { return Align(); }
    void SetPublishedAlign(int align) { SetAlignNumber(align); }
    void ApplyFrame();
    void ApplyFont();

    QPointer<MemoEditor> FEditor;
    int FBorderStyle = 1; // bsSingle
    // The form's font passes down until the memo is given one of its own.
    bool FParentFont = true;
    bool FTakingParentFont = false;
};
