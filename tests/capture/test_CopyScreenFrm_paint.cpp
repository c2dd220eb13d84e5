// The overlay's frame, checked by pixels on a snapshot of known pixels.

#include "tests/capture/OverlayFixture.h"

#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QRegion>
#include <memory>
#include <utility>

namespace {

struct Box {
    int Left, Top;
};

// A pointer message at a place.
struct Step {
    unsigned Msg;
    int X, Y;
};

} // namespace

class OverlayPaintTest : public OverlayTest {
protected:
    // Pointer moves, presses and releases that draw out, resize, move and cancel regions,
    // in steps large and of a pixel or two.
    static constexpr Step Steps[] = {
        {WM_MOUSEMOVE, 30, 30},     {WM_MOUSEMOVE, SW - 20, 40}, {WM_MOUSEMOVE, 300, SH - 5},
        {WM_LBUTTONDOWN, 300, 300}, {WM_MOUSEMOVE, 120, 110},    {WM_MOUSEMOVE, 400, 20},
        {WM_LBUTTONUP, 400, 20},    {WM_MOUSEMOVE, 400, 300},    {WM_MOUSEMOVE, 400, 20},
        {WM_LBUTTONDOWN, 400, 20},  {WM_MOUSEMOVE, 600, 470},    {WM_MOUSEMOVE, 500, 400},
        {WM_MOUSEMOVE, 600, 470},   {WM_MOUSEMOVE, 601, 471},    {WM_MOUSEMOVE, 603, 470},
        {WM_MOUSEMOVE, 602, 472},   {WM_LBUTTONUP, 602, 472},    {WM_MOUSEMOVE, 450, 200},
        {WM_LBUTTONDOWN, 450, 200}, {WM_MOUSEMOVE, 451, 201},    {WM_MOUSEMOVE, 449, 201},
        {WM_MOUSEMOVE, 10, 5},      {WM_LBUTTONUP, 10, 5},       {WM_RBUTTONDOWN, 630, 470},
        {WM_MOUSEMOVE, 5, 470},
    };

    // The text a line of the magnifier or label should show, drawn the same way on black;
    // a label's text is then mixed with the snapshot at 64/255 within the label.
    void ExpectText(int x, int y, const QString& text, const TRect* label = nullptr) {
        QImage reference(SW, SH, QImage::Format_RGB32);
        reference.fill(Qt::black);
        TCanvas canvas(&reference);
        canvas.Font = TFont{"MS Sans Serif", -11, clWhite};
        canvas.Brush = TBrush{clBlack, bsSolid};
        canvas.TextOut(x, y, text);
        TRect cell{x, y, x, y};
        const QFontMetrics metrics(canvas.QtFont());
        cell.Right += metrics.horizontalAdvance(text);
        cell.Bottom += metrics.height();
        if (label) {
            TCanvas snapshot(&desktop);
            canvas.AlphaBlendFrom(*label, snapshot, 64);
            cell = {cell.Left, cell.Top, std::min(cell.Right, label->Right),
                    std::min(cell.Bottom, label->Bottom)};
        }
        int differing = 0;
        for (int py = cell.Top; py < cell.Bottom; ++py)
            for (int px = cell.Left; px < cell.Right; ++px)
                differing += Shown(px, py) != (reference.pixel(px, py) | 0xFF000000u);
        EXPECT_EQ(differing, 0) << "text \"" << text.toStdString() << "\" at " << x << "," << y;
    }

    Box MagnifierAt(int x, int y) {
        Send(WM_MOUSEMOVE, x, y);
        return {x > SW - 132 ? x - 132 : x + 10, y > SH - 137 ? y - 137 : y + 10};
    }
};

TEST_F(OverlayPaintTest, FirstFrame_VeilHandlesAtOriginAndMagnifierAtTen) {
    // The pointer rests at the screen's corner as the overlay appears.
    QCursor::setPos(0, 0);
    Open();
    for (int y = 160; y < SH; y += 7)
        for (int x = 0; x < SW; x += 5)
            ASSERT_EQ(Shown(x, y), Veiled(desktop.pixel(x, y))) << x << "," << y;
    // All eight handles sit on (0, 0): a square from -2 to +2, right and bottom exclusive.
    EXPECT_EQ(Shown(0, 0), Highlight);
    EXPECT_EQ(Shown(1, 1), Highlight);
    EXPECT_EQ(Shown(2, 2), Veiled(desktop.pixel(2, 2)));
    // No size label for an empty region; the magnifier box for (0, 0) at (10, 10).
    EXPECT_EQ(Shown(10, 10), Black);
    EXPECT_EQ(Shown(131, 136), Black);
    EXPECT_EQ(Shown(132, 137), Veiled(desktop.pixel(132, 137)));
}

// The overlay appears under a pointer that rests over a window: it hears of the pointer as
// of a move there, so the first frame shows the window undimmed and the magnifier beside
// the pointer.
TEST_F(OverlayPaintTest, FirstFrame_PointerRestingOverAWindow_WindowAndMagnifierThere) {
    auto windows = std::make_unique<MemoryWindowSystem>();
    windows->AddTopLevel({L"TolvaWindow", Rect(100, 80, 300, 240)});
    SetWindowSystem(std::move(windows));
    QCursor::setPos(200, 150);
    Open();

    for (const auto& [x, y] : {std::pair{100, 80}, {299, 80}, {100, 239}, {205, 155}})
        EXPECT_EQ(Shown(x, y), desktop.pixel(x, y) | 0xFF000000u) << x << "," << y;
    for (const auto& [x, y] : {std::pair{99, 80}, {100, 79}, {300, 150}, {150, 240}})
        EXPECT_EQ(Shown(x, y), Veiled(desktop.pixel(x, y))) << x << "," << y;
    // The magnifier box at (210, 160), none at the screen's corner.
    EXPECT_EQ(Shown(210, 160), Black);
    EXPECT_EQ(Shown(210, 286), Black);
    EXPECT_EQ(Shown(10, 10), Veiled(desktop.pixel(10, 10)));
    ExpectText(215, 253, "200 X 150");
}

TEST_F(OverlayPaintTest, MagnifierBox_MovesLeftAndAboveNearTheEdges) {
    Open();
    const struct {
        int X, Y, Left, Top;
    } cases[] = {
        {100, 80, 110, 90},
        {SW - 132, 50, SW - 122, 60}, // exactly 132 from the edge: still right
        {SW - 131, 50, SW - 263, 60}, // within 132: left of the pointer
        {50, SH - 137, 60, SH - 127}, // exactly 137 from the bottom: still below
        {50, SH - 136, 60, SH - 273}, // within 137: above
        {SW - 1, SH - 1, SW - 133, SH - 138},
    };
    for (const auto& c : cases) {
        const Box box = MagnifierAt(c.X, c.Y);
        ASSERT_EQ(box.Left, c.Left);
        ASSERT_EQ(box.Top, c.Top);
        EXPECT_EQ(Shown(c.Left, c.Top), Black) << c.X << "," << c.Y;
        EXPECT_EQ(Shown(c.Left + 121, c.Top + 126), Black) << c.X << "," << c.Y;
        ExpectText(c.Left + 5, c.Top + 93, QStringLiteral("%1 X %2").arg(c.X).arg(c.Y));
    }
}

TEST_F(OverlayPaintTest, MagnifiedView_TripleSizeBlocksWhereTheGlassIsClear) {
    Open();
    QImage glass(ImagesDir() + "glass.png");
    ASSERT_FALSE(glass.isNull());
    const Box box = MagnifierAt(100, 80);
    int compared = 0;
    for (int j = 0; j < 30; ++j)
        for (int i = 0; i < 40; ++i)
            for (int d = 0; d < 9; ++d) {
                const int gx = 3 * i + d % 3, gy = 3 * j + d / 3;
                if (qAlpha(glass.pixel(gx, gy)) != 0)
                    continue;
                ASSERT_EQ(Shown(box.Left + 1 + gx, box.Top + 1 + gy),
                          desktop.pixel(80 + i, 65 + j) | 0xFF000000u)
                    << i << "," << j;
                ++compared;
            }
    EXPECT_GT(compared, 40 * 30 * 9 / 2);
}

TEST_F(OverlayPaintTest, MagnifiedView_OutsideTheSnapshotIsBlack) {
    Open();
    const Box box = MagnifierAt(5, 5);
    // Source column 14 is x = -1 and row 9 is y = -1; the next are the snapshot's first.
    EXPECT_EQ(Shown(box.Left + 1 + 3 * 14, box.Top + 1 + 3 * 20), Black);
    EXPECT_EQ(Shown(box.Left + 1 + 3 * 25, box.Top + 1 + 3 * 9), Black);
    EXPECT_EQ(Shown(box.Left + 1 + 3 * 15, box.Top + 1 + 3 * 12),
              desktop.pixel(0, 2) | 0xFF000000u);
    ExpectText(
        box.Left + 5, box.Top + 108, "RGB:" + [&] {
            const QRgb p = desktop.pixel(5, 5);
            return QStringLiteral("%1,%2,%3").arg(qRed(p)).arg(qGreen(p)).arg(qBlue(p));
        }());
}

TEST_F(OverlayPaintTest, ColourLine_RedFirstFromTheLowByte) {
    Open();
    const struct {
        int X, Y;
        const char* Text;
    } cases[] = {{205, 205, "RGB:255,0,0"}, {245, 205, "RGB:0,0,0"}};
    for (const auto& c : cases) {
        const Box box = MagnifierAt(c.X, c.Y);
        ExpectText(box.Left + 5, box.Top + 108, c.Text);
    }
}

TEST_F(OverlayPaintTest, DraggedRegion_UndimmedWithFrameHandlesAndLabel_NoMagnifier) {
    Open();
    Drag(50, 40, 250, 160);
    EXPECT_EQ(Shown(100, 100), desktop.pixel(100, 100) | 0xFF000000u);
    EXPECT_EQ(Shown(53, 43), desktop.pixel(53, 43) | 0xFF000000u);
    for (auto [x, y] : {std::pair{50, 40}, {249, 159}, {50, 159}, {249, 40}, {120, 40}})
        EXPECT_EQ(Shown(x, y), Highlight) << x << "," << y;
    // Handle squares: the top edge's centre (150, 40) and the bottom-right corner (250, 160).
    for (auto [x, y] : {std::pair{148, 38}, {151, 41}, {248, 158}, {251, 161}})
        EXPECT_EQ(Shown(x, y), Highlight) << x << "," << y;
    EXPECT_EQ(Shown(252, 162), Veiled(desktop.pixel(252, 162)));
    // The magnifier is gone once the region is finished.
    EXPECT_EQ(Shown(260, 170), Veiled(desktop.pixel(260, 170)));
    EXPECT_EQ(Shown(300, 200), Veiled(desktop.pixel(300, 200)));
    // The label above the top-left corner: black mixed with the snapshot at 64/255.
    EXPECT_EQ(Shown(123, 33), Mixed64(desktop.pixel(123, 33)));
    EXPECT_EQ(Shown(55, 15), Mixed64(desktop.pixel(55, 15)));
    EXPECT_EQ(Shown(55, 14), Veiled(desktop.pixel(55, 14)));
}

TEST_F(OverlayPaintTest, SizeLabel_PlacementRules) {
    const struct {
        int L, T, LabelLeft, LabelTop;
    } cases[] = {
        {50, 40, 55, 15},             // above the region
        {50, 24, 55, 29},             // top above the screen: inside, below the top edge
        {SW - 60, 100, SW - 135, 75}, // past the right edge: left of the region
        {SW - 60, 10, SW - 135, 15},  // both
    };
    for (const auto& c : cases) {
        Open();
        Drag(c.L, c.T, c.L + 40, c.T + 50);
        const int right = c.LabelLeft + 70, bottom = c.LabelTop + 20;
        EXPECT_EQ(Shown(right - 2, bottom - 2), Mixed64(desktop.pixel(right - 2, bottom - 2)))
            << c.L << "," << c.T;
        EXPECT_EQ(Shown(c.LabelLeft, c.LabelTop), Mixed64(desktop.pixel(c.LabelLeft, c.LabelTop)))
            << c.L << "," << c.T;
        const TRect label{c.LabelLeft, c.LabelTop, right, bottom};
        ExpectText(c.LabelLeft + 5, c.LabelTop + 5, QStringLiteral("40 \u00D7 50"), &label);
        delete overlay.data();
    }
}

TEST_F(OverlayPaintTest, IncrementalFrames_MatchAWholeRepaintThatBlendsEveryTime) {
    Open();
    QImage whole;
    int index = 0;
    for (const auto& step : Steps) {
        Send(step.Msg, step.X, step.Y);
        overlay->PaintFullFrame(whole);
        ASSERT_TRUE(overlay->ShownImage() == whole) << "after step " << index;
        ++index;
    }
}

// Collects what the toolkit is asked to paint of a widget.
class PaintedRegions : public QObject {
public:
    explicit PaintedRegions(QObject* watched) { watched->installEventFilter(this); }
    QRegion Asked;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            Asked += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

// Every pixel that differs between two whole frames is asked for, whatever a paint in
// parts covers beyond what it was asked.
TEST_F(OverlayPaintTest, IncrementalFrames_AskForEveryPixelThatChanged) {
    Open();
    PaintedRegions painted(overlay.data());
    QImage before, after;
    overlay->PaintFullFrame(before);
    int index = 0;
    for (const auto& step : Steps) {
        painted.Asked = QRegion();
        Send(step.Msg, step.X, step.Y);
        overlay->PaintFullFrame(after);
        int missed = 0;
        for (int y = 0; y < SH; ++y)
            for (int x = 0; x < SW; ++x)
                missed +=
                    before.pixel(x, y) != after.pixel(x, y) && !painted.Asked.contains({x, y});
        EXPECT_EQ(missed, 0) << "after step " << index;
        before = after;
        ++index;
    }
}

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QObject* watched) { watched->installEventFilter(this); }
    int Count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        Count += event->type() == QEvent::Paint;
        return false;
    }
};

// A click on a finished region changes nothing drawn, and nothing is painted for it; moving
// the region afterwards paints again.
TEST_F(OverlayPaintTest, ClickOnAFinishedRegion_PaintsNothing) {
    Open();
    Drag(100, 100, 300, 200);
    const PaintCounter paints(overlay.data());

    Send(WM_LBUTTONDOWN, 200, 150);
    Send(WM_LBUTTONUP, 200, 150);
    EXPECT_EQ(paints.Count, 0);

    Send(WM_LBUTTONDOWN, 200, 150);
    Send(WM_MOUSEMOVE, 220, 170);
    EXPECT_GT(paints.Count, 0);
    QImage whole;
    overlay->PaintFullFrame(whole);
    EXPECT_TRUE(overlay->ShownImage() == whole);
}
