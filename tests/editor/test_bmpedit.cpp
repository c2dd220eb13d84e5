// The annotation canvas on Qt's offscreen platform, driven by mouse messages into its window
// procedure and checked by the pixels of its working image and of what the window shows:
// shape previews and commits, brush strokes, the undo store and the text tool.

#include "capture/CopyScreenFrm.h"
#include "editor/bmpedit.h"
#include "editor/capturetool.h"
#include "editor/textinput.h"
#include "platform/ui/Application.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Screen.h"
#include "platform/winapi/WindowSystem_memory.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <vector>

namespace {

// Runs the annotation canvas the way a user reaches it: the set-up drags out a region on the
// capture overlay, which creates the toolbar and then the canvas. A test chooses a tool, writes
// size and colour into the toolbar's fields, sends presses, moves and releases to the canvas, and
// compares two pictures, the working image that holds committed edits and the surface that also
// carries previews. The forms are reached through global pointers that the fixture clears after
// each test. Tests that draw several times undo in between, so that each drawing starts from the
// same picture.
constexpr TColor Blue = 0x00FF0000;
constexpr TColor Green = 0x0000FF00;
// TColor stores blue in its highest colour byte and QRgb stores it in the lowest, so the same blue
// is 0x00FF0000 to the tools and 0xFF0000FF when pixels are read back.
constexpr QRgb BlueRgb = 0xFF0000FF;
constexpr QRgb GreenRgb = 0xFF00FF00;

struct Drag {
    TPoint From, To;
};

// Pixels compared with the alpha byte left out.
bool SamePixels(const QImage& a, const QImage& b) {
    // Images of different size never count as equal, and checking this first keeps the pixel reads
    // below within both images.
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) | 0xFF000000u) != (b.pixel(x, y) | 0xFF000000u))
                return false;
    return true;
}

// Counts exact matches only, so pixels blended at the edge of a glyph or line are left out.
int CountColour(const QImage& image, QRgb colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += (image.pixel(x, y) | 0xFF000000u) == colour;
    return count;
}

// Returns the matching columns of one row in ascending order, with the end of the range excluded,
// so the result can be compared directly with an expected run.
std::vector<int> PaintedInRow(const QImage& image, int y, int from, int to, QRgb colour) {
    std::vector<int> xs;
    for (int x = from; x < to; ++x)
        if ((image.pixel(x, y) | 0xFF000000u) == colour)
            xs.push_back(x);
    return xs;
}

// The same for one column. The fixed coordinate still comes first, but here it is x and the range
// runs over y.
std::vector<int> PaintedInColumn(const QImage& image, int x, int from, int to, QRgb colour) {
    std::vector<int> ys;
    for (int y = from; y < to; ++y)
        if ((image.pixel(x, y) | 0xFF000000u) == colour)
            ys.push_back(y);
    return ys;
}

// A pen's width of pixels centred on c.
std::vector<int> RunAround(int c, int width) {
    // An odd width is symmetric and an even one has its extra pixel on the lower side: around 60,
    // width 3 gives 59 to 61 and width 4 gives 58 to 61.
    std::vector<int> run;
    for (int i = c - width / 2; i < c - width / 2 + width; ++i)
        run.push_back(i);
    return run;
}

} // namespace

// A canvas of W x H over the region at (L, T), handed over by the capture overlay from a
// desktop that shows a gradient no tool colour matches there, with the toolbar and the text
// box beside it.
class CanvasTest : public testing::Test {
protected:
    // Position and size of the region on the desktop. Canvas coordinates start at its corner, so
    // canvas point (20, 30) is desktop point (60, 60).
    static constexpr int L = 40, T = 30, W = 160, H = 120;

    void SetUp() override {
        // Static because Qt's application object needs argc and argv to stay valid for as long as
        // it lives.
        static int argc = 1;
        static char name[] = "test_bmpedit";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<TApplication>(argc, argv);
        // Messages meant for the error box are collected instead of shown, and the tear-down fails
        // the test if there were any.
        application->SetErrorBox([this](const QString& message) { errors << message; });
        bare = QImage(W, H, QImage::Format_RGB32);
        // Each pixel has its own colour, so a picture shifted by a single pixel is noticed. Blue
        // is 128 throughout, which rules out an accidental match with the pure blue and green the
        // tools draw in.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                bare.setPixel(x, y, qRgb(x, y, 128));
        QImage desktop(640, 480, QImage::Format_RGB32);
        desktop.fill(Qt::black);
        // The painter is a temporary and finishes at the end of this statement, before the image
        // is handed to the desktop.
        QPainter(&desktop).drawImage(L, T, bare);
        // Screen, mouse, desktop and window system are put in place before the overlay is created,
        // because the overlay takes its picture and positions from them.
        Screen = new TScreen;
        Mouse = new TMouse;
        SetDesktop(std::make_unique<MemoryDesktop>(desktop));
        SetWindowSystem(std::make_unique<MemoryWindowSystem>());
        PlaceMagnifierPicture();

        overlay = CreateForm<TCopyScreenForm>(nullptr);
        overlay->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay));
        // The region dragged out, then handed over as the first tool pick asks.
        const struct {
            unsigned Msg;
            int X, Y;
        } drag[] = {{WM_MOUSEMOVE, L, T},
                    {WM_LBUTTONDOWN, L, T},
                    {WM_MOUSEMOVE, L + W, T + H},
                    {WM_LBUTTONUP, L + W, T + H}};
        for (const auto& d : drag) {
            TMessage message{d.Msg, 0, MakePointLParam(d.X, d.Y), 0};
            overlay->Perform(message);
        }
        // Dragging out the region is what brings up the toolbar. The canvas comes only with the
        // explicit call below, so the two pointers are checked at different points.
        ASSERT_NE(frmcapturetool, nullptr);
        overlay->PrepareEditScreenCapture();
        ASSERT_NE(frmeditbmp, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frmeditbmp));
    }

    // The overlay reports a missing magnifier picture; another test program beside this one
    // may be placing it at the same time.
    static void PlaceMagnifierPicture() {
        const QString dir = QCoreApplication::applicationDirPath() + "/images/";
        QDir().mkpath(dir);
        // QFile::copy does not overwrite and returns false if the file is already there. The
        // result is ignored for that reason, and the check below asks only whether the picture
        // exists.
        QFile::copy(QString::fromLocal8Bit(qgetenv("TOLVA_SOURCE_DIR")) + "/images/glass.png",
                    dir + "glass.png");
        ASSERT_TRUE(QFile::exists(dir + "glass.png"));
    }

    void TearDown() override {
        // The overlay goes first, while the screen, mouse and desktop it was created with still
        // exist.
        delete overlay;
        // The globals would otherwise keep old addresses, and the non-null checks in the next
        // set-up would pass without a new form having been made.
        frmcapturetool = nullptr;
        frmtextinput = nullptr;
        frmeditbmp = nullptr;
        delete Screen;
        Screen = nullptr;
        delete Mouse;
        Mouse = nullptr;
        SetWindowSystem(nullptr);
        SetDesktop(nullptr);
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        // Last, because Qt needs the application object for as long as widgets exist.
        application.reset();
    }

    // The toolbar's current tool, as its buttons set it on both forms.
    void Use(TEditKind kind) {
        frmcapturetool->curEditKind = kind;
        frmeditbmp->CurEditKind = kind;
    }

    // Calls the canvas's window procedure directly, so effects are visible as soon as this
    // returns. Points are in canvas coordinates.
    void Send(unsigned msg, TPoint p, WPARAM keys) {
        TMessage message{msg, keys, MakePointLParam(p.X, p.Y), 0};
        frmeditbmp->Perform(message);
    }
    void Press(TPoint p, TMouseButton button = mbLeft) {
        // Press and move messages name the held button in their key mask; a release sends 0,
        // because by then the button is up.
        Send(button == mbLeft ? WM_LBUTTONDOWN : WM_RBUTTONDOWN, p,
             button == mbLeft ? MK_LBUTTON : MK_RBUTTON);
    }
    void MoveHeld(TPoint p, TMouseButton button = mbLeft) {
        Send(WM_MOUSEMOVE, p, button == mbLeft ? MK_LBUTTON : MK_RBUTTON);
    }
    void Release(TPoint p, TMouseButton button = mbLeft) {
        Send(button == mbLeft ? WM_LBUTTONUP : WM_RBUTTONUP, p, 0);
    }
    void Click(TPoint p) {
        Press(p);
        Release(p);
    }
    // Press, a move halfway, a move to the end, release there.
    void DragAndHold(const Drag& d, TMouseButton button = mbLeft) {
        Press(d.From, button);
        // The stop halfway forces at least two previews, so the second has to remove the first.
        // From (30, 30) to (110, 90) the stop is at (70, 60).
        MoveHeld({(d.From.X + d.To.X) / 2, (d.From.Y + d.To.Y) / 2}, button);
        MoveHeld(d.To, button);
    }
    void DragAndRelease(const Drag& d, TMouseButton button = mbLeft) {
        DragAndHold(d, button);
        Release(d.To, button);
    }

    // The image that holds committed edits; a preview in progress must not appear here.
    QImage Working() const { return frmeditbmp->oldbmp.Image(); }
    // Takes what is on the surface without repainting first. This matters during a drag, since a
    // repaint would drop the preview the test wants to see.
    QImage Shown() const { return frmeditbmp->ShownImage().copy(0, 0, W, H); }

    std::unique_ptr<TApplication> application;
    QStringList errors;
    TCopyScreenForm* overlay = nullptr;
    QImage bare;
};

TEST_F(CanvasTest, Form_SettingsFromItsResource) {
    Tfrmeditbmp& canvas = *frmeditbmp;
    EXPECT_EQ(canvas.BorderStyle(), bsNone);
    EXPECT_EQ(canvas.FormStyle(), fsStayOnTop);
    EXPECT_TRUE(canvas.DoubleBuffered());
    EXPECT_EQ(canvas.Color(), clBtnFace);
    EXPECT_EQ(canvas.FontName(), "Tahoma");
    EXPECT_EQ(canvas.FontHeight(), -11);
    ASSERT_NE(canvas.PaintBox1, nullptr);
    EXPECT_EQ(canvas.PaintBox1->Align(), alClient);
    // The paint box fills the form, so its coordinates and the canvas's are the same and cover
    // exactly the captured region.
    EXPECT_EQ(canvas.PaintBox1->BoundsRect(), (TRect{0, 0, W, H}));
    EXPECT_EQ(canvas.PaintBox1->Cursor(), crCross);
    EXPECT_TRUE(SamePixels(Shown(), bare)) << "the surface paints the working image";
}

TEST_F(CanvasTest, EraseBackground_AnsweredWithoutErasing) {
    TMessage erase{WM_ERASEBKGND, 0, 0, 0};
    frmeditbmp->Perform(erase);
    // A result of 1 tells Windows that the background has been dealt with. The message starts with
    // 0, so the value must come from the canvas.
    EXPECT_EQ(erase.Result, 1);
    frmeditbmp->repaint();
    EXPECT_TRUE(SamePixels(Shown(), bare));
}

struct ShapeCase {
    TEditKind Kind;
    // The size setting as the toolbar stores it, which is not the width in pixels.
    int Step;
    int Pixels; // the pen's width on the picture
};

// GoogleTest finds this overload by the parameter's type and uses it to describe a failing case;
// without it the struct would be printed as raw bytes.
void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << "tool " << int(c.Kind) << " step " << c.Step;
}

class ShapeTest : public CanvasTest, public testing::WithParamInterface<ShapeCase> {};

TEST_P(ShapeTest, Drag_PreviewsOnTheSurfaceAndCommitsOnRelease) {
    const ShapeCase c = GetParam();
    Use(c.Kind);
    // Size and colour are set for all three shape tools at once, so one test body serves whichever
    // tool the case selects.
    frmcapturetool->RpenSize = frmcapturetool->epensize = frmcapturetool->Arrowpensize = c.Step;
    frmcapturetool->Rcolor = frmcapturetool->ecolor = frmcapturetool->ArrowColor = Blue;
    // The arrow is dragged level so that its shaft can be measured down a column. The other shapes
    // get an 80 by 60 box whose middle is at (70, 60).
    const Drag drag = c.Kind == EkArrow ? Drag{{30, 60}, {100, 60}} : Drag{{30, 30}, {110, 90}};

    DragAndHold(drag);
    const QImage preview = Shown();
    // During the drag only the surface changes. The commit on release must then produce exactly
    // the last preview, which is why the preview is kept for comparison.
    EXPECT_TRUE(SamePixels(Working(), bare)) << "nothing committed while the button is held";
    EXPECT_GT(CountColour(preview, BlueRgb), 0);
    Release(drag.To);

    EXPECT_TRUE(SamePixels(Working(), preview)) << "the last preview is the edit";
    EXPECT_TRUE(SamePixels(Shown(), preview));
    EXPECT_EQ(frmeditbmp->EditCount(), 1);
    const QImage picture = Working();
    if (c.Kind == EkArrow) {
        // Column 60 crosses the shaft well away from both ends, so the painted run there is
        // exactly the pen's width.
        EXPECT_EQ(PaintedInColumn(picture, 60, 0, H, BlueRgb), RunAround(60, c.Pixels));
        EXPECT_TRUE(PaintedInRow(picture, 60, 0, 30, BlueRgb).empty()) << "no cap at the press";
        // The head's last column depends on the pen: 100 + 4 * 3 - 1 = 111 for width 3 and 119 for
        // width 5.
        EXPECT_EQ((picture.pixel(100 + 4 * c.Pixels - 1, 60) | 0xFF000000u), BlueRgb)
            << "the head lies past the pointer";
    } else {
        // Row 60 and column 70 pass through the middle of the box, where an ellipse touches the
        // same left and top edges as a rectangle, so one expectation fits both. Stopping at the
        // middle keeps the opposite edge out of the result.
        EXPECT_EQ(PaintedInRow(picture, 60, 0, 70, BlueRgb), RunAround(30, c.Pixels));
        EXPECT_EQ(PaintedInColumn(picture, 70, 0, 60, BlueRgb), RunAround(30, c.Pixels));
    }
}

// Rectangle and ellipse pens are twice the step, so 1, 2, 3 give 2, 4, 6 pixels. The arrow's shaft
// is the step plus two: 3, 4, 5.
INSTANTIATE_TEST_SUITE_P(Tools, ShapeTest,
                         testing::Values(ShapeCase{EkRect, 1, 2}, ShapeCase{EkRect, 2, 4},
                                         ShapeCase{EkRect, 3, 6}, ShapeCase{EkEllipse, 1, 2},
                                         ShapeCase{EkEllipse, 2, 4}, ShapeCase{EkEllipse, 3, 6},
                                         ShapeCase{EkArrow, 1, 3}, ShapeCase{EkArrow, 2, 4},
                                         ShapeCase{EkArrow, 3, 5}));

// Each preview changes only what the previous shape and the new one cover; the surface
// must still show exactly what a preview composed over the whole working image shows.
TEST_F(CanvasTest, PartialPreviews_MatchAWholeRepaint) {
    const TPoint press{70, 60};
    // The order mixes large jumps with near-empty shapes, directions on all sides of the press and
    // points outside the canvas, so the area to restore grows, shrinks and gets clipped between
    // one move and the next.
    const TPoint moves[] = {{72, 61},   {110, 90}, {150, 115}, {60, 50},  {10, 100},
                            {-25, 140}, {69, 60},  {70, 5},    {185, -9}, {159, 119},
                            {71, 62},   {130, 60}, {70, 61},   {0, 0},    {100, 20}};
    // The three drawing functions share a signature, so the reference picture is made by the same
    // code for whichever tool is in use.
    const auto draw = [](TEditKind kind) {
        return kind == EkRect      ? DrawShapeRect
               : kind == EkEllipse ? DrawShapeEllipse
                                   : DrawShapeArrow;
    };
    for (TEditKind kind : {EkRect, EkEllipse, EkArrow}) {
        for (int step : {1, 3}) {
            Use(kind);
            frmcapturetool->RpenSize = frmcapturetool->epensize = frmcapturetool->Arrowpensize =
                step;
            frmcapturetool->Rcolor = frmcapturetool->ecolor = frmcapturetool->ArrowColor = Blue;
            // One press serves the whole list of moves, so each preview starts from the remains of
            // the one before it.
            Press(press);
            int index = 0;
            for (const TPoint& to : moves) {
                MoveHeld(to);
                // The reference is built afresh for each move from the untouched working image
                // plus one shape. Anything left over from an earlier preview shows up as a
                // difference.
                TBitmap whole;
                whole.SetImage(Working());
                draw(kind)(press, to, whole.Canvas(), step, Blue);
                ASSERT_TRUE(SamePixels(Shown(), whole.Image()))
                    << "tool " << int(kind) << " step " << step << " after move " << index;
                ++index;
            }
            Release(moves[std::size(moves) - 1]);
            // The release committed an edit; undoing it gives the next tool or step the bare
            // picture again.
            frmeditbmp->CancelEdit();
            ASSERT_TRUE(SamePixels(Working(), bare));
        }
    }
}

// Every pixel a shape draws lies within the bounds its preview repaints.
TEST(ShapeBoundsTest, HoldEveryPixelTheShapeDraws) {
    // The press is in the middle of a 200 by 200 picture, which leaves room on all sides for pens
    // and arrow heads that reach past the end points.
    const TPoint press{100, 100};
    // Flat ones (no height or no width), thin ones, and every direction.
    const TPoint ends[] = {{100, 100}, {101, 100}, {160, 100}, {40, 100},  {100, 101},
                           {100, 170}, {100, 30},  {101, 101}, {102, 140}, {150, 140},
                           {47, 61},   {120, 40},  {30, 185}};
    const struct {
        TEditKind Kind;
        void (*Draw)(TPoint, TPoint, TCanvas&, int, TColor);
    } shapes[] = {
        {EkRect, DrawShapeRect}, {EkEllipse, DrawShapeEllipse}, {EkArrow, DrawShapeArrow}};
    for (const auto& shape : shapes)
        for (int step : {1, 2, 3, 5})
            for (const TPoint& end : ends) {
                // A new picture for each combination, filled first, so that blue pixels can come
                // only from the shape under test.
                TBitmap picture;
                picture.SetSize(200, 200);
                picture.Canvas().FillRect({0, 0, 200, 200});
                shape.Draw(press, end, picture.Canvas(), step, Blue);
                const TRect bounds = ShapeBounds(shape.Kind, press, end, step);
                // PtInRect excludes the right and bottom edges, so the bounds have to end one past
                // the last painted pixel; otherwise that last row or column counts as outside.
                int outside = 0;
                for (int y = 0; y < 200; ++y)
                    for (int x = 0; x < 200; ++x)
                        outside += (picture.Image().pixel(x, y) | 0xFF000000u) == BlueRgb &&
                                   !PtInRect(bounds, {x, y});
                EXPECT_EQ(outside, 0) << "tool " << int(shape.Kind) << " step " << step << " to "
                                      << end.X << "," << end.Y;
            }
}

TEST_F(CanvasTest, Outlines_SameShapeWhicheverWayDragged) {
    // The same two opposite corners, (30, 20) and (120, 100), approached from four directions. The
    // arrow is not in the loop because its direction is part of its shape.
    const Drag drags[] = {{{30, 20}, {120, 100}},
                          {{120, 100}, {30, 20}},
                          {{120, 20}, {30, 100}},
                          {{30, 100}, {120, 20}}};
    for (TEditKind kind : {EkRect, EkEllipse}) {
        Use(kind);
        std::vector<QImage> pictures;
        for (const Drag& drag : drags) {
            DragAndRelease(drag);
            pictures.push_back(Working());
            frmeditbmp->CancelEdit();
        }
        for (const QImage& picture : pictures)
            EXPECT_TRUE(SamePixels(picture, pictures[0])) << "tool " << int(kind);
        // Without this, four drags that drew nothing would also agree with each other.
        EXPECT_FALSE(SamePixels(pictures[0], bare));
    }
}

TEST_F(CanvasTest, RightButtonDrag_DrawsLikeALeftOne) {
    Use(EkRect);
    const Drag drag{{20, 20}, {90, 70}};
    DragAndRelease(drag, mbLeft);
    const QImage left = Working();
    // The left-button edit is undone first, so both drags draw on the same bare picture and the
    // count ends at 1.
    frmeditbmp->CancelEdit();
    ASSERT_TRUE(SamePixels(Working(), bare));

    DragAndRelease(drag, mbRight);
    EXPECT_TRUE(SamePixels(Working(), left));
    EXPECT_EQ(frmeditbmp->EditCount(), 1);
}

TEST_F(CanvasTest, Repaint_ShowsTheWorkingImageWithoutThePreview) {
    Use(EkEllipse);
    DragAndHold({{20, 20}, {90, 70}});
    ASSERT_FALSE(SamePixels(Shown(), bare));
    // A full repaint takes only the working image, so the preview vanishes although the button is
    // still held. Code that reads the surface during a drag must not repaint first.
    frmeditbmp->repaint();
    EXPECT_TRUE(SamePixels(Shown(), bare));
    // Ends the drag, so the fixture is not torn down with a press still pending.
    Release({90, 70});
}

// The parameter is the toolbar's size step, which for the brush equals the width in pixels.
class BrushTest : public CanvasTest, public testing::WithParamInterface<int> {};

TEST_P(BrushTest, Stroke_DrawnOnTheSurfaceInTheBrushColourAndWidth) {
    const int step = GetParam();
    Use(EkBursh);
    frmcapturetool->Bpensize = step;
    frmcapturetool->Bcolor = Blue;
    Press({20, 50});
    MoveHeld({60, 50});
    MoveHeld({100, 50});
    // Column 80 lies on the segment just drawn, from 60 to 100, and is read before any further
    // message, so the stroke cannot have waited for the release.
    EXPECT_EQ(PaintedInColumn(Shown(), 80, 0, H, BlueRgb), RunAround(50, step))
        << "each move reaches the screen";
    // As with the shapes, the stroke reaches the working image only on release.
    EXPECT_TRUE(SamePixels(Working(), bare));
    MoveHeld({100, 90});
    Release({100, 90});

    const QImage picture = Working();
    EXPECT_TRUE(SamePixels(picture, Shown()));
    EXPECT_EQ(PaintedInColumn(picture, 40, 0, H, BlueRgb), RunAround(50, step));
    // Row 70 crosses the downward part of the stroke at x = 100, so the turn is tested as well as
    // the level part.
    EXPECT_EQ(PaintedInRow(picture, 70, 60, W, BlueRgb), RunAround(100, step));
    EXPECT_EQ(frmeditbmp->EditCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Steps, BrushTest, testing::Values(1, 2, 3));

TEST_F(CanvasTest, ClickWithoutMove_CountsAsAnEditThatChangesNothing) {
    for (TEditKind kind : {EkRect, EkEllipse, EkArrow, EkBursh}) {
        Use(kind);
        Click({50, 50});
        // A click takes up an undo step even though no pixel changes, so one undo brings the
        // counter back to 0 and leaves the picture as it was.
        EXPECT_EQ(frmeditbmp->EditCount(), 1) << "tool " << int(kind);
        EXPECT_TRUE(SamePixels(Working(), bare)) << "tool " << int(kind);
        frmeditbmp->CancelEdit();
        EXPECT_EQ(frmeditbmp->EditCount(), 0);
        EXPECT_TRUE(SamePixels(Working(), bare));
    }
}

struct UndoCase {
    int Edits;
    int Undos;
    int Count;   // the counter afterwards
    // Counted separately from Count because the two part ways after more than five edits: with six
    // edits, one undo gives count 5 but picture 4, and a second gives count 4 with the same
    // picture.
    int Picture; // shows the picture after this many edits
};

void PrintTo(const UndoCase& c, std::ostream* os) {
    *os << c.Edits << " edits, " << c.Undos << " undos";
}

class SnapshotTest : public CanvasTest {
protected:
    // Edit i is a rectangle of its own place; pictures[i] is the working image after it.
    void Edit(int i) {
        // Places and sizes differ so that no two pictures are alike: edit 1 spans (22, 10) to (32,
        // 40) and edit 8 spans (120, 10) to (130, 110), still inside the canvas.
        DragAndRelease({{8 + 14 * i, 10}, {18 + 14 * i, 30 + 10 * i}});
        pictures.push_back(Working());
    }
    std::vector<QImage> pictures;
};

class UndoTest : public SnapshotTest, public testing::WithParamInterface<UndoCase> {};

TEST_P(UndoTest, Undo_CounterAndPicture) {
    const UndoCase c = GetParam();
    Use(EkRect);
    // The bare picture goes in first so that index i means the picture after i edits. This holds
    // only while edits are made in order.
    pictures.push_back(bare);
    for (int i = 1; i <= c.Edits; ++i)
        Edit(i);
    for (int i = 0; i < c.Undos; ++i)
        frmeditbmp->CancelEdit();
    EXPECT_EQ(frmeditbmp->EditCount(), c.Count);
    EXPECT_TRUE(SamePixels(Working(), pictures[size_t(c.Picture)]));
    EXPECT_TRUE(SamePixels(Shown(), pictures[size_t(c.Picture)]));
}

// The rows cover no edits at all, undoing more often than there were edits, which stops at count 0
// and the bare picture, and the step from five edits to six, where counter and picture no longer
// move together.
INSTANTIATE_TEST_SUITE_P(
    Store, UndoTest,
    testing::Values(UndoCase{0, 0, 0, 0}, UndoCase{0, 1, 0, 0}, UndoCase{1, 0, 1, 1},
                    UndoCase{1, 1, 0, 0}, UndoCase{1, 3, 0, 0}, UndoCase{4, 1, 3, 3},
                    UndoCase{4, 4, 0, 0}, UndoCase{5, 0, 5, 5}, UndoCase{5, 1, 4, 4},
                    UndoCase{5, 2, 3, 3}, UndoCase{6, 1, 5, 4}, UndoCase{6, 2, 4, 4},
                    UndoCase{6, 3, 3, 3}, UndoCase{6, 6, 0, 0}, UndoCase{6, 8, 0, 0}));

TEST_F(SnapshotTest, NewEditsAfterAnUndo_OverwriteTheSnapshotsAbove) {
    Use(EkRect);
    pictures.push_back(bare);
    for (int i = 1; i <= 3; ++i)
        Edit(i);
    frmeditbmp->CancelEdit();
    frmeditbmp->CancelEdit(); // back to the first edit
    Edit(7);                  // the second edit now
    Edit(8);                  // the third
    frmeditbmp->CancelEdit();
    EXPECT_EQ(frmeditbmp->EditCount(), 2);
    // Here the index follows the order of drawing, not the argument of Edit: 0 is bare, 1 to 3 the
    // first edits, 4 the picture after Edit(7). The count runs 3, 1, 3 and then 2.
    EXPECT_TRUE(SamePixels(Working(), pictures[4]));
    // Picture 2 is the undone second edit, which must not come back.
    EXPECT_FALSE(SamePixels(Working(), pictures[2]));
}

// The text tool: presses open and commit the box; committed lines land at fixed offsets from
// the box in the text colour.
class TextToolTest : public CanvasTest {
protected:
    void SetUp() override {
        // The base set-up creates the toolbar whose tool and colour are set here.
        CanvasTest::SetUp();
        Use(EkText);
        frmcapturetool->textColor = Green;
    }
    bool BoxShowing() const { return frmtextinput->Showing(); }
    // Sets the memo's text directly, without key events, so these tests cover opening and
    // committing but not typing.
    void Type(const QString& text) { frmtextinput->Memo1->SetText(text); }
};

TEST_F(TextToolTest, Presses_OpenCommitAndOpenAgain) {
    Click({20, 30});
    ASSERT_TRUE(BoxShowing());
    // The box is a window of its own, placed in desktop coordinates, so the region's corner is
    // added to the point pressed.
    EXPECT_EQ(frmtextinput->Left(), L + 20);
    EXPECT_EQ(frmtextinput->Top(), T + 30);
    EXPECT_EQ(frmtextinput->Width(), 30);
    EXPECT_EQ(frmtextinput->Height(), 24);
    // The text may grow to the canvas's edge less two pixels: 160 - 20 - 2 = 138 wide and 120 - 30
    // - 2 = 88 high.
    EXPECT_EQ(frmtextinput->MaxTextWidth, W - 20 - 2);
    EXPECT_EQ(frmtextinput->MaxTextHeight, H - 30 - 2);
    EXPECT_TRUE(frmtextinput->Caninput);
    EXPECT_TRUE(frmtextinput->Memo1->Text().isEmpty());
    EXPECT_EQ(frmtextinput->Memo1->Font().Size(), 12);
    EXPECT_EQ(frmtextinput->Memo1->Font().Color, Green);
    EXPECT_FALSE(frmtextinput->Memo1->WordWrap());
    Type("Ab");

    // A press with the box open only commits and closes it, even at another place. It takes the
    // next press to open a new one, which starts empty.
    Click({80, 60});
    EXPECT_FALSE(BoxShowing());
    EXPECT_EQ(frmeditbmp->EditCount(), 1);
    EXPECT_GT(CountColour(Working(), GreenRgb), 0);
    EXPECT_TRUE(SamePixels(Shown(), Working()));

    Click({80, 60});
    EXPECT_TRUE(BoxShowing());
    EXPECT_EQ(frmtextinput->Left(), L + 80);
    EXPECT_TRUE(frmtextinput->Memo1->Text().isEmpty());
}

TEST_F(TextToolTest, Press_OpensNoBoxWhereItDoesNotFit) {
    const struct {
        int X, Y;
        bool Opens;
    } cases[] = {{0, 0, true}, {W - 30, H - 24, true}, {W - 29, 10, false}, {10, H - 23, false}};
    for (const auto& c : cases) {
        Click({c.X, c.Y});
        EXPECT_EQ(BoxShowing(), c.Opens) << c.X << "," << c.Y;
        if (BoxShowing())
            Click({c.X, c.Y}); // closes it, with nothing typed
    }
    // Opening and closing empty boxes leaves no trace in the undo count.
    EXPECT_EQ(frmeditbmp->EditCount(), 0);
}

TEST_F(TextToolTest, EmptyText_CommitsNothingAndCountsNoEdit) {
    Click({20, 30});
    Click({20, 30});
    EXPECT_FALSE(BoxShowing());
    EXPECT_EQ(frmeditbmp->EditCount(), 0);
    EXPECT_TRUE(SamePixels(Working(), bare));
}

TEST_F(TextToolTest, CommittedLines_AtFixedOffsetsAndSpacingForEachSize) {
    const struct {
        int Size, DX, DY, Spacing;
    } cases[] = {{9, 4, 0, 13}, {12, 6, -2, 18}, {16, 8, -4, 24}};
    // Offsets are from the point pressed, (20, 30). Size 12 puts the first line at (26, 28) and
    // the second 18 pixels lower, at (26, 46).
    for (const auto& c : cases) {
        frmcapturetool->TextSize = c.Size;
        const TPoint at{20, 30};
        Click(at);
        ASSERT_TRUE(BoxShowing());
        Type("Ab\nCd");
        const QImage before = Working();
        Click(at);
        // The memo still holds its lines after the commit; this confirms that the text was split
        // at the line break and nowhere else.
        ASSERT_EQ(frmtextinput->Memo1->Lines(), QStringList({"Ab", "Cd"}));

        QImage expected = before;
        // The expected lines are drawn with the same canvas class, font size and clear brush on a
        // copy of the picture, so the comparison is exact, glyph edges included.
        TCanvas canvas(&expected);
        canvas.Brush.Style = bsClear;
        canvas.Font.Color = Green;
        canvas.Font.SetSize(c.Size);
        canvas.TextOut(at.X + c.DX, at.Y + c.DY, "Ab");
        canvas.TextOut(at.X + c.DX, at.Y + c.DY + c.Spacing, "Cd");
        EXPECT_TRUE(SamePixels(Working(), expected)) << "size " << c.Size;
        frmeditbmp->CancelEdit();
    }
}

TEST_F(TextToolTest, CommitOpenText_CommitsAsAPressDoes) {
    // Calling it with no box open must be harmless and must not use up an undo step.
    frmeditbmp->CommitOpenText();
    EXPECT_EQ(frmeditbmp->EditCount(), 0) << "no box, nothing to commit";

    Click({20, 30});
    Type("Ab");
    Click({20, 30});
    const QImage byPress = Working();
    // The press version is kept in byPress and undone, so the second commit starts from the same
    // picture and can be compared pixel for pixel.
    frmeditbmp->CancelEdit();

    Click({20, 30});
    Type("Ab");
    frmeditbmp->CommitOpenText();
    EXPECT_FALSE(BoxShowing());
    EXPECT_EQ(frmeditbmp->EditCount(), 1);
    EXPECT_TRUE(SamePixels(Working(), byPress));
    EXPECT_TRUE(SamePixels(Shown(), byPress));
}

TEST_F(TextToolTest, ChineseText_DrawnWithRealGlyphs) {
    // Missing glyphs would all come out as the same empty box.
    const auto render = [](const QString& text) {
        QImage image(40, 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        TCanvas canvas(&image);
        canvas.Brush.Style = bsClear;
        canvas.Font.SetSize(16);
        canvas.TextOut(2, 2, text);
        return image;
    };
    // Two different characters must give different pictures, which fails if the font has neither
    // of them.
    EXPECT_FALSE(SamePixels(render(QStringLiteral("中")), render(QStringLiteral("文"))));

    frmcapturetool->TextSize = 16;
    Click({20, 30});
    Type(QStringLiteral("中文"));
    Click({20, 30});
    // Only pixels of the exact text colour count, so blended edges do not help; the threshold asks
    // for more than a stray mark.
    EXPECT_GT(CountColour(Working(), GreenRgb), 20);
}
