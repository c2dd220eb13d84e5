// Annotating a capture on a Wayland desktop, where the overlay's own surface carries the
// toolbar, the picker, the canvas and the text box: the same journey as on X11, with real
// input, read back by grim and, after the program has ended, by wl-paste.

#include "tests/capture/ToolbarLayout.h"
#include "tests/capture/WaylandProgramFixture.h"

#include <QDir>
#include <QTemporaryDir>

class WaylandAnnotateTest : public WaylandProgramFixture {
protected:
    static void SetUpTestSuite() { StartSway(); }
    static void TearDownTestSuite() { StopSway(); }

    enum class Beneath { Veil, Region };
    // Waits until a bar of this size shows at its place: its skin in the middle, its corners
    // cut away so that what lies beneath shows there.
    void WaitForBar(Point bar, int width, int height, const char* name,
                    Beneath beneath = Beneath::Veil) {
        const auto beneathAt = [&](int x, int y) {
            return Shown(x, y) == (beneath == Beneath::Veil ? Veiled(Desk(x, y)) : Desk(x, y));
        };
        EXPECT_TRUE(WaitFor([&] {
            screen = sway->Screen();
            return !screen.isNull() && !beneathAt(bar.X + width / 2, bar.Y + height / 2) &&
                   !beneathAt(bar.X + 4, bar.Y + height / 2) && beneathAt(bar.X, bar.Y) &&
                   beneathAt(bar.X + width - 1, bar.Y + height - 1);
        })) << name
            << " at " << bar.X << "," << bar.Y << ": " << program->ErrorOutput();
    }

    // Drags out the region and waits for the toolbar under its right end.
    Point Region(Point from, Point to) {
        Drag(from, to);
        const Point bar{to.X - ToolbarWidth, to.Y + 5};
        WaitForBar(bar, ToolbarWidth, ToolbarHeight, "the toolbar");
        return bar;
    }
    void ClickTool(Point bar, Point button) { ClickAt({bar.X + button.X, bar.Y + button.Y}); }

    // Picks the rectangle tool, waits for the picker under the bar with the tool's red in
    // its swatch, picks blue.
    void AnnotateWithBlueRectangleTool(Point bar) {
        ClickTool(bar, RectangleTool);
        const Point picker{bar.X, bar.Y + ToolbarHeight + PickerGap};
        WaitForBar(picker, PickerWidth, PickerHeight, "the picker");
        ASSERT_TRUE(WaitFor([&] { return At(picker.X + Swatch.X, picker.Y + Swatch.Y) == Red; }));
        ClickAt({picker.X + BlueCell.X, picker.Y + BlueCell.Y});
        ASSERT_TRUE(WaitFor([&] { return At(picker.X + Swatch.X, picker.Y + Swatch.Y) == Blue; }));
    }
};

TEST_F(WaylandAnnotateTest, Journey_ShapesStrokeTextUndoFinish_ClipboardHoldsWhatIsLeft) {
    Start();
    const Point L{100, 100};
    const Point bar = Region(L, {500, 400});
    AnnotateWithBlueRectangleTool(bar);

    // Region coordinates: the canvas lies exactly over the region.
    const auto in = [&](int x, int y) { return Point{L.X + x, L.Y + y}; };
    Drag(in(20, 20), in(120, 80));
    ASSERT_TRUE(ShowsColour(L.X + 60, L.Y + 18, L.X + 80, L.Y + 23, Blue));
    ClickTool(bar, EllipseTool);
    Drag(in(150, 20), in(250, 80));
    ASSERT_TRUE(ShowsColour(L.X + 147, L.Y + 45, L.X + 154, L.Y + 55, Red));
    ClickTool(bar, ArrowTool);
    Drag(in(20, 150), in(120, 150));
    ASSERT_TRUE(ShowsColour(L.X + 50, L.Y + 147, L.X + 70, L.Y + 154, Red));
    ClickTool(bar, TextTool);
    ClickAt(in(200, 160));
    // The box opens at the click with the keyboard: what is typed shows in it.
    // Lines of the box and of the text drawn on the picture, in region coordinates.
    const TRect firstLine{195, 155, 300, 177}, secondLine{195, 179, 300, 197};
    Keys({"AB"});
    ASSERT_TRUE(ShowsColour(L.X + firstLine.Left, L.Y + firstLine.Top, L.X + firstLine.Right,
                            L.Y + firstLine.Bottom, Red))
        << program->ErrorOutput();
    Keys({"-k", "Return"});
    Keys({"CD"});
    ASSERT_TRUE(ShowsColour(L.X + secondLine.Left, L.Y + secondLine.Top, L.X + secondLine.Right,
                            L.Y + secondLine.Bottom, Red));
    // The brush while the box is still open; its stroke is the edit undone.
    ClickTool(bar, BrushTool);
    Drag(in(20, 250), in(150, 250));
    ASSERT_TRUE(ShowsColour(L.X + 60, L.Y + 248, L.X + 80, L.Y + 253, Red));
    ClickTool(bar, UndoButton);
    ASSERT_TRUE(WaitFor([&] {
        screen = sway->Screen();
        return !AnyPixelIs(screen, L.X + 60, L.Y + 248, L.X + 80, L.Y + 253, Red);
    }));
    ClickTool(bar, FinishButton);
    ASSERT_EQ(program->WaitExit(ExitTimeoutMs), 0) << program->ErrorOutput();

    const QImage pasted = Pasted();
    ASSERT_EQ(pasted.size(), QSize(400, 300));
    EXPECT_TRUE(AnyPixelIs(pasted, 60, 18, 80, 23, Blue)) << "rectangle";
    EXPECT_TRUE(AnyPixelIs(pasted, 147, 45, 154, 55, Red)) << "ellipse";
    EXPECT_TRUE(AnyPixelIs(pasted, 50, 147, 70, 154, Red)) << "arrow";
    // The open text went onto the picture at finishing, on two lines.
    for (const TRect& line : {firstLine, secondLine})
        EXPECT_TRUE(AnyPixelIs(pasted, line.Left, line.Top, line.Right, line.Bottom, Red))
            << "text at " << line.Top;
    // The undone stroke is absent: the desktop shows there.
    for (int x = 30; x < 140; x += 10)
        EXPECT_EQ(pasted.pixel(x, 250), Desk(L.X + x, L.Y + 250)) << x;
    // Away from the drawings, the region itself.
    EXPECT_EQ(pasted.pixel(350, 250), Desk(L.X + 350, L.Y + 250));
}

// The canvas covers the whole region, the bars stand over it and the text box between.
TEST_F(WaylandAnnotateTest, WholeScreenRegion_BarsStayAboveTheCanvas_TextBoxBetween) {
    Start();
    Drag({0, 0}, {SW - 1, SH - 1});
    const Point bar{SW - 1 - ToolbarWidth, SH - ToolbarHeight};
    const auto finishButton = [&] { return sway->Screen().copy(bar.X + 241, bar.Y + 4, 53, 20); };
    // The button as the bar paints it over the region: its light skin at its corner, the
    // same in two reads.
    QImage finish;
    ASSERT_TRUE(WaitFor([&] {
        finish = finishButton();
        return qGray(finish.pixel(0, 0)) > 200 && finishButton() == finish;
    })) << program->ErrorOutput();

    ClickTool(bar, TextTool);
    WaitForBar({bar.X, bar.Y - PickerGap - PickerHeight}, PickerWidth, PickerHeight,
               "the picker above the bar", Beneath::Region);
    // The canvas covers the region's frame.
    ASSERT_TRUE(WaitFor([&] { return At(SW / 2, 0) == Desk(SW / 2, 0); }));
    EXPECT_TRUE(WaitFor([&] { return finishButton() == finish; }))
        << "the canvas covers the finish button";

    // A text box opened over the bar's top edge lies under the bar, over the canvas.
    const Point text{bar.X + 257, bar.Y - 12}; // right of the picker
    ClickAt(text);
    Keys({"W"});
    EXPECT_TRUE(WaitFor([&] {
        screen = sway->Screen();
        return screen.copy(bar.X + 241, bar.Y + 4, 53, 20) == finish &&
               AnyPixelIs(screen, text.X, text.Y, text.X + 30, bar.Y, Red);
    })) << "the text box is not between the bar and the canvas";

    // Drawing on the canvas leaves the bars on top.
    ClickTool(bar, RectangleTool);
    Drag({400, 200}, {500, 300});
    ASSERT_TRUE(ShowsColour(440, 198, 460, 203, Red));
    EXPECT_TRUE(WaitFor([&] { return finishButton() == finish; }))
        << "the canvas came over the finish button";
    ClickTool(bar, FinishButton);
    ASSERT_EQ(program->WaitExit(ExitTimeoutMs), 0) << program->ErrorOutput();
    EXPECT_EQ(Pasted().size(), QSize(SW - 1, SH - 1));
}

// Whether every 2 x 2 block of the rectangle, from its top-left corner, holds one colour:
// pixels doubled, not blurred.
bool Doubled(const QImage& image, const QRect& r) {
    for (int y = r.top(); y < r.bottom(); y += 2)
        for (int x = r.left(); x < r.right(); x += 2) {
            const QRgb c = image.pixel(x, y);
            if (image.pixel(x + 1, y) != c || image.pixel(x, y + 1) != c ||
                image.pixel(x + 1, y + 1) != c)
                return false;
        }
    return true;
}

// At output scale 2 the bars are as large as at scale 1 to the eye, their skins doubled
// pixel for pixel, and their buttons answer where they show; the region keeps its physical
// pixels.
TEST_F(WaylandAnnotateTest, OutputScale2_BarsAtTheirLogicalSize_Sharp) {
    const auto scaleBack = AtScale2();
    Start();
    // The pointer's device counts in physical pixels of this output, and lands on whole
    // logical pixels. So does the bar, 5 pixels under the region, rounded to the next row.
    const Point from{200, 100}, to{700, 300};
    Drag(from, to);
    const Point bar{to.X - 2 * ToolbarWidth, (to.Y + 5 + 1) / 2 * 2};
    WaitForBar(bar, 2 * ToolbarWidth, 2 * ToolbarHeight, "the toolbar at twice its size");
    EXPECT_TRUE(Doubled(
        screen, QRect(bar.X + 8, bar.Y + 8, 2 * ToolbarWidth - 16, 2 * ToolbarHeight - 16)));
    ClickAt({bar.X + 2 * RectangleTool.X, bar.Y + 2 * RectangleTool.Y});
    const Point picker{bar.X, bar.Y + 2 * (ToolbarHeight + PickerGap)};
    WaitForBar(picker, 2 * PickerWidth, 2 * PickerHeight, "the picker at twice its size");
    ASSERT_TRUE(
        WaitFor([&] { return At(picker.X + 2 * Swatch.X, picker.Y + 2 * Swatch.Y) == Red; }));
    // A rectangle on the canvas, which shows the region's own pixels.
    Drag({300, 150}, {400, 250});
    ASSERT_TRUE(ShowsColour(340, 148, 360, 153, Red));
    // Text typed into the box shows at the size it is drawn on the picture: in the box's
    // first line, not in a line twice as high.
    ClickAt({bar.X + 2 * TextTool.X, bar.Y + 2 * TextTool.Y});
    const Point text{500, 140};
    ClickAt(text);
    Keys({"WW"});
    ASSERT_TRUE(ShowsColour(text.X, text.Y, text.X + 40, text.Y + 18, Red));
    EXPECT_FALSE(AnyPixelIs(screen, text.X, text.Y + 20, text.X + 40, text.Y + 40, Red));
    ClickAt({bar.X + 2 * FinishButton.X, bar.Y + 2 * FinishButton.Y});
    ASSERT_EQ(program->WaitExit(ExitTimeoutMs), 0) << program->ErrorOutput();
    const QImage pasted = Pasted();
    ASSERT_EQ(pasted.size(), QSize(500, 200));
    EXPECT_TRUE(AnyPixelIs(pasted, 140, 48, 160, 53, Red));
    const Point inRegion{text.X - from.X, text.Y - from.Y};
    EXPECT_TRUE(AnyPixelIs(pasted, inRegion.X, inRegion.Y, inRegion.X + 40, inRegion.Y + 18, Red))
        << "the text on the picture";
    EXPECT_EQ(pasted.pixel(450, 180), Desk(from.X + 450, from.Y + 180));
}
