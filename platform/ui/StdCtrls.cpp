#include "platform/ui/StdCtrls.h"

#include "platform/ui/Application.h"
#include "platform/ui/FormResource.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Screen.h"

#include <QAbstractTextDocumentLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace {

// The character a key types, as the memo's key-press handler sees it; null for keys that
// type nothing.
QChar TypedCharacter(const QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Backspace:
        return QChar(8);
    case Qt::Key_Tab:
        return QChar(9);
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QChar(13);
    case Qt::Key_Escape:
        return QChar(27);
    case Qt::Key_Delete:
        return QChar();
    default:
        break;
    }
    const QString text = event->text();
    // A character outside the basic plane is two QChars, so it gives null here and keyPressEvent
    // passes it to the editor without asking OnKeyPress.
    return text.size() == 1 ? text.at(0) : QChar();
}

// The key that types a character the handler put in place of the typed one.
int KeyOfCharacter(QChar character) {
    switch (character.unicode()) {
    case 8:
        return Qt::Key_Backspace;
    case 9:
        return Qt::Key_Tab;
    case 13:
        return Qt::Key_Return;
    case 27:
        return Qt::Key_Escape;
    default:
        return Qt::Key_unknown;
    }
}

TShiftState ShiftOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    return (buttons & Qt::LeftButton ? ssLeft : 0u) | (buttons & Qt::RightButton ? ssRight : 0u) |
           (buttons & Qt::MiddleButton ? ssMiddle : 0u) |
           (modifiers & Qt::ShiftModifier ? ssShift : 0u) |
           (modifiers & Qt::ControlModifier ? ssCtrl : 0u) |
           (modifiers & Qt::AltModifier ? ssAlt : 0u);
}

} // namespace

// The editor window: hands typed characters, input-method commits and pointer moves to the
// memo's events before the editor acts on them.
class MemoEditor : public QPlainTextEdit {
public:
    explicit MemoEditor(TMemo* memo) : FMemo(memo) {
        setAttribute(Qt::WA_InputMethodEnabled);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The text sits close to the edge, so a box one caret wider than its text shows it
        // all.
        document()->setDocumentMargin(1);
        // Without tracking, Qt sends moves only while a button is held, and OnMouseMove would miss
        // the rest.
        viewport()->setMouseTracking(true);
        QPalette colours = palette();
        colours.setColor(QPalette::Base, QColor::fromRgb(ColorToRgb(clWhite)));
        setPalette(colours);
        connect(this, &QPlainTextEdit::textChanged, this,
                [this] { RunHandler([this] { RaiseEvent(FMemo->OnChange, FMemo); }); });
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Tab is the form's (to move the focus) unless the memo wants tabs.
        if (tabChangesFocus() && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)) {
            event->ignore();
            return;
        }
        const QChar typed = TypedCharacter(event);
        if (typed.isNull() || !FMemo->OnKeyPress) {
            QPlainTextEdit::keyPressEvent(event);
            return;
        }
        QChar key = typed;
        // The handler may free the memo, whose destructor deletes this editor; the pointer then
        // turns null and no member may be touched.
        QPointer<MemoEditor> self(this);
        RunHandler([&] { FMemo->OnKeyPress(FMemo, key); });
        if (!self)
            return;
        // A null key means the handler refused the character; accepting the event keeps it from
        // reaching the parent.
        if (key.isNull()) {
            event->accept();
            return;
        }
        if (key == typed) {
            QPlainTextEdit::keyPressEvent(event);
            return;
        }
        // If a comma became a full stop, the editor receives an unknown key with the full stop as
        // its text and inserts it; character 8 acts as a real backspace. The modifiers are
        // dropped, since they belonged to the key first pressed.
        QKeyEvent replaced(QEvent::KeyPress, KeyOfCharacter(key), Qt::NoModifier, QString(key));
        QPlainTextEdit::keyPressEvent(&replaced);
        event->setAccepted(replaced.isAccepted());
    }

    // An input method types its commit as the keyboard would: each character passes the
    // key-press handler, which may refuse or change it.
    void inputMethodEvent(QInputMethodEvent* event) override {
        const QString commit = event->commitString();
        if (commit.isEmpty() || !FMemo->OnKeyPress) {
            QPlainTextEdit::inputMethodEvent(event);
            return;
        }
        QString kept;
        QPointer<MemoEditor> self(this);
        // A surrogate pair passes the handler as two separate calls. With a handler that refuses
        // digits, a commit of "a1b" leaves "ab" in kept.
        for (const QChar typed : commit) {
            QChar key = typed;
            RunHandler([&] { FMemo->OnKeyPress(FMemo, key); });
            if (!self)
                return;
            if (!key.isNull())
                kept += key;
        }
        if (kept == commit) {
            QPlainTextEdit::inputMethodEvent(event);
            return;
        }
        // The composition text, attributes and replaced range are carried over. The event is sent
        // even when kept is empty, so the editor still updates or ends its composition.
        QInputMethodEvent filtered(event->preeditString(), event->attributes());
        filtered.setCommitString(kept, event->replacementStart(), event->replacementLength());
        QPlainTextEdit::inputMethodEvent(&filtered);
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            FLeftHeld = true;
        QPlainTextEdit::mousePressEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            FLeftHeld = false;
        QPlainTextEdit::mouseReleaseEvent(event);
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        // Mouse events arrive in viewport coordinates; the handler gets them relative to the whole
        // editor, frame included.
        const QPoint p = viewport()->mapTo(this, event->position().toPoint());
        QPointer<MemoEditor> self(this);
        if (FMemo->OnMouseMove)
            RunHandler([&] {
                FMemo->OnMouseMove(FMemo, ShiftOf(event->buttons(), event->modifiers()), p.x(),
                                   p.y());
            });
        // A handler that moved the window took the press (and its release) with it: the
        // move selects no text.
        if (self && FLeftHeld)
            QPlainTextEdit::mouseMoveEvent(event);
    }

private:
    TMemo* FMemo;
    bool FLeftHeld = false;
};

TMemo::TMemo(QObject* AOwner) : TControl(AOwner), FEditor(new MemoEditor(this)) {
    ApplyFont();
    SetCursor(crDefault);
    ApplyFrame();
}

TMemo::~TMemo() {
    // The parent form, as Qt owner, may have destroyed the editor first; the pointer is then null
    // and delete does nothing.
    delete FEditor.data();
}

QPlainTextEdit* TMemo::Editor() const {
    return FEditor;
}

// Returns the lines as displayed, not the paragraphs: a ten-character block wrapped after six
// gives two entries, of six and four characters. The result therefore depends on the editor's
// width and wrap mode.
QStringList TMemo::Lines() const {
    QStringList lines;
    if (!FEditor)
        return lines;
    const QTextDocument* document = FEditor->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // Lays the block out if it is not yet (at the editor's present width).
        document->documentLayout()->blockBoundingRect(block);
        const QTextLayout* layout = block.layout();
        if (!layout || layout->lineCount() == 0) {
            lines << block.text();
            continue;
        }
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            lines << block.text().mid(line.textStart(), line.textLength());
        }
    }
    // Only one trailing empty line goes: "a\n" gives one entry, "a\n\n" gives "a" and an empty
    // one, and an empty memo gives none.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString TMemo::Text() const {
    return FEditor ? FEditor->toPlainText() : QString();
}

// Setting the text also raises OnChange, through textChanged, and clears the editor's undo
// history.
void TMemo::SetText(const QString& text) {
    if (FEditor)
        FEditor->setPlainText(text);
}

void TMemo::Clear() {
    if (FEditor)
        FEditor->clear();
}

bool TMemo::WordWrap() const {
    return FEditor && FEditor->lineWrapMode() != QPlainTextEdit::NoWrap;
}

void TMemo::SetWordWrap(bool value) {
    if (FEditor)
        FEditor->setLineWrapMode(value ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

bool TMemo::WantTabs() const {
    return FEditor && !FEditor->tabChangesFocus();
}

void TMemo::SetWantTabs(bool value) {
    if (FEditor)
        FEditor->setTabChangesFocus(!value);
}

void TMemo::SetBorderStyle(int style) {
    FBorderStyle = style;
    ApplyFrame();
}

void TMemo::ApplyFrame() {
    if (FEditor)
        FEditor->setFrameStyle(FBorderStyle == bsNone ? QFrame::NoFrame
                                                      : QFrame::StyledPanel | QFrame::Sunken);
}

void TMemo::SetFontSize(int points) {
    TFont font = Font();
    font.SetSize(points);
    SetFont(font);
}

void TMemo::CMFontChanged(TMessage&) {
    // A font of its own: the parent's no longer passes down.
    if (!FTakingParentFont)
        FParentFont = false;
    ApplyFont();
}

void TMemo::ApplyFont() {
    if (!FEditor)
        return;
    // The same face and pixel size that a canvas with this font measures and draws.
    TCanvas measure;
    measure.Font = Font();
    QFont font = measure.QtFont();
    // The form's pixels may be the screen's physical ones behind the toolkit's scaling: the
    // text keeps the size the canvas draws it at.
    if (const TForm* form = Parent(); form && form->FormPixelScale() != 1.0)
        font.setPointSizeF(font.pixelSize() * 72.0 / FontPixelsPerInch / form->FormPixelScale());
    FEditor->setFont(font);
    QPalette colours = FEditor->palette();
    colours.setColor(QPalette::Text, QColor::fromRgb(ColorToRgb(Font().Color)));
    FEditor->setPalette(colours);
}

void TMemo::CMEnabledChanged(TMessage&) {
    if (FEditor)
        FEditor->setEnabled(Enabled());
}

// The shape goes on the viewport, the widget under the pointer. crDefault is caught first because
// StandardCursor would turn it into an arrow instead of the text beam.
void TMemo::SetCursor(TCursor cursor) {
    TControl::SetCursor(cursor);
    if (FEditor)
        FEditor->viewport()->setCursor(cursor == crDefault ? QCursor(Qt::IBeamCursor)
                                                           : StandardCursor(cursor));
}

void TMemo::SetFocus() {
    if (FEditor)
        FEditor->setFocus(Qt::OtherFocusReason);
}

void TMemo::SetParent(TWinControl* parent) {
    TControl::SetParent(parent);
    if (!FEditor)
        return;
    TForm* form = Parent();
    if (form && FParentFont) {
        TFont font = Font();
        font.Name = form->FontName();
        font.Height = form->FontHeight();
        // The flag tells CMFontChanged that this font comes from the form; otherwise FParentFont
        // would be cleared and a later form's font ignored. Only name and height are taken, so the
        // memo keeps its own colour.
        FTakingParentFont = true;
        SetFont(font);
        FTakingParentFont = false;
    }
    // Qt hides a widget when its parent changes, so Invalidate must follow to place and show it
    // again.
    FEditor->setParent(form);
    Invalidate();
    // The form's keys go to the memo once the form is active.
    if (form)
        FEditor->setFocus(Qt::OtherFocusReason);
}

void TMemo::Invalidate() {
    // Not before the editor is in the form: placed and shown outside it, it would be a
    // window of its own.
    if (!FEditor || !Parent() || FEditor->parentWidget() != Parent())
        return;
    FEditor->setGeometry(Parent()->PixelsToWindow(QRect(Left(), Top(), Width(), Height())));
    FEditor->setVisible(Visible());
}

void TMemo::Repaint() {
    Invalidate();
    if (FEditor && FEditor->isVisible())
        FEditor->viewport()->repaint();
}

bool TMemo::BindEvent(const QString& event, QObject* handlers, const QString& method) {
    if (event == "OnChange") {
        OnChange = BindHandler<TObject*>(handlers, method);
        return true;
    }
    if (event == "OnKeyPress") {
        // The character is passed by reference: the handler's change to it is what keyPressEvent
        // and inputMethodEvent read back.
        OnKeyPress = BindHandler<TObject*, QChar&>(handlers, method);
        return true;
    }
    return TControl::BindEvent(event, handlers, method);
}
