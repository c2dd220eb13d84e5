// The pixels of a maximised form without windowed controls, kept by the program and brought
// to a real X server (Xvfb) by it: what reaches the screen is what the form painted, after
// repaints of parts in quick succession, with and without events between them.

#include "platform/ui/Forms.h"
#include "tests/support/TestWindows.h"
#include "tests/support/XScreen.h"
#include "tests/support/XvfbServer.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

constexpr int W = 320, H = 200;

// A form that fills what it is asked to paint with its current colour.
struct FilledForm {
    TForm Form{nullptr};
    QRgb Colour = qRgb(200, 30, 40);

    explicit FilledForm(TWindowState state) {
        Form.SetBorderStyle(bsNone);
        Form.SetBounds(0, 0, W / 2, H / 2);
        Form.SetWindowState(state);
        Form.OnPaint = [this](TObject*) {
            TCanvas& C = Form.Canvas();
            C.Brush = TBrush{RgbToColor(Colour), bsSolid};
            C.FillRect({0, 0, Form.ClientWidth(), Form.ClientHeight()});
        };
        Form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Form));
    }
};

bool ScreenShows(const QImage& expected) {
    return WaitFor([&] {
        QCoreApplication::processEvents();
        return GrabScreen() == expected;
    });
}

} // namespace

TEST(X11WindowStoreTest, MaximisedForm_ShowsWhatItPaintedAfterEveryRepaintOfAPart) {
    FilledForm filled(wsMaximized);
    ASSERT_TRUE(filled.Form.testAttribute(Qt::WA_PaintOnScreen)) << "the store is not in use";
    QImage expected(W, H, QImage::Format_RGB32);
    expected.fill(filled.Colour);
    ASSERT_TRUE(ScreenShows(expected));

    for (int i = 0; i < 24; ++i) {
        filled.Colour = qRgb(10 * i, 255 - 10 * i, (i % 2) * 200);
        const QRect part(i * 13, (i % 6) * 33, 40, 25);
        filled.Form.RepaintPixels(part);
        for (int y = part.top(); y <= part.bottom(); ++y)
            for (int x = part.left(); x <= part.right(); ++x)
                if (x < W && y < H)
                    expected.setPixel(x, y, filled.Colour);
        // Pointer moves between some of the repaints: the events they bring tell the store
        // that the server has read the pixels, where otherwise it asks.
        if (i % 3 == 0) {
            Xdo(QStringLiteral("mousemove %1 %2").arg(20 + i * 5).arg(150 - i * 3));
            QCoreApplication::processEvents();
        }
    }
    EXPECT_TRUE(ScreenShows(expected));
    EXPECT_EQ(filled.Form.ShownImage(), expected);
}

// The store is made anew for a new size: the window shows a whole frame again, not only
// what it gained.
TEST(X11WindowStoreTest, ResizedWindow_ShowsAWholeFrame) {
    FilledForm filled(wsMaximized);
    QImage expected(W, H, QImage::Format_RGB32);
    expected.fill(filled.Colour);
    ASSERT_TRUE(ScreenShows(expected));
    filled.Form.resize(W / 2, H / 2);
    ASSERT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        return filled.Form.ShownImage().size() == QSize(W / 2, H / 2);
    }));
    filled.Colour = qRgb(20, 90, 210);
    filled.Form.resize(W, H);
    expected.fill(filled.Colour);
    EXPECT_TRUE(ScreenShows(expected));
}

TEST(X11WindowStoreTest, FormOfNormalSize_KeepsTheToolkitsStore) {
    FilledForm filled(wsNormal);
    EXPECT_FALSE(filled.Form.testAttribute(Qt::WA_PaintOnScreen));
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    XvfbServer xvfb(W, H);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
