// The text entry box: its form resource, growing with the text up to the canvas's right and
// bottom edges, refusing characters at the bottom, and being pulled back inside the canvas
// after a drag.

#include "editor/bmpedit.h"
#include "editor/capturetool.h"
#include "editor/textinput.h"

#include <QInputMethodEvent>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// GoogleTest finds this overload by argument-dependent lookup, so it must stand in the global
// namespace beside QString; inside the unnamed namespace below, the lookup would miss it. Failed
// comparisons then show the text in quotes.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The canvas lies at (100, 80), 300 x 200; the box opens at (X, Y) in it as a press with the
// text tool opens it.
class TextBoxTest : public testing::Test {
protected:
    static constexpr int CanvasLeft = 100;
    static constexpr int CanvasTop = 80;
    static constexpr int CanvasWidth = 300;
    static constexpr int CanvasHeight = 200;

    // The unique_ptrs own the forms and the globals only borrow them. A test can therefore set one
    // global to null to play the case of a missing form while the object itself stays alive.
    void SetUp() override {
        toolbar = std::make_unique<Tfrmcapturetool>(nullptr);
        frmcapturetool = toolbar.get();
        canvas = std::make_unique<Tfrmeditbmp>(nullptr);
        canvas->SetBounds(CanvasLeft, CanvasTop, CanvasWidth, CanvasHeight);
        frmeditbmp = canvas.get();
        box.reset(CreateForm<Tfrmtextinput>(nullptr));
        frmtextinput = box.get();
    }

    // The fixture's members are destroyed after TearDown, so the globals are cleared first and
    // none of them points at a dying form.
    void TearDown() override {
        frmtextinput = nullptr;
        frmeditbmp = nullptr;
        frmcapturetool = nullptr;
    }

    // The limits are the distances from the box's corner to the canvas's right and bottom edges,
    // less 2 pixels: at (10, 10) they are 300 - 10 - 2 = 288 and 200 - 10 - 2 = 188. The starting
    // height is twice the text size, 24 for size 12.
    void Open(int x, int y) {
        const int size = frmcapturetool->TextSize;
        box->SetBounds(CanvasLeft + x, CanvasTop + y, 30, 2 * size);
        box->Memo1->Clear();
        box->MaxTextWidth = CanvasWidth - x - 2;
        box->MaxTextHeight = CanvasHeight - y - 2;
        box->Memo1->SetFontSize(size);
        box->Memo1->SetFontColor(frmcapturetool->textColor);
        box->Memo1->SetWordWrap(false);
        box->Caninput = true;
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    }

    // Sends one key event per character, so the box reacts to each before the next arrives. Line
    // breaks and '\b' are sent as the Return and Backspace keys; a tab takes the same path as a
    // letter.
    void Type(const QString& text) {
        for (const QChar c : text) {
            if (c == '\n')
                QTest::keyClick(Editor(), Qt::Key_Return);
            else if (c == '\b')
                QTest::keyClick(Editor(), Qt::Key_Backspace);
            else
                QTest::keyClicks(Editor(), QString(c));
        }
    }

    QPlainTextEdit* Editor() const { return box->Memo1->Editor(); }

    // What the box measures with: its face at the toolbar's text size.
    static TCanvas Measure(int points) {
        TCanvas canvas;
        canvas.Font.Name = "Tahoma";
        canvas.Font.SetSize(points);
        return canvas;
    }
    // Expected width of a box fitted to this line: the measured text plus a margin of 5 pixels.
    // The default of 12 points must match the toolbar's text size at the time of typing.
    static int LineWidth(const QString& line, int points = 12) {
        return Measure(points).TextWidth(line) + 5;
    }
    // The same margin applies vertically: three lines of height h need 3 * h + 5 pixels.
    static int LinesHeight(int lines, int points = 12) {
        return lines * Measure(points).TextHeight("W") + 5;
    }

    std::unique_ptr<Tfrmcapturetool> toolbar;
    std::unique_ptr<Tfrmeditbmp> canvas;
    std::unique_ptr<Tfrmtextinput> box;
};

TEST_F(TextBoxTest, Resource_GivesTheBorderlessStayOnTopBoxAndItsMemo) {
    EXPECT_EQ(box->objectName(), "frmtextinput");
    EXPECT_EQ(box->Caption(), "inputtext");
    EXPECT_EQ(box->BorderStyle(), bsNone);
    EXPECT_EQ(box->FormStyle(), fsStayOnTop);
    EXPECT_EQ(box->Color(), clBtnFace);
    EXPECT_EQ(box->FontName(), "Tahoma");
    EXPECT_EQ(box->FontHeight(), -11);
    EXPECT_EQ(box->ClientWidth(), 215);
    EXPECT_EQ(box->ClientHeight(), 69);
    ASSERT_NE(box->Memo1, nullptr);
    TMemo& memo = *box->Memo1;
    EXPECT_EQ(memo.Align(), alClient);
    // Client alignment makes the memo fill the whole 215 x 69 client area asserted above.
    EXPECT_EQ(memo.BoundsRect(), (TRect{0, 0, 215, 69}));
    EXPECT_EQ(memo.Editor()->frameShape(), QFrame::NoFrame);
    EXPECT_TRUE(memo.WantTabs());
    EXPECT_FALSE(memo.WordWrap());
    EXPECT_EQ(memo.Font().Name, "Tahoma");
    EXPECT_EQ(memo.Text(), "Memo1");
    // The drag tests call OnMouseMove directly, so an unset handler has to show up here first.
    EXPECT_TRUE(memo.OnChange && memo.OnKeyPress && memo.OnMouseMove);
}

TEST_F(TextBoxTest, Typing_GrowsTheBoxToItsTextAndNeverShrinksIt) {
    Open(10, 10);
    ASSERT_EQ(box->Memo1->Text(), "");
    ASSERT_EQ(box->Width(), 30);
    ASSERT_EQ(box->Height(), 24);
    const QString line = "Hello, world";
    // The steps build on each other: Keys is what is typed now, Text the whole content afterwards.
    // The last step needs 12 + 3 = 15 backspaces, for the line, the line break, the x and the tab,
    // and still expects the largest size reached before.
    const struct {
        const char* Name;
        QString Keys;
        QString Text;
        int Width;
        int Height;
    } steps[] = {
        {"a line", line, line, LineWidth(line), 24},
        // Enter starts a line; an empty last line is not counted, so nothing grows yet.
        {"Enter", "\n", line + "\n", LineWidth(line), 24},
        {"a character on the new line", "x", line + "\nx", LineWidth(line),
         std::max(24, LinesHeight(2))},
        {"a tab", "\t", line + "\nx\t", LineWidth(line), std::max(24, LinesHeight(2))},
        {"deleting everything", QString(line.size() + 3, '\b'), "", LineWidth(line),
         std::max(24, LinesHeight(2))},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Name);
        Type(step.Keys);
        EXPECT_EQ(box->Memo1->Text(), step.Text);
        EXPECT_EQ(box->Width(), step.Width);
        EXPECT_EQ(box->Height(), step.Height);
        // The lower-case width() is the Qt widget's own; it has to agree with the form's Width().
        EXPECT_EQ(box->width(), step.Width);
        EXPECT_EQ(box->Memo1->Width(), step.Width);
        EXPECT_TRUE(box->Caninput);
        EXPECT_TRUE(box->isVisible()); // nothing is committed
    }
}

TEST_F(TextBoxTest, LineReachingTheRightLimit_WrapsInsteadOfWidening) {
    // 80 pixels to the canvas's right edge.
    Open(CanvasWidth - 82, 10);
    // The box opens at x = 300 - 82 = 218, which leaves 300 - 218 - 2 = 80.
    ASSERT_EQ(box->MaxTextWidth, 80);
    Type("aaaa bbbb cccc dddd eeee");
    EXPECT_TRUE(box->Memo1->WordWrap());
    EXPECT_LT(box->Width(), 80);
    EXPECT_GT(box->Memo1->Lines().size(), 1);
    // Lines() gives the wrapped rows. Joining them with nothing between restores the input only if
    // wrapping kept the spaces and added no characters.
    EXPECT_EQ(box->Memo1->Lines().join(""), "aaaa bbbb cccc dddd eeee");
    // Rows are trimmed because the space at a wrap point may hang past the edge without any
    // visible text being cut.
    for (const QString& line : box->Memo1->Lines())
        EXPECT_LE(Measure(12).TextWidth(line.trimmed()), box->Width()) << line.toStdString();
    EXPECT_EQ(box->Height(), std::max(24, LinesHeight(int(box->Memo1->Lines().size()))));
}

TEST_F(TextBoxTest, TextReachingTheBottomLimit_RefusesCharactersButNotBackspace) {
    // Room for two lines: the third reaches the limit.
    const int y = CanvasHeight - 2 - (LinesHeight(2) + 1);
    Open(10, y);
    // Two lines stay one pixel below the limit, so they fit, while a third goes past it.
    ASSERT_EQ(box->MaxTextHeight, LinesHeight(2) + 1);
    // Each step continues from the text of the one before. Removing the c leaves an empty last
    // line, which does not count towards the height, so input is allowed again; the e then lands
    // and closes it once more.
    const struct {
        const char* Name;
        QString Keys;
        QString Text;
        bool Caninput;
    } steps[] = {
        {"two lines fit", "a\nb", "a\nb", true},
        {"the third line reaches the limit", "\nc", "a\nb\nc", false},
        {"a letter is refused", "d", "a\nb\nc", false},
        {"Enter is refused", "\n", "a\nb\nc", false},
        {"Backspace still works and makes room", "\b", "a\nb\n", true},
        {"the next character lands and refuses again", "e", "a\nb\ne", false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Name);
        Type(step.Keys);
        EXPECT_EQ(box->Memo1->Text(), step.Text);
        EXPECT_EQ(box->Caninput, step.Caninput);
        // The line that reaches the limit stops the input but does not enlarge the box, so the
        // height remains that of two lines.
        EXPECT_EQ(box->Height(), LinesHeight(2));
    }
}

TEST_F(TextBoxTest, InputMethodCommitAtTheBottomLimit_IsRefusedLikeTypedCharacters) {
    Open(10, CanvasHeight - 2 - (LinesHeight(1) + 1));
    Type("a\nb");
    ASSERT_FALSE(box->Caninput);
    // Composed text arrives as an input method event and not as key presses, so refusing keys
    // alone would still let it in.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("文字"));
    QCoreApplication::sendEvent(Editor(), &commit);
    EXPECT_EQ(box->Memo1->Text(), "a\nb");
}

TEST_F(TextBoxTest, LargerTextSizeWhileOpen_EnlargesTheTextAtOnceAndTheBoxAtTheNextKey) {
    Open(10, 10);
    Type("Size");
    const int width = box->Width();
    ASSERT_EQ(width, std::max(30, LineWidth("Size")));
    // As the picker does for the text tool.
    frmcapturetool->TextSize = 16;
    // Two values change: the memo draws with its own font, while the box is measured with the
    // toolbar's TextSize. Setting only one would make text and box disagree.
    box->Memo1->SetFontSize(16);
    // At 96 dots per inch, 16 points are 16 * 96 / 72 = 21.3, so 21 pixels.
    EXPECT_EQ(Editor()->font().pixelSize(), 21);
    EXPECT_EQ(box->Width(), width);
    Type("s");
    EXPECT_EQ(box->Width(), LineWidth("Sizes", 16));
    EXPECT_EQ(box->Height(), std::max(24, LinesHeight(1, 16)));
}

TEST_F(TextBoxTest, WithoutAToolbar_ChangesOnlyAllowInput) {
    Open(10, 10);
    frmcapturetool = nullptr;
    box->Caninput = false;
    // Without the toolbar there is no text size to measure with, so the change only turns Caninput
    // back on and the box keeps its opening width.
    box->Memo1->SetText("a long line that would widen the box");
    EXPECT_TRUE(box->Caninput);
    EXPECT_EQ(box->Width(), 30);
}

TEST_F(TextBoxTest, DragMoveEnded_PullsTheBoxBackInsideTheCanvas) {
    // The canvas ends at x = 400 and y = 280. A box 40 x 30 dropped too far right and down ends at
    // 400 - 40 = 360 and 280 - 30 = 250. The 400 x 300 box goes to 100 first, then to 400 - 400 =
    // 0, and likewise to 280 - 300 = -20 vertically.
    const struct {
        const char* Name;
        TRect Box; // as dropped, screen coordinates
        TPoint Expected;
    } cases[] = {
        {"inside", {150, 100, 190, 130}, {150, 100}},
        {"off the left", {80, 100, 120, 130}, {100, 100}},
        {"off the right", {380, 100, 420, 130}, {360, 100}},
        {"off the top", {150, 60, 190, 90}, {150, 80}},
        {"off the bottom", {150, 270, 190, 300}, {150, 250}},
        {"off the bottom right", {390, 270, 430, 300}, {360, 250}},
        // Left first, then right: the right and bottom edges win.
        {"larger than the canvas", {50, 50, 450, 350}, {0, -20}},
    };
    Open(10, 10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        box->SetBounds(c.Box.Left, c.Box.Top, c.Box.Width(), c.Box.Height());
        // The bounds set above stand for the place where the drag left the box; the call reports a
        // move with the left button held.
        box->Memo1->OnMouseMove(box->Memo1, ssLeft, 5, 5);
        EXPECT_EQ(box->Left(), c.Expected.X);
        EXPECT_EQ(box->Top(), c.Expected.Y);
        EXPECT_EQ(box->Width(), c.Box.Width());
        EXPECT_EQ(box->Height(), c.Box.Height());
        EXPECT_EQ(box->Memo1->Cursor(), crSizeAll);
    }
}

TEST_F(TextBoxTest, PointerMovedWithoutTheLeftButton_NeitherMovesNorChangesTheCursor) {
    Open(10, 10);
    box->SetBounds(80, 60, 40, 30); // partly off the canvas
    // No button, the right button, and modifier keys alone: none of these states contains ssLeft,
    // so the box must stay off the canvas.
    for (const TShiftState shift : {0u, unsigned(ssRight), unsigned(ssShift | ssCtrl)}) {
        box->Memo1->OnMouseMove(box->Memo1, shift, 5, 5);
        EXPECT_EQ(box->Left(), 80);
        EXPECT_EQ(box->Top(), 60);
        EXPECT_EQ(box->Memo1->Cursor(), crDefault);
    }
}

TEST_F(TextBoxTest, WithoutACanvas_TheDroppedBoxStaysWhereItIs) {
    Open(10, 10);
    frmeditbmp = nullptr;
    // With a canvas present this position would be pulled to (100, 80).
    box->SetBounds(20, 20, 40, 30);
    box->Memo1->OnMouseMove(box->Memo1, ssLeft, 5, 5);
    EXPECT_EQ(box->Left(), 20);
    EXPECT_EQ(box->Top(), 20);
}

} // namespace
