// The memo: display lines, tabs, typed characters through the key-press handler, input-method
// commits, change and mouse events, its font, and its place on a form read from a resource.

#include "platform/ui/ApplicationEvents.h"
#include "platform/ui/FormResource.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QInputMethodEvent>
#include <QMouseEvent>
#include <QTest>
#include <QTextLayout>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// Drives a TMemo with its own setters and with Qt key, mouse and input-method events, then
// compares what the memo reports with the state of the QPlainTextEdit inside it. Most tests run on
// the MemoTest fixture, which shows a borderless form filled by one memo and counts its change
// events in changes; a test that measures changes sets that count to zero just before it acts. The
// placing and resource tests build their own forms, because they look at what happens before or
// during set-up. PrintTo stays in the global namespace with QString so that googletest finds it by
// argument-dependent lookup and prints failed strings readably.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

class MemoTest : public testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<TForm>(nullptr);
        form->SetBorderStyle(bsNone);
        form->SetBounds(10, 10, 200, 100);
        memo = new TMemo(form.get());
        memo->SetParent(form.get());
        // With no border on form or memo the editor's rectangle equals the form's size, so tests
        // can compare it exactly, as 200 x 100 at (0, 0).
        memo->SetBorderStyle(bsNone);
        memo->SetAlign(alClient);
        memo->OnChange = [this](TObject*) { ++changes; };
        form->show();
        // A fatal failure here makes googletest skip the test body, so no test sends events to a
        // form that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    QPlainTextEdit* Editor() const { return memo->Editor(); }

    std::unique_ptr<TForm> form;
    TMemo* memo = nullptr;
    int changes = 0;
};

// Put on a form, the editor is never a window of its own, not even for a moment: that
// window would make the form's own window before its time.
TEST(MemoPlacingTest, PutOnAForm_NeverMakesAWindowOfItsOwn) {
    TForm form(nullptr);
    auto* memo = new TMemo(&form);
    int windowsMade = 0;
    // Counts changes of the native window id, which Qt announces with WinIdChange. The filter
    // returns false, so each event still reaches the editor.
    struct WindowWatch : QObject {
        int& Made;
        explicit WindowWatch(int& made) : Made(made) {}
        bool eventFilter(QObject*, QEvent* event) override {
            Made += event->type() == QEvent::WinIdChange;
            return false;
        }
    } watch(windowsMade);
    // The watch must be in place before SetParent, or a window made during the placing itself
    // would go uncounted.
    memo->Editor()->installEventFilter(&watch);
    memo->SetParent(&form);
    memo->SetBounds(5, 5, 80, 40);
    EXPECT_EQ(windowsMade, 0);
    // Qt sets this attribute once a widget has been created, so the form must still be without its
    // window after the memo is placed.
    EXPECT_FALSE(form.testAttribute(Qt::WA_WState_Created));
    EXPECT_EQ(memo->Editor()->parentWidget(), &form);
}

TEST_F(MemoTest, SitsOnItsFormAndFollowsItsBounds) {
    EXPECT_EQ(Editor()->parentWidget(), form.get());
    EXPECT_EQ(Editor()->geometry(), QRect(0, 0, 200, 100));
    // Only the form is resized; the memo has to follow through its alClient alignment.
    form->SetBounds(10, 10, 150, 60);
    EXPECT_EQ(Editor()->geometry(), QRect(0, 0, 150, 60));
    EXPECT_EQ(Editor()->frameShape(), QFrame::NoFrame);
}

TEST_F(MemoTest, Lines_AreTheDisplayLinesWithoutAnEmptyLastLine) {
    const QFontMetrics metrics(Editor()->font());
    // Room for "aaaa bb" but not for "aaaa bbbb": the wrap comes after "aaaa ".
    const int narrow = metrics.horizontalAdvance("aaaa bb") + 2 * 1 + 1;
    // A final newline ends the last line and does not open another: "abc\n" is one line, "abc\n\n"
    // is two and "\n" alone is one empty line. Text still gives the newlines back in full. A
    // wrapped line keeps the space it broke after.
    const struct {
        const char* Text;
        bool Wrap;
        QStringList Lines;
    } cases[] = {
        {"", false, {}},
        {"abc", false, {"abc"}},
        {"abc\n", false, {"abc"}},
        {"abc\n\n", false, {"abc", ""}},
        {"\n", false, {""}},
        {"abc\ndef", false, {"abc", "def"}},
        {"aaaa bbbb", false, {"aaaa bbbb"}},
        {"aaaa bbbb", true, {"aaaa ", "bbbb"}},
        {"aaaa bbbb\ncc\n", true, {"aaaa ", "bbbb", "cc"}},
    };
    // The narrow width holds for the unwrapped cases too, which shows that "aaaa bbbb" stays one
    // line when only the width would call for a break.
    form->SetBounds(10, 10, narrow, 100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        memo->SetWordWrap(c.Wrap);
        memo->SetText(c.Text);
        EXPECT_EQ(memo->Lines(), c.Lines);
        EXPECT_EQ(memo->Text(), c.Text);
    }
}

TEST_F(MemoTest, WordWrapSwitchedOn_RewrapsTheLinesAtOnce) {
    const QFontMetrics metrics(Editor()->font());
    form->SetBounds(10, 10, metrics.horizontalAdvance("aaaa bb") + 3, 100);
    memo->SetWordWrap(false);
    memo->SetText("aaaa bbbb");
    // Fixes the starting point at one line, so the two lines found below can only come from
    // switching the wrap on, with no new text or resize.
    ASSERT_EQ(memo->Lines().size(), 1);
    memo->SetWordWrap(true);
    EXPECT_TRUE(memo->WordWrap());
    EXPECT_EQ(memo->Lines(), QStringList({"aaaa ", "bbbb"}));
}

TEST_F(MemoTest, Tab_TypesATabOnlyWhenTheMemoWantsTabs) {
    for (const bool wantTabs : {true, false}) {
        SCOPED_TRACE(wantTabs);
        // Removes the tab typed in the pass before, which would otherwise still be there when the
        // memo is expected to stay empty.
        memo->Clear();
        memo->SetWantTabs(wantTabs);
        EXPECT_EQ(memo->WantTabs(), wantTabs);
        QTest::keyClick(Editor(), Qt::Key_Tab);
        EXPECT_EQ(memo->Text(), wantTabs ? "\t" : "");
    }
}

TEST_F(MemoTest, KeyPressHandler_SeesEachTypedCharacterAndMayDiscardOrChangeIt) {
    // The handler works on the key by reference, and leaving 0 in it discards the character. In
    // the last case Return becomes a Backspace that removes "b", the real Backspace then removes
    // "a", and only "c" is left.
    const struct {
        const char* Name;
        std::function<void(QChar&)> Handler;
        const char* Text; // after typing "ab", Return, Backspace, "c"
    } cases[] = {
        {"passes", [](QChar&) {}, "abc"},
        {"discards letters", [](QChar& k) { k = k.isLetter() ? QChar(0) : k; }, ""},
        {"changes b to X", [](QChar& k) { k = k == 'b' ? QChar('X') : k; }, "aXc"},
        {"changes Return to Backspace", [](QChar& k) { k = k == QChar(13) ? QChar(8) : k; }, "c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        memo->Clear();
        std::vector<int> seen;
        // The key is recorded before the case's handler alters it, so the same five codes are
        // expected in every case. The lambda refers to this pass's locals, so each pass installs
        // its own.
        memo->OnKeyPress = [&](TObject* sender, QChar& key) {
            EXPECT_EQ(sender, memo);
            seen.push_back(key.unicode());
            c.Handler(key);
        };
        QTest::keyClicks(Editor(), "ab");
        QTest::keyClick(Editor(), Qt::Key_Return);
        QTest::keyClick(Editor(), Qt::Key_Backspace);
        // Keys that type nothing never reach the handler.
        QTest::keyClick(Editor(), Qt::Key_Left);
        // Brings the caret back behind the last character after Left; otherwise the Delete that
        // follows would remove a typed letter.
        QTest::keyClick(Editor(), Qt::Key_Right);
        QTest::keyClick(Editor(), Qt::Key_Delete);
        QTest::keyClick(Editor(), Qt::Key_Shift);
        QTest::keyClick(Editor(), Qt::Key_End);
        QTest::keyClicks(Editor(), "c");
        EXPECT_EQ(seen, (std::vector<int>{'a', 'b', 13, 8, 'c'}));
        EXPECT_EQ(memo->Text(), c.Text);
    }
}

TEST_F(MemoTest, InputMethodCommit_LandsThroughTheKeyPressHandlerAndRaisesOnChange) {
    // QChar(0) occurs nowhere in the committed text, so the first case refuses nothing. 0x6587 is
    // the third of the four characters, and refusing it must leave the other three in order.
    const struct {
        const char* Name;
        QChar Refused;
        QString Text;
    } cases[] = {
        {"all kept", QChar(0), QStringLiteral("截图文字")},
        {"one refused", QChar(0x6587), QStringLiteral("截图字")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        memo->Clear();
        QString seen;
        memo->OnKeyPress = [&](TObject*, QChar& key) {
            seen += key;
            if (key == c.Refused)
                key = QChar(0);
        };
        // Reset after Clear, whose own change would otherwise satisfy the check at the end of the
        // pass.
        changes = 0;
        // Text still being composed is not part of the memo's text yet; only the commit string
        // goes through the handler, one character at a time.
        QInputMethodEvent preedit(QStringLiteral("jietu"), {});
        QCoreApplication::sendEvent(Editor(), &preedit);
        EXPECT_EQ(memo->Text(), "");
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("截图文字"));
        QCoreApplication::sendEvent(Editor(), &commit);
        EXPECT_EQ(memo->Text(), c.Text);
        EXPECT_EQ(seen, QStringLiteral("截图文字"));
        EXPECT_GE(changes, 1);
    }
    // Events sent directly arrive whatever this attribute says, so it is checked by itself: Qt
    // needs it to offer input methods on the widget.
    EXPECT_TRUE(Editor()->testAttribute(Qt::WA_InputMethodEnabled));
}

TEST_F(MemoTest, OnChange_IsRaisedForEveryChangeIncludingClear) {
    // The cases build on each other in this order: SetText leaves "two\nlines", Backspace shortens
    // it, and Clear still finds text to remove.
    const struct {
        const char* Name;
        std::function<void()> Act;
    } cases[] = {
        {"typing", [this] { QTest::keyClicks(Editor(), "x"); }},
        {"SetText", [this] { memo->SetText("two\nlines"); }},
        {"Backspace",
         [this] {
             // At the start of the text Backspace would have nothing to delete and would raise no
             // change.
             Editor()->moveCursor(QTextCursor::End);
             QTest::keyClick(Editor(), Qt::Key_Backspace);
         }},
        {"Clear", [this] { memo->Clear(); }},
    };
    memo->SetText("start");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        changes = 0;
        c.Act();
        EXPECT_GE(changes, 1);
    }
}

TEST_F(MemoTest, OnMouseMove_GivesMemoCoordinatesAndTheButtonsHeld) {
    TShiftState shift = 0;
    QPoint at;
    memo->OnMouseMove = [&](TObject*, TShiftState s, int x, int y) {
        shift = s;
        at = {x, y};
    };
    const struct {
        Qt::MouseButtons Buttons;
        Qt::KeyboardModifiers Modifiers;
        TShiftState Shift;
    } cases[] = {
        {Qt::NoButton, Qt::NoModifier, 0},
        {Qt::LeftButton, Qt::NoModifier, ssLeft},
        {Qt::RightButton, Qt::ShiftModifier, ssRight | ssShift},
    };
    for (const auto& c : cases) {
        // The viewport is the widget that receives the mouse in a Qt scroll area. The handler is
        // expected to get the point converted to the editor's coordinates, hence the mapTo below.
        QWidget* viewport = Editor()->viewport();
        const QPoint p(17, 9);
        // A move has no button of its own, so that argument is NoButton; the buttons held down go
        // in the next one.
        QMouseEvent move(QEvent::MouseMove, p, viewport->mapToGlobal(p), Qt::NoButton, c.Buttons,
                         c.Modifiers);
        QCoreApplication::sendEvent(viewport, &move);
        EXPECT_EQ(shift, c.Shift);
        EXPECT_EQ(at, viewport->mapTo(Editor(), p));
    }
}

TEST_F(MemoTest, Font_SizeInPointsAndColourReachTheEditorAtOnce) {
    memo->SetFontSize(16);
    memo->SetFontColor(0x00FF0000); // blue
    EXPECT_EQ(memo->Font().Size(), 16);
    // Points become pixels at 96 to the inch: 16 * 96 / 72 is 21.3, seen as 21, and 9 * 96 / 72 is
    // exactly 12.
    EXPECT_EQ(Editor()->font().pixelSize(), 21);
    EXPECT_EQ(Editor()->palette().color(QPalette::Text), QColor(0, 0, 255));
    memo->SetFontSize(9);
    EXPECT_EQ(Editor()->font().pixelSize(), 12);
}

TEST_F(MemoTest, FormsFace_ShowsCjkTextThroughTheFallbackFonts) {
    TFont font = memo->Font();
    font.Name = "Tahoma";
    memo->SetFont(font);
    const QString text = QStringLiteral("截图 text 文字");
    QTextLayout layout(text, Editor()->font());
    // The glyph runs exist only after a line has been laid out. No width is set, so the single
    // line takes the whole text.
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int glyphs = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (const quint32 glyph : run.glyphIndexes()) {
            // Glyph index 0 is a font's sign for a missing character. Each run has a font of its
            // own, so the failure message names the one at fault.
            EXPECT_NE(glyph, 0u) << run.rawFont().familyName().toStdString();
            ++glyphs;
        }
    }
    // One glyph for each of the ten characters, spaces included, shows that none was dropped.
    EXPECT_EQ(glyphs, text.size());
}

TEST_F(MemoTest, Cursor_ShowsOverTheText) {
    EXPECT_EQ(Editor()->viewport()->cursor().shape(), Qt::IBeamCursor);
    memo->SetCursor(crSizeAll);
    EXPECT_EQ(memo->Cursor(), crSizeAll);
    EXPECT_EQ(Editor()->viewport()->cursor().shape(), Qt::SizeAllCursor);
}

TEST_F(MemoTest, ApplicationHook_SeesKeysTypedInTheMemoFirst) {
    auto* events = new TApplicationEvents(form.get());
    std::vector<MSG> seen;
    // Marks only Escape as handled, so the "a" must still go on to the memo.
    events->OnMessage = [&](MSG& msg, bool& handled) {
        seen.push_back(msg);
        handled = msg.wParam == VK_ESCAPE;
    };
    QTest::keyClicks(Editor(), "a");
    QTest::keyClick(Editor(), Qt::Key_Escape);
    ASSERT_EQ(seen.size(), 2u);
    // The message names the form, not the editor that has the focus. wParam carries the virtual
    // key, so typing a small "a" gives 'A', and releasing a key adds no message.
    EXPECT_EQ(seen[0].hwnd, form.get());
    EXPECT_EQ(seen[0].message, WM_KEYDOWN);
    EXPECT_EQ(seen[0].wParam, WPARAM('A'));
    EXPECT_EQ(seen[1].wParam, WPARAM(VK_ESCAPE));
    EXPECT_EQ(memo->Text(), "a");
}

// The resource below refers to these members by name: the component "Memo1" to the property, its
// events to the two invokable methods. Renaming one means changing the JSON too. Q_OBJECT in a
// .cpp file is why the .moc is included at the end.
class ResourceForm : public TForm {
    Q_OBJECT
    Q_PROPERTY(TMemo* Memo1 MEMBER Memo1)
public:
    using TForm::TForm;
    TMemo* Memo1 = nullptr;
    int Changes = 0;
    std::vector<int> Keys;
    Q_INVOKABLE void Memo1Change(TObject*) { ++Changes; }
    Q_INVOKABLE void Memo1KeyPress(TObject*, QChar& Key) { Keys.push_back(Key.unicode()); }
};

TEST(MemoResourceTest, ReadFromAResource_TakesTheFormsFontFillsTheFormAndBindsItsEvents) {
    ResourceForm form(nullptr);
    ReadFormResource(&form, R"({
        "name": "box",
        "properties": {"Font": {"Name": "Tahoma", "Height": -11},
                       "ClientWidth": 120, "ClientHeight": 40},
        "components": [{
            "name": "Memo1", "class": "TMemo",
            "properties": {"Left": 0, "Top": 0, "Width": 50, "Height": 20, "Align": "alClient",
                           "BorderStyle": "bsNone", "Text": "Memo1", "WantTabs": true,
                           "WordWrap": false},
            "events": {"OnChange": "Memo1Change", "OnKeyPress": "Memo1KeyPress"}
        }]
    })");
    ASSERT_NE(form.Memo1, nullptr);
    EXPECT_EQ(form.Memo1->Font().Name, "Tahoma");
    EXPECT_EQ(form.Memo1->Font().Height, -11);
    EXPECT_EQ(form.Memo1->Text(), "Memo1");
    EXPECT_EQ(form.Changes, 0); // set while loading, before the events were bound
    EXPECT_TRUE(form.Memo1->WantTabs());
    EXPECT_FALSE(form.Memo1->WordWrap());
    EXPECT_EQ(form.Memo1->Editor()->frameShape(), QFrame::NoFrame);
    // The alignment wins over the 50 x 20 given in the resource: the memo fills the 120 x 40
    // client area.
    EXPECT_EQ(form.Memo1->BoundsRect(), (TRect{0, 0, 120, 40}));
    // The first change after loading, so a count of exactly 1 shows that OnChange is now bound.
    form.Memo1->Clear();
    EXPECT_EQ(form.Changes, 1);
    QTest::keyClicks(form.Memo1->Editor(), "z");
    EXPECT_EQ(form.Keys, std::vector<int>{'z'});
}

} // namespace

#include "test_Memo.moc"
