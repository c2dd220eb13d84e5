// Input reaching the overlay as Qt delivers it: keys typed before Esc on any form of the
// program, the wheel and the extra mouse buttons, and a magnifier picture larger than its box.

#include "editor/capturetool.h"
#include "tests/capture/OverlayFixture.h"

#include <QPainter>
#include <QTest>
#include <QWheelEvent>
#include <functional>
#include <string>
#include <vector>

using OverlayInputTest = OverlayTest;

enum class Route { Widget, Window };

struct KeysCase {
    const char* Name;
    std::vector<Qt::Key> Before;
};

const KeysCase KeysBeforeEscape[] = {
    {"none", {}},
    {"a letter", {Qt::Key_A}},
    {"Shift", {Qt::Key_Shift}},
    {"Return", {Qt::Key_Return}},
    {"a letter twice, then Return", {Qt::Key_A, Qt::Key_A, Qt::Key_Return}},
};

// Qt builds each key event on the stack, at the same address as the one before; the
// application's hook must still see every key once, whatever came before Esc, whether the
// key comes through the form's window (as from the window system) or straight to the form.
TEST_F(OverlayInputTest, KeysBeforeEscOnASecondForm_EscStillEndsTheCapture) {
    for (const Route route : {Route::Widget, Route::Window}) {
        for (const KeysCase& c : KeysBeforeEscape) {
            SCOPED_TRACE(std::string(c.Name) + (route == Route::Widget ? ", widget" : ", window"));
            closed = false;
            OpenWatched();
            frmcapturetool = new Tfrmcapturetool(overlay.data());
            QPointer<Tfrmcapturetool> toolbar(frmcapturetool);
            toolbar->SetBounds(10, 10, 100, 40);
            toolbar->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(toolbar.data()));
            const auto type = [&](Qt::Key key) {
                if (route == Route::Widget)
                    QTest::keyClick(toolbar.data(), key);
                else
                    QTest::keyClick(toolbar->windowHandle(), key);
            };
            for (const Qt::Key key : c.Before)
                type(key);
            Settle();
            ASSERT_FALSE(closed) << "a key before Esc ended the capture";
            ASSERT_EQ(frmcapturetool, toolbar.data());

            type(Qt::Key_Escape);
            EXPECT_EQ(frmcapturetool, nullptr);
            Settle();
            EXPECT_TRUE(toolbar.isNull());
            EXPECT_TRUE(closed);
            EXPECT_TRUE(overlay.isNull());
            frmcapturetool = nullptr;
        }
    }
}

// Each key reaches the hook once, however many widgets Qt hands it to on its way up.
TEST_F(OverlayInputTest, EachKeyReachesTheHookOnce) {
    Open();
    int seen = 0;
    overlay->ApplicationEvents1->OnMessage = [&](MSG& msg, bool&) {
        seen += msg.message == WM_KEYDOWN && msg.hwnd == overlay.data();
    };
    QWidget child(overlay.data());
    child.setFocusPolicy(Qt::StrongFocus);
    child.show();
    for (int i = 1; i <= 3; ++i) {
        // Ignored by the child, so Qt passes it on to the form.
        QTest::keyClick(&child, Qt::Key_F5);
        EXPECT_EQ(seen, 2 * i - 1);
        QTest::keyClick(overlay->windowHandle(), Qt::Key_F5);
        EXPECT_EQ(seen, 2 * i);
    }
}

// The wheel and the extra buttons are mouse messages too: the selection takes the point
// and the overlay paints again, with the magnifier beside that point.
TEST_F(OverlayInputTest, WheelAndExtraButtons_RepaintWithTheMagnifierThere) {
    const struct {
        const char* Name;
        std::function<void(QWidget*, QPointF)> Send;
    } cases[] = {
        {"wheel",
         [](QWidget* w, QPointF p) {
             QWheelEvent e(p, w->mapToGlobal(p), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
             QCoreApplication::sendEvent(w, &e);
         }},
        {"horizontal wheel",
         [](QWidget* w, QPointF p) {
             QWheelEvent e(p, w->mapToGlobal(p), {}, {-120, 0}, Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
             QCoreApplication::sendEvent(w, &e);
         }},
        {"extra button",
         [](QWidget* w, QPointF p) {
             QMouseEvent e(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::XButton1,
                           Qt::XButton1, Qt::NoModifier);
             QCoreApplication::sendEvent(w, &e);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Open();
        c.Send(overlay.data(), QPointF(200, 150));
        EXPECT_EQ(overlay->FSnapRect->CurMousePt().X, 200);
        EXPECT_EQ(overlay->FSnapRect->CurMousePt().Y, 150);
        EXPECT_EQ(Shown(210, 160), Black);
        EXPECT_EQ(Shown(331, 286), Black);
        // The box for the first frame's point (0, 0) is gone.
        EXPECT_EQ(Shown(20, 20), Veiled(desktop.pixel(20, 20)));
        delete overlay.data();
    }
}

// A magnifier picture reaching past the box is drawn whole; moving on leaves no trail of it,
// and each frame is the frame a whole repaint makes.
TEST_F(OverlayInputTest, LargerMagnifierPicture_NoTrails) {
    QImage big(200, 180, QImage::Format_ARGB32);
    big.fill(Qt::transparent);
    {
        QPainter painter(&big);
        painter.fillRect(150, 140, 50, 40, QColor(0, 255, 0));
    }
    ASSERT_TRUE(big.save(ImagesDir() + "glass.png"));
    Open();
    QImage whole;
    const TPoint path[] = {{100, 100}, {300, 200}, {120, 90}, {400, 300}, {40, 40}};
    for (const TPoint& p : path) {
        Send(WM_MOUSEMOVE, p.X, p.Y);
        EXPECT_EQ(Shown(p.X + 11 + 160, p.Y + 11 + 150), qRgb(0, 255, 0)) << p.X << "," << p.Y;
        overlay->PaintFullFrame(whole);
        ASSERT_TRUE(overlay->ShownImage() == whole) << "at " << p.X << "," << p.Y;
    }
}
