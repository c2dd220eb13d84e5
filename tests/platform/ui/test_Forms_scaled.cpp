// Forms on a display whose toolkit scales by 2, as on a Wayland output with scale 2: bounds,
// paint and mouse messages stay in physical pixels, and the window system is told the
// halves.

#include "platform/ui/Forms.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

class MessageForm : public TForm {
public:
    using TForm::TForm;
    // Points are noted before the base class handles the message, so they show what was delivered
    // whatever the base then does with it.
    void WndProc(TMessage& message) override {
        if (message.Msg == WM_MOUSEMOVE || message.Msg == WM_LBUTTONDOWN)
            Points.push_back({LParamX(message.LParam), LParamY(message.LParam)});
        TForm::WndProc(message);
    }
    std::vector<TPoint> Points;
};

// At scale 2 the physical bounds 100, 60, 400, 240 become the widget geometry 50, 30, 200, 120.
// With no border the client area equals the bounds, and it is still reported in physical pixels.
TEST(ScaledFormTest, Bounds_InPhysicalPixels_WindowGetsTheLogicalHalves) {
    TForm form(nullptr);
    form.SetBorderStyle(bsNone);
    form.SetBounds(100, 60, 400, 240);
    EXPECT_EQ(form.geometry(), QRect(50, 30, 200, 120));
    EXPECT_EQ(form.ClientWidth(), 400);
    EXPECT_EQ(form.ClientHeight(), 240);
}

TEST(ScaledFormTest, Paint_OneCanvasPixelIsOneScreenPixel) {
    TForm form(nullptr);
    form.SetBorderStyle(bsNone);
    form.SetBounds(0, 0, 40, 20);
    form.OnPaint = [&form](TObject*) {
        TCanvas& c = form.Canvas();
        c.Brush.Color = clBlack;
        c.FillRect({0, 0, 40, 20});
        c.Brush.Color = clRed;
        // Right and bottom are exclusive, so this covers just (3, 5), and the next call just the
        // last pixel, (39, 19). A canvas that followed the toolkit's scale would paint blocks of
        // two by two.
        c.FillRect({3, 5, 4, 6}); // one pixel
        c.FillRect({39, 19, 40, 20});
    };
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Unlike update(), repaint() paints before it returns, so the image read below is the finished
    // one.
    form.repaint();
    const QImage& shown = form.ShownImage();
    // Guards the pixel reads below against coordinates outside the image.
    ASSERT_GE(shown.width(), 40);
    ASSERT_GE(shown.height(), 20);
    const QRgb red = qRgb(255, 0, 0);
    // The top byte is forced to 0xFF because qRgb yields an opaque value, and only the colour is
    // of interest here.
    EXPECT_EQ(shown.pixel(3, 5) | 0xFF000000u, red);
    EXPECT_EQ(shown.pixel(39, 19) | 0xFF000000u, red);
    // The neighbours to the left, right, above and below must be pure black, which rules out both
    // a doubled pixel and a smoothed one.
    for (const QPoint& around : {QPoint(2, 5), QPoint(4, 5), QPoint(3, 4), QPoint(3, 6)})
        EXPECT_EQ(shown.pixel(around) | 0xFF000000u, qRgb(0, 0, 0))
            << around.x() << "," << around.y();
}

TEST(ScaledFormTest, MouseMessages_CarryPhysicalPixels) {
    MessageForm form(nullptr);
    form.SetBorderStyle(bsNone);
    form.SetBounds(0, 0, 200, 100);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Qt events carry logical positions, so (10, 5) must arrive in the message as (20, 10).
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 5), form.mapToGlobal(QPointF(10, 5)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &move);
    // An odd physical pixel needs a fractional logical position: 30.5 doubles to 61, while cutting
    // it to 30 first would give 60.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(30.5, 20),
                      form.mapToGlobal(QPointF(30.5, 20)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&form, &press);
    // The count is exact, so a stray move from the platform would fail the test. It also guards
    // the indexing below.
    ASSERT_EQ(form.Points.size(), 2u);
    EXPECT_EQ(form.Points[0].X, 20);
    EXPECT_EQ(form.Points[0].Y, 10);
    EXPECT_EQ(form.Points[1].X, 61);
    EXPECT_EQ(form.Points[1].Y, 40);
}

} // namespace

// Qt takes the platform and the scale from the environment when the application object is built,
// so both are set before it. The scale holds for the whole process, which is why these tests have
// a main of their own.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_SCALE_FACTOR", "2", 1);
    QApplication app(argc, argv);
    // Parks the pointer far from the windows that open at the origin, so that it causes no mouse
    // events of its own.
    QCursor::setPos(-10000, -10000);
    return RUN_ALL_TESTS();
}
