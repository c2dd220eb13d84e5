// The paint box on a form: OnPaint and OnMouseLeave bound from a form resource, painting in
// the box's own coordinates, and drawing outside OnPaint that reaches the window at once
// and reads back from the box's canvas.

#include "platform/ui/ExtCtrls.h"
#include "platform/ui/FormResource.h"
#include "platform/ui/Forms.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// These are QRgb values with full alpha, for comparison with Shown; the canvas calls take the cl
// constants instead, whose byte order differs.
constexpr QRgb White = 0xFFFFFFFF;
constexpr QRgb Red = 0xFFFF0000;
constexpr QRgb Grey = 0xFF808080;
} // namespace

// A grey form with a paint box at (10, 10), 50 x 40, that paints itself white.
class BoxForm : public TForm {
    Q_OBJECT
    Q_PROPERTY(TPaintBox* Box MEMBER Box)
public:
    using TForm::TForm;
    TPaintBox* Box = nullptr;
    int Paints = 0;
    int Leaves = 0;

    // Fills from (0, 0), not from the box's place on the form, so the canvas has to add the offset
    // of (10, 10) itself.
    Q_INVOKABLE void BoxPaint(TObject*) {
        ++Paints;
        Box->Canvas().Brush = TBrush{clWhite, bsSolid};
        Box->Canvas().FillRect({0, 0, Box->Width(), Box->Height()});
    }
    Q_INVOKABLE void BoxMouseLeave(TObject*) { ++Leaves; }
};

class PaintBoxTest : public testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<BoxForm>(nullptr);
        ReadFormResource(form.get(), R"({
            "name": "BoxForm",
            "properties": {"Color": 8421504},
            "components": [{
                "name": "Box", "class": "TPaintBox",
                "properties": {"Left": 10, "Top": 10, "Width": 50, "Height": 40, "Cursor": -3},
                "events": {"OnPaint": "BoxPaint", "OnMouseLeave": "BoxMouseLeave"}
            }]
        })");
        form->SetBounds(0, 0, 100, 80);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->repaint();
    }
    QRgb Shown(int x, int y) const { return form->ShownImage().pixel(x, y) | 0xFF000000u; }
    void Move(int x, int y) {
        TMessage message{WM_MOUSEMOVE, 0, MakePointLParam(x, y), 0};
        form->Perform(message);
    }
    // A move as the toolkit delivers it, which also picks the cursor.
    void PointerAt(int x, int y) {
        const QPointF at(x, y);
        QMouseEvent event(QEvent::MouseMove, at, form->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(form.get(), &event);
    }

    std::unique_ptr<BoxForm> form;
};

TEST_F(PaintBoxTest, OnPaint_PaintsTheBoxInItsOwnCoordinates) {
    ASSERT_NE(form->Box, nullptr);
    EXPECT_GT(form->Paints, 0);
    EXPECT_EQ(Shown(10, 10), White);
    // The box covers x 10 to 59 and y 10 to 49, so this is its last pixel, and the two points
    // below lie just outside it.
    EXPECT_EQ(Shown(59, 49), White);
    EXPECT_EQ(Shown(9, 10), Grey);
    EXPECT_EQ(Shown(60, 49), Grey);
}

TEST_F(PaintBoxTest, OnMouseLeave_RaisedWhenThePointerLeavesTheBox) {
    Move(20, 20);
    EXPECT_EQ(form->Leaves, 0);
    // The point is past the box's edges at 60 and 50 but still on the form. The earlier move had
    // to enter the box first, or there would be nothing to leave.
    Move(80, 70);
    EXPECT_EQ(form->Leaves, 1);
}

// The cursors a widget was given, in order; the toolkit may tell of one change more than
// once, so a repeat of the last is not a change.
class CursorChanges : public QObject {
public:
    explicit CursorChanges(QWidget* widget) : FWidget(widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        const Qt::CursorShape shape = FWidget->cursor().shape();
        if (event->type() == QEvent::CursorChange && (Shapes.empty() || Shapes.back() != shape))
            Shapes.push_back(shape);
        return false;
    }
    std::vector<Qt::CursorShape> Shapes;

private:
    QWidget* FWidget;
};

// The box's cross over the box, the form's arrow elsewhere; each set once however often
// the pointer moves, since every change goes to the window system.
TEST_F(PaintBoxTest, PointerMoves_SetTheCursorOnlyWhereItChanges) {
    CursorChanges changes(form.get());
    for (const QPoint p : {QPoint(20, 20), QPoint(21, 20), QPoint(40, 30)})
        PointerAt(p.x(), p.y());
    EXPECT_EQ(changes.Shapes, std::vector<Qt::CursorShape>{Qt::CrossCursor});

    for (const QPoint p : {QPoint(80, 70), QPoint(81, 70)})
        PointerAt(p.x(), p.y());
    EXPECT_EQ(changes.Shapes, (std::vector<Qt::CursorShape>{Qt::CrossCursor, Qt::ArrowCursor}));
}

TEST_F(PaintBoxTest, DrawingOutsideOnPaint_ReachesTheWindowAtOnceAndReadsBack) {
    TCanvas& canvas = form->Box->Canvas();
    canvas.Brush = TBrush{clRed, bsSolid};
    // On the form this square covers 15 to 24 both ways, because the right and bottom edges are
    // not filled; (25, 25) stays white.
    canvas.FillRect({5, 5, 15, 15});
    EXPECT_EQ(Shown(15, 15), Red) << "no event loop ran in between";
    EXPECT_EQ(Shown(24, 24), Red);
    EXPECT_EQ(Shown(25, 25), White);
    // Pixels takes box coordinates, so (5, 5) is the pixel that Shown reads at (15, 15).
    EXPECT_EQ(canvas.Pixels(5, 5), clRed);
    EXPECT_EQ(canvas.Pixels(20, 20), clWhite);

    // A repaint is OnPaint's again.
    form->repaint();
    EXPECT_EQ(Shown(15, 15), White);
    EXPECT_EQ(canvas.Pixels(5, 5), clWhite);
}

// A box painted in parts (around the tool bars over it, say) has had OnPaint over all of
// it, though no one part covered it: what is drawn on it next must not be painted over.
TEST_F(PaintBoxTest, DrawingAfterAPaintInParts_IsNotPaintedOver) {
    form->Box->SetBounds(10, 10, 60, 50); // a new size: OnPaint has drawn none of it
    QImage window = form->ShownImage();
    form->Box->PaintOn(window, {10, 10, 40, 60});
    form->Box->PaintOn(window, {40, 10, 70, 60});
    const int paints = form->Paints;

    TCanvas& canvas = form->Box->Canvas();
    canvas.Brush = TBrush{clRed, bsSolid};
    canvas.FillRect({5, 5, 15, 15});
    EXPECT_EQ(form->Paints, paints);
    EXPECT_EQ(Shown(15, 15), Red);
    EXPECT_EQ(Shown(25, 25), White);
}

TEST_F(PaintBoxTest, PenPosition_LinesFromItWithThePenWidth) {
    TCanvas& canvas = form->Box->Canvas();
    canvas.Pen = TPen{clRed, psSolid, 3};
    canvas.MoveTo(5, 20);
    canvas.LineTo(45, 20);
    EXPECT_EQ(canvas.PenPos(), (TPoint{45, 20}));
    // The line at y 20 in the box lies at 30 on the form, and a width of 3 covers 29 to 31. Column
    // 35 is 25 in the box, between the line's ends, and the loop runs over the box's whole height.
    for (int y = 10; y < 50; ++y)
        EXPECT_EQ(Shown(35, y), y >= 29 && y <= 31 ? Red : White) << y;
}

#include "test_PaintBox.moc"
